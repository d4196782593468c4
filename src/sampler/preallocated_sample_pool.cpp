// The engine's sample pool and the consumer side of the upload protocol.
#include "sampler/preallocated_sample_pool.hpp"

#include <algorithm>
#include <new>
#include <type_traits>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace quillmoth::sampler {
namespace {

constexpr std::size_t POOL_WORDS = NUM_SAMPLE_SLOTS * SAMPLE_SLOT_CAPACITY;
// The pool is aligned to, and a whole number of, the large pages the system may back it with.
constexpr std::size_t LARGE_PAGE_BYTES = std::size_t{2} << 20;
constexpr std::size_t POOL_BYTES =
    (POOL_WORDS * sizeof(std::atomic<std::uint32_t>) + LARGE_PAGE_BYTES - 1) / LARGE_PAGE_BYTES * LARGE_PAGE_BYTES;

// Every word zero and every page in memory before the engine runs, so the audio thread never takes a
// page fault on it. Where the system offers large pages for the asking, the 12 MB come as six of them
// rather than 3000 small ones, each faulted in and zeroed on its own: about 2.5 ms instead of 11 at every
// engine start (the export builds one each time).
std::atomic<std::uint32_t>* allocate_zeroed_words() {
    void* raw = ::operator new (POOL_BYTES, std::align_val_t{LARGE_PAGE_BYTES});
#ifdef __linux__
    (void)madvise(raw, POOL_BYTES, MADV_HUGEPAGE);  // a hint: small pages where it is refused
#endif
    auto* words = static_cast<std::atomic<std::uint32_t>*>(raw);
    std::uninitialized_value_construct_n(words, POOL_WORDS);
    return words;
}

}  // namespace

void PreallocatedSamplePool::FreeWords::operator()(std::atomic<std::uint32_t>* words) const noexcept {
    static_assert(std::is_trivially_destructible_v<std::atomic<std::uint32_t>>, "the words need no destruction");
    ::operator delete (static_cast<void*>(words), std::align_val_t{LARGE_PAGE_BYTES});
}

PreallocatedSamplePool::PreallocatedSamplePool() : words_(allocate_zeroed_words()) {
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
