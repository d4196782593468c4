// Creation of the editor object with its in-memory defaults.
#include "state/tracker_model.hpp"

#include "sampler/default_sample_bank.hpp"

namespace quillmoth::state {

TrackerModel::TrackerModel() { pending_commands.reserve(PENDING_COMMANDS_RESERVE); }

TrackerModel TrackerModel::make_default() {
    TrackerModel model;
    model.sample_slots = sampler::ensure_default_wav_bank("samples");
    for (std::size_t slot = 0; slot < model.sample_slots.size(); ++slot) {
        if (!model.sample_slots[slot].samples.empty()) {
            model.pending_uploads.push_back(static_cast<std::uint8_t>(slot));
        }
    }
    return model;
}

}  // namespace quillmoth::state
