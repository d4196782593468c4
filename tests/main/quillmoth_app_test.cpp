// The application object without a window: key to engine ring, the turn's work, redraw decisions, close.
#include "main/quillmoth_app.hpp"

#include "audio/audio_bridge.hpp"
#include "input/sdl_gamepad_service.hpp"
#include "main/bridge_audio_link.hpp"
#include "persistence/project_library_store.hpp"
#include "ring/spsc_ring.hpp"
#include "state/screen_map.hpp"

#include "support/fake_audio_host.hpp"
#include "support/fake_gamepad_service.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace quillmoth::app {
namespace {

using state::EngineCommand;
using state::TrackerModel;

// What the audio side saw, kept outside the link so it outlives the application's teardown.
struct LinkLog {
    std::vector<std::string> events;  // "upload N", "flush", "destroyed", in order
};

// The audio side on plain rings at the live capacities: the test is the engine, reading what the
// application pushed, and the producer of telemetry.
class RingAudioLink final : public AudioLink {
public:
    explicit RingAudioLink(LinkLog& log) : log(log) {}
    ~RingAudioLink() override { log.events.emplace_back("destroyed"); }

    void flush_audio_commands(TrackerModel& model) override {
        log.events.emplace_back("flush");
        for (const std::uint8_t slot : model.pending_uploads) {
            log.events.push_back("upload " + std::to_string(slot));
        }
        model.pending_uploads.clear();
        for (const state::EngineCommand& command : model.pending_commands) {
            (void)commands.producer.push(command);  // a full ring drops, as a refused push does
        }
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
    std::string_view status() const override { return "CLOCK (test)"; }

    std::vector<state::EngineCommand> drain_commands() {
        std::vector<state::EngineCommand> out;
        while (auto command = commands.consumer.pop()) {
            out.push_back(*command);
        }
        return out;
    }

    LinkLog& log;
    ring::RingEnds<state::EngineCommand> commands =
        ring::make_spsc_ring<state::EngineCommand>(state::COMMAND_RING_CAPACITY);
    ring::RingEnds<state::AudioTelemetry> telemetry =
        ring::make_spsc_ring<state::AudioTelemetry>(state::TELEMETRY_RING_CAPACITY);
};

SDL_Event key(SDL_Scancode scancode, bool pressed, bool repeat = false) {
    SDL_Event event{};
    event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.type = event.type;
    event.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = scancode;
    return event;
}

class AppWithoutWindow : public testing::Test {
protected:
    void SetUp() override { make_app(input::InputSystem()); }

    void make_app(input::InputSystem input) {
        app.reset();
        log.events.clear();
        auto owned = std::make_unique<RingAudioLink>(log);
        link = owned.get();
        app = std::make_unique<QuillmothApp>(
            TrackerModel(state::ModelServices{.projects = std::make_unique<persistence::ProjectLibraryStore>()}),
            std::move(input), std::move(owned));
    }
    void send(const SDL_Event& event) { app->event(loop, event); }
    std::size_t flushes() const {
        return static_cast<std::size_t>(std::count(log.events.begin(), log.events.end(), "flush"));
    }

