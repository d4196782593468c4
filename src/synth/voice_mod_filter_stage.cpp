// Byte mappings, modulation routing, filter, amplifier and pan of a voice's modulation stage.
#include "synth/voice_mod_filter_stage.hpp"

#include "dsp/fast_math.hpp"

#include <algorithm>
#include <cmath>

namespace quillmoth::synth {
namespace {

constexpr float byte_fraction(std::uint8_t x) { return static_cast<float>(x) / 255.0f; }

constexpr float LOG2_280 = 8.12928301694496647f;

struct ModSums {
    float m_amp = 0.0f, m_cut = 0.0f, pitch = 0.0f, m_b = 0.0f, m_c = 0.0f, m_pan = 0.0f;

    void add(std::uint8_t dest, float v) noexcept {
        switch (static_cast<ModDestination>(dest)) {
            case ModDestination::Amplitude: m_amp += 0.5f * v; break;
            case ModDestination::Cutoff: m_cut += 0.45f * v; break;
            case ModDestination::Pitch: pitch += 2.0f * v; break;
            case ModDestination::ControlB: m_b += 0.35f * v; break;
            case ModDestination::ControlC: m_c += 0.5f * v; break;
            case ModDestination::Pan: m_pan += 0.4f * v; break;
            case ModDestination::None: break;
            default: break;
        }
    }
};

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

    float pitch =
        sums.pitch + modifiers.table_transpose + note + static_cast<float>(transpose) + modifiers.pitch_offset;
    if (modifiers.arp_on) {
        pitch += modifiers.arp_offsets[modifiers.arp_step % 3];
    }
    pitch = std::clamp(pitch, 12.0f, 120.0f);
    // Only a modulated pitch moves every frame; a held one keeps its frequency.
    if (pitch != frequency_pitch_) {
        frequency_pitch_ = pitch;
        const auto f = static_cast<float>(440.0 * dsp::fast_exp2((static_cast<double>(pitch) - 69.0) / 12.0));
        frequency_hz_ = std::clamp(f, 20.0f, 18000.0f);
    }

    ModulationFrame out;
    out.env1_level = static_cast<float>(env1.level);
    out.frequency_hz = frequency_hz_;
    out.m_amp = sums.m_amp;
    out.m_cut = sums.m_cut;
    out.m_b = sums.m_b;
    out.m_c = sums.m_c;
    out.m_pan = sums.m_pan;
    return out;
}

float VoiceModFilterStage::cutoff_control(float m_cut) const noexcept {
    return std::clamp((modifiers.cut_on ? modifiers.cut : cutoff) + m_cut, 0.02f, 1.0f);
}

float VoiceModFilterStage::resonance_control() const noexcept {
    return std::clamp(modifiers.res_on ? modifiers.res : resonance, 0.0f, 0.95f);
}

float VoiceModFilterStage::cutoff_hz_for(float control) noexcept {
    const auto fc = static_cast<float>(60.0 * dsp::fast_exp2(static_cast<double>(control) * LOG2_280));
    return std::clamp(fc, 60.0f, 18000.0f);
}

StereoFrame VoiceModFilterStage::filter_and_pan_stereo(float left, float right, const ModulationFrame& mod) noexcept {
    update_filter(mod);
    return filter_amp_and_pan(left, right, mod);
}

void VoiceModFilterStage::update_filter(const ModulationFrame& mod) noexcept {
    const float control = cutoff_control(mod.m_cut);
    if (control != cutoff_hz_control_) {
        cutoff_hz_control_ = control;
        cutoff_hz_ = cutoff_hz_for(control);
    }
    const float fc = cutoff_hz_;
    const float q = 8.5f * resonance_control() + 0.55f;
    const std::size_t type = filter_type & 3;
    auto& fl = filters_left[type];
    if (fc != fl.cutoff_hz() || q != fl.q()) {
        fl.set_cutoff_q(fc, q);
        filters_right[type].copy_coefficients_from(fl);
    }
}

StereoFrame VoiceModFilterStage::filter_amp_and_pan(float left, float right, const ModulationFrame& mod) noexcept {
    const std::size_t type = filter_type & 3;
    const auto mode = static_cast<dsp::FilterMode>(type);
    const float a = filters_left[type].process(left, mode);
    const float b = filters_right[type].process(right, mode);

    const float g = std::clamp((1.0f + mod.m_amp) * mod.env1_level * velocity * amp *
                                   (modifiers.vol_on ? modifiers.vol : 1.0f) * modifiers.retrig_level,
                               0.0f, 1.5f);
    const float l = dsp::fast_tanh(g * a);
    const float r = dsp::fast_tanh(g * b);

    // The square roots change only with the pan position, which most voices hold still.
    const float p = std::clamp((modifiers.pan_on ? modifiers.pan : pan) + mod.m_pan, 0.02f, 0.98f);
    if (p != pan_law_position_) {
        pan_law_position_ = p;
        pan_law_ = {std::sqrt(1.0f - p), std::sqrt(p)};
    }
    return {pan_law_[0] * l * 1.35f, pan_law_[1] * r * 1.35f};
}

}  // namespace quillmoth::synth
