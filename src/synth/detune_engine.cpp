// The DETUNE engine's voices, spread, stereo placement and sub oscillator.
#include "synth/detune_engine.hpp"

#include "dsp/fast_math.hpp"

#include <algorithm>

namespace quillmoth::synth {

DetuneEngine::DetuneEngine(float sample_rate)
    : sub_osc(dsp::WavetableTimbre::Triangle, sample_rate), stage(sample_rate) {
    set_sample_rate(sample_rate);
}

void DetuneEngine::set_sample_rate(float sample_rate) {
    stage.set_sample_rate(sample_rate);
    sub_osc.set_sample_rate(stage.sample_rate);
}

void DetuneEngine::apply_instrument_params(const state::InstrumentSlot& slot) noexcept {
    stage.apply_instrument_params(slot);
    voicing = slot.param_a & 7;
    spread = static_cast<float>(slot.param_b) / 255.0f;
    sub = static_cast<float>(slot.param_c) / 255.0f;
    width = static_cast<float>(slot.param_d) / 255.0f;
    for (std::size_t i = 0; i < DETUNE_VOICES; ++i) {
        voicing_ratios_[i] = static_cast<float>(dsp::fast_exp2(DETUNE_VOICINGS[voicing][i] / 12.0));
        pan_positions_[i] = (static_cast<float>(i) - 2.5f) / 2.5f * 0.45f * width + 0.5f;
    }
}

StereoFrame DetuneEngine::source(const ModulationFrame& mod) noexcept {
    const float s = std::clamp(spread + mod.m_b, 0.0f, 1.0f);
    if (s != cached_spread_) {
        cached_spread_ = s;
        for (std::size_t i = 0; i < DETUNE_VOICES; ++i) {
            spread_ratios_[i] = static_cast<float>(dsp::fast_exp2(DETUNE_SPREAD_OFFSETS[i] * s * 1.4 / 12.0));
        }
    }
    const float f = mod.frequency_hz;
    const float dt = stage.dt;
    float left = 0.0f;
    float right = 0.0f;
    for (std::size_t i = 0; i < DETUNE_VOICES; ++i) {
        const float inc = std::clamp(f * voicing_ratios_[i] * spread_ratios_[i], 20.0f, 18000.0f) * dt;
        const dsp::PolyBlepOscillator::SawSquare wave = saws[i].saw_and_square(inc);
        const float sample = 0.72f * wave.saw + 0.28f * wave.square;
        left += (1.0f - pan_positions_[i]) * sample;
        right += pan_positions_[i] * sample;
    }
    const float u = std::clamp(sub + mod.m_c, 0.0f, 1.0f);
    if (u > 0.01f) {
        const float t = sub_osc.process(std::clamp(0.5f * f, 20.0f, 8000.0f)) * u * 0.55f;
        left += t;
        right += t;
    }
    return {left * 0.36f, right * 0.36f};
}

StereoFrame DetuneEngine::render_frame() noexcept {
    return stage.render([this](const ModulationFrame& mod) { return source(mod); });
}

void DetuneEngine::render_block(std::span<StereoFrame> frames) noexcept {
    stage.render_pieces(frames, [this](const ModulationFrame& mod) { return source(mod); });
}

}  // namespace quillmoth::synth
