// AudioBridge: the output stream or fallback clock running the live engine, and the rings to and from it.
#pragma once

#include "audio/audio_device_layer.hpp"
#include "audio/audio_outbox.hpp"
#include "midi/midi_packet.hpp"
#include "ring/spsc_ring.hpp"
#include "sampler/sample_upload_chunk.hpp"
#include "state/engine_command.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace quillmoth::audio {

// Everything here is for the main thread only. After construction the live AudioEngineCore belongs to
// the device's callback thread (or to the fallback clock thread) and is reached only through the rings.
//
// Construction opens the layer's default output device: the configuration of choose_output_plan, the
// engine built here at the stream's rate and moved into the stream, 32-bit float, 16-bit signed or
// 16-bit unsigned samples. Any failure ("NO AUDIO DEVICE", "CFG ERR: ", "STREAM F32: " / "STREAM I16: " /
// "STREAM U16: ", "PLAY ERR: " with the layer's error) drops that attempt and starts the fallback clock:
// a thread named "quillmoth_audio_fallback" with its own engine at 48000 Hz rendering 256 frames per
// wake on absolute deadlines. If that thread cannot be started the bridge keeps its rings but nothing
// renders, and fallback_thread_error() says why: the caller decides whether the program can go on. The
// mode never changes afterwards. Destroying the bridge stops the stream, or stops and joins the fallback
// thread.
class AudioBridge {
public:
    AudioBridge();  // the platform's default audio host (RtAudio)
    explicit AudioBridge(std::unique_ptr<AudioDeviceLayer> layer);
    ~AudioBridge();
    AudioBridge(AudioBridge&&) noexcept = default;
    AudioBridge& operator=(AudioBridge&&) noexcept = default;
    AudioBridge(const AudioBridge&) = delete;
    AudioBridge& operator=(const AudioBridge&) = delete;

    // "{HOST} {kHz}kHz/{frames}f" for a device stream ("JACK 48kHz/256f"), "CLOCK ({reason})" otherwise.
    const std::string& status() const noexcept { return status_; }
    bool uses_fallback_clock() const noexcept { return fallback_.joinable(); }
    // Set only when the fallback clock was needed and its thread could not be started: the system's error
    // text. Then neither a stream nor a clock runs the engine.
    const std::optional<std::string>& fallback_thread_error() const noexcept { return fallback_thread_error_; }

    // Queues one command behind everything still waiting and pushes what the ring takes; nothing is lost.
    void send(const state::EngineCommand& command);
    void send_all(std::span<const state::EngineCommand> commands);
    // Queues a copy of a whole slot (mono 48 kHz) as 64-sample chunks, replacing whatever of an earlier
    // upload to the same slot is still unsent, and pushes what the ring takes.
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
    bool open_device_stream();
    void start_fallback_clock(const std::string& reason);

    std::unique_ptr<AudioDeviceLayer> layer_;  // outlives the stream it built
    std::unique_ptr<OutputStream> stream_;
    std::string status_;
    std::optional<std::string> fallback_thread_error_;
    std::unique_ptr<state::AudioTelemetry> latest_ = std::make_unique<state::AudioTelemetry>();
    ring::RingProducer<state::EngineCommand> commands_;
    ring::RingProducer<sampler::SampleUploadChunk> sample_chunks_;
    ring::RingConsumer<state::AudioTelemetry> telemetry_;
    ring::RingConsumer<midi::MidiPacket> midi_out_;
    AudioOutbox outbox_;
    std::jthread fallback_;  // last: stopped and joined first
};

}  // namespace quillmoth::audio
