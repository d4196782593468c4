// A freshly created model's defaults, and the start-up model built by load_or_default.
#include "state/tracker_model.hpp"

#include "persistence/project_library_store.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <variant>

namespace quillmoth::state {
namespace {

TEST(TrackerModelDefaults, SongDataIsEmptyAndRecordsHaveTheirDefaults) {
    const auto m = std::make_unique<TrackerModel>();
    EXPECT_EQ(m->project_name, "CHIP_SYNTH_16");
    EXPECT_FLOAT_EQ(m->bpm, 128.0f);
    // Put through bpm_from_tempo_bytes, the leading 0x80 and 0 give the 128.0 checked above;
    // change either default and the two must still agree.
    EXPECT_EQ(m->project_params, (ProjectParams{0x80, 0, 6, 6, 0, 0, 1, 1}));
    for (const auto& row : m->song_chains) {
        for (const auto& cell : row)
            EXPECT_FALSE(cell.has_value());
    }
    for (const auto& chain : m->chains) {
        for (const auto& row : chain) {
            EXPECT_FALSE(row.phrase.has_value());
            EXPECT_EQ(row.transpose, 0);
        }
    }
    for (const auto& phrase : m->phrases) {
        for (const auto& step : phrase) {
            // These are optionals, so the test is for presence, not value: a stored 0 would count
            // as set and fail here.
            EXPECT_FALSE(step.note || step.velocity || step.instrument);
            for (const auto& fx : step.fx) {
                EXPECT_FALSE(fx.cmd.has_value());
                // The value is a plain byte with no empty state of its own, so an unused slot is
                // told by its missing command and the value just rests at 0.
                EXPECT_EQ(fx.val, 0);
            }
        }
    }
    for (const auto& table : m->tables) {
        // Transpose is a plain byte and is compared with 0, while velocity and the command are
        // optionals tested for presence.
        for (const auto& row : table)
            EXPECT_FALSE(row.transpose != 0 || row.velocity || row.fx[0].cmd);
    }
    // High indices show that the defaults reach past the first record of each array.
    EXPECT_EQ(m->instruments[63].cutoff, 0xE0);
    EXPECT_EQ(m->instruments[63].modulators[1], (std::array<std::uint8_t, 5>{0x02, 0x60, 0x08, 0x38, 0x18}));
    EXPECT_EQ(m->mixer[15].send_reverb, 0x24);
    EXPECT_EQ(m->track_fx[15].params[5], 0xFF);
    EXPECT_EQ(m->global_fx[9], 0xE0);
    EXPECT_EQ(m->theme.rgb[5], (Rgb{0x38, 0xE5, 0xFF}));
    for (const auto& slot : m->sample_slots) {
        EXPECT_EQ(slot.name, "EMPTY");
        EXPECT_TRUE(slot.samples.empty());
    }
}

TEST(TrackerModelDefaults, NavigationAndEditorStateStartAtRest) {
    const auto m = std::make_unique<TrackerModel>();
    EXPECT_EQ(m->active_screen, ScreenId::Song);
    // Cursors are copied into one array, so a failure prints the value but not which cursor held
    // it. A new cursor has to be added here to be covered.
    const std::size_t cursors[] = {
        m->active_track,       m->song_cursor_row,    m->song_cursor_track,   m->chain_cursor_row,
        m->chain_cursor_col,   m->phrase_cursor_step, m->phrase_cursor_col,   m->inst_cursor_row,
        m->mod_cursor_row,     m->mod_cursor_col,     m->table_cursor_row,    m->table_cursor_col,
        m->mixer_cursor_track, m->mixer_cursor_row,   m->track_fx_cursor_row, m->global_fx_cursor_row,
        m->project_cursor_row, m->theme_cursor_row,   m->theme_cursor_col,    m->mapping_cursor_row,
        m->selected_project,   m->delete_choice,
    };
    for (const auto cursor : cursors)
        EXPECT_EQ(cursor, 0u);
    // None of these indices is negative, so a sum of 0 means that all four are 0.
    EXPECT_EQ(m->active_chain + m->active_phrase + m->active_instrument + m->active_table, 0);
    EXPECT_FALSE(m->hex_entry_pending || m->transport_playing || m->browser_open || m->delete_dialog_open);
    EXPECT_EQ(m->last_value, 0);
    EXPECT_EQ(m->slice_preview_counter, 0);
    // The first new project takes its name from this number: 1 becomes SONG_01.
    EXPECT_EQ(m->next_song_number, 1);
    EXPECT_EQ(m->project_list, (std::vector<std::string>{"CHIP_SYNTH_16"}));
    EXPECT_TRUE(m->delete_target.empty());
    EXPECT_EQ(m->status_line, "READY");
    EXPECT_EQ(m->sample_status,
              "READY ([P]: PREVIEW | [O]: SLICE | [M]: MIDI IN | [N]: NEW | [S]: SAVE | [W]: EXPORT)");
    EXPECT_TRUE(m->pending_commands.empty());
    // Size and capacity are separate: the queue is empty but already has room, so the first 1024
    // commands are appended without reallocating.
    EXPECT_GE(m->pending_commands.capacity(), 1024u);
    EXPECT_TRUE(m->pending_uploads.empty());
    EXPECT_FALSE(m->telemetry.playing);
    EXPECT_EQ(m->telemetry.tick_count, 0u);
}

// The model is returned by value and then moved to the heap. Moving a vector keeps its buffer, but
// copying an empty one need not keep its capacity, so a copy on the way could lose the reserved
// room.
TEST(TrackerModelDefaults, MakeDefaultKeepsTheReservedCommandRoom) {
    // Declared before the model, so the directory is in place when the bank is written and
    // outlives the model.
    const test::TempDir working_directory(true);  // the factory bank is written to ./samples
    const auto m = std::make_unique<TrackerModel>(TrackerModel::make_default({}));
    EXPECT_TRUE(m->pending_commands.empty());
    EXPECT_GE(m->pending_commands.capacity(), 1024u);
    EXPECT_EQ(m->active_screen, ScreenId::Song);
}

TEST(TrackerModelStartUp, LoadOrDefaultHoldsTheDemoSongAndQueuesTheFullMirror) {
    const test::TempDir working_directory(true);  // a first start: nothing on disk yet
    const auto m = std::make_unique<TrackerModel>(
        TrackerModel::load_or_default(ModelServices{.projects = std::make_unique<persistence::ProjectLibraryStore>()}));
    EXPECT_EQ(m->song_chains[3][3], std::uint8_t{0x03});
    EXPECT_EQ(m->phrases[0][15].note, std::uint8_t{0x3F});
    // An exact count, so a change to the demo song or to what the mirror sends changes it. It is
    // an ASSERT because front() and back() below are undefined on an empty queue.
    ASSERT_EQ(m->pending_commands.size(), 1123u);
    // The clear has to come first; queued later, it would wipe the song records sent before it.
    EXPECT_TRUE(std::holds_alternative<state::ClearSongMirror>(m->pending_commands.front()));
    EXPECT_TRUE(std::holds_alternative<state::SetPhraseStep>(m->pending_commands.back()));
    // This status shows that the start found no project and created one, rather than loading it.
    EXPECT_EQ(m->status_line, "INITIALIZED projects/CHIP_SYNTH_16/ (song.qmb + project.json + state.toml)");
}

}  // namespace
}  // namespace quillmoth::state
