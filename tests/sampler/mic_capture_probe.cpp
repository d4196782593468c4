// Test helper program: the microphone on the real default input, driven by signals, polled at the frame rate.
//
// Usage: quillmoth_mic_capture_probe --folder DIR [--api NAME]. Lines written: "STATUS <status text>",
// "DEVICE <name>" and "RATE <capture rate>" once the input is open; "LIVE" the first time the meter rises
// above the silence level outside a take, from a running input; "RECORDING" after each SIGUSR1 (start a take); "TAKE <file name> <samples>" or
// "ERROR <text>" after each SIGUSR2 (finish the take into DIR); "DONE" after a SIGTERM, once the input has
// been closed. The manager is polled every 16 ms on absolute deadlines, as the frame loop would.
#include "sampler/mic_capture_manager.hpp"
#include "sampler/rtaudio_input_layer.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

std::atomic<int> starts_requested{0};
std::atomic<int> finishes_requested{0};
std::atomic<bool> stop_requested{false};

void request_start(int) { ++starts_requested; }
void request_finish(int) { ++finishes_requested; }
void request_stop(int) { stop_requested = true; }

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quillmoth;
    std::signal(SIGUSR1, request_start);
    std::signal(SIGUSR2, request_finish);
    std::signal(SIGTERM, request_stop);
    std::string api;
    std::string folder = "samples";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--api") {
            api = argv[i + 1];
        } else if (option == "--folder") {
            folder = argv[i + 1];
        }
    }
    {
        sampler::MicCaptureManager mic(api.empty() ? sampler::make_rtaudio_input_layer()
                                                   : sampler::make_rtaudio_input_layer(api));
        say("STATUS " + mic.status());
        say("DEVICE " + mic.device_name());
        say("RATE " + std::to_string(mic.capture_rate_hz()));
        int starts = 0;
        int finishes = 0;
        bool live = false;
        auto next = std::chrono::steady_clock::now();
        while (!stop_requested) {
            next += std::chrono::milliseconds(16);
            std::this_thread::sleep_until(next);
            mic.poll_input();
            if (!live && mic.input_running() && !mic.recording() && mic.level() > sampler::MIC_SILENCE_PEAK) {
                live = true;
                say("LIVE");
            }
            if (starts < starts_requested) {
                ++starts;
                mic.start_recording();
                say("RECORDING");
            }
            if (finishes < finishes_requested) {
                ++finishes;
                const auto result = mic.finish_recording(folder);
                say(result.ok() ? "TAKE " + result.slot->name + " " + std::to_string(result.slot->samples.size())
                                : "ERROR " + result.error);
            }
        }
    }
    say("DONE");
    return 0;
}
