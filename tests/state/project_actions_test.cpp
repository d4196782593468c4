// The model's project actions end to end in a scratch working directory: start-up, save, new, reset,
// browse, load and delete, with their status texts.
#include "state/tracker_model.hpp"

#include "persistence/project_bundle.hpp"
#include "persistence/project_library_store.hpp"
#include "support/child_process.hpp"
#include "support/fake_project_store.hpp"
#include "support/model_fixtures.hpp"
#include "support/song_record_fields.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <variant>

namespace quillmoth::state {
namespace {

namespace fs = std::filesystem;

// Status shown after a start that finds no boot state and then saves successfully. A store's
// notice, if there is one, goes in front of it with " | " between, so the tests build those longer
// texts from this constant.
const std::string FIRST_START_TEXT = "INITIALIZED projects/CHIP_SYNTH_16/ (song.qmb + project.json + state.toml)";

// The project folders and the boot state file in the working directory.
ModelServices files() { return ModelServices{.projects = std::make_unique<persistence::ProjectLibraryStore>()}; }

// Fixture for the tests that use real files. GoogleTest builds a new instance for each TEST_F, so
// no test sees another's projects or state.toml. The folder is declared before the model, so it
// exists before the model is built and outlives it. The model comes from the plain constructor
// rather than load_or_default, which means it starts without a restore and without the first save.
class ProjectActionsTest : public ::testing::Test {
protected:
    test::TempDir dir{true};
    std::unique_ptr<TrackerModel> model = std::make_unique<TrackerModel>(files());

