// Restoring the last session from state.toml: success text, clamps, rejections, and what stays untouched.
#include "persistence/boot_state_restore.hpp"

#include "persistence/project_bundle.hpp"
#include "support/model_fixtures.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <variant>

namespace quillmoth::persistence {
namespace {

namespace fs = std::filesystem;
using state::TrackerModel;

// Swaps the first line holding `key = ` for another, newline included, so an empty `line` deletes
// the key altogether. With key "active_track" and line "active_track = 99", the text from the key
// to the end of that line is replaced. The key must be in the text: otherwise `start` is npos and
// `replace` throws std::out_of_range.
std::string replace_line(std::string text, const std::string& key, const std::string& line) {
    const auto start = text.find(key + " = ");
    const auto end = text.find('\n', start);
    return text.replace(start, end - start + 1, line.empty() ? "" : line + "\n");
}

// Each test starts from one good save on disk and then damages or edits it. `saved` is the model
// the files were written from and serves as the expected result; `state_text` is the unspoilt
// state.toml that the edited versions are made from. `damaged` is handed to both save and load, so
// a failed load can be remembered until a later save.
class BootStateRestoreTest : public ::testing::Test {
protected:
    // The save writes the project folder and state.toml together, so both exist before a test body
    // runs. A fatal failure here makes GoogleTest skip the body.
    void SetUp() override {
        test::fill_every_saved_field(*saved, 42);
        // Set after the fill so that this name is the one saved. The space turns into an
        // underscore on disk, giving the projects/Last_Session folder that the tests below name
        // directly.
        saved->project_name = "Last Session";
        ASSERT_TRUE(save_project_bundle(*saved, "projects", "state.toml", damaged).ok);
        state_text = test::read_file_text("state.toml");
    }

