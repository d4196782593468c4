// The FM engine's operator levels, feedback and the wiring and output mix of its eight algorithms.
#include "synth/fm_engine.hpp"

#include "synth/piece_lanes.hpp"

#include "dsp/fast_math.hpp"

#include <algorithm>

namespace quillmoth::synth {
namespace {

// Limits in hertz for operator frequencies, applied after modulation. Deep modulation can push a
// frequency below zero, and the lower limit turns that into a slow forward step, so an operator's
// phase never runs backwards.
constexpr float FM_MIN_HZ = 20.0f;
constexpr float FM_MAX_HZ = 20000.0f;

}  // namespace

FmEngine::FmEngine(float sample_rate) : stage(sample_rate) {}

// The low three bits of A and B pick the algorithm and ratio set, so a byte of 9 selects entry 1.
// C and D scale linearly, 255 giving an index of 5 and a feedback of 1.8. Levels, phases and the
// feedback sample are left alone here, so new parameters take effect without restarting the
// operators.
void FmEngine::apply_instrument_params(const state::InstrumentSlot& slot) noexcept {
    stage.apply_instrument_params(slot);
    algorithm = slot.param_a & 7;
    ratio_set = slot.param_b & 7;
    index = static_cast<float>(slot.param_c) / 255.0f * 5.0f;
    feedback = static_cast<float>(slot.param_d) / 255.0f * 1.8f;
}

// Puts the levels back to full so that source() or source_piece() can let them fall again.
// Operator phases and op4_last carry over from the previous note, so the waveforms continue from
// where they stood.
void FmEngine::note_on(float note, float velocity) noexcept {
    stage.start_note(note, velocity);
    levels = {1.0f, 1.0f, 1.0f, 1.0f};
}

// Works from operator 4 down to operator 1, so each modulator's output is ready within the same
// frame for the operator that reads it. Only the feedback of operator 4 is a frame late.
// source_piece_lanes repeats this arithmetic in another loop order, so a change to a constant, a
// formula or the wiring has to be made in both.
StereoFrame FmEngine::source(const ModulationFrame& mod) noexcept {
    const float dt = stage.dt;
    // The levels fall in straight lines, by an amount per second scaled by dt, and stop at their
    // floors. From 1, operator 2 needs about 0.54 s to reach 0.25, operator 3 about 0.33 s to
    // reach 0.15, and operator 4 about 0.21 s to reach 0.1. They step before use, so the first
    // frame of a note is already slightly below 1.
    levels[1] = std::max(levels[1] - 1.4f * dt, 0.25f);
    levels[2] = std::max(levels[2] - 2.6f * dt, 0.15f);
    levels[3] = std::max(levels[3] - 4.2f * dt, 0.1f);
    const float l2 = levels[1];
    const float l3 = levels[2];
    const float l4 = levels[3];

    // Modulation is added first and the sum limited afterwards, so it can go past the range of the
    // stored parameter. An index of 5 with m_c at 1 gives 8, which is held at 7; a negative sum
    // becomes 0 and switches the modulation off.
    const float i = std::min(std::max(index + 3.0f * mod.m_c, 0.0f), 7.0f);
    const float fb = std::min(std::max(feedback + mod.m_b, 0.0f), 2.2f);
    // The mask keeps the row within the eight ratio sets even if the public field was set without
    // apply_instrument_params.
    const auto& ratios = FM_RATIO_SETS[ratio_set & 7];
    const float f = mod.frequency_hz;
    const float f1 = ratios[0] * f;
    const float f2 = ratios[1] * f;
    const float f3 = ratios[2] * f;
    const float f4 = ratios[3] * f;

    // An operator of frequency fk modulated by x runs at fk + x fk I; a free one at fk.
    const auto run = [dt](dsp::SineOperator& op, float hz) noexcept {
        // The frequency is limited before it is multiplied by dt, which turns hertz into a phase
        // step in turns per frame.
        return op.process(std::clamp(hz, FM_MIN_HZ, FM_MAX_HZ) * dt);
    };
    // The deviation grows with fk, so the modulation depth is the same across the keyboard. With
    // fk = 440, x = 0.5 and an index of 2 the operator runs at 880 Hz; with x = -0.5 it would
    // stand at 0 and is raised to 20 Hz.
    const auto modulated = [&](dsp::SineOperator& op, float fk, float x) noexcept { return run(op, fk + x * fk * i); };
    auto& [op1, op2, op3, op4] = operators;

    // Operator 4 runs in every algorithm, ahead of the switch. It reads op4_last before that is
    // replaced, which gives the feedback its delay of one frame.
    const float s4 = run(op4, f4 + op4_last * f4 * fb);
    const float o4 = s4 * l4;
    // The stored value already includes the level, so the feedback weakens along with operator 4
    // as the note goes on.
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
            // Two modulators add up here, and the factor holds their sum to about 1.3 when both
            // peak at full level.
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
            // Operator 3 is heard directly here, so its falling level l3 is not applied. The two
            // pairs lean to opposite sides, and the weights on each side add up to 1.
            return {0.3f * s3 + 0.7f * s1, 0.7f * s3 + 0.3f * s1};
        }
        case 4: {  // 4>(1+2+3) COMMON
            s3 = modulated(op3, f3, o4);
            s2 = modulated(op2, f2, o4);
            s1 = modulated(op1, f1, o4);
            // Operator 4 modulates all three audible operators. Operators 2 and 3 are mixed
            // without their levels and swap weights between the sides, while operator 1 stays in
            // the centre.
            return {0.55f * (0.3f * s3 + 0.7f * s2 + s1), 0.55f * (0.7f * s3 + 0.3f * s2 + s1)};
        }
        case 5: {  // (4>3)+1+2 ORGAN
            s3 = modulated(op3, f3, o4);
            s2 = run(op2, f2);
            s1 = run(op1, f1);
            // The audible operators 2 and 3 keep their falling levels here, so the sound thins
            // towards operator 1 as the note is held.
            const float out = 0.85f * (0.4f * s3 * l3 + 0.3f * s2 * l2 + 0.5f * s1);
            return {out, out};
        }
        case 6: {  // (4>3)+2+1 HARM
            s3 = modulated(op3, f3, o4);
            s2 = run(op2, f2);
            s1 = run(op1, f1);
            // Operator 2 is heard only on the left and operator 3 only on the right, with operator
            // 1 equal on both.
            return {0.6f * (0.6f * s2 + s1), 0.6f * (0.6f * s3 + s1)};
        }
        default: {  // 7: 1+2+3+4 ADDITIVE
            s3 = run(op3, f3);
            s2 = run(op2, f2);
            s1 = run(op1, f1);
            // Operator 4 is part of the sound itself here, and o4 already carries its level, so l4
            // is not applied again.
            const float out = 0.5f * (0.3f * o4 + 0.45f * s3 * l3 + 0.65f * s2 * l2 + s1);
            return {out, out};
        }
    }
}

