// Moving damaged files and songs never loaded aside under numbered names, with a rename that never
// replaces an existing name.
#include "persistence/damaged_files.hpp"

#include "persistence/utf8_text.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#endif

namespace quillmoth::persistence {
namespace {

namespace fs = std::filesystem;

// More numbered copies than anyone keeps; past this the folder is not worth searching further.
constexpr int MAX_KEPT_COPIES = 9999;

// The same file whether a path came from state.toml ("./projects/X") or from the save ("projects/X").
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::equivalent(a, b, error) && !error) {
        return true;
    }
    const auto absolute_a = fs::absolute(a, error);
    const auto absolute_b = fs::absolute(b, error);
    return !error && absolute_a.lexically_normal() == absolute_b.lexically_normal();
}

// Renames `from` to `to` only while nothing has the name `to`: EEXIST when something does.
std::error_code rename_without_replacing(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) == 0) {
        const DWORD code = GetLastError();
        return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                   ? std::make_error_code(std::errc::file_exists)
                   : std::error_code(static_cast<int>(code), std::system_category());
    }
    return {};
#else
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return {errno, std::generic_category()};
    }
    // A file system without the flag: a second link fails on an existing name just the same.
    if (link(from.c_str(), to.c_str()) != 0) {
        return {errno, std::generic_category()};
    }
    if (unlink(from.c_str()) != 0) {
        const std::error_code error(errno, std::generic_category());
        (void)unlink(to.c_str());
        return error;
    }
    return {};
#endif
}

std::string upper_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool any_same_file(const std::vector<fs::path>& files, const fs::path& file) {
    return std::any_of(files.begin(), files.end(), [&](const auto& noted) { return same_file(noted, file); });
}

// Renames `file` to "<file><suffix>N" with the smallest N from 1 whose name is free: "{WHAT} {FILE NAME}
// KEPT AS {new path}", or the error "KEEP {WHAT} {FILE NAME} ERR: {error}".
Decoded<std::string> rename_aside(const fs::path& file, std::string_view suffix, std::string_view what) {
    const std::string label = std::string(what) + " " + upper_case(utf8_from_path(file.filename()));
    std::error_code error;
    for (int n = 1; n <= MAX_KEPT_COPIES; ++n) {
        auto aside = file;
        aside += std::string(suffix) + std::to_string(n);
        error = rename_without_replacing(file, aside);
        if (!error) {
            return Decoded<std::string>::of(label + " KEPT AS " + utf8_from_path(aside));
        }
        if (error != std::errc::file_exists) {
            break;
        }
    }
    return Decoded<std::string>::fail("KEEP " + label + " ERR: " + error.message());
}

}  // namespace

void DamagedFiles::note_failed_load(const fs::path& file) {
    std::error_code error;
    if (fs::is_regular_file(fs::status(file, error)) && !any_same_file(noted_, file)) {
        noted_.push_back(file);
    }
}

Decoded<std::string> DamagedFiles::move_aside(const fs::path& file) {
    const auto noted =
        std::find_if(noted_.begin(), noted_.end(), [&](const auto& path) { return same_file(path, file); });
    if (noted == noted_.end()) {
        return Decoded<std::string>::of({});
    }
    std::error_code status_error;
    if (!fs::exists(fs::symlink_status(file, status_error))) {
        noted_.erase(noted);
        return Decoded<std::string>::of({});
    }
    auto moved = rename_aside(file, ".damaged-", "DAMAGED");
    if (moved.value) {
        noted_.erase(noted);
    }
    return moved;
}

void DamagedFiles::note_song_in_use(const fs::path& file) {
    if (!any_same_file(songs_in_use_, file)) {
        songs_in_use_.push_back(file);
    }
}

Decoded<std::string> DamagedFiles::keep_earlier_song(const fs::path& file) {
    // A FIFO, a device or nothing at all holds no song to keep.
    std::error_code error;
    if (!fs::is_regular_file(fs::status(file, error)) || any_same_file(songs_in_use_, file)) {
        return Decoded<std::string>::of({});
    }
    return rename_aside(file, ".kept-", "EARLIER");
}

}  // namespace quillmoth::persistence
