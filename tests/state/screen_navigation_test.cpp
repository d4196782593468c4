// The screen map, screen hops with their side effects, cursor ranges and the quick selection change.
#include "state/screen_map.hpp"
#include "state/tracker_model.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace quillmoth::state {
namespace {

using D = Direction;
using S = ScreenId;

// Lets the tests below try each direction on a screen, including those that have no neighbour.
constexpr std::array<Direction, 4> ALL_DIRECTIONS = {D::Up, D::Down, D::Left, D::Right};

// A model without services on the given screen. Navigation and cursor moves work in memory, so
// these tests need neither a store nor a scratch folder.
std::unique_ptr<TrackerModel> model_on(ScreenId screen) {
    auto m = std::make_unique<TrackerModel>();
    m->active_screen = screen;
    return m;
}

// Fixes the whole map as numbers. Mixer, for example, has {0, 9, 255, 4}: Mapping above, TrackFx
// below, nothing to the left and Song to the right. The map is not symmetric: Mixer leads down to
// TrackFx, but up from TrackFx is Phrase, so a way back cannot be derived by reversing a
// direction.
TEST(ScreenMap, PackedNeighboursOfEveryScreen) {
    // up, down, left, right; 255 = none. Screen values: Mapping 0, Project 1, Theme 2, Mixer 3, Song 4,
    // Chain 5, Phrase 6, Instrument 7, Table 8, TrackFx 9, GlobalFx 10, Modulators 11.
    const std::pair<ScreenId, std::array<std::uint8_t, 4>> cases[] = {
        {S::Mapping, {255, 3, 255, 1}}, {S::Project, {255, 4, 0, 2}},      {S::Theme, {255, 255, 1, 255}},
        {S::Mixer, {0, 9, 255, 4}},     {S::Song, {1, 255, 3, 5}},         {S::Chain, {255, 255, 4, 6}},
        {S::Phrase, {255, 9, 5, 7}},    {S::Instrument, {255, 11, 6, 8}},  {S::Table, {255, 255, 7, 255}},
        {S::TrackFx, {6, 10, 3, 11}},   {S::GlobalFx, {9, 255, 255, 255}}, {S::Modulators, {7, 255, 9, 255}},
    };
    for (const auto& [screen, packed] : cases) {
        SCOPED_TRACE(screen_name(screen));
        EXPECT_EQ(neighbors(screen).packed(), packed);
    }
}

TEST(ScreenMap, NavigateFollowsTheMapFromEveryScreen) {
    for (std::size_t s = 0; s < NUM_SCREENS; ++s) {
        for (const auto d : ALL_DIRECTIONS) {
            // Relies on the screen values running from 0 without gaps, as listed in the test
            // above.
            const auto from = static_cast<ScreenId>(s);
            auto m = model_on(from);
            m->navigate_screen(d);
            // Where the map has no neighbour the model stays on its screen, which value_or(from)
            // expresses.
            EXPECT_EQ(m->active_screen, neighbors(from).toward(d).value_or(from)) << screen_name(from);
            EXPECT_TRUE(m->pending_commands.empty());
        }
    }
}

// A hop can also carry the selection along: tracks pass between mixer, song and track effects, and
// a move to the right opens what the cursor points at.
TEST(NavigateScreen, DrillDownAndTrackSharingSideEffects) {
    struct Case {
        const char* name;
        ScreenId from;
        Direction direction;
        void (*arrange)(TrackerModel&);
        void (*check)(const TrackerModel&);
    };
    // Where the cursor is on an empty cell, the previous chain, phrase or instrument must stay
    // selected. The instrument case shows the reduction to 64 slots: 0x45 is 69, and 69 modulo 64
    // is 5.
    const Case cases[] = {
        {"mixer right shares its track", S::Mixer, D::Right, [](TrackerModel& m) { m.mixer_cursor_track = 7; },
         [](const TrackerModel& m) {
             EXPECT_EQ(m.active_track, 7u);
             EXPECT_EQ(m.song_cursor_track, 7u);
         }},
        {"mixer down opens the mixer's track", S::Mixer, D::Down, [](TrackerModel& m) { m.mixer_cursor_track = 9; },
         [](const TrackerModel& m) {
             EXPECT_EQ(m.active_track, 9u);
             EXPECT_EQ(m.song_cursor_track, 9u);
         }},
        {"song left", S::Song, D::Left,
         [](TrackerModel& m) {
             m.song_cursor_track = 5;
             m.mixer_cursor_track = 2;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.mixer_cursor_track, 5u); }},
        {"track fx left", S::TrackFx, D::Left, [](TrackerModel& m) { m.active_track = 11; },
         [](const TrackerModel& m) { EXPECT_EQ(m.mixer_cursor_track, 11u); }},
        {"song right over a chain", S::Song, D::Right,
         [](TrackerModel& m) {
             m.song_cursor_row = 6;
             m.song_cursor_track = 4;
             m.song_chains[6][4] = 0x42;
         },
         [](const TrackerModel& m) {
             EXPECT_EQ(m.active_chain, 0x42);
             EXPECT_EQ(m.active_track, 4u);
         }},
        {"song right over an empty cell keeps the chain", S::Song, D::Right,
         [](TrackerModel& m) {
             m.active_chain = 0x17;
             m.song_cursor_track = 3;
         },
         [](const TrackerModel& m) {
             EXPECT_EQ(m.active_chain, 0x17);
             EXPECT_EQ(m.active_track, 3u);
         }},
        {"chain right over a phrase", S::Chain, D::Right,
         [](TrackerModel& m) {
             m.active_chain = 0x30;
             m.chain_cursor_row = 9;
             m.chains[0x30][9].phrase = 0x99;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.active_phrase, 0x99); }},
        {"chain right over an empty row", S::Chain, D::Right, [](TrackerModel& m) { m.active_phrase = 0x21; },
         [](const TrackerModel& m) { EXPECT_EQ(m.active_phrase, 0x21); }},
        {"phrase right takes the instrument modulo 64", S::Phrase, D::Right,
         [](TrackerModel& m) {
             m.active_phrase = 0x12;
             m.phrase_cursor_step = 0xE;
             m.phrases[0x12][0xE].instrument = 0x45;
         },
         [](const TrackerModel& m) { EXPECT_EQ(m.active_instrument, 0x05); }},
        {"phrase right over a step without instrument", S::Phrase, D::Right,
         [](TrackerModel& m) { m.active_instrument = 0x0C; },
         [](const TrackerModel& m) { EXPECT_EQ(m.active_instrument, 0x0C); }},
        {"instrument right opens its table", S::Instrument, D::Right,
         [](TrackerModel& m) { m.active_instrument = 0x2A; },
         [](const TrackerModel& m) { EXPECT_EQ(m.active_table, 0x2A); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = model_on(c.from);
        c.arrange(*m);
        m->navigate_screen(c.direction);
        // Dereferencing is valid because each case uses a direction that has a neighbour. A new
        // case without one would read an empty optional.
        EXPECT_EQ(m->active_screen, *neighbors(c.from).toward(c.direction));
        c.check(*m);
    }
}

TEST(NavigateScreen, AbandonsHalfTypedValueButNotWhileADialogIsOpen) {
    auto m = model_on(S::Song);
    m->hex_entry_pending = true;
    m->navigate_screen(D::Right);
    EXPECT_EQ(m->active_screen, S::Chain);
    EXPECT_FALSE(m->hex_entry_pending);

    // The two passes open either the browser or the delete dialog, so each is shown to block
    // navigation by itself.
    for (const bool browser : {false, true}) {
        auto blocked = model_on(S::Project);
        blocked->browser_open = browser;
        blocked->delete_dialog_open = !browser;
        blocked->hex_entry_pending = true;
        // Project has neighbours below, left and right, so an unblocked hop would leave the
        // screen. The half-typed value also has to survive.
        for (const auto d : ALL_DIRECTIONS)
            blocked->navigate_screen(d);
        EXPECT_EQ(blocked->active_screen, S::Project);
        EXPECT_TRUE(blocked->hex_entry_pending);
    }
}

// Every cursor axis of every screen stops at both ends.
TEST(MoveCursor, StopsAtBothEndsOfEveryRange) {
    // One cursor range: the screen, the axis, its last valid index, and functions that read and
    // write the field behind it.
    struct Axis {
        ScreenId screen;
        bool vertical;
        std::size_t max;
        std::size_t (*get)(const TrackerModel&);
        void (*set)(TrackerModel&, std::size_t);
    };
// Builds an Axis for a named model field. The lambdas capture nothing, so they convert to plain
// function pointers. The casts through std::size_t let fields of different integer types share one
// table.
#define QM_AXIS(screen, vertical, max, field)                                                           \
    Axis {                                                                                              \
        screen, vertical, max, [](const TrackerModel& m) { return static_cast<std::size_t>(m.field); }, \
            [](TrackerModel& m, std::size_t v) { m.field = static_cast<decltype(m.field)>(v); }         \
    }
    // The maximum is the last index, not the count: 15 stands for 16 tracks. Instrument moves
    // sideways through active_instrument itself, up to 63. Project and GlobalFx have no column
    // entry because sideways moves edit values there, which a later test covers.
    const Axis axes[] = {
        QM_AXIS(S::Mapping, true, 11, mapping_cursor_row),    QM_AXIS(S::Project, true, 12, project_cursor_row),
        QM_AXIS(S::Theme, true, 8, theme_cursor_row),         QM_AXIS(S::Theme, false, 2, theme_cursor_col),
        QM_AXIS(S::Mixer, true, 5, mixer_cursor_row),         QM_AXIS(S::Mixer, false, 15, mixer_cursor_track),
        QM_AXIS(S::Song, true, 31, song_cursor_row),          QM_AXIS(S::Song, false, 15, song_cursor_track),
        QM_AXIS(S::Chain, true, 15, chain_cursor_row),        QM_AXIS(S::Chain, false, 1, chain_cursor_col),
        QM_AXIS(S::Phrase, true, 15, phrase_cursor_step),     QM_AXIS(S::Phrase, false, 8, phrase_cursor_col),
        QM_AXIS(S::Instrument, true, 14, inst_cursor_row),    QM_AXIS(S::Instrument, false, 63, active_instrument),
        QM_AXIS(S::Table, true, 15, table_cursor_row),        QM_AXIS(S::Table, false, 7, table_cursor_col),
        QM_AXIS(S::TrackFx, true, 11, track_fx_cursor_row),   QM_AXIS(S::TrackFx, false, 15, active_track),
        QM_AXIS(S::GlobalFx, true, 11, global_fx_cursor_row), QM_AXIS(S::Modulators, true, 3, mod_cursor_row),
        QM_AXIS(S::Modulators, false, 4, mod_cursor_col),
    };
#undef QM_AXIS
    for (const auto& axis : axes) {
        SCOPED_TRACE(testing::Message() << screen_name(axis.screen) << (axis.vertical ? " rows" : " columns"));
        const Direction lower = axis.vertical ? D::Up : D::Left;
        const Direction higher = axis.vertical ? D::Down : D::Right;
        // Two moves at each end: one that starts on the limit and must stay, and one that starts
        // next to it and must reach it. At 0 this also catches an unsigned index wrapping to a
        // huge value. With a maximum of 1 the last move runs from 0 to 1.
        const std::pair<std::size_t, Direction> moves[] = {
            {0, lower},
            {1, lower},
            {axis.max, higher},
            {axis.max - 1, higher},
        };
        for (const auto& [start, direction] : moves) {
            auto m = model_on(axis.screen);
            axis.set(*m, start);
            m->move_cursor(direction);
            EXPECT_EQ(axis.get(*m), direction == lower ? 0u : axis.max) << "from " << start;
            EXPECT_TRUE(m->pending_commands.empty());
        }
    }
}

TEST(MoveCursor, TrackMovesAreSharedBySongMixerAndTrackFx) {
    for (const auto screen : {S::Song, S::Mixer, S::TrackFx}) {
        auto m = model_on(screen);
        // Three steps right and one left end at track 2. The three fields must agree, whichever
        // screen made the moves.
        for (int i = 0; i < 3; ++i)
            m->move_cursor(D::Right);
        m->move_cursor(D::Left);
        EXPECT_EQ(m->active_track, 2u) << screen_name(screen);
        EXPECT_EQ(m->song_cursor_track, 2u);
        EXPECT_EQ(m->mixer_cursor_track, 2u);
    }
}

TEST(MoveCursor, ClearsAHalfTypedValue) {
    auto m = model_on(S::Chain);
    m->hex_entry_pending = true;
    m->move_cursor(D::Up);  // already at the top: nothing moves, the pending digit is still dropped
    EXPECT_FALSE(m->hex_entry_pending);
}

TEST(MoveCursor, ProjectAndGlobalFxSidewaysEditTheValue) {
    auto m = model_on(S::Project);
    // The value in this row starts at 6: right gives 7, and two moves left give 5. Each of the
    // three edits queues a command, unlike a plain cursor move.
    m->project_cursor_row = 2;
    m->move_cursor(D::Right);
    EXPECT_EQ(m->project_params[2], 7);
    m->move_cursor(D::Left);
    m->move_cursor(D::Left);
    EXPECT_EQ(m->project_params[2], 5);
    EXPECT_EQ(m->pending_commands.size(), 3u);

    auto g = model_on(S::GlobalFx);
    g->global_fx_cursor_row = 11;
    g->move_cursor(D::Right);  // 0xFF stays 0xFF
    g->move_cursor(D::Left);
    // A wrap past 0xFF to 0x00 could not end at 0xFE after one step back, so this shows that the
    // upper end is clamped.
    EXPECT_EQ(g->global_fx[11], 0xFE);
}

TEST(MoveCursor, DeleteDialogChoiceAndBrowserClose) {
    auto m = model_on(S::Project);
    m->delete_dialog_open = true;
    // Right and Down choose 1, Left and Up choose 0. Repeating a direction stays put instead of
    // toggling, and the row cursor behind the dialog must not move.
    const std::pair<Direction, std::size_t> steps[] = {
        {D::Right, 1}, {D::Right, 1}, {D::Up, 0}, {D::Down, 1}, {D::Left, 0}, {D::Left, 0}, {D::Down, 1},
    };
    for (const auto& [direction, choice] : steps) {
        m->move_cursor(direction);
        EXPECT_EQ(m->delete_choice, choice);
    }
    EXPECT_EQ(m->project_cursor_row, 0u);
    EXPECT_TRUE(m->delete_dialog_open);

    auto b = model_on(S::Project);
    b->browser_open = true;
    b->move_cursor(D::Down);  // steps through the saved projects, not the rows
    EXPECT_EQ(b->project_cursor_row, 0u);
    // With the browser open, Left closes it and does not edit the value in the current row.
    b->move_cursor(D::Left);
    EXPECT_FALSE(b->browser_open);
}

TEST(OptDirection, StepsTheActiveSelectionAndClamps) {
    struct Case {
        ScreenId screen;
        Direction direction;
        std::uint8_t start, expected;
    };
    // Up and Down change the selection by 0x10, Right and Left by 1. Chain and phrase stop at
    // 0xFF, instrument and table at 0x3F: 0x35 plus 0x10 would be 0x45 and becomes 0x3F.
    // Modulators changes the selected instrument.
    const Case cases[] = {
        {S::Chain, D::Up, 0xF8, 0xFF},         {S::Chain, D::Down, 0x10, 0x00},    {S::Chain, D::Right, 0xFF, 0xFF},
        {S::Phrase, D::Left, 0x10, 0x0F},      {S::Phrase, D::Left, 0x00, 0x00},   {S::Phrase, D::Up, 0x20, 0x30},
        {S::Instrument, D::Right, 0x3F, 0x3F}, {S::Instrument, D::Up, 0x35, 0x3F}, {S::Modulators, D::Down, 0x13, 0x03},
        {S::Modulators, D::Right, 0x04, 0x05}, {S::Table, D::Down, 0x05, 0x00},    {S::Table, D::Up, 0x3A, 0x3F},
    };
    for (const auto& c : cases) {
        auto m = model_on(c.screen);
        m->active_chain = m->active_phrase = m->active_instrument = m->active_table = c.start;
        m->opt_direction(c.direction);
        // Picks the field that the screen is meant to change. Instrument and Modulators share the
        // last branch.
        const std::uint8_t changed = c.screen == S::Chain    ? m->active_chain
                                     : c.screen == S::Phrase ? m->active_phrase
                                     : c.screen == S::Table  ? m->active_table
                                                             : m->active_instrument;
        EXPECT_EQ(changed, c.expected) << screen_name(c.screen) << " from " << int(c.start);
    }
}

TEST(OptDirection, DoesNothingOnOtherScreens) {
    // The seven screens without a selection to step; the other five are covered by the test above.
    for (const auto screen : {S::Song, S::Mixer, S::Project, S::TrackFx, S::GlobalFx, S::Theme, S::Mapping}) {
        auto m = model_on(screen);
        m->active_chain = m->active_phrase = 0x40;
        m->active_instrument = m->active_table = 0x20;
        for (const auto d : ALL_DIRECTIONS)
            m->opt_direction(d);
        // The untouched values add up to 0x40 + 0x40 + 0x20 + 0x20 = 0xC0. The bytes are promoted
        // to int before the addition, so the sum cannot wrap.
        EXPECT_EQ(m->active_chain + m->active_phrase + m->active_instrument + m->active_table, 0xC0)
            << screen_name(screen);
    }
}

}  // namespace
}  // namespace quillmoth::state
