// The FM engine's operator levels, feedback and the wiring and output mix of its eight algorithms.
#include "synth/fm_engine.hpp"

#include <algorithm>

namespace quillmoth::synth {
namespace {

constexpr float FM_MIN_HZ = 20.0f;
constexpr float FM_MAX_HZ = 20000.0f;

}  // namespace

FmEngine::FmEngine(float sample_rate) : stage(sample_rate) {}

void FmEngine::apply_instrument_params(const state::InstrumentSlot& slot) noexcept {
    stage.apply_instrument_params(slot);
    algorithm = slot.param_a & 7;
    ratio_set = slot.param_b & 7;
    index = static_cast<float>(slot.param_c) / 255.0f * 5.0f;
    feedback = static_cast<float>(slot.param_d) / 255.0f * 1.8f;
}

void FmEngine::note_on(float note, float velocity) noexcept {
    stage.start_note(note, velocity);
    levels = {1.0f, 1.0f, 1.0f, 1.0f};
}

StereoFrame FmEngine::source(const ModulationFrame& mod) noexcept {
    const float dt = stage.dt;
    levels[1] = std::max(levels[1] - 1.4f * dt, 0.25f);
    levels[2] = std::max(levels[2] - 2.6f * dt, 0.15f);
    levels[3] = std::max(levels[3] - 4.2f * dt, 0.1f);
    const float l2 = levels[1];
    const float l3 = levels[2];
    const float l4 = levels[3];

    const float i = std::min(std::max(index + 3.0f * mod.m_c, 0.0f), 7.0f);
    const float fb = std::min(std::max(feedback + mod.m_b, 0.0f), 2.2f);
    const auto& ratios = FM_RATIO_SETS[ratio_set & 7];
    const float f = mod.frequency_hz;
    const float f1 = ratios[0] * f;
    const float f2 = ratios[1] * f;
    const float f3 = ratios[2] * f;
    const float f4 = ratios[3] * f;

    // An operator of frequency fk modulated by x runs at fk + x fk I; a free one at fk.
    const auto run = [dt](dsp::SineOperator& op, float hz) noexcept {
        return op.process(std::clamp(hz, FM_MIN_HZ, FM_MAX_HZ) * dt);
    };
    const auto modulated = [&](dsp::SineOperator& op, float fk, float x) noexcept { return run(op, fk + x * fk * i); };
    auto& [op1, op2, op3, op4] = operators;

    const float s4 = run(op4, f4 + op4_last * f4 * fb);
    const float o4 = s4 * l4;
    op4_last = o4;

    float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    switch (algorithm & 7) {
        case 0: {  // 4>3>2>1 STACK
            s3 = modulated(op3, f3, o4);
            s2 = modulated(op2, f2, s3 * l3);
            s1 = modulated(op1, f1, s2 * l2);
            return {s1, s1};
        }
        case 1: {  // (3+4)>2>1 BRANCH
            s3 = run(op3, f3);
            s2 = modulated(op2, f2, (o4 + s3 * l3) * 0.65f);
            s1 = modulated(op1, f1, s2 * l2);
            return {s1, s1};
        }
        case 2: {  // (4>3>1)+(2>1)
            s3 = modulated(op3, f3, o4);
            s2 = run(op2, f2);
            s1 = modulated(op1, f1, (s2 * l2 + s3 * l3) * 0.6f);
            return {s1, s1};
        }
        case 3: {  // (4>3)+(2>1) DUAL
            s3 = modulated(op3, f3, o4);
            s2 = run(op2, f2);
            s1 = modulated(op1, f1, s2 * l2);
            return {0.3f * s3 + 0.7f * s1, 0.7f * s3 + 0.3f * s1};
        }
        case 4: {  // 4>(1+2+3) COMMON
            s3 = modulated(op3, f3, o4);
            s2 = modulated(op2, f2, o4);
            s1 = modulated(op1, f1, o4);
            return {0.55f * (0.3f * s3 + 0.7f * s2 + s1), 0.55f * (0.7f * s3 + 0.3f * s2 + s1)};
        }
        case 5: {  // (4>3)+1+2 ORGAN
            s3 = modulated(op3, f3, o4);
            s2 = run(op2, f2);
            s1 = run(op1, f1);
            const float out = 0.85f * (0.4f * s3 * l3 + 0.3f * s2 * l2 + 0.5f * s1);
            return {out, out};
        }
        case 6: {  // (4>3)+2+1 HARM
            s3 = modulated(op3, f3, o4);
            s2 = run(op2, f2);
            s1 = run(op1, f1);
            return {0.6f * (0.6f * s2 + s1), 0.6f * (0.6f * s3 + s1)};
        }
        default: {  // 7: 1+2+3+4 ADDITIVE
            s3 = run(op3, f3);
            s2 = run(op2, f2);
            s1 = run(op1, f1);
            const float out = 0.5f * (0.3f * o4 + 0.45f * s3 * l3 + 0.65f * s2 * l2 + s1);
            return {out, out};
        }
    }
}

StereoFrame FmEngine::render_frame() noexcept {
    return stage.render([this](const ModulationFrame& mod) { return source(mod); });
}

void FmEngine::render_block(std::span<StereoFrame> frames) noexcept {
    stage.render_pieces(frames, [this](const ModulationFrame& mod) { return source(mod); });
}

}  // namespace quillmoth::synth
