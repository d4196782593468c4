// Undo and redo of song edits, copy, paste and clone, and the engine mirror kept equal through all of them.
#include "state/edit_history.hpp"
#include "state/tracker_model.hpp"
#include "support/fake_audio_input.hpp"
#include "support/model_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "support/test_songs.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <variant>

namespace quillmoth::state {
namespace {

using S = ScreenId;

// The reset comes after the song is built, so undo depths in the tests count from zero.
std::unique_ptr<TrackerModel> demo() {
    auto m = test::demo_model();
    m->reset_history();
    return m;
}

void on(TrackerModel& m, S screen) { m.active_screen = screen; }

// A case is split in two so that a model can be placed without being edited. Data that place
// writes belongs to the starting state; only what edit does may count as a step.
struct EditCase {
    const char* name;
    void (*place)(TrackerModel&);  // screen and cursor where the edit happens
    void (*edit)(TrackerModel&);   // one undo step
};

// One step per screen and per kind of operation that changes song data.
const EditCase EDIT_CASES[] = {
    {"song cell typed", [](TrackerModel& m) { on(m, S::Song), m.song_cursor_row = 5, m.song_cursor_track = 9; },
     [](TrackerModel& m) { m.input_hex_nibble(0x1), m.input_hex_nibble(0x7); }},
    {"chain transpose stepped",
     [](TrackerModel& m) { on(m, S::Chain), m.chain_cursor_col = 1, m.chain_cursor_row = 2; },
     [](TrackerModel& m) { m.edit_step(+16); }},
    {"phrase note tapped", [](TrackerModel& m) { on(m, S::Phrase), m.active_phrase = 0x30; },
     [](TrackerModel& m) { m.tap_edit(); }},
    {"phrase effect cleared", [](TrackerModel& m) { on(m, S::Phrase), m.active_phrase = 4, m.phrase_cursor_col = 3; },
     [](TrackerModel& m) { m.clear_cell(); }},
    {"table velocity typed", [](TrackerModel& m) { on(m, S::Table), m.table_cursor_col = 1, m.table_cursor_row = 4; },
     [](TrackerModel& m) { m.input_hex_nibble(0xA), m.input_hex_nibble(0xB); }},
    {"instrument engine", [](TrackerModel& m) { on(m, S::Instrument), m.active_instrument = 2; },
     [](TrackerModel& m) { m.edit_step(+1); }},
    {"modulator byte", [](TrackerModel& m) { on(m, S::Modulators), m.mod_cursor_row = 2, m.mod_cursor_col = 3; },
     [](TrackerModel& m) { m.edit_step(-16); }},
    {"mixer mute", [](TrackerModel& m) { on(m, S::Mixer), m.mixer_cursor_row = 2, m.mixer_cursor_track = 3; },
     [](TrackerModel& m) { m.edit_step(-1); }},
    {"track effect", [](TrackerModel& m) { on(m, S::TrackFx), m.active_track = 1, m.track_fx_cursor_row = 4; },
     [](TrackerModel& m) { m.edit_step(+16); }},
    {"global effect cleared",
     [](TrackerModel& m) { on(m, S::GlobalFx), m.global_fx_cursor_row = 6, m.global_fx[6] = 0; },
     [](TrackerModel& m) { m.clear_cell(); }},
    {"tempo byte", [](TrackerModel& m) { on(m, S::Project); }, [](TrackerModel& m) { m.edit_step(+16); }},
    {"theme colour", [](TrackerModel& m) { on(m, S::Theme), m.theme_cursor_row = 3; },
     [](TrackerModel& m) { m.edit_step(-16); }},
    {"auto-slice from the song screen", [](TrackerModel& m) { on(m, S::Song), m.active_phrase = 0x40; },
     [](TrackerModel& m) { m.auto_slice_sampler_to_phrase(); }},
    {"reset to the default song", [](TrackerModel& m) { on(m, S::Project), m.phrases[0x50][0].note = 0x20; },
     [](TrackerModel& m) { m.reset_default_project(); }},
    {"pasted phrase step", [](TrackerModel& m) { on(m, S::Phrase), m.copy_selection(ClipScope::Row); },
     [](TrackerModel& m) { m.phrase_cursor_step = 1, m.paste_selection(ClipScope::Row); }},
    {"pasted whole instrument", [](TrackerModel& m) { on(m, S::Instrument), m.copy_selection(ClipScope::Record); },
     [](TrackerModel& m) { m.active_instrument = 9, m.paste_selection(ClipScope::Record); }},
    {"cloned chain", [](TrackerModel& m) { on(m, S::Song); }, [](TrackerModel& m) { m.clone_under_cursor(); }},
};

// Runs three models side by side. One is edited, undone and redone; before is only placed and
// shows the song an undo must give back; after is placed and edited but never undone, and shows
// the song a redo must give back.
TEST(EditHistory, UndoGivesBackTheSongAndTheCursorRedoTheEdit) {
    for (const auto& c : EDIT_CASES) {
        SCOPED_TRACE(c.name);
        auto m = demo();
        auto before = demo();
        auto after = demo();
        c.place(*m);
        c.place(*before);
        c.place(*after);
        // Has to come after place: the case that resets to the default song writes a note into
        // phrase 50 there. With this reset the note is part of the starting state, and undo has to
        // bring it back.
        m->reset_history();
        c.edit(*m);
        c.edit(*after);
        ASSERT_EQ(m->history().undo_depth(), 1u) << "one edit, one step";

        // Somewhere else entirely when undoing: undo brings the screen and cursor back.
        m->active_screen = S::Mapping;
        m->song_cursor_row = 31;
        m->phrase_cursor_step = 15;
        m->pending_commands.clear();
        ASSERT_TRUE(m->undo());
        test::expect_same_song(*before, *m);
        EXPECT_EQ(m->active_screen, after->active_screen);
        // Navigation is compared with after even for the undo, since the expected cursor is the
        // one at the edit and not the one before it. In the pasted phrase step case, edit moves
        // the cursor to step 1 before pasting, a move that before never made.
        test::expect_same_navigation(*after, *m);
        EXPECT_FALSE(m->undo()) << "nothing older";

        m->active_screen = S::Mapping;
        ASSERT_TRUE(m->redo());
        test::expect_same_song(*after, *m);
        test::expect_same_navigation(*after, *m);
        EXPECT_FALSE(m->redo());
    }
}

// Four digits make two bytes and so two steps: 2 and 5 give 25, then 3 and 1 start over and give
// 31. Undo goes from 31 to 25 to the original without stopping at a half-typed value.
TEST(EditHistory, BothDigitsOfAByteAreOneStepAndANewEditDropsTheRedoList) {
    auto m = demo();
    on(*m, S::Phrase);
    m->phrase_cursor_col = 1;  // velocity
    const auto original = m->phrases[0][0];
    m->input_hex_nibble(0x2);
    m->input_hex_nibble(0x5);
    m->input_hex_nibble(0x3);
    m->input_hex_nibble(0x1);
    EXPECT_EQ(m->phrases[0][0].velocity, OptByte(0x31));
    EXPECT_EQ(m->history().undo_depth(), 2u);
    m->undo();
    EXPECT_EQ(m->phrases[0][0].velocity, OptByte(0x25));
    m->undo();
    EXPECT_EQ(m->phrases[0][0], original);

    // A half-typed byte taken back whole, then a fresh edit: nothing is left to redo.
    m->redo();
    // The redo has put 25 back, with 31 still left to redo. The lone 7 is a step by itself, so the
    // undo after it must return to 25 and not run on to the original velocity.
    m->input_hex_nibble(0x7);
    m->undo();
    EXPECT_EQ(m->phrases[0][0].velocity, OptByte(0x25));
    m->input_hex_nibble(0x4);
    m->input_hex_nibble(0x4);
    EXPECT_EQ(m->history().redo_depth(), 0u);
    EXPECT_FALSE(m->redo());
}

// Undo must queue what differs and nothing more. Auto-slice changes one instrument and the sixteen
// steps of a phrase, which makes 1 + 16 = 17 commands; the size check rules out commands of
// another kind.
TEST(EditHistory, UndoSendsExactlyTheCommandsOfTheChangedRecords) {
    auto m = demo();
    on(*m, S::Song);
    m->active_instrument = 1;
    m->auto_slice_sampler_to_phrase();  // the instrument and sixteen steps
    m->pending_commands.clear();
    m->undo();
    std::size_t instruments = 0, steps = 0;
    for (const auto& c : m->pending_commands) {
        instruments += std::holds_alternative<SetInstrument>(c);
        if (const auto* s = std::get_if<SetPhraseStep>(&c)) {
            ++steps;
            EXPECT_EQ(s->value, m->phrases[s->phrase][s->step]);
        }
    }
    EXPECT_EQ(instruments, 1u);
    EXPECT_EQ(steps, 16u);
    EXPECT_EQ(m->pending_commands.size(), 17u);

    // The theme has no engine side; the tempo travels as SetTempo with the derived bpm.
    on(*m, S::Theme);
    // Two edits, the theme first and the tempo second. Undo takes the newest first, so the first
    // call sends the tempo, and the second, for the theme, must leave the queue empty.
    m->edit_step(+1);
    on(*m, S::Project);
    m->edit_step(-16);
    m->pending_commands.clear();
    m->undo();
    ASSERT_EQ(m->pending_commands.size(), 1u);
    EXPECT_EQ(std::get<SetTempo>(m->pending_commands[0]).bpm, 128.0f);
    m->pending_commands.clear();
    m->undo();
    EXPECT_TRUE(m->pending_commands.empty());
}

TEST(EditHistory, NewLoadAndDeleteStartAFreshHistoryDialogsBlockUndo) {
    auto m = demo();
    on(*m, S::Song);
    m->input_hex_nibble(1), m->input_hex_nibble(2);
    m->delete_dialog_open = true;
    EXPECT_FALSE(m->undo());
    EXPECT_EQ(m->song_chains[0][0], OptByte(0x12));
    m->delete_dialog_open = false;
    m->reset_to_blank_project();  // what a new project, and a delete of the active one, end in
    // A step holds records of the song it was made in. If it survived the reset, an undo would
    // write a cell of the old song into the blank one.
    EXPECT_EQ(m->history().undo_depth(), 0u);
    EXPECT_FALSE(m->undo());
}

// Two limits are at work: a count, MAX_STEPS, and a byte total, MEMORY_BOUND. The small edits in
// the first half run into the count, the whole takes in the second half into the byte total.
TEST(EditHistory, KeepsAtLeast512StepsAndStaysInsideItsMemoryBound) {
    auto m = demo();
    on(*m, S::Phrase);
    m->phrase_cursor_col = 1;
    for (int i = 0; i < 3000; ++i) {
        m->phrase_cursor_step = static_cast<std::size_t>(i % 16);
        m->edit_step(i % 2 ? +1 : -1);
    }
    EXPECT_GE(m->history().undo_depth(), 512u);
    EXPECT_EQ(m->history().undo_depth(), EditHistory::MAX_STEPS);
    EXPECT_LE(m->history().bytes_used(), EditHistory::MEMORY_BOUND);
    std::size_t undone = 0;
    while (m->undo())
        ++undone;
    EXPECT_EQ(undone, EditHistory::MAX_STEPS);

    // Steps carrying whole 4-second takes: the oldest go, the bound holds, the newest stay undoable.
    EditHistory history;
    history.reset(*m);
    const auto take = std::make_shared<const sampler::SampleSlotData>(
        sampler::SampleSlotData::from_samples("T", {}, std::vector<float>(sampler::SAMPLE_SLOT_CAPACITY, 0.5f)));
    for (int i = 0; i < 60; ++i) {
        std::vector<RecordChange> change(1);
        // Both sides point to the same take, so the test allocates one buffer instead of 120. Only
        // the size matters here, not a difference.
        change[0] = {.kind = RecordKind::SampleSlot, .index = 3, .before = take, .after = take};
        ASSERT_TRUE(history.record(*m, std::move(change)));
        // Checked after each record and not just at the end, so old steps have to be dropped in
        // the same call that adds the new one.
        EXPECT_LE(history.bytes_used(), EditHistory::MEMORY_BOUND);
    }
    // The size of a step if both sides are charged with a full take. At least as many steps as fit
    // into the bound at this size, less one, must remain, or steps were dropped too early. Staying
    // below 60 shows that some were dropped.
    const std::size_t per_take = 2 * sampler::SAMPLE_SLOT_CAPACITY * sizeof(float);
    EXPECT_GE(history.undo_depth(), EditHistory::MEMORY_BOUND / per_take - 1);
    EXPECT_LT(history.undo_depth(), 60u);
}

TEST(EditHistory, AMicrophoneTakeIsOneStepThatGivesTheSlotItsOldAudioBack) {
    test::TempDir dir(true);
    // The test keeps a share of the device state because the fake input itself is moved into the
    // model. Audio fed through this handle is what the model's recorder polls.
    auto device = std::make_shared<test::FakeAudioInputState>();
    device->default_config = sampler::InputConfig{1, 48000, sampler::InputSampleFormat::F32, {48000}};
    auto m =
        std::make_unique<TrackerModel>(ModelServices{.audio_input = std::make_unique<test::FakeAudioInput>(device)});
    m->sample_slots[8] = sampler::SampleSlotData::from_samples("OLD", {}, std::vector<float>(100, 0.25f));
    const InstrumentSlot instrument = m->instruments[0];  // param_b 0x80: the take goes to slot 8
    m->toggle_mic_recording();
    device->feed(std::vector<float>(24000, 0.5f));
    m->mic.poll_input();
    m->toggle_mic_recording();
    ASSERT_NE(m->sample_slots[8].name, "OLD");
    ASSERT_EQ(m->history().undo_depth(), 1u);

    m->pending_uploads.clear();
    m->pending_commands.clear();
    ASSERT_TRUE(m->undo());
    EXPECT_EQ(m->sample_slots[8].name, "OLD");
    EXPECT_EQ(m->sample_slots[8].samples, std::vector<float>(100, 0.25f));
    EXPECT_EQ(m->instruments[0], instrument);
    // One step covers two records that travel by different routes: the audio as a slot number in
    // the upload list, the instrument as a SetInstrument command. With only one of them, the
    // engine would pair old settings with new audio or the reverse.
    EXPECT_EQ(m->pending_uploads, std::vector<std::uint8_t>{8});
    ASSERT_EQ(m->pending_commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SetInstrument>(m->pending_commands[0]));
    ASSERT_TRUE(m->redo());
    EXPECT_EQ(m->sample_slots[8].samples.size(), 24000u);
}

// A note is written at the cursor, which then moves on: 40 goes to step 3, 43 to step 4, and the
// cursor ends on 5. The note-off in between neither moves the cursor nor adds a step, hence a
// depth of 2.
TEST(EditHistory, AStepRecordedMidiNoteIsOneStepAndAKnobTurnIsOne) {
    auto m = demo();
    on(*m, S::Phrase);
    m->active_phrase = 0x70;
    m->phrase_cursor_step = 3;
    m->handle_inbound_midi_event(midi::NoteOn{.channel = 0, .note = 0x40, .velocity = 0x50});
    m->handle_inbound_midi_event(midi::NoteOff{.channel = 0, .note = 0x40});
    m->handle_inbound_midi_event(midi::NoteOn{.channel = 0, .note = 0x43, .velocity = 0x50});
    ASSERT_EQ(m->phrase_cursor_step, 5u);
    EXPECT_EQ(m->history().undo_depth(), 2u);
    m->undo();
    EXPECT_FALSE(m->phrases[0x70][4].note);
    EXPECT_EQ(m->phrases[0x70][3].note, OptByte(0x40));
    EXPECT_EQ(m->phrase_cursor_step, 4u) << "back where the note went in";

    // Cutoff (controller 74) turned through twenty values, then a typed byte: two steps.
    on(*m, S::Instrument);
    const std::uint8_t cutoff = m->instruments[m->active_instrument].cutoff;
    // Twenty messages, values 10 to 29, have to merge into one step, or taking back a single turn
    // would need twenty undos.
    for (std::uint8_t v = 10; v < 30; ++v) {
        m->handle_inbound_midi_event(midi::ControlChange{.channel = 0, .controller = 74, .value = v});
    }
    m->input_hex_nibble(1), m->input_hex_nibble(1);
    // One note step is left after the undo above, the knob turn adds a second and the typed byte a
    // third. Two undos then remove the typed byte and the whole turn, back to the cutoff before
    // the first message.
    EXPECT_EQ(m->history().undo_depth(), 3u);
    m->undo();
    m->undo();
    EXPECT_EQ(m->instruments[m->active_instrument].cutoff, cutoff);
}

// What fits depends on the scope. A cell is one optional byte and can cross from the Song screen
// to a phrase, while a whole phrase is refused on the Chain screen with a message in
// sample_status.
TEST(Clipboard, CellsRowsAndRecordsPasteOnlyWhereTheyFit) {
    auto m = demo();
    on(*m, S::Phrase);
    m->copy_selection(ClipScope::Cell);  // note 30 of phrase 00 step 0
    m->active_phrase = 0x60;
    m->paste_selection(ClipScope::Cell);
    EXPECT_EQ(m->phrases[0x60][0].note, OptByte(0x30));
    on(*m, S::Song);
    m->song_cursor_row = 20;
    m->copy_selection(ClipScope::Cell);  // an empty song cell
    on(*m, S::Phrase);
    m->paste_selection(ClipScope::Cell);
    EXPECT_EQ(m->phrases[0x60][0].note, std::nullopt) << "an empty cell pastes as empty";

    m->active_phrase = 0;
    m->copy_selection(ClipScope::Record);
    on(*m, S::Chain);
    m->paste_selection(ClipScope::Record);
    EXPECT_EQ(m->sample_status, "PASTE ERR: A PHRASE DOES NOT FIT HERE");
    on(*m, S::Phrase);
    // The refused paste has left the clipboard intact: the same phrase goes into 61 here without
    // being copied again.
    m->active_phrase = 0x61;
    m->paste_selection(ClipScope::Record);
    EXPECT_EQ(m->phrases[0x61], m->phrases[0]);

    on(*m, S::Song);
    m->song_cursor_row = 0;
    m->copy_selection(ClipScope::Row);
    m->song_cursor_row = 7;
    m->paste_selection(ClipScope::Row);
    EXPECT_EQ(m->song_chains[7], m->song_chains[0]);
}

// Cloning works one level below the screen: on Song it copies the chain named in the cell, on
// Chain the phrase named in the row. The cell is then pointed at the copy, which can be edited
// without changing other places that use the original.
TEST(Clipboard, CloneCopiesIntoTheFirstUnusedNumberAndPointsTheCellThere) {
    auto m = demo();
    on(*m, S::Song);
    m->song_cursor_track = 2;  // chain 02 in the demonstration song
    const std::uint8_t source = *m->song_chains[0][2];
    m->chains[0x11][0].transpose = 1;  // holds data: not unused
    m->clone_under_cursor();
    const auto copy = m->song_chains[0][2];
    ASSERT_TRUE(copy.has_value());
    EXPECT_NE(*copy, source);
    EXPECT_NE(*copy, 0x11);
    EXPECT_EQ(m->chains[*copy], m->chains[source]);
    EXPECT_EQ(m->song_chains[1][2], OptByte(source)) << "only the cell under the cursor moves to the copy";

    on(*m, S::Chain);
    m->active_chain = *copy;
    const std::uint8_t phrase = *m->chains[*copy][0].phrase;
    m->clone_under_cursor();
    const std::uint8_t new_phrase = *m->chains[*copy][0].phrase;
    EXPECT_NE(new_phrase, phrase);
    EXPECT_EQ(m->phrases[new_phrase], m->phrases[phrase]);
    // Takes back the phrase clone first, then the chain clone. The copied chain is empty again
    // afterwards and not just unreferenced, so nothing of the clone stays in the song.
    m->undo();
    m->undo();
    EXPECT_EQ(m->song_chains[0][2], OptByte(source));
    EXPECT_EQ(m->chains[*copy], Chain{});
}

// The engine's records as a plain copy, built only from the commands it receives.
struct CommandMirror {
    SongGrid song{};
    std::array<Chain, NUM_CHAINS> chains{};
    std::array<Phrase, NUM_PHRASES> phrases{};
    std::array<InstrumentSlot, NUM_INSTRUMENTS> instruments{};
    std::array<Table, NUM_TABLES> tables{};
    std::array<ChannelStrip, NUM_TRACKS> strips{};
    std::array<TrackFxSlot, NUM_TRACKS> track_fx{};
    GlobalFxBytes global_fx{};
    SetTempo tempo{};

