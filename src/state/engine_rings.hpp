// The four rings between the model's thread and an engine, created together with their capacities.
#pragma once

#include "midi/midi_packet.hpp"
#include "ring/spsc_ring.hpp"
#include "sampler/sample_upload_chunk.hpp"
#include "state/engine_command.hpp"

#include <cstddef>
#include <utility>

namespace quillmoth::state {

struct EngineRingCapacities {
    std::size_t commands = COMMAND_RING_CAPACITY;
    std::size_t sample_chunks = sampler::UPLOAD_RING_CAPACITY;
    std::size_t telemetry = TELEMETRY_RING_CAPACITY;
    std::size_t midi_out = MIDI_OUT_RING_CAPACITY;
};
// The live engine behind the output stream or the fallback clock.
inline constexpr EngineRingCapacities LIVE_RING_CAPACITIES{};
// The offline export's private engine: room for a whole resynchronisation between two rendered frames.
inline constexpr EngineRingCapacities OFFLINE_RING_CAPACITIES{COMMAND_RING_CAPACITY_OFFLINE,
                                                              sampler::UPLOAD_RING_CAPACITY, TELEMETRY_RING_CAPACITY,
                                                              MIDI_OUT_RING_CAPACITY_OFFLINE};

// The ends the model's thread uses: it pushes commands and sample chunks, pops telemetry and MIDI.
struct EngineHostEnds {
    ring::RingProducer<EngineCommand> commands;
    ring::RingProducer<sampler::SampleUploadChunk> sample_chunks;
    ring::RingConsumer<AudioTelemetry> telemetry;
    ring::RingConsumer<midi::MidiPacket> midi_out;
};

// The ends the engine's thread owns.
struct EngineSideEnds {
    ring::RingConsumer<EngineCommand> commands;
    ring::RingConsumer<sampler::SampleUploadChunk> sample_chunks;
    ring::RingProducer<AudioTelemetry> telemetry;
    ring::RingProducer<midi::MidiPacket> midi_out;
};

struct EngineRings {
    EngineHostEnds host;
    EngineSideEnds engine;
};

// Allocates the four rings (not for the audio thread).
inline EngineRings make_engine_rings(const EngineRingCapacities& capacities = LIVE_RING_CAPACITIES) {
    auto commands = ring::make_spsc_ring<EngineCommand>(capacities.commands);
    auto chunks = ring::make_spsc_ring<sampler::SampleUploadChunk>(capacities.sample_chunks);
    auto telemetry = ring::make_spsc_ring<AudioTelemetry>(capacities.telemetry);
    auto midi_out = ring::make_spsc_ring<midi::MidiPacket>(capacities.midi_out);
    return EngineRings{
        .host = {std::move(commands.producer), std::move(chunks.producer), std::move(telemetry.consumer),
                 std::move(midi_out.consumer)},
        .engine = {std::move(commands.consumer), std::move(chunks.consumer), std::move(telemetry.producer),
                   std::move(midi_out.producer)},
    };
}

}  // namespace quillmoth::state
