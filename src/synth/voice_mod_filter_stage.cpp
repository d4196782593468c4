// Byte mappings, modulation routing, filter, amplifier and pan of a voice's modulation stage.
#include "synth/voice_mod_filter_stage.hpp"

#include "dsp/fast_math.hpp"
#include "synth/piece_lanes.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace quillmoth::synth {
namespace {

constexpr float byte_fraction(std::uint8_t x) { return static_cast<float>(x) / 255.0f; }

constexpr float LOG2_280 = 8.12928301694496647f;

// What one unit of modulation adds to each destination's sum, by destination byte (None: nothing).
constexpr std::array<float, 7> MOD_SCALES = {0.0f, 0.5f, 0.45f, 2.0f, 0.35f, 0.5f, 0.4f};

bool routed(std::uint8_t dest) noexcept { return dest >= 1 && dest < MOD_SCALES.size(); }

// The sums of one frame, by destination byte.
struct ModSums {
    std::array<float, 7> sum{};

    void add(std::uint8_t dest, float v) noexcept {
        if (routed(dest)) {
            sum[dest] += MOD_SCALES[dest] * v;
        }
    }
    float of(ModDestination dest) const noexcept { return sum[static_cast<std::size_t>(dest)]; }
};

// The per-frame values a frame and a piece both work out, with the same operations in the same order.
// Their inputs are copied out of the stage first, so a loop over a piece's frames reads them from
// registers instead of from a stage its stores might overlap.
struct PitchTerms {
    float table_transpose, note, transpose, pitch_offset, arp_offset;
    bool arp_on;
};
float frame_pitch(float pitch_sum, const PitchTerms& t) noexcept {
    float pitch = pitch_sum + t.table_transpose + t.note + t.transpose + t.pitch_offset;
    pitch = t.arp_on ? pitch + t.arp_offset : pitch;
    return std::clamp(pitch, 12.0f, 120.0f);
}

struct GainTerms {
    float velocity, amp, volume, retrig_level;
};
float amp_gain(float m_amp, float env1_level, const GainTerms& t) noexcept {
    return std::clamp((1.0f + m_amp) * env1_level * t.velocity * t.amp * t.volume * t.retrig_level, 0.0f, 1.5f);
}

PitchTerms pitch_terms_of(const VoiceModFilterStage& s) noexcept {
    return {.table_transpose = s.modifiers.table_transpose,
            .note = s.note,
            .transpose = static_cast<float>(s.transpose),
            .pitch_offset = s.modifiers.pitch_offset,
            .arp_offset = s.modifiers.arp_offsets[s.modifiers.arp_step % 3],
            .arp_on = s.modifiers.arp_on};
}

GainTerms gain_terms_of(const VoiceModFilterStage& s) noexcept {
    return {.velocity = s.velocity,
            .amp = s.amp,
            .volume = s.modifiers.vol_on ? s.modifiers.vol : 1.0f,
            .retrig_level = s.modifiers.retrig_level};
}

// The control plus its modulation, clamped: the cutoff control (0.02..1) and the pan position (0.02..0.98).
float cutoff_control_of(float base, float m_cut) noexcept { return std::clamp(base + m_cut, 0.02f, 1.0f); }
float pan_position_of(float base, float m_pan) noexcept { return std::clamp(base + m_pan, 0.02f, 0.98f); }

// The exponential laws of pitch and cutoff, inlined into the loops over a piece's frames.
inline float pitch_hz_of(float pitch) noexcept {
    const auto f = static_cast<float>(440.0 * dsp::fast_exp2((static_cast<double>(pitch) - 69.0) / 12.0));
    return std::clamp(f, 20.0f, 18000.0f);
}
inline float cutoff_hz_of(float control) noexcept {
    const auto fc = static_cast<float>(60.0 * dsp::fast_exp2(static_cast<double>(control) * LOG2_280));
    return std::clamp(fc, 60.0f, 18000.0f);
}

StereoFrame pan_law_of(float p) noexcept { return {std::sqrt(1.0f - p), std::sqrt(p)}; }

// True when every one of the first n values equals the first.
bool held(const FrameLanes& lanes, std::size_t n) noexcept {
    bool same = true;
    for (std::size_t f = 1; f < n; ++f) {
        same &= lanes.v[f] == lanes.v[0];
    }
    return same;
}

}  // namespace

