// state.toml: the 25 lines in order, Python's tomllib as reader, and the parse rejections.
#include "persistence/boot_state_toml.hpp"

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace quillmoth::persistence {
namespace {

// The values match SAMPLE_TEXT line for line, so the two must be changed together. The hexadecimal
// ones come out in decimal: 0xFF as 255 and 0x10 as 16.
BootStateToml sample_state() {
    BootStateToml state;
    state.last_project_dir = "projects/SONG_01";
    state.active_screen = state::ScreenId::TrackFx;
    state.active_track = 3;
    state.active_chain = 0xFF;
    state.active_phrase = 0x10;
    state.active_instrument = 63;
    state.active_table = 2;
    state.song_cursor_row = 31;
    state.song_cursor_track = 15;
    state.chain_cursor_row = 4;
    state.chain_cursor_col = 1;
    state.phrase_cursor_step = 9;
    state.phrase_cursor_col = 8;
    state.inst_cursor_row = 14;
    state.mod_cursor_row = 3;
    state.mod_cursor_col = 4;
    state.table_cursor_row = 15;
    state.table_cursor_col = 7;
    state.mixer_cursor_track = 12;
    state.mixer_cursor_row = 5;
    state.track_fx_cursor_row = 11;
    state.global_fx_cursor_row = 10;
    state.project_cursor_row = 12;
    state.theme_cursor_row = 8;
    state.theme_cursor_col = 2;
    return state;
}

// Both the exact output expected from the writer and the valid input that the parser tests alter.
// The order matters: mod_cursor_row is the fifteenth line, which one rejection below expects to
// see reported.
const char* const SAMPLE_TEXT =
    "last_project_dir = \"projects/SONG_01\"\n"
    "active_screen = \"TrackFx\"\n"
    "active_track = 3\n"
    "active_chain = 255\n"
    "active_phrase = 16\n"
    "active_instrument = 63\n"
    "active_table = 2\n"
    "song_cursor_row = 31\n"
    "song_cursor_track = 15\n"
    "chain_cursor_row = 4\n"
    "chain_cursor_col = 1\n"
    "phrase_cursor_step = 9\n"
    "phrase_cursor_col = 8\n"
    "inst_cursor_row = 14\n"
    "mod_cursor_row = 3\n"
    "mod_cursor_col = 4\n"
    "table_cursor_row = 15\n"
    "table_cursor_col = 7\n"
    "mixer_cursor_track = 12\n"
    "mixer_cursor_row = 5\n"
    "track_fx_cursor_row = 11\n"
    "global_fx_cursor_row = 10\n"
    "project_cursor_row = 12\n"
    "theme_cursor_row = 8\n"
    "theme_cursor_col = 2\n";

// Replaces the line that starts with `key`, or deletes it when `line` is empty. Searching from the
// preceding newline ties the match to a line start. The first line has none before it, so `find`
// gives npos, and adding 1 wraps to 0, which is where last_project_dir begins. An absent key would
// also land on 0, so the key must be present.
std::string with_line(std::string text, const std::string& key, const std::string& line) {
    const auto start = text.find("\n" + key + " = ") + 1;
    const auto end = text.find('\n', start);
    return text.replace(start, end - start + 1, line.empty() ? "" : line + "\n");
}

TEST(BootStateToml, WritesTheTwentyFiveKeysInOrder) {
    const auto text = render_boot_state_toml(sample_state());
    ASSERT_TRUE(text.value) << text.error;
    EXPECT_EQ(*text.value, SAMPLE_TEXT);

    test::TempDir dir;
    test::write_file_text(dir / "state.toml", *text.value);
    int code = 0;
    // An independent reader checks that the output is real TOML and not just text our own parser
    // accepts. tomllib wants the file opened in binary mode and refuses duplicate keys, so a
    // length of 25 means 25 different keys.
    const auto out = test::run_shell(
        "/usr/bin/python3 -c \"import tomllib,sys; d=tomllib.load(open(sys.argv[1],'rb')); "
        "print(len(d), d['last_project_dir'], d['active_screen'], d['active_chain'], d['theme_cursor_col'])\" '" +
            (dir / "state.toml").string() + "'",
        &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "25 projects/SONG_01 TrackFx 255 2\n");
}

TEST(BootStateToml, ReadsWhatItWritesAndAnyStringForm) {
    const auto parsed = parse_boot_state_toml(SAMPLE_TEXT);
    ASSERT_TRUE(parsed.value) << parsed.error;
    // Rendering the parsed state again compares all the fields at once, without a check for each.
    EXPECT_EQ(*render_boot_state_toml(*parsed.value).value, SAMPLE_TEXT);

    // A hand-edited file: literal string, comments, extra keys, other order, escaped backslashes.
    std::string edited = with_line(SAMPLE_TEXT, "active_table", "");
    // The folder line is edited before the new lines are put in front, while it is still the first
    // line, as `with_line` needs for a key without a newline before it. active_table was removed
    // above, so its new place does not make a duplicate key.
    edited = "# mine\nactive_table = 9\nextra_key = \"ignored\"\n" +
             with_line(edited, "last_project_dir", "last_project_dir = 'projects\\Old One'");
    const auto hand = parse_boot_state_toml(edited);
    ASSERT_TRUE(hand.value) << hand.error;
    // A TOML literal string has no escapes, so the single backslash in the file is kept as it is.
    EXPECT_EQ(hand.value->last_project_dir, "projects\\Old One");
    EXPECT_EQ(hand.value->active_table, 9);

    // A basic string needs its backslashes and quotes escaped: a\b "c" is written as "a\\b \"c\""
    // and must read back unchanged.
    const auto escaped = render_boot_state_toml(BootStateToml{.last_project_dir = "a\\b \"c\""});
    ASSERT_TRUE(escaped.value);
    EXPECT_TRUE(escaped.value->starts_with("last_project_dir = \"a\\\\b \\\"c\\\"\"\n")) << *escaped.value;
    EXPECT_EQ(parse_boot_state_toml(*escaped.value).value->last_project_dir, "a\\b \"c\"");
}

struct RejectCase {
    const char* key;
    const char* line;  // replacement line; "" removes the key
    const char* error_part;
};

// Each case spoils one line of a valid file, and the result must hold no value at all, so a caller
// cannot pick up a partly filled state.
TEST(BootStateToml, OneBadKeyRejectsTheWholeFile) {
    // The cases cover absent keys, numbers outside the type, unknown names and wrong types. There
    // is no conversion between types: 3.0 and "3" are both refused for an integer. A key with
    // nothing after the equals sign is a syntax error, reported by line number instead of by key.
    const std::vector<RejectCase> cases = {
        {"theme_cursor_col", "", "missing key `theme_cursor_col`"},
        {"last_project_dir", "", "missing key `last_project_dir`"},
        {"active_instrument", "active_instrument = 300", "`active_instrument` is outside 0..255"},
        {"active_chain", "active_chain = -1", "`active_chain` is outside 0..255"},
        {"song_cursor_row", "song_cursor_row = -3", "`song_cursor_row` is negative"},
        {"active_screen", "active_screen = \"song\"", "unknown screen \"song\""},
        {"active_screen", "active_screen = 4", "`active_screen`: expected a string"},
        {"active_track", "active_track = \"3\"", "`active_track`: expected an integer"},
        {"active_track", "active_track = 3.0", "`active_track`: expected an integer"},
        {"last_project_dir", "last_project_dir = 7", "`last_project_dir`: expected a string"},
        {"mod_cursor_row", "mod_cursor_row = ", "line 15"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_boot_state_toml(with_line(SAMPLE_TEXT, c.key, c.line));
        EXPECT_FALSE(parsed.value.has_value()) << c.line;
        EXPECT_NE(parsed.error.find(c.error_part), std::string::npos) << c.line << " -> " << parsed.error;
    }
    // Large word values are still words: 200 for a byte key is fine, clamps come later.
    EXPECT_EQ(parse_boot_state_toml(with_line(SAMPLE_TEXT, "active_instrument", "active_instrument = 200"))
                  .value->active_instrument,
              200);
    // The parser keeps the 7; the restore is what limits this column to 1.
    EXPECT_EQ(parse_boot_state_toml(with_line(SAMPLE_TEXT, "chain_cursor_col", "chain_cursor_col = 7"))
                  .value->chain_cursor_col,
              7u);
}

}  // namespace
}  // namespace quillmoth::persistence
