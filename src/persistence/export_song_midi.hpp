// The Standard MIDI File of an export: tempo track and one track per song track, and the render length.
#pragma once

#include "state/tracker_model.hpp"

#include <cstdint>
#include <vector>

namespace quillmoth::persistence {

inline constexpr std::uint32_t MAX_EXPORT_ROWS = 8;
inline constexpr std::uint16_t EXPORT_MIDI_DIVISION = 96;        // ticks per quarter note
inline constexpr std::uint32_t EXPORT_MIDI_TICKS_PER_STEP = 24;  // a step is a sixteenth note
inline constexpr std::uint32_t EXPORT_MIDI_TICKS_PER_ROW = 16 * EXPORT_MIDI_TICKS_PER_STEP;

// The rows an export renders: 0 means 1, more than 8 means 8.
std::uint32_t export_song_rows(std::uint32_t requested);

// The tempo an export uses: the project's, raised to at least 30 (NaN counts as 30).
float export_tempo_bpm(float bpm);

// round((R * 16) * ((E + O) * 0.5) * (2880000 / (B * 24))) in 32-bit float, halves away from zero;
// R from export_song_rows, E and O the project's groove bytes raised to at least 1, B export_tempo_bpm.
std::uint64_t export_frame_count(std::uint32_t requested_rows, const state::ProjectParams& params, float bpm);

// round(60000000 / B), limited to 1 .. 16777215.
std::uint32_t export_tempo_microseconds(float bpm);

// Format 1, 17 tracks, division 96: track 0 holds tempo, 4/4 and End of Track; track t+1 holds song
// track t on channel t: program change (param_b of instrument t, low 7 bits), pan (mixer pan / 2), then
// for each rendered row the 16 steps of the phrase named by the first row of the cell's chain (24 ticks
// a step, no groove), each note sounding until the next note on the track or the end.
std::vector<std::uint8_t> encode_export_midi(const state::TrackerModel& model, std::uint32_t requested_rows);

}  // namespace quillmoth::persistence
