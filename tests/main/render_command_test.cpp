// `quillmoth render` run as the real program: its files, its progress on a pipe and on a pseudo-terminal,
// and the arguments it refuses.
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quillmoth::test {
namespace {

namespace fs = std::filesystem;

// QM_BINARY_DIR has to be defined by the build; without it this file does not compile.
const std::string PROGRAM = std::string(QM_BINARY_DIR) + "/quillmoth";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// At first start the demonstration song (four tracks, four rows) is rendered: four stems sound.
TEST(RenderCommand, RendersTheDemonstrationSongWithPlainProgressLinesOffATerminal) {
    TempDir dir(true);
    // Starting at -1 keeps a status that was never filled in from passing for success.
    int status = -1;
    // Sending standard error to a file keeps progress apart from the summary on standard output,
    // and gives the program something that is not a terminal.
    const std::string out = run_shell(PROGRAM + " render --stems sounding 2>stderr.txt", &status);
    const std::string err = read_file_text("stderr.txt");
    ASSERT_EQ(status, 0) << out << err;
    EXPECT_TRUE(has(err, "\nROW 1/4 | ")) << err;
    EXPECT_TRUE(has(err, "\nROW 4/4 | ")) << err;
    EXPECT_TRUE(has(err, "\nTAIL | ")) << err;
    EXPECT_TRUE(has(err, "x REAL TIME | ")) << err;
    EXPECT_TRUE(has(err, "\nDONE IN ")) << err;
    EXPECT_FALSE(has(err, "\r")) << "no bar drawn in place on a file";
    EXPECT_TRUE(has(out, "LENGTH 0:")) << out;
    EXPECT_TRUE(has(out, "4 song rows from row 00")) << out;
    EXPECT_TRUE(has(out, " LUFS integrated | CLIPPED 0 samples\n")) << out;
    // Seven files: the master mix, four stems, the MIDI file and the JSON report.
    EXPECT_TRUE(has(out,
                    "FILES 7 in projects/CHIP_SYNTH_16/exports/song: master_mix.wav 01_Track01.wav "
                    "02_Track02.wav 03_Track03.wav 04_Track04.wav song.mid render.json\n"))
        << out;
    const fs::path song = "projects/CHIP_SYNTH_16/exports/song";
    EXPECT_TRUE(fs::exists(song / "04_Track04.wav"));
    EXPECT_FALSE(fs::exists(song / "05_Track05.wav"));
    // The export's own files are not touched.
    EXPECT_FALSE(fs::exists("projects/CHIP_SYNTH_16/exports/master_mix.wav"));
}

TEST(RenderCommand, DrawsItsBarInPlaceOnATerminal) {
    TempDir dir(true);
    int status = -1;
    // script runs the command on a pseudo-terminal. Its -e passes on the command's exit status,
    // which the assertion below needs, and /dev/null takes the typescript. Progress and summary
    // arrive in one text.
    const std::string tty =
        run_shell("script -qec '" + PROGRAM + " render --stems none --tail 0 --rows 2' /dev/null", &status);
    ASSERT_EQ(status, 0) << tty;
    // Carriage return, then the escape sequence that erases the line, then the bar's opening
    // bracket.
    EXPECT_TRUE(has(tty, "\r\x1b[2K[")) << tty;
    EXPECT_TRUE(has(tty, "] ROW 02/02 | ")) << tty;
    EXPECT_TRUE(has(tty, "[####################] ")) << tty;
    EXPECT_TRUE(has(tty, "DONE IN ")) << tty;
    EXPECT_TRUE(has(tty, "2 song rows from row 00, then 0.00 s of tail")) << tty;
    // Without the four stems, three of the seven files remain.
    EXPECT_TRUE(has(tty, "FILES 3 in ")) << tty;
}

TEST(RenderCommand, RefusesWhatItDoesNotUnderstand) {
    TempDir dir(true);
    // 32 and 0x20 are the same row in two notations; --out comes without its value.
    for (const char* arguments : {"--from 32", "--from 0x20", "--rows 0", "--stems some", "--tail -1", "--tail 601",
                                  "--tail x", "--out", "--loud"}) {
        int status = -1;
        // Merging the streams finds the message on either one and creates no file that would spoil
        // the emptiness check below.
        const std::string out = run_shell(PROGRAM + " render " + arguments + " 2>&1", &status);
        EXPECT_EQ(status, 2) << arguments << ": " << out;
        EXPECT_TRUE(has(out, "quillmoth: ")) << out;
    }
    EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing is started or written";
}

}  // namespace
}  // namespace quillmoth::test
