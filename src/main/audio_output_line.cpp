// The start-up line about the audio output.
#include "main/audio_output_line.hpp"

#include "audio/output_supervisor.hpp"

#include <algorithm>
#include <chrono>

namespace quillmoth::app {

// Builds the bracketed reason from up to three parts, in a fixed order: the default device, the
// hosts without devices, the clock's retry note. Each joins with "; " only when text precedes it.
std::string audio_output_line(std::string_view status, bool on_clock, std::string_view host,
                              std::span<const std::string> hosts_without_devices) {
    std::string without_devices;
    for (const auto& name : hosts_without_devices) {
        without_devices += (without_devices.empty() ? "no device on " : ", ") + name;
    }
    // A host on this list had no device that could fail, so the default-device part is dropped and
    // the list opens the reason.
    const bool host_had_none =
        std::find(hosts_without_devices.begin(), hosts_without_devices.end(), host) != hosts_without_devices.end();
    std::string why;
    if (!host_had_none) {
        why = "the default device of " + std::string(host) + (on_clock ? " failed" : "");
    }
    if (!without_devices.empty()) {
        why += (why.empty() ? "" : "; ") + without_devices;
    }
    if (on_clock) {
        // Read from the timing defaults, cut to whole seconds.
        const auto interval =
            std::chrono::duration_cast<std::chrono::seconds>(audio::OutputWatchTiming{}.reopen_interval);
        why += (why.empty() ? "" : "; ") + std::string("silent, keeping time, trying again every ") +
               std::to_string(interval.count()) + " s";
    }
    return "Audio output: " + std::string(status) + " (" + why + ")";
}

}  // namespace quillmoth::app
