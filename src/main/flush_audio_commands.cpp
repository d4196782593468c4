// The once-a-frame hand-over of the model's queued work to the engine's rings.
#include "main/flush_audio_commands.hpp"

namespace quillmoth::app {

void flush_audio_commands(state::TrackerModel& model, audio::AudioBridge& bridge) {
    for (const std::uint8_t slot : model.pending_uploads) {
        bridge.upload_sample_slot(slot, model.sample_slots[slot % sampler::NUM_SAMPLE_SLOTS].samples);
    }
    model.pending_uploads.clear();
    bridge.send_all(model.pending_commands);
    model.pending_commands.clear();
}

}  // namespace quillmoth::app
