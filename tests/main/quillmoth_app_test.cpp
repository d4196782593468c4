// The application object without a window: key to engine ring, the turn's work, redraw decisions, close.
#include "main/quillmoth_app.hpp"

#include "audio/audio_bridge.hpp"
#include "input/sdl_gamepad_service.hpp"
#include "main/bridge_audio_link.hpp"
#include "persistence/project_library_store.hpp"
#include "ring/spsc_ring.hpp"
#include "state/screen_map.hpp"
#include "steam/steam_api_library.hpp"

#include "support/fake_audio_host.hpp"
#include "support/fake_audio_input.hpp"
#include "support/fake_gamepad_service.hpp"
#include "support/fake_host_file_system.hpp"
#include "support/fake_midi_port_layer.hpp"
#include "support/fake_process_environment.hpp"
#include "support/fake_steam_api_control.hpp"
#include "support/saved_process_variable.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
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
    bool waiting_for_engine() const override { return waiting; }
    std::string_view status() const override { return "CLOCK (test)"; }
    ring::RingConsumer<midi::MidiPacket>& outbound_midi() override { return midi_out.consumer; }

    std::vector<state::EngineCommand> drain_commands() {
        std::vector<state::EngineCommand> out;
        while (auto command = commands.consumer.pop()) {
            out.push_back(*command);
        }
        return out;
    }

    LinkLog& log;
    bool waiting = false;
    ring::RingEnds<state::EngineCommand> commands =
        ring::make_spsc_ring<state::EngineCommand>(state::COMMAND_RING_CAPACITY);
    ring::RingEnds<state::AudioTelemetry> telemetry =
        ring::make_spsc_ring<state::AudioTelemetry>(state::TELEMETRY_RING_CAPACITY);
    ring::RingEnds<midi::MidiPacket> midi_out = ring::make_spsc_ring<midi::MidiPacket>(state::MIDI_OUT_RING_CAPACITY);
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

    void make_app(input::InputSystem input, std::unique_ptr<sampler::AudioInputLayer> microphone = nullptr) {
        app.reset();
        log.events.clear();
        auto owned = std::make_unique<RingAudioLink>(log);
        link = owned.get();
        app = std::make_unique<QuillmothApp>(
            TrackerModel(state::ModelServices{.projects = std::make_unique<persistence::ProjectLibraryStore>(),
                                              .audio_input = std::move(microphone)}),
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
    // The typed note is heard too: its preview follows the step.
    const auto written = std::find_if(pushed.rbegin(), pushed.rend(), [](const state::EngineCommand& c) {
        return std::holds_alternative<state::SetPhraseStep>(c);
    });
    ASSERT_NE(written, pushed.rend());
    const auto* step = std::get_if<state::SetPhraseStep>(&*written);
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

    // The engine keeps sending while stopped: a record that changes nothing shown draws nothing, one
    // whose meter only decayed below sight neither.
    newer.track_peaks[2] = 0.0001f;
    app->model.telemetry.track_peaks[2] = 0.0002f;
    ASSERT_TRUE(link->telemetry.producer.push(newer));
    ASSERT_TRUE(link->telemetry.producer.push(newer));
    app->about_to_wait(loop);
    EXPECT_FALSE(loop.redraw_requested) << "records that move nothing on screen";
    EXPECT_EQ(app->model.telemetry.track_peaks[2], 0.0001f) << "the newest record is kept all the same";

    app->model.toggle_transport();
    app->about_to_wait(loop);
    EXPECT_FALSE(loop.redraw_requested) << "playing, but no record moved the header yet";
    EXPECT_EQ(link->drain_commands().size(), 1u) << "the turn flushes what the model queued";
    newer.step_count = 1;
    ASSERT_TRUE(link->telemetry.producer.push(newer));
    app->about_to_wait(loop);
    EXPECT_TRUE(loop.redraw_requested) << "the step the engine reached";
}

TEST_F(AppWithoutWindow, TheNextTurnComesAtTheFrameCadenceOnlyWhileSomethingMoves) {
    const LoopClock::time_point t0 = LoopClock::now();
    const auto next_turn_after = [&](LoopClock::time_point now) {
        loop = {};
        app->about_to_wait(loop, now);
        return loop.wait_until - now;
    };
    (void)next_turn_after(t0 - std::chrono::seconds(10));  // sends the start-up song to the engine
    // The first turn scans the MIDI ports; after it, stopped and untouched, the turns wait for the audio
    // watch, and for the next port scan once that comes sooner.
    EXPECT_EQ(next_turn_after(t0), AUDIO_WATCH_INTERVAL);
    const auto late = next_turn_after(t0 + MIDI_HOTPLUG_INTERVAL - std::chrono::milliseconds(100));
    EXPECT_GE(late, std::chrono::milliseconds(100));
    EXPECT_LE(late, std::chrono::milliseconds(110));

    // A handled key: the engine's answer (meters, scope) comes a few records later, so turns keep the frame
    // cadence for a while, and then stop.
    const LoopClock::time_point t1 = LoopClock::now();
    send(key(SDL_SCANCODE_DOWN, true));
    EXPECT_EQ(next_turn_after(t1), FRAME_INTERVAL);
    EXPECT_GT(next_turn_after(t1 + ACTIVITY_SETTLE + std::chrono::milliseconds(50)), FRAME_INTERVAL);

    // A record that moves a meter keeps the cadence from its own arrival.
    const LoopClock::time_point t2 = t1 + std::chrono::seconds(5);
    state::AudioTelemetry loud;
    loud.track_peaks[0] = 0.5f;
    ASSERT_TRUE(link->telemetry.producer.push(loud));
    EXPECT_EQ(next_turn_after(t2), FRAME_INTERVAL);
    EXPECT_TRUE(loop.redraw_requested);
    ASSERT_TRUE(link->telemetry.producer.push(loud));
    EXPECT_GT(next_turn_after(t2 + ACTIVITY_SETTLE + std::chrono::milliseconds(50)), FRAME_INTERVAL)
        << "the same level again moves nothing";

    // Waiting uploads and the running transport need the frame cadence with no record at all.
    const LoopClock::time_point t3 = t2 + std::chrono::seconds(5);
    link->waiting = true;
    EXPECT_EQ(next_turn_after(t3), FRAME_INTERVAL);
    link->waiting = false;
    app->model.transport_playing = true;
    EXPECT_EQ(next_turn_after(t3), FRAME_INTERVAL);

    // A header text goes by itself: the turn comes at that moment and draws the header again.
    app->model.transport_playing = false;
    app->model.status_line = "SAVED SOMETHING";
    (void)next_turn_after(t3 + std::chrono::seconds(5));
    const auto expiry = app->model.header_status.next_deadline();
    ASSERT_TRUE(expiry.has_value());
    EXPECT_EQ(next_turn_after(*expiry - std::chrono::milliseconds(40)), std::chrono::milliseconds(40));
    EXPECT_FALSE(loop.redraw_requested);
    (void)next_turn_after(*expiry);
    EXPECT_TRUE(loop.redraw_requested) << "the text has gone";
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

TEST_F(AppWithoutWindow, RStartsATakeThatEveryTurnFillsAndRedrawsAndRAgainSendsItToTheEngine) {
    test::TempDir folder(true);
    auto device = std::make_shared<test::FakeAudioInputState>();
    make_app(input::InputSystem(), std::make_unique<test::FakeAudioInput>(device));
    ASSERT_EQ(app->model.mic.status(), "MIC 48kHz");

    send(key(SDL_SCANCODE_R, true));
    send(key(SDL_SCANCODE_R, false));
    EXPECT_TRUE(app->model.mic.recording());
    for (int turn = 0; turn < 3; ++turn) {
        loop = {};
        device->feed(std::vector<float>(4800, 0.25f));  // a tenth of a second from the device thread
        app->about_to_wait(loop);
        EXPECT_EQ(app->model.mic.take().size(), 4800u * (turn + 1)) << "the turn polls the microphone";
        EXPECT_TRUE(loop.redraw_requested) << "recording keeps the frames coming without telemetry";
    }

    const std::size_t flushes_before = flushes();
    send(key(SDL_SCANCODE_R, true));
    EXPECT_FALSE(app->model.mic.recording());
    // A default instrument points at slot 8: the take is uploaded there, before the instrument that plays it.
    EXPECT_EQ(flushes(), flushes_before + 1);
    EXPECT_EQ(log.events.back(), "upload 8");
    const auto pushed = link->drain_commands();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(std::get<state::SetInstrument>(pushed[0]).value.param_b, 0x80);
    EXPECT_EQ(app->model.sample_status, "SAVED samples/mic_take_02.wav (0.30s @ 48kHz) -> SLOT 08");
    EXPECT_TRUE(std::filesystem::is_regular_file("samples/mic_take_02.wav"));

    loop = {};
    app->about_to_wait(loop);
    EXPECT_FALSE(loop.redraw_requested) << "idle again once the take is saved";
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

// A model whose MIDI router sees a keyboard and a synth on the fake port layer.
class AppWithMidiPorts : public testing::Test {
protected:
    void SetUp() override {
        ports->inputs = {"keyboard:out"};
        ports->outputs = {"synth:in"};
        state::ModelServices services;
        services.midi_ports = std::make_unique<test::FakeMidiPortLayer>(ports);
        auto owned = std::make_unique<RingAudioLink>(log);
        link = owned.get();
        app = std::make_unique<QuillmothApp>(TrackerModel(std::move(services)), input::InputSystem(), std::move(owned));
    }
    void turn() {
        loop = {};
        app->about_to_wait(loop);
    }
    // A packet the engine produced (clock, transport, a MIDI OUT instrument's note).
    void engine_sends(std::initializer_list<std::uint8_t> bytes) {
        midi::MidiPacket packet{};
        std::copy(bytes.begin(), bytes.end(), packet.bytes.begin());
        packet.len = static_cast<std::uint8_t>(bytes.size());
        ASSERT_TRUE(link->midi_out.producer.push(packet));
    }

    std::shared_ptr<test::FakeMidiPortState> ports = std::make_shared<test::FakeMidiPortState>();
    LinkLog log;
    RingAudioLink* link = nullptr;
    std::unique_ptr<QuillmothApp> app;
    LoopControl loop;
};

TEST_F(AppWithMidiPorts, ATurnPlaysWhatTheKeyboardSentAndForwardsTheEnginesMidi) {
    ASSERT_EQ(app->model.midi.in_status(), "IN #0: keyboard:out");
    ASSERT_EQ(app->model.midi.out_status(), "OUT #0: synth:in");
    turn();
    EXPECT_FALSE(loop.redraw_requested) << "nothing arrived, nothing sent";

    // The note is taken before the turn's flush: its preview is in the engine's ring when the turn ends.
    ASSERT_TRUE(ports->deliver({0x90, 0x40, 0x50}));
    engine_sends({0xFA});
    engine_sends({0xF8});
    engine_sends({0x93, 0x24, 0x64});
    turn();
    EXPECT_TRUE(loop.redraw_requested);
    const auto pushed = link->drain_commands();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(std::get<state::PreviewNoteOn>(pushed[0]).note, 0x40);
    EXPECT_EQ(ports->sent, (std::vector<std::vector<std::uint8_t>>{{0xFA}, {0xF8}, {0x93, 0x24, 0x64}}));
    EXPECT_EQ(app->model.midi.clock_count(), 1u);
    EXPECT_EQ(app->model.midi.out_note_count(), 1u);

    // The engine's MIDI alone is worth a frame: the monitor shows it.
    engine_sends({0xF8});
    turn();
    EXPECT_TRUE(loop.redraw_requested);
    turn();
    EXPECT_FALSE(loop.redraw_requested);
}

TEST_F(AppWithMidiPorts, TheMKeyPlaysAtOnceAndItsReleaseEndsTheNote) {
    app->model.active_track = 4;
    engine_sends({0xF8});  // waiting in the engine's ring: the key's flush sends it too
    app->event(loop, key(SDL_SCANCODE_M, true));
    auto pushed = link->drain_commands();
    ASSERT_EQ(pushed.size(), 1u);
    const auto on = std::get<state::PreviewNoteOn>(pushed[0]);
    EXPECT_EQ(on.note, 60);
    EXPECT_EQ(on.track, 4);
    EXPECT_EQ(ports->sent, (std::vector<std::vector<std::uint8_t>>{{0xF8}}));
    EXPECT_EQ(app->model.midi.in_log().size(), 1u);

    app->event(loop, key(SDL_SCANCODE_M, true, true));  // auto-repeat: no second note
    EXPECT_TRUE(link->drain_commands().empty());
    app->event(loop, key(SDL_SCANCODE_M, false));
    pushed = link->drain_commands();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(std::get<state::PreviewNoteOff>(pushed[0]).track, 4);
    app->event(loop, key(SDL_SCANCODE_M, true));
    EXPECT_EQ(std::get<state::PreviewNoteOn>(link->drain_commands().at(0)).note, 63) << "the sequence steps on";
}

TEST_F(AppWithMidiPorts, AnUnpluggedKeyboardIsNoticedByATurnWithinTheScanInterval) {
    ports->inputs.clear();
    turn();
    EXPECT_EQ(app->model.midi.in_status(), "IN #0: keyboard:out") << "not looked at before 1.2 s";
    std::this_thread::sleep_for(midi::HOTPLUG_SCAN_INTERVAL + std::chrono::milliseconds(50));
    turn();
    EXPECT_EQ(app->model.midi.in_status(), "USB STANDBY ([M] SIMULATE)");
    EXPECT_TRUE(loop.redraw_requested) << "the changed port text is drawn";
}

// The services bundle owns the host it hands in and is gone once the model is built (the manager reads
// the host only while it starts), so the tests keep the fake host and lend it through this.
class LentHostFileSystem final : public steam::HostFileSystem {
public:
    explicit LentHostFileSystem(steam::HostFileSystem& host) : host_(host) {}
    bool exists(const std::filesystem::path& path) const override { return host_.exists(path); }
    std::optional<std::string> read_file(const std::filesystem::path& path) const override {
        return host_.read_file(path);
    }
    std::optional<std::string> canonical_path(const std::filesystem::path& path) const override {
        return host_.canonical_path(path);
    }
    bool create_new_file(const std::filesystem::path& path, std::string_view bytes) override {
        return host_.create_new_file(path, bytes);
    }

private:
    steam::HostFileSystem& host_;
};

// A model whose Steam Input manager reads a fake environment and host, and loads the stand-in client
// library through the real dynamic loader.
class AppWithSteam : public testing::Test {
protected:
    static constexpr std::uint64_t PAD = 0xC1;
    static constexpr int XBOX_ONE = 3, PS5 = 13;

    // A Steam client runs: HOME's pid file names a live process.
    static test::FakeProcessEnvironment::Variables steam_running() { return {{"HOME", "/home/player"}}; }

    void make_app(test::FakeProcessEnvironment::Variables variables, input::InputSystem input = {}) {
        host = std::make_unique<test::FakeHostFileSystem>();
        host->add_file("/home/player/.steam/steam.pid", "4242\n");
        host->add_file("/proc/4242", "");
        state::ModelServices services;
        services.steam_input = state::ModelServices::SteamInput{
            .environment = std::make_unique<test::FakeProcessEnvironment>(std::move(variables)),
            .files = std::make_unique<LentHostFileSystem>(*host),
            .open_api = [path = fake.library_path()] { return steam::open_steam_api_library(path); }};
        auto owned = std::make_unique<RingAudioLink>(log);
        link = owned.get();
        app = std::make_unique<QuillmothApp>(TrackerModel(std::move(services)), std::move(input), std::move(owned));
    }
    void turn() {
        loop = {};
        app->about_to_wait(loop);
    }
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(fake.log());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    test::SavedProcessVariable saved_app_id{"SteamAppId"};
    test::SavedProcessVariable saved_game_id{"SteamGameId"};
    test::FakeSteamApiControl fake{QM_FAKE_STEAM_API};
    std::unique_ptr<test::FakeHostFileSystem> host;
    LinkLog log;
    RingAudioLink* link = nullptr;
    std::unique_ptr<QuillmothApp> app;
    LoopControl loop;
};

TEST_F(AppWithSteam, AControllersPlayDpadAndStickRunThroughTheTurn) {
    fake.set_controllers({{PAD, XBOX_ONE}});
    make_app(steam_running());
    ASSERT_TRUE(app->model.steam_input.has_steam_link());
    EXPECT_TRUE(host->exists("steam_input_manifest.vdf"));
    EXPECT_EQ(app->model.steam_input.glyph_profile(), 2) << "the controller's family";
    fake.clear_log();

    // Play: the transport starts in this turn, and its command reaches the ring before the turn ends.
    fake.set_pressed("play");
    turn();
    EXPECT_TRUE(app->model.transport_playing);
    EXPECT_TRUE(app->input.play_held);
    auto pushed = link->drain_commands();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_TRUE(std::get<state::Transport>(pushed[0]).playing);
    EXPECT_TRUE(loop.redraw_requested);
    const auto lines = log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ActivateActionSet c1 5e7"), lines.end()) << fake.log();

    turn();  // still held: nothing new
    EXPECT_TRUE(link->drain_commands().empty());

    // The d-pad moves the cursor, once per press; the stick beyond its threshold does the same.
    const struct {
        const char* pressed;
        float stick_x;
        std::size_t row, track;
    } moves[] = {
        {"", 0.0f, 0, 0},     {"down", 0.0f, 1, 0}, {"down", 0.0f, 1, 0}, {"", 0.0f, 1, 0},
        {"down", 0.0f, 2, 0}, {"", 0.9f, 2, 1},     {"", 0.55f, 2, 1},    {"", 0.9f, 2, 2},
    };
    for (const auto& m : moves) {
        fake.set_pressed(m.pressed);
        fake.set_stick(m.stick_x, 0.0f);
        turn();
        EXPECT_EQ(app->model.song_cursor_row, m.row) << m.pressed << " " << m.stick_x;
        EXPECT_EQ(app->model.song_cursor_track, m.track) << m.pressed << " " << m.stick_x;
        EXPECT_EQ(app->input.down_held, std::string(m.pressed) == "down");
    }

    // Play again stops; then an idle turn without records asks for no frame.
    fake.set_pressed("play");
    turn();
    EXPECT_FALSE(app->model.transport_playing);
    fake.set_pressed("");
    turn();
    EXPECT_FALSE(loop.redraw_requested);
}

TEST_F(AppWithSteam, TheGamepadStepRunsFirstAndTheControllerOwnsTheHeldControls) {
    fake.set_controllers({{PAD, PS5}});
    auto pads = std::make_unique<test::FakeGamepadService>();
    pads->connected = true;
    test::FakeGamepadService* script = pads.get();
    make_app(steam_running(), input::InputSystem(std::move(pads)));
    ASSERT_TRUE(app->model.steam_input.has_steam_link());

    // The pad's d-pad and the controller's play in one turn: the pad moved the cursor first, so the
    // song starts from the row it reached. With a link the pad leaves the glyph profile to Steam Input.
    script->queued.push_back(
        {.kind = input::GamepadEventKind::ButtonPressed, .button = input::GamepadButton::DPadDown});
    script->queued.push_back(
        {.kind = input::GamepadEventKind::ButtonReleased, .button = input::GamepadButton::DPadDown});
    fake.set_pressed("play");
    turn();
    const auto pushed = link->drain_commands();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(std::get<state::Transport>(pushed[0]).start_row, 1);
    EXPECT_EQ(app->model.steam_input.glyph_profile(), 3);

    // A key held on the keyboard is overwritten by the connected controller's state in the next turn.
    app->event(loop, key(SDL_SCANCODE_LSHIFT, true));
    ASSERT_TRUE(app->input.shift_held);
    fake.set_pressed("edit");
    turn();
    EXPECT_FALSE(app->input.shift_held);
    EXPECT_TRUE(app->input.edit_held);
    EXPECT_EQ(app->model.song_chains[1][0], std::optional<std::uint8_t>(0)) << "edit tapped the empty cell";
}

TEST_F(AppWithSteam, UntilAControllerConnectsKeysKeepTheirHeldControls) {
    make_app(steam_running());
    ASSERT_TRUE(app->model.steam_input.has_steam_link());
    fake.clear_log();

    app->event(loop, key(SDL_SCANCODE_LSHIFT, true));
    turn();
    EXPECT_TRUE(app->input.shift_held);
    app->event(loop, key(SDL_SCANCODE_RIGHT, true));
    EXPECT_EQ(app->model.active_screen, state::ScreenId::Chain) << "shift + Right hops as before";
    const auto lines = log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GetConnectedControllers -> 0"), lines.end()) << fake.log();
    app->event(loop, key(SDL_SCANCODE_LSHIFT, false));
    app->event(loop, key(SDL_SCANCODE_RIGHT, false));

    // A controller that appears later is taken up by the next turn.
    fake.set_controllers({{PAD, PS5}});
    fake.set_pressed("shift left");
    turn();
    EXPECT_EQ(app->model.active_screen, state::ScreenId::Song);
    EXPECT_EQ(app->model.steam_input.glyph_profile(), 3);
}

TEST_F(AppWithSteam, WhereNoClientIsExpectedSteamIsNeverStartedAndAPadPicksTheProfile) {
    fake.set_controllers({{PAD, XBOX_ONE}});
    auto pads = std::make_unique<test::FakeGamepadService>();
    test::FakeGamepadService* script = pads.get();
    make_app({}, input::InputSystem(std::move(pads)));
    EXPECT_FALSE(app->model.steam_input.has_steam_link());
    EXPECT_EQ(fake.log(), "") << "the client library was not even called";
    EXPECT_TRUE(host->exists("steam_input_manifest.vdf")) << "the manifest is written all the same";
    EXPECT_EQ(app->model.steam_input.glyph_profile(), 5);

    turn();
    EXPECT_EQ(app->model.steam_input.glyph_profile(), 5) << "no pad yet";
    // The pad connects in the gamepad step; the fallback of the same turn already sees it.
    script->connected = true;
    script->queued.push_back({.kind = input::GamepadEventKind::Connected});
    turn();
    EXPECT_EQ(app->model.steam_input.glyph_profile(), 0);

    // Keys and the pad work as without Steam: a held key survives the turn, the pad's Start plays.
    app->event(loop, key(SDL_SCANCODE_LSHIFT, true));
    script->queued.push_back({.kind = input::GamepadEventKind::ButtonPressed, .button = input::GamepadButton::Start});
    turn();
    EXPECT_TRUE(app->input.shift_held);
    EXPECT_TRUE(app->model.transport_playing);
    EXPECT_EQ(fake.log(), "");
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
