// Replacing a file whole: the new content goes to a temporary file beside it, which is synced and then
// renamed over the name, so a failed write never destroys the old file and a link is never followed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace quillmoth::files {

// "<path>.tmp", in the same folder: a rename within one file system replaces the name in one step.
std::filesystem::path staged_path(const std::filesystem::path& path);

struct CreatedFile {
    int descriptor = -1;  // open for writing; -1 on failure
    std::string error;    // the system's description on failure
};

// Creates a fresh, empty "<path>.tmp" for writing and leaves `path` alone. Whatever had that name (a
// stale temporary from a crash, or a link planted in its place) is removed first, and the new file is
// created exclusively, so nothing is ever written through a link. A folder at `path`, which the rename
// could not replace, fails at once ("Is a directory"). The caller closes the descriptor with
// sync_and_close. A known final size, `expected_bytes`, is reserved on the disk at once where the system
// offers that (a hint: nothing is reserved elsewhere, or when the reservation fails). Written into reserved
// space, a large file is not flushed by the rename that replaces an older one, and the writing stays
// the same: the size the file has is only ever what was written.
CreatedFile create_staged_file(const std::filesystem::path& path, std::uint64_t expected_bytes = 0);

// Writes every byte, continuing after short writes. The system's description, nullopt on success.
std::optional<std::string> write_all(int descriptor, std::span<const std::uint8_t> bytes);

// Flushes the file's data to the disk and closes the descriptor (closed even when the flush fails).
std::optional<std::string> sync_and_close(int descriptor);

// Closes a descriptor of a staged file that is about to be discarded, without syncing it.
void close_unsynced(int descriptor);

// Renames "<path>.tmp" over `path`: whatever is at `path` is replaced in one step (a link there is
// replaced, its target untouched). On failure the temporary is removed and the system's description
// returned; nullopt on success.
std::optional<std::string> commit_staged_file(const std::filesystem::path& path);

// Removes "<path>.tmp" if it is there.
void discard_staged_file(const std::filesystem::path& path);

}  // namespace quillmoth::files
