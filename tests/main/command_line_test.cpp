// The command line: help, version, usage errors and the headless export, run as the real program.
#include "main/app_version.hpp"

#include "persistence/project_binary_bundle.hpp"
#include "support/child_process.hpp"
#include "support/sanitized_build.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quillmoth::test {
namespace {

namespace fs = std::filesystem;

const std::string PROGRAM = std::string(QM_BINARY_DIR) + "/quillmoth";

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program in the current folder with stderr kept apart from stdout; `variables` ("NAME=value ...")
// are added to its environment.
ProgramRun run_program(const std::string& arguments, const std::string& variables = "") {
    ProgramRun run;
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

    // More rows than an export renders: said on stderr, and the eight rows rendered.
    const auto too_many = run_program("export --rows 20");
    EXPECT_EQ(too_many.status, 0) << too_many.err;
    EXPECT_EQ(too_many.out.rfind("EXPORTED 15.00s (720000f): ", 0), 0u) << too_many.out;
    EXPECT_NE(too_many.err.find("quillmoth: --rows is limited to 8; rendering 8 rows, not 20\n"), std::string::npos)
        << too_many.err;
    EXPECT_EQ(run_program("export --rows 8").err.find("limited"), std::string::npos);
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

    // The reason, then the project asked for and the ones there are.
    const auto missing = run_program("export --project Missing");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("LOAD ERR: READ SONG.QMB ERR: No such file or directory\n"
                               "quillmoth: cannot load the project 'Missing'; saved projects: CHIP_SYNTH_16, Other\n"),
              std::string::npos)
        << missing.err;
    const auto outside = run_program("export --project ../projects/CHIP_SYNTH_16");
    EXPECT_EQ(outside.status, 1);
    EXPECT_NE(outside.err.find("LOAD ERR: READ SONG.QMB ERR: not a project folder name"), std::string::npos)
        << outside.err;
    fs::remove_all("projects");
    const auto none = run_program("export --project Missing");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("quillmoth: cannot load the project 'Missing'; there are no saved projects in projects/\n"),
              std::string::npos)
        << none.err;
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

// ---- Files that are not what they should be -------------------------------------------------------

// Sanitizers reserve more address space than any limit a test would set; their builds do without it.
constexpr bool SANITIZED = test::SANITIZED_BUILD;

// 512 MB of address space: some twenty times what an export needs, far less than a file without end.
const std::string MEMORY_LIMIT = SANITIZED ? "" : "ulimit -v 524288; ";

const std::string EXPORTED_ONE_ROW =
    "EXPORTED 1.88s (90000f): master_mix.wav + 16 STEMS + song.mid -> projects/CHIP_SYNTH_16/exports";

// Every entry under `folder` (links not followed) with what it is: a link's target, a file's size and a
// hash of its bytes.
std::map<std::string, std::string> listing(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const auto status = it->symlink_status();
        std::string what = "other";
        if (fs::is_symlink(status)) {
            what = "link to " + fs::read_symlink(it->path()).string();
        } else if (fs::is_regular_file(status)) {
            const std::string bytes = read_file_text(it->path());
            what = "file of " + std::to_string(bytes.size()) + " bytes #" +
                   std::to_string(std::hash<std::string>{}(bytes));
        } else if (fs::is_directory(status)) {
            what = "folder";
        }
        entries[fs::relative(it->path(), folder).string()] = what;
    }
    return entries;
}

// A working folder as one export leaves it (factory bank, state.toml, the demonstration project and
// its export), and beside it a folder that links planted in it point at.
class PreparedFolders {
public:
    PreparedFolders() {
        fs::create_directories(work);
        fs::create_directories(outside);
        first = run("export --rows 1");
    }

