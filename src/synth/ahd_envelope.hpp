// AhdEnvelope: attack, hold, decay to a sustain level, then a slow fade; release from any running state.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quillmoth::synth {

enum class EnvelopeState : std::uint8_t { Idle = 0, Attack = 1, Hold = 2, Decay = 3, Fade = 4, Release = 5 };

// Times in seconds, levels 0..1. A note always dies away on its own: after the decay reaches the
// sustain level the envelope keeps falling at the slower fade rate, so the sustain is a knee, not a
// plateau. Audio thread: arithmetic only.
struct AhdEnvelope {
    static constexpr float HOLD_SECONDS = 0.004f;

    // Double, because the slowest steps (a 2 s decay to a 0.9 knee moves 1e-6 a frame) are only a few
    // float ulps at levels near 1 and would round the times by percents.
    double level = 0.0;
    float attack = 0.001f;
    float hold = HOLD_SECONDS;
    float timer = 0.0f;  // seconds spent in hold
    float decay = 0.015f;
    float sustain = 0.0f;  // 0..0.9
    float release = 0.01f;
    EnvelopeState state = EnvelopeState::Idle;

    bool idle() const noexcept { return state == EnvelopeState::Idle; }

    // Note-on: attack from the current level (no click when a note follows a sounding one).
    void start() noexcept {
        state = EnvelopeState::Attack;
        timer = 0.0f;
    }

    void release_note() noexcept {
        if (state != EnvelopeState::Idle) {
            state = EnvelopeState::Release;
        }
    }

    // One frame of `frame_seconds`. The step of each state is a division by values that rarely change, so
    // it is worked out again only when they do (the same operations on the same values: the same step).
    void step(float frame_seconds) noexcept {
        switch (state) {
            case EnvelopeState::Attack:
                level += attack_step(frame_seconds);
                if (level >= 1.0) {
                    level = 1.0;
                    state = EnvelopeState::Hold;
                    timer = 0.0f;
                }
                break;
            case EnvelopeState::Hold:
                timer += frame_seconds;
                if (timer >= hold) {
                    state = EnvelopeState::Decay;
                }
                break;
            case EnvelopeState::Decay:
                level -= decay_step(frame_seconds);
                if (level <= sustain) {
                    level = sustain;
                    state = sustain <= 0.001f ? EnvelopeState::Idle : EnvelopeState::Fade;
                    if (state == EnvelopeState::Idle) {
                        level = 0.0;
                    }
                }
                break;
            case EnvelopeState::Fade:
                level -= fade_step(frame_seconds);
                if (level <= 0.0) {
                    level = 0.0;
                    state = EnvelopeState::Idle;
                }
                break;
            case EnvelopeState::Release:
                level -= release_step(frame_seconds);
                if (level <= 0.0) {
                    level = 0.0;
                    state = EnvelopeState::Idle;
                }
                break;
            case EnvelopeState::Idle: level = 0.0; break;
        }
    }

    // What one frame of `frame_seconds` adds to the level in attack, or takes from it in decay, fade and
    // release: worked out again only when the times or the frame length moved. A loop that runs many
    // frames in one state takes it once, for the same steps as frame after frame.
    double attack_step(float frame_seconds) noexcept {
        if (attack != attack_key_.a || frame_seconds != attack_key_.dt) {
            attack_key_ = {attack, 0.0f, frame_seconds, static_cast<double>(frame_seconds) / std::max(attack, 0.0005f)};
        }
        return attack_key_.step;
    }
    double decay_step(float frame_seconds) noexcept {
        if (decay != decay_key_.a || sustain != decay_key_.b || frame_seconds != decay_key_.dt) {
            decay_key_ = {decay, sustain, frame_seconds,
                          (1.0 - sustain) / std::max(decay, 0.005f) * static_cast<double>(frame_seconds)};
        }
        return decay_key_.step;
    }
    double fade_step(float frame_seconds) noexcept {
        if (decay != fade_key_.a || frame_seconds != fade_key_.dt) {
            fade_key_ = {decay, 0.0f, frame_seconds,
                         static_cast<double>(frame_seconds) / std::max(decay * 2.5f, 0.08f)};
        }
        return fade_key_.step;
    }
    double release_step(float frame_seconds) noexcept {
        if (release != release_key_.a || frame_seconds != release_key_.dt) {
            release_key_ = {release, 0.0f, frame_seconds,
                            static_cast<double>(frame_seconds) / std::max(release, 0.005f)};
        }
        return release_key_.step;
    }

private:
    // A state's step and the times (and frame length) it was worked out for; a NaN key never matches,
    // so the first frame of each state computes.
    struct StepKey {
        float a = std::numeric_limits<float>::quiet_NaN();
        float b = 0.0f;
        float dt = 0.0f;
        double step = 0.0;
    };
    StepKey attack_key_, decay_key_, fade_key_, release_key_;
};

}  // namespace quillmoth::synth