float envelope_attack_seconds(std::uint8_t atk) noexcept {
    const float x = byte_fraction(atk);
    return x * x * 1.2f + 0.001f;
}

float envelope_decay_seconds(std::uint8_t dec) noexcept {
    const float x = byte_fraction(dec);
    return x * x * 2.0f + 0.015f;
}

float envelope_release_seconds(std::uint8_t rel_trg) noexcept {
    const float lo = static_cast<float>(rel_trg & 0x0F) / 15.0f;
    return lo * lo * 1.5f + 0.01f;
}

float envelope_sustain_level(std::uint8_t rel_trg) noexcept {
    return std::min(static_cast<float>(rel_trg >> 4) / 15.0f, 0.9f);
}

float lfo_rate_hz(std::uint8_t frq) noexcept {
    const float x = byte_fraction(frq);
    return x * x * 24.0f + 0.1f;
}

VoiceModFilterStage::VoiceModFilterStage(float rate) { set_sample_rate(rate); }

void VoiceModFilterStage::set_sample_rate(float rate) {
    sample_rate = std::max(rate, 8000.0f);
    dt = 1.0f / sample_rate;
    for (auto* bank : {&filters_left, &filters_right}) {
        for (auto& filter : *bank) {
            filter.set_sample_rate(sample_rate);
        }
    }
}

void VoiceModFilterStage::apply_instrument_params(const state::InstrumentSlot& slot) noexcept {
    const auto& m = slot.modulators;
    // Row 0: envelope 1 always drives the amplitude; its destination and amount bytes are unused.
    for (auto [env, row] : {std::pair{&env1, 0}, std::pair{&env2, 1}}) {
        env->attack = envelope_attack_seconds(m[row][2]);
        env->decay = envelope_decay_seconds(m[row][3]);
        env->release = envelope_release_seconds(m[row][4]);
        env->sustain = envelope_sustain_level(m[row][4]);
        env->hold = AhdEnvelope::HOLD_SECONDS;
    }
    env2_dest = m[1][0];
    env2_amount = byte_fraction(m[1][1]);
    for (auto [lfo, row] : {std::pair{&lfo1, 2}, std::pair{&lfo2, 3}}) {
        lfo->dest = m[row][0];
        lfo->amount = byte_fraction(m[row][1]);
        lfo->shape = m[row][2] & 3;
        lfo->rate = lfo_rate_hz(m[row][3]);
        lfo->retrigger = m[row][4] != 0;
    }
    transpose = static_cast<std::int8_t>(slot.transpose);
    filter_type = slot.filter_type & 3;
    cutoff = std::clamp(byte_fraction(slot.cutoff), 0.02f, 1.0f);
    resonance = std::min(byte_fraction(slot.resonance), 0.95f);
    amp = byte_fraction(slot.amp);
    pan = byte_fraction(slot.pan);
}

void VoiceModFilterStage::start_note(float new_note, float new_velocity) noexcept {
    note = std::clamp(new_note, 0.0f, 127.0f);
    velocity = std::clamp(new_velocity, 0.0f, 1.5f);
    env1.start();
    env2.start();
    for (auto* lfo : {&lfo1, &lfo2}) {
        if (lfo->retrigger) {
            lfo->phase = 0.0;
        }
    }
}

void VoiceModFilterStage::release_note() noexcept {
    env1.release_note();
    env2.release_note();
}

