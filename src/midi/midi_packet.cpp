// Monitor text of a MIDI packet.
#include "midi/midi_packet.hpp"

#include "midi/note_text.hpp"

#include <cstdio>

namespace quillmoth::midi {

namespace {

// Turns a packet into one monitor line: describe names the message from its status byte and
// appends the raw bytes that hex_bytes prints. Four realtime statuses are matched whole first,
// because their low nibble is not a channel; the rest are split into kind and channel. Three bytes
// need 9 of the 16 characters, terminator included.
std::string hex_bytes(const MidiPacket& packet, int count) {
    char text[16];
    if (count == 2) {
        std::snprintf(text, sizeof text, "%02X %02X", packet.bytes[0], packet.bytes[1]);
    } else {
        std::snprintf(text, sizeof text, "%02X %02X %02X", packet.bytes[0], packet.bytes[1], packet.bytes[2]);
    }
    return text;
}

}  // namespace

std::string MidiPacket::describe() const {
    if (len == 0) {
        return "EMPTY";
    }
    const std::uint8_t status = bytes[0];
    switch (status) {
        case 0xF8: return "RT CLOCK TICK (F8)";
        case 0xFA: return "RT CLOCK START (FA)";
        case 0xFB: return "RT CLOCK CONT (FB)";
        case 0xFC: return "RT CLOCK STOP (FC)";
        default: break;
    }
    char channel[8];
    // Channels are shown from 1, so status 0x9F gives CH16.
    std::snprintf(channel, sizeof channel, "CH%02u", static_cast<unsigned>((status & 0x0F) + 1));
    const std::string all = " [" + hex_bytes(*this, 3) + "]";
    switch (status & 0xF0) {
        case 0x90:
            if (bytes[2] > 0) {
                return std::string(channel) + " NOTE ON  " + format_note(bytes[1]) + " VEL " +
                       format_hex_byte(bytes[2]) + all;
            }
            // Velocity 0 makes a note-on a note-off in MIDI, so 90 3C 00 reads NOTE OFF.
            [[fallthrough]];
        case 0x80: return std::string(channel) + " NOTE OFF " + format_note(bytes[1]) + all;
        case 0xB0:
            return std::string(channel) + " CC #" + format_hex_byte(bytes[1]) + "   VAL " + format_hex_byte(bytes[2]) +
                   all;
        // A program change has one data byte, so the bracket leaves out the third.
        case 0xC0:
            return std::string(channel) + " PROG CHG " + format_hex_byte(bytes[1]) + " [" + hex_bytes(*this, 2) + "]";
        default: return "MIDI" + all;
    }
}

}  // namespace quillmoth::midi
