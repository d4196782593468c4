// Start-up order, the hand-over to the event loop, and teardown before any fatal exit.
#include "main/app_startup.hpp"

#include "input/sdl_gamepad_service.hpp"
#include "main/audio_output_line.hpp"
#include "main/bridge_audio_link.hpp"
#include "main/event_loop.hpp"
#include "main/fatal_error.hpp"
#include "main/quillmoth_app.hpp"
#include "midi/rtmidi_port_layer.hpp"
#include "persistence/project_library_store.hpp"
#include "sampler/rtaudio_input_layer.hpp"
#include "steam/local_host_file_system.hpp"
#include "steam/steam_api_library.hpp"
#include "steam/system_process_environment.hpp"

#include <SDL.h>

#include <iostream>
#include <memory>
#include <utility>

namespace quillmoth::app {

namespace {

input::InputSystem open_input_system() {
    // No gamepad service is no error: the keyboard and Steam Input still work.
    if (auto service = input::SdlGamepadService::open()) {
        return input::InputSystem(std::move(service));
    }
    return input::InputSystem();
}

}  // namespace

// The services of the interactive program's model: the project folders in the working directory, the
// MIDI ports (the ALSA sequencer, else JACK; none when neither answers), the default audio input, and
// Steam Input on the real environment, host files and client library (the manifest is written into the
// working directory; Steam starts only where a client is expected).
state::ModelServices open_model_services() {
    return state::ModelServices{
        .projects = std::make_unique<persistence::ProjectLibraryStore>(),
        .midi_ports = midi::make_rtmidi_port_layer(),
        .audio_input = sampler::make_rtaudio_input_layer(),
        .steam_input =
            state::ModelServices::SteamInput{.environment = std::make_unique<steam::SystemProcessEnvironment>(),
                                             .files = std::make_unique<steam::LocalHostFileSystem>(),
                                             .open_api = steam::steam_api_library_opener()},
    };
}

int run_quillmoth_app() {
    prepare_video_hints();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        exit_with_fatal_message(fatal_message(EVENT_LOOP_INIT_FAILED, SDL_GetError()));
    }
    // Sequenced one by one: the model (and the factory samples it may write) before the gamepads, the
    // gamepads before the audio bridge.
    state::TrackerModel model = state::TrackerModel::load_or_default(open_model_services());
    input::InputSystem input = open_input_system();
    // The default output device, or the fallback clock when no device works; without either the program
    // cannot keep time.
    auto bridge = std::make_unique<audio::AudioBridge>();
    if (const auto& error = bridge->fallback_thread_error()) {
        exit_with_fatal_message(fatal_message(FALLBACK_CLOCK_SPAWN_FAILED, *error));
    }
    // The audio libraries print nothing of their own (the device layer silences them): this says it all.
    std::cout << audio_output_line(bridge->status(), bridge->uses_fallback_clock(), bridge->first_host(),
                                   bridge->hosts_without_devices())
              << std::endl;
    std::unique_ptr<AudioLink> audio = std::make_unique<BridgeAudioLink>(std::move(bridge));
    auto app = std::make_unique<QuillmothApp>(std::move(model), std::move(input), std::move(audio));
    // The first engine frame already finds the project's samples and the whole song.
    app->flush_audio_commands();

    const LoopExit exit = run_event_loop(*app);
    app.reset();
    SDL_Quit();
    if (!exit.fatal_message.empty()) {
        exit_with_fatal_message(exit.fatal_message);
    }
    if (!exit.error.empty()) {
        exit_with_fatal_message(fatal_message(EVENT_LOOP_EXIT_ERROR, exit.error));
    }
    return 0;
}

}  // namespace quillmoth::app
