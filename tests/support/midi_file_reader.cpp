// Runs mido on a MIDI file and splits its answer into lines.
#include "support/midi_file_reader.hpp"

#include "support/child_process.hpp"

#include <sstream>

namespace quillmoth::test {

namespace {

// Has a Python child print a header and then the events, with delta times summed into absolute
// ticks; the sort is stable, so fields after channel keep their order. The C++ side splits that
// text and filters it by track.
constexpr const char* MIDO_DUMP = R"PY(
import sys, mido
m = mido.MidiFile(sys.argv[1])
print(f'type={m.type} ticks={m.ticks_per_beat} tracks={len(m.tracks)}')
for i, track in enumerate(m.tracks):
    now = 0
    for event in track:
        now += event.time
        fields = event.dict()
        fields.pop('time')
        kind = fields.pop('type')
        ordered = sorted(fields.items(), key=lambda item: item[0] != 'channel')
        print(i, now, kind, *[f'{k}={v}' for k, v in ordered])
)PY";

}  // namespace

std::vector<std::string> read_midi_file_with_mido(const std::filesystem::path& path) {
    const auto result = run_command({"/usr/bin/python3", "-c", MIDO_DUMP, path.string()});
    std::vector<std::string> lines;
    // Output printed before a failure is dropped, so callers never get half a file.
    if (result.exit_status != 0) {
        return lines;
    }
    std::istringstream text(result.output);
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> midi_track_events(const std::vector<std::string>& events, int track) {
    // The trailing space keeps track 1 from matching track 10: "1 480 note_on" gives "480
    // note_on", while "10 480 note_on" is passed over.
    const std::string prefix = std::to_string(track) + " ";
    std::vector<std::string> out;
    for (std::size_t i = 1; i < events.size(); ++i) {
        if (events[i].rfind(prefix, 0) == 0) {
            out.push_back(events[i].substr(prefix.size()));
        }
    }
    return out;
}

}  // namespace quillmoth::test
