// AudioBridge: the live engine on the output stream or the fallback clock, its watch, and the rings to and from it.
#pragma once

#include "audio/audio_device_layer.hpp"
#include "audio/audio_outbox.hpp"
#include "audio/output_supervisor.hpp"
#include "midi/midi_packet.hpp"
#include "ring/spsc_ring.hpp"
#include "sampler/sample_upload_chunk.hpp"
#include "state/engine_command.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace quillmoth::audio {

// One status report from the watch thread to the main thread.
struct AudioStatusRecord {
    std::array<char, 256> text{};  // zero-terminated; a longer text is cut
    bool on_clock = false;
};

// Everything here is for the main thread only; the engine is reached only through the rings.
//
// Threads (see OutputSupervisor for the hand-over between them):
// - The main thread builds the bridge, pushes commands and sample chunks, pops telemetry, MIDI and the
//   status reports.
// - The device's callback thread plays the engine while the output stream works.
// - "quillmoth_audio_fallback" plays it when no stream does: 256 frames per wake on absolute deadlines at
//   the engine's rate; otherwise it sleeps in the kernel until the engine is handed to it. It asks for
//   real-time scheduling (SCHED_FIFO, else a raised nice value) when it starts.
// - "quillmoth_watch" runs the supervisor's step every 10 ms: it notices a lost, stopped, runaway or
//   stalled stream, moves the engine to the clock, tries the default device again every 2 s and moves the
//   engine back. It is a thread of its own, not a task of the main loop, because opening a device can
//   block (a JACK or PulseAudio connection, ALSA's probing) and must never freeze the window, and because
//   the main thread can be busy for seconds (an offline export) while the song must keep time.
//
// Construction opens the layer's default output device (the configuration of choose_output_plan; 32-bit
// float, 16-bit signed or 16-bit unsigned samples) and builds the engine at the rate the stream opened
// with. Any failure ("NO AUDIO DEVICE", "CFG ERR: ", "STREAM F32: " / "STREAM I16: " / "STREAM U16: ",
// "PLAY ERR: " with the layer's error) leaves the engine, built at 48000 Hz, to the fallback clock. If
// the clock or the watch thread cannot be started the bridge keeps its rings and fallback_thread_error()
// says why: the caller decides whether the program can go on. Destroying the bridge stops the watch,
// takes the engine from whoever plays it, and stops the stream and the clock thread.
class AudioBridge {
public:
    AudioBridge();  // the platform's default audio host (RtAudio)
    explicit AudioBridge(std::unique_ptr<AudioDeviceLayer> layer, OutputWatchTiming timing = {});
    ~AudioBridge();
    AudioBridge(AudioBridge&&) noexcept = default;
    AudioBridge& operator=(AudioBridge&&) noexcept = delete;
    AudioBridge(const AudioBridge&) = delete;
    AudioBridge& operator=(const AudioBridge&) = delete;

    // "{HOST} {kHz}kHz/{frames}f" for a device stream ("JACK 48kHz/1024f"), "CLOCK ({reason})" while the
    // fallback clock plays, either followed by " RT REFUSED" when the playing thread was refused real-time
    // scheduling. As of construction or the last poll_status().
    const std::string& status() const noexcept { return status_; }
    bool uses_fallback_clock() const noexcept { return on_clock_; }
    // Takes the watch's newest report: true when the status text changed.
    bool poll_status();
    // Set only when the clock or the watch thread could not be started: the system's error text. Then
    // nothing keeps time without a device, and nothing replaces a lost stream.
    const std::optional<std::string>& fallback_thread_error() const noexcept { return fallback_thread_error_; }
    // The host of the first attempt ("JACK") and the hosts passed over before it for having no device.
    const std::string& first_host() const noexcept { return first_host_; }
    const std::vector<std::string>& hosts_without_devices() const noexcept { return hosts_without_devices_; }

    // Queues one command behind everything still waiting and pushes what the ring takes; nothing is lost.
    void send(const state::EngineCommand& command);
    void send_all(std::span<const state::EngineCommand> commands);
    // Queues a copy of a whole slot (mono 48 kHz) as 64-sample chunks, replacing whatever of an earlier
    // upload to the same slot is still unsent, and pushes what the ring takes. An empty slot empties the
    // engine's slot.
    void upload_sample_slot(std::uint8_t slot, std::span<const float> samples);
    // Pushes what is still waiting (uploads first). Called by every send and upload; call it once a frame
    // so a backlog drains even when nothing new is queued.
    void push_waiting();
    std::size_t waiting_chunks() const noexcept { return outbox_.waiting_chunks(); }
    std::size_t waiting_commands() const noexcept { return outbox_.waiting_commands(); }

    // Pops every waiting record, keeps the newest in latest(); true when at least one arrived.
    bool poll_telemetry();
    const state::AudioTelemetry& latest() const noexcept { return *latest_; }

    // The engine's outgoing MIDI, for the MIDI router (main thread) to drain.
    ring::RingConsumer<midi::MidiPacket>& midi_out() noexcept { return midi_out_; }

private:
    std::string status_;
    bool on_clock_ = true;
    std::optional<std::string> fallback_thread_error_;
    std::string first_host_;
    std::vector<std::string> hosts_without_devices_;
    std::unique_ptr<state::AudioTelemetry> latest_ = std::make_unique<state::AudioTelemetry>();
    ring::RingProducer<state::EngineCommand> commands_;
    ring::RingProducer<sampler::SampleUploadChunk> sample_chunks_;
    ring::RingConsumer<state::AudioTelemetry> telemetry_;
    ring::RingConsumer<midi::MidiPacket> midi_out_;
    ring::RingConsumer<AudioStatusRecord> status_reports_;
    AudioOutbox outbox_;
    // The threads use the supervisor; the destructor stops them before it goes.
    std::unique_ptr<OutputSupervisor> supervisor_;
    std::jthread clock_;
    std::jthread watch_;
};

}  // namespace quillmoth::audio
