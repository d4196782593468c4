// Cutting a slot's audio into upload chunks (producer side, main thread).
#include "sampler/sample_upload_chunk.hpp"

#include <algorithm>
#include <cassert>

namespace quillmoth::sampler {

// Copies one piece of a slot's audio into a self-contained chunk that carries its slot, its
// position and the total length.
SampleUploadChunk make_upload_chunk(std::uint8_t slot, std::span<const float> samples, std::size_t index) {
    assert(index < upload_chunk_count(samples.size()));
    const std::size_t begin = index * UPLOAD_CHUNK_SAMPLES;
    // The last chunk takes what remains. An index in range keeps begin below the size, so the
    // subtraction cannot wrap.
    const std::size_t count = std::min(UPLOAD_CHUNK_SAMPLES, samples.size() - begin);
    SampleUploadChunk chunk;
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(begin), count, chunk.samples.begin());
    chunk.offset = static_cast<std::uint32_t>(begin);
    chunk.total_len = static_cast<std::uint32_t>(samples.size());
    chunk.slot = slot;
    chunk.len = static_cast<std::uint8_t>(count);
    return chunk;
}

}  // namespace quillmoth::sampler