    void apply(const std::vector<EngineCommand>& commands) {
        for (const auto& c : commands) {
            std::visit([this](const auto& v) { take(v); }, c);
        }
    }
    void take(const SetSongCell& c) { song[c.row][c.track] = c.chain; }
    void take(const SetChainRow& c) { chains[c.chain][c.row] = c.value; }
    void take(const SetPhraseStep& c) { phrases[c.phrase][c.step] = c.value; }
    void take(const SetInstrument& c) { instruments[c.slot] = c.value; }
    void take(const SetTableRow& c) { tables[c.table][c.row] = c.value; }
    void take(const SetChannelStrip& c) { strips[c.track] = c.value; }
    void take(const SetTrackFx& c) { track_fx[c.track] = c.value; }
    void take(const SetGlobalFx& c) { global_fx = c.value; }
    void take(const SetTempo& c) { tempo = c; }
    // Clears only what a full sync may send in part: it leaves out empty table rows and empty rows
    // of higher chains and phrases, where old data would otherwise stay. Instruments, strips,
    // effects and tempo are sent whole each time.
    void take(const ClearSongMirror&) {
        song = {};
        chains = {};
        phrases = {};
        tables = {};
    }
    // Catches commands without an overload above, as an exact non-template match wins over this
    // one. A new command that carries song data needs its own overload, or it lands here and is
    // dropped in silence.
    template <typename Other>
    void take(const Other&) {}