ModulationFrame VoiceModFilterStage::tick_modulators() noexcept {
    env1.step(dt);
    env2.step(dt);
    const float v1 = lfo1.step(dt);
    const float v2 = lfo2.step(dt);

    ModSums sums;
    sums.add(env2_dest, static_cast<float>(env2.level) * env2_amount);
    sums.add(lfo1.dest, v1);
    sums.add(lfo2.dest, v2);

    ModulationFrame out;
    out.env1_level = static_cast<float>(env1.level);
    out.frequency_hz = held_frequency_hz(frame_pitch(sums.of(ModDestination::Pitch), pitch_terms_of(*this)));
    out.m_amp = sums.of(ModDestination::Amplitude);
    out.m_cut = sums.of(ModDestination::Cutoff);
    out.m_b = sums.of(ModDestination::ControlB);
    out.m_c = sums.of(ModDestination::ControlC);
    out.m_pan = sums.of(ModDestination::Pan);
    return out;
}

namespace {

// Each phase of `lanes` replaced by the LFO's wave x amount there, in one loop for the LFO's shape.
QM_PIECE_LANES_BODY void lfo_waves(const ModulationLfo& lfo, FrameLanes& lanes, std::size_t n) noexcept {
    const float amount = lfo.amount;
    switch (static_cast<LfoShape>(lfo.shape & 3)) {
        case LfoShape::Sine:
            for (std::size_t f = 0; f < n; ++f) {
                lanes.v[f] = ModulationLfo::wave(0, lanes.v[f]) * amount;
            }
            break;
        case LfoShape::Triangle:
            for (std::size_t f = 0; f < n; ++f) {
                lanes.v[f] = ModulationLfo::wave(1, lanes.v[f]) * amount;
            }
            break;
        case LfoShape::RisingSaw:
            for (std::size_t f = 0; f < n; ++f) {
                lanes.v[f] = ModulationLfo::wave(2, lanes.v[f]) * amount;
            }
            break;
        case LfoShape::Square:
            for (std::size_t f = 0; f < n; ++f) {
                lanes.v[f] = ModulationLfo::wave(3, lanes.v[f]) * amount;
            }
            break;
    }
}

// `frames` frames of an envelope, frame after frame as AhdEnvelope::step runs them, each frame's level
// (as a float) into `levels`. The frames of one state run as a loop of their own: the level's chain of
// additions, a test and a store, with the state's step taken once. With `until_idle` it stops at the first
// frame that finds the envelope idle, as the frame loop of a voice does. Returns the number of frames run.
QM_PIECE_LANES_BODY std::size_t run_envelope(AhdEnvelope& e, float frame_seconds, std::size_t frames,
                                             FrameLanes& levels, bool until_idle) noexcept {
    std::size_t f = 0;
    double level = e.level;
    while (f < frames) {
        switch (e.state) {
            case EnvelopeState::Idle:
                if (until_idle) {
                    e.level = level;
                    return f;
                }
                level = 0.0;
                for (; f < frames; ++f) {
                    levels.v[f] = 0.0f;
                }
                break;
            case EnvelopeState::Attack: {
                const double step = e.attack_step(frame_seconds);
                while (f < frames) {
                    level += step;
                    if (level >= 1.0) {
                        level = 1.0;
                        e.state = EnvelopeState::Hold;
                        e.timer = 0.0f;
                        levels.v[f++] = 1.0f;
                        break;
                    }
                    levels.v[f++] = static_cast<float>(level);
                }
                break;
            }
            case EnvelopeState::Hold: {
                float timer = e.timer;
                const float hold = e.hold;
                const auto held = static_cast<float>(level);
                while (f < frames) {
                    timer += frame_seconds;
                    levels.v[f++] = held;
                    if (timer >= hold) {
                        e.state = EnvelopeState::Decay;
                        break;
                    }
                }
                e.timer = timer;
                break;
            }
            case EnvelopeState::Decay: {
                const double step = e.decay_step(frame_seconds);
                const float sustain = e.sustain;
                while (f < frames) {
                    level -= step;
                    if (level <= sustain) {
                        level = sustain;
                        e.state = sustain <= 0.001f ? EnvelopeState::Idle : EnvelopeState::Fade;
                        if (e.state == EnvelopeState::Idle) {
                            level = 0.0;
                        }
                        levels.v[f++] = static_cast<float>(level);
                        break;
                    }
                    levels.v[f++] = static_cast<float>(level);
                }
                break;
            }
            case EnvelopeState::Fade:
            case EnvelopeState::Release: {
                const double step =
                    e.state == EnvelopeState::Fade ? e.fade_step(frame_seconds) : e.release_step(frame_seconds);
                while (f < frames) {
                    level -= step;
                    if (level <= 0.0) {
                        level = 0.0;
                        e.state = EnvelopeState::Idle;
                        levels.v[f++] = 0.0f;
                        break;
                    }
                    levels.v[f++] = static_cast<float>(level);
                }
                break;
            }
        }
    }
    e.level = level;
    return f;
}

// `frames` frames of both LFOs' phases side by side, each frame's new phases into `phases1` and `phases2`
// (ModulationLfo::advance in turn). The frames until a phase reaches 1 are the two chains of additions alone
// (the test leaves the loop rather than picking a value, so it is no part of the chain); the frame that
// wraps takes its step as advance() does.
QM_PIECE_LANES_BODY void run_lfo_phases(ModulationLfo& lfo1, ModulationLfo& lfo2, float frame_seconds,
                                        std::size_t frames, FrameLanes& phases1, FrameLanes& phases2) noexcept {
    double p1 = lfo1.phase;
    double p2 = lfo2.phase;
    const double step1 = static_cast<double>(lfo1.rate) * frame_seconds;
    const double step2 = static_cast<double>(lfo2.rate) * frame_seconds;
    std::size_t f = 0;
    while (f < frames) {
        for (; f < frames; ++f) {
            const double q1 = p1 + step1;
            const double q2 = p2 + step2;
            if (q1 >= 1.0 || q2 >= 1.0) {
                break;
            }
            p1 = q1;
            p2 = q2;
            phases1.v[f] = static_cast<float>(p1);
            phases2.v[f] = static_cast<float>(p2);
        }
        if (f == frames) {
            break;
        }
        p1 += step1;
        if (p1 >= 1.0) {
            p1 -= 1.0;
        }
        p2 += step2;
        if (p2 >= 1.0) {
            p2 -= 1.0;
        }
        phases1.v[f] = static_cast<float>(p1);
        phases2.v[f] = static_cast<float>(p2);
        ++f;
    }
    lfo1.phase = p1;
    lfo2.phase = p2;
}

}  // namespace

