// Little-endian WAV assembly for tests.
#include "wav_builder.hpp"

#include <bit>

namespace quillmoth::test {
namespace {

// Encodes samples into a byte vector, then wraps that vector in RIFF, format and data chunks held
// in a string. The integer and float builders run both steps, while build_wav also takes bytes
// prepared elsewhere. Multi-byte values are split by shifting, low byte first, so the output does
// not depend on the host's byte order.
void put_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

}  // namespace

void append_int_sample(std::vector<std::uint8_t>& data, const WavFormat& format, std::int64_t value) {
    const int bytes = format.bits / 8;
    std::uint64_t raw = static_cast<std::uint64_t>(value);
    if (format.bits == 8) {
        // Shifts the centred range to unsigned: -128 becomes 0, 0 becomes 128 and 127 becomes 255.
        raw = static_cast<std::uint64_t>(value + 128);
    }
    for (int i = 0; i < bytes; ++i) {
        data.push_back(static_cast<std::uint8_t>((raw >> (8 * i)) & 0xFF));
    }
}

void append_float_sample(std::vector<std::uint8_t>& data, float value) {
    // Takes the bit pattern, not a converted number: 1.0f is 0x3F800000 and is stored as 00 00 80
    // 3F.
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        data.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
}

std::string build_wav(const WavFormat& format, const std::vector<std::uint8_t>& data, std::int64_t declared_data_size) {
    const bool extensible = format.format_tag == WAVE_FORMAT_EXTENSIBLE;
    // 40 is the 16 basic bytes, the 2-byte extension size and the 22 bytes it announces.
    const std::uint32_t fmt_size = extensible ? 40 : 16;
    const std::uint32_t block_align = format.channels * (format.bits / 8);
    std::string fmt;
    put_le(fmt, format.format_tag, 2);
    put_le(fmt, format.channels, 2);
    put_le(fmt, format.rate, 4);
    put_le(fmt, format.rate * block_align, 4);
    put_le(fmt, block_align, 2);
    put_le(fmt, format.bits, 2);
    if (extensible) {
        put_le(fmt, 22, 2);           // extension size
        put_le(fmt, format.bits, 2);  // valid bits
        put_le(fmt, format.channels == 1 ? 0x4 : 0x3, 4);
        // Sub-format GUID: xxxxxxxx-0000-0010-8000-00aa00389b71 with PCM (1) or float (3) first.
        put_le(fmt, format.extensible_float ? 3 : 1, 4);
        // The explicit length is needed because the literal starts with a NUL, which would
        // otherwise end the string at once.
        fmt += std::string("\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 12);
    }
    const std::uint64_t data_size =
        declared_data_size >= 0 ? static_cast<std::uint64_t>(declared_data_size) : data.size();
    std::string out = "RIFF";
    // Counts everything after this field, including the pad byte of an odd data size: 3 data bytes
    // under a 16-byte format chunk give 4 + 8 + 16 + 8 + 3 + 1 = 40.
    put_le(out, 4 + 8 + fmt_size + 8 + data_size + (data_size % 2), 4);
    out += "WAVE";
    out += "fmt ";
    put_le(out, fmt_size, 4);
    out += fmt;
    out += "data";
    put_le(out, data_size, 4);
    out.append(data.begin(), data.end());
    // With an overridden size the file ends right after the given bytes, unpadded.
    if (declared_data_size < 0 && data.size() % 2 == 1) {
        out.push_back('\0');
    }
    return out;
}

std::string build_int_wav(const WavFormat& format, const std::vector<std::int64_t>& samples) {
    std::vector<std::uint8_t> data;
    for (const auto value : samples) {
        append_int_sample(data, format, value);
    }
    return build_wav(format, data);
}

std::string build_float_wav(const WavFormat& format, const std::vector<float>& samples) {
    std::vector<std::uint8_t> data;
    for (const float value : samples) {
        append_float_sample(data, value);
    }
    return build_wav(format, data);
}

}  // namespace quillmoth::test
