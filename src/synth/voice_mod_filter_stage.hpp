// VoiceModFilterStage: one engine's envelopes, LFOs, pitch, resonant filter, saturating amp and pan.
#pragma once

#include "dsp/state_variable_filter.hpp"
#include "state/song_records.hpp"
#include "synth/ahd_envelope.hpp"
#include "synth/modulation_lfo.hpp"
#include "synth/step_modifiers.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quillmoth::synth {

// Two output channels: [0] left, [1] right (the layout of the engine's rendered frames).
using StereoFrame = std::array<float, 2>;

// Modulation destinations of the ENV 2 and LFO destination bytes; other values do nothing.
enum class ModDestination : std::uint8_t {
    None = 0,
    Amplitude = 1,
    Cutoff = 2,
    Pitch = 3,
    ControlB = 4,
    ControlC = 5,
    Pan = 6
};

// What tick_modulators hands the engine for one frame. m_b and m_c are the engine-specific controls
// (pulse width / scan, feedback / index, timbre / color, spread / sub).
struct ModulationFrame {
    float env1_level = 0.0f;
    float frequency_hz = 440.0f;  // oscillator frequency, 20..18000
    float m_amp = 0.0f;
    float m_cut = 0.0f;
    float m_b = 0.0f;
    float m_c = 0.0f;
    float m_pan = 0.0f;
};

// The longest piece of frames a voice renders at once (the audio engine's piece between two sequencer events).
inline constexpr std::size_t PIECE_MAX_FRAMES = 64;

// One value per frame of a piece, aligned for vector loads.
struct alignas(64) FrameLanes {
    std::array<float, PIECE_MAX_FRAMES> v;
};

// What tick_modulators hands the engine, for each frame of a piece: frame(f) is the f-th tick's ModulationFrame.
struct ModulationPiece {
    FrameLanes env1_level, frequency_hz, m_amp, m_cut, m_b, m_c, m_pan;

    ModulationFrame frame(std::size_t f) const noexcept {
        return {.env1_level = env1_level.v[f],
                .frequency_hz = frequency_hz.v[f],
                .m_amp = m_amp.v[f],
                .m_cut = m_cut.v[f],
                .m_b = m_b.v[f],
                .m_c = m_c.v[f],
                .m_pan = m_pan.v[f]};
    }
};

// Every engine of a voice owns one. Built with everything it will ever need: no method allocates,
// and the per-frame methods are noexcept arithmetic for the audio thread. Fields are public because
// the voice starts and releases notes on them and the sequencer overwrites `modifiers`.
class VoiceModFilterStage {
public:
    explicit VoiceModFilterStage(float sample_rate);

    // sample_rate = max(rate, 8000); every filter's coefficients follow. Not for the audio thread.
    void set_sample_rate(float sample_rate);

    // Maps the instrument's modulator and filter bytes. Leaves modifiers, envelope states and levels,
    // LFO phases and filter states alone, so it may be applied while a note sounds.
    void apply_instrument_params(const state::InstrumentSlot& slot) noexcept;

    // Note-on: stores note (0..127) and velocity (0..1.5), sends both envelopes into attack from their
    // current level and restarts the phase of each LFO that retriggers.
    void start_note(float note, float velocity) noexcept;
    // Note-off: every running envelope goes to release.
    void release_note() noexcept;

    bool amp_idle() const noexcept { return env1.idle(); }

    // One frame of envelopes and LFOs, then the oscillator frequency and the modulation values.
    ModulationFrame tick_modulators() noexcept;

    // Filter (own state per channel), envelope- and velocity-controlled tanh amplifier, constant-power pan:
    // update_filter, then filter_amp_and_pan.
    StereoFrame filter_and_pan_stereo(float left, float right, const ModulationFrame& mod) noexcept;
    // The two halves of filter_and_pan_stereo. update_filter sets the selected filter pair's coefficients
    // for this frame's cutoff and resonance; filter_amp_and_pan runs the pair as it was last set.
    void update_filter(const ModulationFrame& mod) noexcept;
    StereoFrame filter_amp_and_pan(float left, float right, const ModulationFrame& mod) noexcept;