QM_PIECE_LANES_BODY std::size_t VoiceModFilterStage::tick_piece_lanes(ModulationPiece& mod,
                                                                      std::size_t limit) noexcept {
    // The envelopes and LFO phases run one frame after another, each in a loop of its own; everything after
    // them is a loop of its own too. They run on local copies, which stay in registers: the stores into the
    // piece could otherwise reach them.
    FrameLanes phase1, phase2, env2_value;
    AhdEnvelope e1 = env1;
    const float frame_seconds = dt;
    const std::size_t n = run_envelope(e1, frame_seconds, std::min(limit, PIECE_MAX_FRAMES), mod.env1_level, true);
    if (n == 0) {
        return 0;
    }
    AhdEnvelope e2 = env2;
    run_envelope(e2, frame_seconds, n, env2_value, false);
    const float amount2 = env2_amount;
    for (std::size_t f = 0; f < n; ++f) {
        env2_value.v[f] *= amount2;
    }
    env1 = e1;
    env2 = e2;
    run_lfo_phases(lfo1, lfo2, frame_seconds, n, phase1, phase2);
    // An LFO routed nowhere keeps its phase moving; its wave is never read.
    for (const auto& [lfo, phases] : {std::pair{&lfo1, &phase1}, std::pair{&lfo2, &phase2}}) {
        if (routed(lfo->dest)) {
            lfo_waves(*lfo, *phases, n);
        }
    }

    // The sums in tick_modulators' order: ENV 2, LFO 1, LFO 2, each starting from zero.
    FrameLanes pitch_sum;
    const std::array<FrameLanes*, 7> sums = {nullptr,  &mod.m_amp, &mod.m_cut, &pitch_sum,
                                             &mod.m_b, &mod.m_c,   &mod.m_pan};
    // Whole lanes: a fixed length clears in a few vector stores, a variable one calls memset.
    for (std::size_t d = 1; d < sums.size(); ++d) {
        sums[d]->v.fill(0.0f);
    }
    for (const auto& [dest, values] :
         {std::pair{env2_dest, &env2_value}, std::pair{lfo1.dest, &phase1}, std::pair{lfo2.dest, &phase2}}) {
        if (!routed(dest)) {
            continue;
        }
        FrameLanes& sum = *sums[dest];
        const float scale = MOD_SCALES[dest];
        for (std::size_t f = 0; f < n; ++f) {
            sum.v[f] += scale * values->v[f];
        }
    }

    // A held pitch (nothing modulates it) keeps its frequency, as from frame to frame; a moving one is
    // worked out for every frame in one loop.
    const PitchTerms terms = pitch_terms_of(*this);
    FrameLanes& pitch = pitch_sum;
    for (std::size_t f = 0; f < n; ++f) {
        pitch.v[f] = frame_pitch(pitch.v[f], terms);
    }
    if (held(pitch, n)) {
        std::fill_n(mod.frequency_hz.v.begin(), n, held_frequency_hz(pitch.v[0]));
    } else {
        for (std::size_t f = 0; f < n; ++f) {
            mod.frequency_hz.v[f] = pitch_hz_of(pitch.v[f]);
        }
        frequency_pitch_ = pitch.v[n - 1];
        frequency_hz_ = mod.frequency_hz.v[n - 1];
    }
    return n;
}

