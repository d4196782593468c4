// flush_audio_commands: hands the model's queued sample uploads and engine commands to the audio bridge.
#pragma once

#include "audio/audio_bridge.hpp"
#include "state/tracker_model.hpp"

namespace quillmoth::app {

// Main thread; once before the event loop, once a frame and after every handled key. Takes the model's
// pending_uploads (each slot number n uploads the audio of sample slot n modulo 16) and then its
// pending_commands (emptied, their reserved room kept) into the bridge, which pushes what its rings take
// and keeps the rest, in order, for the next flush: nothing is lost, uploads go before the commands of
// the same flush, and a newer upload of a slot replaces the unsent rest of an older one.
void flush_audio_commands(state::TrackerModel& model, audio::AudioBridge& bridge);

}  // namespace quillmoth::app
