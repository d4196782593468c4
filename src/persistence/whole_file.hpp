// Reading a whole file within a bound, and replacing a whole file so that a failed write never destroys
// the old one.
#pragma once

#include "persistence/persist_result.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoth::persistence {

// The bytes of the regular file at `path`, or why it could not be read: the system's description, "not a
// regular file (a FIFO)" and the like for anything but a regular file (refused without blocking), or
// "larger than {max_bytes} bytes, more than any valid file holds".
Decoded<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes);

// Writes `bytes` to "<path>.tmp" in the same folder, flushes it to the disk and renames it over
// `path`. On any failure the temporary file is removed, `path` keeps its old content, and the
// system's description is returned; nullopt on success. A link at either name is replaced, never
// followed.
std::optional<std::string> write_whole_file_atomically(const std::filesystem::path& path,
                                                       std::span<const std::uint8_t> bytes);
std::optional<std::string> write_whole_file_atomically(const std::filesystem::path& path, std::string_view text);

// write_whole_file_atomically in two steps, for a caller with other work to do while the disk syncs.
// stage_whole_file writes and syncs "<path>.tmp" and leaves `path` alone (on failure the temporary is
// removed and the system's description returned); commit_staged_file renames it over `path` (on
// failure it is removed); discard_staged_file removes a staged file that is not wanted after all.
std::optional<std::string> stage_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::optional<std::string> commit_staged_file(const std::filesystem::path& path);
void discard_staged_file(const std::filesystem::path& path);

}  // namespace quillmoth::persistence
