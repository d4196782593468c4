// MIDI into the model through the router on the fake port layer: the channel filter, the preview and its
// release, step recording, the four instrument controllers, the simulated keyboard and the output choice.
#include "state/tracker_model.hpp"

#include "midi/note_text.hpp"

#include "support/fake_midi_port_layer.hpp"
#include "support/song_record_fields.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillmoth::state {
namespace {

using midi::ControlChange;
using midi::NoteOff;
using midi::NoteOn;
using test::record_fields;

// A model whose router sees the fake's ports: one keyboard and, unless told otherwise, two synths.
struct MidiRig {
    // Shared with the port layer that the model takes over, so a test can still deliver messages
    // and look at the opened output after the model owns the layer.
    std::shared_ptr<test::FakeMidiPortState> ports = std::make_shared<test::FakeMidiPortState>();
    std::unique_ptr<TrackerModel> model;

    // The port lists are filled before the model is built, because the tests expect the keyboard
    // to be connected as soon as the constructor returns. An empty output list gives a model with
    // no external synth.
    explicit MidiRig(midi::MidiPortList outputs = {"synth-a:in", "synth-b:in"}) {
        ports->inputs = {"keyboard:out"};
        ports->outputs = std::move(outputs);
        ModelServices services;
        services.midi_ports = std::make_unique<test::FakeMidiPortLayer>(ports);
        model = std::make_unique<TrackerModel>(std::move(services));
    }
    // What the model queued since the last call.
    std::vector<EngineCommand> take_commands() {
        std::vector<EngineCommand> out;
        // Swapping with a fresh vector empties the model's queue as it is read, so a later call
        // returns just the newer commands.
        out.swap(model->pending_commands);
        return out;
    }
};

// Gives nothing for an empty queue, for two or more commands and for a single command of another
// kind. A test that gets a value has therefore also shown that nothing else was queued.
std::optional<PreviewNoteOn> only_preview_on(const std::vector<EngineCommand>& commands) {
    if (commands.size() != 1 || !std::holds_alternative<PreviewNoteOn>(commands[0])) {
        return std::nullopt;
    }
    return std::get<PreviewNoteOn>(commands[0]);
}

TEST(MidiInput, TheProjectsChannelSettingPicksTheChannelsThatPlay) {
    const struct {
        std::uint8_t setting;
        std::uint8_t channel;  // 0-15 as carried, shown as 1-16
        bool plays;
    } cases[] = {
        {0, 0, true},   {0, 15, true},   {1, 9, true},                       // 0 and 1: every channel
        {5, 4, true},   {5, 0, false},   {5, 5, false},                      // 5: channel 5 only
        {2, 1, true},   {2, 0, false},                                       // channel 1 alone cannot be chosen
        {16, 15, true}, {16, 14, false}, {17, 15, false}, {0xFF, 0, false},  // above 16: nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("setting " + std::to_string(c.setting) + " channel " + std::to_string(c.channel + 1));
        // The three kinds of event are tried one by one, each on a fresh model, so a held note or
        // an edited cutoff cannot leak into the next check.
        for (const midi::ParsedMidiInput& event :
             {midi::ParsedMidiInput(NoteOn{c.channel, 60, 100}), midi::ParsedMidiInput(NoteOff{c.channel, 60}),
              midi::ParsedMidiInput(ControlChange{c.channel, 74, 0x10})}) {
            TrackerModel model;
            model.project_params[7] = c.setting;
            const InstrumentSlot before = model.instruments[0];
            // This note passes through the same channel filter as the event under test. On a
            // refused channel it is dropped as well, so the note-off has nothing to end and the
            // expected count stays 0.
            model.handle_inbound_midi_event(NoteOn{c.channel, 60, 100});  // held, so the note-off ends it
            model.pending_commands.clear();
            model.sample_status = "untouched";
            model.handle_inbound_midi_event(event);
            // An accepted event queues one command whichever kind it is: a preview start, a
            // preview end or the instrument. The clear above keeps the held note's own command out
            // of this count.
            EXPECT_EQ(model.pending_commands.size(), c.plays ? 1u : 0u) << event.index();
            // Index 2 is the controller. It edits the instrument without a status text, while both
            // kinds of note write one.
            EXPECT_EQ(model.sample_status != "untouched", c.plays && event.index() != 2) << event.index();
            // Controller 74 stores twice its value, so 0x10 becomes 0x20. A refused channel leaves
            // the cutoff as it was.
            EXPECT_EQ(model.instruments[0].cutoff, c.plays && event.index() == 2 ? 0x20 : before.cutoff);
        }
    }
}

TEST(MidiInput, ANoteOnPlaysTheActiveInstrumentOnTheActiveTrackAndWritesNothingOutsideThePhrase) {
    TrackerModel model;
    model.active_screen = ScreenId::Song;
    model.active_track = 3;
    model.active_instrument = 0x07;
    const auto phrases_before = model.phrases[0];
    const struct {
        NoteOn on;
        // Kept apart from the velocity sent, since 0 is raised to 1. These events go straight to
        // the handler; a raw note-on of velocity 0 that comes through the router arrives as a
        // note-off instead.
        std::uint8_t velocity;
        const char* status;
    } cases[] = {
        {{0, 60, 100}, 100, "MIDI IN CH01 NOTE ON: C-5 3C VEL:64 -> INST 07"},
        {{15, 127, 127}, 127, "MIDI IN CH16 NOTE ON: G-10 7F VEL:7F -> INST 07"},
        {{9, 0, 0}, 1, "MIDI IN CH10 NOTE ON: C-0 00 VEL:01 -> INST 07"},  // a velocity of 0 still sounds
    };
    // The status shows the carried channel plus one, then the note's name and its number in hex:
    // 127 is 10 * 12 + 7, so G-10 and 7F. A velocity of 100 reads as 64 for the same reason.
    for (const auto& c : cases) {
        model.handle_inbound_midi_event(c.on);
        const auto preview = only_preview_on(model.pending_commands);
        model.pending_commands.clear();
        ASSERT_TRUE(preview) << c.status;
        EXPECT_EQ(preview->track, 3);
        EXPECT_EQ(preview->instrument, 0x07);
        EXPECT_EQ(preview->note, c.on.note);
        EXPECT_EQ(preview->velocity, c.velocity);
        EXPECT_EQ(model.sample_status, c.status);
    }
    EXPECT_EQ(model.phrase_cursor_step, 0u);
    for (std::size_t s = 0; s < PHRASE_STEPS; ++s) {
        EXPECT_EQ(model.phrases[0][s].note, phrases_before[s].note) << s;
    }
}

TEST(MidiInput, OnThePhraseScreenNotesAreRecordedStepByStepAndTheCursorWraps) {
    TrackerModel model;
    model.active_screen = ScreenId::Phrase;
    model.active_phrase = 0x12;
    model.active_instrument = 0x2A;
    // Starting at 13 (0x0D), four notes fill steps 13, 14, 15 and 0, which takes the cursor over
    // the end of the phrase.
    model.phrase_cursor_step = 13;
    model.phrases[0x12][14].fx[1] = FxSlot{.cmd = 0x0B, .val = 0x33};  // effects stay under a recorded note
    const struct {
        NoteOn on;
        std::size_t step;
        const char* status;
    } cases[] = {
        {{2, 60, 0x64}, 13, "MIDI IN CH03 REC STEP 0D: C-5 3C VEL:64 INST:2A"},
        {{2, 61, 0x10}, 14, "MIDI IN CH03 REC STEP 0E: C#5 3D VEL:10 INST:2A"},
        {{2, 73, 0x7F}, 15, "MIDI IN CH03 REC STEP 0F: C#6 49 VEL:7F INST:2A"},
        {{2, 36, 0x01}, 0, "MIDI IN CH03 REC STEP 00: C-3 24 VEL:01 INST:2A"},
    };
    for (const auto& c : cases) {
        model.handle_inbound_midi_event(c.on);
        // Taken by reference from the model, so the checks below see what was written, and the
        // mirrored command can be compared with the stored step itself.
        const PhraseStep& step = model.phrases[0x12][c.step];
        EXPECT_EQ(step.note, std::optional<std::uint8_t>(c.on.note)) << c.status;
        EXPECT_EQ(step.velocity, std::optional<std::uint8_t>(c.on.velocity)) << c.status;
        EXPECT_EQ(step.instrument, std::optional<std::uint8_t>(0x2A)) << c.status;
        EXPECT_EQ(model.sample_status, c.status);
        EXPECT_EQ(model.phrase_cursor_step, (c.step + 1) % PHRASE_STEPS) << c.status;
        // The preview first, then the step for the engine's mirror.
        ASSERT_EQ(model.pending_commands.size(), 2u) << c.status;
        EXPECT_EQ(std::get<PreviewNoteOn>(model.pending_commands[0]).note, c.on.note);
        // The command carries a whole step, effects included. At step 14 it must hold the 0x0B set
        // up above, or the engine's copy would differ from the phrase shown on screen.
        const auto& mirrored = std::get<SetPhraseStep>(model.pending_commands[1]);
        EXPECT_EQ(mirrored.phrase, 0x12);
        EXPECT_EQ(mirrored.step, c.step);
        EXPECT_EQ(mirrored.value.note, step.note);
        EXPECT_EQ(mirrored.value.fx[1].cmd, step.fx[1].cmd);
        model.pending_commands.clear();
    }
    EXPECT_EQ(model.phrases[0x12][14].fx[1].cmd, std::optional<std::uint8_t>(0x0B));
    EXPECT_EQ(model.phrases[0x12][14].fx[1].val, 0x33);
    EXPECT_FALSE(model.phrases[0x12][1].note.has_value()) << "only the recorded steps change";
}

// Only the release of the key that sounds ends the preview, on the track it started on: with legato
// playing the earlier key comes up after the newer one went down.
TEST(MidiInput, ANoteOffEndsThePreviewOfItsOwnNoteOnTheTrackItStartedOn) {
    TrackerModel model;
    model.active_track = 2;
    const struct {
        midi::ParsedMidiInput event;
        // Set after the event has been handled, so it first matters for the following row. The G
        // starts on track 2, the cursor then moves to 9, and the release must still name track 2.
        std::size_t track_after;  // the active track once the event is handled
        std::optional<std::uint8_t> released;
        // Null where the row is there for its commands alone and the text is not compared.
        const char* status;
    } cases[] = {
        {NoteOn{0, 60, 90}, 2, std::nullopt, "MIDI IN CH01 NOTE ON: C-5 3C VEL:5A -> INST 00"},
        {NoteOff{0, 60}, 2, 2, "MIDI IN CH01 NOTE OFF: C-5 3C"},
        {NoteOn{0, 60, 90}, 2, std::nullopt, nullptr},
        {NoteOn{0, 64, 90}, 2, std::nullopt, nullptr},
        {NoteOff{0, 60}, 2, std::nullopt, "MIDI IN CH01 NOTE OFF: C-5 3C"},  // the older key: E keeps sounding
        {NoteOn{0, 67, 90}, 9, std::nullopt, nullptr},                       // the cursor moves on
        {NoteOff{0, 67}, 9, 2, "MIDI IN CH01 NOTE OFF: G-5 43"},             // ends where it sounds
        {NoteOff{0, 67}, 9, std::nullopt, nullptr},                          // already ended
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Cleared before the event, so the counts below belong to this row only.
        model.pending_commands.clear();
        model.handle_inbound_midi_event(c.event);
        model.active_track = c.track_after;
        // A note-on must queue one command even while another note sounds. The released field is
        // empty in those rows and says nothing about them.
        if (std::holds_alternative<NoteOn>(c.event)) {
            ASSERT_EQ(model.pending_commands.size(), 1u) << i;
        } else if (c.released) {
            ASSERT_EQ(model.pending_commands.size(), 1u) << i;
            EXPECT_EQ(std::get<PreviewNoteOff>(model.pending_commands[0]).track, *c.released) << i;
        } else {
            // A release that ends nothing queues nothing, though the fifth row shows that it is
            // still reported in the status.
            EXPECT_TRUE(model.pending_commands.empty()) << i;
        }
        if (c.status) {
            EXPECT_EQ(model.sample_status, c.status) << i;
        }
    }
}

TEST(MidiInput, FourControllersEditTheActiveInstrumentAndEveryControllerResendsIt) {
    const struct {
        std::uint8_t controller;
        std::uint8_t value;
        // A pointer to member lets one loop edit the matching field of the expected record,
        // whichever controller is tried.
        std::uint8_t InstrumentSlot::*field;  // none: no field changes
        // Twice the controller's value. MIDI data bytes stop at 0x7F, so the largest result is
        // 0xFE and the doubling cannot overflow a byte.
        std::uint8_t expected;
    } cases[] = {
        {74, 0x40, &InstrumentSlot::cutoff, 0x80},
        {74, 0x7F, &InstrumentSlot::cutoff, 0xFE},
        {74, 0x00, &InstrumentSlot::cutoff, 0x00},
        {71, 0x21, &InstrumentSlot::resonance, 0x42},
        {10, 0x40, &InstrumentSlot::pan, 0x80},
        {1, 0x05, &InstrumentSlot::param_c, 0x0A},
        {7, 0x7F, nullptr, 0},
        {11, 0x30, nullptr, 0},
        {75, 0x30, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("CC " + std::to_string(c.controller));
        TrackerModel model;
        model.populate_default_arrangement();
        model.active_instrument = 5;
        model.sample_status = "untouched";
        // Copied before the event and changed in one field at most. Comparing whole records then
        // also shows that the other fields were left alone.
        InstrumentSlot expected = model.instruments[5];
        if (c.field) {
            expected.*c.field = c.expected;
        }
        model.handle_inbound_midi_event(ControlChange{0, c.controller, c.value});
        EXPECT_EQ(record_fields(model.instruments[5]), record_fields(expected));
        // Controllers 7, 11 and 75 change no field, yet the instrument is still sent once, with
        // its values as they were.
        ASSERT_EQ(model.pending_commands.size(), 1u);
        const auto& sent = std::get<SetInstrument>(model.pending_commands[0]);
        EXPECT_EQ(sent.slot, 5);
        EXPECT_EQ(record_fields(sent.value), record_fields(expected));
        EXPECT_EQ(model.sample_status, "untouched");
    }
}

TEST(MidiInput, TheFramesPollTakesWhatTheKeyboardSentThroughTheRouterInOrder) {
    MidiRig rig;
    TrackerModel& model = *rig.model;
    ASSERT_EQ(model.midi.in_status(), "IN #0: keyboard:out");
    EXPECT_FALSE(model.poll_midi_input()) << "nothing arrived yet";

    model.active_screen = ScreenId::Phrase;
    model.active_phrase = 3;
    // Raw bytes on channel 1: note-on C, controller 0x4A (74) with 0x40, a program change,
    // note-off C, and a note-on D of velocity 0. The program change should leave no trace in the
    // model or the log.
    for (const auto& message : std::vector<std::vector<std::uint8_t>>{
             {0x90, 0x3C, 0x64}, {0xB0, 0x4A, 0x40}, {0xC0, 0x05}, {0x80, 0x3C, 0x00}, {0x90, 0x3E, 0x00}}) {
        ASSERT_TRUE(rig.ports->deliver(message));
    }
    // One poll handles all five messages, in the order they came. The status read below is
    // therefore the last one's, and the second poll at the end finds nothing left.
    EXPECT_TRUE(model.poll_midi_input());
    EXPECT_EQ(model.phrases[3][0].note, std::optional<std::uint8_t>(0x3C));
    EXPECT_EQ(model.instruments[0].cutoff, 0x80);
    EXPECT_EQ(model.phrase_cursor_step, 1u) << "the note-on of velocity 0 is a note-off, recorded nowhere";
    EXPECT_EQ(model.sample_status, "MIDI IN CH01 NOTE OFF: D-5 3E");
    // Recording the C gives two commands, the controller one and the release of C one. The D's
    // note-off matches no sounding note and adds none, which makes four.
    const auto commands = rig.take_commands();
    ASSERT_EQ(commands.size(), 4u);  // preview, step, instrument, the release of C (D never sounded)
    EXPECT_TRUE(std::holds_alternative<PreviewNoteOn>(commands[0]));
    EXPECT_TRUE(std::holds_alternative<SetPhraseStep>(commands[1]));
    EXPECT_TRUE(std::holds_alternative<SetInstrument>(commands[2]));
    EXPECT_TRUE(std::holds_alternative<PreviewNoteOff>(commands[3]));
    EXPECT_EQ(model.midi.in_count(), 4u) << "the program change is not logged";
    EXPECT_FALSE(model.poll_midi_input());
}

TEST(MidiInput, TheSimulatedKeyboardPlaysTheRoutersSequenceOnTheProjectsChannel) {
    const struct {
        std::uint8_t setting;
        const char* channel_text;
    } cases[] = {{0, "CH01"}, {1, "CH01"}, {5, "CH05"}, {16, "CH16"}, {40, "CH16"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel_text);
        TrackerModel model;  // no ports: the simulated keyboard still plays
        // Both 0 and 1 play on channel 1, and 40 is held down to 16. The simulated note has to
        // sound even where the filter would turn away a real keyboard.
        model.project_params[7] = c.setting;
        model.active_instrument = 2;
        // The router's sequence starts from its first note here because the model, and the router
        // in it, is new for each setting.
        for (const std::uint8_t note : {60, 63, 65}) {
            model.trigger_virtual_midi_input();
            const auto preview = only_preview_on(model.pending_commands);
            model.pending_commands.clear();
            ASSERT_TRUE(preview) << "a setting above 16 takes no channel, yet the simulated note plays";
            EXPECT_EQ(preview->note, note);
            // 112 is 0x70, the VEL:70 in the text below.
            EXPECT_EQ(preview->velocity, 112);
            EXPECT_EQ(model.sample_status, std::string("MIDI IN ") + c.channel_text +
                                               " NOTE ON: " + midi::format_note(note) + " VEL:70 -> INST 02");
        }
        ASSERT_EQ(model.midi.in_log().size(), 3u) << "logged as received";
        EXPECT_EQ(model.midi.in_log().back().substr(0, 4), c.channel_text);

        // Moved after the last note and before the release: the single command names track 6, the
        // one active when the release is called.
        model.active_track = 6;
        model.release_virtual_midi_input();
        ASSERT_EQ(model.pending_commands.size(), 1u);
        EXPECT_EQ(std::get<PreviewNoteOff>(model.pending_commands[0]).track, 6);
    }
}

TEST(MidiInput, EditOnProjectRowSevenStepsThroughTheOutputPorts) {
    const struct {
        midi::MidiPortList outputs;
        // The first edit already shows #1, since output 0 is the starting choice. With three ports
        // the fourth edit has gone round past #0 to #1 again; with none, the text stays the same
        // however often edit is pressed.
        std::vector<std::string> statuses;  // after each edit
    } cases[] = {
        {{"synth-a:in", "synth-b:in", "synth-c:in"},
         {"OUT #1: synth-b:in", "OUT #2: synth-c:in", "OUT #0: synth-a:in", "OUT #1: synth-b:in"}},
        {{}, {"INTERNAL MONITOR (NO EXT PORT)", "INTERNAL MONITOR (NO EXT PORT)"}},
    };
    for (const auto& c : cases) {
        MidiRig rig(c.outputs);
        TrackerModel& model = *rig.model;
        model.active_screen = ScreenId::Project;
        model.project_cursor_row = 7;
        // A copy taken before the edits. Row 7 shares its index with the channel setting,
        // project_params[7], which an ordinary edit on this row could change.
        const auto params = model.project_params;
        for (const std::string& status : c.statuses) {
            model.tap_edit();
            EXPECT_EQ(model.midi.out_status(), status);
            EXPECT_EQ(model.status_line, status) << "the choice is shown where the project screen reports";
        }
        EXPECT_EQ(model.project_params, params) << "the channel setting under the cursor is not touched";
        EXPECT_TRUE(model.pending_commands.empty());
        // Without ports there is no open output to look at. With three, the port really opened
        // must agree with the last status, #1, and not just the text.
        if (!c.outputs.empty()) {
            ASSERT_NE(rig.ports->open_output(), nullptr);
            EXPECT_EQ(rig.ports->open_output()->port, 1u);
        }
    }
}

}  // namespace
}  // namespace quillmoth::state
