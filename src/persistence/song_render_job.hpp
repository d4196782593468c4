// One whole-song render at a time on a worker thread, for the program's window: started from the main
// thread, which polls it for a status text.
#pragma once

#include "persistence/whole_song_render.hpp"
#include "state/project_store.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quillmoth::persistence {

// "RENDERING SONG ROW 02/04 | 8.1x REAL TIME" while it runs, then the outcome.
using SongRenderNews = state::ProjectStore::SongRenderNews;

// The status texts: "RENDERED SONG 0:19.77 (4 ROWS + 4.77s TAIL) | PEAK -5.2 dBFS | -16.0 LUFS | 4 STEMS
// -> projects/X/exports/song", or the error.
std::string song_render_text(const RenderReport& report);

class SongRenderJob {
public:
    SongRenderJob() = default;
    ~SongRenderJob();  // cancels a render that still runs and waits for it
    SongRenderJob(const SongRenderJob&) = delete;
    SongRenderJob& operator=(const SongRenderJob&) = delete;

    bool running() const;
    // False (and nothing started) while a render runs.
    bool start(RenderSource source, std::filesystem::path out_dir, RenderOptions options);
    // What changed since the last poll: the progress, or once the outcome; nothing when nothing did.
    std::optional<SongRenderNews> poll();

private:
    struct Shared {
        std::mutex mutex;
        std::optional<SongRenderNews> news;
        bool finished = false;
        std::atomic<bool> cancel{false};
    };
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

}  // namespace quillmoth::persistence
