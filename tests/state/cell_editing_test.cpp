// The cell under the cursor of every screen and the edit gestures: steps, typed digits, tap and clear.
#include "state/tracker_model.hpp"

#include "support/fake_project_store.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quillmoth::state {
namespace {

using D = Direction;
using S = ScreenId;

// Lies outside 0..255, so an absent optional can never be mistaken for a stored byte, not even for
// a stored 0.
constexpr int EMPTY = -1;
// Higher than every tag below, so one equality check covers both "this command was queued" and
// "nothing was queued".
constexpr std::size_t NO_COMMAND = 99;

// The condition tests whether a value is present, not whether it is non-zero: a cell holding 0
// gives 0, and only an absent one gives EMPTY.
int value_of(const OptByte& cell) { return cell ? *cell : EMPTY; }

// Gives the variant index of the single queued command. It needs a model whose queue held nothing
// before the tested action, since it cannot tell old commands from new ones.
std::size_t only_command_tag(const TrackerModel& m) {
    if (m.pending_commands.empty())
        return NO_COMMAND;
    // A non-fatal check: with several commands queued the test is marked as failed, but the index
    // of the first one is still returned, so the tag comparison runs as well.
    EXPECT_EQ(m.pending_commands.size(), 1u);
    return m.pending_commands.front().index();
}

// Each tag is the position of an alternative in the command variant, as returned by index().
// Reordering the variant's alternatives, or inserting one before the end, means renumbering these
// constants.
constexpr std::size_t TAG_TEMPO = 1, TAG_SONG_CELL = 2, TAG_CHAIN_ROW = 3, TAG_PHRASE_STEP = 4, TAG_INSTRUMENT = 5,
                      TAG_STRIP = 6, TAG_TRACK_FX = 7, TAG_GLOBAL_FX = 8, TAG_TABLE_ROW = 9;

// Where each screen's cursor points, and the byte it edits there.
struct CellCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture. It runs on a new
    // model and sets only what the case needs; cursors it leaves alone are relied on to start at
    // 0, as where a case reads row 0 without setting a row.
    void (*place)(TrackerModel&);
    // Reads the model's arrays directly rather than through the cursor, which makes it an
    // independent witness for current_cell_u8 and set_current_cell_u8.
    int (*field)(const TrackerModel&);  // EMPTY for an absent optional byte
    std::uint8_t written;
    // Differs from the written byte where the setter reduces or raises it, as with the instrument
    // engine, table tic and filter type. It is an int so that it compares directly with the result
    // of field.
    int stored;
    // The one command that the write must queue, or NO_COMMAND where a write must queue nothing.
    std::size_t tag;
};

