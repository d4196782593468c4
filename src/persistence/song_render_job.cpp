// The worker of a render started from the window, and the status texts it leaves.
#include "persistence/song_render_job.hpp"

#include "persistence/utf8_text.hpp"

#include <cmath>
#include <cstdio>
#include <utility>

namespace quillmoth::persistence {

// Counts only the stems that have a path. Length is frames over the sample rate, split into
// minutes and seconds: 75.5 seconds prints as "1:15.50". A peak of 0.5 gives 20 * log10(0.5),
// about -6.0 dBFS, and a peak of zero is shown as minus infinity. Without a loudness value the
// line says SILENT.
std::string song_render_text(const RenderReport& r) {
    const double seconds = static_cast<double>(r.frames) / RENDER_SAMPLE_RATE;
    std::size_t stems = 0;
    for (const auto& stem : r.stems) {
        stems += stem.path ? 1 : 0;
    }
    char text[192];
    std::snprintf(text, sizeof text, "RENDERED SONG %d:%05.2f (%u ROWS + %.2fs TAIL) | PEAK %.1f dBFS | ",
                  static_cast<int>(seconds / 60), std::fmod(seconds, 60.0), r.rows,
                  static_cast<double>(r.tail_frames) / RENDER_SAMPLE_RATE,
                  r.master_peak > 0.0f ? 20.0 * std::log10(static_cast<double>(r.master_peak)) : -INFINITY);
    std::string line = text;
    if (r.lufs) {
        std::snprintf(text, sizeof text, "%.1f LUFS", *r.lufs);
        line += text;
    } else {
        line += "SILENT";
    }
    return line + " | " + std::to_string(stems) + " STEMS + song.mid -> " + utf8_from_path(r.out_dir);
}

// The cancel flag has to be set before the join, or closing would wait for the whole song. The
// join itself is required, since destroying a joinable std::thread ends the program.
SongRenderJob::~SongRenderJob() {
    if (shared_) {
        shared_->cancel = true;
    }
    if (worker_.joinable()) {
        worker_.join();
    }
}

bool SongRenderJob::running() const {
    if (!shared_) {
        return false;
    }
    const std::lock_guard lock(shared_->mutex);
    return !shared_->finished;
}

bool SongRenderJob::start(RenderSource source, std::filesystem::path out_dir, RenderOptions options) {
    if (running()) {
        return false;
    }
    // A finished worker is still joinable until joined, and assigning a new thread over a joinable
    // one would terminate the program. The wait is short, because finished is the last thing the
    // worker sets.
    if (worker_.joinable()) {
        worker_.join();
    }
    // Each render gets fresh shared state, which resets the flags and drops any news of the
    // previous render that was not polled. The worker holds its own reference to it.
    shared_ = std::make_shared<Shared>();
    worker_ = std::thread([shared = shared_, source = std::move(source), out_dir = std::move(out_dir), options] {
        RenderCallbacks callbacks;
        callbacks.cancel = &shared->cancel;
        // Capturing shared by reference works because the callback is used within
        // render_whole_song, while the worker's closure still owns the pointer.
        callbacks.progress = [&shared](const RenderProgress& p) {
            // The final progress report is skipped, as the outcome set after the render takes its
            // place.
            if (p.done) {
                return;
            }
            char text[96];
            if (p.in_tail) {
                std::snprintf(text, sizeof text, "RENDERING SONG TAIL | %.1fx REAL TIME", p.realtime_factor);
            } else {
                std::snprintf(text, sizeof text, "RENDERING SONG ROW %02u/%02u | %.1fx REAL TIME", p.row, p.rows_total,
                              p.realtime_factor);
            }
            const std::lock_guard lock(shared->mutex);
            // Overwrites news not yet polled, so a slow poller sees the latest row and no backlog.
            shared->news = SongRenderNews{.finished = false, .ok = true, .text = text};
        };
        const RenderResult result = render_whole_song(source, out_dir, options, callbacks);
        // Locked only after the render returns, so poll() and running() never wait for the render
        // itself. News and finished change under one lock: whoever sees running() turn false can
        // already poll the outcome.
        const std::lock_guard lock(shared->mutex);
        shared->news = result.ok()
                           ? SongRenderNews{.finished = true, .ok = true, .text = song_render_text(*result.report)}
                           : SongRenderNews{.finished = true, .ok = false, .text = result.error};
        shared->finished = true;
    });
    return true;
}

std::optional<SongRenderNews> SongRenderJob::poll() {
    if (!shared_) {
        return std::nullopt;
    }
    const std::lock_guard lock(shared_->mutex);
    // Takes the news and leaves nothing behind, so the same text is not delivered twice.
    return std::exchange(shared_->news, std::nullopt);
}

}  // namespace quillmoth::persistence
