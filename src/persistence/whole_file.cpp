// Whole files for the project formats, over the bounded reads and staged replacement of files/.
#include "persistence/whole_file.hpp"

#include "files/regular_file.hpp"
#include "files/staged_file.hpp"

namespace quillmoth::persistence {

// Carries the calls of files/ over to the result types used here. Reading moves either the bytes
// or the error into a Decoded. Writing fills and syncs a temporary in a stage step, then a commit
// step puts it in place; a caller may run the two itself, following a successful stage with a
// commit or a discard.
Decoded<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto read = files::read_regular_file(path, max_bytes);
    if (!read.bytes) {
        return Decoded<std::vector<std::uint8_t>>::fail(std::move(read.error));
    }
    return Decoded<std::vector<std::uint8_t>>::of(std::move(*read.bytes));
}

std::optional<std::string> stage_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const auto created = files::create_staged_file(path);
    if (created.descriptor < 0) {
        return created.error;
    }
    auto error = files::write_all(created.descriptor, bytes);
    // Runs even after a failed write, because the descriptor must be closed either way; the
    // write's error then takes precedence over the one from closing.
    auto closed = files::sync_and_close(created.descriptor);
    if (!error) {
        error = std::move(closed);
    }
    if (error) {
        files::discard_staged_file(path);
    }
    return error;
}

std::optional<std::string> commit_staged_file(const std::filesystem::path& path) {
    return files::commit_staged_file(path);
}

void discard_staged_file(const std::filesystem::path& path) { files::discard_staged_file(path); }

std::optional<std::string> write_whole_file_atomically(const std::filesystem::path& path,
                                                       std::span<const std::uint8_t> bytes) {
    // The commit is reached only with a fully written and synced temporary, so a failed stage
    // cannot replace the old file.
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