// Indices such as row 5 with track 3, or chain 0x21 with row 4, differ from each other on purpose:
// swapped or ignored indices would reach another cell and show up as a mismatch.
const CellCase CELL_CASES[] = {
    {"song cell",
     [](TrackerModel& m) {
         m.active_screen = S::Song;
         m.song_cursor_row = 5;
         m.song_cursor_track = 3;
     },
     [](const TrackerModel& m) { return value_of(m.song_chains[5][3]); }, 0xA7, 0xA7, TAG_SONG_CELL},
    {"chain phrase",
     [](TrackerModel& m) {
         m.active_screen = S::Chain;
         m.active_chain = 0x21;
         m.chain_cursor_row = 4;
     },
     [](const TrackerModel& m) { return value_of(m.chains[0x21][4].phrase); }, 0xA7, 0xA7, TAG_CHAIN_ROW},
    {"chain transpose",
     [](TrackerModel& m) {
         m.active_screen = S::Chain;
         m.active_chain = 0x21;
         // The row is left at 0, which is why the reader looks at row 0. Written as 0xF4, the
         // transpose must read back as 244: it is compared as an unsigned byte.
         m.chain_cursor_col = 1;
     },
     [](const TrackerModel& m) { return int{m.chains[0x21][0].transpose}; }, 0xF4, 0xF4, TAG_CHAIN_ROW},
    {"phrase note",
     [](TrackerModel& m) {
         m.active_screen = S::Phrase;
         m.active_phrase = 0x33;
         // The note is written as 0x80, just above the seven-bit range, and must be stored
         // unchanged: writing through the cursor does not limit notes to 0x7F.
         m.phrase_cursor_step = 7;
     },
     [](const TrackerModel& m) { return value_of(m.phrases[0x33][7].note); }, 0x80, 0x80, TAG_PHRASE_STEP},
    {"phrase velocity",
     [](TrackerModel& m) {
         m.active_screen = S::Phrase;
         m.phrase_cursor_col = 1;
     },
     [](const TrackerModel& m) { return value_of(m.phrases[0][0].velocity); }, 0x64, 0x64, TAG_PHRASE_STEP},
    {"phrase instrument",
     [](TrackerModel& m) {
         m.active_screen = S::Phrase;
         m.phrase_cursor_col = 2;
     },
     [](const TrackerModel& m) { return value_of(m.phrases[0][0].instrument); }, 0x45, 0x45, TAG_PHRASE_STEP},
    {"phrase FX2 command",
     [](TrackerModel& m) {
         m.active_screen = S::Phrase;
         // In a phrase, columns 0 to 2 are note, velocity and instrument, then each effect slot
         // takes a command and a value column. Slot i has its command at 3 + 2 * i, so column 5 is
         // the command of fx[1].
         m.phrase_cursor_col = 5;
     },
     [](const TrackerModel& m) { return value_of(m.phrases[0][0].fx[1].cmd); }, 0x12, 0x12, TAG_PHRASE_STEP},
    {"phrase FX3 value",
     [](TrackerModel& m) {
         m.active_screen = S::Phrase;
         // The value column is one past its command: 3 + 2 * 2 + 1 = 8 for fx[2].
         m.phrase_cursor_col = 8;
     },
     [](const TrackerModel& m) { return int{m.phrases[0][0].fx[2].val}; }, 0x10, 0x10, TAG_PHRASE_STEP},
    {"table transpose",
     [](TrackerModel& m) {
         m.active_screen = S::Table;
         m.active_table = 0x3F;
         // Column 0 of a table is the transpose, a plain byte that reads 0 when unset, whereas the
         // velocity beside it is optional and can be EMPTY.
         m.table_cursor_row = 15;
     },
     [](const TrackerModel& m) { return int{m.tables[0x3F][15].transpose}; }, 0x0C, 0x0C, TAG_TABLE_ROW},
    {"table velocity",
     [](TrackerModel& m) {
         m.active_screen = S::Table;
         m.table_cursor_col = 1;
     },
     [](const TrackerModel& m) { return value_of(m.tables[0][0].velocity); }, 0x40, 0x40, TAG_TABLE_ROW},
    {"table FX2 command",
     [](TrackerModel& m) {
         m.active_screen = S::Table;
         // Tables have no instrument column, so their effect slots begin one column earlier than
         // in a phrase: the command of slot i is at 2 + 2 * i, which gives 4 for fx[1].
         m.table_cursor_col = 4;
     },
     [](const TrackerModel& m) { return value_of(m.tables[0][0].fx[1].cmd); }, 0x07, 0x07, TAG_TABLE_ROW},
    {"table FX3 value",
     [](TrackerModel& m) {
         m.active_screen = S::Table;
         // By the same layout, 2 + 2 * 2 + 1 = 7 is the value of fx[2].
         m.table_cursor_col = 7;
     },
     [](const TrackerModel& m) { return int{m.tables[0][0].fx[2].val}; }, 0x99, 0x99, TAG_TABLE_ROW},
    {"instrument engine modulo 6",
     [](TrackerModel& m) {
         m.active_screen = S::Instrument;
         // With the cursor on row 0 the write goes to the engine, which wraps instead of clamping:
         // 9 modulo 6 is 3, where clamping would have left 5.
         m.active_instrument = 9;
     },
     [](const TrackerModel& m) { return int{m.instruments[9].engine}; }, 9, 3, TAG_INSTRUMENT},
    {"instrument table tic 0 -> 1",
     [](TrackerModel& m) {
         m.active_screen = S::Instrument;
         // A tic of 0 is not allowed to be stored: the setter raises it to 1, and reading the cell
         // afterwards must give 1 too.
         m.inst_cursor_row = 2;
     },
     [](const TrackerModel& m) { return int{m.instruments[0].table_tic}; }, 0, 1, TAG_INSTRUMENT},
    {"instrument filter type & 3",
     [](TrackerModel& m) {
         m.active_screen = S::Instrument;
         // Only the two low bits are kept: 0xFE is 1111 1110 in binary, and masking with 0000 0011
         // leaves 2.
         m.inst_cursor_row = 7;
     },
     [](const TrackerModel& m) { return int{m.instruments[0].filter_type}; }, 0xFE, 2, TAG_INSTRUMENT},
    {"instrument cutoff",
     [](TrackerModel& m) {
         m.active_screen = S::Instrument;
         m.inst_cursor_row = 8;
     },
     [](const TrackerModel& m) { return int{m.instruments[0].cutoff}; }, 0x11, 0x11, TAG_INSTRUMENT},
    {"instrument reverb send",
     [](TrackerModel& m) {
         m.active_screen = S::Instrument;
         m.inst_cursor_row = 14;
     },
     [](const TrackerModel& m) { return int{m.instruments[0].send_reverb}; }, 0x01, 0x01, TAG_INSTRUMENT},
    {"modulator byte",
     [](TrackerModel& m) {
         m.active_screen = S::Modulators;
         // The modulator screen edits the instrument's own data, so it follows active_instrument
         // and queues an instrument command rather than one of its own.
         m.active_instrument = 0x3E;
         m.mod_cursor_row = 2;
         m.mod_cursor_col = 3;
     },
     [](const TrackerModel& m) { return int{m.instruments[0x3E].modulators[2][3]}; }, 0x55, 0x55, TAG_INSTRUMENT},
    {"mixer volume",
     [](TrackerModel& m) {
         m.active_screen = S::Mixer;
         m.mixer_cursor_track = 12;
     },
     [](const TrackerModel& m) { return int{m.mixer[12].volume}; }, 0x20, 0x20, TAG_STRIP},
    {"mixer pan",
     [](TrackerModel& m) {
         m.active_screen = S::Mixer;
         // Zero is a legitimate pan value, not an empty cell, so writing it must be stored and
         // sent like any other byte.
         m.mixer_cursor_row = 1;
     },
     [](const TrackerModel& m) { return int{m.mixer[0].pan}; }, 0x00, 0x00, TAG_STRIP},
    {"mixer delay send",
     [](TrackerModel& m) {
         m.active_screen = S::Mixer;
         m.mixer_cursor_row = 4;
     },
     [](const TrackerModel& m) { return int{m.mixer[0].send_delay}; }, 0x77, 0x77, TAG_STRIP},
    {"mixer mute + 2 x solo",
     [](TrackerModel& m) {
         m.active_screen = S::Mixer;
         m.mixer_cursor_row = 2;
         // Starts the cell at 1, so the first read is checked on a non-zero value. Writing 2 must
         // then do two things, clear mute and set solo: 0 + 2 * 1 = 2. A write that only added
         // solo would leave 3.
         m.mixer[0].mute = true;
     },
     [](const TrackerModel& m) { return int{m.mixer[0].mute} + 2 * int{m.mixer[0].solo}; }, 0x02, 0x02, TAG_STRIP},
    {"track fx parameter",
     [](TrackerModel& m) {
         m.active_screen = S::TrackFx;
         m.active_track = 6;
         m.track_fx_cursor_row = 5;
     },
     [](const TrackerModel& m) { return int{m.track_fx[6].params[5]}; }, 0x33, 0x33, TAG_TRACK_FX},
    {"global fx byte",
     [](TrackerModel& m) {
         m.active_screen = S::GlobalFx;
         m.global_fx_cursor_row = 9;
     },
     [](const TrackerModel& m) { return int{m.global_fx[9]}; }, 0x44, 0x44, TAG_GLOBAL_FX},
    {"theme component",
     [](TrackerModel& m) {
         m.active_screen = S::Theme;
         m.theme_cursor_row = 3;
         // Rows choose the colour and columns its component. Theme writes are expected to queue no
         // command at all.
         m.theme_cursor_col = 2;
     },
     [](const TrackerModel& m) { return int{m.theme.rgb[3][2]}; }, 0x01, 0x01, NO_COMMAND},
    {"project parameter",
     [](TrackerModel& m) {
         m.active_screen = S::Project;
         // A parameter that is not one of the two tempo bytes still queues the tempo command, as
         // every write on the project screen does.
         m.project_cursor_row = 6;
     },
     [](const TrackerModel& m) { return int{m.project_params[6]}; }, 0x03, 0x03, TAG_TEMPO},
};