    LinkLog log;
    RingAudioLink* link = nullptr;
    std::unique_ptr<QuillmothApp> app;
    LoopControl loop;
};

TEST_F(AppWithoutWindow, APressReachesTheEngineRingBeforeTheHandlerReturns) {
    send(key(SDL_SCANCODE_SPACE, true));
    // Nothing else ran between the key and this read: no turn, no about_to_wait.
    auto pushed = link->drain_commands();
    ASSERT_EQ(pushed.size(), 1u);
    const auto* transport = std::get_if<state::Transport>(&pushed[0]);
    ASSERT_NE(transport, nullptr);
    EXPECT_TRUE(transport->playing);
    EXPECT_EQ(transport->start_row, 0);
    EXPECT_TRUE(app->model.pending_commands.empty());
    EXPECT_TRUE(loop.redraw_requested);

    // A typed digit on the phrase screen: the step travels whole, at once.
    app->model.active_screen = state::ScreenId::Phrase;
    app->model.active_phrase = 0x21;
    app->model.phrase_cursor_step = 3;
    send(key(SDL_SCANCODE_4, true));
    send(key(SDL_SCANCODE_4, false));
    send(key(SDL_SCANCODE_8, true));
    pushed = link->drain_commands();
    ASSERT_FALSE(pushed.empty());
    const auto* step = std::get_if<state::SetPhraseStep>(&pushed.back());
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->phrase, 0x21);
    EXPECT_EQ(step->step, 3);
    EXPECT_EQ(step->value.note, std::optional<std::uint8_t>(0x48));
}

TEST_F(AppWithoutWindow, HandledKeysFlushAndRedrawUnlistedKeysDoNot) {
    struct Case {
        SDL_Event event;
        bool flushes;
        const char* what;
    };
    const Case cases[] = {
        {key(SDL_SCANCODE_LSHIFT, true), true, "shift press"},
        {key(SDL_SCANCODE_LSHIFT, false), true, "shift release"},
        {key(SDL_SCANCODE_DOWN, true, true), true, "arrow auto-repeat"},
        {key(SDL_SCANCODE_SPACE, false), true, "space release"},
        {key(SDL_SCANCODE_H, true), false, "unlisted letter"},
        {key(SDL_SCANCODE_F5, true), false, "unlisted function key"},
        {key(SDL_SCANCODE_Y, true), false, "Y without the delete dialog"},
        {key(SDL_SCANCODE_ESCAPE, true), false, "Escape with nothing open"},
        {key(SDL_SCANCODE_ESCAPE, false), false, "Escape release"},
    };
    for (const Case& c : cases) {
        loop = {};
        const std::size_t before = flushes();
        send(c.event);
        EXPECT_EQ(flushes() - before, c.flushes ? 1u : 0u) << c.what;
        EXPECT_EQ(loop.redraw_requested, c.flushes) << c.what;
    }
}

TEST_F(AppWithoutWindow, HeldSpaceTogglesOnceAndHeldArrowKeepsMoving) {
    send(key(SDL_SCANCODE_SPACE, true));
    send(key(SDL_SCANCODE_SPACE, true, true));
    send(key(SDL_SCANCODE_SPACE, true, true));
    send(key(SDL_SCANCODE_SPACE, false));
    EXPECT_EQ(link->drain_commands().size(), 1u);
    EXPECT_TRUE(app->model.transport_playing);

    send(key(SDL_SCANCODE_DOWN, true));
    send(key(SDL_SCANCODE_DOWN, true, true));
    send(key(SDL_SCANCODE_DOWN, true, true));
    send(key(SDL_SCANCODE_DOWN, false));
    EXPECT_EQ(app->model.song_cursor_row, 3u);
}

TEST_F(AppWithoutWindow, StartUpFlushSendsUploadsBeforeTheSongMirror) {
    app->model.pending_uploads = {0, 3, 3};
    app->model.populate_default_arrangement();
    app->model.queue_full_audio_sync();
    const std::size_t queued = app->model.pending_commands.size();
    app->flush_audio_commands();
    EXPECT_EQ(log.events, (std::vector<std::string>{"flush", "upload 0", "upload 3", "upload 3"}));
    const auto pushed = link->drain_commands();
    ASSERT_EQ(pushed.size(), queued);
    EXPECT_TRUE(std::holds_alternative<state::ClearSongMirror>(pushed.front()));
    EXPECT_TRUE(app->model.pending_uploads.empty());
    EXPECT_TRUE(app->model.pending_commands.empty());
}

TEST_F(AppWithoutWindow, ATurnKeepsTheNewestTelemetryAndRedrawsOnlyWhenSomethingMoves) {
    app->about_to_wait(loop);
    EXPECT_FALSE(loop.redraw_requested) << "idle, no audio";

    state::AudioTelemetry older;
    older.tick_count = 10;
    state::AudioTelemetry newer;
    newer.tick_count = 11;
    newer.playing = true;
    newer.track_peaks[2] = 0.5f;
    ASSERT_TRUE(link->telemetry.producer.push(older));
    ASSERT_TRUE(link->telemetry.producer.push(newer));
    app->about_to_wait(loop);
    EXPECT_TRUE(loop.redraw_requested);
    EXPECT_EQ(app->model.telemetry.tick_count, 11u);
    EXPECT_TRUE(app->model.telemetry.playing);
    EXPECT_EQ(app->model.telemetry.track_peaks[2], 0.5f);

    loop = {};
    app->about_to_wait(loop);
    EXPECT_FALSE(loop.redraw_requested) << "no new record, transport stopped";
    EXPECT_EQ(app->model.telemetry.tick_count, 11u) << "the last record stays";

    app->model.toggle_transport();
    app->about_to_wait(loop);
    EXPECT_TRUE(loop.redraw_requested) << "playing keeps the header moving even without records";
    EXPECT_EQ(link->drain_commands().size(), 1u) << "the turn flushes what the model queued";
}

TEST_F(AppWithoutWindow, GamepadEventsRunInTheTurnAndReachTheRing) {
    auto pads = std::make_unique<test::FakeGamepadService>(log.events);
    pads->connected = true;
    test::FakeGamepadService* script = pads.get();
    make_app(input::InputSystem(std::move(pads)));

    script->queued.push_back({.kind = input::GamepadEventKind::ButtonPressed, .button = input::GamepadButton::Start});
    script->queued.push_back({.kind = input::GamepadEventKind::ButtonReleased, .button = input::GamepadButton::Start});
    app->about_to_wait(loop);
    EXPECT_TRUE(loop.redraw_requested);
    const auto pushed = link->drain_commands();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_TRUE(std::get<state::Transport>(pushed[0]).playing);

    // Any pad event is activity worth a frame, even one the editor ignores.
    app->model.toggle_transport();
    (void)link->drain_commands();
    app->about_to_wait(loop);
    loop = {};
    script->queued.push_back({.kind = input::GamepadEventKind::Other});
    app->about_to_wait(loop);
    EXPECT_TRUE(loop.redraw_requested);
}

TEST_F(AppWithoutWindow, AQuitRequestSavesTheProjectOnce) {
    test::TempDir folder(true);
    app->model.song_cursor_row = 7;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    send(quit);
    EXPECT_TRUE(loop.exit_requested);
    EXPECT_TRUE(std::filesystem::is_regular_file("projects/CHIP_SYNTH_16/song.qmb")) << app->model.status_line;
    EXPECT_NE(test::read_file_text("state.toml").find("song_cursor_row = 7\n"), std::string::npos);

    // The close request of the window and SDL's quit that follows it: the second saves nothing more.
    std::filesystem::remove("state.toml");
    send(quit);
    EXPECT_FALSE(std::filesystem::exists("state.toml"));
}

TEST_F(AppWithoutWindow, TearsDownInFieldOrder) {
    make_app(input::InputSystem(std::make_unique<test::FakeGamepadService>(log.events)));
    app.reset();
    EXPECT_EQ(log.events, (std::vector<std::string>{"gamepad destroyed", "destroyed"}));
}

// The same path on the real bridge, whose device stream the test pulls: the engine's next buffer, rendered
// before any turn of the loop could flush again, already plays.
TEST(AppOnTheBridge, AKeyIsInTheEngineRingBeforeTheHandlerReturns) {
    auto host = std::make_shared<test::FakeAudioHostState>();
    host->supported = std::vector<audio::SupportedOutputConfig>{
        {2, 48000, 48000, audio::SampleFormat::F32, audio::BufferSizeRange{64, 4096}}};
    auto bridge =
        std::make_unique<audio::AudioBridge>(std::make_unique<test::FakeAudioHost>(host), test::PULLED_BY_TEST);
    ASSERT_FALSE(bridge->uses_fallback_clock()) << bridge->status();
    TrackerModel model;
    model.populate_default_arrangement();
    model.queue_full_audio_sync();
    auto app = std::make_unique<QuillmothApp>(std::move(model), input::InputSystem(),
                                              std::make_unique<BridgeAudioLink>(std::move(bridge)));
    app->flush_audio_commands();
    EXPECT_EQ(app->audio->status(), "FAKE 48kHz/256f");

    LoopControl loop;
    (void)host->pull<float>(2 * 1024);
    state::AudioTelemetry before;
    ASSERT_TRUE(app->audio->poll_telemetry(before));
    EXPECT_FALSE(before.playing);

    app->event(loop, key(SDL_SCANCODE_SPACE, true));
    (void)host->pull<float>(2 * 1024);  // about 21 ms of audio: at least one telemetry record
    state::AudioTelemetry after;
    ASSERT_TRUE(app->audio->poll_telemetry(after));
    EXPECT_TRUE(after.playing);
    EXPECT_TRUE(after.playheads[0].active) << "the demonstration song's first track runs";

    // The turn hands the newest record to the model for the next frame.
    (void)host->pull<float>(2 * 1024);
    app->about_to_wait(loop);
    EXPECT_TRUE(app->model.telemetry.playing);
    EXPECT_TRUE(loop.redraw_requested);
}

// SDL's controller events share one queue with the window's: the application must hand them to the
// gamepad service as it takes them, or the pad's presses are lost before the gamepad step runs.
TEST(AppWithSdlGamepad, ControllerEventsTakenFromTheQueueReachTheGamepadStep) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("pad", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    auto service = input::SdlGamepadService::open();
    ASSERT_NE(service, nullptr) << SDL_GetError();
    if (service->any_connected()) {
        GTEST_SKIP() << "a real gamepad is attached";
    }
    LinkLog log;
    auto owned = std::make_unique<RingAudioLink>(log);
    RingAudioLink& link = *owned;
    auto app = std::make_unique<QuillmothApp>(TrackerModel(), input::InputSystem(std::move(service)), std::move(owned));
    LoopControl loop;

    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    // As the event loop does: pump, take every event and hand it to the application.
    const auto loop_turn = [&] {
        SDL_PumpEvents();
        SDL_Event event;
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
            app->event(loop, event);
        }
        app->about_to_wait(loop);
    };
    for (int i = 0; i < 3; ++i) {
        loop_turn();  // connection and the opening state report
    }
    EXPECT_TRUE(app->input.gamepad_connected);
    (void)link.drain_commands();

    ASSERT_EQ(SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_START, 1), 0);
    loop_turn();
    ASSERT_EQ(SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_START, 0), 0);
    loop_turn();
    EXPECT_TRUE(app->model.transport_playing);
    const auto pushed = link.drain_commands();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_TRUE(std::get<state::Transport>(pushed[0]).playing);

    SDL_JoystickClose(pad);
    app.reset();
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
}  // namespace quillmoth::app
