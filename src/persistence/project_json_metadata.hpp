// ProjectJsonMetadata: the human-readable project.json that sits beside song.qmb.
#pragma once

#include "persistence/persist_result.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace quillmoth::persistence {

inline constexpr int PROJECT_JSON_FORMAT_VERSION = 1;

// Keys are written in field order.
struct ProjectJsonMetadata {
    std::string title;   // the project name as typed
    float bpm = 128.0f;  // written as the shortest decimal that reads back as this float
    std::uint8_t groove_even = 0;
    std::uint8_t groove_odd = 0;
    int format_version = PROJECT_JSON_FORMAT_VERSION;
    int active_tracks = 0;                  // 0-16
    std::vector<std::string> sample_files;  // non-empty names only, in slot order
};

// Pretty-printed with two-space indents, arrays one element per line, no newline at the end.
// Fails (error text without prefix) on strings that are not valid UTF-8.
Decoded<std::string> render_project_json(const ProjectJsonMetadata& metadata);

}  // namespace quillmoth::persistence