// Runs each table row through read, write and read again. The direct reader and the cursor
// functions must agree at both points, so a fault in one of them cannot hide behind the same fault
// in the other.
TEST(CellMap, ReadsAndWritesTheByteUnderTheCursor) {
    for (const auto& c : CELL_CASES) {
        SCOPED_TRACE(c.name);
        // A new model per case gives cursors at their defaults and an empty queue, which
        // only_command_tag depends on.
        auto m = std::make_unique<TrackerModel>();
        c.place(*m);
        // Taken before the write, so that the first comparison also covers cells that start
        // absent: both sides then become EMPTY.
        const int before = c.field(*m);
        EXPECT_EQ(value_of(m->current_cell_u8()), before);
        m->set_current_cell_u8(c.written);
        EXPECT_EQ(c.field(*m), c.stored);
        // Reading back must give the byte as stored, not as written: 3 after writing 9 to the
        // engine.
        EXPECT_EQ(value_of(m->current_cell_u8()), c.stored);
        EXPECT_EQ(only_command_tag(*m), c.tag);
    }
}

// Covers rows that trigger actions instead of holding a byte, and the mapping screen, which has no
// byte cells. A read there must be absent rather than 0, because 0 is a valid cell value.
TEST(CellMap, PositionsWithoutACellReadEmptyAndWriteNothing) {
    struct Case {
        ScreenId screen;
        std::size_t row;
        std::size_t tag;
    };
    const Case cases[] = {
        {S::Theme, 8, NO_COMMAND},
        {S::Project, 8, TAG_TEMPO},
        {S::Project, 12, TAG_TEMPO},
        {S::Mapping, 0, NO_COMMAND},
    };
    for (const auto& c : cases) {
        auto m = std::make_unique<TrackerModel>();
        m->active_screen = c.screen;
        // Both cursors get the row, which saves a per-screen setter; only the one belonging to the
        // active screen has an effect, and the mapping case uses neither.
        m->theme_cursor_row = m->project_cursor_row = c.row;
        EXPECT_FALSE(m->current_cell_u8().has_value()) << screen_name(c.screen) << " row " << c.row;
        m->set_current_cell_u8(0x5A);
        // Whole arrays are compared, so a write that spilled into any other row would be noticed,
        // not just one near the cursor.
        EXPECT_EQ(m->theme.rgb, DEFAULT_THEME_RGB);
        EXPECT_EQ(m->project_params, DEFAULT_PROJECT_PARAMS);
        EXPECT_EQ(only_command_tag(*m), c.tag);  // the project screen always re-sends the tempo
    }
}

// A value alone would belong to no command, so writing it into an empty slot also sets the command
// to 0. An absent command and command 0 are different states here.
TEST(CellMap, ValueIntoAnEmptyEffectSlotMakesItArp) {
    auto m = std::make_unique<TrackerModel>();
    m->active_screen = S::Phrase;
    m->phrase_cursor_col = 4;
    m->set_current_cell_u8(0x10);
    EXPECT_EQ(m->phrases[0][0].fx[0].cmd, std::uint8_t{0x00});
    EXPECT_EQ(m->phrases[0][0].fx[0].val, 0x10);
    // Replaced with a non-zero command so that the second write can show that only an absent one
    // is filled in.
    m->phrases[0][0].fx[0].cmd = 0x0D;
    m->set_current_cell_u8(0x20);  // an existing command is kept
    EXPECT_EQ(m->phrases[0][0].fx[0].cmd, std::uint8_t{0x0D});
}

// The tempo is held as two bytes, whole beats and tenths, and each write derives bpm from both.
// 0x80 and 0x05 give 128 + 0.5 = 128.5.
TEST(CellMap, ProjectTempoBytesRecomputeBpm) {
    struct Case {
        std::uint8_t integer, fraction;
        float bpm;
    };
    // The middle case shows the limits: 16 and 15 would plainly add up to 17.5, but 30.5 is
    // expected, which fits a whole part raised to 30 and a fraction of 15 counted as 5 tenths.
    const Case cases[] = {{0x80, 0x05, 128.5f}, {0x10, 0x0F, 30.5f}, {0xFF, 0x09, 255.9f}};
    for (const auto& c : cases) {
        auto m = std::make_unique<TrackerModel>();
        m->active_screen = S::Project;
        m->set_current_cell_u8(c.integer);
        m->project_cursor_row = 1;
        m->set_current_cell_u8(c.fraction);
        EXPECT_FLOAT_EQ(m->bpm, c.bpm);
        // Both writes queue a tempo, and the first one still carries the old fraction, so only the
        // last command can match. std::get throws if that command is of another type, which also
        // fails the test.
        const auto& tempo = std::get<state::SetTempo>(m->pending_commands.back());
        EXPECT_FLOAT_EQ(tempo.bpm, c.bpm);
    }
}

// Steps are computed beyond the byte range and then limited to 0..255, so they stop at the ends
// instead of wrapping round.
TEST(EditStep, ClampsAndSeedsEmptyCellsFromTheLastValue) {
    struct Case {
        std::uint8_t start;
        int delta;
        std::uint8_t expected;
    };
    // 0xF5 + 16 is 261 and stops at 255; 0x05 - 16 is -11 and stops at 0. The last case, 0x7F to
    // 0x80, shows that there is no stop at the seven-bit limit.
    const Case cases[] = {
        {0xF5, 16, 0xFF}, {0x05, -16, 0x00}, {0x3C, 12, 0x48}, {0x80, -12, 0x74},
        {0x00, -1, 0x00}, {0xFF, 1, 0xFF},   {0x7F, 1, 0x80},
    };
    for (const auto& c : cases) {
        auto m = std::make_unique<TrackerModel>();
        m->active_screen = S::Mixer;
        m->mixer[0].volume = c.start;
        m->edit_step(c.delta);
        EXPECT_EQ(m->mixer[0].volume, c.expected) << int(c.start) << " + " << c.delta;
        // The remembered value is the clamped result, not the delta or the raw sum, so a later
        // seed is always a valid byte.
        EXPECT_EQ(m->last_value, c.expected);
    }

    // Stepping an empty velocity after typing 0x50 elsewhere starts from 0x50.
    auto m = std::make_unique<TrackerModel>();
    // The song cell is used as the "elsewhere": typing 5 makes it 0x50 and typing 0 completes it,
    // which leaves 0x50 as the last value.
    m->active_screen = S::Song;
    m->input_hex_nibble(5);
    m->input_hex_nibble(0);
    m->active_screen = S::Phrase;
    m->phrase_cursor_col = 1;
    // The velocity is absent, so the step counts from the last value: 0x50 + 1 = 0x51. Counting
    // from 0 would give 0x01.
    m->edit_step(1);
    EXPECT_EQ(m->phrases[0][0].velocity, std::uint8_t{0x51});
}

