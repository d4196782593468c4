// The bridge on a fake host: the status, every failure that selects the fallback clock, the live engine in
// the stream callback, and the fallback clock's thread, timing, clean stop and failure to start.
#include "audio/audio_bridge.hpp"

#include "audio/audio_engine_core.hpp"
#include "audio/fallback_clock.hpp"
#include "state/engine_rings.hpp"
#include "state/tracker_model.hpp"
#include "support/allocation_counter.hpp"
#include "support/fake_audio_host.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace quillmoth::audio {
namespace {

using namespace std::chrono_literals;
using test::FakeAudioHost;
using test::FakeAudioHostState;

std::shared_ptr<FakeAudioHostState> stereo_48k_host(SampleFormat format = SampleFormat::F32) {
    auto state = std::make_shared<FakeAudioHostState>();
    state->supported = std::vector<SupportedOutputConfig>{{2, 44100, 48000, format, BufferSizeRange{64, 4096}}};
    return state;
}

std::unique_ptr<AudioBridge> open_bridge(const std::shared_ptr<FakeAudioHostState>& state) {
    return std::make_unique<AudioBridge>(std::make_unique<FakeAudioHost>(state));
}

// Names of this process's threads, as the system shows them.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

bool fallback_thread_running() {
    const auto names = thread_names();
    return std::find(names.begin(), names.end(), "quillmoth_audio") != names.end();
}

// The thread names itself once it runs, which on a busy machine can take a moment.
bool fallback_thread_appears() {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!fallback_thread_running()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(AudioBridge, OpensTheDeviceStreamAndNamesHostRateAndBuffer) {
    const auto state = stereo_48k_host();
    state->host_name = "jack";
    const auto bridge = open_bridge(state);
    EXPECT_EQ(bridge->status(), "JACK 48kHz/256f");
    EXPECT_FALSE(bridge->uses_fallback_clock());
    ASSERT_TRUE(state->request);
    EXPECT_EQ(state->request->channels, 2u);
    EXPECT_EQ(state->request->sample_rate, 48000u);
    EXPECT_EQ(state->request->buffer_frames, 256u);
    EXPECT_TRUE(state->playing);
}

TEST(AudioBridge, WithoutABufferRangeTheDefaultBufferIsShownAs256AndTheRateAsWholeKilohertz) {
    auto state = std::make_shared<FakeAudioHostState>();
    state->host_name = "pulse";
    state->default_config = OutputConfig{1, 44100, SampleFormat::I16, std::nullopt};
    const auto bridge = open_bridge(state);
    EXPECT_EQ(bridge->status(), "PULSE 44kHz/256f");
    EXPECT_EQ(state->request->buffer_frames, std::nullopt);
    EXPECT_EQ(state->request->format, SampleFormat::I16);
}

TEST(AudioBridge, EveryFailureEndsInTheFallbackClockWithItsReason) {
    struct Case {
        const char* status;
        void (*set_up)(FakeAudioHostState&);
    };
    const Case cases[] = {
        {"CLOCK (NO AUDIO DEVICE)", [](FakeAudioHostState& s) { s.has_device = false; }},
        {"CLOCK (CFG ERR: device vanished)", [](FakeAudioHostState& s) { s.default_config.reset(); }},
        {"CLOCK (STREAM F32: no such port)", [](FakeAudioHostState& s) { s.build_error = "no such port"; }},
        {"CLOCK (STREAM I16: busy)",
         [](FakeAudioHostState& s) {
             s.default_config->format = SampleFormat::I16;
             s.build_error = "busy";
         }},
        {"CLOCK (STREAM U16: busy)",
         [](FakeAudioHostState& s) {
             s.default_config->format = SampleFormat::U16;
             s.build_error = "busy";
         }},
        {"CLOCK (PLAY ERR: server gone)", [](FakeAudioHostState& s) { s.play_error = "server gone"; }},
    };
    for (const auto& c : cases) {
        auto state = std::make_shared<FakeAudioHostState>();
        c.set_up(*state);
        const auto bridge = open_bridge(state);
        EXPECT_EQ(bridge->status(), c.status);
        EXPECT_TRUE(bridge->uses_fallback_clock()) << c.status;
        EXPECT_FALSE(state->stream_alive) << "the failed stream and its engine are dropped: " << c.status;
    }
}

TEST(AudioBridge, APreviewNoteSoundsThroughTheCallbackWithoutAllocating) {
    QM_SKIP_WITHOUT_ALLOCATION_COUNTER();
    const auto state = stereo_48k_host(SampleFormat::I16);
    const auto bridge = open_bridge(state);
    ASSERT_TRUE(state->renderer);
    state::TrackerModel model;
    model.queue_full_audio_sync();
    bridge->send_all(model.pending_commands);
    bridge->send(state::PreviewNoteOn{.track = 0, .instrument = 0, .note = 60, .velocity = 100});

    std::vector<std::int16_t> buffer(2 * 256);
    int loudest = 0;
    {
        test::AllocationCounter allocations;
        for (int block = 0; block < 40; ++block) {
            state->renderer->render(buffer.data(), buffer.size());
            for (const auto sample : buffer) {
                loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
            }
        }
        EXPECT_EQ(allocations.count(), 0u);
    }
    EXPECT_GT(loudest, 1000);
    EXPECT_TRUE(bridge->poll_telemetry());
    EXPECT_GT(bridge->latest().track_peaks[0], 0.0f);
}

TEST(FallbackClockSchedule, DeadlinesAreAbsoluteSoRenderingTimeNeverAddsUp) {
    const FallbackClockSchedule::Clock::time_point start{};
    FallbackClockSchedule schedule(start);
    auto now = start;
    for (int block = 1; block <= 375; ++block) {
        now += 3ms;  // rendering a block takes time; the next deadline does not move because of it
        const auto deadline = schedule.next_deadline(now);
        ASSERT_EQ(deadline - start, std::chrono::nanoseconds(static_cast<std::int64_t>(block) * 16'000'000 / 3));
        now = deadline;
    }
    EXPECT_EQ(now - start, 2s);  // 375 blocks of 256 frames are 96000 frames
}

TEST(FallbackClockSchedule, AfterALongStallTheScheduleStartsAgainFromThePresent) {
    const FallbackClockSchedule::Clock::time_point start{};
    FallbackClockSchedule schedule(start);
    EXPECT_EQ(schedule.next_deadline(start + 1ms) - start, 5333333ns);
    const auto late = start + 150ms;  // within 32 blocks: catch up
    EXPECT_EQ(schedule.next_deadline(late) - start, 10666666ns);
    const auto stalled = start + 5s;
    EXPECT_EQ(schedule.next_deadline(stalled), stalled);
    EXPECT_EQ(schedule.next_deadline(stalled) - stalled, 5333333ns);
}

TEST(FallbackClock, ItsLoopAllocatesNothing) {
    QM_SKIP_WITHOUT_ALLOCATION_COUNTER();
    std::size_t allocations = 1;
    std::uint64_t ticks = 0;
    {
        auto rings = state::make_engine_rings();
        rings.host.commands.push(state::Transport{.start_row = 0, .playing = true});
        std::jthread clock([&](std::stop_token stop) {
            AudioEngineCore engine(FALLBACK_SAMPLE_RATE, std::move(rings.engine));
            test::AllocationCounter counter;
            run_fallback_clock_blocks(stop, engine);
            allocations = counter.count();
            ticks = engine.tick_count();
        });
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(ticks, 0u);
}

TEST(FallbackClock, RunsOnANamedThreadKeepsTempoAndStopsWithTheBridge) {
    auto state = std::make_shared<FakeAudioHostState>();
    state->has_device = false;
    auto bridge = open_bridge(state);
    ASSERT_EQ(bridge->status(), "CLOCK (NO AUDIO DEVICE)");
    EXPECT_TRUE(fallback_thread_appears());

    bridge->send(state::SetTempo{.even_step_ticks = 6, .odd_step_ticks = 6, .bpm = 120.0f});
    bridge->send(state::Transport{.start_row = 0, .playing = true});
    // Ticks against arrival time over two seconds; the slope of a least-squares line is the tick rate
    // (120 bpm x 24 ticks per beat = 48 ticks a second), free of the jitter of single arrivals.
    std::vector<std::pair<double, double>> points;
    const auto begin = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - begin < 2s) {
        if (bridge->poll_telemetry() && bridge->latest().playing) {
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            points.emplace_back(t, static_cast<double>(bridge->latest().tick_count));
        }
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_GT(points.size(), 100u);  // about 90 records a second
    double mean_t = 0, mean_y = 0;
    for (const auto& [t, y] : points) {
        mean_t += t;
        mean_y += y;
    }
    mean_t /= static_cast<double>(points.size());
    mean_y /= static_cast<double>(points.size());
    double covariance = 0, variance = 0;
    for (const auto& [t, y] : points) {
        covariance += (t - mean_t) * (y - mean_y);
        variance += (t - mean_t) * (t - mean_t);
    }
    EXPECT_NEAR(covariance / variance, 48.0, 0.48);

    bridge.reset();
    EXPECT_FALSE(fallback_thread_running());
}

// A default thread stack larger than any address space makes every new thread fail to start.
TEST(FallbackClock, AThreadThatCannotStartIsReportedToTheCaller) {
    pthread_attr_t saved;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    pthread_attr_t huge;
    ASSERT_EQ(pthread_attr_init(&huge), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&huge, std::size_t{1} << 60), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    auto state = std::make_shared<FakeAudioHostState>();
    state->has_device = false;
    auto bridge = open_bridge(state);
    EXPECT_EQ(pthread_setattr_default_np(&saved), 0);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);

    ASSERT_TRUE(bridge->fallback_thread_error().has_value());
    EXPECT_FALSE(bridge->fallback_thread_error()->empty());
    EXPECT_FALSE(bridge->uses_fallback_clock());
    EXPECT_EQ(bridge->status(), "CLOCK (NO AUDIO DEVICE)");
    bridge->send(state::Transport{.start_row = 0, .playing = true});  // nothing consumes it; nothing blocks
    bridge.reset();

    EXPECT_FALSE(open_bridge(state)->fallback_thread_error().has_value());
}

}  // namespace
}  // namespace quillmoth::audio
