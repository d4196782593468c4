// The output watch on a fake host, stepped by the test with a time of its own: a lost, stopped, runaway or
// stalled stream moves the same engine to the clock, the default device is tried again every 2 s, the
// engine goes back on the new stream's first callback, and the status says what plays and how.
#include "audio/output_supervisor.hpp"

#include "audio/fallback_clock.hpp"
#include "state/engine_rings.hpp"
#include "support/fake_audio_host.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quillmoth::audio {
namespace {

using namespace std::chrono_literals;
using test::FakeAudioHost;
using test::FakeAudioHostState;
using Clock = OutputSupervisor::Clock;

constexpr std::size_t BUFFER_FRAMES = 256;

std::shared_ptr<FakeAudioHostState> stereo_48k_host() {
    auto state = std::make_shared<FakeAudioHostState>();
    state->supported =
        std::vector<SupportedOutputConfig>{{2, 44100, 48000, SampleFormat::F32, BufferSizeRange{64, 4096}}};
    return state;
}

// A supervisor on a fake host, its engine's rings, and a record of every frame the engine rendered: the
// test plays the device (pull) and the clock (clock_block) itself, one at a time.
struct Rig {
    explicit Rig(std::shared_ptr<FakeAudioHostState> state = stereo_48k_host(), OutputWatchTiming timing = {})
        : host(std::move(state)) {
        auto rings = state::make_engine_rings();
        ends = std::move(rings.host);
        supervisor = std::make_unique<OutputSupervisor>(std::make_unique<FakeAudioHost>(host), std::move(rings.engine),
                                                        timing, now);
    }

    // 300 bpm, 6 ticks a step: a tick every 400 frames, so a few buffers move the song on.
    void play_song() {
        for (const state::EngineCommand& command :
             {state::EngineCommand{state::SetTempo{.even_step_ticks = 6, .odd_step_ticks = 6, .bpm = 300.0f}},
              state::EngineCommand{state::Transport{.start_row = 0, .playing = true}}}) {
            ASSERT_TRUE(ends.commands.push(command));
            reference_commands.push_back(command);
        }
    }

    // One device buffer; true when it carried the engine (and not silence).
    bool pull() {
        const bool device_holds = supervisor->ownership().holder() == EngineRenderer::Device;
        const auto samples = host->pull<float>(2 * BUFFER_FRAMES);
        if (device_holds) {
            frames_rendered += BUFFER_FRAMES;
        }
        return device_holds;
    }
    void pull_buffers(int count) {
        for (int i = 0; i < count; ++i) {
            (void)pull();
        }
    }
    bool clock_block() {
        const bool rendered = render_fallback_clock_block(supervisor->ownership(), supervisor->engine());
        if (rendered) {
            frames_rendered += FALLBACK_BLOCK_FRAMES;
        }
        return rendered;
    }
    void step_after(Clock::duration elapsed) {
        now += elapsed;
        supervisor->step(now);
    }

    // The engine's song position must be that of an engine that rendered the same frames in one go: no
    // frame rendered twice, none lost to a hand-over.
    void expect_position_of_one_continuous_render() {
        auto rings = state::make_engine_rings();
        for (const auto& command : reference_commands) {
            ASSERT_TRUE(rings.host.commands.push(command));
        }
        AudioEngineCore reference(supervisor->engine().sample_rate(), std::move(rings.engine));
        for (std::uint64_t frame = 0; frame < frames_rendered; ++frame) {
            (void)reference.render_stereo_frame_with_stems();
        }
        const AudioEngineCore& live = supervisor->engine();
        EXPECT_GT(live.tick_count(), 0u);
        EXPECT_EQ(live.tick_count(), reference.tick_count());
        EXPECT_EQ(live.step_count(), reference.step_count());
        EXPECT_EQ(live.track(0).playhead.step, reference.track(0).playhead.step);
        EXPECT_FLOAT_EQ(live.bpm(), 300.0f);
        EXPECT_TRUE(live.playing());
    }

