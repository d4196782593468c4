// The per-frame path of the send effects and the master limiter.
#include "dsp_mixer/global_fx_processor.hpp"

#include "dsp/fast_math.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace quillmoth::dsp_mixer {
namespace {

using dsp::FilterMode;

constexpr float DELAY_TONE_Q = 0.70710678f;
constexpr int CHORUS_MASK = CHORUS_BUFFER_SAMPLES - 1;
static_assert((CHORUS_BUFFER_SAMPLES & CHORUS_MASK) == 0, "the chorus wraps by masking");

template <std::size_t N, typename Line>
std::array<Line, N> make_lines(const std::array<std::size_t, N>& lengths) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) { return std::array<Line, N>{Line(lengths[I])...}; }
    (std::make_index_sequence<N>{});
}

// Linear interpolation at a fractional read position already wrapped into [0, 4096].
float chorus_tap(const std::vector<float>& line, float position) noexcept {
    const int whole = static_cast<int>(position);
    const float frac = position - static_cast<float>(whole);
    const float a = line[static_cast<std::size_t>(whole & CHORUS_MASK)];
    const float b = line[static_cast<std::size_t>((whole + 1) & CHORUS_MASK)];
    return a + (b - a) * frac;
}

}  // namespace

GlobalFxProcessor::GlobalFxProcessor(float sample_rate)
    : sample_rate_(std::max(sample_rate, 8000.0f)),
      chorus_left_(CHORUS_BUFFER_SAMPLES, 0.0f),
      chorus_right_(CHORUS_BUFFER_SAMPLES, 0.0f),
      delay_left_(DELAY_BUFFER_SAMPLES, 0.0f),
      delay_right_(DELAY_BUFFER_SAMPLES, 0.0f),
      delay_tone_left_(sample_rate_, DELAY_FEEDBACK_CUTOFF_HZ, DELAY_TONE_Q),
      delay_tone_right_(sample_rate_, DELAY_FEEDBACK_CUTOFF_HZ, DELAY_TONE_Q),
      combs_left_(make_lines<4, DampedComb>(COMB_LENGTHS_LEFT)),
      combs_right_(make_lines<4, DampedComb>(COMB_LENGTHS_RIGHT)),
      allpasses_left_(make_lines<2, AllpassDiffuser>(ALLPASS_LENGTHS_LEFT)),
      allpasses_right_(make_lines<2, AllpassDiffuser>(ALLPASS_LENGTHS_RIGHT)) {
    apply_params(state::DEFAULT_GLOBAL_FX);
}

void GlobalFxProcessor::apply_params(const state::GlobalFxBytes& bytes) noexcept {
    settings_ = derive_global_fx_settings(bytes);
    resting_ = false;  // the delay's feedback may have changed
    chorus_phase_increment_ = settings_.chorus_rate_hz / sample_rate_;
    delay_samples_ = delay_samples_for(sample_rate_, bpm_, settings_.delay_beats);
}

void GlobalFxProcessor::set_bpm(float bpm) noexcept {
    if (!std::isfinite(bpm)) {
        return;  // a NaN would otherwise reach the delay's read index
    }
    bpm_ = std::clamp(bpm, MIN_BPM, MAX_BPM);
    delay_samples_ = delay_samples_for(sample_rate_, bpm_, settings_.delay_beats);
}

namespace {

// Zeros of either sign: the master stage adds the returns to the dry bus, which is +0.0 whenever it is zero
// (it sums from +0.0), so the sign of a zero inside the effects never reaches the output.
bool silent(StereoFrame frame) noexcept { return frame.left == 0.0f && frame.right == 0.0f; }

}  // namespace

bool GlobalFxProcessor::tails_silent() const noexcept {
    if (chorus_quiet_run_ < static_cast<std::size_t>(CHORUS_BUFFER_SAMPLES) ||
        delay_quiet_run_ < static_cast<std::size_t>(DELAY_BUFFER_SAMPLES)) {
        return false;
    }
    const auto silent = [](const auto& line) { return line.silent(); };
    return std::all_of(combs_left_.begin(), combs_left_.end(), silent) &&
           std::all_of(combs_right_.begin(), combs_right_.end(), silent) &&
           std::all_of(allpasses_left_.begin(), allpasses_left_.end(), silent) &&
           std::all_of(allpasses_right_.begin(), allpasses_right_.end(), silent);
}

