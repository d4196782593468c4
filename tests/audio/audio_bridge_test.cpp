// The bridge on a fake host: the status, every failure that selects the fallback clock, the live engine in
// the stream callback, the fallback clock's thread, timing, clean stop and failure to start, and the
// hand-over between the two without an allocation.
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
#include <atomic>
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

// Drives the audio bridge against a fake host whose shared state is both script and record: a test
// sets the device's configuration or an error, opens the bridge, then reads what was requested and
// whether the stream is alive. Buffers are pulled by the tests themselves through the renderer
// kept in that state. The fallback clock is tested at three levels: its deadline arithmetic on
// invented times, its loop under a supervisor that hands the engine back and forth, and real
// threads looked up by name in the system's thread list.
std::shared_ptr<FakeAudioHostState> stereo_48k_host(SampleFormat format = SampleFormat::F32) {
    auto state = std::make_shared<FakeAudioHostState>();
    state->supported = std::vector<SupportedOutputConfig>{{2, 44100, 48000, format, BufferSizeRange{64, 4096}}};
    return state;
}

// The host moves into the bridge, but the state stays shared with the caller, which is how a test
// can fail the stream or inspect the request afterwards.
std::unique_ptr<AudioBridge> open_bridge(const std::shared_ptr<FakeAudioHostState>& state) {
    return std::make_unique<AudioBridge>(std::make_unique<FakeAudioHost>(state), test::PULLED_BY_TEST);
}

// Names of this process's threads, as the system shows them.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    // Linux keeps one directory per thread here. A thread that ends between the listing and the
    // read leaves its name empty, which matches none of the names looked for.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

// Compares whole names. The kernel keeps at most 15 characters of a thread name, and both names
// looked up in these tests are exactly 15 long; a longer one would never match.
bool thread_running(const char* name) {
    const auto names = thread_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool fallback_thread_running() { return thread_running("quillmoth_audio"); }

// The thread names itself once it runs, which on a busy machine can take a moment.
bool fallback_thread_appears() {
    // The limit only bounds a failing run; a thread that appears earlier ends the wait within
    // about a millisecond.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!fallback_thread_running()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The host offers 44100 to 48000 Hz and buffers of 64 to 4096 frames; the bridge is expected to
// ask for 48000 Hz and 256 frames out of those ranges.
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

TEST(AudioBridge, TheStatusShowsTheBufferTheStreamOpenedWithNotTheOneAskedFor) {
    auto state = std::make_shared<FakeAudioHostState>();
    state->host_name = "jack";
    state->default_config = OutputConfig{2, 48000, SampleFormat::F32, std::nullopt};
    state->default_buffer_frames = 1024;  // JACK's period, imposed on every client
    // The bridge is a temporary that is gone at the end of this statement. The request can still
    // be read on the next line because the host's state outlives it.
    EXPECT_EQ(open_bridge(state)->status(), "JACK 48kHz/1024f");
    EXPECT_EQ(state->request->buffer_frames, std::nullopt);
}

// No buffer size is requested, so the 256 in the status has to come from the opened stream. 44100
// Hz loses its fraction and shows as 44kHz.
TEST(AudioBridge, WithoutABufferRangeTheDeviceDefaultIsAskedForAndTheRateShownAsWholeKilohertz) {
    auto state = std::make_shared<FakeAudioHostState>();
    state->host_name = "pulse";
    state->default_config = OutputConfig{1, 44100, SampleFormat::I16, std::nullopt};
    const auto bridge = open_bridge(state);
    EXPECT_EQ(bridge->status(), "PULSE 44kHz/256f");
    EXPECT_EQ(state->request->buffer_frames, std::nullopt);
    EXPECT_EQ(state->request->format, SampleFormat::I16);
}

// The cases follow the stages of opening: finding a device, reading its configuration, building
// the stream, starting it. The sample format is part of the build error's text, hence one case per
// format.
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
        // A fresh state for each case, so one case's error cannot leak into the next.
        auto state = std::make_shared<FakeAudioHostState>();
        c.set_up(*state);
        const auto bridge = open_bridge(state);
        EXPECT_EQ(bridge->status(), c.status);
        EXPECT_TRUE(bridge->uses_fallback_clock()) << c.status;
        // Checked while the bridge still exists, so the stream must have been dropped by the
        // failure handling and not by the bridge's destructor.
        EXPECT_FALSE(state->stream_alive) << "the failed stream and its engine are dropped: " << c.status;
    }
}

