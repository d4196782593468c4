// Test helper program: the interactive program's model and application object, without a window, on the real
// default audio input and output, driven by key chords a signal at a time.
//
// Usage: quillmoth_app_microphone_probe CHORD... A chord is SDL key names joined by '+' ("Left Shift+Right",
// "R", "5"): pressed in order, then released in reverse, as SDL key events into the application. Lines
// written: "MIC <microphone status>" once the model is built; "LIVE" the first time the input meter rises
// above the silence level while no take runs; "STEP <sample status>" after each SIGUSR1 has played the next
// chord; after SIGTERM, a quit request (which saves the project) and "CLOSED <status line>", then "DONE" once
// the application is torn down. The application's turn runs every 16 ms, as the event loop's does.
#include "main/app_startup.hpp"
#include "main/bridge_audio_link.hpp"
#include "main/quillmoth_app.hpp"
#include "sampler/mic_capture_manager.hpp"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> steps_requested{0};
std::atomic<bool> stop_requested{false};

void request_step(int) { ++steps_requested; }
void request_stop(int) { stop_requested = true; }

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

SDL_Event key(SDL_Scancode scancode, bool pressed) {
    SDL_Event event{};
    event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.type = event.type;
    event.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    return event;
}

// The chord's keys, or an empty list when a name is not an SDL key name.
std::vector<SDL_Scancode> parse_chord(const std::string& chord) {
    std::vector<SDL_Scancode> keys;
    std::size_t start = 0;
    while (start <= chord.size()) {
        const std::size_t plus = chord.find('+', start);
        const std::string name = chord.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        const SDL_Scancode scancode = SDL_GetScancodeFromName(name.c_str());
        if (scancode == SDL_SCANCODE_UNKNOWN) {
            return {};
        }
        keys.push_back(scancode);
        if (plus == std::string::npos) {
            break;
        }
        start = plus + 1;
    }
    return keys;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quillmoth;
    std::signal(SIGUSR1, request_step);
    std::signal(SIGTERM, request_stop);
    std::vector<std::vector<SDL_Scancode>> chords;
    for (int i = 1; i < argc; ++i) {
        chords.push_back(parse_chord(argv[i]));
        if (chords.back().empty()) {
            say(std::string("ERROR unknown key in ") + argv[i]);
            return 2;
        }
    }

    // As the program starts: the model on its services, then the audio bridge (no gamepad service here).
    auto model = state::TrackerModel::load_or_default(app::open_model_services());
    say("MIC " + model.mic.status());
    auto app = std::make_unique<app::QuillmothApp>(
        std::move(model), input::InputSystem(),
        std::make_unique<app::BridgeAudioLink>(std::make_unique<audio::AudioBridge>()));
    app->flush_audio_commands();

    app::LoopControl loop;
    std::size_t played = 0;
    bool live = false;
    auto next = std::chrono::steady_clock::now();
    while (!stop_requested) {
        app->new_events(loop, next);
        next += app::FRAME_INTERVAL;
        std::this_thread::sleep_until(next);
        app->about_to_wait(loop);
        const sampler::MicCaptureManager& mic = app->model.mic;
        if (!live && mic.input_running() && !mic.recording() && mic.level() > sampler::MIC_SILENCE_PEAK) {
            live = true;
            say("LIVE");
        }
        if (played < static_cast<std::size_t>(steps_requested.load()) && played < chords.size()) {
            const auto& chord = chords[played++];
            for (const SDL_Scancode scancode : chord) {
                app->event(loop, key(scancode, true));
            }
            for (auto it = chord.rbegin(); it != chord.rend(); ++it) {
                app->event(loop, key(*it, false));
            }
            say("STEP " + app->model.sample_status);
        }
    }
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    app->event(loop, quit);
    say("CLOSED " + app->model.status_line);
    app.reset();
    say("DONE");
    return 0;
}