void GlobalFxProcessor::catch_up_skipped_frames() noexcept {
    const std::size_t n = skipped_frames_;
    skipped_frames_ = 0;
    chorus_write_ = static_cast<int>((static_cast<std::size_t>(chorus_write_) + n) & CHORUS_MASK);
    delay_write_ =
        static_cast<int>((static_cast<std::size_t>(delay_write_) + n % DELAY_BUFFER_SAMPLES) % DELAY_BUFFER_SAMPLES);
    chorus_quiet_run_ += n;
    delay_quiet_run_ += n;
    for (auto* bank : {&combs_left_, &combs_right_}) {
        for (auto& comb : *bank) {
            comb.skip(n);
        }
    }
    for (auto* bank : {&allpasses_left_, &allpasses_right_}) {
        for (auto& allpass : *bank) {
            allpass.skip(n);
        }
    }
}

float GlobalFxProcessor::line_peak() const noexcept {
    float peak = 0.0f;
    for (const auto* line : {&chorus_left_, &chorus_right_, &delay_left_, &delay_right_}) {
        peak = dsp_mixer::line_peak(*line, peak);
    }
    for (const auto& comb : combs_left_) {
        peak = std::max(peak, comb.peak());
    }
    for (const auto& comb : combs_right_) {
        peak = std::max(peak, comb.peak());
    }
    for (const auto& allpass : allpasses_left_) {
        peak = std::max(peak, allpass.peak());
    }
    for (const auto& allpass : allpasses_right_) {
        peak = std::max(peak, allpass.peak());
    }
    return peak;
}

inline StereoFrame GlobalFxProcessor::chorus_tick(StereoFrame in) noexcept {
    const GlobalFxSettings& s = settings_;
    // Chorus: two taps swinging around 340 samples behind the writer, a quarter LFO cycle apart.
    chorus_left_[static_cast<std::size_t>(chorus_write_)] = in.left;
    chorus_right_[static_cast<std::size_t>(chorus_write_)] = in.right;
    phase_ += chorus_phase_increment_;
    if (phase_ >= 1.0f) {
        phase_ -= 1.0f;  // the increment is far below one turn, so one step takes the fraction
    }
    const float sine = dsp::fast_sin_turns(phase_);
    const float cosine = dsp::fast_cos_turns(phase_);
    const auto write = static_cast<float>(chorus_write_);
    // The swing is at most 340 + 332 samples, so one wrap makes any position non-negative.
    float read_left = write - (CHORUS_BASE_DELAY_SAMPLES + sine * s.chorus_depth_samples);
    float read_right = write - (CHORUS_BASE_DELAY_SAMPLES + cosine * s.chorus_depth_samples);
    if (read_left < 0.0f) {
        read_left += static_cast<float>(CHORUS_BUFFER_SAMPLES);
    }
    if (read_right < 0.0f) {
        read_right += static_cast<float>(CHORUS_BUFFER_SAMPLES);
    }
    const float chorus_l = chorus_tap(chorus_left_, read_left);
    const float chorus_r = chorus_tap(chorus_right_, read_right);
    chorus_write_ = (chorus_write_ + 1) & CHORUS_MASK;
    chorus_quiet_run_ = silent(in) ? chorus_quiet_run_ + 1 : 0;
    return {chorus_l, chorus_r};
}

inline StereoFrame GlobalFxProcessor::delay_tick(StereoFrame in) noexcept {
    const GlobalFxSettings& s = settings_;
    // Ping-pong delay: each line is fed from the other's output, darkened, so echoes alternate sides.
    int read = delay_write_ - delay_samples_;
    if (read < 0) {
        read += DELAY_BUFFER_SAMPLES;
    }
    const float delay_l = delay_left_[static_cast<std::size_t>(read)];
    const float delay_r = delay_right_[static_cast<std::size_t>(read)];
    const StereoFrame delay_written = {
        delay_tone_left_.process(delay_r, FilterMode::LowPass) * s.delay_feedback + in.left,
        delay_tone_right_.process(delay_l, FilterMode::LowPass) * s.delay_feedback + in.right};
    delay_left_[static_cast<std::size_t>(delay_write_)] = delay_written.left;
    delay_right_[static_cast<std::size_t>(delay_write_)] = delay_written.right;
    if (++delay_write_ == DELAY_BUFFER_SAMPLES) {
        delay_write_ = 0;
    }
    delay_quiet_run_ = silent(delay_written) ? delay_quiet_run_ + 1 : 0;
    return {delay_l, delay_r};
}

inline StereoFrame GlobalFxProcessor::silent_path(StereoFrame dry) noexcept {
    ++skipped_frames_;
    phase_ += chorus_phase_increment_;
    if (phase_ >= 1.0f) {
        phase_ -= 1.0f;
    }
    return master_stage(dry, {}, {}, {});
}

