// Reading a Standard MIDI File back with an independent reader (Debian's python3-mido).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillmoth::test {

// The file as mido sees it: a first line "type=F ticks=D tracks=N", then one line per event,
// "{track} {absolute tick} {type} {field}={value} ..." in mido's field order, channel first. Empty
// when mido cannot read the file.
std::vector<std::string> read_midi_file_with_mido(const std::filesystem::path& path);

// The lines of `events` for one track, without the track number ("{tick} {type} ...").
std::vector<std::string> midi_track_events(const std::vector<std::string>& events, int track);

}  // namespace quillmoth::test
