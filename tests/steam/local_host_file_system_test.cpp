// The real host layers: exclusive creation of the manifest in a real folder, reading, resolving, and the
// real process environment.
#include "steam/local_host_file_system.hpp"
#include "steam/system_process_environment.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace quillmoth::steam {
namespace {

namespace fs = std::filesystem;

TEST(LocalHostFileSystem, CreatesAFileOnlyWhereNothingStands) {
    const test::TempDir dir;
    LocalHostFileSystem files;
    const std::string bytes = "\"In Game Actions\"\n{\n\t\"x\"\t\"y\"\n}\n";

    EXPECT_TRUE(files.create_new_file(dir / "new.vdf", bytes));
    EXPECT_EQ(test::read_file_text(dir / "new.vdf"), bytes);
    EXPECT_FALSE(files.create_new_file(dir / "new.vdf", "other"));
    EXPECT_EQ(test::read_file_text(dir / "new.vdf"), bytes);

    // A link to a file, a dangling link, a folder and a fifo all count as existing and stay untouched;
    // the fifo must not block the call either.
    test::write_file_text(dir / "target.txt", "mine");
    fs::create_symlink(dir / "target.txt", dir / "to_file.vdf");
    fs::create_symlink(dir / "nowhere.txt", dir / "dangling.vdf");
    fs::create_directory(dir / "folder.vdf");
    ASSERT_EQ(mkfifo((dir / "fifo.vdf").c_str(), 0600), 0);
    for (const char* name : {"to_file.vdf", "dangling.vdf", "folder.vdf", "fifo.vdf"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(files.create_new_file(dir / name, bytes));
    }
    EXPECT_EQ(test::read_file_text(dir / "target.txt"), "mine");
    EXPECT_FALSE(fs::exists(dir / "nowhere.txt"));
    EXPECT_TRUE(fs::is_empty(dir / "folder.vdf"));

    EXPECT_FALSE(files.create_new_file(dir / "missing_folder" / "x.vdf", bytes));
}

TEST(LocalHostFileSystem, ReadsResolvesAndTellsWhatExists) {
    const test::TempDir dir(true);
    LocalHostFileSystem files;
    test::write_file_text(dir / "os-release", "ID=debian\n");
    fs::create_symlink(dir / "os-release", dir / "link");

    EXPECT_TRUE(files.exists(dir / "os-release"));
    EXPECT_TRUE(files.exists(dir / "link"));
    EXPECT_FALSE(files.exists(dir / "absent"));
    EXPECT_EQ(files.read_file(dir / "os-release"), "ID=debian\n");
    EXPECT_EQ(files.read_file(dir / "absent"), std::nullopt);

    // Relative names are taken from the working directory; links are resolved.
    const std::string canonical_dir = fs::canonical(dir.path()).string();
    EXPECT_EQ(files.canonical_path("link"), canonical_dir + "/os-release");
    EXPECT_EQ(files.canonical_path("absent"), std::nullopt);
}

TEST(SystemProcessEnvironment, ListsAndReadsTheProcessVariables) {
    ASSERT_EQ(setenv("QM_STEAM_TEST_VARIABLE", "a=b", 1), 0);
    const SystemProcessEnvironment environment;
    const std::vector<std::string> names = environment.variable_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "QM_STEAM_TEST_VARIABLE"), names.end());
    EXPECT_EQ(environment.raw_value("QM_STEAM_TEST_VARIABLE"), "a=b");
    unsetenv("QM_STEAM_TEST_VARIABLE");
    EXPECT_EQ(environment.raw_value("QM_STEAM_TEST_VARIABLE"), std::nullopt);
}

}  // namespace
}  // namespace quillmoth::steam
