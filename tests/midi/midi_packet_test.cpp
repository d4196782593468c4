// Monitor texts of MIDI packets, worked out by hand from the text forms.
#include "midi/midi_packet.hpp"

#include <gtest/gtest.h>

namespace quillmoth::midi {
namespace {

// Pairs a packet with the exact monitor text expected of it; the test runs a table of these pairs
// through describe().
struct DescribeCase {
    MidiPacket packet;
    // Padding counts too: NOTE ON has an extra space so its columns line up with NOTE OFF.
    const char* text;
};

TEST(MidiPacket, DescribesEveryKindOfMessage) {
    // Channel is the low status nibble plus one, so 8F gives CH16. Note 7F is 127 = 10 * 12 + 7,
    // hence G-10. A 90 status with velocity 0 must read NOTE OFF.
    const DescribeCase cases[] = {
        {MidiPacket{}, "EMPTY"},
        {MidiPacket{{0x90, 0x3C, 0x64}, 0}, "EMPTY"},  // len 0 wins whatever the bytes hold
        {MidiPacket::of(0xF8), "RT CLOCK TICK (F8)"},
        {MidiPacket::of(0xFA), "RT CLOCK START (FA)"},
        {MidiPacket::of(0xFB), "RT CLOCK CONT (FB)"},
        {MidiPacket::of(0xFC), "RT CLOCK STOP (FC)"},
        {MidiPacket::of(0x90, 0x3C, 0x64), "CH01 NOTE ON  C-5 3C VEL 64 [90 3C 64]"},
        {MidiPacket::of(0x90, 0x3C, 0x00), "CH01 NOTE OFF C-5 3C [90 3C 00]"},
        {MidiPacket::of(0x8F, 0x7F, 0x40), "CH16 NOTE OFF G-10 7F [8F 7F 40]"},
        {MidiPacket::of(0x99, 0x80, 0x01), "CH10 NOTE ON  OFF(80) VEL 01 [99 80 01]"},
        {MidiPacket::of(0xB2, 0x47, 0x7F), "CH03 CC #47   VAL 7F [B2 47 7F]"},
        {MidiPacket::of(0xCF, 0x05), "CH16 PROG CHG 05 [CF 05]"},
        {MidiPacket::of(0xE0, 0x00, 0x40), "MIDI [E0 00 40]"},
        {MidiPacket::of(0xA1, 0x3C, 0x10), "MIDI [A1 3C 10]"},
        {MidiPacket::of(0xD4, 0x22), "MIDI [D4 22 00]"},
        {MidiPacket::of(0xFE), "MIDI [FE 00 00]"},
    };
    for (const auto& c : cases) {
        // EXPECT_EQ does not stop at a mismatch, so later rows still run.
        EXPECT_EQ(c.packet.describe(), c.text);
    }
}

}  // namespace
}  // namespace quillmoth::midi