    // The program with `arguments` in `work`, through /bin/sh after `prefix` (limits, traps), stopped after
    // 30 s: a run that hangs ends with status -1. Stderr goes to a file beside `work`.
    ProgramRun run(const std::string& arguments, const std::string& prefix = "") const {
        return run_script(prefix + "cd '" + work.string() + "' && exec " + PROGRAM + " " + arguments);
    }
    ProgramRun run_script(const std::string& script) const {
        const auto err_file = root / "stderr.txt";
        ProgramRun result;
        const auto command = run_command({"/bin/sh", "-c", script + " 2>'" + err_file.string() + "'"});
        result.status = command.exit_status;
        result.out = command.output;
        result.err = read_file_text(err_file);
        fs::remove(err_file);
        return result;
    }

    TempDir root;
    const fs::path work = root / "work";
    const fs::path outside = root / "outside";
    const fs::path project = work / "projects" / "CHIP_SYNTH_16";
    ProgramRun first;
};

// A song file, state file or sample that is a planted link, a damaged file, a FIFO or an endless
// device: the export finishes in time, within bounded memory, writes nothing outside the working folder,
// replaces links instead of following them and keeps damaged files under another name.
TEST(CommandLine, ExportSurvivesLinksDamagedFilesFifosAndEndlessDevices) {
    struct Case {
        const char* label;
        std::function<void(const PreparedFolders&)> arrange;
        std::string start_up;  // a part of the start-up text on stderr
        std::string out;       // the whole of stdout
        std::function<void(const PreparedFolders&)> check;
    };
    const auto fifo = [](const fs::path& path) {
        fs::remove(path);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    };
    const auto endless = [](const fs::path& path) {
        fs::remove(path);
        fs::create_symlink("/dev/zero", path);
    };
    const auto regular = [](const fs::path& path) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path;
    };
    const std::string older_copy = "an older copy of the song, kept by an earlier run";
    // A start that cannot read its state file saves the demonstration over a song it never loaded: that
    // song (here the demonstration the first run saved) is kept first.
    const std::string kept_earlier = "EARLIER SONG.QMB KEPT AS projects/CHIP_SYNTH_16/song.qmb.kept-1";
    const auto earlier_song_kept = [&](const PreparedFolders& f) {
        EXPECT_TRUE(read_file_text(f.project / "song.qmb.kept-1") == read_file_text(f.project / "song.qmb"));
        regular(f.work / "state.toml");
    };
    std::string good_song;
    std::string cut_song;
    const std::vector<Case> cases = {
        {"planted links",
         [](const PreparedFolders& f) {
             const auto exports = f.project / "exports";
             for (const char* victim : {"victim.wav", "victim.mid", "victim.json"}) {
                 write_file_text(f.outside / victim, "not to be written");
             }
             const std::pair<fs::path, fs::path> links[] = {
                 {exports / "master_mix.wav", f.outside / "victim.wav"},
                 {exports / "07_Track07.wav.tmp", f.outside / "victim.wav"},  // a stale temporary's name
                 {exports / "song.mid", f.outside / "victim.mid"},
                 {exports / "song.mid.tmp", f.outside / "new.mid"},
                 {f.project / "project.json", f.outside / "victim.json"},
                 {f.project / "song.qmb.tmp", f.outside / "new.qmb"},
                 {f.work / "state.toml.tmp", f.outside / "new.toml"},
                 {f.work / "samples" / "amen_chop_16.wav", f.outside / "new.wav"},  // the bank writes it anew
             };
             for (const auto& [link, target] : links) {
                 fs::remove(link);
                 fs::create_symlink(target, link);
             }
         },
         "RESTORED CHIP_SYNTH_16 FROM projects/CHIP_SYNTH_16/song.qmb", EXPORTED_ONE_ROW + "\n",
         [&](const PreparedFolders& f) {
             regular(f.project / "exports" / "master_mix.wav");
             regular(f.project / "exports" / "song.mid");
             regular(f.project / "project.json");
             regular(f.work / "samples" / "amen_chop_16.wav");
             EXPECT_EQ(run_shell("soxi -s '" + (f.project / "exports" / "master_mix.wav").string() + "'"), "90000\n");
             EXPECT_FALSE(fs::exists(fs::symlink_status(f.project / "exports" / "07_Track07.wav.tmp")));
         }},
        {"a damaged song file",
         [&](const PreparedFolders& f) {
             const auto song = read_file_text(f.project / "song.qmb");
             good_song = song;
             cut_song = song.substr(0, song.size() - 1);
             write_file_text(f.project / "song.qmb", cut_song);
             write_file_text(f.project / "song.qmb.damaged-1", older_copy);
         },
         "RESTORE FALLBACK (QMB DESER ERR: unexpected end of data at byte 57163)",
         "DAMAGED SONG.QMB KEPT AS projects/CHIP_SYNTH_16/song.qmb.damaged-2 | " + EXPORTED_ONE_ROW + "\n",
         [&](const PreparedFolders& f) {
             EXPECT_EQ(read_file_text(f.project / "song.qmb.damaged-2"), cut_song);
             EXPECT_EQ(read_file_text(f.project / "song.qmb.damaged-1"), older_copy);
             // The demonstration song the start fell back to, saved in its place.
             EXPECT_EQ(read_file_text(f.project / "song.qmb"), good_song);
         }},
        {"a damaged state file",
         [](const PreparedFolders& f) { write_file_text(f.work / "state.toml", "last_project_dir = \"proj"); },
         "RESTORE FALLBACK (PARSE STATE.TOML ERR: ",
         kept_earlier + " + DAMAGED STATE.TOML KEPT AS state.toml.damaged-1 | " + EXPORTED_ONE_ROW + "\n",
         [&](const PreparedFolders& f) {
             earlier_song_kept(f);
             EXPECT_EQ(read_file_text(f.work / "state.toml.damaged-1"), "last_project_dir = \"proj");
             EXPECT_EQ(run_shell("/usr/bin/python3 -c \"import tomllib,sys; "
                                 "print(tomllib.load(open(sys.argv[1],'rb'))['last_project_dir'])\" '" +
                                 (f.work / "state.toml").string() + "'"),
                       "projects/CHIP_SYNTH_16\n");
         }},
        {"a FIFO as the state file", [&](const PreparedFolders& f) { fifo(f.work / "state.toml"); },
         "RESTORE FALLBACK (READ STATE.TOML ERR: not a regular file (a FIFO))",
         kept_earlier + " | " + EXPORTED_ONE_ROW + "\n", earlier_song_kept},
        {"a FIFO as the song file", [&](const PreparedFolders& f) { fifo(f.project / "song.qmb"); },
         "RESTORE FALLBACK (READ SONG.QMB ERR: not a regular file (a FIFO))", EXPORTED_ONE_ROW + "\n",
         [&](const PreparedFolders& f) { regular(f.project / "song.qmb"); }},
        {"FIFOs as a listed and a factory sample",
         [&](const PreparedFolders& f) {
             fifo(f.project / "samples" / "chord_stab.wav");
             fifo(f.work / "samples" / "drum_break_128.wav");
         },
         "RESTORED CHIP_SYNTH_16 FROM projects/CHIP_SYNTH_16/song.qmb", EXPORTED_ONE_ROW + "\n", nullptr},
        {"the song file linked to an endless device",
         [&](const PreparedFolders& f) { endless(f.project / "song.qmb"); },
         "RESTORE FALLBACK (READ SONG.QMB ERR: not a regular file (a character device))", EXPORTED_ONE_ROW + "\n",
         [&](const PreparedFolders& f) { regular(f.project / "song.qmb"); }},
        {"the state file linked to an endless device",
         [&](const PreparedFolders& f) { endless(f.work / "state.toml"); },
         "RESTORE FALLBACK (READ STATE.TOML ERR: not a regular file (a character device))",
         kept_earlier + " | " + EXPORTED_ONE_ROW + "\n", earlier_song_kept},
        {"samples linked to an endless device",
         [&](const PreparedFolders& f) {
             endless(f.project / "samples" / "chord_stab.wav");
             endless(f.work / "samples" / "drum_break_128.wav");
         },
         "RESTORED CHIP_SYNTH_16 FROM projects/CHIP_SYNTH_16/song.qmb", EXPORTED_ONE_ROW + "\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const PreparedFolders folders;
        ASSERT_EQ(folders.first.status, 0) << folders.first.err;
        c.arrange(folders);
        const auto before = listing(folders.outside);
        const auto run = folders.run("export --rows 1", MEMORY_LIMIT);
        EXPECT_EQ(run.status, 0) << run.err;  // -1: it hung; 134: it ran out of memory
        EXPECT_NE(run.err.find(c.start_up), std::string::npos) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(listing(folders.outside), before) << "nothing outside the working folder is written";
        if (c.check) {
            c.check(folders);
        }
    }
}

