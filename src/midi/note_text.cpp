// Hexadecimal byte and note texts.
#include "midi/note_text.hpp"

#include <array>
#include <cstdio>

namespace quillmoth::midi {

// Formats bytes and note numbers as short fixed-pattern texts for display, each built in a local
// buffer and returned as a string.
std::string format_hex_byte(std::uint8_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
    return text;
}

std::string format_note(std::uint8_t note) {
    static constexpr std::array<const char*, 12> NAMES = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                          "F#", "G-", "G#", "A-", "A#", "B-"};
    char text[16];
    // MIDI notes end at 127, which gives G-10 7F; 128 gives OFF(80).
    if (note >= 128) {
        std::snprintf(text, sizeof text, "OFF(%02X)", static_cast<unsigned>(note));
    } else {
        // Octaves count from 0 at note 0: 69 has remainder 9 and quotient 5, giving A-5 45.
        std::snprintf(text, sizeof text, "%s%u %02X", NAMES[note % 12], static_cast<unsigned>(note / 12),
                      static_cast<unsigned>(note));
    }
    return text;
}

}  // namespace quillmoth::midi
