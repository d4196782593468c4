// ModelServices: the outside services a TrackerModel is built with, each behind an interface of its own.
#pragma once

#include "state/project_store.hpp"

#include <memory>

namespace quillmoth::state {

// Handed to the model at construction; the model owns what it is given. Every member may be empty: a
// model without a project store keeps its project in memory only (see TrackerModel), and a device
// service without its layer opens no device. Tests and the headless export build models without device
// layers; only the interactive program hands in the real ones.
struct ModelServices {
    std::unique_ptr<ProjectStore> projects;  // the project folders and the boot state file

    // One slot per device layer, each declared beside the service that owns it:
    // - the MIDI port layer (list, open and send on ports) under MidiIoRouter, in midi/;
    // - the audio input device (default input and its stream) under MicCaptureManager, in sampler/;
    // - the Steam Input API under SteamInputManager, in steam/.
};

}  // namespace quillmoth::state