// Without state.toml the export starts as a first start does and saves the demonstration project into
// projects/CHIP_SYNTH_16/: a song there that was never loaded is kept under another name first.
TEST(CommandLine, AFirstStartKeepsTheSongItFindsInTheDemonstrationFolder) {
    const PreparedFolders folders;
    ASSERT_EQ(folders.first.status, 0) << folders.first.err;
    const auto song = folders.project / "song.qmb";
    const std::string demo = read_file_text(song);
    // The user's song: the demonstration at another tempo.
    auto bundle =
        *persistence::decode_project_bundle(std::span(reinterpret_cast<const std::uint8_t*>(demo.data()), demo.size()))
             .value;
    bundle.bpm = 93.0f;
    const auto encoded = *persistence::encode_project_bundle(bundle).value;
    const std::string users_song(encoded.begin(), encoded.end());
    write_file_text(song, users_song);
    fs::remove(folders.work / "state.toml");

    const auto run = folders.run("export --rows 1");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, EXPORTED_ONE_ROW + "\n");
    EXPECT_NE(run.err.find("EARLIER SONG.QMB KEPT AS projects/CHIP_SYNTH_16/song.qmb.kept-1 | INITIALIZED "
                           "projects/CHIP_SYNTH_16/"),
              std::string::npos)
        << run.err;
    // Compared as truth values: a song file printed in full would bury the failure.
    EXPECT_TRUE(read_file_text(folders.project / "song.qmb.kept-1") == users_song);
    EXPECT_TRUE(read_file_text(song) == demo);

    // The next run reopens the song the first start saved and replaces it without a copy.
    const auto next = folders.run("export --rows 1");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.err.find("KEPT AS"), std::string::npos) << next.err;
    EXPECT_FALSE(fs::exists(folders.project / "song.qmb.kept-2"));
}

