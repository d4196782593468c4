// Saving and loading a project folder: song.qmb, project.json, the samples folder and state.toml.
#pragma once

#include "persistence/boot_state_toml.hpp"
#include "persistence/damaged_files.hpp"
#include "persistence/persist_result.hpp"
#include "persistence/project_binary_bundle.hpp"
#include "persistence/project_json_metadata.hpp"
#include "state/tracker_model.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoth::persistence {

// All of these run on the main thread, synchronously, and never throw.

// The bundle of the model's project: 32 song rows, the four lists at their fixed sizes, 16 file names.
ProjectBinaryBundle bundle_from_model(const state::TrackerModel& model, std::vector<std::string> sample_filenames);

// The number of tracks with a chain in at least one song row.
std::size_t count_active_tracks(const state::SongGrid& song);

// project.json for the model, with the non-empty file names in slot order.
ProjectJsonMetadata json_metadata_from_model(const state::TrackerModel& model,
                                             const std::vector<std::string>& sample_filenames);

// The navigation part of the model and the folder path it was saved to.
BootStateToml boot_state_from_model(const state::TrackerModel& model, std::string last_project_dir);

// The file a slot is stored as: its name, with ".wav" added unless it ends in exactly ".wav";
// "" for a slot without audio or name, or whose name is not a plain file name.
std::string sample_file_name(const sampler::SampleSlotData& slot);

// Writes <root>/<FOLDER>/ (samples not yet there, song.qmb, project.json) and the boot state file.
// Each file is replaced only once its new content is safely on the disk, and a song.qmb or state.toml
// noted in `damaged` is moved aside first, as is a song.qmb it does not hold as in use (the result's
// notice says where: "DAMAGED SONG.QMB KEPT AS {path}", "EARLIER SONG.QMB KEPT AS {path}", several joined
// by " + "); the song.qmb written is noted in use. Success:
// "SAVED BUNDLE: {folder}/ (song.qmb {size}B + project.json + samples/ + state.toml)"; errors:
// "MKDIR ERR: ", "QMB SER ERR: ", "WRITE QMB ERR: ", "JSON SER ERR: ", "WRITE JSON ERR: ",
// "TOML SER ERR: ", "WRITE STATE.TOML ERR: " followed by the cause, or "KEEP DAMAGED {FILE} ERR: "
// or "KEEP EARLIER SONG.QMB ERR: " when a file could not be moved aside (it is then left as it is).
// Changes nothing in the model.
PersistResult save_project_bundle(const state::TrackerModel& model, const std::filesystem::path& root,
                                  const std::filesystem::path& state_path, DamagedFiles& damaged);

// Reads and decodes <project_folder>/song.qmb: "READ SONG.QMB ERR: " or "QMB DESER ERR: " on failure.
// Only a regular file of at most SONG_FILE_MAX_BYTES is read ("READ SONG.QMB ERR: not a regular file
// (a FIFO)", "READ SONG.QMB ERR: larger than 107224 bytes, more than any valid file holds").
Decoded<ProjectBinaryBundle> read_project_bundle(const std::filesystem::path& project_folder);

// Puts a decoded bundle into the model (tempo clamped to 30.0-255.9, song grid cleared first, lists of
// the wrong length ignored), then the samples named by it from <project_folder>/samples; a slot it names
// no loadable sample for is emptied. Refills pending_uploads with every slot that holds audio and every
// slot the load emptied.
void apply_project_bundle(state::TrackerModel& model, ProjectBinaryBundle bundle,
                          const std::filesystem::path& project_folder);

// Loads <root>/<folder>/song.qmb and its samples into the model, queues a full engine resync and
// saves the project again (its notice becomes the load's). Success: "LOADED PROJECT [{name}] FROM {path
// of song.qmb}". On a read or decode failure the model is unchanged and the file is noted in `damaged`;
// a song read is noted in use there.
PersistResult load_project_by_name(state::TrackerModel& model, const std::filesystem::path& root,
                                   const std::filesystem::path& state_path, std::string_view folder,
                                   DamagedFiles& damaged);

}  // namespace quillmoth::persistence
