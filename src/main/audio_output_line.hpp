// The one line the program prints at start-up about its audio output: the path taken and why.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quillmoth::app {

// From the bridge's first status, whether the clock plays, the host it settled on and the hosts it passed
// over for having no device (all upper-case):
//   "Audio output: PULSE 48kHz/256f (the default device of PULSE; no device on JACK)"
//   "Audio output: CLOCK (NO AUDIO DEVICE) (no device on JACK, PULSE, ALSA; silent, keeping time, trying
//    again every 2 s)"
// and for a host whose device failed "... (the default device of PULSE failed; ...)".
std::string audio_output_line(std::string_view status, bool on_clock, std::string_view host,
                              std::span<const std::string> hosts_without_devices);

}  // namespace quillmoth::app