    // The frame loop every engine shares: silence while the amplitude envelope is idle (nothing else
    // runs), otherwise the modulators tick, `source(mod)` gives the left and right source samples and
    // they pass through the filter, amplifier and pan. The filter's coefficients, a chain of divisions
    // that needs only the modulators, are set before the source runs, so the processor works on both
    // at once.
    template <typename Source>
    StereoFrame render(Source&& source) noexcept {
        if (env1.idle()) {
            return {0.0f, 0.0f};
        }
        const ModulationFrame mod = tick_modulators();
        update_filter(mod);
        const StereoFrame src = source(mod);
        return filter_amp_and_pan(src[0], src[1], mod);
    }

    // The same frames as render() one at a time, for a piece of at most PIECE_MAX_FRAMES: first the
    // modulators of every frame (tick_piece), then the source of every frame, then the filter, amplifier
    // and pan of every frame (filter_amp_and_pan_piece), so each step runs as one loop over the frames,
    // and the ones without a dependency between frames as vector code. Nothing in a source reads what the
    // modulators change or the other way round, so each frame gets exactly the values it gets from
    // render(). The frames from the first one that finds the amplitude envelope idle on are silence and
    // nothing runs for them, as in render(). Returns how many frames sounded.
    template <typename Source>
    std::size_t render_piece(std::span<StereoFrame> frames, Source&& source) noexcept {
        return render_piece_whole(frames, [&source](const ModulationPiece& mod, std::span<StereoFrame> live) {
            for (std::size_t f = 0; f < live.size(); ++f) {
                live[f] = source(mod.frame(f));
            }
        });
    }
    // render_piece for a source that renders all the frames that sound at once: piece_source(mod, live)
    // fills each frame f of `live` with what source(mod.frame(f)) gives frame after frame.
    template <typename PieceSource>
    std::size_t render_piece_whole(std::span<StereoFrame> frames, PieceSource&& piece_source) noexcept {
        ModulationPiece mod;
        const std::size_t live = tick_piece(mod, frames.size());
        if (live > 0) {
            piece_source(static_cast<const ModulationPiece&>(mod), frames.first(live));
            filter_amp_and_pan_piece(mod, frames.first(live));
        }
        std::fill(frames.begin() + static_cast<std::ptrdiff_t>(live), frames.end(), StereoFrame{0.0f, 0.0f});
        return live;
    }
    // render_piece over any number of frames, a piece of PIECE_MAX_FRAMES at a time. Returns how many
    // frames sounded: fewer than frames.size() when the amplitude envelope went idle.
    template <typename Source>
    std::size_t render_pieces(std::span<StereoFrame> frames, Source&& source) noexcept {
        std::size_t live = 0;
        for (std::size_t at = 0; at < frames.size(); at += PIECE_MAX_FRAMES) {
            live += render_piece(frames.subspan(at, std::min(PIECE_MAX_FRAMES, frames.size() - at)), source);
        }
        return live;
    }
    // render_pieces for a source that renders whole pieces (see render_piece_whole).
    template <typename PieceSource>
    std::size_t render_pieces_whole(std::span<StereoFrame> frames, PieceSource&& piece_source) noexcept {
        std::size_t live = 0;
        for (std::size_t at = 0; at < frames.size(); at += PIECE_MAX_FRAMES) {
            live +=
                render_piece_whole(frames.subspan(at, std::min(PIECE_MAX_FRAMES, frames.size() - at)), piece_source);
        }
        return live;
    }
    // tick_modulators for each frame up to `limit` (at most PIECE_MAX_FRAMES), stopping at the first frame
    // that finds the amplitude envelope idle; returns the number of frames ticked, whose values `mod` holds.
    std::size_t tick_piece(ModulationPiece& mod, std::size_t limit) noexcept;
    // update_filter and filter_amp_and_pan for frames.size() frames of `mod` in turn: each frame's source
    // samples are replaced by its output.
    void filter_amp_and_pan_piece(const ModulationPiece& mod, std::span<StereoFrame> frames) noexcept;

