// Waveform overviews, cutting a slot into upload chunks, and applying chunks to the engine's pool.
#include "sampler/preallocated_sample_pool.hpp"
#include "sampler/sample_slot_data.hpp"
#include "sampler/sample_upload_chunk.hpp"

#include "support/allocation_counter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quillmoth::sampler {
namespace {

// Signs alternate and the magnitude grows with the index, so neighbours differ and a sample stored
// at the wrong offset shows up. Sample 0 is -0.0f, which still compares equal to 0.
std::vector<float> ramp(std::size_t n, float scale) {
    std::vector<float> samples(n);
    for (std::size_t i = 0; i < n; ++i) {
        samples[i] = (i % 2 == 0 ? -1.0f : 1.0f) * scale * static_cast<float>(i);
    }
    return samples;
}

// With fewer samples than the 128 bins, each sample gets a bin of its own and the bins from 100 on
// stay at zero. The magnitude is what counts: the negative sample 98 (-1.96) is expected as 1,
// like the positive 99.
TEST(WaveformPeaks, ShortSampleFillsOneBinPerSampleAndClamps) {
    const auto samples = ramp(100, 0.02f);  // |x| = 0.02 i reaches 1.98 at i = 99
    const auto peaks = compute_waveform_peaks(samples);
    for (std::size_t i = 0; i < 100; ++i) {
        EXPECT_FLOAT_EQ(peaks[i], std::min(0.02f * static_cast<float>(i), 1.0f)) << i;
    }
    for (std::size_t i = 100; i < 128; ++i) {
        EXPECT_EQ(peaks[i], 0.0f) << i;
    }
}

TEST(WaveformPeaks, TailBeyondWholeBinsIsIgnored) {
    // 1000 samples: width 7, bins cover 0..895; a loud tail at 896..999 must not show.
    std::vector<float> samples(1000, 0.0f);
    for (std::size_t i = 0; i < 896; ++i) {
        // Integer division gives all seven samples of a bin the same value, so bin 127 (samples
        // 889 to 895) holds 0.127.
        samples[i] = 0.001f * static_cast<float>(i / 7);
    }
    for (std::size_t i = 896; i < 1000; ++i) {
        samples[i] = -0.9f;
    }
    // Index 38 lies in bin 5, samples 35 to 41, whose other values are 0.005. A signed maximum
    // would report 0.005 here instead of 0.5.
    samples[7 * 5 + 3] = -0.5f;  // the loudest of bin 5, negative
    const auto peaks = compute_waveform_peaks(samples);
    EXPECT_FLOAT_EQ(peaks[5], 0.5f);
    // If the last bin also took in the leftover samples, this would read 0.9.
    EXPECT_FLOAT_EQ(peaks[127], 0.127f);
    EXPECT_FLOAT_EQ(peaks[0], 0.0f);
}

TEST(WaveformPeaks, NanIsSkippedAndEmptyIsSilent) {
    const std::vector<float> nans(500, std::numeric_limits<float>::quiet_NaN());
    for (float peak : compute_waveform_peaks(nans)) {
        EXPECT_EQ(peak, 0.0f);
    }
    // 256 samples make bins two wide, so bin 0 holds a NaN followed by 0.25. A maximum that
    // started from the NaN would never let the real value through.
    std::vector<float> mixed(256, std::numeric_limits<float>::quiet_NaN());
    mixed[1] = 0.25f;
    EXPECT_FLOAT_EQ(compute_waveform_peaks(mixed)[0], 0.25f);
    for (float peak : compute_waveform_peaks({})) {
        EXPECT_EQ(peak, 0.0f);
    }
}

TEST(SampleSlotData, DefaultIsEmptyAndFromSamplesKeepsAudioWithItsPeaks) {
    const SampleSlotData empty;
    EXPECT_EQ(empty.name, "EMPTY");
    EXPECT_TRUE(empty.source_path.empty());
    EXPECT_TRUE(empty.samples.empty());
    const auto slot = SampleSlotData::from_samples("kick.wav", "samples/kick.wav", ramp(300, 0.001f));
    EXPECT_EQ(slot.name, "kick.wav");
    EXPECT_EQ(slot.samples.size(), 300u);
    // This checks only that the slot's peaks agree with its audio; the WaveformPeaks tests check
    // the values themselves.
    EXPECT_EQ(slot.peaks, compute_waveform_peaks(slot.samples));
}

TEST(SampleUploadChunk, CutsIntoPiecesOf64WithTotalLength) {
    const auto samples = ramp(130, 0.001f);
    ASSERT_EQ(upload_chunk_count(samples.size()), 3u);
    const std::uint32_t offsets[] = {0, 64, 128};
    const std::uint8_t lens[] = {64, 64, 2};
    for (std::size_t k = 0; k < 3; ++k) {
        const auto chunk = make_upload_chunk(5, samples, k);
        EXPECT_EQ(chunk.offset, offsets[k]);
        EXPECT_EQ(chunk.len, lens[k]);
        EXPECT_EQ(chunk.total_len, 130u);
        EXPECT_EQ(chunk.slot, 5);
        for (std::size_t i = 0; i < 64; ++i) {
            // The last chunk carries samples 128 and 129, and its other 62 entries must be zero.
            const float expected = i < chunk.len ? samples[chunk.offset + i] : 0.0f;
            EXPECT_EQ(chunk.samples[i], expected);
        }
    }
    EXPECT_EQ(upload_chunk_count(0), 0u);  // an empty slot sends nothing
}

TEST(PreallocatedSamplePool, StartsZeroAndAppliesChunks) {
    PreallocatedSamplePool pool;
    for (std::size_t slot = 0; slot < NUM_SAMPLE_SLOTS; ++slot) {
        EXPECT_EQ(pool.length(slot), 0u);
        EXPECT_EQ(pool.sample(slot, SAMPLE_SLOT_CAPACITY - 1), 0.0f);
    }

    SampleUploadChunk wrapped;
    wrapped.slot = 17;  // lands in slot 1
    wrapped.len = 2;
    wrapped.offset = 10;
    // The slot's length comes from this field, not from the samples received: it reads 500 after
    // only two have arrived.
    wrapped.total_len = 500;
    wrapped.samples[0] = 0.5f;
    wrapped.samples[1] = -0.25f;
    apply_upload_chunk(pool, wrapped);
    EXPECT_EQ(pool.length(1), 500u);
    EXPECT_EQ(pool.sample(1, 10), 0.5f);
    EXPECT_EQ(pool.sample(1, 11), -0.25f);
    EXPECT_EQ(pool.sample(1, 12), 0.0f);

    SampleUploadChunk near_end;
    near_end.slot = 2;
    near_end.len = 64;
    // 191990 + 64 = 192054 runs 54 samples past the slot's end, and the total of 250000 is too
    // long as well; the samples are cut off and the length is capped at the capacity.
    near_end.offset = 191990;
    near_end.total_len = 250000;
    near_end.samples.fill(0.75f);
    apply_upload_chunk(pool, near_end);
    EXPECT_EQ(pool.length(2), SAMPLE_SLOT_CAPACITY);
    EXPECT_EQ(pool.sample(2, 191989), 0.0f);
    EXPECT_EQ(pool.sample(2, 191990), 0.75f);
    EXPECT_EQ(pool.sample(2, 191999), 0.75f);  // only 10 of the 64 were stored
    EXPECT_EQ(pool.sample(3, 0), 0.0f);        // nothing spilled into the next block

    SampleUploadChunk beyond;
    beyond.slot = 4;
    beyond.len = 64;
    beyond.offset = 200000;
    beyond.total_len = 123;
    apply_upload_chunk(pool, beyond);
    EXPECT_EQ(pool.length(4), 123u);  // the length is set even when no sample fits
}

TEST(PreallocatedSamplePool, DrainAppliesAtMost64ChunksPerFrameWithoutAllocating) {
    QM_SKIP_WITHOUT_ALLOCATION_COUNTER();
    // All 100 chunks are pushed before the first drain, so the ring has to hold them all at once.
    auto [producer, consumer] = ring::make_spsc_ring<SampleUploadChunk>(UPLOAD_RING_CAPACITY);
    const auto samples = ramp(100 * 64, 0.0001f);
    for (std::size_t k = 0; k < upload_chunk_count(samples.size()); ++k) {
        ASSERT_TRUE(producer.push(make_upload_chunk(3, samples, k)));
    }
    PreallocatedSamplePool pool;
    // Created after the pool, the ring and the samples, so that the count covers the drains and
    // not the setup.
    test::AllocationCounter counter;
    // 100 chunks queued leave in calls of 64, 36 and 0.
    EXPECT_EQ(drain_upload_chunks(consumer, pool), 64u);
    EXPECT_EQ(pool.sample(3, 64 * 64 - 1), samples[64 * 64 - 1]);
    // Sample 4096 opens the 65th chunk and is about -0.41 in the source, so a zero here proves
    // that chunk is still waiting in the ring.
    EXPECT_EQ(pool.sample(3, 64 * 64), 0.0f);
    EXPECT_EQ(drain_upload_chunks(consumer, pool), 36u);
    EXPECT_EQ(drain_upload_chunks(consumer, pool), 0u);
    EXPECT_EQ(counter.count(), 0u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(pool.sample(3, i), samples[i]) << i;
    }
    EXPECT_EQ(pool.length(3), samples.size());
}

}  // namespace
}  // namespace quillmoth::sampler
