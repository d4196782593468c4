// HostFileSystem: the files the Steam Input manager reads and writes while it is built, behind an
// interface so that tests can give it any host.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoth::steam {

// Called on the event-loop thread while the manager is built. Paths are used as given; relative ones are
// taken from the working directory. No call throws: whatever cannot be reached reads as absent.
class HostFileSystem {
public:
    virtual ~HostFileSystem() = default;
    // Whether information about the file at `path` can be read (links followed): it exists.
    virtual bool exists(const std::filesystem::path& path) const = 0;
    // The whole file's bytes; none when it cannot be opened or read.
    virtual std::optional<std::string> read_file(const std::filesystem::path& path) const = 0;
    // The absolute path with every link and dot resolved, as the system spells it (bytes on POSIX, UTF-8 on
    // Windows); none when `path` does not lead to an existing entry.
    virtual std::optional<std::string> canonical_path(const std::filesystem::path& path) const = 0;
    // Creates the file with exactly `bytes`, but only where nothing at all stands at `path`: an existing
    // file, folder, link (even a dangling one) or device is left alone and gives false. False also when the
    // write did not complete; no partial file is left behind then.
    virtual bool create_new_file(const std::filesystem::path& path, std::string_view bytes) = 0;
};

}  // namespace quillmoth::steam
