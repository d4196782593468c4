// The start-up restore from state.toml: reopen the last saved project with its screen and cursors.
#pragma once

#include "persistence/boot_state_toml.hpp"
#include "persistence/damaged_files.hpp"
#include "persistence/persist_result.hpp"
#include "state/tracker_model.hpp"

#include <filesystem>

namespace quillmoth::persistence {

// Screen, selections and cursors from the file, each limited to its range.
void apply_boot_state_navigation(state::TrackerModel& model, const BootStateToml& boot);

// Reads the state file, reloads the project folder it names and restores the cursors, then queues a
// full engine resync; does not save. Success: "RESTORED {name} FROM {path of song.qmb} (SCREEN: {label})".
// Errors: "READ STATE.TOML ERR: ", "PARSE STATE.TOML ERR: ", "READ SONG.QMB ERR: ", "QMB DESER ERR: ";
// on any of them the model is unchanged and the file that failed is noted in `damaged`; a song read is
// noted in use there. Only a regular state file of at most STATE_TOML_MAX_BYTES is read. Main thread;
// never throws.
PersistResult load_project_from_state_toml(state::TrackerModel& model, const std::filesystem::path& state_path,
                                           DamagedFiles& damaged);

}  // namespace quillmoth::persistence
