// FmEngine: four sine operators, eight ratio sets, eight algorithms, decaying operator levels, feedback.
#pragma once

#include "dsp/sine_operator.hpp"
#include "state/song_records.hpp"
#include "synth/voice_mod_filter_stage.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace quillmoth::synth {

// Frequency ratios of operators 1..4 per ratio set: HARM, EP, SUB, BELL, WOODY, OCTAVE, BRASS, METAL.
inline constexpr std::array<std::array<float, 4>, 8> FM_RATIO_SETS = {{
    {1.0f, 2.0f, 3.0f, 4.0f},
    {1.0f, 1.0f, 2.0f, 4.0f},
    {1.0f, 0.5f, 1.5f, 3.0f},
    {1.0f, 1.414f, 2.828f, 5.6f},
    {1.0f, 3.0f, 5.0f, 7.0f},
    {1.0f, 2.0f, 4.0f, 8.0f},
    {1.0f, 1.5f, 2.0f, 3.0f},
    {1.0f, 3.5f, 5.5f, 8.5f},
}};

// Controls: B adds to the operator-4 feedback, C (x3) to the modulation index. Operator 1 is the
// carrier in every algorithm; operators 2..4 fade towards floor levels after each note-on, which makes
// the tone brighter at the attack. Audio-thread methods are noexcept and never allocate.
class FmEngine {
public:
    explicit FmEngine(float sample_rate);

    void set_sample_rate(float sample_rate) { stage.set_sample_rate(sample_rate); }
    // A = algorithm (AND 7), B = ratio set (AND 7), C = index 0..5, D = feedback 0..1.8.
    void apply_instrument_params(const state::InstrumentSlot& slot) noexcept;
    void note_on(float note, float velocity) noexcept;
    StereoFrame render_frame() noexcept;
    // render_frame for each frame in turn, a piece of frames at a time (VoiceModFilterStage::render_piece).
    void render_block(std::span<StereoFrame> frames) noexcept;
    // One frame of the operators at the modulation values of `mod` (frequency, m_b, m_c): the left and
    // right source samples before the modulation stage. render_frame runs it inside the stage.
    StereoFrame source(const ModulationFrame& mod) noexcept;
    // source() for every frame of `frames` in turn, frame f at mod.frame(f), one operator at a time: each
    // operator's phase moves frame after frame, its frequencies and sines are loops of their own.
    void source_piece(const ModulationPiece& mod, std::span<StereoFrame> frames) noexcept;

    std::array<dsp::SineOperator, 4> operators{};         // operators 1..4
    std::array<float, 4> levels{1.0f, 1.0f, 1.0f, 1.0f};  // [0] unused: operator 1 has no level
    float op4_last = 0.0f;                                // previous output of operator 4, its feedback source
    std::uint8_t algorithm = 0;                           // 0..7
    std::uint8_t ratio_set = 0;                           // 0..7
    float index = 0.0f;                                   // 0..5
    float feedback = 0.0f;                                // 0..1.8
    VoiceModFilterStage stage;

private:
    // The body of source_piece, in a baseline and an AVX2 build (see piece_lanes.hpp).
    void source_piece_lanes(const ModulationPiece& mod, std::span<StereoFrame> frames) noexcept;
};

}  // namespace quillmoth::synth
