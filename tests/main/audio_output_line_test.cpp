// The start-up line about the audio output: the path taken and why, for a device and for the clock.
#include "main/audio_output_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmoth::app {
namespace {

// Runs a table of start-up states through audio_output_line and compares each whole sentence, so a
// change to wording, punctuation or host order fails the test.
TEST(AudioOutputLine, NamesThePathTheHostAndTheHostsPassedOver) {
    const struct {
        const char* status;
        // When true, the expected line ends with the silent, timekeeping and retry note; the
        // device rows have none.
        bool on_clock;
        const char* host;
        // Kept in the order the line prints them. On the clock, a host listed here had no device,
        // as ALSA in the third row; one not listed, as PULSE in the fourth, is reported as having
        // a default device that failed.
        std::vector<std::string> without_devices;
        const char* line;
    } cases[] = {
        {"JACK 48kHz/1024f", false, "JACK", {}, "Audio output: JACK 48kHz/1024f (the default device of JACK)"},
        {"PULSE 48kHz/256f RT REFUSED",
         false,
         "PULSE",
         {"JACK"},
         "Audio output: PULSE 48kHz/256f RT REFUSED (the default device of PULSE; no device on JACK)"},
        {"CLOCK (NO AUDIO DEVICE)",
         true,
         "ALSA",
         {"JACK", "PULSE", "ALSA"},
         "Audio output: CLOCK (NO AUDIO DEVICE) (no device on JACK, PULSE, ALSA; silent, keeping time, trying again "
         "every 2 s)"},
        {"CLOCK (PLAY ERR: busy)",
         true,
         "PULSE",
         {"JACK"},
         "Audio output: CLOCK (PLAY ERR: busy) (the default device of PULSE failed; no device on JACK; silent, keeping "
         "time, trying again every 2 s)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(audio_output_line(c.status, c.on_clock, c.host, c.without_devices), c.line);
    }
}

}  // namespace
}  // namespace quillmoth::app
