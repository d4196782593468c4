// LocalHostFileSystem: the real host's files.
#pragma once

#include "steam/host_file_system.hpp"

namespace quillmoth::steam {

// Answers the HostFileSystem calls from the real disk, turning file errors into false or an empty
// optional; it keeps no state, so each call looks afresh.
class LocalHostFileSystem final : public HostFileSystem {
public:
    bool exists(const std::filesystem::path& path) const override;
    std::optional<std::string> read_file(const std::filesystem::path& path) const override;
    std::optional<std::string> canonical_path(const std::filesystem::path& path) const override;
    bool create_new_file(const std::filesystem::path& path, std::string_view bytes) override;
};

}  // namespace quillmoth::steam
