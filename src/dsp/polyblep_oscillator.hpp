// PolyBlepOscillator: one phase read as a band-limited saw, square or pulse (two-sample polynomial steps).
#pragma once

#include <cstdint>

namespace quillmoth::dsp {

// The two-sample polynomial band-limited step for a jump at phase 0 (or 1) of height 2, for a phase
// `t` in [0, 1) advancing by `increment` a sample: 2u - u^2 - 1 with u = t / increment just after the
// jump, u^2 + 2u + 1 with u = (t - 1) / increment just before it, 0 elsewhere.
inline float poly_blep(float t, float increment) noexcept {
    if (t < increment) {
        const float u = t / increment;
        return u + u - u * u - 1.0f;
    }
    if (t > 1.0f - increment) {
        const float u = (t - 1.0f) / increment;
        return u * u + u + u + 1.0f;
    }
    return 0.0f;
}

// Keeps a phase in [0, 1) after an advance; also right for increments of 1 or more (very high
// frequencies at low sample rates), where a single subtraction would not be enough.
inline float wrap_phase(float phase) noexcept {
    return phase < 1.0f ? phase : phase - static_cast<float>(static_cast<std::int32_t>(phase));
}

// A phase in [0, 1). Each call returns the wave at the phase before the advance, then advances it by
// `increment` = frequency / sample rate. One oscillator serves one waveform; the caller owns one per
// shape. Audio thread: arithmetic only, no allocation.
class PolyBlepOscillator {
public:
    PolyBlepOscillator() = default;
    explicit PolyBlepOscillator(float phase) : phase_(wrap_phase(phase < 0.0f ? 0.0f : phase)) {}

    // Rising saw 2p - 1, from -1 to +1, with its falling jump at p = 0 smoothed.
    float saw(float increment) noexcept {
        const float p = phase_;
        advance(increment);
        return 2.0f * p - 1.0f - poly_blep(p, increment);
    }

    // +1 for p < 0.5, -1 otherwise.
    float square(float increment) noexcept { return pulse(increment, 0.5f); }

    // +1 for p < width, -1 otherwise; the rising jump at 0 and the falling one at `width` are smoothed.
    // `width` is expected in (0, 1); callers clamp it.
    float pulse(float increment, float width) noexcept {
        const float p = phase_;
        advance(increment);
        const float naive = p < width ? 1.0f : -1.0f;
        return naive + poly_blep(p, increment) - poly_blep(wrap_phase(p + 1.0f - width), increment);
    }

    // The saw and the square of this one phase: exactly what saw() and square() give on two oscillators
    // kept in step, for half the work (one advance, and the step at the phase's wrap shared).
    struct SawSquare {
        float saw = 0.0f;
        float square = 0.0f;
    };
    SawSquare saw_and_square(float increment) noexcept {
        const float p = phase_;
        advance(increment);
        return saw_and_square_at(p, increment);
    }
    // The saw and square of saw_and_square() at phase p (before the advance), for a caller that moves the
    // phase through many samples first.
    static SawSquare saw_and_square_at(float p, float increment) noexcept {
        const float wrap_step = poly_blep(p, increment);
        const float naive = p < 0.5f ? 1.0f : -1.0f;
        return {2.0f * p - 1.0f - wrap_step, naive + wrap_step - poly_blep(wrap_phase(p + 1.0f - 0.5f), increment)};
    }
    // Moves the phase as one saw_and_square() call would, without the wave.
    void skip(float increment) noexcept { advance(increment); }

    float phase() const noexcept { return phase_; }
    void reset(float phase = 0.0f) noexcept { phase_ = wrap_phase(phase < 0.0f ? 0.0f : phase); }

private:
    void advance(float increment) noexcept { phase_ = wrap_phase(phase_ + increment); }

    float phase_ = 0.0f;
};

}  // namespace quillmoth::dsp
