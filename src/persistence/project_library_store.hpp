// ProjectLibraryStore: the model's project store on the project folders and the boot state file.
#pragma once

#include "persistence/damaged_files.hpp"
#include "persistence/project_library.hpp"
#include "state/project_store.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoth::persistence {

class SongRenderJob;

inline constexpr std::string_view BOOT_STATE_FILE_NAME = "state.toml";

// Projects are folders in `root`, the boot state is the file `state_file`; both relative to the working
// directory unless given otherwise. Each operation is the persistence function of the same purpose
// (save_project_bundle, load_project_from_state_toml, load_project_by_name, list_saved_projects,
// delete_project_by_name, export_offline_bundle) with its texts unchanged; a song.qmb or state.toml that
// fails to load, and a song.qmb this store has neither loaded nor written, is moved aside before a save
// of this store replaces it, and the result's notice says so. Main thread only.
class ProjectLibraryStore final : public state::ProjectStore {
public:
    explicit ProjectLibraryStore(std::filesystem::path root = std::filesystem::path(PROJECTS_ROOT),
                                 std::filesystem::path state_file = std::filesystem::path(BOOT_STATE_FILE_NAME));
    ~ProjectLibraryStore() override;
    ProjectLibraryStore(const ProjectLibraryStore&) = delete;
    ProjectLibraryStore& operator=(const ProjectLibraryStore&) = delete;

    bool has_boot_state() override;
    state::ProjectStoreResult restore_boot_state(state::TrackerModel& model) override;
    state::ProjectStoreResult save_project(const state::TrackerModel& model) override;
    state::ProjectStoreResult load_project(state::TrackerModel& model, std::string_view folder) override;
    std::vector<std::string> list_projects() override;
    state::ProjectStoreResult delete_project(std::string_view folder) override;
    // Success: "EXPORTED {seconds, 2 decimals}s ({frames}f): {master file} + 16 STEMS + {MIDI file} ->
    // {export folder}", a file name that is not valid UTF-8 shown as master_mix.wav or song.mid.
    state::ProjectStoreResult export_song(const state::TrackerModel& model, std::uint32_t song_rows) override;
    // <root>/<FOLDER>/samples, FOLDER the project's folder name.
    std::filesystem::path samples_folder(const state::TrackerModel& model) override;
    // Into <root>/<FOLDER>/exports/song/ with every stem, until the song ends and a tail of at most 10 s.
    // "RENDERING SONG -> {folder}", or "BUSY: A SONG RENDER IS RUNNING".
    state::ProjectStoreResult start_song_render(const state::TrackerModel& model) override;
    std::optional<SongRenderNews> poll_song_render() override;

private:
    std::unique_ptr<SongRenderJob> render_job_;  // made at the first render
    std::filesystem::path root_;
    std::filesystem::path state_file_;
    // What failed to load in this run, so that no later save writes over it.
    DamagedFiles damaged_;
};

}  // namespace quillmoth::persistence
