// What the sequencer fired, as it fired it: for a render that records the song as it played.
#pragma once

#include <array>
#include <cstdint>

namespace quillmoth::audio {

// One note, program or controller event, stamped with the index of the frame it fired in (counted from
// the engine's first rendered frame). The frame sounds the event: a note fired in frame F is heard from
// frame F on.
struct FiredEngineEvent {
    enum class Kind : std::uint8_t {
        NoteOn,  // key = the sounding key (note, instrument and table transpose, pitch offset), value = velocity 1..127
        NoteOff,     // the track's voice was released
        Program,     // key = the instrument (0..63) the track's voice now plays
        Controller,  // key = controller number, value = its value (a MIDI OUT instrument's CC lanes)
    };
    Kind kind = Kind::NoteOn;
    std::uint8_t track = 0;
    std::uint8_t key = 0;
    std::uint8_t value = 0;
    std::uint64_t frame = 0;
};

// Called on the engine's thread, inside the frame render: it must not allocate, lock or block. The
// owner keeps it alive while the engine holds it.
class EngineEventObserver {
public:
    virtual void engine_event(const FiredEngineEvent& event) noexcept = 0;

protected:
    EngineEventObserver() = default;
    ~EngineEventObserver() = default;
    EngineEventObserver(const EngineEventObserver&) = default;
    EngineEventObserver& operator=(const EngineEventObserver&) = default;
};

// The send levels each track fed into the chorus, delay and reverb buses in the last frame, for a render
// that runs the send effects once per track. Entries of tracks that fed nothing (muted, not soloed, or
// silent: their stem is zero) are left as they were.
struct TrackSendLevels {
    float chorus = 0.0f;
    float delay = 0.0f;
    float reverb = 0.0f;
};
using SendTap = std::array<TrackSendLevels, 16>;

}  // namespace quillmoth::audio
