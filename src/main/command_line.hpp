// The program's command line: --help, --version and the headless "export" render.
#pragma once

#include <iosfwd>
#include <optional>
#include <span>
#include <string_view>

namespace quillmoth::app {

inline constexpr unsigned DEFAULT_EXPORT_ROWS = 2;

// Handles the arguments after the program name. Nothing when the program should start normally (no
// arguments); otherwise the exit status: 0 after --help, --version or a successful export, 1 when the
// export, the save before it or the project it was asked to load failed, 2 for arguments it does not
// understand.
//
// `export [--rows N] [--project FOLDER]` starts the model as the program does (factory bank, restore of
// state.toml or the first-start save) without a window, an audio device or MIDI ports, loads
// projects/FOLDER when given (then without the first-start save, which would come first and could
// replace it), runs the export action with N song rows (default 2) and prints the status
// line: on `out` for success, on `err` when the save or the export failed. Start-up and load texts go to
// `err`, and so does a line saying that N above 8 renders 8 rows, and, when FOLDER cannot be loaded, a
// line naming it with the saved projects.
std::optional<int> run_command_line(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace quillmoth::app
