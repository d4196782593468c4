// Model entry points of the services that arrive later (controller glyph profiles, MIDI output ports).
#include "state/tracker_model.hpp"

namespace quillmoth::state {

void TrackerModel::cycle_glyph_profile(int /*step*/) {}

void TrackerModel::select_next_midi_output() {}

}  // namespace quillmoth::state
