// The send effects (chorus, ping-pong delay, reverb) and the master stage with volume and limiter.
#pragma once

#include "dsp/state_variable_filter.hpp"
#include "dsp_mixer/global_fx_settings.hpp"
#include "dsp_mixer/reverb_lines.hpp"
#include "dsp_mixer/stereo_frame.hpp"
#include "state/song_records.hpp"

#include <array>
#include <cstddef>
#include <vector>

namespace quillmoth::dsp_mixer {

inline constexpr int CHORUS_BUFFER_SAMPLES = 4096;
inline constexpr float CHORUS_BASE_DELAY_SAMPLES = 340.0f;
inline constexpr float DELAY_FEEDBACK_CUTOFF_HZ = 3400.0f;
// Reverb line lengths in samples, the same at every sample rate.
inline constexpr std::array<std::size_t, 4> COMB_LENGTHS_LEFT = {1687, 1831, 2053, 2251};
inline constexpr std::array<std::size_t, 4> COMB_LENGTHS_RIGHT = {1709, 1861, 2081, 2281};
inline constexpr std::array<std::size_t, 2> ALLPASS_LENGTHS_LEFT = {347, 113};
inline constexpr std::array<std::size_t, 2> ALLPASS_LENGTHS_RIGHT = {359, 127};

// The three buses every track feeds and the dry sum, as the frame render builds them.
struct MixerBuses {
    StereoFrame dry;
    StereoFrame chorus;
    StereoFrame delay;
    StereoFrame reverb;
};

// One per engine. Every buffer is allocated (zeroed) in the constructor; apply_params, set_bpm and
// process never allocate, lock or throw and run on the engine's thread.
class GlobalFxProcessor {
public:
    // Sample rate in Hz, at least 8000 is used. Applies DEFAULT_GLOBAL_FX at 128 bpm.
    explicit GlobalFxProcessor(float sample_rate);

    // Recomputes the derived values and delay_samples; buffers and states are kept, so a shorter delay
    // takes effect at once on the read position.
    void apply_params(const state::GlobalFxBytes& bytes) noexcept;
    // Song tempo in beats per minute, clamped to 30..300; a non-finite value keeps the current tempo.
    void set_bpm(float bpm) noexcept;

    // One frame: send effects on the three buses, the master mix, volume, limiter and ceiling.
    // Expects flush-to-zero on the calling thread (dsp::disable_denormals).
    StereoFrame process(const MixerBuses& buses) noexcept;
    // `frames` consecutive frames, each exactly as process() gives it: master[i] for buses[i], and where
    // `pre_limiter` is given, pre_limiter[i] as pre_limiter() reads after that frame. Expects
    // flush-to-zero on the calling thread.
    void process_block(const MixerBuses* buses, StereoFrame* master, std::size_t frames,
                       StereoFrame* pre_limiter = nullptr) noexcept;

    const GlobalFxSettings& settings() const noexcept { return settings_; }
    int delay_samples() const noexcept { return delay_samples_; }
    float bpm() const noexcept { return bpm_; }
    float sample_rate() const noexcept { return sample_rate_; }
    float limiter_envelope() const noexcept { return limiter_envelope_; }
    // The master of the last frame before the limiter and its ceiling: volume x 0.34 x (dry + returns).
    StereoFrame pre_limiter() const noexcept { return pre_limiter_; }
    // The largest magnitude still held in the chorus, delay and reverb lines: what the returns may yet
    // bring back. Reads every line (some 200000 samples), so it is for a render deciding where its tail
    // ends, not for every frame.
    float line_peak() const noexcept;

private:
    // A frame of silent sends into silent tails: only the chorus phase and the master stage move, and
    // the lines' positions are moved on later.
    StereoFrame silent_path(StereoFrame dry) noexcept;
    // The body of process(), for it and for the block.
    StereoFrame process_frame(const MixerBuses& buses) noexcept;
    // How many frames from now on certainly run every effect (none take the silent path), given the
    // buses of the first: at least 1 when that one does, else 0.
    std::size_t frames_surely_sounding(const MixerBuses& first) const noexcept;
    // `frames` (at most RUN_FRAMES) frames that all run every effect, each effect over all of them.
    void process_run(const MixerBuses* buses, StereoFrame* master, std::size_t frames,
                     StereoFrame* pre_limiter) noexcept;
    static constexpr std::size_t RUN_FRAMES = 64;
    // One frame of the chorus and of the delay: what each returns.
    StereoFrame chorus_tick(StereoFrame in) noexcept;
    StereoFrame delay_tick(StereoFrame in) noexcept;
    // The volume, limiter and ceiling after the send effects' returns.
    StereoFrame master_stage(StereoFrame dry, StereoFrame chorus, StereoFrame delay, StereoFrame reverb) noexcept;
    // Every line of the three effects (and the reverb's damping stores) holds zeros from end to end, so
    // silent buses give zero returns and nothing but the lines' positions would change.
    bool tails_silent() const noexcept;
    // Moves every line's position on by the frames skipped while the tails were silent.
    void catch_up_skipped_frames() noexcept;

    float sample_rate_;
    float bpm_ = DEFAULT_BPM;
    GlobalFxSettings settings_;
    float chorus_phase_increment_ = 0.0f;  // chorus rate / sample rate, turns per frame

    std::vector<float> chorus_left_, chorus_right_;
    int chorus_write_ = 0;
    float phase_ = 0.0f;  // chorus LFO, 0..1 turns

    std::vector<float> delay_left_, delay_right_;
    int delay_write_ = 0;
    int delay_samples_ = MIN_DELAY_SAMPLES;
    dsp::StateVariableFilter delay_tone_left_, delay_tone_right_;

    std::array<DampedComb, 4> combs_left_, combs_right_;
    std::array<AllpassDiffuser, 2> allpasses_left_, allpasses_right_;

    float limiter_envelope_ = 0.0f;

    // Frames since the chorus lines and the delay lines last stored anything but a zero; they are built
    // silent.
    std::size_t chorus_quiet_run_ = CHORUS_BUFFER_SAMPLES;
    std::size_t delay_quiet_run_ = DELAY_BUFFER_SAMPLES;
    std::size_t skipped_frames_ = 0;  // silent frames whose line positions have not been moved on yet
    // Skipping, with the delay's tone filters where a silent frame leaves them unchanged.
    bool resting_ = false;
    StereoFrame pre_limiter_;
};

}  // namespace quillmoth::dsp_mixer