    std::shared_ptr<FakeAudioHostState> host;
    state::EngineHostEnds ends;
    Clock::time_point now = Clock::time_point{} + 1h;
    std::unique_ptr<OutputSupervisor> supervisor;
    std::vector<state::EngineCommand> reference_commands;
    std::uint64_t frames_rendered = 0;
};

struct LossCase {
    const char* reason;
    std::function<void(Rig&)> lose;  // runs with the device playing
};

class StreamLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(StreamLoss, TheSameEngineGoesToTheClockAndTheStreamIsClosedAtTheNextAttempt) {
    Rig rig;
    rig.play_song();
    ASSERT_EQ(rig.supervisor->status(), "FAKE 48kHz/256f");
    const AudioEngineCore* engine = &rig.supervisor->engine();
    rig.pull_buffers(40);
    rig.step_after(10ms);
    ASSERT_FALSE(rig.supervisor->on_clock());

    GetParam().lose(rig);
    rig.step_after(10ms);
    EXPECT_TRUE(rig.supervisor->on_clock());
    EXPECT_EQ(rig.supervisor->status(), std::string("CLOCK (") + GetParam().reason + ")");
    EXPECT_EQ(rig.supervisor->ownership().holder(), EngineRenderer::Clock);
    EXPECT_EQ(&rig.supervisor->engine(), engine);

    // The given-up stream carries no engine any more and tells the layer to stop calling it.
    EXPECT_FALSE(rig.pull());
    EXPECT_FALSE(rig.host->last_render_continues);
    for (int block = 0; block < 30; ++block) {
        ASSERT_TRUE(rig.clock_block());
    }
    rig.expect_position_of_one_continuous_render();

