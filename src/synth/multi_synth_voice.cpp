// Engine selection, note dispatch and rendering of the multi-engine voice.
#include "synth/multi_synth_voice.hpp"

#include "dsp/denormal_guard.hpp"

#include <algorithm>
#include <utility>

namespace quillmoth::synth {

using state::InstrumentEngineKind;

// The sampler alone takes the pool. engine_ already holds its default, Wave, when the body runs,
// so the comparison in apply_instrument_params has a valid value to work with.
MultiSynthVoice::MultiSynthVoice(float sample_rate, std::shared_ptr<const sampler::PreallocatedSamplePool> pool)
    : wave_(sample_rate),
      macro_(sample_rate),
      fm_(sample_rate),
      detune_(sample_rate),
      midi_out_(sample_rate),
      sampler_(sample_rate, std::move(pool)) {
    // A new voice sounds like the engine's default instrument until the sequencer applies another.
    apply_instrument_params(state::InstrumentSlot{});
}

void MultiSynthVoice::set_sample_rate(float sample_rate) {
    wave_.set_sample_rate(sample_rate);
    macro_.set_sample_rate(sample_rate);
    fm_.set_sample_rate(sample_rate);
    detune_.set_sample_rate(sample_rate);
    midi_out_.set_sample_rate(sample_rate);
    sampler_.set_sample_rate(sample_rate);
}

const VoiceModFilterStage& MultiSynthVoice::stage() const noexcept {
    switch (engine_) {
        case InstrumentEngineKind::Wave: return wave_.stage;
        case InstrumentEngineKind::Fm: return fm_.stage;
        case InstrumentEngineKind::Macro: return macro_.stage;
        case InstrumentEngineKind::Detune: return detune_.stage;
        case InstrumentEngineKind::Sampler: return sampler_.stage;
        case InstrumentEngineKind::MidiOut: return midi_out_.stage;
    }
    // Reached only if engine_ holds none of the six enumerators; the wave stage then stands in, so
    // callers get a valid reference.
    return wave_.stage;
}

VoiceModFilterStage& MultiSynthVoice::stage() noexcept {
    // Reuses the const overload's switch. Casting const away is allowed here because this overload
    // runs only on a voice that is not const.
    return const_cast<VoiceModFilterStage&>(std::as_const(*this).stage());
}

void MultiSynthVoice::apply_instrument_params(const state::InstrumentSlot& slot) noexcept {
    const auto kind = state::engine_kind_of(slot.engine);
    if (kind != engine_) {
        // Needed before the switch because an engine that is no longer selected is no longer
        // rendered: MIDI OUT would never see its envelope go idle and its held note would stay on.
        // With an unchanged engine this is skipped, so new parameters reach a note that is still
        // sounding.
        note_off();
        engine_ = kind;
    }
    // Each engine reads the same bytes in its own way: param_a is the channel for MIDI OUT but the
    // play mode for the sampler.
    wave_.apply_instrument_params(slot);
    macro_.apply_instrument_params(slot);
    fm_.apply_instrument_params(slot);
    detune_.apply_instrument_params(slot);
    midi_out_.apply_instrument_params(slot);
    sampler_.apply_instrument_params(slot);
}

void MultiSynthVoice::note_on(float note, float velocity) noexcept {
    const float n = std::clamp(note, 0.0f, 127.0f);
    // Velocity may exceed 1, up to 1.5, so each engine must cope with that range; MIDI OUT, for
    // example, scales 1.5 to 150 and limits it to 127.
    const float v = std::clamp(velocity, 0.0f, 1.5f);
    switch (engine_) {
        case InstrumentEngineKind::Wave: wave_.note_on(n, v); break;
        case InstrumentEngineKind::Fm: fm_.note_on(n, v); break;
        case InstrumentEngineKind::Macro: macro_.note_on(n, v); break;
        case InstrumentEngineKind::Detune: detune_.note_on(n, v); break;
        case InstrumentEngineKind::Sampler: sampler_.note_on(n, v); break;
        case InstrumentEngineKind::MidiOut: midi_out_.note_on(n, v); break;
    }
}

void MultiSynthVoice::note_off() noexcept {
    for (auto* s : {&wave_.stage, &macro_.stage, &fm_.stage, &detune_.stage, &midi_out_.stage, &sampler_.stage}) {
        s->release_note();
    }
    // Queues the note-off at once. Left to render_frame, it would wait until the released envelope
    // had run out. The `held` flag is cleared here, so the later idle check does not send a second
    // one.
    midi_out_.close_held_note();
}

void MultiSynthVoice::set_step_modifiers(const StepModifiers& modifiers) noexcept {
    for (auto* s : {&wave_.stage, &macro_.stage, &fm_.stage, &detune_.stage, &midi_out_.stage, &sampler_.stage}) {
        // Must happen before note_on for the step: MIDI OUT reads the cut, pan and pitch modifiers
        // from its stage only at that moment, so later changes do not alter the messages already
        // queued.
        s->modifiers = modifiers;
    }
}

StereoFrame MultiSynthVoice::render_frame() noexcept {
    // Every engine but MIDI OUT (which closes its held note here) gives silence and runs nothing while
    // its amplitude envelope is idle; most tracks of a song are, and need not reach their engine.
    constexpr StereoFrame silence = {0.0f, 0.0f};
    switch (engine_) {
        case InstrumentEngineKind::Wave: return wave_.stage.amp_idle() ? silence : wave_.render_frame();
        case InstrumentEngineKind::Fm: return fm_.stage.amp_idle() ? silence : fm_.render_frame();
        case InstrumentEngineKind::Macro: return macro_.stage.amp_idle() ? silence : macro_.render_frame();
        case InstrumentEngineKind::Detune: return detune_.stage.amp_idle() ? silence : detune_.render_frame();
        case InstrumentEngineKind::Sampler: return sampler_.stage.amp_idle() ? silence : sampler_.render_frame();
        case InstrumentEngineKind::MidiOut: return midi_out_.render_frame();
    }
    // Only an engine_ value outside the enumeration gets here.
    return silence;
}

bool MultiSynthVoice::render_block(std::span<StereoFrame> frames) noexcept {
    if (engine_ == InstrumentEngineKind::MidiOut) {
        if (midi_out_.stage.amp_idle()) {
            // Idle, it only closes its held note, which a second frame would find closed already.
            (void)midi_out_.render_frame();
            return false;
        }
        midi_out_.render_block(frames);
        return true;
    }
    // Tested once, at the start. An envelope that ends inside the block still makes this call
    // return true, and the sampler, for one, fills the remaining frames with zeros.
    if (stage().amp_idle()) {
        return false;
    }
    // A sampler whose sample has ended gives silence and changes nothing (not even its envelope) until
    // the next note.
    if (engine_ == InstrumentEngineKind::Sampler && !sampler_.sample_playing) {
        // sample_playing goes false when advance() passes the end of a one-shot or slice, or when
        // the slot is too short to play. The envelope can still be running then, so the idle test
        // above does not catch this case and sounding() may still be true.
        return false;
    }
    switch (engine_) {
        case InstrumentEngineKind::Wave: wave_.render_block(frames); break;
        case InstrumentEngineKind::Fm: fm_.render_block(frames); break;
        case InstrumentEngineKind::Macro: macro_.render_block(frames); break;
        case InstrumentEngineKind::Detune: detune_.render_block(frames); break;
        case InstrumentEngineKind::Sampler: sampler_.render_block(frames); break;
        // Handled at the top of the method; the case is listed so that the switch names every
        // enumerator.
        case InstrumentEngineKind::MidiOut: break;
    }
    return true;
}

void MultiSynthVoice::render_stereo(std::span<StereoFrame> frames) noexcept {
    // The setting belongs to the calling thread, so it is made here, on the thread that runs the
    // loop, and once before the first frame. render_frame and render_block do not make it
    // themselves.
    dsp::disable_denormals();
    for (auto& frame : frames) {
        frame = render_frame();
    }
}

}  // namespace quillmoth::synth
