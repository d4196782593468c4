// The MIDI port layer on RtMidi: the ALSA sequencer where it opens, else JACK MIDI.
#pragma once

#include "midi/midi_port_layer.hpp"

#include <memory>

namespace quillmoth::midi {

// How RtMidi becomes the layer:
// - system: the ALSA sequencer when a client can be created on it, else JACK MIDI when a JACK server
//   answers (RtMidi's own default tries ALSA and stops there). The choice is made once; the layer's
//   name is RtMidi's short API name ("alsa", "jack").
// - port names: as RtMidi lists them ("client:port" on JACK, "client:port c:p" on ALSA); a name RtMidi
//   cannot read (a port that vanished while listing) is reported as none.
// - connections: one RtMidi client per connection, named as asked, with one port ("midi_in" or
//   "midi_out") connected to the chosen port. RtMidi's errors are caught, never thrown or printed.
// - closing: the port is closed at once, but the RtMidi object and its receiver are destroyed only after
//   longer than a JACK period (RtMidi 5's JACK backend can crash when destroyed while its process
//   thread is still running); the layer's own listing clients go the same way at teardown, so the last
//   of the layer and its connections to go waits up to that long.
// Null when neither system can be opened.
std::unique_ptr<MidiPortLayer> make_rtmidi_port_layer();

}  // namespace quillmoth::midi