StereoFrame FmEngine::render_frame() noexcept {
    return stage.render([this](const ModulationFrame& mod) { return source(mod); });
}

// Hands the stage a source that fills a whole piece at once, where render_frame hands it one that
// returns a single frame.
void FmEngine::render_block(std::span<StereoFrame> frames) noexcept {
    stage.render_pieces_whole(
        frames, [this](const ModulationPiece& mod, std::span<StereoFrame> live) { source_piece(mod, live); });
}

namespace {

// An operator over a piece at the frequencies `hz` (before the clamp): its phases one after another, then
// its sines in one loop.
QM_PIECE_LANES_BODY void run_operator(dsp::SineOperator& op, const FrameLanes& hz, FrameLanes& out, std::size_t n,
                                      float dt) noexcept {
    // Works on a copy and stores it back after the loop, so the operator's phase continues into
    // the next piece.
    dsp::SineOperator local = op;
    for (std::size_t f = 0; f < n; ++f) {
        // The phase is read before process() moves it on. Each phase depends on the one before, so
        // this loop runs in order; process() is called only for that step and its result is
        // dropped.
        out.v[f] = local.phase();
        local.process(std::clamp(hz.v[f], FM_MIN_HZ, FM_MAX_HZ) * dt);
    }
    op = local;
    for (std::size_t f = 0; f < n; ++f) {
        // The lanes of `out` held phases until now and are replaced by their sines. No frame
        // depends on another here, which leaves the loop open to vector code.
        out.v[f] = dsp::fast_sin_turns(out.v[f]);
    }
}

// An operator of frequency fk modulated by x: it runs at fk + x fk I.
QM_PIECE_LANES_BODY void modulated_operator(dsp::SineOperator& op, const FrameLanes& fk, const FrameLanes& x,
                                            const FrameLanes& index, FrameLanes& hz, FrameLanes& out, std::size_t n,
                                            float dt) noexcept {
    // `hz` is scratch space, filled before the operator runs. `x` is read only in this loop, so
    // the caller may reuse it afterwards.
    for (std::size_t f = 0; f < n; ++f) {
        hz.v[f] = fk.v[f] + x.v[f] * fk.v[f] * index.v[f];
    }
    run_operator(op, hz, out, n, dt);
}

}  // namespace

