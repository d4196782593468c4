// The DETUNE engine's voices, spread, stereo placement and sub oscillator.
#include "synth/detune_engine.hpp"

#include "synth/piece_lanes.hpp"

#include "dsp/fast_math.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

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
    stage.render_pieces_whole(
        frames, [this](const ModulationPiece& mod, std::span<StereoFrame> live) { source_piece(mod, live); });
}

namespace {

// a where `c` holds, b where not, from the bits: a choice without a branch, which the compiler would not
// otherwise make where the values come out of divisions.
QM_PIECE_LANES_BODY float pick(bool c, float a, float b) noexcept {
    const std::uint32_t mask = 0u - static_cast<std::uint32_t>(c);
    return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & mask) | (std::bit_cast<std::uint32_t>(b) & ~mask));
}

// dsp::poly_blep without branches: the one division it makes on either side of the wrap, then the side the
// phase is on picked (or none), so a loop over frames runs as vector code with the same values.
QM_PIECE_LANES_BODY float poly_blep_lanes(float t, float increment) noexcept {
    const bool near_start = t < increment;
    const float u = pick(near_start, t, t - 1.0f) / increment;
    const float after_wrap = u + u - u * u - 1.0f;
    const float before_wrap = u * u + u + u + 1.0f;
    return pick(near_start, after_wrap, pick(t > 1.0f - increment, before_wrap, 0.0f));
}

QM_PIECE_LANES_BODY float wrap_phase_lanes(float phase) noexcept {
    return pick(phase < 1.0f, phase, phase - static_cast<float>(static_cast<std::int32_t>(phase)));
}

// dsp::PolyBlepOscillator::saw_and_square_at with the branch-free steps above.
QM_PIECE_LANES_BODY dsp::PolyBlepOscillator::SawSquare saw_and_square_lanes(float p, float increment) noexcept {
    const float wrap_step = poly_blep_lanes(p, increment);
    return {2.0f * p - 1.0f - wrap_step,
            pick(p < 0.5f, 1.0f, -1.0f) + wrap_step - poly_blep_lanes(wrap_phase_lanes(p + 1.0f - 0.5f), increment)};
}

}  // namespace

QM_PIECE_LANES_BODY void DetuneEngine::source_piece_lanes(const ModulationPiece& mod,
                                                          std::span<StereoFrame> frames) noexcept {
    const std::size_t n = std::min(frames.size(), PIECE_MAX_FRAMES);
    const float dt = stage.dt;

    // Each frame's spread ratios, worked out again only where the spread moves, as frame by frame.
    std::array<FrameLanes, DETUNE_VOICES> ratios;
    for (std::size_t f = 0; f < n; ++f) {
        const float s = std::clamp(spread + mod.m_b.v[f], 0.0f, 1.0f);
        if (s != cached_spread_) {
            cached_spread_ = s;
            for (std::size_t i = 0; i < DETUNE_VOICES; ++i) {
                spread_ratios_[i] = static_cast<float>(dsp::fast_exp2(DETUNE_SPREAD_OFFSETS[i] * s * 1.4 / 12.0));
            }
        }
        for (std::size_t i = 0; i < DETUNE_VOICES; ++i) {
            ratios[i].v[f] = spread_ratios_[i];
        }
    }

    // The increments, then the six phases side by side (six independent chains), then each voice's waves.
    std::array<FrameLanes, DETUNE_VOICES>& increments = ratios;
    for (std::size_t i = 0; i < DETUNE_VOICES; ++i) {
        const float voicing_ratio = voicing_ratios_[i];
        FrameLanes& lanes = increments[i];
        for (std::size_t f = 0; f < n; ++f) {
            lanes.v[f] = std::clamp(mod.frequency_hz.v[f] * voicing_ratio * lanes.v[f], 20.0f, 18000.0f) * dt;
        }
    }
    std::array<FrameLanes, DETUNE_VOICES> phases;
    std::array<dsp::PolyBlepOscillator, DETUNE_VOICES> oscillators = saws;
    for (std::size_t f = 0; f < n; ++f) {
        for (std::size_t i = 0; i < DETUNE_VOICES; ++i) {
            phases[i].v[f] = oscillators[i].phase();
            oscillators[i].skip(increments[i].v[f]);
        }
    }
    saws = oscillators;
    FrameLanes left, right;
    std::fill_n(left.v.begin(), n, 0.0f);
    std::fill_n(right.v.begin(), n, 0.0f);
    for (std::size_t i = 0; i < DETUNE_VOICES; ++i) {
        const float q = pan_positions_[i];
        for (std::size_t f = 0; f < n; ++f) {
            const dsp::PolyBlepOscillator::SawSquare wave = saw_and_square_lanes(phases[i].v[f], increments[i].v[f]);
            const float sample = 0.72f * wave.saw + 0.28f * wave.square;
            left.v[f] += (1.0f - q) * sample;
            right.v[f] += q * sample;
        }
    }
    // The sub oscillator reads its table frame after frame, where its level is up.
    for (std::size_t f = 0; f < n; ++f) {
        const float u = std::clamp(sub + mod.m_c.v[f], 0.0f, 1.0f);
        if (u > 0.01f) {
            const float t = sub_osc.process(std::clamp(0.5f * mod.frequency_hz.v[f], 20.0f, 8000.0f)) * u * 0.55f;
            left.v[f] += t;
            right.v[f] += t;
        }
    }
    for (std::size_t f = 0; f < n; ++f) {
        frames[f] = {left.v[f] * 0.36f, right.v[f] * 0.36f};
    }
}

void DetuneEngine::source_piece(const ModulationPiece& mod, std::span<StereoFrame> frames) noexcept {
    run_piece_lanes<&DetuneEngine::source_piece_lanes>(*this, mod, frames);
}

}  // namespace quillmoth::synth
