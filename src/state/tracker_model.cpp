// Creation of the editor object with its in-memory defaults.
#include "state/tracker_model.hpp"

#include "sampler/default_sample_bank.hpp"

#include <utility>

namespace quillmoth::state {

// Builds the editor object in stages: the default constructor delegates with empty services, the
// main one moves each service to its owner and starts the history, and make_default then writes
// missing factory samples before loading them and listing the filled slots for upload.
TrackerModel::TrackerModel() : TrackerModel(ModelServices{}) {}

namespace {

sampler::MicCaptureManager make_mic(std::unique_ptr<sampler::AudioInputLayer> input) {
    return input ? sampler::MicCaptureManager(std::move(input)) : sampler::MicCaptureManager();
}

steam::SteamInputManager make_steam_input(const std::optional<ModelServices::SteamInput>& services) {
    // Both pointers are dereferenced below, so if either is absent the default manager is used
    // instead.
    if (!services || !services->environment || !services->files) {
        return steam::SteamInputManager();
    }
    return steam::SteamInputManager(*services->environment, *services->files, services->open_api);
}

}  // namespace

TrackerModel::TrackerModel(ModelServices services)
    : midi(std::move(services.midi_ports)),
      mic(make_mic(std::move(services.audio_input))),
      steam_input(make_steam_input(services.steam_input)),
      project_store_(std::move(services.projects)) {
    pending_commands.reserve(PENDING_COMMANDS_RESERVE);
    // Comes last because the history reads the model itself, so its members must already hold
    // their defaults.
    history_.reset(*this);
}

TrackerModel TrackerModel::make_default(ModelServices services) {
    TrackerModel model(std::move(services));
    sampler::write_missing_default_wav_files(std::filesystem::path(SAMPLES_FOLDER));
    model.load_factory_samples();
    return model;
}

void TrackerModel::load_factory_samples() {
    sample_slots = sampler::load_default_wav_bank(std::filesystem::path(SAMPLES_FOLDER));
    for (std::size_t slot = 0; slot < sample_slots.size(); ++slot) {
        // Empty slots are skipped, since listing one would tell the engine to empty it.
        if (!sample_slots[slot].samples.empty()) {
            pending_uploads.push_back(static_cast<std::uint8_t>(slot));
        }
    }
}

}  // namespace quillmoth::state
