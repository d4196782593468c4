// MIDI into the model: the router's notes and controllers (channel filter, preview, step recording, the
// four instrument controllers), the simulated note of the M key, and the choice of the MIDI output.
#include "state/tracker_model.hpp"

#include "midi/note_text.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <variant>

namespace quillmoth::state {

namespace {

constexpr std::size_t MIDI_CHANNEL_PARAM = 7;  // project parameter: 0 and 1 take every channel

// Controllers that edit the active instrument (value 0-127 doubled onto the byte's 0-254).
enum : std::uint8_t { CC_MOD_WHEEL = 1, CC_PAN = 10, CC_RESONANCE = 71, CC_CUTOFF = 74 };

std::uint8_t u8(std::size_t value) { return static_cast<std::uint8_t>(value); }

std::string two_digits(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02u", value);
    return text;
}

std::uint8_t* instrument_field_of(InstrumentSlot& slot, std::uint8_t controller) {
    switch (controller) {
        case CC_MOD_WHEEL: return &slot.param_c;
        case CC_PAN: return &slot.pan;
        case CC_RESONANCE: return &slot.resonance;
        case CC_CUTOFF: return &slot.cutoff;
        default: return nullptr;
    }
}

}  // namespace

bool TrackerModel::poll_midi_input() {
    const std::vector<midi::ParsedMidiInput> received = midi.poll_inbound();
    for (const midi::ParsedMidiInput& event : received) {
        handle_inbound_midi_event(event);
    }
    return !received.empty();
}

bool TrackerModel::accepts_midi_channel(std::uint8_t channel) const {
    const unsigned wanted = project_params[MIDI_CHANNEL_PARAM];
    return wanted <= 1 || wanted == static_cast<unsigned>(channel) + 1;
}

void TrackerModel::handle_inbound_midi_event(const midi::ParsedMidiInput& event) {
    const std::uint8_t channel = std::visit([](const auto& e) { return e.channel; }, event);
    if (!accepts_midi_channel(channel)) {
        return;
    }
    apply_midi_event(event);
}

void TrackerModel::apply_midi_event(const midi::ParsedMidiInput& event) {
    if (const auto* on = std::get_if<midi::NoteOn>(&event)) {
        apply_midi_note_on(*on);
    } else if (const auto* off = std::get_if<midi::NoteOff>(&event)) {
        apply_midi_note_off(*off);
    } else {
        apply_midi_control_change(std::get<midi::ControlChange>(event));
    }
}

void TrackerModel::apply_midi_note_on(const midi::NoteOn& on) {
    const std::uint8_t note = on.note & 0x7F;
    const std::uint8_t velocity = std::clamp<std::uint8_t>(on.velocity, 1, 127);
    const std::uint8_t track = u8(active_track % NUM_TRACKS);
    queue(PreviewNoteOn{.track = track, .instrument = active_instrument, .note = note, .velocity = velocity});
    midi_held_note_ = HeldMidiNote{.track = track, .note = note};
    const std::string channel_text = "MIDI IN CH" + two_digits((on.channel & 0x0F) + 1u);
    if (active_screen == ScreenId::Phrase) {
        const std::size_t step = record_midi_note_step(note, velocity);
        sample_status = channel_text + " REC STEP " + midi::format_hex_byte(u8(step)) + ": " + midi::format_note(note) +
                        " VEL:" + midi::format_hex_byte(velocity) + " INST:" + midi::format_hex_byte(active_instrument);
    } else {
        sample_status = channel_text + " NOTE ON: " + midi::format_note(note) +
                        " VEL:" + midi::format_hex_byte(velocity) + " -> INST " +
                        midi::format_hex_byte(active_instrument);
    }
}

std::size_t TrackerModel::record_midi_note_step(std::uint8_t note, std::uint8_t velocity) {
    const std::size_t step = phrase_cursor_step % PHRASE_STEPS;
    PhraseStep& written = phrases[active_phrase][step];
    written.note = note;
    written.velocity = velocity;
    written.instrument = active_instrument;  // the effect columns stay as they are
    queue(SetPhraseStep{.phrase = active_phrase, .step = u8(step), .value = written});
    // One step per recorded note, made where the note went in (before the cursor moves on).
    record_edit_step();
    phrase_cursor_step = (step + 1) % PHRASE_STEPS;
    return step;
}

void TrackerModel::apply_midi_note_off(const midi::NoteOff& off) {
    const std::uint8_t note = off.note & 0x7F;
    // The preview is one voice per track: only the release of the key that sounds ends it, on the track
    // it started on. Releasing an earlier key after a newer one (legato playing) must not cut the newer.
    if (midi_held_note_ && midi_held_note_->note == note) {
        queue(PreviewNoteOff{.track = midi_held_note_->track});
        midi_held_note_.reset();
    }
    sample_status = "MIDI IN CH" + two_digits((off.channel & 0x0F) + 1u) + " NOTE OFF: " + midi::format_note(note);
}

void TrackerModel::apply_midi_control_change(const midi::ControlChange& cc) {
    InstrumentSlot& slot = instruments[active_instrument % NUM_INSTRUMENTS];
    if (std::uint8_t* field = instrument_field_of(slot, cc.controller & 0x7F)) {
        *field = u8((cc.value & 0x7Fu) * 2u);
    }
    queue(SetInstrument{.slot = active_instrument, .value = slot});
    // A knob turned sends a stream of messages: they are one step until another edit comes between.
    (void)history_.record(*this, {}, OpenStep::Controller, OpenStep::Controller);
}

void TrackerModel::trigger_virtual_midi_input() {
    const int wanted = project_params[MIDI_CHANNEL_PARAM];
    const auto channel = static_cast<std::uint8_t>(std::clamp(wanted - 1, 0, 15));
    // The simulated keyboard always plays on a channel the filter lets through, so it skips the filter.
    apply_midi_event(midi.inject_virtual_midi_note(channel));
}

void TrackerModel::release_virtual_midi_input() {
    // Ends the simulated note on whatever track is active now, like a keyboard's note-off.
    queue(PreviewNoteOff{.track = u8(active_track % NUM_TRACKS)});
    midi_held_note_.reset();
}

void TrackerModel::select_next_midi_output() {
    midi.cycle_output_port();
    status_line = midi.out_status();
}

}  // namespace quillmoth::state