    friend bool operator==(const CommandMirror& a, const CommandMirror& b) {
        return a.song == b.song && a.chains == b.chains && a.phrases == b.phrases && a.instruments == b.instruments &&
               a.tables == b.tables && a.strips == b.strips && a.track_fx == b.track_fx && a.global_fx == b.global_fx &&
               a.tempo.bpm == b.tempo.bpm && a.tempo.even_step_ticks == b.tempo.even_step_ticks &&
               a.tempo.odd_step_ticks == b.tempo.odd_step_ticks;
    }
};

// The live mirror and the engine get one full sync at the start and then only the commands the
// operations queue. A fresh full sync at the end gives the expected state, so a change made
// without its matching command leaves a difference.
TEST(EditHistory, EngineMirrorEqualsAFullSyncAfterARandomRunOfEditsUndosRedosPastesAndClones) {
    constexpr S SCREENS[] = {S::Song,  S::Chain,   S::Phrase,   S::Instrument, S::Table, S::Modulators,
                             S::Mixer, S::TrackFx, S::GlobalFx, S::Project,    S::Theme};
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        auto m = demo();
        CommandMirror live;
        live.apply(test::full_sync(*m));
        test::EngineHarness engine;
        engine.send(test::full_sync(*m));
        std::mt19937 rng(seed);
        // The C++ standard fixes the sequence of mt19937, and the remainder is plain arithmetic,
        // so the seed named in a failure gives the same numbers again. A standard distribution may
        // differ between libraries.
        const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
        for (int op = 0; op < 1500; ++op) {
            switch (pick(14)) {
                case 0: m->active_screen = SCREENS[pick(std::size(SCREENS))]; break;
                case 1:
                case 2: m->move_cursor(static_cast<Direction>(pick(4))); break;
                case 3: m->opt_direction(static_cast<Direction>(pick(4))); break;
                case 4: m->input_hex_nibble(static_cast<std::uint8_t>(pick(16))); break;
                case 5:
                    if (m->active_screen != S::Project || m->project_cursor_row < 8)  // action rows: files
                        m->edit_step(pick(2) ? +1 : -16);
                    break;
                case 6:
                    // The project's action rows and the instrument's take rows work on files and devices.
                    if (m->active_screen != S::Project && m->active_screen != S::Instrument)
                        m->tap_edit();
                    break;
                case 7:
                    if (m->active_screen != S::Project)
                        m->clear_cell();
                    break;
                case 8:
                case 9: m->undo(); break;
                case 10: m->redo(); break;
                case 11: m->copy_selection(static_cast<ClipScope>(pick(3))); break;
                case 12: m->paste_selection(static_cast<ClipScope>(pick(3))); break;
                // Auto-slice gets one in four of one in fourteen operations, so 1 in 56, or about
                // 27 in a run of 1500.
                case 13: pick(4) ? m->clone_under_cursor() : m->auto_slice_sampler_to_phrase(); break;
            }
            m->entry_preview.reset();
            live.apply(m->pending_commands);
            engine.send(m->pending_commands);
            m->pending_commands.clear();
        }
        CommandMirror full;
        full.apply(test::full_sync(*m));
        EXPECT_TRUE(live == full);

        // The real engine's song mirror agrees too.
        while (engine.host().commands.write_available() < engine.host().commands.capacity()) {
            // Sent commands wait in a queue until rendering takes them, and the queue is empty
            // once its free space equals its capacity. Comparing earlier would read an engine that
            // is still behind the model.
            engine.render();
        }
        const auto& song = engine.engine().song();
        EXPECT_EQ(song.song, full.song);
        EXPECT_EQ(song.chains, full.chains);
        EXPECT_EQ(song.phrases, full.phrases);
        EXPECT_EQ(song.instruments, full.instruments);
        EXPECT_EQ(song.tables, full.tables);
    }
}

}  // namespace
}  // namespace quillmoth::state
