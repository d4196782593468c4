// The render command: its options, the model it renders, the worker thread and what it prints.
#include "main/render_command.hpp"

#include "main/headless_start.hpp"
#include "persistence/project_library.hpp"
#include "persistence/render_progress.hpp"
#include "persistence/utf8_text.hpp"
#include "persistence/whole_song_render.hpp"
#include "state/tracker_model.hpp"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace quillmoth::app {
namespace {

// Turns the arguments after "render" into options, starts a model without a window, renders its
// song on a worker thread and prints the outcome. The arguments are checked in full before the
// model starts, so a mistyped option costs no loading and ends with status 2 through the helper
// below. The parsing helpers return an empty optional for bad text and leave the wording of the
// complaint to the caller. Notices, progress and errors go to one stream and the final summary to
// the other, so the summary can be captured by itself.
int usage_error(std::ostream& err, std::string_view problem) {
    err << "quillmoth: " << problem << "\nRun 'quillmoth --help' for the render's options.\n";
    return 2;
}

// Decimal, or hexadecimal after 0x as the song screen numbers its rows.
std::optional<std::uint32_t> parse_count(std::string_view text) {
    // The length test keeps a bare "0x" in base 10, where parsing stops at the x and the text is
    // refused. "0x1F" gives 31, and "010" is decimal ten.
    int base = 10;
    if (text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X"))) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint32_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    // The stop position must be the end of the text, so "12a" is refused and not read as 12. A
    // number above 32 bits is refused through the error code.
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parse_seconds(std::string_view text) {
    double value = 0.0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars also accepts "inf" and "nan", which the finite test turns away. Negative numbers
    // do pass here; the caller checks the range.
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

struct RenderArguments {
    persistence::RenderOptions options;
    std::optional<std::string> project;
    std::optional<std::string> out;
};

// A stream does not reveal its descriptor, so its address is compared with the standard ones.
// Another stream, such as a string stream, counts as no terminal.
bool is_terminal(const std::ostream& stream) {
    if (&stream == &std::cerr || &stream == &std::clog) {
        return isatty(STDERR_FILENO) == 1;
    }
    return &stream == &std::cout && isatty(STDOUT_FILENO) == 1;
}

}  // namespace

int run_render_command(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
    RenderArguments arguments;
    // Options that take a value advance the index a second time, so the next argument is taken as
    // the value even if it starts with two dashes. A repeated option overwrites the earlier one.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view option = args[i];
        if (option == "--sends-in-stems") {
            arguments.options.sends_in_stems = true;
            continue;
        }
        // Names are checked before the value is fetched, so an unknown last option is reported as
        // unknown and not as lacking a value. It also means that the last branches of the chain
        // below are reached by --stems alone.
        if (option != "--project" && option != "--out" && option != "--from" && option != "--rows" &&
            option != "--tail" && option != "--stems") {
            return usage_error(err, "unknown render option '" + std::string(option) + "'");
        }
        if (i + 1 >= args.size()) {
            return usage_error(err, std::string(option) + " needs a value");
        }
        const std::string_view value = args[++i];
        std::string quoted(1, '\'');  // built in steps: GCC 12 at -O3 warns falsely about "'" + ...
        quoted.append(value).push_back('\'');
        if (option == "--project") {
            arguments.project = std::string(value);
        } else if (option == "--out") {
            arguments.out = std::string(value);
        } else if (option == "--from") {
            const auto row = parse_count(value);
            // The range is tested before the narrowing to eight bits, so 256 is refused and does
            // not wrap to row 0.
            if (!row || *row >= state::NUM_SONG_ROWS) {
                return usage_error(err, "--from takes a song row from 0 to 31, not " + quoted);
            }
            arguments.options.from_row = static_cast<std::uint8_t>(*row);
        } else if (option == "--rows") {
            const auto rows = parse_count(value);
            if (!rows || *rows == 0) {
                return usage_error(err, "--rows takes a number of song rows from 1, not " + quoted);
            }
            arguments.options.rows = *rows;
        } else if (option == "--tail") {
            const auto seconds = parse_seconds(value);
            if (!seconds || *seconds < 0.0 || *seconds > 600.0) {
                return usage_error(err, "--tail takes seconds from 0 to 600, not " + quoted);
            }
            arguments.options.tail_seconds = *seconds;
        } else if (value == "all" || value == "sounding" || value == "none") {
            arguments.options.stems = value == "all"        ? persistence::StemChoice::All
                                      : value == "sounding" ? persistence::StemChoice::Sounding
                                                            : persistence::StemChoice::None;
        } else {
            return usage_error(err, "--stems takes all, sounding or none, not " + quoted);
        }
    }
    // Worked out after the loop because --from may follow --rows. With --from 0x1C --rows 8, 32 -
    // 28 leaves 4 rows and the notice appears; the requested 8 is still passed on unchanged.
    const std::uint32_t rows_left = state::NUM_SONG_ROWS - arguments.options.from_row;
    if (arguments.options.rows && *arguments.options.rows > rows_left) {
        err << "quillmoth: the song has " << rows_left << " rows from row " << unsigned{arguments.options.from_row}
            << "; rendering at most those\n";
    }

    auto started = start_headless_model(arguments.project, err, ListSavedProjects::No);
    if (!started) {
        return 1;
    }
    state::TrackerModel& model = *started;
    // Without --out the folder comes from the project name held in the model, so this has to
    // follow the start.
    const std::filesystem::path out_dir =
        arguments.out ? persistence::path_from_utf8(*arguments.out)
                      : std::filesystem::path(persistence::PROJECTS_ROOT) /
                            persistence::path_from_utf8(persistence::project_folder_name(model.project_name)) /
                            "exports" / "song";

    // The render runs on a worker of its own with everything it needs copied out of the model.
    persistence::RenderProgressPrinter printer(err, is_terminal(err));
    persistence::RenderCallbacks callbacks;
    // The callback refers to the printer and the worker refers to the callbacks, so both must stay
    // in scope until the join.
    callbacks.progress = [&](const persistence::RenderProgress& p) {
        if (p.done) {
            printer.finish(p);
        } else {
            printer.update(p);
        }
    };
    persistence::RenderResult result;
    // The source is captured by an initialiser, which runs on this thread before the worker
    // starts. An exception leaving the lambda would end the program, so a failure has to come back
    // in the result.
    std::thread worker([&, source = persistence::render_source_of(model)] {
        result = persistence::render_whole_song(source, out_dir, arguments.options, callbacks);
    });
    // The join also makes the worker's write to the result visible here; reading it earlier would
    // be a data race.
    worker.join();
    if (!result.ok()) {
        err << "RENDER ERR: " << result.error << '\n';
        return 1;
    }
    out << persistence::render_summary(*result.report);
    return 0;
}

}  // namespace quillmoth::app
