// A small Standard MIDI File writer: tracks of delta-timed events, the file's bytes, and writing it out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillmoth::persistence {

// One MTrk chunk under construction. Every event is written with its own status byte (no running
// status); delta times are in ticks of the file's division. Channels are 0-15, data bytes 0-127 (higher
// bits are cut off so the file stays well formed).
class SmfTrack {
public:
    void note_on(std::uint32_t delta, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity);
    void note_off(std::uint32_t delta, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity);
    void program_change(std::uint32_t delta, std::uint8_t channel, std::uint8_t program);
    void control_change(std::uint32_t delta, std::uint8_t channel, std::uint8_t controller, std::uint8_t value);
    // FF 51 03: microseconds per quarter note, limited to 1 .. 16777215.
    void set_tempo(std::uint32_t delta, std::uint32_t microseconds_per_quarter);
    // FF 58 04 nn dd cc bb.
    void time_signature(std::uint32_t delta, std::uint8_t numerator, std::uint8_t denominator_power,
                        std::uint8_t clocks_per_click, std::uint8_t thirty_seconds_per_quarter);
    // FF 2F 00. Nothing may follow it.
    void end_of_track(std::uint32_t delta);
    void meta_event(std::uint32_t delta, std::uint8_t type, std::span<const std::uint8_t> data);

    // The event bytes (without the MTrk header).
    const std::vector<std::uint8_t>& events() const noexcept { return bytes_; }

private:
    void channel_event(std::uint32_t delta, std::uint8_t status, std::span<const std::uint8_t> data);
    std::vector<std::uint8_t> bytes_;
};

// A delta time as a variable-length quantity: 7 bits a byte, most significant first, continuation bit
// on every byte but the last; values above 0x0FFFFFFF are limited to it (the format's largest).
void append_variable_length(std::vector<std::uint8_t>& out, std::uint32_t value);

// "MThd", length 6, format, track count, division (ticks per quarter note), then one "MTrk" per track.
std::vector<std::uint8_t> encode_standard_midi_file(std::uint16_t format, std::uint16_t division,
                                                    std::span<const SmfTrack> tracks);

// Creates or replaces the file (the old one stays whole if writing fails). The system's description of
// a failure, nullopt on success.
std::optional<std::string> write_standard_midi_file(const std::filesystem::path& path,
                                                    std::span<const std::uint8_t> bytes);

}  // namespace quillmoth::persistence
