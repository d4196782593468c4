// Bounded reads: only regular files, refused without blocking otherwise, and never past the bound.
#include "files/regular_file.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace quillmoth::files {
namespace {

namespace fs = std::filesystem;

TEST(RegularFile, ReadsOnlyRegularFilesWithinTheBound) {
    test::TempDir dir;
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> make;
        std::string error;  // "" for a read that succeeds
    };
    const std::string too_large = "larger than 8 bytes, more than any valid file holds";
    const std::vector<Case> cases = {
        {"exactly the bound", [](const fs::path& p) { test::write_file_text(p, "12345678"); }, ""},
        {"empty", [](const fs::path& p) { test::write_file_text(p, ""); }, ""},
        {"one byte over", [](const fs::path& p) { test::write_file_text(p, "123456789"); }, too_large},
        {"missing", [](const fs::path&) {}, "No such file or directory"},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory"},
        // Opened the ordinary way, a FIFO without a writer blocks the reader for ever.
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "not a regular file (a FIFO)"},
        // /dev/zero never ends: read to its end, it takes all memory.
        {"link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "not a regular file (a character device)"},
        {"link to a regular file",
         [&](const fs::path& p) {
             test::write_file_text(dir / "target", "linked");
             fs::create_symlink(dir / "target", p);
         },
         ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto path = dir / ("case" + std::to_string(i));
        c.make(path);
        const auto read = read_regular_file(path, 8);
        if (c.error.empty()) {
            ASSERT_TRUE(read.bytes) << c.label << ": " << read.error;
            EXPECT_EQ(std::string(read.bytes->begin(), read.bytes->end()), test::read_file_text(path)) << c.label;
        } else {
            EXPECT_FALSE(read.bytes) << c.label;
            EXPECT_EQ(read.error, c.error) << c.label;
        }
        // The check without opening agrees on everything that exists; a missing file is left to the open.
        const auto kind = not_a_regular_file(path);
        const bool refused_for_its_kind = !c.error.empty() && c.error != too_large && fs::exists(path);
        EXPECT_EQ(kind.has_value(), refused_for_its_kind) << c.label;
        if (kind) {
            EXPECT_EQ(*kind, c.error) << c.label;
        }
    }
}

}  // namespace
}  // namespace quillmoth::files
