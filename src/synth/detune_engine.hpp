// DetuneEngine: six saw+square voices in chord voicings, spread in pitch and across the stereo field.
#pragma once

#include "dsp/polyblep_oscillator.hpp"
#include "dsp/wavetable_oscillator.hpp"
#include "state/song_records.hpp"
#include "synth/voice_mod_filter_stage.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quillmoth::synth {

inline constexpr std::size_t DETUNE_VOICES = 6;

// Semitone offsets of the six voices per voicing: UNISON 6V, OCTAVE & 5TH, MINOR TRIAD, MAJOR TRIAD,
// MINOR 7TH, MAJOR 7TH, MINOR 9TH, SUS4 / FIFTHS.
inline constexpr std::array<std::array<float, DETUNE_VOICES>, 8> DETUNE_VOICINGS = {{
    {0, 0, 0, 0, 0, 0},
    {-12, 0, 0, 7, 12, 12},
    {0, 3, 7, 12, 15, 19},
    {0, 4, 7, 12, 16, 19},
    {0, 3, 7, 10, 12, 15},
    {0, 4, 7, 11, 12, 16},
    {0, 3, 7, 10, 14, 19},
    {0, 5, 7, 12, 17, 19},
}};
// Detune of each voice in semitones at full spread, before the factor 1.4.
inline constexpr std::array<float, DETUNE_VOICES> DETUNE_SPREAD_OFFSETS = {-0.38f, -0.21f, -0.07f, 0.07f, 0.21f, 0.38f};

// Controls: B adds to the spread, C to the sub level. The frequency ratios of the voicing and of the
// spread are cached (the spread ones recomputed only when the modulated spread moves), so a frame
// costs no exponential unless the spread is being modulated. Audio-thread methods never allocate.
class DetuneEngine {
public:
    explicit DetuneEngine(float sample_rate);

    void set_sample_rate(float sample_rate);
    // A = voicing (AND 7), B = spread, C = sub level, D = stereo width, each 0..1.
    void apply_instrument_params(const state::InstrumentSlot& slot) noexcept;
    void note_on(float note, float velocity) noexcept { stage.start_note(note, velocity); }
    StereoFrame render_frame() noexcept;
    // render_frame for each frame in turn, a piece of frames at a time (VoiceModFilterStage::render_piece).
    void render_block(std::span<StereoFrame> frames) noexcept;
    // One frame of the voices at the modulation values of `mod` (frequency, m_b, m_c): the left and right
    // source samples before the modulation stage. render_frame runs it inside the stage.
    StereoFrame source(const ModulationFrame& mod) noexcept;
    // source() for every frame of `frames` in turn, frame f at mod.frame(f), one voice at a time: each
    // voice's phase moves frame after frame, its frequencies and waves are loops over the piece.
    void source_piece(const ModulationPiece& mod, std::span<StereoFrame> frames) noexcept;

    // Each voice's saw and square: a square oscillator would start at 0 with its saw and move by the
    // same increment every frame, so one phase serves both.
    std::array<dsp::PolyBlepOscillator, DETUNE_VOICES> saws{};
    dsp::WavetableOscillator sub_osc;
    std::uint8_t voicing = 0;  // 0..7
    float spread = 0.0f;
    float sub = 0.0f;
    float width = 0.0f;
    VoiceModFilterStage stage;

private:
    // The body of source_piece, in a baseline and an AVX2 build (see piece_lanes.hpp).
    void source_piece_lanes(const ModulationPiece& mod, std::span<StereoFrame> frames) noexcept;
    std::array<float, DETUNE_VOICES> voicing_ratios_{1, 1, 1, 1, 1, 1};                   // 2^(v_i / 12)
    std::array<float, DETUNE_VOICES> spread_ratios_{1, 1, 1, 1, 1, 1};                    // 2^(d_i s 1.4 / 12)
    float cached_spread_ = 0.0f;                                                          // s of spread_ratios_
    std::array<float, DETUNE_VOICES> pan_positions_{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};  // q_i
};

}  // namespace quillmoth::synth
