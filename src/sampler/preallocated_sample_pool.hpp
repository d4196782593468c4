// PreallocatedSamplePool: the engine's copy of all slot audio, reserved once, and the chunk consumer.
#pragma once

#include "ring/spsc_ring.hpp"
#include "sampler/sample_slot_data.hpp"
#include "sampler/sample_upload_chunk.hpp"

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quillmoth::sampler {

inline constexpr std::size_t MAX_CHUNKS_PER_FRAME = 64;

// 16 blocks of 192000 atomic words (each the bit pattern of a float) in one allocation of 12288000 bytes
// (rounded up to whole 2 MiB pages), plus 16 valid-length counters; all zero and in memory at creation.
// Built inside the engine's constructor and shared by reference count. Only the engine's thread writes
// and reads it; the words are atomic so the pool can be shared without a lock, and relaxed loads and
// stores suffice.
class PreallocatedSamplePool {
public:
    PreallocatedSamplePool();  // the only allocation; never resized
    PreallocatedSamplePool(const PreallocatedSamplePool&) = delete;
    PreallocatedSamplePool& operator=(const PreallocatedSamplePool&) = delete;

    // Valid samples in `slot` (below NUM_SAMPLE_SLOTS).
    std::size_t length(std::size_t slot) const noexcept { return lengths_[slot].load(std::memory_order_relaxed); }
    // Sample `index` (below SAMPLE_SLOT_CAPACITY) of `slot`, whatever the valid length says.
    float sample(std::size_t slot, std::size_t index) const noexcept {
        return std::bit_cast<float>(slots_[slot][index].load(std::memory_order_relaxed));
    }
    void store(std::size_t slot, std::size_t index, float value) noexcept {
        slots_[slot][index].store(std::bit_cast<std::uint32_t>(value), std::memory_order_relaxed);
    }
    void set_length(std::size_t slot, std::size_t length) noexcept {
        lengths_[slot].store(length, std::memory_order_relaxed);
    }

private:
    struct FreeWords {
        void operator()(std::atomic<std::uint32_t>* words) const noexcept;
    };
    std::unique_ptr<std::atomic<std::uint32_t>[], FreeWords> words_;
    std::array<std::atomic<std::uint32_t>*, NUM_SAMPLE_SLOTS> slots_{};
    std::array<std::atomic<std::size_t>, NUM_SAMPLE_SLOTS> lengths_{};
};

// Engine side, audio thread: stores one chunk into slot (slot AND 15) and sets that slot's length to
// min(total_len, 192000), even when nothing of the chunk fits below the capacity.
void apply_upload_chunk(PreallocatedSamplePool& pool, const SampleUploadChunk& chunk) noexcept;

// Engine side, start of every frame: pops and applies up to 64 chunks; returns how many were applied.
std::size_t drain_upload_chunks(ring::RingConsumer<SampleUploadChunk>& chunks, PreallocatedSamplePool& pool) noexcept;

}  // namespace quillmoth::sampler
