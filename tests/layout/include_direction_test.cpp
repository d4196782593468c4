// The direction of dependency between the folders of src/: the order line at the top of the README's
// layout section, checked against every #include "..." under src/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoth::test {
namespace {

namespace fs = std::filesystem;

// Each folder's group in the order, counted from the left: a folder may include its own headers and
// those of folders in groups with a smaller number.
using LayerOrder = std::map<std::string, std::size_t>;

// Strips spaces and tabs from both ends. Text with nothing else in it comes back empty, which
// parse_order_line takes as a missing folder name and refuses.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// "a, b  <-  c  <-  d": groups separated by "<-", folders inside a group by ",". Nullopt when a group or
// a folder name is empty or a folder appears twice.
std::optional<LayerOrder> parse_order_line(std::string_view line) {
    LayerOrder order;
    std::size_t group = 0;
    // The loop has no end condition because every way out is a return: the order after the last
    // group, or nullopt at the first malformed one. The group number grows by one per arrow, so
    // "low, ring <- mid <- top" gives low and ring 0, mid 1 and top 2.
    for (std::size_t start = 0;; ++group) {
        const auto arrow = line.find("<-", start);
        const auto names = line.substr(start, arrow == std::string_view::npos ? std::string_view::npos : arrow - start);
        std::stringstream folders{std::string(names)};
        std::string folder;
        bool any = false;
        while (std::getline(folders, folder, ',')) {
            folder = trimmed(folder);
            // emplace leaves the map unchanged and reports false when the folder is already there,
            // in this group or an earlier one. That is how "a <- b, a" is refused instead of
            // keeping the first place.
            if (folder.empty() || !order.emplace(folder, group).second) {
                return std::nullopt;
            }
            any = true;
        }
        // A group of zero length, as in an empty line, gives getline nothing to read, so the check
        // inside the loop never runs and this one has to catch it.
        if (!any) {
            return std::nullopt;
        }
        if (arrow == std::string_view::npos) {
            return order;
        }
        start = arrow + 2;
    }
}

// The line with "<-" in the first fenced block after the "## Layout" heading.
std::optional<LayerOrder> parse_readme_order(std::string_view readme) {
    const auto section = readme.find("\n## Layout\n");
    if (section == std::string_view::npos) {
        return std::nullopt;
    }
    const auto fence = readme.find("\n```", section);
    if (fence == std::string_view::npos) {
        return std::nullopt;
    }
    // The block starts on the line after the fence, so a language name behind the backticks is not
    // read as content.
    const auto block = readme.find('\n', fence + 1) + 1;
    const auto block_end = readme.find("\n```", block);
    std::stringstream lines{std::string(readme.substr(block, block_end - block))};
    for (std::string line; std::getline(lines, line);) {
        if (line.find("<-") != std::string::npos) {
            // The first line with an arrow decides: if it is malformed the result is nullopt, and
            // later lines are not tried.
            return parse_order_line(line);
        }
    }
    return std::nullopt;
}

// A source file held in memory, so that edges_outside_order can run on invented files as well as
// on the real tree.
struct SourceFile {
    std::string path;    // as shown in messages: "src/audio/audio_bridge.cpp"
    std::string folder;  // "audio"
    std::string text;
};

// The folders that a folder in the given group may include besides its own, for the failure
// message. Sorting the pairs puts lower groups first and names alphabetically within a group; the
// map alone would give plain alphabetical order.
std::string allowed_list(const LayerOrder& order, std::size_t group) {
    std::vector<std::pair<std::size_t, std::string>> below;
    for (const auto& [folder, g] : order) {
        if (g < group) {
            below.emplace_back(g, folder);
        }
    }
    std::sort(below.begin(), below.end());
    std::string out;
    for (const auto& [g, folder] : below) {
        out += (out.empty() ? "" : ", ") + folder;
    }
    return out.empty() ? "only its own headers" : out;
}

// One message per include outside the order, "{path}:{line}: ...", in file and line order.
std::vector<std::string> edges_outside_order(const LayerOrder& order, const std::vector<SourceFile>& files) {
    // Applied to one line at a time. Blanks are allowed around the '#', and an include in angle
    // brackets does not match, so system headers are not checked.
    static const std::regex INCLUDE(R"re(^\s*#\s*include\s*"([^"]*)")re");
    std::vector<std::string> found;
    for (const SourceFile& file : files) {
        const auto own = order.find(file.folder);
        // Without a group there is nothing to compare with, so such a file gets a single message
        // and its includes are skipped.
        if (own == order.end()) {
            found.push_back(file.path + ": the folder " + file.folder + " is not in the README's order");
            continue;
        }
        std::stringstream lines{file.text};
        std::size_t number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            std::smatch match;
            if (!std::regex_search(line, match, INCLUDE)) {
                continue;
            }
            const std::string target = match[1];
            // With no '/' in the target, find gives npos and the folder becomes the whole target.
            // The comparison below uses that to recognise an include like "mid.hpp" that names no
            // folder.
            const std::string folder = target.substr(0, target.find('/'));
            const auto other = order.find(folder);
            const std::string where = file.path + ":" + std::to_string(number) + ": ";
            // The unknown folder is ruled out first, because the next branch reads the group
            // through the iterator. There, an equal group number is refused too: low and ring are
            // both 0, so neither may include the other, while mid at 1 may include both.
            if (folder == target || other == order.end()) {
                found.push_back(where + "\"" + target + "\" names no folder of the order");
            } else if (folder != file.folder && other->second >= own->second) {
                found.push_back(where + file.folder + " includes " + folder + " (" + target + "); " + file.folder +
                                " may include " + allowed_list(order, own->second));
            }
        }
    }
    return found;
}

// A file that cannot be opened gives an empty string, not an error. For the README that means no
// order is found, and the test stops there.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every .hpp and .cpp below src/<folder>/, sorted by path.
std::vector<SourceFile> source_tree(const fs::path& src) {
    std::vector<SourceFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".hpp" && extension != ".cpp")) {
            continue;
        }
        const fs::path relative = fs::relative(entry.path(), src);
        // A file directly in src/ gets an empty folder name. parse_order_line never accepts an
        // empty name, so such a file is reported as outside the order.
        const std::string folder = relative.has_parent_path() ? relative.begin()->string() : "";
        files.push_back({"src/" + relative.generic_string(), folder, read_text(entry.path())});
    }
    // Directory iteration has no specified order; sorting keeps the messages the same from run to
    // run.
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return files;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line + "\n";
    }
    return out;
}

