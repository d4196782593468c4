// The engine's sample pool and the consumer side of the upload protocol.
#include "sampler/preallocated_sample_pool.hpp"

#include <algorithm>

namespace quillmoth::sampler {

PreallocatedSamplePool::PreallocatedSamplePool()
    : words_(new std::atomic<std::uint32_t>[NUM_SAMPLE_SLOTS * SAMPLE_SLOT_CAPACITY]()) {
    static_assert(std::tuple_size_v<decltype(slots_)> == NUM_SAMPLE_SLOTS, "NUM_SAMPLE_SLOTS mismatch");
    for (std::size_t slot = 0; slot < NUM_SAMPLE_SLOTS; ++slot) {
        slots_[slot] = words_.get() + slot * SAMPLE_SLOT_CAPACITY;
    }
}

void apply_upload_chunk(PreallocatedSamplePool& pool, const SampleUploadChunk& chunk) noexcept {
    const std::size_t slot = chunk.slot & 15;
    const std::size_t count = std::min<std::size_t>(chunk.len, UPLOAD_CHUNK_SAMPLES);
    const std::size_t begin = chunk.offset;
    const std::size_t end = std::min(begin + count, SAMPLE_SLOT_CAPACITY);
    for (std::size_t i = begin; i < end; ++i) {
        pool.store(slot, i, chunk.samples[i - begin]);
    }
    // The length is set from the first chunk on, so playback may start while later chunks are in flight.
    pool.set_length(slot, std::min<std::size_t>(chunk.total_len, SAMPLE_SLOT_CAPACITY));
}

std::size_t drain_upload_chunks(ring::RingConsumer<SampleUploadChunk>& chunks, PreallocatedSamplePool& pool) noexcept {
    std::size_t applied = 0;
    SampleUploadChunk chunk;
    while (applied < MAX_CHUNKS_PER_FRAME && chunks.pop(chunk)) {
        apply_upload_chunk(pool, chunk);
        ++applied;
    }
    return applied;
}

}  // namespace quillmoth::sampler