    test::TempDir dir{true};
    DamagedFiles damaged;
    std::unique_ptr<TrackerModel> saved = std::make_unique<TrackerModel>();
    std::string state_text;
};

TEST_F(BootStateRestoreTest, RestoresTheProjectScreenAndCursorsWithoutSaving) {
    auto model = std::make_unique<TrackerModel>();
    // The target starts with a song of its own, so the comparisons below also show that the load
    // replaces what was there.
    model->populate_default_arrangement();
    const auto restored = load_project_from_state_toml(*model, "state.toml", damaged);
    ASSERT_TRUE(restored.ok) << restored.text;
    EXPECT_EQ(restored.text, "RESTORED Last Session FROM projects/Last_Session/song.qmb (SCREEN: MODULATORS)");
    test::expect_same_song(*saved, *model);
    test::expect_same_navigation(*saved, *model);
    EXPECT_EQ(model->sample_slots[5].name, "pad.wav");
    // These are sample slot numbers: a loaded slot is queued for upload, and slot 5 is the pad.wav
    // checked above.
    EXPECT_EQ(model->pending_uploads, (std::vector<std::uint8_t>{0, 5, 15}));
    // Fatal, because calling `front()` on an empty container is undefined. The clear has to come
    // first, or it would follow commands meant for the restored song.
    ASSERT_FALSE(model->pending_commands.empty());
    EXPECT_TRUE(std::holds_alternative<state::ClearSongMirror>(model->pending_commands.front()));
    EXPECT_EQ(test::read_file_text("state.toml"), state_text);
}

// A number that fits its type but lies past the last valid index is pulled to the nearest limit,
// and the load still succeeds. For example, active_instrument 200 becomes 63, while active_chain
// 255 is in range and stays as it is.
TEST_F(BootStateRestoreTest, ValuesOutsideTheirRangesAreLimited) {
    struct Case {
        const char* line;
        // Returns size_t so that byte fields and wider cursor fields can share one table.
        std::function<std::size_t(const TrackerModel&)> field;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {"active_instrument = 200", [](auto& m) { return m.active_instrument; }, 63},
        {"active_table = 255", [](auto& m) { return m.active_table; }, 63},
        {"active_chain = 255", [](auto& m) { return m.active_chain; }, 255},
        {"active_track = 99", [](auto& m) { return m.active_track; }, 15},
        {"chain_cursor_col = 7", [](auto& m) { return m.chain_cursor_col; }, 1},
        {"chain_cursor_col = 0", [](auto& m) { return m.chain_cursor_col; }, 0},
        {"song_cursor_row = 1000000", [](auto& m) { return m.song_cursor_row; }, 31},
        {"phrase_cursor_col = 9", [](auto& m) { return m.phrase_cursor_col; }, 8},
        {"inst_cursor_row = 15", [](auto& m) { return m.inst_cursor_row; }, 14},
        {"mod_cursor_col = 5", [](auto& m) { return m.mod_cursor_col; }, 4},
        {"table_cursor_col = 8", [](auto& m) { return m.table_cursor_col; }, 7},
        {"mixer_cursor_row = 6", [](auto& m) { return m.mixer_cursor_row; }, 5},
        {"global_fx_cursor_row = 12", [](auto& m) { return m.global_fx_cursor_row; }, 11},
        {"project_cursor_row = 13", [](auto& m) { return m.project_cursor_row; }, 12},
        {"theme_cursor_row = 9", [](auto& m) { return m.theme_cursor_row; }, 8},
        {"theme_cursor_col = 3", [](auto& m) { return m.theme_cursor_col; }, 2},
    };
    for (const auto& c : cases) {
        const std::string line = c.line;
        // The key is the part of the line before its first space: "active_track = 99" gives
        // "active_track". Starting from `state_text` each time keeps one altered value per case.
        test::write_file_text("state.toml", replace_line(state_text, line.substr(0, line.find(' ')), line));
        auto model = std::make_unique<TrackerModel>();
        ASSERT_TRUE(load_project_from_state_toml(*model, "state.toml", damaged).ok) << c.line;
        EXPECT_EQ(c.field(*model), c.expected) << c.line;
    }
    // The screen is spelt "Song" in the file but reported in capitals.
    test::write_file_text("state.toml", replace_line(state_text, "active_screen", "active_screen = \"Song\""));
    auto model = std::make_unique<TrackerModel>();
    EXPECT_TRUE(load_project_from_state_toml(*model, "state.toml", damaged).text.ends_with("(SCREEN: SONG)"));
}

// Failures at different stages, from reading the file and parsing it to opening the song it names,
// must all leave the model as it was. A half-applied restore would mix two sessions.
TEST_F(BootStateRestoreTest, ARejectedFileChangesNothing) {
    struct Case {
        std::string text;
        const char* prefix;
    };
    // Here 300 is rejected because it does not fit a byte, unlike the 200 that is limited above.
    // Screen names are case-sensitive, so "song" fails. The byte FF cannot occur in UTF-8. The
    // oversized text merely adds a long comment, which is valid TOML, so its length alone causes
    // the refusal.
    const std::vector<Case> cases = {
        {replace_line(state_text, "theme_cursor_col", ""), "PARSE STATE.TOML ERR: missing key `theme_cursor_col`"},
        {replace_line(state_text, "active_instrument", "active_instrument = 300"), "PARSE STATE.TOML ERR: value 300"},
        {replace_line(state_text, "active_screen", "active_screen = \"song\""), "PARSE STATE.TOML ERR: unknown screen"},
        {"last_project_dir = [", "PARSE STATE.TOML ERR: "},
        {state_text + "\xFF\n", "READ STATE.TOML ERR: the file is not valid UTF-8"},
        {replace_line(state_text, "last_project_dir", "last_project_dir = \"projects/Gone\""),
         "READ SONG.QMB ERR: No such file or directory"},
        {state_text + "# " + std::string(STATE_TOML_MAX_BYTES, '-') + "\n",
         "READ STATE.TOML ERR: larger than 8192 bytes, more than any valid file holds"},
    };
    for (const auto& c : cases) {
        test::write_file_text("state.toml", c.text);
        auto model = std::make_unique<TrackerModel>();
        model->populate_default_arrangement();
        const auto restored = load_project_from_state_toml(*model, "state.toml", damaged);
        EXPECT_FALSE(restored.ok);
        // Compared by prefix because some messages go on with further detail after it.
        EXPECT_TRUE(restored.text.starts_with(c.prefix)) << restored.text;
        // A second model built the same way stands for the state before the load, since the loaded
        // one cannot be compared with itself.
        auto untouched = std::make_unique<TrackerModel>();
        untouched->populate_default_arrangement();
        test::expect_same_song(*untouched, *model);
        test::expect_same_navigation(*untouched, *model);
        // Queued commands count as a change too: a leftover clear would act on a song that was
        // never replaced.
        EXPECT_TRUE(model->pending_commands.empty());
    }
    fs::remove("state.toml");
    auto model = std::make_unique<TrackerModel>();
    EXPECT_EQ(load_project_from_state_toml(*model, "state.toml", damaged).text,
              "READ STATE.TOML ERR: No such file or directory");
}

// What failed to load is moved aside by the next save that would replace it, whichever way the state
// file spelled the folder.
TEST_F(BootStateRestoreTest, AFileThatFailedToLoadIsKeptAsideByTheNextSave) {
    // Read once before the loop, while the file is still intact; the cases cut their shorter
    // versions from this copy.
    const std::string song = test::read_file_text("projects/Last_Session/song.qmb");
    const std::string song_file = "projects/Last_Session/song.qmb";
    struct Case {
        const char* label;
        std::string state, song;
        std::string damaged;  // the file that fails to load
        std::string notice;
    };
    // Sixty bytes hold the whole 43-byte folder line and then `active_screen = "`, so the state
    // file ends in an unterminated string. For the song, losing the last byte is already enough to
    // fail. The last case names the same folder as "./projects//Last_Session", yet the save to
    // "projects" must recognise the damaged file.
    const std::vector<Case> cases = {
        // Without the state file no song was loaded either: the one the save replaces is kept too.
        {"state file cut short", state_text.substr(0, 60), song, "state.toml",
         "EARLIER SONG.QMB KEPT AS projects/Last_Session/song.qmb.kept-1 + DAMAGED STATE.TOML KEPT AS "
         "state.toml.damaged-1"},
        {"song file cut short", state_text, song.substr(0, song.size() - 1), song_file,
         "DAMAGED SONG.QMB KEPT AS projects/Last_Session/song.qmb.damaged-1"},
        {"song file cut short, its folder spelt another way",
         replace_line(state_text, "last_project_dir", "last_project_dir = \"./projects//Last_Session\""),
         song.substr(0, 100), song_file, "DAMAGED SONG.QMB KEPT AS projects/Last_Session/song.qmb.damaged-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The notices expect the suffix -1, so copies kept by the previous case are cleared first.
        // Removing a file that does not exist is not an error.
        fs::remove("state.toml.damaged-1");
        fs::remove(song_file + ".damaged-1");
        fs::remove(song_file + ".kept-1");
        test::write_file_text("state.toml", c.state);
        test::write_file_text(song_file, c.song);
        // Taken before the save, which puts a good file at this path.
        const std::string damaged_bytes = test::read_file_text(c.damaged);
        // A fresh record per case, so that a failure noted earlier cannot show up in this notice.
        // The load fills it and the save below reads it.
        DamagedFiles noted;
        auto model = std::make_unique<TrackerModel>();
        ASSERT_FALSE(load_project_from_state_toml(*model, "state.toml", noted).ok);
        const auto resaved = save_project_bundle(*saved, "projects", "state.toml", noted);
        ASSERT_TRUE(resaved.ok) << resaved.text;
        EXPECT_EQ(resaved.notice, c.notice);
        EXPECT_EQ(test::read_file_text(c.damaged + ".damaged-1"), damaged_bytes);
    }
}

// A lost sample does not fail the restore: its slot reads "EMPTY" and is left out of the uploads,
// so {0, 5, 15} becomes {0, 15}. The unknown key added to state.toml is ignored as well.
TEST_F(BootStateRestoreTest, AMissingSampleFileIsSkippedSilently) {
    fs::remove("projects/Last_Session/samples/pad.wav");
    test::write_file_text("state.toml", state_text + "extra = 'ignored'\n");
    auto model = std::make_unique<TrackerModel>();
    const auto restored = load_project_from_state_toml(*model, "state.toml", damaged);
    ASSERT_TRUE(restored.ok) << restored.text;
    EXPECT_EQ(model->sample_slots[0].name, "lead.wav");
    EXPECT_EQ(model->sample_slots[5].name, "EMPTY");
    EXPECT_EQ(model->pending_uploads, (std::vector<std::uint8_t>{0, 15}));
}

}  // namespace
}  // namespace quillmoth::persistence
