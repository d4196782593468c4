// Raw WAV files byte by byte, so tests control every header field, including broken ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmoth::test {

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr std::uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

struct WavFormat {
    std::uint16_t format_tag = WAVE_FORMAT_PCM;  // extensible carries PCM or float in its sub-format
    bool extensible_float = false;               // sub-format of an extensible header
    std::uint16_t channels = 1;
    std::uint32_t rate = 48000;
    std::uint16_t bits = 16;
};

// Appends one sample in the file's encoding: `value` is the stored integer (8-bit data is given
// centred, -128..127, and stored unsigned) or, for float formats, the float value.
void append_int_sample(std::vector<std::uint8_t>& data, const WavFormat& format, std::int64_t value);
void append_float_sample(std::vector<std::uint8_t>& data, float value);

// RIFF/WAVE with a format chunk and one data chunk holding `data`; `declared_data_size` overrides the
// data chunk's size field (for truncated files).
std::string build_wav(const WavFormat& format, const std::vector<std::uint8_t>& data,
                      std::int64_t declared_data_size = -1);

// Mono or interleaved samples as integers in that format's sample encoding.
std::string build_int_wav(const WavFormat& format, const std::vector<std::int64_t>& samples);
std::string build_float_wav(const WavFormat& format, const std::vector<float>& samples);

}  // namespace quillmoth::test
