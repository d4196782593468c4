// EngineHarness: a private engine and the host ends of its rings, driven frame by frame as the audio thread does.
#pragma once

#include "audio/audio_engine_core.hpp"
#include "dsp/denormal_guard.hpp"
#include "midi/midi_packet.hpp"
#include "sampler/sample_upload_chunk.hpp"
#include "state/engine_rings.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quillmoth::test {

// A MIDI message and the index of the frame whose render pushed it.
struct TimedMidi {
    std::uint64_t frame = 0;
    midi::MidiPacket packet;
};

// Header-only and free of the test framework, so the benchmarks drive engines the same way. Frame
// indices count the frames this harness rendered, from 0.
class EngineHarness {
public:
    explicit EngineHarness(std::uint32_t sample_rate = 48000,
                           const state::EngineRingCapacities& capacities = state::LIVE_RING_CAPACITIES)
        : EngineHarness(state::make_engine_rings(capacities), sample_rate) {}

    audio::AudioEngineCore& engine() { return engine_; }
    state::EngineHostEnds& host() { return host_; }
    std::uint64_t frames_rendered() const { return frames_; }

    // Keeps every MIDI packet (with its frame) and every telemetry frame index; off, the rings are
    // emptied and their contents dropped, which allocates nothing.
    void set_collecting(bool on) { collecting_ = on; }

    // Waits for room by rendering frames, as the offline export does, so nothing is lost.
    void send(const state::EngineCommand& command) {
        while (!host_.commands.push(command)) {
            render();
        }
    }
    void send(std::span<const state::EngineCommand> commands) {
        for (const auto& command : commands) {
            send(command);
        }
    }
    void upload(std::uint8_t slot, std::span<const float> samples) {
        for (std::size_t i = 0; i < sampler::upload_chunk_count(samples.size()); ++i) {
            const auto chunk = sampler::make_upload_chunk(slot, samples, i);
            while (!host_.sample_chunks.push(chunk)) {
                render();
            }
        }
    }

    audio::RenderedFrame render() {
        dsp::disable_denormals();
        const audio::RenderedFrame frame = engine_.render_stereo_frame_with_stems();
        collect_rings();
        ++frames_;
        return frame;
    }
    // frames.size() frames in one call, as a device callback renders them; what the block sent to the
    // MIDI and telemetry rings is stamped with the block's first frame.
    void render_block(std::span<audio::RenderedFrame> frames) {
        dsp::disable_denormals();
        engine_.render_block(frames);
        collect_rings();
        frames_ += frames.size();
    }
    void skip(std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i) {
            render();
        }
    }
    // Renders until the frame that the next one would be is `frame` (an absolute index).
    void skip_to(std::uint64_t frame) {
        while (frames_ < frame) {
            render();
        }
    }

    // The newest telemetry record so far.
    std::optional<state::AudioTelemetry> latest_telemetry() const {
        return telemetry_count_ > 0 ? std::optional<state::AudioTelemetry>(latest_) : std::nullopt;
    }
    // Records received so far, collected or not.
    std::size_t telemetry_count() const { return telemetry_count_; }

    // The collected channel messages of one kind (0x90 note-on, 0x80 note-off, ...), any channel.
    std::vector<TimedMidi> midi_of(std::uint8_t kind) const {
        std::vector<TimedMidi> out;
        for (const TimedMidi& m : midi) {
            if ((m.packet.bytes[0] & 0xF0) == kind) {
                out.push_back(m);
            }
        }
        return out;
    }
    // The frames of the collected messages with exactly this status byte (0xF8 clock, 0xFA start, ...).
    std::vector<std::uint64_t> frames_of(std::uint8_t status) const {
        std::vector<std::uint64_t> out;
        for (const TimedMidi& m : midi) {
            if (m.packet.bytes[0] == status) {
                out.push_back(m.frame);
            }
        }
        return out;
    }

    std::vector<TimedMidi> midi;
    std::vector<std::uint64_t> telemetry_frames;

private:
    EngineHarness(state::EngineRings rings, std::uint32_t sample_rate)
        : host_(std::move(rings.host)), engine_(sample_rate, std::move(rings.engine)) {}

    void collect_rings() {
        midi::MidiPacket packet;
        while (host_.midi_out.pop(packet)) {
            if (collecting_) {
                midi.push_back({frames_, packet});
            }
        }
        while (host_.telemetry.pop(latest_)) {
            ++telemetry_count_;
            if (collecting_) {
                telemetry_frames.push_back(frames_);
            }
        }
    }

    state::EngineHostEnds host_;
    audio::AudioEngineCore engine_;
    std::uint64_t frames_ = 0;
    bool collecting_ = true;
    state::AudioTelemetry latest_{};
    std::size_t telemetry_count_ = 0;
};

}  // namespace quillmoth::test
