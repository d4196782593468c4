// The application's audio side on the AudioBridge: flush, telemetry and status pass straight through.
#include "main/bridge_audio_link.hpp"

#include "main/flush_audio_commands.hpp"

#include <utility>

namespace quillmoth::app {

// Takes over the bridge and forwards the application's audio calls to it. The pointer must not be
// null, since the calls dereference it unchecked.
BridgeAudioLink::BridgeAudioLink(std::unique_ptr<audio::AudioBridge> bridge) : bridge_(std::move(bridge)) {}

// The app:: qualifier is needed: inside the class the bare name finds this one-argument member,
// not the free function.
void BridgeAudioLink::flush_audio_commands(state::TrackerModel& model) { app::flush_audio_commands(model, *bridge_); }

bool BridgeAudioLink::poll_telemetry(state::AudioTelemetry& newest) {
    if (!bridge_->poll_telemetry()) {
        return false;
    }
    newest = bridge_->latest();
    return true;
}

bool BridgeAudioLink::poll_status() { return bridge_->poll_status(); }

bool BridgeAudioLink::waiting_for_engine() const {
    return bridge_->waiting_chunks() > 0 || bridge_->waiting_commands() > 0;
}

std::string_view BridgeAudioLink::status() const { return bridge_->status(); }

}  // namespace quillmoth::app
