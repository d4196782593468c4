// WavLayout: where a RIFF/WAVE file keeps its sample rate and its data, read from the chunk headers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace quillmoth::sampler {

// Offsets and sizes in bytes from the start of the file.
struct WavLayout {
    std::uint32_t sample_rate = 0;         // as the format chunk states it
    std::uint64_t sample_rate_offset = 0;  // of that little-endian 32-bit field
    std::uint64_t data_offset = 0;         // first byte of the data chunk's samples
    std::uint64_t data_declared = 0;       // the data chunk's size field
    std::uint64_t file_size = 0;

    // The data bytes the file really holds: the declared ones, or fewer when the file ends early.
    std::uint64_t data_present() const noexcept {
        const std::uint64_t after_header = file_size > data_offset ? file_size - data_offset : 0;
        return data_declared < after_header ? data_declared : after_header;
    }
    // True when the file ends before the data chunk does (a cut-off file, or a streamed one whose
    // writer never filled in the size).
    bool data_cut_short() const noexcept { return data_present() < data_declared; }
};

// Walks the chunks of a little-endian RIFF/WAVE file up to its data chunk. Nothing when the file cannot
// be read, is not RIFF/WAVE or has no format chunk before a data chunk: the WAV reader then says why.
// Main thread; reads only the headers.
std::optional<WavLayout> read_wav_layout(const std::filesystem::path& path);

// Up to `count` bytes from `offset` (fewer at the end of the file, none when it cannot be read).
std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path, std::uint64_t offset, std::size_t count);

}  // namespace quillmoth::sampler
