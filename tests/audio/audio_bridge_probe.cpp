// Test helper program: opens the audio bridge on the real default host and plays a note (and the clock) through it.
//
// Usage: quillmoth_audio_bridge_probe [--api NAME] [--seconds S]. Lines written: "STATUS <status text>"
// once the bridge is open and again whenever the status changes, "LINE <start-up line>" (the program's
// audio output line), "PLAYING" once the first preview note is queued, "TICKS <seconds> <tick count>"
// about every 20 ms once the transport plays (the system's monotonic clock in seconds, which the test's
// steady clock shares; 120 bpm, 6 ticks a step: 48 ticks a second), then "DONE" after S seconds (default 60) or a
// SIGTERM, once the bridge has been destroyed. The note (a plain default-instrument C on track 0, over
// the default mixer strips) is struck again every 200 ms so the output never decays to silence.
#include "audio/audio_bridge.hpp"
#include "audio/rtaudio_device_layer.hpp"
#include "main/audio_output_line.hpp"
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
    using Clock = std::chrono::steady_clock;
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
    const auto start = Clock::now();
    {
        auto bridge = api.empty() ? std::make_unique<audio::AudioBridge>()
                                  : std::make_unique<audio::AudioBridge>(audio::make_rtaudio_device_layer(api));
        std::printf("STATUS %s\n", bridge->status().c_str());
        std::printf("LINE %s\n", app::audio_output_line(bridge->status(), bridge->uses_fallback_clock(),
                                                        bridge->first_host(), bridge->hosts_without_devices())
                                     .c_str());
        std::fflush(stdout);

        auto model = std::make_unique<state::TrackerModel>();
        model->queue_full_audio_sync();
        bridge->send_all(model->pending_commands);
        bridge->send(state::SetTempo{.even_step_ticks = 6, .odd_step_ticks = 6, .bpm = 120.0f});
        bridge->send(state::Transport{.start_row = 0, .playing = true});
        const auto end = start + std::chrono::duration<double>(seconds);
        auto next_note = Clock::now();
        bool announced = false;
        while (Clock::now() < end && !stop_requested) {
            if (Clock::now() >= next_note) {
                bridge->send(state::PreviewNoteOn{.track = 0, .instrument = 0, .note = 60, .velocity = 100});
                next_note += 200ms;
                if (!announced) {
                    std::printf("PLAYING\n");
                    announced = true;
                }
            }
            if (bridge->poll_status()) {
                std::printf("STATUS %s\n", bridge->status().c_str());
            }
            if (bridge->poll_telemetry() && bridge->latest().playing) {
                std::printf("TICKS %.4f %llu\n", std::chrono::duration<double>(Clock::now().time_since_epoch()).count(),
                            static_cast<unsigned long long>(bridge->latest().tick_count));
            }
            std::fflush(stdout);
            std::this_thread::sleep_for(20ms);
        }
    }
    std::printf("DONE\n");
    return 0;
}