TEST(AudioBridge, APreviewNoteSoundsThroughTheCallbackWithoutAllocating) {
    QM_SKIP_WITHOUT_ALLOCATION_COUNTER();
    const auto state = stereo_48k_host(SampleFormat::I16);
    const auto bridge = open_bridge(state);
    ASSERT_TRUE(state->renderer.load());
    state::TrackerModel model;
    model.queue_full_audio_sync();
    bridge->send_all(model.pending_commands);
    bridge->send(state::PreviewNoteOn{.track = 0, .instrument = 0, .note = 60, .velocity = 100});

    // 256 stereo frames make 512 interleaved samples. Allocated before the counter is armed, or
    // the buffer itself would be counted.
    std::vector<std::int16_t> buffer(2 * 256);
    int loudest = 0;
    {
        test::AllocationCounter allocations;
        // 40 blocks of 256 frames are 10240 frames, about 213 ms at 48 kHz. The commands queued
        // above are consumed in here too, so applying them is covered by the count.
        for (int block = 0; block < 40; ++block) {
            state->renderer.load()->render(buffer.data(), buffer.size());
            for (const auto sample : buffer) {
                loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
            }
        }
        EXPECT_EQ(allocations.count(), 0u);
    }
    // About 3 percent of the 16-bit full scale of 32767: enough to tell a note from silence
    // without fixing its level.
    EXPECT_GT(loudest, 1000);
    EXPECT_TRUE(bridge->poll_telemetry());
    EXPECT_GT(bridge->latest().track_peaks[0], 0.0f);
}

// The watch and clock threads of a real bridge: the audio layer's error reaches the status through the
// watch's ring, and the clock plays the song on (its telemetry keeps coming) until the device is back.
TEST(AudioBridge, ALostStreamIsReportedAndTheClockPlaysOnUntilTheDeviceReturns) {
    // One buffer is pulled from the device before the failure and none after it, so ticks that
    // keep rising later can only come from the clock.
    const auto state = stereo_48k_host();
    const auto bridge = open_bridge(state);
    bridge->send(state::Transport{.start_row = 0, .playing = true});
    (void)state->pull<float>(2 * 256);
    state->fail_stream();
    // Status and telemetry are both polled on every pass, since the conditions read values that
    // polling brings up to date. The condition is evaluated once more at the end, so one that
    // comes true just as the time runs out still counts.
    const auto poll_until = [&](auto&& done) {
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < give_up) {
            (void)bridge->poll_status();
            (void)bridge->poll_telemetry();
            std::this_thread::sleep_for(5ms);
        }
        return done();
    };
    ASSERT_TRUE(poll_until([&] { return bridge->status().starts_with("CLOCK (STREAM LOST)"); })) << bridge->status();
    EXPECT_TRUE(bridge->uses_fallback_clock());
    // Taken after the loss has been reported; more than ten further ticks then show a song that
    // runs on, not a last record still in the queue.
    const auto ticks = bridge->latest().tick_count;
    EXPECT_TRUE(poll_until([&] { return bridge->latest().tick_count > ticks + 10; }));
    EXPECT_TRUE(bridge->latest().playing);
}

// A block of 256 frames at 48 kHz lasts 16/3 ms, no whole number of nanoseconds. The expected
// deadline is computed from the block number, so the rounding does not pile up: adding 5333333 ns
// 375 times would end 125 ns short of the 2 s that this schedule reaches exactly.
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

// Being late has two outcomes. At 150 ms the second deadline, 10.67 ms, is returned although it
// has passed, so the missed blocks are made up; 32 blocks are about 171 ms. At 5 s the backlog is
// dropped: the present is the deadline, and the next one lies a single block after it.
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

