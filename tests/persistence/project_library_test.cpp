// Folder names, the saved-project list and its order, and what deleting may and may not touch.
#include "persistence/project_library.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace quillmoth::persistence {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Pins down how titles become folder names, which names count as one path component, which folders
// are listed as projects and what a delete removes. Two rules for names are at work:
// project_folder_name rewrites a title until it fits, while delete_project_by_name takes the name
// of an existing folder and refuses it if it is not a plain component. The tests that touch the
// disk put the library root in a subfolder of a TempDir, so things beside the root can be checked
// too.
TEST(ProjectLibrary, FolderNamesKeepSafeAsciiAndReplaceEveryOtherCharacter) {
    // Each replaced character gives one underscore, with no merging: in "../up/../x" the first
    // three characters become three underscores and the four between "up" and "x" become four. An
    // empty title gets a fixed name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CHIP_SYNTH_16", "CHIP_SYNTH_16"},
        {"My Song.2", "My_Song_2"},
        {"", "QUILLMOTH_PROJECT"},
        {"\xC3\xA9\xE2\x99\xAA\xF0\x9F\x8E\xB5", "___"},  // three non-ASCII characters of 2, 3 and 4 bytes
        {"../up/../x", "___up____x"},
        {"a\\b:c*d", "a_b_c_d"},
        {"  lead-in_", "__lead-in_"},
        {"bad\xFF", "bad_"},
    };
    for (const auto& [name, folder] : cases) {
        EXPECT_EQ(project_folder_name(name), folder) << name;
    }
}

TEST(ProjectLibrary, PlainFileNamesAreSingleComponents) {
    // Dots are refused only when the whole name is "." or "..", which mean the folder itself and
    // its parent; three dots are an ordinary name.
    for (const char* good : {"kick.wav", "..wav", "a b", "...", ".hidden"}) {
        EXPECT_TRUE(is_plain_file_name(good)) << good;
    }
    // The backslash is refused as well, although POSIX allows it inside a file name.
    for (const char* bad : {"", ".", "..", "../kick.wav", "a/b", "a\\b", "/etc", "\\\\server"}) {
        EXPECT_FALSE(is_plain_file_name(bad)) << bad;
    }
}

TEST(ProjectLibrary, ListsFoldersWithASongFileInByteOrder) {
    TempDir dir;
    const auto root = dir / "projects";
    // The folders are created out of order, so a sorted result cannot come from the order of
    // creation. By byte value digits come first, then capitals, then small letters.
    for (const char* name : {"b", "A", "a", "c", "0_first"}) {
        fs::create_directories(root / name);
        test::write_file_text(root / name / "song.qmb", "x");
    }
    fs::create_directories(root / "d");               // no song file
    fs::create_directories(root / "e" / "song.qmb");  // a folder entry named song.qmb counts
    test::write_file_text(root / "loose.qmb", "x");   // plain file
    fs::create_directories(root / "bad\xFF");         // not valid UTF-8
    test::write_file_text(root / "bad\xFF" / "song.qmb", "x");
    EXPECT_EQ(list_saved_projects(root), (std::vector<std::string>{"0_first", "A", "a", "b", "c", "e"}));
    // A root that is missing, or is a plain file, gives an empty list rather than an error.
    EXPECT_TRUE(list_saved_projects(dir / "missing").empty());
    EXPECT_TRUE(list_saved_projects(root / "loose.qmb").empty());
}

TEST(ProjectLibrary, DeleteValidatesTheNameAndTrimsWhiteSpace) {
    TempDir dir;
    const auto root = dir / "projects";
    fs::create_directories(root / "keep");
    // Trimming has to come before the check: "   " is then empty and " .. " is then "..", and both
    // are refused.
    for (const char* bad : {"", "   ", ".", "..", " .. ", "a/b", "a\\b", "../keep", "/tmp"}) {
        EXPECT_EQ(delete_project_by_name(root, bad).text, "INVALID PROJECT NAME") << bad;
        EXPECT_FALSE(delete_project_by_name(root, bad).ok);
    }
    EXPECT_EQ(delete_project_by_name(root, "nothing").text, "PROJECT NOT FOUND: nothing");

    fs::create_directories(root / "Old Song" / "samples");
    test::write_file_text(root / "Old Song" / "song.qmb", "x");
    // White space goes from both ends, including the three-byte U+3000, but the space inside "Old
    // Song" stays.
    const auto deleted = delete_project_by_name(dir / "projects", " \t Old Song\xE3\x80\x80\n");  // ideographic space
    EXPECT_TRUE(deleted.ok);
    EXPECT_EQ(deleted.text, "DELETED projects/Old Song");
    EXPECT_FALSE(fs::exists(root / "Old Song"));
    EXPECT_TRUE(fs::exists(root / "keep"));

    // The text says projects whatever the root, and a folder without song.qmb is deleted too.
    fs::create_directories(dir / "elsewhere" / "x");
    EXPECT_EQ(delete_project_by_name(dir / "elsewhere", "x").text, "DELETED projects/x");
}

TEST(ProjectLibrary, DeleteNeverReachesOutsideTheRoot) {
    TempDir dir;
    const auto root = dir / "projects";
    fs::create_directories(root);
    fs::create_directories(dir / "precious");
    test::write_file_text(dir / "precious" / "song.qmb", "keep me");
    fs::create_directory_symlink(dir / "precious", root / "link");
    test::write_file_text(root / "file_entry", "x");

    EXPECT_EQ(delete_project_by_name(root, "link").text, "DELETED projects/link");
    // symlink_status looks at the link itself. A plain exists follows the link, so it would also
    // be false for a link left behind whose target had gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "link")));
    EXPECT_EQ(test::read_file_text(dir / "precious" / "song.qmb"), "keep me");

    // A plain file has a valid name but is not a project folder, so the delete reports an error
    // and leaves it in place.
    const auto file = delete_project_by_name(root, "file_entry");
    EXPECT_FALSE(file.ok);
    EXPECT_TRUE(file.text.starts_with("DELETE DIR ERR: ")) << file.text;
    EXPECT_TRUE(fs::exists(root / "file_entry"));
}

TEST(ProjectLibrary, DeleteReportsWhatTheFileSystemRefuses) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root ignores folder permissions";
    }
    TempDir dir;
    const auto root = dir / "projects";
    fs::create_directories(root / "locked" / "inner");
    test::write_file_text(root / "locked" / "inner" / "song.qmb", "x");
    // Removing an entry needs write permission on the folder that holds it, so song.qmb cannot be
    // unlinked while inner is read-only.
    fs::permissions(root / "locked" / "inner", fs::perms::owner_read | fs::perms::owner_exec);
    const auto result = delete_project_by_name(root, "locked");
    // Permissions come back before the checks, so the folder can be cleaned up whatever they find.
    fs::permissions(root / "locked" / "inner", fs::perms::owner_all);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.text.starts_with("DELETE DIR ERR: ")) << result.text;
}

}  // namespace
}  // namespace quillmoth::persistence
