// The project store on disk: each model-facing operation over the bundle, boot state, library and export.
#include "persistence/project_library_store.hpp"

#include "persistence/boot_state_restore.hpp"
#include "persistence/offline_export.hpp"
#include "persistence/project_bundle.hpp"
#include "persistence/project_library.hpp"
#include "persistence/song_render_job.hpp"
#include "persistence/utf8_text.hpp"

#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

namespace quillmoth::persistence {
namespace {

// Moves the text and notice out of the result, so callers hand over a temporary; the success flag
// and both strings pass through unchanged.
state::ProjectStoreResult from(PersistResult result) {
    return {result.ok, std::move(result.text), std::move(result.notice)};
}

// Builds the one-line summary of a finished export. The duration is rounded to two decimals, so
// 12.5 seconds reads "12.50s", and the stem count comes from the list of stem paths in the report.
// Only the two file names have a fallback; the folder at the end is shown as converted.
std::string export_text(const ExportReport& report) {
    const auto shown_name = [](const std::filesystem::path& path, std::string_view fallback) {
        const auto name = utf8_from_path(path.filename());
        return is_valid_utf8(name) && !name.empty() ? name : std::string(fallback);
    };
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(report.seconds));
    return "EXPORTED " + std::string(seconds) + "s (" + std::to_string(report.frames) +
           "f): " + shown_name(report.master_path, "master_mix.wav") + " + " +
           std::to_string(report.stem_paths.size()) + " STEMS + " + shown_name(report.midi_path, "song.mid") + " -> " +
           utf8_from_path(report.export_dir);
}

}  // namespace

ProjectLibraryStore::ProjectLibraryStore(std::filesystem::path root, std::filesystem::path state_file)
    : root_(std::move(root)), state_file_(std::move(state_file)) {}

// Defaulted here, where SongRenderJob is a complete type, because the header only declares it and
// unique_ptr needs the full type to delete it. Destroying the store while a render runs cancels
// that render and waits for its thread.
ProjectLibraryStore::~ProjectLibraryStore() = default;

// A status that cannot be read counts as no boot state, the same as a missing file. Links are
// followed, so a link to nothing also gives false.
bool ProjectLibraryStore::has_boot_state() {
    std::error_code missing;
    const auto status = std::filesystem::status(state_file_, missing);
    return !missing && std::filesystem::exists(status);
}

// damaged_ is the same object in restore, save and load, which is how a failed load here is still
// known when a later save is about to replace the file.
state::ProjectStoreResult ProjectLibraryStore::restore_boot_state(state::TrackerModel& model) {
    return from(load_project_from_state_toml(model, state_file_, damaged_));
}

state::ProjectStoreResult ProjectLibraryStore::save_project(const state::TrackerModel& model) {
    return from(save_project_bundle(model, root_, state_file_, damaged_));
}

state::ProjectStoreResult ProjectLibraryStore::load_project(state::TrackerModel& model, std::string_view folder) {
    return from(load_project_by_name(model, root_, state_file_, folder, damaged_));
}

std::vector<std::string> ProjectLibraryStore::list_projects() { return list_saved_projects(root_); }

state::ProjectStoreResult ProjectLibraryStore::delete_project(std::string_view folder) {
    return from(delete_project_by_name(root_, folder));
}

// Only computes the path and creates nothing. It follows the current project name, so a rename
// changes the answer: "My Song.1" gives the folder "My_Song_1", and an empty name gives the
// fallback folder.
std::filesystem::path ProjectLibraryStore::samples_folder(const state::TrackerModel& model) {
    return root_ / project_folder_name(model.project_name) / PROJECT_SAMPLES_FOLDER;
}

// Runs to the end before it returns, unlike start_song_render. The report is read only after ok()
// has been checked; on failure the error text is passed on as it is.
state::ProjectStoreResult ProjectLibraryStore::export_song(const state::TrackerModel& model, std::uint32_t song_rows) {
    const auto exported = export_offline_bundle(model, root_, song_rows);
    if (!exported.ok()) {
        return {false, exported.error};
    }
    return {true, export_text(*exported.report)};
}

state::ProjectStoreResult ProjectLibraryStore::start_song_render(const state::TrackerModel& model) {
    if (!render_job_) {
        render_job_ = std::make_unique<SongRenderJob>();
    }
    const auto out_dir = root_ / path_from_utf8(project_folder_name(model.project_name)) / "exports" / "song";
    // The render source is built before start() can refuse, so a busy answer still costs that
    // work. out_dir is passed as a copy because the success text below needs it.
    if (!render_job_->start(render_source_of(model), out_dir, RenderOptions{})) {
        return {false, "BUSY: A SONG RENDER IS RUNNING"};
    }
    return {true, "RENDERING SONG -> " + utf8_from_path(out_dir)};
}

// Nothing before the first render. Afterwards each piece of news is handed out once, so a caller
// has to keep the text it wants to go on showing.
std::optional<state::ProjectStore::SongRenderNews> ProjectLibraryStore::poll_song_render() {
    if (!render_job_) {
        return std::nullopt;
    }
    return render_job_->poll();
}

}  // namespace quillmoth::persistence
