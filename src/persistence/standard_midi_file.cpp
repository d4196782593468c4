// Standard MIDI File bytes: variable-length deltas, channel and meta events, header and track chunks.
#include "persistence/standard_midi_file.hpp"

#include "persistence/whole_file.hpp"

#include <algorithm>
#include <array>

namespace quillmoth::persistence {
namespace {

// The largest value that fits in four groups of seven bits, 28 bits in all, which is the format's
// limit.
constexpr std::uint32_t MAX_VARIABLE_LENGTH = 0x0FFFFFFF;
constexpr std::uint32_t MAX_TEMPO = 0xFFFFFF;  // the tempo field is three bytes

// Most significant byte first, as MIDI files require on every platform: 6 is written as 00 00 00
// 06.
void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void append_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// The array type accepts only four-character literals; the fifth element is the terminating zero,
// which is not written.
void append_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(tag[i]));
    }
}

// Data bytes must have the top bit clear, because a set bit marks a status byte. Larger values
// wrap and are not clamped: 200 becomes 72.
std::uint8_t data_byte(std::uint8_t value) { return value & 0x7F; }

}  // namespace

// Splits the value into groups of seven bits, lowest first, then writes them in reverse with the
// top bit set on all but the last. 200 is 1 * 128 + 72, so the groups are 0x48 and 0x01 and the
// output is 81 48. Zero still needs one byte, hence the do-while. Values above the maximum are
// written as the maximum.
void append_variable_length(std::vector<std::uint8_t>& out, std::uint32_t value) {
    value = std::min(value, MAX_VARIABLE_LENGTH);
    std::array<std::uint8_t, 4> groups{};
    std::size_t count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 0) {
        --count;
        out.push_back(static_cast<std::uint8_t>(groups[count] | (count > 0 ? 0x80 : 0x00)));
    }
}

// Appends one event: delta time, status, then the data masked to seven bits. The status byte is
// written every time, so no event depends on the one before it. Deltas count from the previous
// event in this track, so calls must come in time order.
void SmfTrack::channel_event(std::uint32_t delta, std::uint8_t status, std::span<const std::uint8_t> data) {
    append_variable_length(bytes_, delta);
    bytes_.push_back(status);
    for (const auto byte : data) {
        bytes_.push_back(data_byte(byte));
    }
}

void SmfTrack::note_on(std::uint32_t delta, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
    const std::array<std::uint8_t, 2> data = {key, velocity};
    // The high half of the status is the message kind and the low half the channel, 0 to 15.
    // Channel 9 gives 0x99; 16 would wrap to channel 0.
    channel_event(delta, static_cast<std::uint8_t>(0x90 | (channel & 0x0F)), data);
}

void SmfTrack::note_off(std::uint32_t delta, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
    const std::array<std::uint8_t, 2> data = {key, velocity};
    channel_event(delta, static_cast<std::uint8_t>(0x80 | (channel & 0x0F)), data);
}

void SmfTrack::program_change(std::uint32_t delta, std::uint8_t channel, std::uint8_t program) {
    // Program change carries a single data byte, unlike the note and controller messages; a second
    // one would be read as part of the next event.
    const std::array<std::uint8_t, 1> data = {program};
    channel_event(delta, static_cast<std::uint8_t>(0xC0 | (channel & 0x0F)), data);
}

void SmfTrack::control_change(std::uint32_t delta, std::uint8_t channel, std::uint8_t controller, std::uint8_t value) {
    const std::array<std::uint8_t, 2> data = {controller, value};
    channel_event(delta, static_cast<std::uint8_t>(0xB0 | (channel & 0x0F)), data);
}

// The payload is copied unmasked, unlike channel data, since its length is written in front and
// its bytes may use all eight bits.
void SmfTrack::meta_event(std::uint32_t delta, std::uint8_t type, std::span<const std::uint8_t> data) {
    append_variable_length(bytes_, delta);
    bytes_.push_back(0xFF);
    bytes_.push_back(data_byte(type));
    append_variable_length(bytes_, static_cast<std::uint32_t>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
}

void SmfTrack::set_tempo(std::uint32_t delta, std::uint32_t microseconds_per_quarter) {
    // Zero is raised to 1, and anything beyond three bytes is held at the maximum so that no high
    // bits are cut off. 500000 microseconds, which is 120 quarter notes a minute, is 0x07A120 and
    // is stored as 07 A1 20.
    const auto tempo = std::clamp<std::uint32_t>(microseconds_per_quarter, 1, MAX_TEMPO);
    const std::array<std::uint8_t, 3> data = {static_cast<std::uint8_t>(tempo >> 16),
                                              static_cast<std::uint8_t>(tempo >> 8), static_cast<std::uint8_t>(tempo)};
    meta_event(delta, 0x51, data);
}

// The denominator is given as a power of two, so 6/8 time is passed as 6 and 3.
void SmfTrack::time_signature(std::uint32_t delta, std::uint8_t numerator, std::uint8_t denominator_power,
                              std::uint8_t clocks_per_click, std::uint8_t thirty_seconds_per_quarter) {
    const std::array<std::uint8_t, 4> data = {numerator, denominator_power, clocks_per_click,
                                              thirty_seconds_per_quarter};
    meta_event(delta, 0x58, data);
}

// Writes FF 2F with length 0 after the delta. It must be the last call on each track, because the
// encoder copies the events as they are and does not add it.
void SmfTrack::end_of_track(std::uint32_t delta) { meta_event(delta, 0x2F, {}); }

std::vector<std::uint8_t> encode_standard_midi_file(std::uint16_t format, std::uint16_t division,
                                                    std::span<const SmfTrack> tracks) {
    std::vector<std::uint8_t> out;
    // The header chunk takes 14 bytes: tag 4, length 4, data 6. Each track adds 8 for its own tag
    // and length, so tracks of 10 and 20 bytes make 14 + 18 + 28 = 60, and one allocation is
    // enough.
    std::size_t total = 14;
    for (const auto& track : tracks) {
        total += 8 + track.events().size();
    }
    out.reserve(total);
    append_tag(out, "MThd");
    // The length covers only the three 16-bit fields that follow, not the tag or the length
    // itself.
    append_u32(out, 6);
    append_u16(out, format);
    append_u16(out, static_cast<std::uint16_t>(tracks.size()));
    append_u16(out, division);
    for (const auto& track : tracks) {
        append_tag(out, "MTrk");
        append_u32(out, static_cast<std::uint32_t>(track.events().size()));
        out.insert(out.end(), track.events().begin(), track.events().end());
    }
    return out;
}

std::optional<std::string> write_standard_midi_file(const std::filesystem::path& path,
                                                    std::span<const std::uint8_t> bytes) {
    // Through a sibling temporary file, so an interrupted export never leaves a torn song.mid behind.
    return write_whole_file_atomically(path, bytes);
}

}  // namespace quillmoth::persistence