// Covers rows where a step is not addition to a byte: mute and solo, the theme reset, the project
// actions and the glyph profile.
TEST(EditStep, SpecialRows) {
    auto m = std::make_unique<TrackerModel>();
    m->active_screen = S::Mixer;
    m->mixer_cursor_row = 2;
    // Ordinary stepping would clamp 0 - 1 to 0 and leave mute off. Here a step is a toggle, so a
    // negative delta can switch a flag on.
    m->edit_step(-1);
    EXPECT_TRUE(m->mixer[0].mute);
    m->edit_step(16);
    m->edit_step(1);
    m->edit_step(1);
    EXPECT_TRUE(m->mixer[0].mute);
    EXPECT_TRUE(m->mixer[0].solo);
    // One strip command for each of the four steps, including those whose effect a later step
    // reverses.
    EXPECT_EQ(m->pending_commands.size(), 4u);
    EXPECT_EQ(m->last_value, 0);  // toggles are no written value

    auto t = std::make_unique<TrackerModel>();
    t->active_screen = S::Theme;
    // The first and last colours are both changed, so a reset that restored only part of the
    // palette would fail.
    t->theme.rgb[0] = {1, 2, 3};
    t->theme.rgb[7] = {4, 5, 6};
    // Colours occupy rows 0 to 7; row 8 is the reset action, and a step there restores the
    // defaults whatever its size or sign.
    t->theme_cursor_row = 8;
    t->edit_step(1);
    EXPECT_EQ(t->theme.rgb, DEFAULT_THEME_RGB);
    EXPECT_TRUE(t->pending_commands.empty());

    // The action rows and the mapping screen hand a step over to another operation: the project rows
    // reach the project store, and a mapping step chooses the previous or next controller glyph profile
    // (from the desktop keyboard's, 5, wrapping), as the user's choice. None writes a cell or a value.
    struct HandedOver {
        const char* name;
        ScreenId screen;
        std::size_t row;
        int delta;
        // The store calls expected, in order. An empty list means that the step must not touch the
        // stored projects at all.
        std::vector<std::string> store_actions;
        std::string status_line;
        // True only where a new project replaces the current song, which then has to be sent
        // through the command queue.
        bool queues_the_song;
        // The default is the profile a new model starts with, so the project rows check without
        // saying so that they leave it alone.
        std::uint8_t glyph_profile = 5;
    };
    // The saved names are ALPHA, CHIP_SYNTH_16 and SONG_02, and the selection starts from the
    // middle one, so +1 gives SONG_02 and -1 gives ALPHA. For glyph profiles only the sign counts:
    // +16 from 5 gives 0, like +1, whereas adding 16 modulo 6 would give 3.
    const HandedOver handed_over[] = {
        {"row 8 selects the next saved project", S::Project, 8, +1, {}, "SELECTED PROJECT [SONG_02]", false},
        {"row 8 selects the previous one", S::Project, 8, -1, {}, "SELECTED PROJECT [ALPHA]", false},
        {"row 9 saves", S::Project, 9, +1, {"save"}, "SAVED", false},
        {"row 10 saves this project, then the new one",
         S::Project,
         10,
         -1,
         {"save", "save"},
         "CREATED NEW BLANK PROJECT [SONG_01] IN projects/SONG_01/ (T01 C00->P00 READY)",
         true},
        {"row 11 selects the previous saved project", S::Project, 11, -1, {}, "SELECTED PROJECT [ALPHA]", false},
        {"row 11 selects the next one", S::Project, 11, +1, {}, "SELECTED PROJECT [SONG_02]", false},
        {"row 12 saves, then exports two song rows", S::Project, 12, +1, {"save", "export 2"}, "EXPORTED", false},
        {"mapping: the next glyph profile, wrapping", S::Mapping, 0, +1, {}, "READY", false, 0},
        {"mapping: a coarse step is the next one too", S::Mapping, 0, +16, {}, "READY", false, 0},
        {"mapping, backwards", S::Mapping, 0, -1, {}, "READY", false, 4},
    };
    for (const auto& c : handed_over) {
        SCOPED_TRACE(c.name);
        auto owned = std::make_unique<test::FakeProjectStore>();
        // Keeps a way to read the log after ownership passes to the model. Moving a unique_ptr
        // does not move the object it owns, so this reference stays valid as long as the model
        // lives.
        const test::FakeProjectStore& store = *owned;
        // Must come before the move below: afterwards owned is null, and store only allows
        // reading.
        owned->saved_projects = {"ALPHA", "CHIP_SYNTH_16", "SONG_02"};
        auto p = std::make_unique<TrackerModel>(ModelServices{.projects = std::move(owned)});
        p->active_screen = c.screen;
        p->project_cursor_row = c.row;
        p->edit_step(c.delta);
        EXPECT_EQ(store.actions(), c.store_actions);
        EXPECT_EQ(p->status_line, c.status_line);
        EXPECT_EQ(p->project_params, DEFAULT_PROJECT_PARAMS);
        EXPECT_EQ(p->last_value, 0);
        // Only whether anything was queued is compared, not how much, since sending a whole song
        // may take many commands.
        EXPECT_EQ(!p->pending_commands.empty(), c.queues_the_song);
        EXPECT_EQ(p->steam_input.glyph_profile(), c.glyph_profile);
        // The flag must be set by a mapping step alone; a project action that set it would turn an
        // automatic profile into a user's choice.
        EXPECT_EQ(p->steam_input.profile_chosen_by_user(), c.screen == S::Mapping);
    }
}

// Up and Down are coarse steps, Left and Right single ones. On the note column a coarse step is
// 12, so 0x3C becomes 0x48 or 0x30; on other columns it is 16, which gives 0x4C or 0x2C.
TEST(EditDirection, CoarseStepIsAnOctaveOnNotesOnly) {
    struct Case {
        std::size_t column;
        Direction direction;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {0, D::Up, 0x48}, {0, D::Down, 0x30}, {0, D::Left, 0x3B}, {0, D::Right, 0x3D},
        {1, D::Up, 0x4C}, {1, D::Down, 0x2C}, {2, D::Up, 0x4C},   {4, D::Down, 0x2C},
    };
    for (const auto& c : cases) {
        auto m = std::make_unique<TrackerModel>();
        m->active_screen = S::Phrase;
        m->phrase_cursor_col = c.column;
        m->set_current_cell_u8(0x3C);
        // Set by hand to imitate a half-typed byte, so that the last check proves the edit cleared
        // it rather than finding it already false.
        m->hex_entry_pending = true;
        m->edit_direction(c.direction);
        // Compares an optional with a byte, so a cell that had become absent fails here too.
        EXPECT_EQ(m->current_cell_u8(), c.expected) << "column " << c.column;
        EXPECT_FALSE(m->hex_entry_pending);
    }
}

