// The live engine's threads (the fallback clock and the watch), the status reports, and the main thread's ends.
#include "audio/audio_bridge.hpp"

#include "audio/fallback_clock.hpp"
#include "audio/rtaudio_device_layer.hpp"
#include "audio/thread_priority.hpp"
#include "state/engine_rings.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

namespace quillmoth::audio {
namespace {

using namespace std::chrono_literals;

// Fifteen characters, the most Linux keeps of a thread name.
constexpr std::string_view WATCH_THREAD_NAME = "quillmoth_watch";
constexpr auto WATCH_INTERVAL = 10ms;
// Reports the main thread has not taken yet; the watch keeps a refused one and offers it again.
constexpr std::size_t STATUS_RING_CAPACITY = 16;

// Copies at most 255 bytes, so the zero-filled array always keeps a terminator: a 300-byte status
// arrives as its first 255.
AudioStatusRecord status_record(const OutputSupervisor& supervisor) {
    AudioStatusRecord record;
    const std::string& text = supervisor.status();
    const std::size_t length = std::min(text.size(), record.text.size() - 1);
    std::memcpy(record.text.data(), text.data(), length);
    record.on_clock = supervisor.on_clock();
    return record;
}

// The watch thread: one step every 10 ms on absolute deadlines, a report whenever the status changes.
void run_watch(std::stop_token stop, OutputSupervisor& supervisor, ring::RingProducer<AudioStatusRecord> reports) {
    name_current_thread(WATCH_THREAD_NAME);
    using Clock = OutputSupervisor::Clock;
    std::string reported = supervisor.status();
    bool reported_on_clock = supervisor.on_clock();
    auto next = Clock::now();
    while (!stop.stop_requested()) {
        next += WATCH_INTERVAL;
        std::this_thread::sleep_until(next);
        // Read before the step, so a slow step shows up one round later. After a 500 ms step the
        // next round wakes at once and pulls the deadline up to 10 ms behind the clock; one more
        // prompt step follows and the 10 ms rhythm is back, instead of some 50 steps in a row.
        const auto now = Clock::now();
        supervisor.step(now);
        // A step that took long (a device that was slow to open) is not caught up in a burst.
        next = std::max(next, now - WATCH_INTERVAL);
        if (supervisor.status() != reported || supervisor.on_clock() != reported_on_clock) {
            // On a full ring the reported values stay old, so the next round compares again and
            // sends the status of that moment.
            if (reports.push(status_record(supervisor))) {
                reported = supervisor.status();
                reported_on_clock = supervisor.on_clock();
            }
        }
    }
}

}  // namespace

AudioBridge::AudioBridge() : AudioBridge(make_rtaudio_device_layer()) {}

AudioBridge::AudioBridge(std::unique_ptr<AudioDeviceLayer> layer, OutputWatchTiming timing) {
    auto rings = state::make_engine_rings(state::LIVE_RING_CAPACITIES);
    commands_ = std::move(rings.host.commands);
    sample_chunks_ = std::move(rings.host.sample_chunks);
    telemetry_ = std::move(rings.host.telemetry);
    midi_out_ = std::move(rings.host.midi_out);
    auto reports = ring::make_spsc_ring<AudioStatusRecord>(STATUS_RING_CAPACITY);
    status_reports_ = std::move(reports.consumer);

    supervisor_ = std::make_unique<OutputSupervisor>(std::move(layer), std::move(rings.engine), timing,
                                                     OutputSupervisor::Clock::now());
    // Copied before either thread starts; from then on the main thread learns of changes only
    // through the status ring.
    status_ = supervisor_->status();
    on_clock_ = supervisor_->on_clock();
    first_host_ = supervisor_->first_host();
    hosts_without_devices_ = supervisor_->hosts_without_devices();

    // The threads hold the supervisor itself, not the bridge: moving the bridge moves the pointer,
    // while the object keeps its address.
    OutputSupervisor& supervisor = *supervisor_;
    try {
        clock_ = std::jthread([&supervisor] {
            name_current_thread(FALLBACK_THREAD_NAME);
            supervisor.set_clock_priority(raise_current_thread_priority());
            run_fallback_clock(supervisor.ownership(), supervisor.engine());
        });
        watch_ = std::jthread(run_watch, std::ref(supervisor), std::move(reports.producer));
    } catch (const std::system_error& error) {
        fallback_thread_error_ = error.what();
        // If the clock thread failed, it is not joinable and this turns false; if only the watch
        // failed, the running clock keeps the value.
        on_clock_ = on_clock_ && clock_.joinable();  // no clock plays
    }
}

// The order matters: the watch ends first so that no step runs during the shutdown, which can take
// the rest of its sleep plus one step. The clock's lambda takes no stop token, so closing the
// engine has to come before its join. The supervisor goes last, since both threads use it.
AudioBridge::~AudioBridge() {
    if (!supervisor_) {
        return;  // moved from
    }
    if (watch_.joinable()) {
        watch_.request_stop();
        watch_.join();
    }
    supervisor_->close_engine();
    if (clock_.joinable()) {
        clock_.join();
    }
    supervisor_.reset();
}

bool AudioBridge::poll_status() {
    AudioStatusRecord record;
    bool arrived = false;
    while (status_reports_.pop(record)) {
        arrived = true;
    }
    if (!arrived) {
        return false;
    }
    // Taken over even when the text is unchanged and the result is false.
    on_clock_ = record.on_clock;
    std::string text(record.text.data());
    if (text == status_) {
        return false;
    }
    status_ = std::move(text);
    return true;
}

void AudioBridge::send(const state::EngineCommand& command) {
    outbox_.queue_command(command);
    push_waiting();
}

void AudioBridge::send_all(std::span<const state::EngineCommand> commands) {
    outbox_.queue_commands(commands);
    push_waiting();
}

void AudioBridge::upload_sample_slot(std::uint8_t slot, std::span<const float> samples) {
    outbox_.queue_upload(slot, samples);
    push_waiting();
}

// Whatever the rings refuse stays in the outbox, so the result can be dropped. Chunks must go in
// ahead of commands: the engine holds its commands back only for chunks already in the ring.
void AudioBridge::push_waiting() { (void)outbox_.push_into(sample_chunks_, commands_); }

bool AudioBridge::poll_telemetry() {
    bool arrived = false;
    // Each pop overwrites the same record, so of three waiting only the third remains.
    while (telemetry_.pop(*latest_)) {
        arrived = true;
    }
    return arrived;
}

}  // namespace quillmoth::audio
