// Key-to-sound latency at a JACK client: presses an X key with xdotool and times the first JACK period
// in which the program's output is not silent (above -100 dBFS), once the output has been silent for a
// while. Run by scripts/measure-window.sh; prints one line per press and the median.
//
//   quillmoth_jack_onset TRIALS X_KEYCODE LEFT_PORT RIGHT_PORT
#include <jack/jack.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto SILENCE_BEFORE_PRESS = 600ms;
// Longest wait for the output to become quiet before a press. Running past it ends the whole run
// with an error, whereas a press that brings no sound only loses that one trial.
constexpr auto SILENCE_TIMEOUT = 30s;
constexpr auto ONSET_TIMEOUT = 2s;
// Silence is below -100 dBFS: a reverb tail decays towards zero for a long time before it reaches it.
constexpr float SILENCE_LEVEL = 1e-5f;

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Shared between the JACK process callback and the main thread, so the fields they both change are
// atomics and the callback never takes a lock. The main thread clears onset_ns and sets armed; the
// first sounding period clears armed and stores its time. The zero in last_sound_ns makes an
// output that has not sounded yet count as long silent.
struct Probe {
    std::array<jack_port_t*, 2> inputs{};
    std::atomic<std::int64_t> last_sound_ns{0};
    std::atomic<std::int64_t> onset_ns{0};
    std::atomic<bool> armed{false};
};

// Runs once per JACK period. The time is taken when the callback has scanned its buffers, not at
// the sample where the sound starts, so a result is no finer than one period: 256 frames at 48000
// Hz would be 5.33 ms.
int process(jack_nframes_t frames, void* arg) {
    auto& probe = *static_cast<Probe*>(arg);
    bool sound = false;
    for (jack_port_t* port : probe.inputs) {
        const auto* samples = static_cast<const float*>(jack_port_get_buffer(port, frames));
        sound = sound || std::any_of(samples, samples + frames, [](float x) { return std::fabs(x) > SILENCE_LEVEL; });
    }
    if (sound) {
        const std::int64_t t = now_ns();
        probe.last_sound_ns.store(t);
        // The exchange disarms in the same step as it tests, so only the first sounding period
        // after a press sets the onset; later ones just refresh last_sound_ns.
        if (probe.armed.exchange(false)) {
            probe.onset_ns.store(t);
        }
    }
    return 0;
}

// Returns the milliseconds from before the fork until xdotool has exited, so process start-up is
// included.
double press_key(const std::string& keycode) {
    const std::int64_t start = now_ns();
    const pid_t child = fork();
    if (child == 0) {
        execlp("xdotool", "xdotool", "key", keycode.c_str(), static_cast<char*>(nullptr));
        // Reached only if execlp fails. _exit ends the child without flushing the stdio buffers
        // copied from the parent, which would print pending output twice.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return static_cast<double>(now_ns() - start) / 1e6;
}

// Takes a copy, so sorting leaves the caller's order alone. The input must not be empty; an even
// count averages the middle two, so four values use indices 1 and 2.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s TRIALS X_KEYCODE LEFT_PORT RIGHT_PORT\n", argv[0]);
        return 2;
    }
    const int trials = std::atoi(argv[1]);
    const std::string keycode = argv[2];
    jack_status_t status{};
    // JackNoStartServer makes the open fail when no server is running instead of launching one.
    jack_client_t* client = jack_client_open("quillmoth_onset", JackNoStartServer, &status);
    if (client == nullptr) {
        std::fprintf(stderr, "no JACK server (status 0x%x)\n", static_cast<unsigned>(status));
        return 1;
    }
    Probe probe;
    probe.inputs = {jack_port_register(client, "in_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0),
                    jack_port_register(client, "in_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0)};
    // JACK wants the callback set before activation, and ports can be connected only once the
    // client is active, hence this order.
    jack_set_process_callback(client, process, &probe);
    if (jack_activate(client) != 0 || jack_connect(client, argv[3], jack_port_name(probe.inputs[0])) != 0 ||
        jack_connect(client, argv[4], jack_port_name(probe.inputs[1])) != 0) {
        std::fprintf(stderr, "cannot connect %s and %s\n", argv[3], argv[4]);
        return 1;
    }
    std::printf("JACK period %u frames at %u Hz\n", jack_get_buffer_size(client), jack_get_sample_rate(client));

    // The fixed seed repeats the same series of extra waits, 0 to 50 ms, on every run.
    std::mt19937 jitter(1234);  // presses fall at every phase of the period
    std::uniform_int_distribution<int> extra_ms(0, 50);
    std::vector<double> latencies;
    std::vector<double> xdotool_times;
    for (int trial = 0; trial < trials; ++trial) {
        const auto silence_deadline = Clock::now() + SILENCE_TIMEOUT;
        // Each sounding period moves last_sound_ns forward, so the 600 ms must pass without a
        // break.
        while (now_ns() - probe.last_sound_ns.load() < std::chrono::nanoseconds(SILENCE_BEFORE_PRESS).count()) {
            if (Clock::now() > silence_deadline) {
                std::fprintf(stderr, "the output never fell silent\n");
                return 1;
            }
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(extra_ms(jitter)));
        // Cleared before arming; the other way round, an onset stored in between would be wiped.
        probe.onset_ns.store(0);
        // Taken before xdotool starts, so the latency includes the time it needs to launch and
        // send the key.
        const std::int64_t pressed = now_ns();
        probe.armed.store(true);
        xdotool_times.push_back(press_key(keycode));
        const auto onset_deadline = Clock::now() + ONSET_TIMEOUT;
        // The polling step does not blur the result, because the callback has already recorded the
        // onset time. The two seconds start only after xdotool has exited.
        while (probe.onset_ns.load() == 0 && Clock::now() < onset_deadline) {
            std::this_thread::sleep_for(200us);
        }
        // A sound that arrives after the timeout must not be taken for this press.
        probe.armed.store(false);
        const std::int64_t onset = probe.onset_ns.load();
        if (onset == 0) {
            std::printf("press %d: no sound within %lld ms\n", trial + 1,
                        static_cast<long long>(std::chrono::milliseconds(ONSET_TIMEOUT).count()));
            continue;
        }
        const double ms = static_cast<double>(onset - pressed) / 1e6;
        latencies.push_back(ms);
        std::printf("press %d: %.2f ms (xdotool ran %.2f ms)\n", trial + 1, ms, xdotool_times.back());
    }
    // Ends the callbacks before probe, which they reach through a raw pointer, goes out of scope.
    jack_client_close(client);
    // median and the min and max below need at least one value.
    if (latencies.empty()) {
        return 1;
    }
    std::printf("key-to-sound median %.2f ms over %zu presses (min %.2f, max %.2f); xdotool itself median %.2f ms\n",
                median(latencies), latencies.size(), *std::min_element(latencies.begin(), latencies.end()),
                *std::max_element(latencies.begin(), latencies.end()), median(xdotool_times));
    return 0;
}
