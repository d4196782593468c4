// Steam Input into the model: each event of a poll and their order, and the glyph profile the user steps.
#include "state/tracker_model.hpp"

#include "support/fake_project_store.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace quillmoth::state {
namespace {

using S = ScreenId;
using steam::SteamInputPoll;

constexpr int EMPTY = -1;
constexpr std::uint8_t SEED = 0x21;  // last_value of every case: what a tap writes into an empty cell
constexpr std::uint8_t UP = 0, DOWN = 1, LEFT = 2, RIGHT = 3;

// Names in the variant's order.
constexpr std::array<const char*, std::variant_size_v<EngineCommand>> COMMAND_NAMES = {
    "Transport",  "SetTempo",    "SetSongCell", "SetChainRow",   "SetPhraseStep",  "SetInstrument",   "SetChannelStrip",
    "SetTrackFx", "SetGlobalFx", "SetTableRow", "PreviewNoteOn", "PreviewNoteOff", "ClearSongMirror",
};

std::vector<std::string> command_names(const TrackerModel& m) {
    std::vector<std::string> names;
    for (const EngineCommand& command : m.pending_commands) {
        names.emplace_back(COMMAND_NAMES[command.index()]);
    }
    return names;
}

int song_cell(const TrackerModel& m, std::size_t row, std::size_t track) {
    const OptByte& cell = m.song_chains[row][track];
    return cell ? *cell : EMPTY;
}

struct Fixture {
    test::FakeProjectStore* store = nullptr;
    std::unique_ptr<TrackerModel> model;
};

// The song screen, cursor on row 0 / track 0 (an empty cell), a project store that records its calls.
Fixture song_screen_model() {
    auto owned = std::make_unique<test::FakeProjectStore>();
    Fixture f;
    f.store = owned.get();
    f.model = std::make_unique<TrackerModel>(ModelServices{.projects = std::move(owned)});
    f.model->last_value = SEED;
    return f;
}

void make_sampler(TrackerModel& m) {
    m.instruments[0].engine = static_cast<std::uint8_t>(InstrumentEngineKind::Sampler);
}

struct PollCase {
    const char* name;
    void (*setup)(TrackerModel&);
    SteamInputPoll poll;
    std::vector<std::string> commands;
    std::vector<std::string> store_actions;
    void (*check)(const TrackerModel&);
};

void nothing(TrackerModel&) {}
void no_check(const TrackerModel&) {}
void cell_44(TrackerModel& m) { m.song_chains[0][0] = 0x44; }

const PollCase POLL_CASES[] = {
    {"an empty poll changes nothing",
     nothing,
     {},
     {},
     {},
     [](const TrackerModel& m) {
         EXPECT_EQ(m.active_screen, S::Song);
         EXPECT_EQ(song_cell(m, 0, 0), EMPTY);
         EXPECT_EQ(m.song_cursor_row, 0u);
         EXPECT_FALSE(m.transport_playing);
     }},

    // Play toggles the transport, from the song cursor's row.
    {"play starts the song from the cursor's row",
     [](TrackerModel& m) { m.song_cursor_row = 5; },
     {.has_events = true, .play_pressed = true},
     {"Transport"},
     {},
     [](const TrackerModel& m) {
         EXPECT_TRUE(m.transport_playing);
         const auto& t = std::get<Transport>(m.pending_commands.front());
         EXPECT_EQ(t.start_row, 5);
         EXPECT_TRUE(t.playing);
     }},
    {"play again stops it",
     [](TrackerModel& m) { m.transport_playing = true; },
     {.has_events = true, .play_pressed = true},
     {"Transport"},
     {},
     [](const TrackerModel& m) {
         EXPECT_FALSE(m.transport_playing);
         EXPECT_FALSE(std::get<Transport>(m.pending_commands.front()).playing);
     }},

    // Edit taps; the chord clears, and a poll with both clears only.
    {"edit taps an empty cell",
     nothing,
     {.has_events = true, .edit_pressed = true},
     {"SetSongCell"},
     {},
     [](const TrackerModel& m) { EXPECT_EQ(song_cell(m, 0, 0), SEED); }},
    {"the clear chord clears the cell",
     cell_44,
     {.has_events = true, .clear_chord = true},
     {"SetSongCell"},
     {},
     [](const TrackerModel& m) { EXPECT_EQ(song_cell(m, 0, 0), EMPTY); }},
    {"the clear chord wins over an edit press",
     cell_44,
     {.has_events = true, .edit_pressed = true, .clear_chord = true},
     {"SetSongCell"},
     {},
     [](const TrackerModel& m) { EXPECT_EQ(song_cell(m, 0, 0), EMPTY); }},

    // The four kinds of direction, each routed as the keyboard's held controls route it.
    {"a shift direction hops screens",
     nothing,
     {.has_events = true, .shift_direction = RIGHT},
     {},
     {},
     [](const TrackerModel& m) { EXPECT_EQ(m.active_screen, S::Chain); }},
    {"an edit direction steps the value",
     cell_44,
     {.has_events = true, .edit_direction = UP},
     {"SetSongCell"},
     {},
     [](const TrackerModel& m) { EXPECT_EQ(song_cell(m, 0, 0), 0x54); }},
    {"an option direction steps the selection",
     [](TrackerModel& m) { m.active_screen = S::Chain; },
     {.has_events = true, .opt_direction = UP},
     {},
     {},
     [](const TrackerModel& m) { EXPECT_EQ(m.active_chain, 0x10); }},
    {"a plain direction moves the cursor",
     nothing,
     {.has_events = true, .plain_direction = DOWN},
     {},
     {},
     [](const TrackerModel& m) { EXPECT_EQ(m.song_cursor_row, 1u); }},
    {"shift goes before plain: only the hop",
     nothing,
     {.has_events = true, .shift_direction = RIGHT, .plain_direction = DOWN},
     {},
     {},
     [](const TrackerModel& m) {
         EXPECT_EQ(m.active_screen, S::Chain);
         EXPECT_EQ(m.song_cursor_row, 0u);
     }},
    {"edit goes before plain: only the step",
     cell_44,
     {.has_events = true, .edit_direction = LEFT, .plain_direction = DOWN},
     {"SetSongCell"},
     {},
     [](const TrackerModel& m) {
         EXPECT_EQ(song_cell(m, 0, 0), 0x43);
         EXPECT_EQ(m.song_cursor_row, 0u);
     }},
    {"option goes before plain: only the selection",
     [](TrackerModel& m) { m.active_screen = S::Chain; },
     {.has_events = true, .opt_direction = UP, .plain_direction = DOWN},
     {},
     {},
     [](const TrackerModel& m) {
         EXPECT_EQ(m.active_chain, 0x10);
         EXPECT_EQ(m.chain_cursor_row, 0u);
     }},

    // Auditions.
    {"preview plays the whole sample",
     make_sampler,
     {.has_events = true, .preview_pressed = true},
     {"PreviewNoteOn"},
     {},
     [](const TrackerModel& m) {
         EXPECT_EQ(m.slice_preview_counter, 0);
         EXPECT_EQ(m.sample_status.rfind("PREVIEWING FULL .WAV [", 0), 0u) << m.sample_status;
     }},
    {"preview with shift plays a slice",
     make_sampler,
     {.has_events = true, .preview_pressed = true, .preview_with_shift = true},
     {"PreviewNoteOn"},
     {},
     [](const TrackerModel& m) { EXPECT_EQ(m.slice_preview_counter, 1); }},
    {"shift without the preview press plays nothing", make_sampler, {.preview_with_shift = true}, {}, {}, no_check},
    {"step slice plays the next slice",
     make_sampler,
     {.has_events = true, .step_slice_pressed = true},
     {"PreviewNoteOn"},
     {},
     [](const TrackerModel& m) { EXPECT_EQ(m.slice_preview_counter, 1); }},

    // Project actions, through the project store.
    {"new project saves this one, then the blank one",
     nothing,
     {.has_events = true, .new_project_pressed = true},
     {"ClearSongMirror"},
     {"save", "save"},
     [](const TrackerModel& m) {
         EXPECT_EQ(m.project_name, "SONG_01");
         EXPECT_EQ(m.status_line.rfind("CREATED NEW BLANK PROJECT [SONG_01]", 0), 0u) << m.status_line;
     }},
    {"save",
     nothing,
     {.has_events = true, .save_project_pressed = true},
     {},
     {"save"},
     [](const TrackerModel& m) { EXPECT_EQ(m.status_line, "SAVED"); }},
    {"export saves, then renders two song rows",
     nothing,
     {.has_events = true, .export_audio_pressed = true},
     {},
     {"save", "export 2"},
     [](const TrackerModel& m) { EXPECT_EQ(m.status_line, "EXPORTED"); }},
};

TEST(ApplySteamInputPoll, EachEventRunsTheOperationOfItsKey) {
    for (const PollCase& c : POLL_CASES) {
        SCOPED_TRACE(c.name);
        Fixture f = song_screen_model();
        c.setup(*f.model);
        f.model->apply_steam_input_poll(c.poll);
        std::vector<std::string> commands = command_names(*f.model);
        // A new project queues the whole song after the mirror is emptied; its first command says enough.
        if (!commands.empty() && commands.front() == "ClearSongMirror") {
            commands.resize(1);
        }
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(f.store->actions(), c.store_actions);
        c.check(*f.model);
    }
}

TEST(ApplySteamInputPoll, EventsOfOnePollRunInTheirFixedOrder) {
    // Play, tap and preview around a move: the transport starts from the row the cursor left, the tap
    // fills the cell it left, and both auditions follow the cell it reached (row 1 plays instrument 5).
    Fixture f = song_screen_model();
    TrackerModel& m = *f.model;
    m.song_chains[1][0] = 0x03;
    m.chains[0x03][0].phrase = 0x07;
    m.phrases[0x07][0].instrument = 0x05;
    m.apply_steam_input_poll({.has_events = true,
                              .play_pressed = true,
                              .edit_pressed = true,
                              .preview_pressed = true,
                              .step_slice_pressed = true,
                              .plain_direction = DOWN});
    ASSERT_EQ(command_names(m),
              (std::vector<std::string>{"Transport", "SetSongCell", "PreviewNoteOn", "PreviewNoteOn"}));
    EXPECT_EQ(std::get<Transport>(m.pending_commands[0]).start_row, 0);
    EXPECT_EQ(std::get<SetSongCell>(m.pending_commands[1]).row, 0);
    EXPECT_EQ(song_cell(m, 0, 0), SEED);
    EXPECT_EQ(m.song_cursor_row, 1u);
    EXPECT_EQ(std::get<PreviewNoteOn>(m.pending_commands[2]).instrument, 0x05);
    EXPECT_EQ(std::get<PreviewNoteOn>(m.pending_commands[3]).instrument, 0x05);

    // New project, save and export: the export comes last, so its result is the status left standing.
    Fixture p = song_screen_model();
    p.model->apply_steam_input_poll(
        {.has_events = true, .new_project_pressed = true, .save_project_pressed = true, .export_audio_pressed = true});
    EXPECT_EQ(p.store->actions(), (std::vector<std::string>{"save", "save", "save", "save", "export 2"}));
    EXPECT_EQ(p.model->project_name, "SONG_01");
    EXPECT_EQ(p.model->status_line, "EXPORTED");
}

TEST(CycleGlyphProfile, MappingLeftAndRightStepTheManagersProfileAndWrap) {
    // A model without the Steam services keeps the profile all the same, starting on the desktop
    // keyboard's (5).
    auto m = std::make_unique<TrackerModel>();
    ASSERT_EQ(m->steam_input.glyph_profile(), 5);
    m->active_screen = S::Mapping;
    m->mapping_cursor_row = 3;

    const std::pair<Direction, std::uint8_t> moves[] = {
        {Direction::Right, 0}, {Direction::Right, 1}, {Direction::Left, 0},
        {Direction::Left, 5},  {Direction::Left, 4},  {Direction::Down, 4},
    };
    for (const auto& [direction, profile] : moves) {
        m->hex_entry_pending = true;
        m->move_cursor(direction);
        EXPECT_EQ(m->steam_input.glyph_profile(), profile) << "after direction " << int(direction);
        EXPECT_FALSE(m->hex_entry_pending);
    }
    EXPECT_TRUE(m->steam_input.profile_chosen_by_user());
    EXPECT_EQ(m->mapping_cursor_row, 4u) << "only Up and Down move the row";
    EXPECT_TRUE(m->pending_commands.empty());

    // Chosen by the user: a gamepad appearing later no longer picks the profile.
    m->steam_input.sync_gamepad_fallback_state(true);
    EXPECT_EQ(m->steam_input.glyph_profile(), 4);

    // A Steam controller's plain Left on the mapping screen is the same step.
    m->apply_steam_input_poll({.has_events = true, .plain_direction = LEFT});
    EXPECT_EQ(m->steam_input.glyph_profile(), 3);
}

}  // namespace
}  // namespace quillmoth::state
