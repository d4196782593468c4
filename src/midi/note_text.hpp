// Two-digit hexadecimal texts of bytes and note numbers, shared by the MIDI monitor, the screens and the
// status lines.
#pragma once

#include <cstdint>
#include <string>

namespace quillmoth::midi {

// A byte as two upper-case hexadecimal digits, as every editable value is shown: 0x3C gives "3C".
std::string format_hex_byte(std::uint8_t value);

// Display form of a phrase-step note: "C-5 3C" for 0x3C, "G-10 7F" for 0x7F, "OFF(80)" for 0x80.
std::string format_note(std::uint8_t note);

}  // namespace quillmoth::midi