// Each digit is written at once instead of waiting for a full byte. From 0x3C, typing 7 keeps the
// low digit and gives 0x7C; typing A then keeps the new high digit and gives 0x7A.
TEST(HexEntry, FirstDigitReplacesTheHighDigitSecondCompletesTheByte) {
    auto m = std::make_unique<TrackerModel>();
    m->active_screen = S::Phrase;
    m->phrase_cursor_col = 1;
    m->set_current_cell_u8(0x3C);
    m->input_hex_nibble(7);
    EXPECT_EQ(m->current_cell_u8(), std::uint8_t{0x7C});
    EXPECT_TRUE(m->hex_entry_pending);
    m->input_hex_nibble(0xA);
    EXPECT_EQ(m->current_cell_u8(), std::uint8_t{0x7A});
    EXPECT_FALSE(m->hex_entry_pending);
    EXPECT_EQ(m->last_value, 0x7A);
    // The initial write and both digits queue one command each, so the half-typed byte is sent out
    // as well.
    EXPECT_EQ(m->pending_commands.size(), 3u);

    // An empty cell counts as 0.
    m->move_cursor(D::Down);
    // The move went to the next step, whose velocity is absent; E becomes the high digit over a
    // low digit of 0.
    m->input_hex_nibble(0xE);
    EXPECT_EQ(m->current_cell_u8(), std::uint8_t{0xE0});
}

// The pending digit belongs to the cell where it was typed. If it survived the move, A would go
// into the low digit of the next step and give 0x0A instead of 0xA0.
TEST(HexEntry, ACursorMoveStartsANewByte) {
    auto m = std::make_unique<TrackerModel>();
    m->active_screen = S::Phrase;
    m->phrase_cursor_col = 1;
    m->set_current_cell_u8(0x3C);
    m->input_hex_nibble(7);
    m->move_cursor(D::Down);
    m->input_hex_nibble(0xA);
    EXPECT_EQ(m->phrases[0][0].velocity, std::uint8_t{0x7C});
    EXPECT_EQ(m->phrases[0][1].velocity, std::uint8_t{0xA0});
    // Completes the byte begun after the move, and the final check makes sure that the second
    // digit did not go back to the earlier step.
    m->input_hex_nibble(0xB);
    EXPECT_EQ(m->phrases[0][1].velocity, std::uint8_t{0xAB});
    EXPECT_EQ(m->phrases[0][0].velocity, std::uint8_t{0x7C});
}

TEST(HexEntry, EveryOtherGestureAbandonsTheFirstDigit) {
    // A new gesture on the model that should end digit entry belongs in this list; the name is
    // printed when its case fails.
    const std::pair<const char*, void (*)(TrackerModel&)> gestures[] = {
        {"move", [](TrackerModel& m) { m.move_cursor(D::Left); }},
        {"hop", [](TrackerModel& m) { m.navigate_screen(D::Up); }},
        {"option", [](TrackerModel& m) { m.opt_direction(D::Up); }},
        {"step", [](TrackerModel& m) { m.edit_step(1); }},
        {"edit direction", [](TrackerModel& m) { m.edit_direction(D::Up); }},
        {"tap", [](TrackerModel& m) { m.tap_edit(); }},
        {"clear", [](TrackerModel& m) { m.clear_cell(); }},
    };
    for (const auto& [name, gesture] : gestures) {
        auto m = std::make_unique<TrackerModel>();
        m->active_screen = S::Chain;
        m->chain_cursor_col = 1;
        // Leaves a byte half typed, which is the state that each gesture must end. Without it the
        // flag would be false from the start and the check would prove nothing.
        m->input_hex_nibble(7);
        gesture(*m);
        EXPECT_FALSE(m->hex_entry_pending) << name;
    }
}

// A gesture on one arranged cell, and the state it must leave.
struct GestureCase {
    const char* name;
    // Should set fields directly rather than through the editing functions: those queue commands,
    // and the runner expects to find only the gesture's own.
    void (*arrange)(TrackerModel&);
    // Looks at neighbouring fields as well as the target where a gesture could plausibly spill
    // over.
    void (*check)(const TrackerModel&);
    // Must be given even where the gesture changes nothing, because most screens send the
    // unchanged cell again.
    std::size_t tag;
};

// Taking the gesture as a member pointer lets tap and clear share one runner; it must take no
// arguments and return nothing.
void run_gesture_cases(std::span<const GestureCase> cases, void (TrackerModel::*gesture)()) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = std::make_unique<TrackerModel>();
        c.arrange(*m);
        (m.get()->*gesture)();
        c.check(*m);
        // Checks the count as well as the kind, so a gesture that queued its cell twice would
        // fail.
        EXPECT_EQ(only_command_tag(*m), c.tag);
    }
}

