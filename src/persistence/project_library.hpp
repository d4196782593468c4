// The project library on disk: folder names from project names, listing and deleting saved projects.
#pragma once

#include "persistence/persist_result.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoth::persistence {

inline constexpr std::string_view PROJECTS_ROOT = "projects";
inline constexpr std::string_view FALLBACK_PROJECT_FOLDER = "QUILLMOTH_PROJECT";
inline constexpr std::string_view SONG_FILE_NAME = "song.qmb";
inline constexpr std::string_view PROJECT_JSON_FILE_NAME = "project.json";
inline constexpr std::string_view PROJECT_SAMPLES_FOLDER = "samples";

// ASCII letters, digits, '-' and '_' stay; every other character (space, '.', separators, each
// non-ASCII character) becomes one '_'. An empty name gives "QUILLMOTH_PROJECT".
std::string project_folder_name(std::string_view project_name);

// True for a name that can only mean an entry directly inside a folder: not empty, not "." or "..",
// no '/' or '\', no drive or root prefix.
bool is_plain_file_name(std::string_view name);

// Folders directly in `root` that contain an entry named song.qmb, by name in byte order. Missing or
// unreadable folders and names that are not valid UTF-8 simply do not appear. Never fails.
std::vector<std::string> list_saved_projects(const std::filesystem::path& root);

// Deletes the folder `root`/`name` (white space trimmed) and everything in it: "DELETED projects/{name}",
// or "INVALID PROJECT NAME", "PROJECT NOT FOUND: {name}", "DELETE DIR ERR: {error}". Only a real
// folder directly inside the root is removed; a link is removed as a link, never followed.
PersistResult delete_project_by_name(const std::filesystem::path& root, std::string_view name);

}  // namespace quillmoth::persistence
