// FakeHostFileSystem: a host made of the entries a test lists, recording what the manager writes.
#pragma once

#include "steam/host_file_system.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace quillmoth::test {

class FakeHostFileSystem final : public steam::HostFileSystem {
public:
    struct Entry {
        std::optional<std::string> contents;  // none: present but unreadable (a folder, a denied file)
    };

    // A readable file; an entry that exists but cannot be read.
    void add_file(const std::string& path, std::string contents) { entries[path] = Entry{std::move(contents)}; }
    void add_unreadable(const std::string& path) { entries[path] = Entry{std::nullopt}; }

    bool exists(const std::filesystem::path& path) const override { return entries.contains(absolute(path)); }
    std::optional<std::string> read_file(const std::filesystem::path& path) const override {
        const auto found = entries.find(absolute(path));
        return found == entries.end() ? std::nullopt : found->second.contents;
    }
    // `canonical_override`, when set, is returned whatever the path.
    std::optional<std::string> canonical_path(const std::filesystem::path& path) const override {
        if (canonical_override) {
            return canonical_override;
        }
        return exists(path) ? std::optional<std::string>(absolute(path)) : std::nullopt;
    }
    bool create_new_file(const std::filesystem::path& path, std::string_view bytes) override {
        if (refuse_writes || exists(path)) {
            return false;
        }
        entries[absolute(path)] = Entry{std::string(bytes)};
        ++files_created;
        return true;
    }

    // Relative paths lead into `working_directory`.
    std::string absolute(const std::filesystem::path& path) const {
        return path.is_absolute() ? path.string() : working_directory + "/" + path.string();
    }

    std::map<std::string, Entry> entries;          // absolute path -> entry
    std::string working_directory = "/work/game";  // where relative paths lead
    std::optional<std::string> canonical_override;
    bool refuse_writes = false;  // a full disk or a read-only folder
    int files_created = 0;
};

}  // namespace quillmoth::test