// A project named on the command line is loaded as it is on disk, also without state.toml and also
// when it is the demonstration's own folder: nothing is saved over it before it is loaded, the export
// renders it, and its load writes the state.toml the next start reopens it from.
TEST(CommandLine, ANamedProjectIsRenderedAsSavedWhereNoStateFileIsFound) {
    const PreparedFolders folders;
    ASSERT_EQ(folders.first.status, 0) << folders.first.err;
    const auto song = folders.project / "song.qmb";
    const std::string demo = read_file_text(song);
    auto bundle =
        *persistence::decode_project_bundle(std::span(reinterpret_cast<const std::uint8_t*>(demo.data()), demo.size()))
             .value;
    bundle.bpm = 93.0f;
    const auto encoded = *persistence::encode_project_bundle(bundle).value;
    const std::string users_song(encoded.begin(), encoded.end());
    write_file_text(song, users_song);
    fs::remove(folders.work / "state.toml");

    const auto run = folders.run("export --rows 1 --project CHIP_SYNTH_16");
    EXPECT_EQ(run.status, 0) << run.err;
    // One row of 16 sixteenths at 93 BPM: 4 x 60 / 93 s = 123870.97 frames at 48 kHz.
    EXPECT_EQ(run.out,
              "EXPORTED 2.58s (123871f): master_mix.wav + 16 STEMS + song.mid -> projects/CHIP_SYNTH_16/exports\n");
    EXPECT_EQ(run.err, "LOADED PROJECT [CHIP_SYNTH_16] FROM projects/CHIP_SYNTH_16/song.qmb\n");
    EXPECT_TRUE(read_file_text(song) == users_song);
    EXPECT_FALSE(fs::exists(folders.project / "song.qmb.kept-1"));
    EXPECT_EQ(run_shell("soxi -s '" + (folders.project / "exports" / "master_mix.wav").string() + "'"), "123871\n");
    EXPECT_NE(read_file_text(folders.work / "state.toml").find("last_project_dir = \"projects/CHIP_SYNTH_16\""),
              std::string::npos);

    // The whole-song render starts the same way.
    fs::remove(folders.work / "state.toml");
    const auto render = folders.run("render --rows 1 --stems none --project CHIP_SYNTH_16");
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_TRUE(read_file_text(song) == users_song);
    EXPECT_FALSE(fs::exists(folders.project / "song.qmb.kept-1"));
    EXPECT_NE(read_file_text(folders.project / "exports" / "song" / "render.json").find("\"tempo_bpm\": 93"),
              std::string::npos);
}

