// The messages between the model and the real-time engine: EngineCommand, AudioTelemetry, TrackPlayhead.
#pragma once

#include "state/song_records.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <variant>

namespace quillmoth::state {

inline constexpr std::size_t COMMAND_RING_CAPACITY = 4096;
inline constexpr std::size_t COMMAND_RING_CAPACITY_OFFLINE = 8192;
inline constexpr std::size_t TELEMETRY_RING_CAPACITY = 64;
inline constexpr std::size_t MIDI_OUT_RING_CAPACITY = 2048;
inline constexpr std::size_t MIDI_OUT_RING_CAPACITY_OFFLINE = 1024;
inline constexpr std::size_t SCOPE_FRAMES = 512;

// Every command carries whole copies of the records it touches, never a reference, so the engine's
// mirror shares no memory with the model. Rows, steps and tracks out of range are ignored by the
// engine; indices marked "taken modulo" below are wrapped there, never rejected.

struct Transport {               // tag 0
    std::uint8_t start_row = 0;  // song row, taken modulo 32
    bool playing = false;
};
struct SetTempo {  // tag 1
    std::uint8_t even_step_ticks = 6;
    std::uint8_t odd_step_ticks = 6;
    float bpm = 120.0f;
};
struct SetSongCell {  // tag 2
    std::uint8_t row = 0;
    std::uint8_t track = 0;
    OptByte chain;
};
struct SetChainRow {  // tag 3
    std::uint8_t chain = 0;
    std::uint8_t row = 0;
    ChainRow value;
};
struct SetPhraseStep {  // tag 4
    std::uint8_t phrase = 0;
    std::uint8_t step = 0;
    PhraseStep value;
};
struct SetInstrument {      // tag 5
    std::uint8_t slot = 0;  // taken modulo 64
    InstrumentSlot value;
};
struct SetChannelStrip {  // tag 6
    std::uint8_t track = 0;
    ChannelStrip value;
};
struct SetTrackFx {  // tag 7
    std::uint8_t track = 0;
    TrackFxSlot value;
};
struct SetGlobalFx {  // tag 8
    GlobalFxBytes value = DEFAULT_GLOBAL_FX;
};
struct SetTableRow {         // tag 9
    std::uint8_t table = 0;  // taken modulo 64
    std::uint8_t row = 0;    // taken modulo 16
    TableRow value;
};
struct PreviewNoteOn {            // tag 10
    std::uint8_t track = 0;       // taken modulo 16
    std::uint8_t instrument = 0;  // taken modulo 64
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;
};
struct PreviewNoteOff {      // tag 11
    std::uint8_t track = 0;  // taken modulo 16
};
// Tag 12. Empties the engine's song grid, chain rows, phrase steps and table rows (instruments, strips
// and effects stay), so a full synchronisation leaves the mirror exactly equal to the model instead of
// keeping rows that were emptied since an earlier one.
struct ClearSongMirror {};

// The variant index is the command's tag.
using EngineCommand =
    std::variant<Transport, SetTempo, SetSongCell, SetChainRow, SetPhraseStep, SetInstrument, SetChannelStrip,
                 SetTrackFx, SetGlobalFx, SetTableRow, PreviewNoteOn, PreviewNoteOff, ClearSongMirror>;
static_assert(std::is_trivially_copyable_v<EngineCommand>, "commands are copied through a lock-free ring");
static_assert(std::variant_size_v<EngineCommand> == 13);

struct TrackPlayhead {
    bool active = false;
    bool chain_valid = false;
    std::uint8_t chain = 0;
    bool phrase_valid = false;
    std::uint8_t phrase = 0;
    std::uint8_t song_row = 0;
    std::uint8_t chain_row = 0;
    std::uint8_t step = 0;
};

// Engine to model, about 90 times a second.
struct AudioTelemetry {
    std::array<TrackPlayhead, NUM_TRACKS> playheads{};
    std::uint64_t tick_count = 0;                            // 24-PPQN ticks since the transport last started
    std::uint64_t step_count = 0;                            // steps since the transport last started
    std::array<float, NUM_TRACKS> track_peaks{};             // 0..1
    std::array<float, 4> bus_peaks{};                        // chorus bus, delay bus, reverb bus, master output; 0..1
    std::array<std::array<float, 2>, SCOPE_FRAMES> scope{};  // last 512 master frames (L, R), oldest first
    bool playing = false;
};
static_assert(std::is_trivially_copyable_v<AudioTelemetry>);

}  // namespace quillmoth::state
