// MidiPacket: the four-byte value in which every MIDI message travels inside the program.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

namespace quillmoth::midi {

struct MidiPacket {
    std::array<std::uint8_t, 3> bytes{};  // status, data 1, data 2; bytes beyond len are 0
    std::uint8_t len = 0;                 // valid bytes, 1..3; 0 means no message

    static constexpr MidiPacket of(std::uint8_t status) { return {{status, 0, 0}, 1}; }
    static constexpr MidiPacket of(std::uint8_t status, std::uint8_t data1) { return {{status, data1, 0}, 2}; }
    static constexpr MidiPacket of(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        return {{status, data1, data2}, 3};
    }

    // One-line monitor text, e.g. "CH01 NOTE ON  C-5 3C VEL 64 [90 3C 64]". Main thread only (allocates).
    std::string describe() const;

    friend constexpr bool operator==(const MidiPacket&, const MidiPacket&) = default;
};
static_assert(sizeof(MidiPacket) == 4);
static_assert(std::is_trivially_copyable_v<MidiPacket>);

}  // namespace quillmoth::midi