TEST(IncludeDirection, EveryIncludeUnderSrcFollowsTheReadmesOrder) {
    const auto order = parse_readme_order(read_text(fs::path(QM_SOURCE_DIR) / "README.md"));
    ASSERT_TRUE(order.has_value()) << "README.md: no order line (a <- b <- c) in the layout section's first block";
    const auto files = source_tree(fs::path(QM_SOURCE_DIR) / "src");
    // An empty tree would have no includes to object to and would pass without checking anything.
    ASSERT_FALSE(files.empty());
    const auto outside = edges_outside_order(*order, files);
    EXPECT_TRUE(outside.empty()) << outside.size() << " include(s) outside the order:\n" << joined(outside);
}

TEST(IncludeDirection, OrderLinesAreGroupsOfFolders) {
    const auto order = parse_order_line("low, ring  <-  mid  <-  top");
    ASSERT_TRUE(order.has_value());
    EXPECT_EQ(*order, (LayerOrder{{"low", 0}, {"ring", 0}, {"mid", 1}, {"top", 2}}));
    // In turn: a blank group, a blank name after a comma, a folder listed twice, and no names at
    // all.
    for (const char* broken : {"a <- <- b", "a, <- b", "a <- b, a", ""}) {
        EXPECT_FALSE(parse_order_line(broken).has_value()) << broken;
    }
    const std::string readme = "# X\n\n## Layout\n\nText.\n\n```\nlow <- top\n```\n\n## Next\n";
    EXPECT_EQ(parse_readme_order(readme), (LayerOrder{{"low", 0}, {"top", 1}}));
    EXPECT_FALSE(parse_readme_order("## Layout\n\nno block\n").has_value());
}

TEST(IncludeDirection, EachEdgeOutsideTheOrderIsNamedWithFileAndLine) {
    const LayerOrder order{{"low", 0}, {"ring", 0}, {"mid", 1}, {"top", 2}};
    const std::vector<SourceFile> files = {
        {"src/mid/a.cpp", "mid",
         "// mid/a.cpp\n"
         "#include \"mid/a.hpp\"\n"
         "#include \"low/x.hpp\"\n"
         "  #  include \"top/y.hpp\"\n"
         "#include <top/system.hpp>\n"
         "#include \"mid.hpp\"\n"
         "#include \"other/z.hpp\"\n"},
        {"src/low/b.hpp", "low", "#include \"ring/r.hpp\"\n#include \"low/c.hpp\"\n"},
        {"src/stray/c.cpp", "stray", "#include \"low/x.hpp\"\n"},
        {"src/top/d.cpp", "top", "#include \"mid/a.hpp\"\n#include \"ring/r.hpp\"\n"},
    };
    EXPECT_EQ(edges_outside_order(order, files),
              (std::vector<std::string>{
                  "src/mid/a.cpp:4: mid includes top (top/y.hpp); mid may include low, ring",
                  "src/mid/a.cpp:6: \"mid.hpp\" names no folder of the order",
                  "src/mid/a.cpp:7: \"other/z.hpp\" names no folder of the order",
                  "src/low/b.hpp:1: low includes ring (ring/r.hpp); low may include only its own headers",
                  "src/stray/c.cpp: the folder stray is not in the README's order",
              }));
}

}  // namespace
}  // namespace quillmoth::test
