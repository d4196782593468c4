// Bounded reads of regular files: a non-blocking open, then fstat on what was opened, so the check and
// the read are about the same file.
#include "files/regular_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillmoth::files {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int code) { return std::generic_category().message(code); }

// Nullopt means the type is acceptable. The path check and the check on an open descriptor both
// end here, so a refusal reads the same from either.
std::optional<std::string> kind_problem(fs::file_type type) {
    switch (type) {
        case fs::file_type::regular: return std::nullopt;
        case fs::file_type::directory: return errno_text(EISDIR);
        case fs::file_type::fifo: return "not a regular file (a FIFO)";
        case fs::file_type::character: return "not a regular file (a character device)";
        case fs::file_type::block: return "not a regular file (a block device)";
        case fs::file_type::socket: return "not a regular file (a socket)";
        default: return "not a regular file";
    }
}

std::string too_large(std::size_t max_bytes) {
    return "larger than " + std::to_string(max_bytes) + " bytes, more than any valid file holds";
}

#ifndef _WIN32
// Turns the mode bits from fstat into the type that kind_problem() takes.
fs::file_type type_of(mode_t mode) {
    if (S_ISREG(mode)) {
        return fs::file_type::regular;
    }
    if (S_ISDIR(mode)) {
        return fs::file_type::directory;
    }
    if (S_ISFIFO(mode)) {
        return fs::file_type::fifo;
    }
    if (S_ISCHR(mode)) {
        return fs::file_type::character;
    }
    if (S_ISBLK(mode)) {
        return fs::file_type::block;
    }
    return S_ISSOCK(mode) ? fs::file_type::socket : fs::file_type::unknown;
}
#endif

}  // namespace

std::optional<std::string> not_a_regular_file(const fs::path& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    // The error_code overload reports a failed stat as one of these types instead of throwing; the
    // caller's open then gives the reason.
    if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::none) {
        return std::nullopt;
    }
    return kind_problem(status.type());
}

// Success carries the bytes and an empty error, failure carries nullopt and a reason. An empty
// regular file is a success with an empty vector.
FileBytes read_regular_file(const fs::path& path, std::size_t max_bytes) {
#ifdef _WIN32
    // Windows opens no FIFO through a path name, so checking first and opening after is enough there.
    if (auto problem = not_a_regular_file(path)) {
        return {std::nullopt, std::move(*problem)};
    }
    std::FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) {
        return {std::nullopt, errno_text(errno != 0 ? errno : EIO)};
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, file);
        bytes.insert(bytes.end(), block, block + got);
        // Testing after every block keeps the buffer within one block of the bound, however long
        // the file is.
        if (bytes.size() > max_bytes) {
            std::fclose(file);
            return {std::nullopt, too_large(max_bytes)};
        }
        // A short count means either the end of the file or an error; ferror below tells which,
        // and has to be asked before fclose ends the stream.
        if (got < sizeof block) {
            break;
        }
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return {std::nullopt, errno_text(EIO)};
    }
    return {std::move(bytes), {}};
#else
    // O_NONBLOCK: opening a FIFO for reading returns at once instead of waiting for a writer.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return {std::nullopt, errno_text(errno)};
    }
    // Every failure after the open leaves through here, so the descriptor is closed once. The
    // error text is built before the call, so close() cannot change the errno it describes.
    const auto failure = [descriptor](std::string error) {
        close(descriptor);
        return FileBytes{std::nullopt, std::move(error)};
    };
    struct stat info {};
    if (fstat(descriptor, &info) != 0) {
        return failure(errno_text(errno));
    }
    if (auto problem = kind_problem(type_of(info.st_mode))) {
        return failure(std::move(*problem));
    }
    // The sign is tested first because a negative size would turn into a huge unsigned one. A size
    // equal to max_bytes passes.
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
        return failure(too_large(max_bytes));
    }
    // One byte past the bound tells a file that grew while it was read from one that fits.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        // A full buffer must grow or fail before the next read, since a read of zero bytes would
        // return 0 and look like the end of the file. With a bound of 100 and a reported size of
        // 0, the buffer grows 1, 2, 4 and so on to 64, then 101; filling all 101 bytes proves the
        // file too long.
        if (filled == bytes.size()) {
            if (bytes.size() > max_bytes) {
                return failure(too_large(max_bytes));
            }
            bytes.resize(std::min(max_bytes + 1, bytes.size() * 2));
        }
        const ssize_t got = read(descriptor, bytes.data() + filled, bytes.size() - filled);
        // A signal interrupted the call before it read anything, so the same read is repeated.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return failure(errno_text(errno));
        }
        // Only 0 marks the end; a read shorter than requested just goes round again.
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    close(descriptor);
    if (filled > max_bytes) {
        return {std::nullopt, too_large(max_bytes)};
    }
    // Drops the unused tail: a 10-byte file is read into 11 bytes and cut back to 10. A file that
    // shrank after fstat is cut to what was read.
    bytes.resize(filled);
    return {std::move(bytes), {}};
#endif
}

}  // namespace quillmoth::files