float VoiceModFilterStage::cutoff_control(float m_cut) const noexcept {
    return cutoff_control_of(modifiers.cut_on ? modifiers.cut : cutoff, m_cut);
}

float VoiceModFilterStage::resonance_control() const noexcept {
    return std::clamp(modifiers.res_on ? modifiers.res : resonance, 0.0f, 0.95f);
}

float VoiceModFilterStage::cutoff_hz_for(float control) noexcept { return cutoff_hz_of(control); }

float VoiceModFilterStage::pitch_frequency_hz(float pitch) noexcept { return pitch_hz_of(pitch); }

float VoiceModFilterStage::held_frequency_hz(float pitch) noexcept {
    // Only a modulated pitch moves every frame; a held one keeps its frequency.
    if (pitch != frequency_pitch_) {
        frequency_pitch_ = pitch;
        frequency_hz_ = pitch_frequency_hz(pitch);
    }
    return frequency_hz_;
}

float VoiceModFilterStage::held_cutoff_hz(float control) noexcept {
    if (control != cutoff_hz_control_) {
        cutoff_hz_control_ = control;
        cutoff_hz_ = cutoff_hz_for(control);
    }
    return cutoff_hz_;
}

StereoFrame VoiceModFilterStage::held_pan_law(float p) noexcept {
    // The square roots change only with the pan position, which most voices hold still.
    if (p != pan_law_position_) {
        pan_law_position_ = p;
        pan_law_ = pan_law_of(p);
    }
    return pan_law_;
}

StereoFrame VoiceModFilterStage::filter_and_pan_stereo(float left, float right, const ModulationFrame& mod) noexcept {
    update_filter(mod);
    return filter_amp_and_pan(left, right, mod);
}

void VoiceModFilterStage::set_filter(float fc, float q) noexcept {
    const std::size_t type = filter_type & 3;
    auto& fl = filters_left[type];
    if (fc != fl.cutoff_hz() || q != fl.q()) {
        fl.set_cutoff_q(fc, q);
        filters_right[type].copy_coefficients_from(fl);
    }
}

