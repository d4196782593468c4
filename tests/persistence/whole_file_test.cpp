// Crash-safe replacement: the old file survives a failed write, and no temporary file is left behind.
#include "persistence/whole_file.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>

namespace quillmoth::persistence {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Limits the size of files this process may write, like a nearly full disk; restored on scope exit.
class FileSizeLimit {
public:
    // Only the soft limit is lowered, so the process may raise it again later. A write past the
    // limit sends SIGXFSZ, which by default ends the process; with the signal ignored, the write
    // fails with an error that the tested code can report.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes back first, so the low limit is never in force while the signal could still
    // end the process.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    // Both settings belong to the whole process, so guards that overlap must end in reverse order.
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

TEST(WholeFile, ReplacesContentAndReadsItBack) {
    TempDir dir;
    const auto path = dir / "song.qmb";
    ASSERT_EQ(write_whole_file_atomically(path, std::string_view("first version")), std::nullopt);
    // The second text is shorter than the first, so leftover bytes of the old content would show
    // in the comparison.
    ASSERT_EQ(write_whole_file_atomically(path, std::string_view("second")), std::nullopt);
    const auto read = read_whole_file(path, 100);
    ASSERT_TRUE(read.value) << read.error;
    EXPECT_EQ(std::string(read.value->begin(), read.value->end()), "second");
    ASSERT_EQ(write_whole_file_atomically(path, std::string_view("")), std::nullopt);
    // An empty file is a value with no bytes, not an error.
    EXPECT_TRUE(read_whole_file(path, 100).value->empty());
    // One entry in the folder means that no temporary file stayed beside song.qmb.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WholeFile, AFailedWriteKeepsTheOldFileAndRemovesTheTemporary) {
    TempDir dir;
    const auto path = dir / "song.qmb";
    ASSERT_EQ(write_whole_file_atomically(path, std::string_view("last good song")), std::nullopt);
    std::optional<std::string> error;
    {
        // 5000 bytes cannot fit under a limit of 1000. The guard ends before the checks, so they
        // run with the normal limit.
        FileSizeLimit full_disk(1000);
        error = write_whole_file_atomically(path, std::string(5000, 'x'));
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, "File too large");
    EXPECT_EQ(test::read_file_text(path), "last good song");
    EXPECT_FALSE(fs::exists(dir / "song.qmb.tmp"));

    fs::create_directories(dir / "folder" / "inner");  // renaming a file over a folder fails
    // This time the temporary can be written and the failure comes at the rename, so the clean-up
    // is checked for that step too.
    EXPECT_TRUE(write_whole_file_atomically(dir / "folder", std::string_view("x")).has_value());
    EXPECT_TRUE(fs::exists(dir / "folder" / "inner"));
    EXPECT_FALSE(fs::exists(dir / "folder.tmp"));
}

TEST(WholeFile, AStaleTemporaryLinkIsReplacedNotFollowed) {
    TempDir dir;
    test::write_file_text(dir / "outside.txt", "untouched");
    // The link sits at the name the writer uses for its temporary, the target's name plus ".tmp".
    // Opening it as it stands would write through to outside.txt.
    fs::create_symlink(dir / "outside.txt", dir / "state.toml.tmp");
    ASSERT_EQ(write_whole_file_atomically(dir / "state.toml", std::string_view("a = 1\n")), std::nullopt);
    EXPECT_EQ(test::read_file_text(dir / "outside.txt"), "untouched");
    EXPECT_EQ(test::read_file_text(dir / "state.toml"), "a = 1\n");
    // Reading state.toml would follow a link and still show the right text, so the file type is
    // checked separately.
    EXPECT_FALSE(fs::is_symlink(dir / "state.toml"));
}

TEST(WholeFile, ReadErrorsCarryTheSystemText) {
    TempDir dir;
    EXPECT_EQ(read_whole_file(dir / "missing", 100).error, "No such file or directory");
    // Reading a folder must give an error, not empty content.
    EXPECT_EQ(read_whole_file(dir.path(), 100).error, "Is a directory");
}

}  // namespace
}  // namespace quillmoth::persistence
