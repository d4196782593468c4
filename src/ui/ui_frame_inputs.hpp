// UiFrameInputs: what one interface frame reads besides the tracker model.
#pragma once

#include "ui/help_overlay.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace quillmoth::ui {

// Seconds since the Unix epoch that drive the marquee of an overflowing cursor cell. Absent: the widget
// reads the wall clock itself. Tests pass a fixed time.
using MarqueeTime = std::optional<double>;

// The MIDI input's text while no input port is known: the router's own text before it finds one.
inline constexpr std::string_view NO_MIDI_INPUT_PORT = "NO USB MIDI IN";

// Filled by the application for every frame from the input layer, the audio bridge and the MIDI router.
struct UiFrameInputs {
    bool shift_held = false;        // lights "SHF" and shows the screen-map overlay
    bool edit_held = false;         // lights "EDT"
    bool option_held = false;       // lights "OPT"
    bool play_held = false;         // lights "PLY" (so does the model's transport flag)
    std::string_view audio_status;  // the audio bridge's status text, for the project screen
    // The MIDI router's input status text ("IN #0: {port name}", "USB STANDBY ([M] SIMULATE)"), for the
    // project screen's channel row.
    std::string_view midi_input_port = NO_MIDI_INPUT_PORT;
    MarqueeTime clock_seconds;
    // The newest project or sample status while the header shows it (the model's HeaderStatus at the
    // frame's time), and whether it is an error.
    std::optional<std::string_view> header_status{};
    bool header_status_error = false;
    // The key reference the help overlay lists while the model's help_open is set.
    std::span<const HelpRow> help_rows{};
};

}  // namespace quillmoth::ui
