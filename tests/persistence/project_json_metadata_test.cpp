// project.json text: key order, pretty print, shortest float form, escaping; read back by Python's json.
#include "persistence/project_json_metadata.hpp"

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace quillmoth::persistence {
namespace {

// Checks the text that render_project_json produces, first as exact characters and then through
// Python's parser. The tests that expect success go through this helper, which records a failure
// with the renderer's error text and then hands back an empty string, so the caller's own
// comparison still runs instead of reading an empty optional. The invalid-text test calls
// render_project_json directly, because there a missing value is the expected result.
std::string render(const ProjectJsonMetadata& metadata) {
    const auto text = render_project_json(metadata);
    EXPECT_TRUE(text.value.has_value()) << text.error;
    return text.value.value_or("");
}

TEST(ProjectJson, PrettyPrintsTheKeysInOrderWithoutAFinalNewline) {
    ProjectJsonMetadata metadata;
    metadata.title = "CHIP_SYNTH_16";
    metadata.bpm = 128.0f;
    metadata.groove_even = 6;
    metadata.groove_odd = 5;
    metadata.active_tracks = 4;
    metadata.sample_files = {"drum_break_128.wav", "mic_take_01.wav"};
    // The whole text is compared, so the key order, the two-space indent and the missing newline
    // after the last brace are all fixed here. The test does not set format_version; its 1 is
    // filled in without the caller.
    EXPECT_EQ(render(metadata),
              "{\n"
              "  \"title\": \"CHIP_SYNTH_16\",\n"
              "  \"bpm\": 128.0,\n"
              "  \"groove_even\": 6,\n"
              "  \"groove_odd\": 5,\n"
              "  \"format_version\": 1,\n"
              "  \"active_tracks\": 4,\n"
              "  \"sample_files\": [\n"
              "    \"drum_break_128.wav\",\n"
              "    \"mic_take_01.wav\"\n"
              "  ]\n"
              "}");
    // An empty list stays on one line as []. The closing brace in the searched text also shows
    // that sample_files is the last key.
    metadata.sample_files.clear();
    EXPECT_NE(render(metadata).find("  \"sample_files\": []\n}"), std::string::npos);
}

TEST(ProjectJson, TempoIsTheShortestDecimalOfTheFloat) {
    // 128.1f is really 128.1000061..., so printing it as a widened double would show the extra
    // digits. Whole tempos keep their ".0".
    const std::vector<std::pair<float, const char*>> cases = {
        {128.0f, "128.0"}, {128.1f, "128.1"}, {255.9f, "255.9"}, {30.0f, "30.0"}, {99.95f, "99.95"}, {120.3f, "120.3"},
    };
    for (const auto& [bpm, text] : cases) {
        ProjectJsonMetadata metadata;
        metadata.bpm = bpm;
        // The comma and newline close the match; without them "128.1" would also be found at the
        // start of a longer number.
        EXPECT_NE(render(metadata).find(std::string("\"bpm\": ") + text + ",\n"), std::string::npos) << text;
    }
}

TEST(ProjectJson, StringsAreEscapedAndPythonReadsEverythingBack) {
    test::TempDir dir;
    ProjectJsonMetadata metadata;
    metadata.title = "My \"Song\" \\ 2\t\x01 \xC3\xA9t\xC3\xA9";
    metadata.bpm = 140.7f;
    metadata.groove_even = 255;
    metadata.active_tracks = 16;
    metadata.sample_files = {"kick.wav", "snare one.wav"};
    const std::string text = render(metadata);
    EXPECT_NE(text.find(R"("title": "My \"Song\" \\ 2\t\u0001 )"
                        "\xC3\xA9t\xC3\xA9"
                        "\""),
              std::string::npos)
        << text;
    test::write_file_text(dir / "project.json", text);
    int code = 0;
    // The script stands in double quotes for the shell, so it uses single quotes inside. A Python
    // dict keeps the order of the file, so printing its keys checks the order again.
    const auto out = test::run_shell(
        "/usr/bin/python3 -c \"import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8')); "
        "print(list(d.keys())); print(repr(d['title'])); print(d['bpm'], d['groove_even'], d['groove_odd'], "
        "d['format_version'], d['active_tracks'], d['sample_files'])\" '" +
            (dir / "project.json").string() + "'",
        &code);
    EXPECT_EQ(code, 0);
    // repr doubles the backslash and shows the tab and the 0x01 byte as escapes. groove_odd was
    // not set above and reads back as 0.
    EXPECT_EQ(out,
              "['title', 'bpm', 'groove_even', 'groove_odd', 'format_version', 'active_tracks', 'sample_files']\n"
              "'My \"Song\" \\\\ 2\\t\\x01 \xC3\xA9t\xC3\xA9'\n"
              "140.7 255 0 1 16 ['kick.wav', 'snare one.wav']\n");
}

TEST(ProjectJson, InvalidTextIsASerialisationError) {
    ProjectJsonMetadata metadata;
    // The byte 0xFF never occurs in valid UTF-8. Placing it in a sample name shows that list
    // entries are checked as well as the title.
    metadata.sample_files = {"bad\xFF.wav"};
    const auto text = render_project_json(metadata);
    EXPECT_FALSE(text.value.has_value());
    EXPECT_NE(text.error.find("UTF-8"), std::string::npos) << text.error;
}

}  // namespace
}  // namespace quillmoth::persistence
