// Shift+W: the whole-song render on a worker thread while the window goes on, followed in the status line.
#include "persistence/song_render_job.hpp"

#include "input/input_system.hpp"
#include "input/keyboard_dispatch.hpp"
#include "persistence/project_library_store.hpp"
#include "state/tracker_model.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quillmoth::persistence {
namespace {

namespace fs = std::filesystem;

// Drives the background song render through the key handler and the model's polling, and then
// directly as a SongRenderJob. A key press starts the render and sets the status line at once;
// later calls to poll_song_render on this thread bring the outcome into that line, and the files
// land in the project's exports/song folder. The second test ends a job while it is still running.
TEST(SongRenderJob, ShiftWRendersTheWholeSongInTheBackgroundAndTheStatusFollowsIt) {
    test::TempDir dir;
    auto model = std::make_unique<state::TrackerModel>(
        state::ModelServices{.projects = std::make_unique<ProjectLibraryStore>(dir / "projects", dir / "state.toml")});
    model->project_name = "Short";
    // Row 0 of the first track plays chain 0, its first entry plays phrase 0, and that phrase has
    // one note on its first step.
    model->song_chains[0][0] = 0;
    model->chains[0][0].phrase = 0;
    model->phrases[0][0].note = 60;

    input::InputSystem input;
    input.shift_held = true;
    EXPECT_TRUE(input::handle_key_event(input, *model, {SDL_SCANCODE_W, true, false}));
    EXPECT_EQ(model->status_line, "RENDERING SONG -> " + (dir / "projects/Short/exports/song").string());
    // A second one waits for the first.
    EXPECT_TRUE(input::handle_key_event(input, *model, {SDL_SCANCODE_W, false, false}));
    // The key was released in between, so this counts as a new press.
    EXPECT_TRUE(input::handle_key_event(input, *model, {SDL_SCANCODE_W, true, false}));
    EXPECT_EQ(model->status_line, "RENDER ERR: BUSY: A SONG RENDER IS RUNNING");

    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // rfind from position 0 is a prefix test. An error text never matches it, so the time limit is
    // what ends the loop if the render fails, and the check below then prints the last status.
    while (model->status_line.rfind("RENDERED SONG ", 0) != 0 && std::chrono::steady_clock::now() < give_up) {
        (void)model->poll_song_render();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(model->status_line.rfind("RENDERED SONG 0:0", 0), 0u) << model->status_line;
    EXPECT_NE(model->status_line.find("(1 ROWS + "), std::string::npos) << model->status_line;
    EXPECT_NE(model->status_line.find(" | 16 STEMS + song.mid -> "), std::string::npos) << model->status_line;
    EXPECT_FALSE(model->poll_song_render()) << "the outcome is given once";
    EXPECT_TRUE(fs::exists(dir / "projects/Short/exports/song/render.json"));
    // The W key's export is another thing: nothing of it is written, nothing saved.
    EXPECT_FALSE(fs::exists(dir / "projects/Short/exports/master_mix.wav"));
    EXPECT_FALSE(fs::exists(dir / "state.toml"));
}

TEST(SongRenderJob, ARenderStillRunningIsCancelledWhenTheJobEnds) {
    test::TempDir dir;
    state::TrackerModel model;
    for (std::size_t row = 0; row < state::NUM_SONG_ROWS; ++row) {
        model.song_chains[row][0] = 0;  // 32 rows: some 2 minutes of song
    }
    model.chains[0][0].phrase = 0;
    {
        // The inner scope destroys the job at its closing brace, so the look for the manifest
        // happens after the job has ended.
        SongRenderJob job;
        ASSERT_TRUE(job.start(render_source_of(model), dir / "out", {}));
        EXPECT_TRUE(job.running());
    }
    // A finished render leaves render.json, as the test above shows, so its absence means this one
    // was cut short.
    EXPECT_FALSE(fs::exists(dir / "out/render.json"));
}

}  // namespace
}  // namespace quillmoth::persistence
