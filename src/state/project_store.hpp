// ProjectStore: where the model keeps its projects (save, load, list, delete, export) and the boot state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoth::state {

class TrackerModel;

// The one-line text of a store operation: its success message, or the error the model shows after its
// own prefix ("SAVE ERR: ", "LOAD ERR: ", ...).
struct ProjectStoreResult {
    bool ok = false;
    std::string text;
    // What the user must hear of whatever the outcome, even where the model shows another text in place
    // of `text` (a damaged file kept under another name before a save replaced it); "" mostly.
    std::string notice{};
};

// The model's side of the project files. The model calls it from its project actions and turns every
// result into its status texts; the store never touches the status fields. Main thread only; no
// operation throws.
class ProjectStore {
public:
    virtual ~ProjectStore() = default;

    // Whether an earlier run left a boot state behind (then start-up restores it instead of saving).
    virtual bool has_boot_state() = 0;
    // Reopens the project the boot state names, with its screen and cursors, and queues a full engine
    // resync; saves nothing. On failure the model is unchanged.
    virtual ProjectStoreResult restore_boot_state(TrackerModel& model) = 0;
    // Writes the model's project and the boot state that points at it; changes nothing in the model.
    virtual ProjectStoreResult save_project(const TrackerModel& model) = 0;
    // Loads the saved project `folder` into the model, queues a full engine resync and saves it again (so
    // the boot state follows). On failure the model is unchanged.
    virtual ProjectStoreResult load_project(TrackerModel& model, std::string_view folder) = 0;
    // Folder names of the saved projects, in byte order; empty when there are none or none can be read.
    virtual std::vector<std::string> list_projects() = 0;
    // Removes the saved project `folder` and everything in it.
    virtual ProjectStoreResult delete_project(std::string_view folder) = 0;
    // The folder the model's project keeps its sample files in, where its next save puts them (it may not
    // exist yet); empty for a store that keeps no files. A save keeps a file already there rather than
    // write the slot's audio over it.
    virtual std::filesystem::path samples_folder(const TrackerModel& model) = 0;
    // Renders `song_rows` rows (limited to 1..8) of the model's song into the project's export files; the
    // success text names them ("EXPORTED ...").
    virtual ProjectStoreResult export_song(const TrackerModel& model, std::uint32_t song_rows) = 0;

    // The whole-song render into the project's exports/song/, on a worker thread: the text says that it
    // started, or why not (one runs already, or the store renders nothing).
    virtual ProjectStoreResult start_song_render(const TrackerModel& model) {
        (void)model;
        return {false, "NOT AVAILABLE"};
    }
    // The render's news since the last call: its progress while it runs (`ok`), then its outcome once;
    // nothing when there is none. `finished` marks the outcome.
    struct SongRenderNews {
        bool finished = false;
        bool ok = true;
        std::string text;
    };
    virtual std::optional<SongRenderNews> poll_song_render() { return std::nullopt; }
};

}  // namespace quillmoth::state
