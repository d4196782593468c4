// The engine with its rings for the renders that run without a device (the export and the whole-song
// render): it renders whenever a ring runs short of room, so nothing pushed is ever refused.
#pragma once

#include <cstdint>
#include <span>

#include "audio/audio_engine_core.hpp"
#include "audio/rendered_frame.hpp"
#include "sampler/sample_upload_chunk.hpp"
#include "state/engine_rings.hpp"

namespace quillmoth::persistence {

class OfflineEngine {
public:
    // A frame is rendered whenever fewer places than this stay free in a ring: one frame applies up to
    // 64 chunks and every waiting command.
    static constexpr std::size_t RING_HEADROOM = 64;

    explicit OfflineEngine(std::uint32_t sample_rate)
        : rings_(state::make_engine_rings(state::OFFLINE_RING_CAPACITIES)),
          engine_(sample_rate, std::move(rings_.engine)) {}

    audio::AudioEngineCore& core() noexcept { return engine_; }
    audio::RenderedFrame render() noexcept { return engine_.render_stereo_frame_with_stems(); }
    // The same frames as rendering them one by one, in one call.
    void render_block(std::span<audio::RenderedFrame> frames) noexcept { engine_.render_block(frames); }

    void upload(std::uint8_t slot, std::span<const float> samples) {
        for (std::size_t i = 0; i < sampler::upload_chunk_count(samples.size()); ++i) {
            const auto chunk = sampler::make_upload_chunk(slot, samples, i);
            while (!rings_.host.sample_chunks.push(chunk)) {
                (void)render();
            }
            if (rings_.host.sample_chunks.write_available() < RING_HEADROOM) {
                (void)render();
            }
        }
    }

    // Renders and discards frames until the engine has stored every chunk pushed so far: the engine
    // takes 64 a frame, and the song must not start while a slot is still on its way.
    void finish_uploads() noexcept {
        while (rings_.host.sample_chunks.write_available() < rings_.host.sample_chunks.capacity()) {
            (void)render();
        }
    }

    void send(const state::EngineCommand& command) {
        while (!rings_.host.commands.push(command)) {
            (void)render();
        }
        if (rings_.host.commands.write_available() < RING_HEADROOM) {
            (void)render();
        }
    }

    // Renders until every command sent is applied.
    void settle() noexcept {
        while (rings_.host.commands.write_available() < rings_.host.commands.capacity()) {
            (void)render();
        }
    }

    // Pushes without rendering: the caller knows there is room (commands between two song frames).
    bool push(const state::EngineCommand& command) { return rings_.host.commands.push(command); }

    void discard_telemetry_and_midi() noexcept {
        while (rings_.host.telemetry.pop(telemetry_scratch_)) {
        }
        while (rings_.host.midi_out.pop()) {
        }
    }

private:
    state::EngineRings rings_;
    audio::AudioEngineCore engine_;
    state::AudioTelemetry telemetry_scratch_{};
};

}  // namespace quillmoth::persistence
