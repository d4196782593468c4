// Whole-file reads and crash-safe replacement: write a sibling temporary file, sync it, rename it.
#include "persistence/whole_file.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quillmoth::persistence {
namespace {

std::string errno_text(int code) { return std::generic_category().message(code); }

// The reason of the call that just failed; some failures leave errno unset.
int failure_code() { return errno != 0 ? errno : EIO; }

std::FILE* open_file(const std::filesystem::path& path, bool exclusive_write) {
#ifdef _WIN32
    return _wfopen(path.c_str(), exclusive_write ? L"wbx" : L"rb");
#else
    return std::fopen(path.c_str(), exclusive_write ? "wbx" : "rb");
#endif
}

int sync_to_disk(std::FILE* file) {
#ifdef _WIN32
    return _commit(_fileno(file));
#else
    return fsync(fileno(file));
#endif
}

}  // namespace

Decoded<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return Decoded<std::vector<std::uint8_t>>::fail(errno_text(EISDIR));
    }
    std::FILE* file = open_file(path, false);
    if (file == nullptr) {
        return Decoded<std::vector<std::uint8_t>>::fail(errno_text(failure_code()));
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, file);
        bytes.insert(bytes.end(), block, block + got);
        if (got < sizeof block) {
            break;
        }
    }
    const bool failed = std::ferror(file) != 0;
    const int code = failed ? failure_code() : 0;
    std::fclose(file);
    if (failed) {
        return Decoded<std::vector<std::uint8_t>>::fail(errno_text(code));
    }
    return Decoded<std::vector<std::uint8_t>>::of(std::move(bytes));
}

std::filesystem::path staged_file_path(const std::filesystem::path& path) {
    auto temporary = path;
    temporary += ".tmp";
    return temporary;
}

std::optional<std::string> stage_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const auto temporary = staged_file_path(path);
    std::error_code ignored;
    // A stale temporary file from a crash, or a link planted in its place, goes first: the exclusive
    // open below then creates a fresh file and never writes through a link.
    std::filesystem::remove(temporary, ignored);
    std::FILE* file = open_file(temporary, true);
    if (file == nullptr) {
        return errno_text(failure_code());
    }
    errno = 0;
    int code = 0;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        code = failure_code();
    }
    if (code == 0 && std::fflush(file) != 0) {
        code = failure_code();
    }
    if (code == 0 && sync_to_disk(file) != 0) {
        code = failure_code();
    }
    if (std::fclose(file) != 0 && code == 0) {
        code = failure_code();
    }
    if (code != 0) {
        std::filesystem::remove(temporary, ignored);
        return errno_text(code);
    }
    return std::nullopt;
}

std::optional<std::string> commit_staged_file(const std::filesystem::path& path) {
    const auto temporary = staged_file_path(path);
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        discard_staged_file(path);
        return error.message();
    }
    return std::nullopt;
}

void discard_staged_file(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(staged_file_path(path), ignored);
}

std::optional<std::string> write_whole_file_atomically(const std::filesystem::path& path,
                                                       std::span<const std::uint8_t> bytes) {
    if (auto error = stage_whole_file(path, bytes)) {
        return error;
    }
    return commit_staged_file(path);
}

std::optional<std::string> write_whole_file_atomically(const std::filesystem::path& path, std::string_view text) {
    return write_whole_file_atomically(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace quillmoth::persistence