void VoiceModFilterStage::update_filter(const ModulationFrame& mod) noexcept {
    set_filter(held_cutoff_hz(cutoff_control(mod.m_cut)), 8.5f * resonance_control() + 0.55f);
}

StereoFrame VoiceModFilterStage::filter_amp_and_pan(float left, float right, const ModulationFrame& mod) noexcept {
    const std::size_t type = filter_type & 3;
    const auto mode = static_cast<dsp::FilterMode>(type);
    const float a = filters_left[type].process(left, mode);
    const float b = filters_right[type].process(right, mode);

    const float g = amp_gain(mod.m_amp, mod.env1_level, gain_terms_of(*this));
    const float l = dsp::fast_tanh(g * a);
    const float r = dsp::fast_tanh(g * b);

    const StereoFrame law = held_pan_law(pan_position_of(modifiers.pan_on ? modifiers.pan : pan, mod.m_pan));
    return {law[0] * l * 1.35f, law[1] * r * 1.35f};
}

namespace {

// One filter pair over a piece with each frame's coefficients: the mode is fixed for the loop.
template <dsp::FilterMode Mode>
QM_PIECE_LANES_BODY void run_filter_pair(std::span<StereoFrame> frames, std::array<float, 2>& left,
                                         std::array<float, 2>& right, const FrameLanes& a1, const FrameLanes& a2,
                                         const FrameLanes& a3, float k, FrameLanes& out_left,
                                         FrameLanes& out_right) noexcept {
    float l1 = left[0], l2 = left[1], r1 = right[0], r2 = right[1];
    for (std::size_t f = 0; f < frames.size(); ++f) {
        out_left.v[f] = dsp::StateVariableFilter::tick(frames[f][0], Mode, l1, l2, a1.v[f], a2.v[f], a3.v[f], k);
        out_right.v[f] = dsp::StateVariableFilter::tick(frames[f][1], Mode, r1, r2, a1.v[f], a2.v[f], a3.v[f], k);
    }
    left = {l1, l2};
    right = {r1, r2};
}

}  // namespace

