// The real event loop with a real window off screen: stopped and untouched it presents no frames while the
// engine's records keep arriving; a key presents one, and a key that waits while a frame is drawn is
// handled before that frame is presented.
#include "main/event_loop.hpp"
#include "main/quillmoth_app.hpp"

#include "persistence/project_library_store.hpp"
#include "ring/spsc_ring.hpp"

#include "support/saved_process_variable.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace quillmoth::app {
namespace {

using namespace std::chrono_literals;

// A stopped, silent engine: what it sends is a record every 11 ms that never changes.
class SilentEngineLink final : public AudioLink {
public:
    void flush_audio_commands(state::TrackerModel& model) override {
        model.pending_uploads.clear();
        model.pending_commands.clear();
    }
    bool poll_telemetry(state::AudioTelemetry& newest) override {
        bool any = false;
        while (telemetry.consumer.pop(newest)) {
            any = true;
        }
        return any;
    }
    bool poll_status() override { return false; }
    bool waiting_for_engine() const override { return false; }
    std::string_view status() const override { return "CLOCK (test)"; }
    ring::RingConsumer<midi::MidiPacket>& outbound_midi() override { return midi_out.consumer; }

    ring::RingEnds<midi::MidiPacket> midi_out = ring::make_spsc_ring<midi::MidiPacket>(state::MIDI_OUT_RING_CAPACITY);
    ring::RingEnds<state::AudioTelemetry> telemetry =
        ring::make_spsc_ring<state::AudioTelemetry>(state::TELEMETRY_RING_CAPACITY);
};

// Sends silent records at the engine's rate for `length`, then `after` (a key, the quit that ends the run).
void feed_then(ring::RingProducer<state::AudioTelemetry>& producer, std::chrono::milliseconds length,
               std::initializer_list<SDL_Event> after) {
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
        (void)producer.push(state::AudioTelemetry{});
        std::this_thread::sleep_for(11ms);
    }
    for (SDL_Event event : after) {
        SDL_PushEvent(&event);
    }
}

SDL_Event key_event(Uint32 type) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = SDL_SCANCODE_DOWN;
    return event;
}

TEST(IdleWindowWithoutX, AStoppedUntouchedWindowPresentsNothingAndAKeyPresents) {
    test::TempDir folder(true);
    const test::SavedProcessVariable driver("SDL_VIDEODRIVER");
    const test::SavedProcessVariable display("DISPLAY");
    const test::SavedProcessVariable renderer(RENDERER_ENV_VAR);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    unsetenv("DISPLAY");
    setenv(RENDERER_ENV_VAR, "opengl", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        auto owned = std::make_unique<SilentEngineLink>();
        SilentEngineLink& link = *owned;
        QuillmothApp app(
            state::TrackerModel(state::ModelServices{.projects = std::make_unique<persistence::ProjectLibraryStore>()}),
            input::InputSystem(), std::move(owned));
        SDL_Event quit{};
        quit.type = SDL_QUIT;

        // The first frames, and the time the window's own events keep the cadence up.
        std::thread first([&] { feed_then(link.telemetry.producer, 1000ms, {quit}); });
        EXPECT_TRUE(run_event_loop(app).error.empty());
        first.join();
        ASSERT_TRUE(app.gpu) << "no window";
        EXPECT_GE(app.gpu->frames_presented(), 1u);
        // Each quit saves the project: the header shows what the first save said, once; the second save
        // says the same again, which is no new text.
        std::thread shown([&] { feed_then(link.telemetry.producer, 300ms, {quit}); });
        EXPECT_TRUE(run_event_loop(app).error.empty());
        shown.join();
        const std::uint64_t settled = app.gpu->frames_presented();

        // About 130 identical records: not one frame.
        std::thread untouched([&] { feed_then(link.telemetry.producer, 1500ms, {quit}); });
        EXPECT_TRUE(run_event_loop(app).error.empty());
        untouched.join();
        EXPECT_EQ(app.gpu->frames_presented(), settled);

        std::thread pressed([&] {
            feed_then(link.telemetry.producer, 100ms, {key_event(SDL_KEYDOWN), key_event(SDL_KEYUP)});
            feed_then(link.telemetry.producer, 300ms, {quit});
        });
        EXPECT_TRUE(run_event_loop(app).error.empty());
        pressed.join();
        EXPECT_GE(app.gpu->frames_presented(), settled + 1);
        EXPECT_EQ(app.model.song_cursor_row, 1u) << "the key moved the cursor";
    }
    SDL_Quit();
}

// The key reaches the model (and the engine) during the frame instead of after the present, and asks for
// the next frame; events that are not keys stay queued, in order, for the loop's next turn.
TEST(KeyDuringFrameWithoutX, AKeyWaitingWhileAFrameIsDrawnIsHandledBeforeItsPresent) {
    const test::SavedProcessVariable driver("SDL_VIDEODRIVER");
    const test::SavedProcessVariable display("DISPLAY");
    const test::SavedProcessVariable renderer(RENDERER_ENV_VAR);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    unsetenv("DISPLAY");
    setenv(RENDERER_ENV_VAR, "opengl", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        QuillmothApp app(
            state::TrackerModel(state::ModelServices{.projects = std::make_unique<persistence::ProjectLibraryStore>()}),
            input::InputSystem(), std::make_unique<SilentEngineLink>());
        LoopControl loop;
        app.resumed(loop);
        ASSERT_TRUE(app.gpu) << loop.fatal_message;
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // the window's own start-up events
        const std::uint64_t before = app.gpu->frames_presented();

        SDL_Event woken{};
        woken.type = SDL_USEREVENT;
        SDL_Event down = key_event(SDL_KEYDOWN);
        SDL_Event up = key_event(SDL_KEYUP);
        ASSERT_EQ(SDL_PushEvent(&woken), 1);
        ASSERT_EQ(SDL_PushEvent(&down), 1);
        ASSERT_EQ(SDL_PushEvent(&up), 1);
        loop.redraw_requested = false;
        app.redraw(loop, LoopClock::now());

        EXPECT_EQ(app.gpu->frames_presented(), before + 1);
        EXPECT_EQ(app.model.song_cursor_row, 1u) << "the key moved the cursor during the frame";
        EXPECT_TRUE(loop.redraw_requested) << "the next frame shows it";
        SDL_Event left[4];
        ASSERT_EQ(SDL_PeepEvents(left, 4, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1);
        EXPECT_EQ(left[0].type, static_cast<Uint32>(SDL_USEREVENT));
    }
    SDL_Quit();
}

}  // namespace
}  // namespace quillmoth::app
