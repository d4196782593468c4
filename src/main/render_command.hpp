// The headless whole-song render of the command line.
#pragma once

#include <iosfwd>
#include <span>
#include <string_view>

namespace quillmoth::app {

// `render [--project FOLDER] [--out DIR] [--from ROW] [--rows N] [--tail SECONDS] [--stems
// all|sounding|none] [--sends-in-stems]`, the arguments after "render". Starts the model as the program
// does (without a window, an audio device or MIDI ports), loads projects/FOLDER when given and renders
// the whole song on a worker thread into projects/<FOLDER>/exports/song/ or DIR. Start-up texts and
// the progress go to `err` (a bar redrawn in place when it is the terminal, plain lines otherwise), the
// summary to `out`. Exit status 0, 1 when the project cannot be loaded or the render fails, 2 for
// arguments it does not understand.
int run_render_command(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace quillmoth::app