// The device renders on a thread of its own and the clock runs its loop, each with the counter armed,
// while the test moves the engine between them: the waiting, the hand-over, the silence of the one that
// lost the engine and the audio layer's error path allocate nothing.
TEST(FallbackClock, ItsLoopAndTheHandOverToAndFromTheDeviceAllocateNothing) {
    QM_SKIP_WITHOUT_ALLOCATION_COUNTER();
    const auto host = stereo_48k_host();
    auto rings = state::make_engine_rings();
    // Pushed before the engine's end of the rings moves into the supervisor, so the transport
    // command is already waiting when the first block is rendered.
    ASSERT_TRUE(rings.host.commands.push(state::Transport{.start_row = 0, .playing = true}));
    OutputSupervisor supervisor(std::make_unique<FakeAudioHost>(host), std::move(rings.engine), test::PULLED_BY_TEST,
                                OutputSupervisor::Clock::now());
    ASSERT_EQ(supervisor.ownership().holder(), EngineRenderer::Device);

    // Both start at 1 so that a thread that never stores its result fails the check for zero.
    std::size_t clock_allocations = 1;
    std::size_t device_allocations = 1;
    std::atomic<bool> stop_device{false};
    std::atomic<long> device_buffers{0};
    // Returns once the engine is closed, so close_engine has to come before this thread is joined.
    std::thread clock([&] {
        test::AllocationCounter counter;
        run_fallback_clock(supervisor.ownership(), supervisor.engine());
        clock_allocations = counter.count();
    });
    std::thread device([&] {
        // The buffer is created before the counter; from there on the rendering, the sleeping and
        // the error call at the end are all counted.
        std::vector<float> buffer(2 * 256);
        test::AllocationCounter counter;
        while (!stop_device) {
            (void)host->renderer.load()->render(buffer.data(), buffer.size());
            ++device_buffers;
            std::this_thread::sleep_for(1ms);
        }
        host->renderer.load()->stream_failed();
        device_allocations = counter.count();
    });

    auto& ownership = supervisor.ownership();
    // Takes the engine from the other side, then repeats the grant until it succeeds. Both threads
    // must be running here, since the side that loses the engine needs to notice and let go.
    const auto move_to = [&](EngineRenderer to) {
        ownership.revoke(to == EngineRenderer::Device ? EngineRenderer::Clock : EngineRenderer::Device);
        while (!ownership.grant(to)) {
            std::this_thread::sleep_for(100us);
        }
    };
    std::uint64_t ticks = 0;
    for (int round = 0; round < 10; ++round) {
        // Even rounds give the engine to the clock and odd ones to the device. It starts with the
        // device, so all ten rounds are real hand-overs, and after round 9 the device holds it
        // when its error path runs.
        move_to(round % 2 == 0 ? EngineRenderer::Clock : EngineRenderer::Device);
        std::this_thread::sleep_for(30ms);
    }
    stop_device = true;
    device.join();
    supervisor.close_engine();
    clock.join();
    // Read after both joins, when no other thread can be rendering.
    ticks = supervisor.engine().tick_count();

    EXPECT_EQ(clock_allocations, 0u);
    EXPECT_EQ(device_allocations, 0u);
    EXPECT_GT(device_buffers, 10);
    EXPECT_GT(ticks, 0u);
}

TEST(FallbackClock, RunsOnANamedThreadKeepsTempoAndStopsWithTheBridge) {
    auto state = std::make_shared<FakeAudioHostState>();
    state->has_device = false;
    auto bridge = open_bridge(state);
    ASSERT_EQ(bridge->status(), "CLOCK (NO AUDIO DEVICE)");
    EXPECT_TRUE(fallback_thread_appears());
    EXPECT_TRUE(bridge->uses_fallback_clock());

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
    // Two seconds give about 180 records, which leaves a busy machine room to miss some.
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
    // Neither sum is divided by the number of points because that factor cancels in the quotient.
    // The tolerance is 1 percent of 48 ticks a second.
    EXPECT_NEAR(covariance / variance, 48.0, 0.48);

    EXPECT_TRUE(thread_running("quillmoth_watch"));
    // The names are looked up right after this without waiting, so the destructor must have ended
    // both threads before it returns.
    bridge.reset();
    EXPECT_FALSE(fallback_thread_running());
    EXPECT_FALSE(thread_running("quillmoth_watch"));
}

// A default thread stack larger than any address space makes every new thread fail to start.
TEST(FallbackClock, AThreadThatCannotStartIsReportedToTheCaller) {
    // The default attributes belong to the whole process, so the old ones are saved here and put
    // back as soon as the bridge has been opened; threads of later tests would fail to start
    // otherwise.
    pthread_attr_t saved;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    pthread_attr_t huge;
    ASSERT_EQ(pthread_attr_init(&huge), 0);
    // 2 to the power of 60 bytes, far beyond the address space a 64-bit process can map.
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
    // The status still names the missing device, while this is false because no clock thread runs.
    // The two have to be read separately.
    EXPECT_FALSE(bridge->uses_fallback_clock());
    EXPECT_EQ(bridge->status(), "CLOCK (NO AUDIO DEVICE)");
    bridge->send(state::Transport{.start_row = 0, .playing = true});  // nothing consumes it; nothing blocks
    bridge.reset();

    // The same host opened again with the old default back: the clock thread starts, which ties
    // the error above to the stack size alone.
    EXPECT_FALSE(open_bridge(state)->fallback_thread_error().has_value());
}

}  // namespace
}  // namespace quillmoth::audio
