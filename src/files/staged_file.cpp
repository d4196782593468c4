// Staged replacement of files with the platform's exclusive create, write, sync and rename.
#include "files/staged_file.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quillmoth::files {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int code) { return std::generic_category().message(code); }

// The reason of the call that just failed; some failures leave errno unset.
int failure_code() { return errno != 0 ? errno : EIO; }

}  // namespace

fs::path staged_path(const fs::path& path) {
    auto temporary = path;
    temporary += ".tmp";
    return temporary;
}

CreatedFile create_staged_file(const fs::path& path, std::uint64_t expected_bytes) {
    std::error_code ignored;
    // The rename at the end could not replace a folder; saying so now spares the caller the writing.
    if (fs::is_directory(fs::symlink_status(path, ignored))) {
        return {-1, errno_text(EISDIR)};
    }
    const auto temporary = staged_path(path);
    fs::remove(temporary, ignored);
    errno = 0;
#ifdef _WIN32
    int descriptor = -1;
    const errno_t code = _wsopen_s(&descriptor, temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                                   _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (code != 0) {
        return {-1, errno_text(code)};
    }
    (void)expected_bytes;  // reserving is left to the file system's own allocation
#else
    // O_EXCL refuses any entry at the name, a link included, so the file written is the one created here.
    const int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return {-1, errno_text(failure_code())};
    }
#ifdef __linux__
    // Keeping the size leaves the file as long as what is written, whatever the reservation did; a file
    // system that cannot reserve simply allocates as it writes.
    if (expected_bytes > 0 && expected_bytes <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        (void)fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(expected_bytes));
    }
#else
    (void)expected_bytes;
#endif
#endif
    return {descriptor, {}};
}

std::optional<std::string> write_all(int descriptor, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        errno = 0;
#ifdef _WIN32
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
        const int wrote = _write(descriptor, bytes.data(), chunk);
#else
        const ssize_t wrote = write(descriptor, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
#endif
        if (wrote <= 0) {
            return errno_text(failure_code());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    }
    return std::nullopt;
}

std::optional<std::string> sync_and_close(int descriptor) {
    errno = 0;
#ifdef _WIN32
    const bool synced = _commit(descriptor) == 0;
    const int sync_code = synced ? 0 : failure_code();
    const bool closed = _close(descriptor) == 0;
#else
    const bool synced = fsync(descriptor) == 0;
    const int sync_code = synced ? 0 : failure_code();
    const bool closed = close(descriptor) == 0;
#endif
    if (!synced) {
        return errno_text(sync_code);
    }
    if (!closed) {
        return errno_text(failure_code());
    }
    return std::nullopt;
}

void close_unsynced(int descriptor) {
#ifdef _WIN32
    (void)_close(descriptor);
#else
    (void)close(descriptor);
#endif
}

std::optional<std::string> commit_staged_file(const fs::path& path) {
    std::error_code error;
    fs::rename(staged_path(path), path, error);
    if (error) {
        discard_staged_file(path);
        return error.message();
    }
    return std::nullopt;
}

void discard_staged_file(const fs::path& path) {
    std::error_code ignored;
    fs::remove(staged_path(path), ignored);
}

}  // namespace quillmoth::files