    // It stays open, untouched, until the next attempt: its own layer may still be closing it.
    rig.host->has_device = false;
    rig.step_after(1990ms);
    EXPECT_TRUE(rig.host->stream_alive);
    EXPECT_EQ(rig.host->rescans, 0);
    rig.step_after(10ms);
    EXPECT_FALSE(rig.host->stream_alive);
    EXPECT_EQ(rig.host->rescans, 1);
    EXPECT_EQ(rig.supervisor->status(), "CLOCK (NO AUDIO DEVICE)");
}

INSTANTIATE_TEST_SUITE_P(
    OutputSupervisor, StreamLoss,
    ::testing::Values(
        // The audio layer's error callback (it can come on the device thread): the engine leaves the
        // device at once, before the watch has looked.
        LossCase{"STREAM LOST",
                 [](Rig& rig) {
                     rig.host->fail_stream();
                     EXPECT_FALSE(rig.pull()) << "the next buffer already carries no engine";
                 }},
        LossCase{"STREAM STOPPED", [](Rig& rig) { rig.host->stream_running = false; }},
        // A server that takes every buffer at once: 1000 buffers (5 s of audio) within the first half
        // second, which the watch's next look after the window sees.
        LossCase{"STREAM RUNAWAY",
                 [](Rig& rig) {
                     rig.pull_buffers(1000);
                     rig.now += 490ms;
                 }}),
    [](const auto& info) { return std::string(info.param.reason).substr(7); });

TEST(OutputSupervisor, TriesTheDefaultDeviceEveryTwoSecondsAndMovesTheEngineBackOnTheFirstCallback) {
    Rig rig;
    rig.play_song();
    rig.pull_buffers(20);
    rig.host->fail_stream();
    rig.host->has_device = false;
    rig.step_after(10ms);
    ASSERT_EQ(rig.supervisor->status(), "CLOCK (STREAM LOST)");

    struct Attempt {
        Clock::duration after;
        int rescans;
    };
    for (const auto [after, rescans] : {Attempt{1999ms, 0}, Attempt{1ms, 1}, Attempt{1999ms, 1}, Attempt{1ms, 2}}) {
        rig.step_after(after);
        EXPECT_EQ(rig.host->rescans, rescans);
        (void)rig.clock_block();
    }
    EXPECT_EQ(rig.supervisor->status(), "CLOCK (NO AUDIO DEVICE)");

    rig.host->has_device = true;
    rig.host->default_buffer_frames = 1024;
    rig.host->supported.reset();
    rig.host->default_config = OutputConfig{2, 48000, SampleFormat::F32, std::nullopt};
    rig.step_after(2s);
    EXPECT_EQ(rig.host->rescans, 3);
    ASSERT_TRUE(rig.host->playing);
    // Until the new stream has called back, the clock plays on.
    EXPECT_TRUE(rig.supervisor->on_clock());
    EXPECT_TRUE(rig.clock_block());
    EXPECT_FALSE(rig.pull());
    rig.step_after(10ms);
    EXPECT_FALSE(rig.supervisor->on_clock());
    EXPECT_EQ(rig.supervisor->status(), "FAKE 48kHz/1024f");
    EXPECT_FALSE(rig.clock_block());
    EXPECT_TRUE(rig.pull());
    rig.expect_position_of_one_continuous_render();
}

TEST(OutputSupervisor, AStalledStreamIsCoveredByTheClockUntilItCallsBackAndIsNeverReplacedForIt) {
    Rig rig;
    rig.play_song();
    rig.pull_buffers(4);
    rig.step_after(200ms);
    EXPECT_FALSE(rig.supervisor->on_clock()) << "a callback arrived within the stall time";
    rig.step_after(240ms);
    EXPECT_FALSE(rig.supervisor->on_clock());
    rig.step_after(20ms);
    EXPECT_EQ(rig.supervisor->status(), "CLOCK (STREAM STALLED)");
    EXPECT_TRUE(rig.clock_block());

    rig.step_after(5s);
    EXPECT_EQ(rig.host->rescans, 0);
    EXPECT_TRUE(rig.host->stream_alive);
    EXPECT_FALSE(rig.pull());
    rig.step_after(10ms);
    EXPECT_EQ(rig.supervisor->status(), "FAKE 48kHz/256f");
    EXPECT_TRUE(rig.pull());
    rig.expect_position_of_one_continuous_render();
}

TEST(OutputSupervisor, AStreamWithLongBuffersStallsOnlyAfterFourOfThem) {
    auto host = stereo_48k_host();
    host->supported.reset();
    host->default_config = OutputConfig{2, 48000, SampleFormat::F32, std::nullopt};
    host->default_buffer_frames = 4096;  // 85 ms a buffer: four of them are 341 ms
    Rig rig(host);
    rig.pull_buffers(1);
    rig.step_after(10ms);
    rig.step_after(330ms);
    EXPECT_FALSE(rig.supervisor->on_clock());
    rig.step_after(20ms);
    EXPECT_TRUE(rig.supervisor->on_clock());
}

TEST(OutputSupervisor, AReplacementStreamAtAnotherRateIsRefused) {
    Rig rig;
    rig.host->fail_stream();
    rig.step_after(10ms);
    rig.host->imposed_rate = 44100;  // a JACK server started again at another rate
    rig.step_after(2s);
    EXPECT_EQ(rig.supervisor->status(), "CLOCK (RATE ERR: 44100 HZ, ENGINE 48000 HZ)");
    EXPECT_FALSE(rig.host->stream_alive);
    EXPECT_EQ(rig.supervisor->engine().sample_rate(), 48000u);
}

TEST(OutputSupervisor, TheStatusNamesWhatTheStreamOpenedWithAndARefusedRealTime) {
    struct Case {
        const char* status;
        std::function<void(FakeAudioHostState&)> set_up;
        std::optional<ThreadPriority> clock_priority;
    };
    const Case cases[] = {
        {"JACK 48kHz/1024f",
         [](FakeAudioHostState& s) {
             s.host_name = "jack";
             s.supported.reset();
             s.default_config = OutputConfig{2, 48000, SampleFormat::F32, std::nullopt};
             s.default_buffer_frames = 1024;
         },
         std::nullopt},
        {"PULSE 44kHz/512f",
         [](FakeAudioHostState& s) {
             s.host_name = "pulse";
             s.supported.reset();
             s.default_buffer_frames = 512;
         },
         std::nullopt},
        {"FAKE 48kHz/256f RT REFUSED", [](FakeAudioHostState& s) { s.callback_priority = ThreadPriority::Raised; },
         std::nullopt},
        {"FAKE 48kHz/256f", [](FakeAudioHostState&) {}, ThreadPriority::Ordinary},
        {"CLOCK (NO AUDIO DEVICE) RT REFUSED", [](FakeAudioHostState& s) { s.has_device = false; },
         ThreadPriority::Raised},
        {"CLOCK (NO AUDIO DEVICE)", [](FakeAudioHostState& s) { s.has_device = false; }, ThreadPriority::RealTime},
    };
    for (const auto& c : cases) {
        auto host = stereo_48k_host();
        c.set_up(*host);
        Rig rig(host);
        if (c.clock_priority) {
            rig.supervisor->set_clock_priority(*c.clock_priority);
        }
        if (host->renderer) {
            (void)rig.pull();
        }
        rig.step_after(10ms);
        EXPECT_EQ(rig.supervisor->status(), c.status);
    }
}

}  // namespace
}  // namespace quillmoth::audio
