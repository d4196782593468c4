// Listing and deleting project folders, and the character rule that turns a project name into one.
#include "persistence/project_library.hpp"

#include "persistence/utf8_text.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

namespace quillmoth::persistence {
namespace {

bool keeps_in_folder_name(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string project_folder_name(std::string_view project_name) {
    if (project_name.empty()) {
        return std::string(FALLBACK_PROJECT_FOLDER);
    }
    std::string folder;
    while (!project_name.empty()) {
        const auto c = static_cast<unsigned char>(project_name.front());
        if (keeps_in_folder_name(c)) {
            folder += static_cast<char>(c);
            project_name.remove_prefix(1);
            continue;
        }
        // One '_' per character, however many bytes it takes (a stray byte counts as one).
        const auto point = decode_code_point(project_name);
        project_name.remove_prefix(point ? point->length : 1);
        folder += '_';
    }
    return folder;
}

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos) {
        return false;
    }
    // Catches "C:name" on Windows, where a drive prefix would escape the folder it is joined to.
    const std::filesystem::path path = path_from_utf8(name);
    return !path.has_root_name() && !path.has_root_directory() && path.filename() == path;
}

std::vector<std::string> list_saved_projects(const std::filesystem::path& root) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(root, error);
    if (error) {
        return names;
    }
    for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) {
            break;
        }
        std::error_code entry_error;
        const auto& entry = *entries;
        if (!entry.is_directory(entry_error) || entry_error) {
            continue;
        }
        if (!std::filesystem::exists(entry.path() / SONG_FILE_NAME, entry_error) || entry_error) {
            continue;
        }
        // A Windows name that is not valid UTF-16 cannot be converted; it is not a project either.
        std::string name;
        try {
            name = utf8_from_path(entry.path().filename());
        } catch (const std::exception&) {
            continue;
        }
        if (!is_valid_utf8(name)) {
            continue;
        }
        names.push_back(std::move(name));
    }
    // std::string compares bytes as unsigned char: upper case before lower case, digits first.
    std::sort(names.begin(), names.end());
    return names;
}

PersistResult delete_project_by_name(const std::filesystem::path& root, std::string_view name) {
    const std::string trimmed(trim_unicode_white_space(name));
    if (!is_plain_file_name(trimmed)) {
        return PersistResult::failure("INVALID PROJECT NAME");
    }
    const auto folder = root / path_from_utf8(trimmed);
    std::error_code error;
    const auto status = std::filesystem::symlink_status(folder, error);
    if (!std::filesystem::exists(status)) {
        return PersistResult::failure("PROJECT NOT FOUND: " + trimmed);
    }
    if (!std::filesystem::is_directory(status) && !std::filesystem::is_symlink(status)) {
        return PersistResult::failure("DELETE DIR ERR: " + std::make_error_code(std::errc::not_a_directory).message());
    }
    std::filesystem::remove_all(folder, error);
    if (error) {
        return PersistResult::failure("DELETE DIR ERR: " + error.message());
    }
    return PersistResult::success("DELETED projects/" + trimmed);
}

}  // namespace quillmoth::persistence