    // A saved project of the given name, with a marker note so loads can be told apart.
    void save_named(const std::string& name, std::uint8_t marker = 0x10) {
        // The song is built in a separate model with no store and written through a store of its
        // own, so the fixture's model keeps its name, status and project list. Saving also
        // rewrites state.toml, which then names this project.
        auto other = std::make_unique<TrackerModel>();
        other->project_name = name;
        other->phrases[0][0].note = marker;
        // A fatal assertion in a helper leaves the helper, not the calling test. The failure is
        // still recorded, but the caller runs on without its saved project.
        ASSERT_TRUE(persistence::ProjectLibraryStore().save_project(*other).ok);
    }
    // Listing needs only a folder with song.qmb.
    static void fake_saved(const std::string& folder) {
        // Creates the projects folder too when this is the first entry, and accepts folders that
        // already exist.
        fs::create_directories("projects/" + folder);
        test::write_file_text("projects/" + folder + "/song.qmb", "");
    }
};

// Goes through load_or_default with a real store and an empty folder, then checks both sides of
// the result: the model in memory and the exact files on disk. The fixture's own model takes no
// part.
TEST_F(ProjectActionsTest, FirstStartInAnEmptyFolderBuildsAndSavesTheDemoProject) {
    const auto started = std::make_unique<TrackerModel>(TrackerModel::load_or_default(files()));
    EXPECT_EQ(started->status_line, FIRST_START_TEXT);
    for (const char* file :
         {"samples/drum_break_128.wav", "samples/amen_chop_16.wav", "samples/chord_stab.wav", "samples/mic_take_01.wav",
          "projects/CHIP_SYNTH_16/song.qmb", "projects/CHIP_SYNTH_16/project.json",
          "projects/CHIP_SYNTH_16/samples/chord_stab.wav", "state.toml"}) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    // The first four slots hold the factory samples, two of 90000 values and two of 48000. For
    // slots 4 to 15 the conditional expects 0 and keeps the index within this four-element array.
    const std::array<std::size_t, 4> lengths = {90000, 90000, 48000, 48000};
    for (std::size_t slot = 0; slot < 16; ++slot) {
        EXPECT_EQ(started->sample_slots[slot].samples.size(), slot < 4 ? lengths[slot] : 0u) << slot;
    }
    EXPECT_EQ(started->sample_slots[4].name, "EMPTY");
    // Slots with sample data are queued for upload in slot order; the twelve empty ones are not
    // queued.
    EXPECT_EQ(started->pending_uploads, (std::vector<std::uint8_t>{0, 1, 2, 3}));
    // A fatal check, because front() on an empty queue below would be undefined. The count belongs
    // to the complete demonstration song, and the fallback test expects the same number. The clear
    // command has to come first, or it would wipe song data sent before it.
    ASSERT_EQ(started->pending_commands.size(), 1123u);
    EXPECT_TRUE(std::holds_alternative<state::ClearSongMirror>(started->pending_commands.front()));
    EXPECT_EQ(started->project_list, (std::vector<std::string>{"CHIP_SYNTH_16"}));

    // Compared byte for byte, so key order, two-space indentation, the decimal in 128.0 and the
    // absence of a newline after the last brace are part of the format. The sample files are
    // listed in slot order.
    EXPECT_EQ(test::read_file_text("projects/CHIP_SYNTH_16/project.json"),
              "{\n"
              "  \"title\": \"CHIP_SYNTH_16\",\n"
              "  \"bpm\": 128.0,\n"
              "  \"groove_even\": 6,\n"
              "  \"groove_odd\": 6,\n"
              "  \"format_version\": 1,\n"
              "  \"active_tracks\": 4,\n"
              "  \"sample_files\": [\n"
              "    \"drum_break_128.wav\",\n"
              "    \"amen_chop_16.wav\",\n"
              "    \"chord_stab.wav\",\n"
              "    \"mic_take_01.wav\"\n"
              "  ]\n"
              "}");
    // The expected state file starts with two text keys and goes on with the cursor and selection
    // keys in exactly this order, each zero after a first start.
    std::string expected_state = "last_project_dir = \"projects/CHIP_SYNTH_16\"\nactive_screen = \"Song\"\n";
    for (const char* key :
         {"active_track",       "active_chain",       "active_phrase",    "active_instrument",   "active_table",
          "song_cursor_row",    "song_cursor_track",  "chain_cursor_row", "chain_cursor_col",    "phrase_cursor_step",
          "phrase_cursor_col",  "inst_cursor_row",    "mod_cursor_row",   "mod_cursor_col",      "table_cursor_row",
          "table_cursor_col",   "mixer_cursor_track", "mixer_cursor_row", "track_fx_cursor_row", "global_fx_cursor_row",
          "project_cursor_row", "theme_cursor_row",   "theme_cursor_col"}) {
        expected_state += std::string(key) + " = 0\n";
    }
    EXPECT_EQ(test::read_file_text("state.toml"), expected_state);
    int code = 0;
    // Reads both files with independent parsers, which proves they are valid TOML and JSON and not
    // merely the expected text. The 25 is the two text keys plus the 23 zero keys built above; the
    // two fours are active_tracks and the number of sample files. It needs a Python at this path
    // whose standard library has tomllib.
    EXPECT_EQ(test::run_shell("/usr/bin/python3 -c \"import tomllib,json; s=tomllib.load(open('state.toml','rb')); "
                              "j=json.load(open('projects/CHIP_SYNTH_16/project.json')); "
                              "print(len(s), s['last_project_dir'], j['active_tracks'], len(j['sample_files']))\"",
                              &code),
              "25 projects/CHIP_SYNTH_16 4 4\n");
    EXPECT_EQ(code, 0);
}

// Covers a first start whose save fails: the error replaces the usual first-start text, while the
// model stays usable in memory.
TEST_F(ProjectActionsTest, AFirstStartThatCannotSaveSaysSo) {
    // A regular file with the folder's name makes creating projects/ fail without touching
    // permissions, so the test also works for a user who may write anywhere.
    test::write_file_text("projects", "a file where the projects folder should be");
    const auto started = std::make_unique<TrackerModel>(TrackerModel::load_or_default(files()));
    // Just the prefix is compared, since the rest is the reason for the failure. It is printed
    // when the check fails.
    EXPECT_TRUE(started->status_line.starts_with("SAVE ERR: MKDIR ERR: ")) << started->status_line;
    // When the project folder cannot be made, the boot state is not written either, so no later
    // start is pointed at a project that does not exist.
    EXPECT_FALSE(fs::exists("state.toml"));
    EXPECT_EQ(started->song_chains[3][3], std::uint8_t{0x03});  // the demonstration song plays all the same
}

// Two starts in one folder. The first model is destroyed at the end of the inner block, so
// whatever the second one shows must have come from disk.
TEST_F(ProjectActionsTest, TheNextStartRestoresTheSavedSession) {
    {
        auto first = std::make_unique<TrackerModel>(TrackerModel::load_or_default(files()));
        // The three changes travel by different files: the note is part of the song, while the
        // screen and the cursor step belong to state.toml. Checking both kinds shows that a
        // restore joins the two.
        first->phrases[0][0].note = std::uint8_t{0x55};
        first->active_screen = ScreenId::Phrase;
        first->phrase_cursor_step = 3;
        first->save_project();
    }
    const auto second = std::make_unique<TrackerModel>(TrackerModel::load_or_default(files()));
    EXPECT_EQ(second->status_line, "RESTORED CHIP_SYNTH_16 FROM projects/CHIP_SYNTH_16/song.qmb (SCREEN: PHRASE)");
    EXPECT_EQ(second->phrases[0][0].note, std::uint8_t{0x55});
    EXPECT_EQ(second->phrase_cursor_step, 3u);
    // A restored session queues its samples and sends its song from a cleared mirror, just as a
    // first start does.
    EXPECT_EQ(second->pending_uploads, (std::vector<std::uint8_t>{0, 1, 2, 3}));
    EXPECT_TRUE(std::holds_alternative<state::ClearSongMirror>(second->pending_commands.front()));
}

TEST_F(ProjectActionsTest, ADamagedStateFileFallsBackToTheDemoSong) {
    // The model is dropped at once. This start is made for the files it saves, so that the project
    // named in the damaged state below really exists.
    std::make_unique<TrackerModel>(TrackerModel::load_or_default(files()));
    // The folder is right but active_screen is missing. One missing key is enough to reject the
    // whole state: the song is not loaded from the folder that could still be read.
    test::write_file_text("state.toml", "last_project_dir = \"projects/CHIP_SYNTH_16\"\n");
    const auto started = std::make_unique<TrackerModel>(TrackerModel::load_or_default(files()));
    EXPECT_EQ(started->status_line, "RESTORE FALLBACK (PARSE STATE.TOML ERR: missing key `active_screen`)");
    auto demo = std::make_unique<TrackerModel>();
    demo->populate_default_arrangement();
    // The reference song is built directly, without a store or a start, so the fallback is
    // compared with the arrangement itself.
    test::expect_same_song(*demo, *started);
    EXPECT_EQ(started->pending_commands.size(), 1123u);
    // The fallback does not overwrite the file it could not read.
    EXPECT_EQ(test::read_file_text("state.toml"), "last_project_dir = \"projects/CHIP_SYNTH_16\"\n");
}

// Without a boot state the demonstration project is saved into projects/CHIP_SYNTH_16/, where a song may
// already be (state.toml deleted or lost, or naming a project that is gone): that song was never loaded,
// and the first save keeps it under another name before replacing it. The song the run saved itself, and
// the one the next start reopens, are replaced as usual.
TEST_F(ProjectActionsTest, ASongInTheDemonstrationFolderThatWasNeverLoadedIsKeptBeforeTheFirstSave) {
    const std::string kept = "EARLIER SONG.QMB KEPT AS projects/CHIP_SYNTH_16/song.qmb.kept-1";
    // The state is lost through std::function because the second case needs captures to reach the
    // fixture's save_named, which a plain function pointer could not hold.
    struct Case {
        const char* label;
        std::function<void()> lose_state;
        std::string start_status;  // the status after start-up
        std::string first_save;    // what the first save's status starts with
    };
    // The notice appears at a different moment in each case. Without state.toml, start-up itself
    // saves the demonstration project, so the start status carries the notice and the later save
    // is ordinary. With a state naming a missing project, start-up falls back without saving, so
    // the notice comes with the first explicit save.
    const Case cases[] = {
        {"no state.toml", [] { fs::remove("state.toml"); }, kept + " | " + FIRST_START_TEXT, "SAVED BUNDLE: "},
        {"a state.toml naming a project that is gone",
         [&] {
             // Saving Gone makes state.toml name it. Removing just the folder afterwards leaves a
             // readable state file that points at nothing, which is why the start fails at
             // song.qmb and not at parsing.
             save_named("Gone");
             fs::remove_all("projects/Gone");
         },
         "RESTORE FALLBACK (READ SONG.QMB ERR: No such file or directory)",
         kept + " | SAVED BUNDLE: projects/CHIP_SYNTH_16/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder for each case. In a shared one the second case would meet the first one's
        // kept-1 file and state.toml, and the expected numbers would no longer hold.
        const test::TempDir working_directory(true);
        save_named("CHIP_SYNTH_16", 0x42);  // the user's song, in the demonstration's folder
        // Taken before start-up, because in the first case the start already replaces this file.
        const std::string users_song = test::read_file_text("projects/CHIP_SYNTH_16/song.qmb");
        c.lose_state();

        const auto started = std::make_unique<TrackerModel>(TrackerModel::load_or_default(files()));
        EXPECT_EQ(started->status_line, c.start_status);
        started->save_project();
        EXPECT_TRUE(started->status_line.starts_with(c.first_save)) << started->status_line;
        // Compared as truth values: a song file printed in full would bury the failure.
        EXPECT_TRUE(test::read_file_text("projects/CHIP_SYNTH_16/song.qmb.kept-1") == users_song);
        // The user's song has moved to the kept name and the demonstration song has taken its
        // place, so the two files must differ.
        EXPECT_FALSE(test::read_file_text("projects/CHIP_SYNTH_16/song.qmb") == users_song);
        EXPECT_TRUE(fs::is_regular_file("state.toml"));

        // This start reopens the song that was just saved, so the model now owns what is in the
        // folder. The save that follows replaces it without a notice and without a second kept
        // copy.
        const auto restarted = std::make_unique<TrackerModel>(TrackerModel::load_or_default(files()));
        EXPECT_TRUE(restarted->status_line.starts_with("RESTORED CHIP_SYNTH_16 ")) << restarted->status_line;
        EXPECT_EQ(restarted->phrases[0][0].note, started->phrases[0][0].note);
        restarted->save_project();
        EXPECT_TRUE(restarted->status_line.starts_with("SAVED BUNDLE: ")) << restarted->status_line;
        EXPECT_FALSE(fs::exists("projects/CHIP_SYNTH_16/song.qmb.kept-2"));
    }
}

// A successful save writes its text to status_line and sample_status. A failed one reports in
// status_line alone and leaves the sample text as it was.
TEST_F(ProjectActionsTest, SaveReportsInBothFieldsOrTheError) {
    model->project_name = "Demo";
    model->save_project();
    // The byte count is the exact size of this song file, so a change to the song format or to the
    // starting song shows up here.
    const std::string text = "SAVED BUNDLE: projects/Demo/ (song.qmb 56540B + project.json + samples/ + state.toml)";
    EXPECT_EQ(model->status_line, text);
    EXPECT_EQ(model->sample_status, text);

    // The folder has to go before a file can take its name. The next save then fails while
    // creating the project folder.
    fs::remove_all("projects");
    test::write_file_text("projects", "not a folder");
    model->sample_status = "unchanged";
    model->save_project();
    EXPECT_TRUE(model->status_line.starts_with("SAVE ERR: MKDIR ERR: ")) << model->status_line;
    EXPECT_EQ(model->sample_status, "unchanged");
}

// Follows a new project from a fully edited song: the old song is saved first, then a free name is
// chosen, then the song data is cleared and the blank project saved. Names, files, list, cleared
// fields and kept fields are checked in turn.
TEST_F(ProjectActionsTest, NewProjectSavesTheOldOneAndTakesTheNextFreeSongName) {
    // The two lowest names are taken, so the search passes over SONG_01 and SONG_02, settles on
    // SONG_03 and leaves next_song_number at 4.
    fake_saved("SONG_01");
    fake_saved("SONG_02");
    // Fills the model with values unlike the blank ones, so a field that was wrongly cleared or
    // wrongly kept can be noticed. The name is set afterwards so that the fill cannot replace it.
    test::fill_every_saved_field(*model, 4);
    model->project_name = "Work";
    // Copies taken before the action, since the model is changed in place and the kept values
    // could not be compared otherwise.
    const InstrumentSlot edited = model->instruments[0];
    const ThemePalette theme = model->theme;
    const float bpm = model->bpm;
    model->transport_playing = true;
    model->create_new_project();

    const std::string text = "CREATED NEW BLANK PROJECT [SONG_03] IN projects/SONG_03/ (T01 C00->P00 READY)";
    EXPECT_EQ(model->status_line, text);
    EXPECT_EQ(model->sample_status, text);
    EXPECT_EQ(model->project_name, "SONG_03");
    EXPECT_EQ(model->next_song_number, 4);
    EXPECT_FALSE(model->transport_playing);
    // The old song is on disk under its own name, although the test never saved it: creating the
    // new project did.
    EXPECT_TRUE(fs::exists("projects/Work/song.qmb"));
    EXPECT_TRUE(fs::exists("projects/SONG_03/song.qmb"));
    // The list is sorted, so SONG_03 stands at index 2 and the selection has moved to it.
    EXPECT_EQ(model->project_list, (std::vector<std::string>{"SONG_01", "SONG_02", "SONG_03", "Work"}));
    EXPECT_EQ(model->selected_project, 2u);

    // The blank song: one chain cell, one chain row, nothing else; instruments, theme and tempo kept.
    for (std::size_t row = 0; row < NUM_SONG_ROWS; ++row) {
        // An optional holding 0 is chain number 0, while an empty optional is no chain at all. The
        // top left cell must hold the first; the remaining cells must be empty and not zero.
        for (std::size_t track = 0; track < NUM_TRACKS; ++track) {
            EXPECT_EQ(model->song_chains[row][track], (row == 0 && track == 0 ? OptByte{0} : OptByte{}));
        }
    }
    EXPECT_EQ(test::record_fields(model->chains[0][0]), test::record_fields(ChainRow{std::uint8_t{0}, 0}));
    // Samples from the start, middle and end of the song tables, to catch a clear that stops
    // early.
    EXPECT_FALSE(model->chains[0][1].phrase.has_value());
    EXPECT_FALSE(model->chains[200][5].phrase.has_value());
    EXPECT_FALSE(model->phrases[17][3].note.has_value());
    EXPECT_FALSE(model->tables[9][9].velocity.has_value());
    EXPECT_EQ(test::record_fields(model->mixer[4]), test::record_fields(ChannelStrip{}));
    EXPECT_EQ(model->track_fx[4].params, DEFAULT_TRACK_FX_PARAMS);
    EXPECT_EQ(test::record_fields(model->instruments[0]), test::record_fields(edited));
    EXPECT_EQ(model->theme.rgb, theme.rgb);
    EXPECT_EQ(model->bpm, bpm);
    EXPECT_EQ(model->sample_slots[5].name, "pad.wav");
    // The cursors that lead into the song go back to the start, matching the "T01 C00->P00" of the
    // status text. The selected instrument and the open screen below are not part of that reset
    // and keep their earlier values.
    EXPECT_EQ(std::tuple(model->active_track, model->song_cursor_row, model->song_cursor_track, model->chain_cursor_row,
                         model->phrase_cursor_step, model->active_chain, model->active_phrase),
              std::tuple(std::size_t{0}, std::size_t{0}, std::size_t{0}, std::size_t{0}, std::size_t{0},
                         std::uint8_t{0}, std::uint8_t{0}));
    EXPECT_EQ(model->active_instrument, 0x3E);
    EXPECT_EQ(model->active_screen, ScreenId::Modulators);
    EXPECT_TRUE(std::holds_alternative<state::ClearSongMirror>(model->pending_commands.front()));
}

// Creating a project begins by saving the old one. If that fails, the action must stop before it
// clears anything, or the unsaved song would be lost.
TEST_F(ProjectActionsTest, ANewProjectNeverReplacesASongThatCouldNotBeSaved) {
    test::fill_every_saved_field(*model, 6);
    test::write_file_text("projects", "a file where the projects folder should be");
    const std::string name = model->project_name;
    model->create_new_project();
    EXPECT_TRUE(model->status_line.starts_with("SAVE ERR: MKDIR ERR: ")) << model->status_line;
    EXPECT_EQ(model->project_name, name);
    // A second model filled with the same number gives the same song, so it serves as the
    // untouched original without a copy being made beforehand.
    auto same = std::make_unique<TrackerModel>();
    test::fill_every_saved_field(*same, 6);
    test::expect_same_song(*same, *model);
}

// The song number runs from 1 to 255 and wraps from 255 to 1, skipping 0. The search must also end
// when no name is free instead of going round for good.
TEST_F(ProjectActionsTest, SongNumbersWrapAndTheSearchEnds) {
    model->next_song_number = 255;
    model->reset_to_blank_project();
    EXPECT_EQ(model->project_name, "SONG_255");
    EXPECT_EQ(model->next_song_number, 1);

    // Every candidate taken (SONG_255 now exists too): nothing changes.
    for (int n = 1; n < 255; ++n) {
        // Two digits at least, more when needed: 1 gives SONG_01 and 254 gives SONG_254. The
        // longest is eight characters plus the terminator, which fits in 16.
        char name[16];
        std::snprintf(name, sizeof name, "SONG_%02d", n);
        fake_saved(name);
    }
    model->project_name = "Keep";
    model->phrases[1][1].note = std::uint8_t{0x22};
    model->reset_to_blank_project();
    EXPECT_EQ(model->status_line, "NEW PROJECT ERR: ALL 255 SONG NAMES IN USE");
    EXPECT_EQ(model->project_name, "Keep");
    EXPECT_EQ(model->phrases[1][1].note, std::uint8_t{0x22});
    // A refused reset writes nothing, so no folder appears for the current project either.
    EXPECT_FALSE(fs::exists("projects/Keep"));
}

// The song, instruments and theme return to their defaults, while name, tempo, global effects and
// samples stay. The result is then saved under the current name.
TEST_F(ProjectActionsTest, ResetToTheDemoKeepsNameTempoAndSamples) {
    test::fill_every_saved_field(*model, 12);
    model->project_name = "Mine";
    // Differs from the demonstration project's 128 and is exactly representable as a float, so the
    // equality check below is sound.
    model->bpm = 99.5f;
    const auto global_fx = model->global_fx;
    model->reset_default_project();
    // The two texts differ here: status_line names the reset, while sample_status keeps the text
    // of the save done along the way.
    EXPECT_EQ(model->status_line, "RESET TO DEFAULT 4-TRACK GROOVE & SAVED BUNDLE");
    EXPECT_TRUE(model->sample_status.starts_with("SAVED BUNDLE: projects/Mine/")) << model->sample_status;
    EXPECT_EQ(model->project_name, "Mine");
    EXPECT_EQ(model->bpm, 99.5f);
    EXPECT_EQ(model->global_fx, global_fx);
    EXPECT_EQ(model->sample_slots[0].name, "lead");

    auto demo = std::make_unique<TrackerModel>();
    demo->populate_default_arrangement();
    EXPECT_EQ(model->song_chains, demo->song_chains);
    for (std::size_t p = 0; p < NUM_PHRASES; ++p) {
        for (std::size_t s = 0; s < PHRASE_STEPS; ++s) {
            ASSERT_EQ(test::record_fields(model->phrases[p][s]), test::record_fields(demo->phrases[p][s])) << p;
        }
    }
    EXPECT_EQ(test::record_fields(model->instruments[40]), test::record_fields(InstrumentSlot{}));
    EXPECT_EQ(model->theme.rgb, DEFAULT_THEME_RGB);
    EXPECT_TRUE(std::holds_alternative<state::ClearSongMirror>(model->pending_commands.front()));

    // When the save fails the status says so instead of claiming the bundle was saved.
    fs::remove_all("projects");
    test::write_file_text("projects", "x");
    model->reset_default_project();
    EXPECT_TRUE(model->status_line.starts_with("SAVE ERR: MKDIR ERR: ")) << model->status_line;
}

// A folder without song.qmb is left out, and the current project is added although it has not been
// saved. Capitals sort before small letters, so the order is A, My Song, b, c and the selection
// lands on index 1.
TEST_F(ProjectActionsTest, TheListAlwaysOffersTheCurrentProject) {
    for (const char* name : {"b", "A", "c"}) {
        fake_saved(name);
    }
    fs::create_directories("projects/no_song");
    model->project_name = "My Song";
    model->refresh_project_list();
    EXPECT_EQ(model->project_list, (std::vector<std::string>{"A", "My Song", "b", "c"}));
    EXPECT_EQ(model->selected_project, 1u);
}

// Selection moves through the list as a ring: from index 2 of three projects one step forward
// gives 0, and one step back gives 2 again.
TEST_F(ProjectActionsTest, BrowsingWrapsAndKeepsItsPlace) {
    for (const char* name : {"P1", "P2", "P3"}) {
        fake_saved(name);
    }
    model->project_name = "P3";
    model->refresh_project_list();
    ASSERT_EQ(model->selected_project, 2u);
    model->cycle_project_slot(+1);
    EXPECT_EQ(model->selected_project, 0u);
    EXPECT_EQ(model->status_line, "SELECTED PROJECT [P1]");
    model->cycle_project_slot(-1);
    EXPECT_EQ(model->selected_project, 2u);
    EXPECT_EQ(model->status_line, "SELECTED PROJECT [P3]");

    // Several steps in a row reach projects further away than the neighbours of the current one.
    fake_saved("P4");
    fake_saved("P5");
    model->project_name = "P1";
    model->refresh_project_list();
    // From P1 at index 0, three steps give index 3, which is P4. If each step started again from
    // the current project, the selection would stay at P2.
    for (int i = 0; i < 3; ++i) {
        model->cycle_project_slot(+1);
    }
    EXPECT_EQ(model->status_line, "SELECTED PROJECT [P4]");
    // The prompt copies the selected name into delete_target and opens the dialog at choice 0.
    // Nothing is deleted until the confirmation.
    model->prompt_delete_project();
    EXPECT_EQ(model->delete_target, "P4");
    EXPECT_TRUE(model->delete_dialog_open);
    EXPECT_EQ(model->delete_choice, 0u);
}

TEST_F(ProjectActionsTest, LoadingTheSelectedProjectClosesTheBrowser) {
    save_named("Other", 0x42);
    model->project_name = "Current";
    model->refresh_project_list();
    model->browser_open = true;
    // The sorted list is Current, Other with the selection on Current, so one step forward reaches
    // Other.
    model->cycle_project_slot(+1);
    ASSERT_EQ(model->project_list[model->selected_project], "Other");
    model->load_selected_project();
    const std::string text = "LOADED PROJECT [Other] FROM projects/Other/song.qmb";
    EXPECT_EQ(model->status_line, text);
    EXPECT_EQ(model->sample_status, text);
    EXPECT_FALSE(model->browser_open);
    EXPECT_EQ(model->phrases[0][0].note, std::uint8_t{0x42});
    EXPECT_EQ(model->project_list[model->selected_project], "Other");

    test::write_file_text("projects/Other/song.qmb", "damaged");
    // After the good load the model carries Other's name and note. Both are changed so that a
    // failed load leaving traces would be seen.
    model->project_name = "Current";
    model->phrases[0][0].note = std::uint8_t{0x01};
    model->browser_open = true;
    model->refresh_project_list();
    model->cycle_project_slot(+1);
    model->load_selected_project();
    EXPECT_TRUE(model->status_line.starts_with("LOAD ERR: QMB DESER ERR: ")) << model->status_line;
    // A failed load keeps the browser open for another choice and leaves the name and song as they
    // were.
    EXPECT_TRUE(model->browser_open);
    EXPECT_EQ(model->project_name, "Current");
    EXPECT_EQ(model->phrases[0][0].note, std::uint8_t{0x01});
}

// Deletes first another project, then the active one, and ends with targets that must be refused
// or ignored.
TEST_F(ProjectActionsTest, DeletingAnotherProjectKeepsTheSongDeletingTheActiveOneStartsBlank) {
    save_named("Keep");
    save_named("Drop");
    model->project_name = "Keep";
    model->phrases[2][2].note = std::uint8_t{0x33};
    model->refresh_project_list();
    // The sorted list is Drop, Keep with the active Keep at index 1, so one step back selects
    // Drop.
    model->cycle_project_slot(-1);
    model->prompt_delete_project();
    ASSERT_EQ(model->delete_target, "Drop");
    model->confirm_delete_project();
    EXPECT_EQ(model->status_line, "DELETED projects/Drop");
    EXPECT_FALSE(fs::exists("projects/Drop"));
    EXPECT_FALSE(model->delete_dialog_open);
    EXPECT_EQ(model->project_name, "Keep");
    EXPECT_EQ(model->phrases[2][2].note, std::uint8_t{0x33});
    EXPECT_EQ(model->project_list, (std::vector<std::string>{"Keep"}));

    model->refresh_project_list();
    model->prompt_delete_project();
    ASSERT_EQ(model->delete_target, "Keep");
    model->confirm_delete_project();
    // The blank project that replaces the active one must not save the old song first, since that
    // would bring the deleted folder back.
    EXPECT_FALSE(fs::exists("projects/Keep"));
    EXPECT_EQ(model->project_name, "SONG_01");
    EXPECT_EQ(model->status_line, "CREATED NEW BLANK PROJECT [SONG_01] IN projects/SONG_01/ (T01 C00->P00 READY)");
    EXPECT_FALSE(model->phrases[2][2].note.has_value());

    // The target is set directly, without the prompt, to reach confirmations that the list would
    // not offer.
    model->delete_target = "Gone";
    model->confirm_delete_project();
    EXPECT_EQ(model->status_line, "DELETE ERR: PROJECT NOT FOUND: Gone");
    // A name that climbs out of the projects folder is refused as invalid before a project is
    // looked for.
    model->delete_target = "../..";
    model->confirm_delete_project();
    EXPECT_EQ(model->status_line, "DELETE ERR: INVALID PROJECT NAME");
    // With no target the confirmation does nothing, so even the status text stays.
    model->delete_target.clear();
    model->status_line = "same";
    model->confirm_delete_project();
    EXPECT_EQ(model->status_line, "same");
}

// Through a store in memory: what the model makes of the store's answers, without any file.
TEST(ProjectActionsOnAStore, AnExportFollowsEvenAFailedSaveAndTheStatusNamesBoth) {
    const std::string exported = "EXPORTED 3.75s (180000f): master_mix.wav + 16 STEMS + song.mid -> out";
    const std::string kept = "DAMAGED SONG.QMB KEPT AS projects/X/song.qmb.damaged-1";
    struct Case {
        ProjectStoreResult save, exported;
        bool result;
        std::string status;
        std::string sample_status;  // "before" when the action leaves it
    };
    // Reading the rows: the result is true when both steps succeed. The status is made of the
    // notice, then a save error, then the export's text or error, joined with " | ". The sample
    // text changes when at least one step succeeds; in the last row, where the export fails, it
    // keeps what the save wrote.
    const Case cases[] = {
        {{true, "SAVED"}, {true, exported}, true, exported, exported},
        {{false, "WRITE STATE.TOML ERR: Read-only file system"},
         {true, exported},
         false,
         "SAVE ERR: WRITE STATE.TOML ERR: Read-only file system | " + exported,
         "SAVE ERR: WRITE STATE.TOML ERR: Read-only file system | " + exported},
        {{false, "WRITE QMB ERR: No space left on device"},
         {false, "WAV WRITE ERR: No space left on device"},
         false,
         "SAVE ERR: WRITE QMB ERR: No space left on device | EXPORT ERR: WAV WRITE ERR: No space left on device",
         "before"},
        {{true, "SAVED", kept}, {true, exported}, true, kept + " | " + exported, kept + " | " + exported},
        {{true, "SAVED", kept},
         {false, "MKDIR EXPORT ERR: no room"},
         false,
         kept + " | EXPORT ERR: MKDIR EXPORT ERR: no room",
         kept + " | SAVED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        auto owned = std::make_unique<test::FakeProjectStore>();
        // Taken before ownership moves to the model. Moving the unique_ptr leaves the object where
        // it is, so the reference stays valid for as long as the model lives.
        test::FakeProjectStore& store = *owned;
        const auto model = std::make_unique<TrackerModel>(ModelServices{.projects = std::move(owned)});
        store.save_result = c.save;
        store.export_result = c.exported;
        model->sample_status = "before";
        EXPECT_EQ(model->run_offline_export(5), c.result);
        // The save must come before the export, and the export runs even when the save has failed.
        // The argument 5 reaches the store unchanged.
        EXPECT_EQ(store.actions(), (std::vector<std::string>{"save", "export 5"}));
        EXPECT_EQ(model->status_line, c.status);
        EXPECT_EQ(model->sample_status, c.sample_status);
    }
    auto owned = std::make_unique<test::FakeProjectStore>();
    test::FakeProjectStore& store = *owned;
    const auto model = std::make_unique<TrackerModel>(ModelServices{.projects = std::move(owned)});
    // Without an argument the model passes 2 to the store.
    model->run_offline_export();
    EXPECT_EQ(store.actions(), (std::vector<std::string>{"save", "export 2"}));
}

// A store's notice (a damaged file kept under another name) stays in front of whatever text the action
// that saved or loaded then shows.
TEST(ProjectActionsOnAStore, AStoresNoticeLeadsTheStatusOfTheActionThatSaved) {
    const std::string kept = "DAMAGED SONG.QMB KEPT AS projects/CHIP_SYNTH_16/song.qmb.damaged-1";
    struct Case {
        const char* label;
        ProjectStoreResult save, load;
        std::function<void(TrackerModel&)> act;
        std::string status;
    };
    // Results for calls that a case does not make are left empty. The failed save shows the order
    // when both are present: first the notice, then the error.
    const Case cases[] = {
        {"save", {true, "SAVED", kept}, {}, [](TrackerModel& m) { m.save_project(); }, kept + " | SAVED"},
        {"failed save",
         {false, "WRITE JSON ERR: gone", kept},
         {},
         [](TrackerModel& m) { m.save_project(); },
         kept + " | SAVE ERR: WRITE JSON ERR: gone"},
        {"reset to the demonstration song",
         {true, "SAVED", kept},
         {},
         [](TrackerModel& m) { m.reset_default_project(); },
         kept + " | RESET TO DEFAULT 4-TRACK GROOVE & SAVED BUNDLE"},
        {"load",
         {},
         {true, "LOADED PROJECT [A] FROM projects/A/song.qmb", kept},
         [](TrackerModel& m) { m.load_selected_project(); },
         kept + " | LOADED PROJECT [A] FROM projects/A/song.qmb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto owned = std::make_unique<test::FakeProjectStore>();
        test::FakeProjectStore& store = *owned;
        store.saved_projects = {"A"};
        store.save_result = c.save;
        store.load_result = c.load;
        const auto model = std::make_unique<TrackerModel>(ModelServices{.projects = std::move(owned)});
        // Loading acts on the selected list entry, so the list and index are set by hand here and
        // the case does not depend on a refresh.
        model->project_list = {"A"};
        model->selected_project = 0;
        c.act(*model);
        EXPECT_EQ(model->status_line, c.status);
    }
}

TEST(ProjectActionsOnAStore, StartUpRestoresTheBootStateOrSavesTheDemonstrationProject) {
    struct Case {
        bool boot_state;
        ProjectStoreResult restore, save;
        std::vector<std::string> actions;
        std::string status;
        // The factory samples in slots 0-3, queued for upload: every start but one whose restored
        // session has replaced every slot (this store's restore fills none).
        bool factory_samples;
    };
    // Each start first asks whether there is a boot state. Without one the demonstration project
    // is saved; with one a restore is tried and no save follows, whether it succeeds or fails.
    const Case cases[] = {
        {false, {}, {true, "SAVED"}, {"has boot state", "save"}, FIRST_START_TEXT, true},
        {false, {}, {false, "MKDIR ERR: denied"}, {"has boot state", "save"}, "SAVE ERR: MKDIR ERR: denied", true},
        {false,
         {},
         {true, "SAVED", "EARLIER SONG.QMB KEPT AS projects/CHIP_SYNTH_16/song.qmb.kept-1"},
         {"has boot state", "save"},
         "EARLIER SONG.QMB KEPT AS projects/CHIP_SYNTH_16/song.qmb.kept-1 | " + FIRST_START_TEXT,
         true},
        {true,
         {true, "RESTORED X FROM projects/X/song.qmb (SCREEN: SONG)"},
         {},
         {"has boot state", "restore"},
         "RESTORED X FROM projects/X/song.qmb (SCREEN: SONG)",
         false},
        // A boot state that cannot be read is left as it is: nothing is saved over it.
        {true,
         {false, "READ STATE.TOML ERR: gone"},
         {},
         {"has boot state", "restore"},
         "RESTORE FALLBACK (READ STATE.TOML ERR: gone)",
         true},
    };
    const test::TempDir working_directory(true);  // the factory bank is written to ./samples
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        auto owned = std::make_unique<test::FakeProjectStore>();
        test::FakeProjectStore& store = *owned;
        store.boot_state = c.boot_state;
        store.restore_result = c.restore;
        store.save_result = c.save;
        store.saved_projects = {"A", "B"};
        const auto model =
            std::make_unique<TrackerModel>(TrackerModel::load_or_default({.projects = std::move(owned)}));
        EXPECT_EQ(store.actions(), c.actions);
        EXPECT_EQ(model->status_line, c.status);
        // The store reports just A and B. The current project is added to the list even if its
        // save failed.
        EXPECT_EQ(model->project_list, (std::vector<std::string>{"A", "B", "CHIP_SYNTH_16"}));
        EXPECT_EQ(model->song_chains[3][3], std::uint8_t{0x03});
        EXPECT_EQ(model->sample_slots[0].name, c.factory_samples ? "drum_break_128.wav" : "EMPTY");
        EXPECT_EQ(model->sample_slots[3].samples.size(), c.factory_samples ? 48000u : 0u);
        const std::vector<std::uint8_t> queued =
            c.factory_samples ? std::vector<std::uint8_t>{0, 1, 2, 3} : std::vector<std::uint8_t>{};
        EXPECT_EQ(model->pending_uploads, queued);
        EXPECT_TRUE(fs::exists("samples/mic_take_01.wav")) << "the factory files are written on every start";
    }
}

// Without a store the model must still start and edit. The file actions report the missing store
// in the same SAVE, LOAD, DELETE and EXPORT forms as other failures.
TEST(ProjectActionsWithoutAStore, TheProjectStaysInMemoryAndEveryFileActionSaysSo) {
    const test::TempDir working_directory(true);  // the factory bank is written to ./samples
    const auto started = std::make_unique<TrackerModel>(TrackerModel::load_or_default({}));
    EXPECT_EQ(started->status_line, "SAVE ERR: NO PROJECT STORE");
    EXPECT_EQ(started->song_chains[3][3], std::uint8_t{0x03});
    EXPECT_EQ(started->project_list, (std::vector<std::string>{"CHIP_SYNTH_16"}));

    const auto model = std::make_unique<TrackerModel>();
    model->phrases[1][1].note = std::uint8_t{0x22};
    model->create_new_project();
    EXPECT_EQ(model->status_line, "SAVE ERR: NO PROJECT STORE");
    // Saving the old song fails without a store, so creating a project stops there and keeps both
    // name and notes.
    EXPECT_EQ(model->project_name, "CHIP_SYNTH_16");
    EXPECT_EQ(model->phrases[1][1].note, std::uint8_t{0x22});
    model->load_selected_project();
    EXPECT_EQ(model->status_line, "LOAD ERR: NO PROJECT STORE");
    model->delete_target = "CHIP_SYNTH_16";
    model->confirm_delete_project();
    EXPECT_EQ(model->status_line, "DELETE ERR: NO PROJECT STORE");
    // Both steps are tried and both fail, so the result is false and the status joins the two
    // errors.
    EXPECT_FALSE(model->run_offline_export(2));
    EXPECT_EQ(model->status_line, "SAVE ERR: NO PROJECT STORE | EXPORT ERR: NO PROJECT STORE");
    EXPECT_FALSE(fs::exists("projects"));
    EXPECT_FALSE(fs::exists("state.toml"));
}

}  // namespace
}  // namespace quillmoth::state
