// MultiSynthVoice: a track's monophonic voice holding all six engines, of which the instrument picks one.
#pragma once

#include "midi/midi_packet.hpp"
#include "sampler/preallocated_sample_pool.hpp"
#include "state/song_records.hpp"
#include "synth/detune_engine.hpp"
#include "synth/fm_engine.hpp"
#include "synth/instrument_engine.hpp"
#include "synth/macrosynth_engine.hpp"
#include "synth/midi_out_engine.hpp"
#include "synth/sampler_engine.hpp"
#include "synth/step_modifiers.hpp"
#include "synth/voice_mod_filter_stage.hpp"
#include "synth/wavsynth_engine.hpp"

#include <cstddef>
#include <memory>
#include <span>

namespace quillmoth::synth {

// Built once per track with every engine, stage and table it will ever use (the constructor is the only
// place that allocates), so switching engines is a byte change. Only the selected engine renders.
// Owned and used by one thread: the engine's audio thread (or the offline export's).
//
// How the audio engine drives it, per track and per frame:
//   - the sequencer calls apply_instrument_params / set_step_modifiers / note_on / note_off as steps
//     and ticks fire (modifiers after any instrument change, before the note-on);
//   - the mixer calls render_frame or render_block (its own entry point has set flush-to-zero already),
//     for the frames between two sequencer events, then pops
//     every queued MIDI packet (pop_midi_packet until it returns false) into the MIDI-out ring;
//   - the mixer reads the send overrides through step_modifiers().
class MultiSynthVoice final : public InstrumentEngine {
public:
    // `pool` is the engine's sample pool (may be null: the sampler then plays silence).
    MultiSynthVoice(float sample_rate, std::shared_ptr<const sampler::PreallocatedSamplePool> pool);

    // Not for the audio thread: filters are recomputed for the new rate.
    void set_sample_rate(float sample_rate);

    // A different engine (byte modulo 6) first releases the current one (a held MIDI note is closed),
    // then every engine and stage takes the instrument's bytes.
    void apply_instrument_params(const state::InstrumentSlot& slot) noexcept override;
    // Starts a note on the selected engine only.
    void note_on(float note, float velocity) noexcept override;
    // Releases every engine's envelopes; MIDI OUT queues the held note's note-off.
    void note_off() noexcept override;
    // Sets flush-to-zero on the calling thread, then renders the selected engine.
    void render_stereo(std::span<StereoFrame> frames) noexcept override;
    // One frame of the selected engine, for a caller that has set flush-to-zero on its thread already.
    StereoFrame render_frame() noexcept;
    // render_frame for every frame of `frames`, bit for bit, rendered by the selected engine a piece of up to
    // PIECE_MAX_FRAMES at a time (modulators, source, then filter, amplifier and pan, each as a loop over the
    // piece; see VoiceModFilterStage::render_piece). A voice that is silent
    // throughout (its amplitude envelope idle at the start, so it stays idle without a note-on) leaves
    // `frames` as they are and returns false; otherwise every frame is written and it returns true.
    bool render_block(std::span<StereoFrame> frames) noexcept;

    // The track's modifiers, copied into every engine's stage: the selected one sounds them and an
    // engine switched to later starts from the same overrides.
    void set_step_modifiers(const StepModifiers& modifiers) noexcept;
    const StepModifiers& step_modifiers() const noexcept { return stage().modifiers; }

    // MIDI messages queued by the MIDI OUT engine (at most 16 wait; more are dropped).
    std::size_t queued_midi_count() const noexcept { return midi_out_.queued(); }
    bool pop_midi_packet(midi::MidiPacket& out) noexcept { return midi_out_.pop(out); }

    state::InstrumentEngineKind engine() const noexcept { return engine_; }
    // True while the selected engine's amplitude envelope runs.
    bool sounding() const noexcept { return !stage().amp_idle(); }
    const VoiceModFilterStage& stage() const noexcept;
    VoiceModFilterStage& stage() noexcept;

    const WavsynthEngine& wave() const noexcept { return wave_; }
    const MacrosynthEngine& macro() const noexcept { return macro_; }
    const FmEngine& fm() const noexcept { return fm_; }
    const DetuneEngine& detune() const noexcept { return detune_; }
    const MidiOutEngine& midi_out() const noexcept { return midi_out_; }
    const SamplerEngine& sampler() const noexcept { return sampler_; }

private:
    WavsynthEngine wave_;
    MacrosynthEngine macro_;
    FmEngine fm_;
    DetuneEngine detune_;
    MidiOutEngine midi_out_;
    SamplerEngine sampler_;
    state::InstrumentEngineKind engine_ = state::InstrumentEngineKind::Wave;
};

}  // namespace quillmoth::synth
