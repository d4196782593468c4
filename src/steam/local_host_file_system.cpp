// The host's files through the standard library, and exclusive creation through the system's open call.
#include "steam/local_host_file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

namespace quillmoth::steam {
namespace {

#ifdef _WIN32
int open_exclusive(const std::filesystem::path& path) {
    // _O_EXCL refuses any existing name; Windows does not follow a link when it creates a new file.
    int fd = -1;
    _wsopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _SH_DENYWR,
              _S_IREAD | _S_IWRITE);
    return fd;
}
long write_some(int fd, const char* data, std::size_t size) {
    return _write(fd, data, static_cast<unsigned>(size < 0x40000000u ? size : 0x40000000u));
}
void close_file(int fd) { _close(fd); }
#else
int open_exclusive(const std::filesystem::path& path) {
    // O_EXCL with O_CREAT fails on every existing name, a dangling link included, and never waits on a
    // fifo; O_NOFOLLOW says the same about links to whoever reads this.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}
long write_some(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
void close_file(int fd) { ::close(fd); }
#endif

}  // namespace

bool LocalHostFileSystem::exists(const std::filesystem::path& path) const {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status);
}

std::optional<std::string> LocalHostFileSystem::read_file(const std::filesystem::path& path) const {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> LocalHostFileSystem::canonical_path(const std::filesystem::path& path) const {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error) {
        return std::nullopt;
    }
#ifdef _WIN32
    const std::u8string text = resolved.u8string();
    return std::string(text.begin(), text.end());
#else
    return resolved.native();
#endif
}

bool LocalHostFileSystem::create_new_file(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = open_exclusive(path);
    if (fd < 0) {
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const long count = write_some(fd, bytes.data() + written, bytes.size() - written);
        if (count <= 0) {
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    close_file(fd);
    if (written == bytes.size()) {
        return true;
    }
    // A cut-off file would count as present from then on and never be written again: take it back.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return false;
}

}  // namespace quillmoth::steam