QM_PIECE_LANES_BODY void VoiceModFilterStage::filter_piece_lanes(const ModulationPiece& mod,
                                                                 std::span<StereoFrame> frames) noexcept {
    const std::size_t n = std::min(frames.size(), PIECE_MAX_FRAMES);
    if (n == 0) {
        return;
    }
    const std::size_t type = filter_type & 3;
    auto& fl = filters_left[type];
    auto& fr = filters_right[type];
    const float q = 8.5f * resonance_control() + 0.55f;

    // Coefficients: a held cutoff (the common case) is set once, as frame by frame; a moving one is worked
    // out for every frame in one loop. k = 1/Q is the filter's own while Q holds, as set_cutoff_q keeps it.
    FrameLanes a1, a2, a3;
    FrameLanes& control = a1;
    const float cutoff_base = modifiers.cut_on ? modifiers.cut : cutoff;
    for (std::size_t f = 0; f < n; ++f) {
        control.v[f] = cutoff_control_of(cutoff_base, mod.m_cut.v[f]);
    }
    float k = 0.0f;
    if (held(control, n)) {
        set_filter(held_cutoff_hz(control.v[0]), q);
        std::fill_n(a1.v.begin(), n, fl.a1());
        std::fill_n(a2.v.begin(), n, fl.a2());
        std::fill_n(a3.v.begin(), n, fl.a3());
        k = fl.k();
    } else {
        k = q == fl.q() ? fl.k() : 1.0f / std::max(q, 0.01f);
        const float rate = fl.sample_rate();
        cutoff_hz_control_ = control.v[n - 1];
        for (std::size_t f = 0; f < n; ++f) {
            const dsp::SvfCoefficients c = dsp::svf_coefficients(cutoff_hz_of(control.v[f]), k, rate);
            a1.v[f] = c.a1;
            a2.v[f] = c.a2;
            a3.v[f] = c.a3;
        }
        cutoff_hz_ = cutoff_hz_for(cutoff_hz_control_);
    }

    std::array<float, 2> left = fl.state();
    std::array<float, 2> right = fr.state();
    FrameLanes filtered_left, filtered_right;
    const std::span<StereoFrame> piece = frames.first(n);
    switch (static_cast<dsp::FilterMode>(type)) {
        case dsp::FilterMode::LowPass:
            run_filter_pair<dsp::FilterMode::LowPass>(piece, left, right, a1, a2, a3, k, filtered_left, filtered_right);
            break;
        case dsp::FilterMode::HighPass:
            run_filter_pair<dsp::FilterMode::HighPass>(piece, left, right, a1, a2, a3, k, filtered_left,
                                                       filtered_right);
            break;
        case dsp::FilterMode::BandPass:
            run_filter_pair<dsp::FilterMode::BandPass>(piece, left, right, a1, a2, a3, k, filtered_left,
                                                       filtered_right);
            break;
        case dsp::FilterMode::Notch:
            run_filter_pair<dsp::FilterMode::Notch>(piece, left, right, a1, a2, a3, k, filtered_left, filtered_right);
            break;
    }
    fl.set_state(left);
    fr.set_state(right);

    // Amplifier and pan. A held pan position keeps its square roots, as from frame to frame.
    const GainTerms gain = gain_terms_of(*this);
    FrameLanes& position = a1;
    const float pan_base = modifiers.pan_on ? modifiers.pan : pan;
    for (std::size_t f = 0; f < n; ++f) {
        position.v[f] = pan_position_of(pan_base, mod.m_pan.v[f]);
    }
    FrameLanes& law_left = a2;
    FrameLanes& law_right = a3;
    if (held(position, n)) {
        const StereoFrame law = held_pan_law(position.v[0]);
        std::fill_n(law_left.v.begin(), n, law[0]);
        std::fill_n(law_right.v.begin(), n, law[1]);
    } else {
        for (std::size_t f = 0; f < n; ++f) {
            const StereoFrame law = pan_law_of(position.v[f]);
            law_left.v[f] = law[0];
            law_right.v[f] = law[1];
        }
        pan_law_position_ = position.v[n - 1];
        pan_law_ = {law_left.v[n - 1], law_right.v[n - 1]};
    }
    for (std::size_t f = 0; f < n; ++f) {
        const float g = amp_gain(mod.m_amp.v[f], mod.env1_level.v[f], gain);
        const float l = dsp::fast_tanh(g * filtered_left.v[f]);
        const float r = dsp::fast_tanh(g * filtered_right.v[f]);
        frames[f] = {law_left.v[f] * l * 1.35f, law_right.v[f] * r * 1.35f};
    }
}

namespace {

bool processor_has_avx2() noexcept {
#if QM_PIECE_LANES_AVX2
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

// Decided before main, so the audio thread only ever loads it.
const bool HAS_AVX2 = processor_has_avx2();
std::atomic<StageLanes> lanes_in_use{HAS_AVX2 ? StageLanes::Avx2 : StageLanes::Baseline};

}  // namespace

bool stage_lanes_available(StageLanes lanes) noexcept { return lanes == StageLanes::Baseline || HAS_AVX2; }

bool use_stage_lanes(StageLanes lanes) noexcept {
    if (!stage_lanes_available(lanes)) {
        return false;
    }
    lanes_in_use.store(lanes, std::memory_order_relaxed);
    return true;
}

StageLanes stage_lanes_in_use() noexcept { return lanes_in_use.load(std::memory_order_relaxed); }

std::size_t VoiceModFilterStage::tick_piece(ModulationPiece& mod, std::size_t limit) noexcept {
    return run_piece_lanes<&VoiceModFilterStage::tick_piece_lanes>(*this, mod, limit);
}

void VoiceModFilterStage::filter_amp_and_pan_piece(const ModulationPiece& mod, std::span<StereoFrame> frames) noexcept {
    run_piece_lanes<&VoiceModFilterStage::filter_piece_lanes>(*this, mod, frames);
}

}  // namespace quillmoth::synth
