// The model of the commands that run without a window (export, render): started as the program starts,
// on the project folders and no device service, then the project named on the command line loaded.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "state/tracker_model.hpp"

namespace quillmoth::app {

enum class ListSavedProjects { No, Yes };

// Start-up and load texts go to `err`; nothing when the named project cannot be loaded (its reason is
// on `err`, with the saved projects when `list`).
std::optional<state::TrackerModel> start_headless_model(const std::optional<std::string>& project, std::ostream& err,
                                                        ListSavedProjects list);

}  // namespace quillmoth::app
