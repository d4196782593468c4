// Parsing the command line and the headless export it can run.
#include "main/command_line.hpp"

#include "main/app_version.hpp"
#include "main/headless_start.hpp"
#include "main/render_command.hpp"
#include "persistence/export_song_midi.hpp"
#include "state/tracker_model.hpp"

#include <charconv>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace quillmoth::app {
namespace {

// Decides from the arguments whether the program starts normally, prints a text, or runs a
// headless job. run_command_line hands render its remaining arguments untouched, but parses
// export's options itself into ExportArguments. Only when all of them have parsed does run_export
// start a model, so a mistyped option costs no start-up and writes no files. Results travel back
// as exit statuses, with an empty optional meaning a normal start.
constexpr std::string_view USAGE =
    "Usage: quillmoth [--help | --version]\n"
    "       quillmoth export [--rows N] [--project FOLDER]\n"
    "       quillmoth render [--project FOLDER] [--out DIR] [--from ROW] [--rows N] [--tail SECONDS]\n"
    "                        [--stems all|sounding|none] [--sends-in-stems]\n"
    "\n"
    "Without arguments Quillmoth starts in the working directory, where it keeps projects/, samples/\n"
    "and state.toml.\n"
    "\n"
    "  export            Render the current project (the one state.toml names, or the demonstration\n"
    "                    song at first start) without a window or audio device into\n"
    "                    projects/<FOLDER>/exports/: master_mix.wav, 16 stems and song.mid.\n"
    "    --rows N        Song rows to render, 1 to 8 (default 2; 0 renders 1, more than 8 renders 8).\n"
    "    --project NAME  Load the saved project folder projects/NAME first.\n"
    "  render            Render the whole song of the current project, without a window or audio\n"
    "                    device, into projects/<FOLDER>/exports/song/: master_mix.wav, the stems\n"
    "                    01_Track01.wav .. 16_Track16.wav (stereo, 16-bit, 48 kHz, all of the same\n"
    "                    length), song.mid (what the engine played, 960 ticks a quarter note) and\n"
    "                    render.json (peaks, loudness, hashes). The song plays from row ROW until\n"
    "                    every track has reached a song row without a chain, then the tail runs until\n"
    "                    everything has stayed below -96 dBFS for 100 ms. The stems are scaled like\n"
    "                    the master, so they add up to the master before its limiter.\n"
    "    --project NAME  Load the saved project folder projects/NAME first.\n"
    "    --out DIR       Write the files into DIR instead.\n"
    "    --from ROW      The song row to start from, 0 to 31 (or 0x00 to 0x1F; default 0).\n"
    "    --rows N        Render at most N song rows (default: until the song ends).\n"
    "    --tail SECONDS  The longest tail, 0 to 600 seconds (default 10).\n"
    "    --stems WHICH   all (default), sounding (leave out the silent ones) or none.\n"
    "    --sends-in-stems  Give every stem its own share of the chorus, delay and reverb returns,\n"
    "                    so the stems alone add up to the master before its limiter.\n"
    "  --help, -h        Show this text.\n"
    "  --version         Show the version.\n";

// The defaults stand for options not given; an empty project means no folder was asked for.
struct ExportArguments {
    std::uint32_t rows = DEFAULT_EXPORT_ROWS;
    std::optional<std::string> project;
};

// Returns the status so that a caller can report and leave in one statement.
int usage_error(std::ostream& err, std::string_view problem) {
    err << "quillmoth: " << problem << "\n\n" << USAGE;
    return 2;
}

// Accepts plain decimal digits filling the whole text. "12" gives 12, while "-1", " 4", "4x" and
// 4294967296 (too large for 32 bits) give nothing. The range of rows is not checked here, so 0
// passes.
std::optional<std::uint32_t> parse_rows(std::string_view text) {
    std::uint32_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

int run_export(const ExportArguments& arguments, std::ostream& out, std::ostream& err) {
    auto started = start_headless_model(arguments.project, err, ListSavedProjects::Yes);
    if (!started) {
        return 1;
    }
    // Refers into started, which must therefore outlive the export.
    state::TrackerModel& model = *started;
    // Only a notice, kept off the normal output: the count is passed on to the model as typed.
    if (arguments.rows > persistence::MAX_EXPORT_ROWS) {
        err << "quillmoth: --rows is limited to " << persistence::MAX_EXPORT_ROWS << "; rendering "
            << persistence::MAX_EXPORT_ROWS << " rows, not " << arguments.rows << '\n';
    }
    // False also when the export went well but the project could not be saved: the status names both.
    const bool saved_and_exported = model.run_offline_export(arguments.rows);
    (saved_and_exported ? out : err) << model.status_line << '\n';
    return saved_and_exported ? 0 : 1;
}

}  // namespace

std::optional<int> run_command_line(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
    // Must come first, as the tests below read args[0].
    if (args.empty()) {
        return std::nullopt;
    }
    // Matches only when it stands alone: "--help export" falls through and is reported as an
    // unknown argument with status 2.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << USAGE;
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        out << APP_VERSION_TEXT << '\n';
        return 0;
    }
    if (args[0] == "render") {
        return run_render_command(args.subspan(1), out, err);
    }
    if (args[0] != "export") {
        return usage_error(err, "unknown argument '" + std::string(args[0]) + "'");
    }
    ExportArguments arguments;
    // Options may come in any order, and a repeated one overwrites its earlier value: "--rows 2
    // --rows 4" exports with 4.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view option = args[i];
        // Checked before the value is looked for, so a misspelled last option is reported as
        // unknown, not as lacking a value.
        if (option != "--rows" && option != "--project") {
            return usage_error(err, "unknown export option '" + std::string(option) + "'");
        }
        if (i + 1 >= args.size()) {
            return usage_error(err, std::string(option) + " needs a value");
        }
        // Steps onto the value, and the loop's own step then reaches the next option: for "export
        // --rows 4 --project demo" the options are read at 1 and 3, the values at 2 and 4. The
        // value is taken whatever it looks like, so "--project --rows" names a folder "--rows".
        const std::string_view value = args[++i];
        if (option == "--rows") {
            const auto rows = parse_rows(value);
            if (!rows) {
                return usage_error(err, "--rows takes a whole number, not '" + std::string(value) + "'");
            }
            arguments.rows = *rows;
        } else {
            arguments.project = std::string(value);
        }
    }
    return run_export(arguments, out, err);
}

}  // namespace quillmoth::app
