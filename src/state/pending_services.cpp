// Model entry points into its device services (MIDI output, simulated MIDI input); a model without those
// services leaves everything as it is.
#include "state/tracker_model.hpp"

namespace quillmoth::state {

void TrackerModel::select_next_midi_output() {}

void TrackerModel::trigger_virtual_midi_input() {}

}  // namespace quillmoth::state