QM_PIECE_LANES_BODY void FmEngine::source_piece_lanes(const ModulationPiece& mod,
                                                      std::span<StereoFrame> frames) noexcept {
    // At most PIECE_MAX_FRAMES frames are rendered, since the lanes hold no more; later loops stop
    // at n too, because only the first n lanes are filled.
    const std::size_t n = std::min(frames.size(), PIECE_MAX_FRAMES);
    const float dt = stage.dt;

    // The operator levels fall frame after frame.
    FrameLanes l2, l3, l4;
    {
        // The levels step before they are stored, as in source(), so lane f holds the value that
        // frame f uses. The last ones go back to `levels` for the next piece.
        float a = levels[1], b = levels[2], c = levels[3];
        for (std::size_t f = 0; f < n; ++f) {
            a = std::max(a - 1.4f * dt, 0.25f);
            b = std::max(b - 2.6f * dt, 0.15f);
            c = std::max(c - 4.2f * dt, 0.1f);
            l2.v[f] = a;
            l3.v[f] = b;
            l4.v[f] = c;
        }
        levels[1] = a;
        levels[2] = b;
        levels[3] = c;
    }

    FrameLanes index_lanes, feedback_lanes, f1, f2, f3, f4;
    const auto& ratios = FM_RATIO_SETS[ratio_set & 7];
    const float base_index = index;
    const float base_feedback = feedback;
    for (std::size_t f = 0; f < n; ++f) {
        index_lanes.v[f] = std::min(std::max(base_index + 3.0f * mod.m_c.v[f], 0.0f), 7.0f);
        feedback_lanes.v[f] = std::min(std::max(base_feedback + mod.m_b.v[f], 0.0f), 2.2f);
        const float hz = mod.frequency_hz.v[f];
        f1.v[f] = ratios[0] * hz;
        f2.v[f] = ratios[1] * hz;
        f3.v[f] = ratios[2] * hz;
        f4.v[f] = ratios[3] * hz;
    }

    // Operator 4 feeds itself back, so it runs frame after frame.
    FrameLanes o4;
    {
        // The feedback needs the previous frame's output, so phase and sine cannot be split into
        // two loops as run_operator does. Both the operator and `last` are written back, or the
        // next piece would start with a jump.
        dsp::SineOperator op = operators[3];
        float last = op4_last;
        for (std::size_t f = 0; f < n; ++f) {
            const float s4 =
                op.process(std::clamp(f4.v[f] + last * f4.v[f] * feedback_lanes.v[f], FM_MIN_HZ, FM_MAX_HZ) * dt);
            last = s4 * l4.v[f];
            o4.v[f] = last;
        }
        operators[3] = op;
        op4_last = last;
    }

    // The modulated operators' frequencies, worked out anew for each.
    FrameLanes hz;
    auto& [op1, op2, op3, op4] = operators;
    FrameLanes s1, s2, s3, x;
    // Each operator finishes the whole piece before one that reads it starts. This gives the same
    // result as going frame by frame because no later operator feeds an earlier one. Within a case
    // the order therefore has to stay modulator first.
    switch (algorithm & 7) {
        case 0:  // 4>3>2>1 STACK
            modulated_operator(op3, f3, o4, index_lanes, hz, s3, n, dt);
            for (std::size_t f = 0; f < n; ++f) {
                x.v[f] = s3.v[f] * l3.v[f];
            }
            modulated_operator(op2, f2, x, index_lanes, hz, s2, n, dt);
            // `x` is refilled with operator 2's output; operator 2 has already consumed the
            // earlier contents.
            for (std::size_t f = 0; f < n; ++f) {
                x.v[f] = s2.v[f] * l2.v[f];
            }
            modulated_operator(op1, f1, x, index_lanes, hz, s1, n, dt);
            for (std::size_t f = 0; f < n; ++f) {
                frames[f] = {s1.v[f], s1.v[f]};
            }
            break;
        case 1:  // (3+4)>2>1 BRANCH
            run_operator(op3, f3, s3, n, dt);
            for (std::size_t f = 0; f < n; ++f) {
                x.v[f] = (o4.v[f] + s3.v[f] * l3.v[f]) * 0.65f;
            }
            modulated_operator(op2, f2, x, index_lanes, hz, s2, n, dt);
            for (std::size_t f = 0; f < n; ++f) {
                x.v[f] = s2.v[f] * l2.v[f];
            }
            modulated_operator(op1, f1, x, index_lanes, hz, s1, n, dt);
            for (std::size_t f = 0; f < n; ++f) {
                frames[f] = {s1.v[f], s1.v[f]};
            }
            break;
        case 2:  // (4>3>1)+(2>1)
            modulated_operator(op3, f3, o4, index_lanes, hz, s3, n, dt);
            run_operator(op2, f2, s2, n, dt);
            for (std::size_t f = 0; f < n; ++f) {
                x.v[f] = (s2.v[f] * l2.v[f] + s3.v[f] * l3.v[f]) * 0.6f;
            }
            modulated_operator(op1, f1, x, index_lanes, hz, s1, n, dt);
            for (std::size_t f = 0; f < n; ++f) {
                frames[f] = {s1.v[f], s1.v[f]};
            }
            break;
        case 3:  // (4>3)+(2>1) DUAL
            modulated_operator(op3, f3, o4, index_lanes, hz, s3, n, dt);
            run_operator(op2, f2, s2, n, dt);
            for (std::size_t f = 0; f < n; ++f) {
                x.v[f] = s2.v[f] * l2.v[f];
            }
            modulated_operator(op1, f1, x, index_lanes, hz, s1, n, dt);
            for (std::size_t f = 0; f < n; ++f) {
                frames[f] = {0.3f * s3.v[f] + 0.7f * s1.v[f], 0.7f * s3.v[f] + 0.3f * s1.v[f]};
            }
            break;
        case 4:  // 4>(1+2+3) COMMON
            modulated_operator(op3, f3, o4, index_lanes, hz, s3, n, dt);
            modulated_operator(op2, f2, o4, index_lanes, hz, s2, n, dt);
            modulated_operator(op1, f1, o4, index_lanes, hz, s1, n, dt);
            for (std::size_t f = 0; f < n; ++f) {
                frames[f] = {0.55f * (0.3f * s3.v[f] + 0.7f * s2.v[f] + s1.v[f]),
                             0.55f * (0.7f * s3.v[f] + 0.3f * s2.v[f] + s1.v[f])};
            }
            break;
        case 5:  // (4>3)+1+2 ORGAN
            modulated_operator(op3, f3, o4, index_lanes, hz, s3, n, dt);
            run_operator(op2, f2, s2, n, dt);
            run_operator(op1, f1, s1, n, dt);
            for (std::size_t f = 0; f < n; ++f) {
                const float out = 0.85f * (0.4f * s3.v[f] * l3.v[f] + 0.3f * s2.v[f] * l2.v[f] + 0.5f * s1.v[f]);
                frames[f] = {out, out};
            }
            break;
        case 6:  // (4>3)+2+1 HARM
            modulated_operator(op3, f3, o4, index_lanes, hz, s3, n, dt);
            run_operator(op2, f2, s2, n, dt);
            run_operator(op1, f1, s1, n, dt);
            for (std::size_t f = 0; f < n; ++f) {
                frames[f] = {0.6f * (0.6f * s2.v[f] + s1.v[f]), 0.6f * (0.6f * s3.v[f] + s1.v[f])};
            }
            break;
        default:  // 7: 1+2+3+4 ADDITIVE
            run_operator(op3, f3, s3, n, dt);
            run_operator(op2, f2, s2, n, dt);
            run_operator(op1, f1, s1, n, dt);
            for (std::size_t f = 0; f < n; ++f) {
                const float out =
                    0.5f * (0.3f * o4.v[f] + 0.45f * s3.v[f] * l3.v[f] + 0.65f * s2.v[f] * l2.v[f] + s1.v[f]);
                frames[f] = {out, out};
            }
            break;
    }
}

void FmEngine::source_piece(const ModulationPiece& mod, std::span<StereoFrame> frames) noexcept {
    run_piece_lanes<&FmEngine::source_piece_lanes>(*this, mod, frames);
}

}  // namespace quillmoth::synth
