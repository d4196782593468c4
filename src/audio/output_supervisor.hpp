// OutputSupervisor: the live engine, the output stream that plays it, and the watch that moves it to the clock and back.
#pragma once

#include "audio/audio_device_layer.hpp"
#include "audio/audio_engine_core.hpp"
#include "audio/engine_ownership.hpp"
#include "audio/thread_priority.hpp"
#include "state/engine_rings.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmoth::audio {

// How the watch judges a stream and how often it looks for a new one.
struct OutputWatchTiming {
    // A stream that has not called back for max(min_stall, 4 of its buffers) is stalled. PulseAudio
    // hands over its buffers in bursts about 105 ms apart, so this stays well above that.
    std::chrono::milliseconds min_stall{250};
    // After a stream is lost, and after every attempt that fails, the default device is tried again this
    // much later.
    std::chrono::milliseconds reopen_interval{2000};
    // A stream is running away when it asks for more than `runaway_speed` times real time, plus
    // `runaway_burst` of audio, over a window of at least `runaway_window`: a callback that returns at
    // once (the server refuses the audio without saying so) is not a clock.
    double runaway_speed = 4.0;
    std::chrono::milliseconds runaway_burst{250};
    std::chrono::milliseconds runaway_window{500};
};

// What the stream's callback and the audio layer's error path tell the watch. Written on the device
// thread (or wherever the layer reports an error), read by the watch.
struct StreamSignals {
    std::atomic<std::uint64_t> callbacks{0};
    std::atomic<std::uint64_t> frames{0};
    std::atomic<bool> given_up{false};  // the layer reported an error, or the watch gave the stream up
};

// Threads and ownership:
// - Construction (the main thread) makes the first attempt on the layer's default device, builds the
//   engine (at the rate the stream really opened with, or 48000 Hz when none opened) and grants it to the
//   device or to the clock. After that one thread at a time calls step(): the bridge's watch thread, or a
//   test with a time of its own. That thread alone touches the layer and the streams.
// - The engine is rendered by whoever EngineOwnership says: the device's callback or the fallback clock
//   thread (which the bridge runs with engine() and ownership()); never by two at once, and never by the
//   watch, which only revokes and grants. The engine, its rings and its state (position, tempo, song
//   mirror, voices) are the same object for the supervisor's whole life; only the thread playing it
//   changes, so a lost stream costs at most the buffer it was playing.
//
// What step() does:
// - A stream that the audio layer reported broken ("STREAM LOST"), that stopped by itself ("STREAM
//   STOPPED") or that runs away ("STREAM RUNAWAY") is given up: the engine goes to the clock at once, the
//   stream stops calling back, and it is closed before the next attempt, which comes reopen_interval
//   later (and again after each failure) on the default device of the host found afresh.
// - A stream that has not called back for the stall time keeps its place but the clock plays on
//   ("STREAM STALLED") until its callbacks come back; so does a new stream until its first callback.
//   A stream that merely pauses (a server that was stopped, PulseAudio's first second) returns by itself,
//   and closing a stream whose server hangs could hang the watch, so a stall alone never replaces one.
// - The status is "{HOST} {kHz}kHz/{frames}f" with the rate and buffer the stream really opened with
//   while the device plays, "CLOCK ({reason})" while the clock does; " RT REFUSED" follows when the thread
//   that plays was refused real-time scheduling.
class OutputSupervisor {
public:
    using Clock = std::chrono::steady_clock;

    OutputSupervisor(std::unique_ptr<AudioDeviceLayer> layer, state::EngineSideEnds engine_ends,
                     OutputWatchTiming timing, Clock::time_point now);
    // Destroys the stream (stopping its callbacks) before the engine. close_engine() must have run when
    // a clock thread uses the engine.
    ~OutputSupervisor();
    OutputSupervisor(const OutputSupervisor&) = delete;
    OutputSupervisor& operator=(const OutputSupervisor&) = delete;

    // One turn of the watch at `now` (about every 10 ms).
    void step(Clock::time_point now);

    // For the clock thread: the engine and who may render it.
    AudioEngineCore& engine() noexcept { return *engine_; }
    EngineOwnership& ownership() noexcept { return ownership_; }
    // The clock thread reports what it was granted when it asked for real time.
    void set_clock_priority(ThreadPriority priority) noexcept { clock_priority_.store(priority); }

    // At teardown: takes the engine from whoever has it, waits for the buffer in progress (at most one),
    // and closes the ownership, which ends the clock thread's loop. Nobody renders the engine afterwards.
    void close_engine() noexcept;

    // As of the last step (or construction).
    const std::string& status() const noexcept { return status_; }
    bool on_clock() const noexcept { return on_clock_; }
    // The host of the first attempt, and the hosts passed over before it for having no device.
    const std::string& first_host() const noexcept { return first_host_; }
    const std::vector<std::string>& hosts_without_devices() const noexcept { return hosts_without_devices_; }

private:
    enum class Phase : std::uint8_t {
        Device,    // a stream plays the engine
        Covering,  // a stream exists but the clock plays: it stalled, or it has not called back yet
        Clock,     // no stream: the clock plays until the next attempt succeeds
    };

    // One attempt on the layer's default device; the reason when it fails.
    std::optional<std::string> open_stream(Clock::time_point now);
    void watch_stream(Clock::time_point now);
    void give_up_stream(std::string reason, Clock::time_point now);
    void reopen(Clock::time_point now);
    void move_engine(EngineRenderer to);
    void refresh_status();

    OutputWatchTiming timing_;
    // The engine and its ownership outlive every stream, whose callbacks reach both.
    EngineOwnership ownership_;
    std::unique_ptr<AudioEngineCore> engine_;
    state::EngineSideEnds engine_ends_;  // until the engine is built
    std::atomic<ThreadPriority> clock_priority_{ThreadPriority::RealTime};

    std::unique_ptr<AudioDeviceLayer> layer_;
    // A stream's signals outlive it: declared first, destroyed after it.
    std::unique_ptr<StreamSignals> signals_;
    std::unique_ptr<OutputStream> stream_;
    // A given-up stream waits here until the next attempt, so that a stream its own audio layer is still
    // closing (RtAudio does that from a thread of its own when a JACK server goes) is left alone meanwhile.
    std::unique_ptr<StreamSignals> retired_signals_;
    std::unique_ptr<OutputStream> retired_stream_;

    Phase phase_ = Phase::Clock;
    std::optional<EngineRenderer> engine_target_;  // where the engine goes once it is parked
    std::string device_status_;
    std::string clock_reason_;
    std::optional<ThreadPriority> device_priority_;
    Clock::duration stall_after_{};
    std::uint64_t seen_callbacks_ = 0;
    Clock::time_point last_callback_at_{};
    Clock::time_point window_start_{};
    std::uint64_t window_start_frames_ = 0;
    std::uint32_t stream_rate_ = 0;
    Clock::time_point next_attempt_{};

    std::string status_;
    bool on_clock_ = true;
    std::string first_host_;
    std::vector<std::string> hosts_without_devices_;
};

}  // namespace quillmoth::audio
