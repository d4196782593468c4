// SampleUploadChunk: 64 samples of one slot on their way to the engine, and the cutting of a slot into them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace quillmoth::sampler {

inline constexpr std::size_t UPLOAD_CHUNK_SAMPLES = 64;
inline constexpr std::size_t UPLOAD_RING_CAPACITY = 16384;  // chunks; the audio bridge creates the ring

struct SampleUploadChunk {
    std::array<float, UPLOAD_CHUNK_SAMPLES> samples{};  // entries beyond len are 0
    std::uint32_t offset = 0;                           // index in the slot of samples[0]
    std::uint32_t total_len = 0;                        // sample count of the whole upload
    std::uint8_t slot = 0;                              // target slot 0..15
    std::uint8_t len = 0;                               // valid entries, 1..64 (0: the slot is emptied)
};
static_assert(std::is_trivially_copyable_v<SampleUploadChunk>);

// Number of chunks an upload of n samples is cut into (0 for an empty slot, which has no audio to cut).
constexpr std::size_t upload_chunk_count(std::size_t sample_count) {
    return (sample_count + UPLOAD_CHUNK_SAMPLES - 1) / UPLOAD_CHUNK_SAMPLES;
}

// The chunk that empties `slot` in the engine: no samples, total_len 0, so the engine's length for the
// slot becomes 0 and nothing of the audio it held there plays again.
constexpr SampleUploadChunk make_emptying_chunk(std::uint8_t slot) {
    SampleUploadChunk chunk;
    chunk.slot = slot;
    return chunk;
}

// Chunk `index` (0-based, below upload_chunk_count) of an upload of `samples` into `slot`:
// offset 64 x index, the piece padded with zeros, total_len = samples.size().
SampleUploadChunk make_upload_chunk(std::uint8_t slot, std::span<const float> samples, std::size_t index);

}  // namespace quillmoth::sampler
