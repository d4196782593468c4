// Moving damaged files aside under numbered names, with a rename that never replaces an existing name.
#include "persistence/damaged_files.hpp"

#include "persistence/utf8_text.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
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
constexpr int MAX_DAMAGED_COPIES = 9999;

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

}  // namespace

void DamagedFiles::note_failed_load(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(fs::status(file, error))) {
        return;
    }
    const bool known =
        std::any_of(noted_.begin(), noted_.end(), [&](const auto& noted) { return same_file(noted, file); });
    if (!known) {
        noted_.push_back(file);
    }
}

Decoded<std::string> DamagedFiles::move_aside(const fs::path& file) {
    const auto noted =
        std::find_if(noted_.begin(), noted_.end(), [&](const auto& path) { return same_file(path, file); });
    if (noted == noted_.end()) {
        return Decoded<std::string>::of({});
    }
    const std::string label = upper_case(utf8_from_path(file.filename()));
    std::error_code status_error;
    if (!fs::exists(fs::symlink_status(file, status_error))) {
        noted_.erase(noted);
        return Decoded<std::string>::of({});
    }
    std::error_code error;
    for (int n = 1; n <= MAX_DAMAGED_COPIES; ++n) {
        auto aside = file;
        aside += ".damaged-" + std::to_string(n);
        error = rename_without_replacing(file, aside);
        if (!error) {
            noted_.erase(noted);
            return Decoded<std::string>::of("DAMAGED " + label + " KEPT AS " + utf8_from_path(aside));
        }
        if (error != std::errc::file_exists) {
            break;
        }
    }
    return Decoded<std::string>::fail("KEEP DAMAGED " + label + " ERR: " + error.message());
}

}  // namespace quillmoth::persistence