// A tap fills what is absent, never overwrites what is present, and runs the action on rows that
// have one. Cells that are always present are just sent again.
TEST(TapEdit, FillsEmptyCellsAndRunsRowActions) {
    const GestureCase cases[] = {
        {"song cell gets the last value",
         [](TrackerModel& m) {
             m.active_screen = S::Song;
             m.last_value = 0x2C;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.song_chains[0][0], std::uint8_t{0x2C}); }, TAG_SONG_CELL},
        {"filled song cell is kept",
         [](TrackerModel& m) {
             m.active_screen = S::Song;
             m.last_value = 0x2C;
             // The last value differs from the cell, so an overwrite would be visible. The song
             // command is still expected although nothing changed.
             m.song_chains[0][0] = 0x01;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.song_chains[0][0], std::uint8_t{0x01}); }, TAG_SONG_CELL},
        {"chain phrase gets the last value",
         [](TrackerModel& m) {
             m.active_screen = S::Chain;
             m.last_value = 0x3D;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.chains[0][0].phrase, std::uint8_t{0x3D}); }, TAG_CHAIN_ROW},
        {"chain transpose: nothing",
         [](TrackerModel& m) {
             m.active_screen = S::Chain;
             m.chain_cursor_col = 1;
             // The transpose is 0, but it is not optional and so does not count as empty; the last
             // value must not end up in it, nor in the phrase beside it.
             m.last_value = 0x3D;
         },
         [](const TrackerModel& m) { EXPECT_FALSE(m.chains[0][0].phrase || m.chains[0][0].transpose); }, TAG_CHAIN_ROW},
        {"phrase note fills note, velocity and instrument",
         [](TrackerModel& m) {
             m.active_screen = S::Phrase;
             // The tap takes the instrument from the active one, while note and velocity get the
             // fixed values 0x3C and 0x64, not the last value.
             m.active_instrument = 0x07;
         },
         [](const TrackerModel& m) {
             EXPECT_EQ(m.phrases[0][0].note, std::uint8_t{0x3C});
             EXPECT_EQ(m.phrases[0][0].velocity, std::uint8_t{0x64});
             EXPECT_EQ(m.phrases[0][0].instrument, std::uint8_t{0x07});
         },
         TAG_PHRASE_STEP},
        {"phrase note keeps a present velocity and instrument",
         [](TrackerModel& m) {
             m.active_screen = S::Phrase;
             m.active_instrument = 0x07;
             // The note is absent but its companions are not: each of the three is filled
             // separately, only where it is missing.
             m.phrases[0][0].velocity = 0x20;
             m.phrases[0][0].instrument = 0x11;
         },
         [](const TrackerModel& m) {
             EXPECT_EQ(m.phrases[0][0].note, std::uint8_t{0x3C});
             EXPECT_EQ(m.phrases[0][0].velocity, std::uint8_t{0x20});
             EXPECT_EQ(m.phrases[0][0].instrument, std::uint8_t{0x11});
         },
         TAG_PHRASE_STEP},
        {"filled phrase note changes nothing",
         [](TrackerModel& m) {
             m.active_screen = S::Phrase;
             m.active_instrument = 0x07;
             // A present note stops the whole fill, so velocity and instrument stay absent here,
             // unlike in the case where the note is missing.
             m.phrases[0][0].note = 0x40;
         },
         [](const TrackerModel& m) {
             EXPECT_EQ(m.phrases[0][0].note, std::uint8_t{0x40});
             EXPECT_FALSE(m.phrases[0][0].velocity || m.phrases[0][0].instrument);
         },
         TAG_PHRASE_STEP},
        {"phrase velocity",
         [](TrackerModel& m) {
             m.active_screen = S::Phrase;
             // Filling the companions works only from the note column; a tap on the velocity must
             // not create a note.
             m.phrase_cursor_col = 1;
         },
         [](const TrackerModel& m) {
             EXPECT_EQ(m.phrases[0][0].velocity, std::uint8_t{0x64});
             EXPECT_FALSE(m.phrases[0][0].note.has_value());
         },
         TAG_PHRASE_STEP},
        {"phrase instrument",
         [](TrackerModel& m) {
             m.active_screen = S::Phrase;
             m.phrase_cursor_col = 2;
             m.active_instrument = 0x3F;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.phrases[0][0].instrument, std::uint8_t{0x3F}); }, TAG_PHRASE_STEP},
        {"phrase FX2 value column makes ARP",
         [](TrackerModel& m) {
             m.active_screen = S::Phrase;
             // Column 6 is the value of fx[1], yet what the tap fills is that slot's absent
             // command, with 0. The neighbouring slots must stay absent.
             m.phrase_cursor_col = 6;
         },
         [](const TrackerModel& m) {
             EXPECT_EQ(m.phrases[0][0].fx[1].cmd, std::uint8_t{0});
             EXPECT_FALSE(m.phrases[0][0].fx[0].cmd || m.phrases[0][0].fx[2].cmd);
         },
         TAG_PHRASE_STEP},
        {"phrase FX3 command kept",
         [](TrackerModel& m) {
             m.active_screen = S::Phrase;
             m.phrase_cursor_col = 7;
             // Command 0x0F is kept, since a tap supplies 0 only where there is no command.
             m.phrases[0][0].fx[2].cmd = 0x0F;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.phrases[0][0].fx[2].cmd, std::uint8_t{0x0F}); }, TAG_PHRASE_STEP},
        {"table velocity",
         [](TrackerModel& m) {
             m.active_screen = S::Table;
             m.table_cursor_col = 1;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.tables[0][0].velocity, std::uint8_t{0x64}); }, TAG_TABLE_ROW},
        {"table FX1 value column",
         [](TrackerModel& m) {
             m.active_screen = S::Table;
             // Column 3 is the value of fx[0] in a table, and as in a phrase a tap there fills the
             // command of the same slot.
             m.table_cursor_col = 3;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.tables[0][0].fx[0].cmd, std::uint8_t{0}); }, TAG_TABLE_ROW},
        {"table FX3 command",
         [](TrackerModel& m) {
             m.active_screen = S::Table;
             m.table_cursor_col = 6;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.tables[0][0].fx[2].cmd, std::uint8_t{0}); }, TAG_TABLE_ROW},
        {"table transpose: nothing", [](TrackerModel& m) { m.active_screen = S::Table; },
         [](const TrackerModel& m) { EXPECT_FALSE(m.tables[0][0].transpose || m.tables[0][0].velocity); },
         TAG_TABLE_ROW},
        {"mixer mute toggles",
         [](TrackerModel& m) {
             m.active_screen = S::Mixer;
             m.mixer_cursor_row = 2;
             // Solo is on beforehand to show that a tap flips mute alone and does not replace the
             // pair.
             m.mixer[0].solo = true;
         },
         [](const TrackerModel& m) { EXPECT_TRUE(m.mixer[0].mute && m.mixer[0].solo); }, TAG_STRIP},
        {"mixer volume re-sent", [](TrackerModel& m) { m.active_screen = S::Mixer; },
         [](const TrackerModel& m) { EXPECT_EQ(m.mixer[0].volume, 0xD8); }, TAG_STRIP},
        {"theme reset row",
         [](TrackerModel& m) {
             m.active_screen = S::Theme;
             m.theme_cursor_row = 8;
             m.theme.rgb[2] = {0, 0, 0};
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.theme.rgb, DEFAULT_THEME_RGB); }, NO_COMMAND},
        {"theme colour: nothing",
         [](TrackerModel& m) {
             m.active_screen = S::Theme;
             // Black is a real colour, not an empty cell, so a tap must neither fill it nor
             // restore the default.
             m.theme.rgb[0] = {0, 0, 0};
         },
         [](const TrackerModel& m) {
             EXPECT_EQ(m.theme.rgb[0], (Rgb{0, 0, 0}));
         },
         NO_COMMAND},
        {"instrument cutoff: re-sent",
         [](TrackerModel& m) {
             m.active_screen = S::Instrument;
             m.inst_cursor_row = 8;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.instruments[0].cutoff, 0xE0); }, TAG_INSTRUMENT},
        {"modulators: re-sent", [](TrackerModel& m) { m.active_screen = S::Modulators; },
         [](const TrackerModel& m) { EXPECT_EQ(m.instruments[0].modulators, DEFAULT_MODULATORS); }, TAG_INSTRUMENT},
        {"track fx: re-sent", [](TrackerModel& m) { m.active_screen = S::TrackFx; },
         [](const TrackerModel& m) { EXPECT_EQ(m.track_fx[0].params, DEFAULT_TRACK_FX_PARAMS); }, TAG_TRACK_FX},
        {"global fx: re-sent", [](TrackerModel& m) { m.active_screen = S::GlobalFx; },
         [](const TrackerModel& m) { EXPECT_EQ(m.global_fx, DEFAULT_GLOBAL_FX); }, TAG_GLOBAL_FX},
        {"project parameter row re-sends the tempo",
         [](TrackerModel& m) {
             m.active_screen = S::Project;
             m.project_cursor_row = 3;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.project_params, DEFAULT_PROJECT_PARAMS); }, TAG_TEMPO},
        {"project browse row opens the browser",
         [](TrackerModel& m) {
             m.active_screen = S::Project;
             // Opening the browser queues nothing, whereas a tap on a parameter row queues the
             // tempo.
             m.project_cursor_row = 8;
         },
         [](const TrackerModel& m) { EXPECT_TRUE(m.browser_open); }, NO_COMMAND},
        {"delete dialog on CANCEL closes",
         [](TrackerModel& m) {
             m.active_screen = S::Project;
             // An open dialog takes the tap before the row under the cursor does. Only the closing
             // is checked, together with the tempo command that follows it.
             m.delete_dialog_open = true;
         },
         [](const TrackerModel& m) { EXPECT_FALSE(m.delete_dialog_open); }, TAG_TEMPO},
        {"mapping steps to the next glyph profile", [](TrackerModel& m) { m.active_screen = S::Mapping; },
         [](const TrackerModel& m) {
             EXPECT_EQ(m.steam_input.glyph_profile(), 0);  // from the desktop keyboard's, 5, wrapping
             EXPECT_TRUE(m.steam_input.profile_chosen_by_user());
         },
         NO_COMMAND},
    };
    run_gesture_cases(cases, &TrackerModel::tap_edit);
}