// The save before an export fails: the export still runs, its status names the save that failed, and
// the exit status is 1.
TEST(CommandLine, AFailedSaveIsReportedBesideTheExport) {
    // Writing more than 50 kB fails as on a full disk: song.qmb (57 kB) and every WAV are refused, and
    // the files of the last run stay whole.
    {
        const PreparedFolders folders;
        ASSERT_EQ(folders.first.status, 0) << folders.first.err;
        const auto before = listing(folders.work);
        const auto run = folders.run("export --rows 1", "trap '' XFSZ; ulimit -f 100; ");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("SAVE ERR: WRITE QMB ERR: File too large | EXPORT ERR: WAV WRITE ERR: "),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(listing(folders.work), before) << "no file changed, no temporary left";
    }
    // A read-only working folder whose projects folder can still be written: song.qmb and the export are
    // written, state.toml is not. As a read-only bind mount in a mount namespace of the test's own (this
    // works as root, where file permissions would not stop the program); without one, by taking away the
    // write permission, which binds everyone but root.
    {
        const PreparedFolders folders;
        ASSERT_EQ(folders.first.status, 0) << folders.first.err;
        const std::string state_before = read_file_text(folders.work / "state.toml");
        const fs::path projects = folders.root / "projects";
        fs::rename(folders.work / "projects", projects);
        fs::create_directory(folders.work / "projects");
        const std::string w = "'" + folders.work.string() + "'";
        const auto in_read_only_folder = [&](const std::string& command) {
            return "unshare --map-root-user --mount /bin/sh -c \"mount --bind " + w + " " + w +
                   " && mount -o remount,bind,ro " + w + " && mount --bind '" + projects.string() + "' " + w +
                   "/projects && cd " + w + " && exec " + command + "\"";
        };
        ProgramRun run;
        if (run_command({"/bin/sh", "-c", in_read_only_folder("true") + " 2>/dev/null"}).exit_status == 0) {
            run = folders.run_script(in_read_only_folder(PROGRAM + " export --rows 1"));
        } else if (getuid() != 0) {
            fs::remove(folders.work / "projects");
            fs::create_symlink(projects, folders.work / "projects");
            fs::permissions(folders.work, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
            run = folders.run("export --rows 1");
            fs::permissions(folders.work, fs::perms::owner_write, fs::perm_options::add);
        } else {
            GTEST_SKIP() << "no mount namespace, and permissions do not bind root";
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        const auto status = run.err.find("SAVE ERR: WRITE STATE.TOML ERR: ");
        ASSERT_NE(status, std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" | " + EXPORTED_ONE_ROW + "\n", status), std::string::npos) << run.err;
        EXPECT_EQ(read_file_text(folders.work / "state.toml"), state_before);
        EXPECT_EQ(run_shell("soxi -s '" + (projects / "CHIP_SYNTH_16/exports/16_Track16.wav").string() + "'"),
                  "90000\n");
    }
}

}  // namespace
}  // namespace quillmoth::test
