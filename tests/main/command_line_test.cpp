// The command line: help, version, usage errors and the headless export, run as the real program.
#include "main/app_version.hpp"

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quillmoth::test {
namespace {

namespace fs = std::filesystem;

const std::string PROGRAM = std::string(QM_BINARY_DIR) + "/quillmoth";

struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program in the current folder with stderr kept apart from stdout; `variables` ("NAME=value ...")
// are added to its environment.
Run run_program(const std::string& arguments, const std::string& variables = "") {
    Run run;
    run.out = run_shell(variables + " " + PROGRAM + " " + arguments + " 2>stderr.txt", &run.status);
    run.err = read_file_text("stderr.txt");
    fs::remove("stderr.txt");
    return run;
}

TEST(CommandLine, HelpAndVersion) {
    TempDir dir(true);
    const auto help = run_program("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("quillmoth export [--rows N] [--project FOLDER]"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    const auto version = run_program("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(APP_VERSION_TEXT) + "\n");
    EXPECT_TRUE(fs::is_empty(dir.path())) << "neither writes anything";
}

TEST(CommandLine, ArgumentsItDoesNotUnderstandAreUsageErrors) {
    TempDir dir(true);
    for (const char* arguments :
         {"--frobnicate", "export --rows", "export --rows -1", "export --rows 2x", "export --speed 3"}) {
        const auto run = run_program(arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_EQ(run.out, "") << arguments;
        EXPECT_EQ(run.err.rfind("quillmoth: ", 0), 0u) << arguments << ": " << run.err;
    }
}

TEST(CommandLine, ExportInAFreshFolderStartsLikeTheProgramAndRendersTheDemoSong) {
    TempDir dir(true);
    // Even where Steam would be forced, the headless export builds its model without Steam Input.
    const auto run = run_program("export", "QUILLMOTH_FORCE_STEAM_INIT=1");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "EXPORTED 3.75s (180000f): master_mix.wav + 16 STEMS + song.mid -> projects/CHIP_SYNTH_16/exports\n");
    EXPECT_NE(run.err.find("INITIALIZED projects/CHIP_SYNTH_16/"), std::string::npos) << run.err;
    EXPECT_EQ(run_shell("soxi -s samples/chord_stab.wav projects/CHIP_SYNTH_16/exports/master_mix.wav "
                        "projects/CHIP_SYNTH_16/exports/16_Track16.wav"),
              "48000\n180000\n180000\n");
    EXPECT_TRUE(fs::is_regular_file("projects/CHIP_SYNTH_16/exports/song.mid"));
    EXPECT_TRUE(fs::is_regular_file("state.toml"));
    EXPECT_FALSE(fs::exists("steam_input_manifest.vdf"));

    const auto one_row = run_program("export --rows 0");
    EXPECT_EQ(one_row.status, 0) << one_row.err;
    EXPECT_EQ(one_row.out.rfind("EXPORTED 1.88s (90000f): ", 0), 0u) << one_row.out;
}

TEST(CommandLine, ExportOfANamedProjectOrTheReasonItCannotBeLoaded) {
    TempDir dir(true);
    ASSERT_EQ(run_program("export --rows 1").status, 0);
    // A second project: the first-start project saved under another folder name.
    fs::copy("projects/CHIP_SYNTH_16", "projects/Other", fs::copy_options::recursive);
    const auto other = run_program("export --rows 1 --project Other");
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_NE(other.err.find("LOADED PROJECT [CHIP_SYNTH_16] FROM projects/Other/song.qmb"), std::string::npos)
        << other.err;

    const auto missing = run_program("export --project Missing");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("LOAD ERR: READ SONG.QMB ERR: "), std::string::npos) << missing.err;
    const auto outside = run_program("export --project ../projects/CHIP_SYNTH_16");
    EXPECT_EQ(outside.status, 1);
    EXPECT_NE(outside.err.find("LOAD ERR: READ SONG.QMB ERR: not a project folder name"), std::string::npos)
        << outside.err;
}

TEST(CommandLine, AFailedExportExitsWithOneAndTheErrorText) {
    TempDir dir(true);
    ASSERT_EQ(run_program("export --rows 1").status, 0);
    fs::remove_all("projects/CHIP_SYNTH_16/exports");
    write_file_text("projects/CHIP_SYNTH_16/exports", "a file where the folder should be");
    const auto run = run_program("export --rows 1");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("EXPORT ERR: MKDIR EXPORT ERR: "), std::string::npos) << run.err;
}

}  // namespace
}  // namespace quillmoth::test