inline StereoFrame GlobalFxProcessor::process_frame(const MixerBuses& buses) noexcept {
    const GlobalFxSettings& s = settings_;

    // Silent sends into silent tails: every return is a zero, as the lines would give, and they would
    // change nothing but their positions.
    // The delay's tone filters can hold a value near the smallest normal float that their arithmetic
    // never moves, so they keep running here; only if what they feed back stays zero is the frame silent.
    // Once they settle where a frame leaves them as they were (resting_), they need not run again until
    // the tails or the feedback change.
    if (silent(buses.chorus) && silent(buses.delay) && silent(buses.reverb) && (resting_ || tails_silent())) {
        bool silent_frame = resting_;
        if (!resting_) {
            dsp::StateVariableFilter tone_left = delay_tone_left_;
            dsp::StateVariableFilter tone_right = delay_tone_right_;
            const StereoFrame delay_written = {
                tone_left.process(0.0f, FilterMode::LowPass) * s.delay_feedback + buses.delay.left,
                tone_right.process(0.0f, FilterMode::LowPass) * s.delay_feedback + buses.delay.right};
            if (silent(delay_written)) {
                silent_frame = true;
                resting_ = tone_left.same_state(delay_tone_left_) && tone_right.same_state(delay_tone_right_);
                delay_tone_left_ = tone_left;
                delay_tone_right_ = tone_right;
            }
        }
        if (silent_frame) {
            return silent_path(buses.dry);
        }
    }
    resting_ = false;
    if (skipped_frames_ != 0) {
        catch_up_skipped_frames();
    }

    const auto [chorus_l, chorus_r] = chorus_tick(buses.chorus);
    const auto [delay_l, delay_r] = delay_tick(buses.delay);

    // Reverb: a little of each side bleeds into the other before the parallel combs.
    const float reverb_in_l = (buses.reverb.right * 0.35f + buses.reverb.left) * 0.25f;
    const float reverb_in_r = (buses.reverb.left * 0.35f + buses.reverb.right) * 0.25f;
    float reverb_l = 0.0f;
    float reverb_r = 0.0f;
    for (auto& comb : combs_left_) {
        reverb_l += comb.process(reverb_in_l, s.comb_feedback, s.damping);
    }
    for (auto& comb : combs_right_) {
        reverb_r += comb.process(reverb_in_r, s.comb_feedback, s.damping);
    }
    for (auto& allpass : allpasses_left_) {
        reverb_l = allpass.process(reverb_l);
    }
    for (auto& allpass : allpasses_right_) {
        reverb_r = allpass.process(reverb_r);
    }

    return master_stage(buses.dry, {chorus_l, chorus_r}, {delay_l, delay_r}, {reverb_l, reverb_r});
}

StereoFrame GlobalFxProcessor::master_stage(StereoFrame dry, StereoFrame chorus, StereoFrame delay,
                                            StereoFrame reverb) noexcept {
    const GlobalFxSettings& s = settings_;
    // 0.34 leaves headroom for sixteen tracks summed before the limiter.
    const float level = s.master_volume * 0.34f;
    float master_l = level * (dry.left + s.chorus_return * chorus.left + s.delay_return * delay.left +
                              s.reverb_return * reverb.left);
    float master_r = level * (dry.right + s.chorus_return * chorus.right + s.delay_return * delay.right +
                              s.reverb_return * reverb.right);

    pre_limiter_ = {master_l, master_r};

    // Limiter: fast attack, slow release; above the threshold the excess is squeezed into the room left
    // below the ceiling, and the final tanh makes the ceiling a hard bound.
    const float v = std::max(std::fabs(master_l), std::fabs(master_r));
    if (v > limiter_envelope_) {
        limiter_envelope_ += (v - limiter_envelope_) * 0.08f;
    } else {
        limiter_envelope_ *= 0.9995f;
    }
    const float env = limiter_envelope_;
    const float thr = s.limiter_threshold;
    const float ceiling = s.limiter_ceiling;
    if (env > thr) {
        const float target = (env - thr) / std::max(env, 0.001f) * (ceiling - thr) + thr;
        const float gain = std::min(target / std::max(env, 0.0001f), 1.0f);
        master_l *= gain;
        master_r *= gain;
    }
    // The ceiling's tanh gives a zero back as it is (sign and all): silence skips its two divisions.
    if (master_l == 0.0f && master_r == 0.0f && ceiling > 0.0f && std::isfinite(ceiling)) {
        return {master_l, master_r};
    }
    return {ceiling * dsp::fast_tanh(master_l / ceiling), ceiling * dsp::fast_tanh(master_r / ceiling)};
}

