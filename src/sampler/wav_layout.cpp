// The RIFF chunk walk behind WavLayout.
#include "sampler/wav_layout.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <system_error>

namespace quillmoth::sampler {
namespace {

// Putting the value together byte by byte gives the same result on any host byte order. The bytes
// 80 BB 00 00 give 0xBB80, which is 48000.
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// True only when all `count` bytes arrived; after a short read `out` may be partly overwritten.
bool read_at(std::ifstream& in, std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    // A read that ran into the end of the file leaves the stream failed, and a seek would then
    // fail too, so the flags go first.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(in.gcount()) == count;
}

// Format chunk: tag (2), channels (2), sample rate (4), ...
constexpr std::uint64_t FORMAT_RATE_OFFSET = 4;
constexpr std::uint32_t FORMAT_MIN_SIZE = 16;

}  // namespace

std::optional<WavLayout> read_wav_layout(const std::filesystem::path& path) {
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    if (error || !in) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 12> riff{};
    if (!read_at(in, 0, riff.data(), riff.size()) || std::memcmp(riff.data(), "RIFF", 4) != 0 ||
        std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    WavLayout layout;
    layout.file_size = size;
    bool have_format = false;
    // Each chunk is an id, a 32-bit size and its bytes, padded to an even length.
    for (std::uint64_t at = riff.size(); at + 8 <= size;) {
        std::array<std::uint8_t, 8> header{};
        if (!read_at(in, at, header.data(), header.size())) {
            return std::nullopt;
        }
        const std::uint32_t chunk_size = le32(header.data() + 4);
        const std::uint64_t body = at + header.size();
        // A format chunk below 16 bytes is passed over like an unknown one, so a data chunk after
        // it finds no format.
        if (std::memcmp(header.data(), "fmt ", 4) == 0 && chunk_size >= FORMAT_MIN_SIZE) {
            std::array<std::uint8_t, 4> rate{};
            if (!read_at(in, body + FORMAT_RATE_OFFSET, rate.data(), rate.size())) {
                return std::nullopt;
            }
            layout.sample_rate = le32(rate.data());
            // With the format chunk first in the file, at 12, its body starts at 20 and this is
            // 24.
            layout.sample_rate_offset = body + FORMAT_RATE_OFFSET;
            have_format = true;
        } else if (std::memcmp(header.data(), "data", 4) == 0) {
            if (!have_format) {
                return std::nullopt;
            }
            layout.data_offset = body;
            // Taken as declared, even when it reaches past the end of the file; data_present()
            // does the limiting.
            layout.data_declared = chunk_size;
            return layout;
        }
        // The sum is 64-bit, so a huge size field cannot wrap it back into the file; it ends the
        // loop instead. A chunk at 36 with size 5 has its body at 44, and the next header is at
        // 50.
        at = body + chunk_size + (chunk_size & 1u);
    }
    return std::nullopt;
}

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path, std::uint64_t offset, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(count);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    // After a short read gcount() says how many bytes are real; the zeros behind them are cut off.
    bytes.resize(in ? count : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

}  // namespace quillmoth::sampler
