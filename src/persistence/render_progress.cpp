// Progress texts of the whole-song render.
#include "persistence/render_progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace quillmoth::persistence {
namespace {

// Rounds the time left up to whole seconds, so the display reaches 0:00 only when nothing is left:
// 63.2 becomes 64 and prints as "1:04". A negative estimate counts as zero.
std::string speed_and_time_left(const RenderProgress& p) {
    char text[96];
    const auto left = static_cast<long>(std::ceil(std::max(p.seconds_left, 0.0)));
    std::snprintf(text, sizeof text, " | %.1fx REAL TIME | %ld:%02ld LEFT", p.realtime_factor, left / 60, left % 60);
    return text;
}

// The tail takes precedence over the row. Padding to two digits keeps the redrawn bar line from
// shifting between row 9 and row 10.
std::string where(const RenderProgress& p, bool padded) {
    char text[64];
    if (p.in_tail) {
        std::snprintf(text, sizeof text, "TAIL");
    } else if (padded) {
        std::snprintf(text, sizeof text, "ROW %02u/%02u", p.row, p.rows_total);
    } else {
        std::snprintf(text, sizeof text, "ROW %u/%u", p.row, p.rows_total);
    }
    return text;
}

}  // namespace

std::string progress_bar_text(const RenderProgress& p, std::size_t width) {
    double done = 1.0;
    if (!p.in_tail && p.rows_total > 0) {
        // Counts the current row as half done. Row 3 of 8 gives 2.5 / 8 = 0.3125, which at width
        // 20 is 6.25, so 6 cells are filled. Row 0 would go negative and is clamped to 0; the
        // upper clamp keeps filled within width, as width - filled is unsigned and would wrap.
        done = std::clamp((static_cast<double>(p.row) - 0.5) / p.rows_total, 0.0, 1.0);
    }
    const auto filled = static_cast<std::size_t>(std::lround(done * static_cast<double>(width)));
    std::string bar(1, '[');
    bar.append(filled, '#').append(width - filled, '-').append("] ");
    return bar + where(p, true) + speed_and_time_left(p);
}

std::string progress_plain_text(const RenderProgress& p, bool last) {
    if (last) {
        char text[96];
        std::snprintf(text, sizeof text, "DONE IN %.2f s | %.1fx REAL TIME", p.elapsed_seconds, p.realtime_factor);
        return text;
    }
    return where(p, false) + speed_and_time_left(p);
}

void RenderProgressPrinter::update(const RenderProgress& p) {
    if (terminal_) {
        // Erasing the whole line first keeps the end of a longer earlier text from showing behind
        // a shorter one.
        out_ << "\r\x1b[2K" << progress_bar_text(p, 20) << std::flush;
        drawn_ = true;
        return;
    }
    // Repeated reports for one row print nothing, which keeps a log short. The tail may begin
    // without a change of row, so its first report is let through once by tail_seen_.
    if (p.row != last_row_ || (p.in_tail && !tail_seen_)) {
        last_row_ = p.row;
        tail_seen_ = tail_seen_ || p.in_tail;
        out_ << progress_plain_text(p, false) << '\n' << std::flush;
    }
}

// A terminal keeps the last bar on its own line, with the summary below it; a log gets the summary
// alone.
void RenderProgressPrinter::finish(const RenderProgress& p) {
    if (terminal_) {
        out_ << "\r\x1b[2K" << progress_bar_text(p, 20) << '\n';
    }
    out_ << progress_plain_text(p, true) << '\n' << std::flush;
}

}  // namespace quillmoth::persistence
