// Reading files that may be anything a user or an intruder left at a name: only regular files are read,
// without ever blocking, and never more than the caller's bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmoth::files {

// The reason something that exists at `path` (links followed) is not a regular file: "Is a directory",
// "not a regular file (a FIFO)", "... (a character device)", and so on. Nullopt for a regular file and
// for nothing at all (the open that follows then reports that). Found with stat alone, so a FIFO is
// never opened and cannot block. Never throws.
std::optional<std::string> not_a_regular_file(const std::filesystem::path& path);

struct FileBytes {
    std::optional<std::vector<std::uint8_t>> bytes;  // empty on failure
    std::string error;                               // the reason, without prefix
};

// The whole content of the regular file at `path`, at most `max_bytes` of it. The file is opened
// without blocking (a FIFO without a writer would otherwise wait for ever), anything but a regular file
// is refused before a byte is read, and so is a file longer than `max_bytes` ("larger than {max} bytes,
// more than any valid file holds"), however long it grows while it is read. Other failures carry the
// system's description ("No such file or directory", "Is a directory", ...). Never throws.
FileBytes read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace quillmoth::files
