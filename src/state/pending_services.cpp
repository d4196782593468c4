// Model entry points of the services that arrive later (controller glyph profiles, MIDI ports and input).
#include "state/tracker_model.hpp"

namespace quillmoth::state {

void TrackerModel::cycle_glyph_profile(int /*step*/) {}

void TrackerModel::select_next_midi_output() {}

void TrackerModel::trigger_virtual_midi_input() {}

}  // namespace quillmoth::state
