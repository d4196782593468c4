// BridgeAudioLink: the application's audio side on the real AudioBridge.
#pragma once

#include "audio/audio_bridge.hpp"
#include "main/audio_link.hpp"

#include <memory>

namespace quillmoth::app {

// Main thread only. Owns the bridge; destroying the link stops its stream or clock thread.
class BridgeAudioLink final : public AudioLink {
public:
    explicit BridgeAudioLink(std::unique_ptr<audio::AudioBridge> bridge);

    // The lossless flush: what the rings cannot take now waits in the bridge, in order, for the next one.
    void flush_audio_commands(state::TrackerModel& model) override;
    bool poll_telemetry(state::AudioTelemetry& newest) override;
    bool poll_status() override;
    std::string_view status() const override;
    ring::RingConsumer<midi::MidiPacket>& outbound_midi() override { return bridge_->midi_out(); }

private:
    std::unique_ptr<audio::AudioBridge> bridge_;
};

}  // namespace quillmoth::app
