// project.json through nlohmann::json with single-precision numbers, so 128.1 prints as 128.1.
#include "persistence/project_json_metadata.hpp"

#include <nlohmann/json.hpp>

namespace quillmoth::persistence {
namespace {

// Ordered keys keep the keys in the order they are written; a float number type keeps the shortest float form.
using MetadataJson =
    nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t, std::uint64_t, float>;

}  // namespace

Decoded<std::string> render_project_json(const ProjectJsonMetadata& metadata) {
    MetadataJson json = MetadataJson::object();
    json["title"] = metadata.title;
    json["bpm"] = metadata.bpm;
    json["groove_even"] = metadata.groove_even;
    json["groove_odd"] = metadata.groove_odd;
    json["format_version"] = metadata.format_version;
    json["active_tracks"] = metadata.active_tracks;
    json["sample_files"] = MetadataJson::array();
    for (const auto& name : metadata.sample_files) {
        json["sample_files"].push_back(name);
    }
    try {
        return Decoded<std::string>::of(json.dump(2));
    } catch (const nlohmann::json::exception& error) {
        return Decoded<std::string>::fail(error.what());
    }
}

}  // namespace quillmoth::persistence
