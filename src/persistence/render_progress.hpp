// The render's progress as a terminal shows it (one line redrawn in place) or as plain lines for a log.
#pragma once

#include "persistence/whole_song_render.hpp"

#include <cstddef>
#include <iosfwd>
#include <string>

namespace quillmoth::persistence {

// "[########------------] ROW 03/08 | 12.4x REAL TIME | 0:04 LEFT", the bar `width` cells wide; in the
// tail "[####################] TAIL 1.25 s | ...".
std::string progress_bar_text(const RenderProgress& progress, std::size_t width);
// "ROW 3/8 | 12.4x REAL TIME | 0:04 LEFT", "TAIL | ..." and, for the last report, "DONE IN 1.25 s |
// 12.4x REAL TIME".
std::string progress_plain_text(const RenderProgress& progress, bool last);

// On a terminal the bar is redrawn in place (carriage return, erase line) at every report and ended
// with a newline; elsewhere a plain line is written when the row changes, when the tail starts and at
// the end. One thread at a time.
class RenderProgressPrinter {
public:
    RenderProgressPrinter(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}
    void update(const RenderProgress& progress);
    void finish(const RenderProgress& progress);

private:
    std::ostream& out_;
    bool terminal_;
    bool drawn_ = false;
    std::uint32_t last_row_ = 0;
    bool tail_seen_ = false;
};

}  // namespace quillmoth::persistence
