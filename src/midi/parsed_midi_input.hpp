// ParsedMidiInput: the note and controller events the MIDI router hands to the model.
#pragma once

#include <cstdint>
#include <variant>

namespace quillmoth::midi {

// Three kinds of MIDI event as plain values, held one at a time in a variant, so a consumer has to
// dispatch on the alternative; the ranges beside the fields are conventions the types do not
// enforce.
struct NoteOn {
    std::uint8_t channel = 0;   // 0..15
    std::uint8_t note = 0;      // 0..127
    // Starts at 1, so a default-constructed NoteOn already lies inside its own range.
    std::uint8_t velocity = 1;  // 1..127
    friend bool operator==(const NoteOn&, const NoteOn&) = default;
};
struct NoteOff {
    std::uint8_t channel = 0;  // 0..15
    std::uint8_t note = 0;     // 0..127
    friend bool operator==(const NoteOff&, const NoteOff&) = default;
};
struct ControlChange {
    std::uint8_t channel = 0;     // 0..15
    std::uint8_t controller = 0;  // 0..127
    std::uint8_t value = 0;       // 0..127
    friend bool operator==(const ControlChange&, const ControlChange&) = default;
};

using ParsedMidiInput = std::variant<NoteOn, NoteOff, ControlChange>;

}  // namespace quillmoth::midi
