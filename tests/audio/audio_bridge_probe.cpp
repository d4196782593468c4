// Test helper program: opens the audio bridge on the real default host and plays a note through it.
//
// Usage: quillmoth_audio_bridge_probe [--api NAME] [--seconds S]. Lines written: "STATUS <status text>"
// once the bridge is open, "PLAYING" once the first preview note is queued, then "DONE" after S seconds
// (default 60) or a SIGTERM, once the bridge has been destroyed. The note (a plain default-instrument C on track 0, over
// the default mixer strips) is struck again every 200 ms so the output never decays to silence.
#include "audio/audio_bridge.hpp"
#include "audio/rtaudio_device_layer.hpp"
#include "state/tracker_model.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

std::atomic<bool> stop_requested{false};

void request_stop(int) { stop_requested = true; }

}  // namespace

int main(int argc, char** argv) {
    using namespace quillmoth;
    using namespace std::chrono_literals;
    std::signal(SIGTERM, request_stop);
    std::string api;
    double seconds = 60.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--api") {
            api = argv[i + 1];
        } else if (option == "--seconds") {
            seconds = std::atof(argv[i + 1]);
        }
    }
    {
        auto bridge = api.empty() ? std::make_unique<audio::AudioBridge>()
                                  : std::make_unique<audio::AudioBridge>(audio::make_rtaudio_device_layer(api));
        std::printf("STATUS %s\n", bridge->status().c_str());
        std::fflush(stdout);

        auto model = std::make_unique<state::TrackerModel>();
        model->queue_full_audio_sync();
        bridge->send_all(model->pending_commands);
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        bool announced = false;
        while (std::chrono::steady_clock::now() < end && !stop_requested) {
            bridge->send(state::PreviewNoteOn{.track = 0, .instrument = 0, .note = 60, .velocity = 100});
            if (!announced) {
                std::printf("PLAYING\n");
                std::fflush(stdout);
                announced = true;
            }
            std::this_thread::sleep_for(200ms);
            (void)bridge->poll_telemetry();
        }
    }
    std::printf("DONE\n");
    return 0;
}