// Shows that the tap can be repeated: the first fills the note and takes instrument 0x07, and the
// second finds a note and leaves everything alone.
TEST(TapEdit, TwiceOnAnEmptyNoteChangesNothingMore) {
    auto m = std::make_unique<TrackerModel>();
    m->active_screen = S::Phrase;
    m->active_instrument = 0x07;
    m->tap_edit();
    // Changed between the taps so that a second fill would show up as 0x09.
    m->active_instrument = 0x09;
    m->tap_edit();
    EXPECT_EQ(m->phrases[0][0].note, std::uint8_t{0x3C});
    EXPECT_EQ(m->phrases[0][0].instrument, std::uint8_t{0x07});
}

// Stands apart from the table because run_gesture_cases accepts at most one command, and this tap
// queues 17: 1 for the instrument and 16 for the steps.
TEST(TapEdit, InstrumentParamARowAutoSlices) {
    auto m = std::make_unique<TrackerModel>();
    m->active_screen = S::Instrument;
    m->inst_cursor_row = 3;
    m->tap_edit();
    EXPECT_EQ(m->instruments[0].engine, 4);
    EXPECT_EQ(m->pending_commands.size(), 17u);  // the instrument and the sixteen steps, no extra re-send
}

// What clearing means depends on the cell: optional bytes become absent, transposes and sends go
// to 0, and volume, pan, effect parameters and colours return to a set value. Instrument,
// modulator and project bytes stay as they are and are only sent again.
TEST(ClearCell, EmptiesOrRestoresTheCell) {
    const GestureCase cases[] = {
        {"song cell",
         [](TrackerModel& m) {
             m.active_screen = S::Song;
             m.song_chains[0][0] = 0x05;
         },
         [](const TrackerModel& m) { EXPECT_FALSE(m.song_chains[0][0].has_value()); }, TAG_SONG_CELL},
        {"chain phrase",
         [](TrackerModel& m) {
             m.active_screen = S::Chain;
             // Both halves of the chain row are filled, so clearing the phrase can be seen to
             // leave the transpose at 0x0C. The next case does the reverse.
             m.chains[0][0] = {0x05, 0x0C};
         },
         [](const TrackerModel& m) {
             EXPECT_FALSE(m.chains[0][0].phrase.has_value());
             EXPECT_EQ(m.chains[0][0].transpose, 0x0C);
         },
         TAG_CHAIN_ROW},
        {"chain transpose",
         [](TrackerModel& m) {
             m.active_screen = S::Chain;
             m.chain_cursor_col = 1;
             // A transpose cannot be absent, so clearing it means 0.
             m.chains[0][0] = {0x05, 0x0C};
         },
         [](const TrackerModel& m) {
             EXPECT_EQ(m.chains[0][0].phrase, std::uint8_t{0x05});
             EXPECT_EQ(m.chains[0][0].transpose, 0);
         },
         TAG_CHAIN_ROW},
        {"phrase velocity",
         [](TrackerModel& m) {
             m.active_screen = S::Phrase;
             m.phrase_cursor_col = 1;
             m.phrases[0][0].note = 0x3C;
             m.phrases[0][0].velocity = 0x64;
         },
         [](const TrackerModel& m) {
             EXPECT_FALSE(m.phrases[0][0].velocity.has_value());
             EXPECT_EQ(m.phrases[0][0].note, std::uint8_t{0x3C});
         },
         TAG_PHRASE_STEP},
        {"phrase instrument",
         [](TrackerModel& m) {
             m.active_screen = S::Phrase;
             m.phrase_cursor_col = 2;
             m.phrases[0][0].instrument = 1;
         },
         [](const TrackerModel& m) { EXPECT_FALSE(m.phrases[0][0].instrument.has_value()); }, TAG_PHRASE_STEP},
        {"phrase FX2 from its value column",
         [](TrackerModel& m) {
             m.active_screen = S::Phrase;
             // The cursor is on the value of fx[1], but command and value are cleared together: a
             // value left behind would have no command to belong to.
             m.phrase_cursor_col = 6;
             // The slot before is filled too, to show that only the one under the cursor is
             // cleared.
             m.phrases[0][0].fx[0] = {0x03, 0x90};
             m.phrases[0][0].fx[1] = {0x05, 0x60};
         },
         [](const TrackerModel& m) {
             EXPECT_FALSE(m.phrases[0][0].fx[1].cmd.has_value());
             EXPECT_EQ(m.phrases[0][0].fx[1].val, 0);
             EXPECT_EQ(m.phrases[0][0].fx[0].val, 0x90);
         },
         TAG_PHRASE_STEP},
        {"table transpose",
         [](TrackerModel& m) {
             m.active_screen = S::Table;
             m.tables[0][0].transpose = 0xF4;
             // Kept non-empty to prove that clearing column 0 does not empty the whole table row.
             m.tables[0][0].velocity = 1;
         },
         [](const TrackerModel& m) {
             EXPECT_EQ(m.tables[0][0].transpose, 0);
             EXPECT_EQ(m.tables[0][0].velocity, std::uint8_t{1});
         },
         TAG_TABLE_ROW},
        {"table velocity",
         [](TrackerModel& m) {
             m.active_screen = S::Table;
             m.table_cursor_col = 1;
             m.tables[0][0].velocity = 1;
         },
         [](const TrackerModel& m) { EXPECT_FALSE(m.tables[0][0].velocity.has_value()); }, TAG_TABLE_ROW},
        {"table FX3 from its command column",
         [](TrackerModel& m) {
             m.active_screen = S::Table;
             // The same slot-wide clearing, this time started from the command column: 2 + 2 * 2 =
             // 6 is the command of fx[2].
             m.table_cursor_col = 6;
             m.tables[0][0].fx[2] = {0x01, 0x22};
         },
         [](const TrackerModel& m) {
             EXPECT_FALSE(m.tables[0][0].fx[2].cmd.has_value());
             EXPECT_EQ(m.tables[0][0].fx[2].val, 0);
         },
         TAG_TABLE_ROW},
        {"mixer volume to D8",
         [](TrackerModel& m) {
             m.active_screen = S::Mixer;
             // Clearing gives 0xD8, the level a new model has, and not silence.
             m.mixer[0].volume = 0x10;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.mixer[0].volume, 0xD8); }, TAG_STRIP},
        {"mixer pan to 80",
         [](TrackerModel& m) {
             m.active_screen = S::Mixer;
             m.mixer_cursor_row = 1;
             m.mixer[0].pan = 0x10;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.mixer[0].pan, 0x80); }, TAG_STRIP},
        {"mixer mute and solo off",
         [](TrackerModel& m) {
             m.active_screen = S::Mixer;
             m.mixer_cursor_row = 2;
             // Clearing switches both flags off together, unlike a tap, which toggles only mute.
             m.mixer[0].mute = m.mixer[0].solo = true;
         },
         [](const TrackerModel& m) { EXPECT_FALSE(m.mixer[0].mute || m.mixer[0].solo); }, TAG_STRIP},
        {"mixer chorus send to 0, not its default",
         [](TrackerModel& m) {
             m.active_screen = S::Mixer;
             // Row 3 is the chorus send. The reverb send is checked at 0x24, its starting value,
             // to show that the other sends are not zeroed with it.
             m.mixer_cursor_row = 3;
         },
         [](const TrackerModel& m) {
             EXPECT_EQ(m.mixer[0].send_chorus, 0);
             EXPECT_EQ(m.mixer[0].send_reverb, 0x24);
         },
         TAG_STRIP},
        {"mixer reverb send to 0",
         [](TrackerModel& m) {
             m.active_screen = S::Mixer;
             // The previous case saw this send at 0x24 in a new model, so reaching 0 here is a
             // real change.
             m.mixer_cursor_row = 5;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.mixer[0].send_reverb, 0); }, TAG_STRIP},
        {"track fx parameter to its default",
         [](TrackerModel& m) {
             m.active_screen = S::TrackFx;
             m.active_track = 3;
             m.track_fx_cursor_row = 3;
             // Zero is a valid parameter, so it is replaced by the default 0x60 only because the
             // row was cleared. Its neighbour, set to 0x11, must keep that value.
             m.track_fx[3].params[3] = 0x00;
             m.track_fx[3].params[4] = 0x11;
         },
         [](const TrackerModel& m) {
             EXPECT_EQ(m.track_fx[3].params[3], 0x60);
             EXPECT_EQ(m.track_fx[3].params[4], 0x11);
         },
         TAG_TRACK_FX},
        {"global fx byte to its default",
         [](TrackerModel& m) {
             m.active_screen = S::GlobalFx;
             m.global_fx_cursor_row = 10;
             // Clearing restores this row's own default, 0xD0, and not a common value for all
             // bytes.
             m.global_fx[10] = 0;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.global_fx[10], 0xD0); }, TAG_GLOBAL_FX},
        {"theme colour row",
         [](TrackerModel& m) {
             m.active_screen = S::Theme;
             m.theme_cursor_row = 6;
             // The cursor is on the middle component, but clearing restores the whole colour: all
             // three components of row 6 must come back.
             m.theme_cursor_col = 1;
             m.theme.rgb[6] = {0, 0, 0};
             // A second changed colour shows that clearing a colour row stops at that row, unlike
             // clearing row 8, which restores the entire palette.
             m.theme.rgb[5] = {0, 0, 0};
         },
         [](const TrackerModel& m) {
             EXPECT_EQ(m.theme.rgb[6], (Rgb{0xFF, 0xB8, 0x4D}));
             EXPECT_EQ(m.theme.rgb[5], (Rgb{0, 0, 0}));
         },
         NO_COMMAND},
        {"theme reset row",
         [](TrackerModel& m) {
             m.active_screen = S::Theme;
             m.theme_cursor_row = 8;
             m.theme.rgb[0] = {0, 0, 0};
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.theme.rgb, DEFAULT_THEME_RGB); }, NO_COMMAND},
        {"instrument: nothing but a re-send",
         [](TrackerModel& m) {
             m.active_screen = S::Instrument;
             m.instruments[0].cutoff = 1;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.instruments[0].cutoff, 1); }, TAG_INSTRUMENT},
        {"modulators: nothing but a re-send",
         [](TrackerModel& m) {
             m.active_screen = S::Modulators;
             // This is the byte under the cursor, and it still keeps 9: a modulator has neither an
             // empty state nor a restored default when cleared.
             m.instruments[0].modulators[0][0] = 9;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.instruments[0].modulators[0][0], 9); }, TAG_INSTRUMENT},
        {"project parameter row: nothing but the tempo",
         [](TrackerModel& m) {
             m.active_screen = S::Project;
             // The byte under the cursor again, this time the whole part of the tempo; clearing
             // must not return it to its default.
             m.project_params[0] = 0x90;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.project_params[0], 0x90); }, TAG_TEMPO},
        {"delete dialog closes",
         [](TrackerModel& m) {
             m.active_screen = S::Project;
             m.delete_dialog_open = true;
             // The cursor is placed on a project action row to show that an open dialog takes the
             // clear first: it closes, and the one command queued is the tempo.
             m.project_cursor_row = 11;
         },
         [](const TrackerModel& m) { EXPECT_FALSE(m.delete_dialog_open); }, TAG_TEMPO},
    };
    run_gesture_cases(cases, &TrackerModel::clear_cell);
}

}  // namespace
}  // namespace quillmoth::state