StereoFrame GlobalFxProcessor::process(const MixerBuses& buses) noexcept { return process_frame(buses); }

std::size_t GlobalFxProcessor::frames_surely_sounding(const MixerBuses& first) const noexcept {
    if (silent(first.chorus) && silent(first.delay) && silent(first.reverb) && (resting_ || tails_silent())) {
        return 0;  // the frame may take the silent path
    }
    // The tails can fall silent no sooner than their longest line has held zeros end to end; until then
    // every frame runs every effect, whatever its buses.
    const auto line_left = [](std::size_t quiet, std::size_t length) { return quiet >= length ? 0 : length - quiet; };
    std::size_t frames = std::max(line_left(chorus_quiet_run_, static_cast<std::size_t>(CHORUS_BUFFER_SAMPLES)),
                                  line_left(delay_quiet_run_, static_cast<std::size_t>(DELAY_BUFFER_SAMPLES)));
    for (const auto* bank : {&combs_left_, &combs_right_}) {
        for (const auto& comb : *bank) {
            frames = std::max(frames, comb.frames_until_silent());
        }
    }
    for (const auto* bank : {&allpasses_left_, &allpasses_right_}) {
        for (const auto& allpass : *bank) {
            frames = std::max(frames, allpass.frames_until_silent());
        }
    }
    return std::max<std::size_t>(frames, 1);
}

void GlobalFxProcessor::process_run(const MixerBuses* buses, StereoFrame* master, std::size_t frames,
                                    StereoFrame* pre_limiter) noexcept {
    resting_ = false;
    if (skipped_frames_ != 0) {
        catch_up_skipped_frames();
    }
    const GlobalFxSettings& s = settings_;
    std::array<StereoFrame, RUN_FRAMES> chorus, delay;
    std::array<float, RUN_FRAMES> reverb_in_l, reverb_in_r, reverb_l{}, reverb_r{};
    // The chorus and the delay frame by frame as ever; neither reads what the other writes.
    for (std::size_t i = 0; i < frames; ++i) {
        chorus[i] = chorus_tick(buses[i].chorus);
    }
    for (std::size_t i = 0; i < frames; ++i) {
        delay[i] = delay_tick(buses[i].delay);
    }
    // The reverb comb by comb over the run: each frame still sums its combs in order from zero.
    for (std::size_t i = 0; i < frames; ++i) {
        const StereoFrame r = buses[i].reverb;
        reverb_in_l[i] = (r.right * 0.35f + r.left) * 0.25f;
        reverb_in_r[i] = (r.left * 0.35f + r.right) * 0.25f;
    }
    for (auto& comb : combs_left_) {
        comb.process_block(reverb_in_l.data(), reverb_l.data(), frames, s.comb_feedback, s.damping);
    }
    for (auto& comb : combs_right_) {
        comb.process_block(reverb_in_r.data(), reverb_r.data(), frames, s.comb_feedback, s.damping);
    }
    for (auto& allpass : allpasses_left_) {
        allpass.process_block(reverb_l.data(), frames);
    }
    for (auto& allpass : allpasses_right_) {
        allpass.process_block(reverb_r.data(), frames);
    }
    for (std::size_t i = 0; i < frames; ++i) {
        master[i] = master_stage(buses[i].dry, chorus[i], delay[i], {reverb_l[i], reverb_r[i]});
        if (pre_limiter != nullptr) {
            pre_limiter[i] = pre_limiter_;
        }
    }
}

void GlobalFxProcessor::process_block(const MixerBuses* buses, StereoFrame* master, std::size_t frames,
                                      StereoFrame* pre_limiter) noexcept {
    for (std::size_t i = 0; i < frames;) {
        // Resting effects stay at rest for as long as the sends are silent: those frames take the silent
        // path without asking again.
        if (resting_) {
            for (; i < frames && silent(buses[i].chorus) && silent(buses[i].delay) && silent(buses[i].reverb); ++i) {
                master[i] = silent_path(buses[i].dry);
                if (pre_limiter != nullptr) {
                    pre_limiter[i] = pre_limiter_;
                }
            }
            if (i == frames) {
                break;
            }
        }
        const std::size_t run = std::min({frames_surely_sounding(buses[i]), frames - i, RUN_FRAMES});
        if (run < 2) {
            master[i] = process_frame(buses[i]);
            if (pre_limiter != nullptr) {
                pre_limiter[i] = pre_limiter_;
            }
            ++i;
            continue;
        }
        process_run(buses + i, master + i, run, pre_limiter != nullptr ? pre_limiter + i : nullptr);
        i += run;
    }
}

}  // namespace quillmoth::dsp_mixer
