// ModelServices: the outside services a TrackerModel is built with, each behind an interface of its own.
#pragma once

#include "midi/midi_port_layer.hpp"
#include "sampler/audio_input_layer.hpp"
#include "state/project_store.hpp"
#include "steam/host_file_system.hpp"
#include "steam/process_environment.hpp"
#include "steam/steam_api.hpp"

#include <memory>
#include <optional>

namespace quillmoth::state {

// Handed to the model at construction; the model owns what it is given. Every member may be empty: a
// model without a project store keeps its project in memory only (see TrackerModel), and a device
// service without its layer opens no device. Tests and the headless export build models without device
// layers; only the interactive program hands in the real ones.
struct ModelServices {
    std::unique_ptr<ProjectStore> projects{};  // the project folders and the boot state file

    // Each device layer is declared beside the service that owns it.

    // The MIDI ports, for MidiIoRouter; none: no ports (the monitor logs and simulated notes only).
    std::unique_ptr<midi::MidiPortLayer> midi_ports{};

    // The default audio input, for MicCaptureManager; none: takes are synthetic ("SYNTH MIC (NO MIC)").
    std::unique_ptr<sampler::AudioInputLayer> audio_input{};

    // What SteamInputManager reads at start-up; none: a passive manager that detects nothing, writes no
    // manifest and never starts Steam.
    struct SteamInput {
        std::unique_ptr<steam::ProcessEnvironment> environment;
        std::unique_ptr<steam::HostFileSystem> files;
        steam::SteamApiOpener open_api;  // empty: the platform is detected but Steam is never started
    };
    std::optional<SteamInput> steam_input{};
};

}  // namespace quillmoth::state