    // Filter control values of the current modifiers and instrument (before modulation): the cutoff
    // control c (0.02..1) and resonance r (0..0.95).
    float cutoff_control(float m_cut) const noexcept;
    float resonance_control() const noexcept;
    // fc = clamp(60 x 280^c, 60, 18000) Hz.
    static float cutoff_hz_for(float control) noexcept;
    // The oscillator frequency of a pitch in semitones: clamp(440 x 2^((p - 69) / 12), 20, 18000) Hz.
    static float pitch_frequency_hz(float pitch) noexcept;

    StepModifiers modifiers;
    ModulationLfo lfo1;
    ModulationLfo lfo2;
    AhdEnvelope env1;  // always the amplitude
    AhdEnvelope env2;  // routed by env2_dest
    float sample_rate = 48000.0f;
    float dt = 1.0f / 48000.0f;
    float note = 60.0f;
    float velocity = 1.0f;
    float cutoff = 1.0f;     // 0.02..1
    float resonance = 0.0f;  // 0..0.95
    float amp = 1.0f;
    float pan = 0.5f;
    float env2_amount = 0.0f;
    // Low-pass, high-pass, band-pass and notch filters for each channel; only the selected pair runs.
    std::array<dsp::StateVariableFilter, 4> filters_left{};
    std::array<dsp::StateVariableFilter, 4> filters_right{};
    std::int8_t transpose = 0;     // semitones
    std::uint8_t filter_type = 0;  // 0..3: LOWPASS, HIGHPASS, BANDPASS, NOTCH
    std::uint8_t env2_dest = 0;

private:
    // The bodies of tick_piece and filter_amp_and_pan_piece, built once for every x86-64 processor and
    // once more for AVX2 where the compiler can (see StageLanes).
    std::size_t tick_piece_lanes(ModulationPiece& mod, std::size_t limit) noexcept;
    void filter_piece_lanes(const ModulationPiece& mod, std::span<StereoFrame> frames) noexcept;

    // The caches below for one value, computing only when it moved since the last call.
    float held_frequency_hz(float pitch) noexcept;
    float held_cutoff_hz(float control) noexcept;
    StereoFrame held_pan_law(float p) noexcept;
    // Sets the selected filter pair's coefficients for cutoff fc and resonance q where they moved.
    void set_filter(float fc, float q) noexcept;

    // The pitch and cutoff control of the last frame and what they gave: recomputed only when they move.
    // -1 is never a real value, so the first frame computes.
    float frequency_pitch_ = -1.0f;
    float frequency_hz_ = 440.0f;
    float cutoff_hz_control_ = -1.0f;
    float cutoff_hz_ = 1000.0f;
    float pan_law_position_ = -1.0f;  // p of pan_law_; never a real position, so the first frame computes
    StereoFrame pan_law_{};           // sqrt(1 - p), sqrt(p)
};

// The builds of the stage's loops over a piece: the baseline one runs on any processor, the AVX2 one (the
// same operations in the same order, on twice as many frames at once; no fused multiply-add) where the
// compiler can build it and the processor has AVX2. Both give the same samples. The widest available one
// is used unless a test chooses another.
enum class StageLanes : std::uint8_t { Baseline = 0, Avx2 = 1 };
bool stage_lanes_available(StageLanes lanes) noexcept;
// Every stage uses `lanes` from now on; false (and no change) when it is not available.
bool use_stage_lanes(StageLanes lanes) noexcept;
StageLanes stage_lanes_in_use() noexcept;

// Byte mappings of the modulator rows, shared with anything that shows the resulting times.
float envelope_attack_seconds(std::uint8_t atk) noexcept;       // (x/255)^2 x 1.2 + 0.001
float envelope_decay_seconds(std::uint8_t dec) noexcept;        // (x/255)^2 x 2 + 0.015
float envelope_release_seconds(std::uint8_t rel_trg) noexcept;  // (lo/15)^2 x 1.5 + 0.01
float envelope_sustain_level(std::uint8_t rel_trg) noexcept;    // min(hi/15, 0.9)
float lfo_rate_hz(std::uint8_t frq) noexcept;                   // (x/255)^2 x 24 + 0.1

}  // namespace quillmoth::synth
