// WavsynthEngine: the WAVE engine (pulse, saw, square, triangle, pitched noise, wavetable scan, hard sync).
#pragma once

#include "dsp/hash_noise.hpp"
#include "dsp/polyblep_oscillator.hpp"
#include "dsp/wavetable_oscillator.hpp"
#include "state/song_records.hpp"
#include "synth/voice_mod_filter_stage.hpp"

#include <cstdint>
#include <span>

namespace quillmoth::synth {

enum class WaveShape : std::uint8_t { Pulse = 0, Saw = 1, Square = 2, Triangle = 3, Noise = 4, WtScan = 5 };

// Mono source. Controls: B moves the pulse width, C the wavetable scan. Audio-thread methods are
// noexcept and never allocate.
class WavsynthEngine {
public:
    explicit WavsynthEngine(float sample_rate);

    void set_sample_rate(float sample_rate);
    // A = shape (modulo 6), B = pulse width, C = scan, D = hard sync amount; and the stage's bytes.
    void apply_instrument_params(const state::InstrumentSlot& slot) noexcept;
    void note_on(float note, float velocity) noexcept { stage.start_note(note, velocity); }
    StereoFrame render_frame() noexcept;
    // render_frame for each frame in turn, a piece of frames at a time (VoiceModFilterStage::render_piece).
    void render_block(std::span<StereoFrame> frames) noexcept;
    // One frame of the oscillator and hard sync at the modulation values of `mod` (frequency, m_b, m_c):
    // the left and right source samples before the modulation stage. render_frame runs it inside the stage.
    StereoFrame source(const ModulationFrame& mod) noexcept;

    dsp::PolyBlepOscillator pulse_osc;
    dsp::PolyBlepOscillator saw_osc;
    dsp::PolyBlepOscillator square_osc;
    dsp::WavetableOscillator triangle;
    dsp::WavetableOscillator soft_saw;
    dsp::WavetableOscillator organ;
    dsp::WavetableOscillator hammond;
    dsp::HashNoise noise;
    float sync_master_phase = 0.0f;
    float sync_slave_phase = 0.0f;
    std::uint8_t shape = 0;    // 0..5, see WaveShape
    float pulse_width = 0.5f;  // 0.05..0.95
    float scan = 0.0f;         // 0..1
    float sync = 0.0f;         // 0..3: slave runs at f x (1 + sync)
    VoiceModFilterStage stage;

private:
    float oscillator(float f, const ModulationFrame& mod) noexcept;
    // source() for every frame of `frames` in turn while the shape is the wavetable scan, frame f at
    // mod.frame(f): the four tables' phases move frame after frame first, then each frame reads its two.
    void scan_piece(const ModulationPiece& mod, std::span<StereoFrame> frames) noexcept;
};

}  // namespace quillmoth::synth
