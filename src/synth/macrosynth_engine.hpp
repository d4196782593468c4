// MacrosynthEngine: the MACRO engine's six algorithms, shaped by timbre, color, morph and a pluck level.
#pragma once

#include "dsp/hash_noise.hpp"
#include "dsp/polyblep_oscillator.hpp"
#include "dsp/sine_operator.hpp"
#include "dsp/state_variable_filter.hpp"
#include "dsp/wavetable_oscillator.hpp"
#include "state/song_records.hpp"
#include "synth/voice_mod_filter_stage.hpp"

#include <cstdint>
#include <span>

namespace quillmoth::synth {

enum class MacroAlgo : std::uint8_t {
    ResoFold = 0,
    VowelFormant = 1,
    FmPluck = 2,
    RingSwarm = 3,
    ChordOrgan = 4,
    PluckString = 5
};

// Controls: B adds to timbre, C to color. The pluck level P starts at 1 on each note and falls at a
// rate set by morph (slow when morph is high). Audio-thread methods are noexcept and never allocate.
class MacrosynthEngine {
public:
    explicit MacrosynthEngine(float sample_rate);

    void set_sample_rate(float sample_rate);
    // A = algorithm (modulo 6), B = timbre, C = color, D = morph, each 0..1.
    void apply_instrument_params(const state::InstrumentSlot& slot) noexcept;
    void note_on(float note, float velocity) noexcept;
    StereoFrame render_frame() noexcept;
    // render_frame for each frame in turn, a piece of frames at a time (VoiceModFilterStage::render_piece).
    void render_block(std::span<StereoFrame> frames) noexcept;
    // One frame of the algorithm at the modulation values of `mod` (frequency, m_b, m_c): the left and right
    // source samples before the modulation stage. render_frame runs it inside the stage.
    StereoFrame source(const ModulationFrame& mod) noexcept;

    dsp::PolyBlepOscillator saw_a;  // the main saw of every algorithm that has one
    dsp::PolyBlepOscillator saw_b;  // the detuned partner of RING SWARM
    dsp::PolyBlepOscillator pulse_osc;
    dsp::SineOperator modulator_sine;
    dsp::SineOperator carrier_sine;
    dsp::WavetableOscillator triangle;
    dsp::WavetableOscillator organ;
    dsp::WavetableOscillator hammond;
    dsp::StateVariableFilter band_pass_1;
    dsp::StateVariableFilter band_pass_2;
    dsp::HashNoise noise;
    float pluck = 0.0f;     // P, 0..1
    std::uint8_t algo = 0;  // 0..5, see MacroAlgo
    float timbre = 0.0f;
    float color = 0.0f;
    float morph = 0.0f;
    VoiceModFilterStage stage;

private:
    // source() for every frame of `frames` in turn while the algorithm is PLUCK STRING, frame f at
    // mod.frame(f).
    void pluck_string_piece(const ModulationPiece& mod, std::span<StereoFrame> frames) noexcept;
};

}  // namespace quillmoth::synth
