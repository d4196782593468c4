// AudioLink: what the application's frame loop needs from the audio side (flush, telemetry, status).
#pragma once

#include "midi/midi_packet.hpp"
#include "ring/spsc_ring.hpp"
#include "state/engine_command.hpp"

#include <memory>
#include <string_view>

namespace quillmoth::state {
class TrackerModel;
}

namespace quillmoth::app {

// The application holds the audio bridge behind this small interface, so its whole event path (key ->
// model -> command in the engine's ring) runs in tests against plain rings without a device or a
// clock thread. Main thread only.
class AudioLink {
public:
    virtual ~AudioLink() = default;

    // Hands the model's queued sample uploads (first) and engine commands to the engine's rings, leaving
    // both model lists empty. Never blocks.
    virtual void flush_audio_commands(state::TrackerModel& model) = 0;
    // Drains the telemetry ring: true when at least one record arrived, with the newest in `newest`
    // (left untouched otherwise).
    virtual bool poll_telemetry(state::AudioTelemetry& newest) = 0;
    // Takes the audio side's newest status: true when the text changed (the output was lost, moved to
    // the clock, or came back).
    virtual bool poll_status() = 0;
    // The output path in one line ("PULSE 48kHz/256f", "CLOCK (...)"), for the interface, as of the last
    // poll_status.
    virtual std::string_view status() const = 0;
    // The consumer end of the engine's outgoing MIDI (clock, start, stop, MIDI OUT instruments), which
    // the MIDI router drains.
    virtual ring::RingConsumer<midi::MidiPacket>& outbound_midi() = 0;
};

}  // namespace quillmoth::app
