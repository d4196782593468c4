// The export's 16-bit conversion: the vector lanes and the one-by-one fallback give every file exactly
// the samples of the writers' own conversion, for any bits a render could put in any lane.
#include "persistence/offline_export_pcm16.hpp"

#include "sampler/wav_io.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace quillmoth::persistence {
namespace {

// Two channels for each output file. A sample's place in this run is called its lane below.
constexpr std::size_t SAMPLES_PER_FRAME = 2 * EXPORT_FILE_COUNT;

// Frames whose samples, in order, are `values` (the last frame padded with zeros).
std::vector<audio::RenderedFrame> frames_of(const std::vector<float>& values) {
    // The division rounds up, so a partly filled last frame still gets its place; an empty input
    // gives no frames.
    std::vector<audio::RenderedFrame> frames((values.size() + SAMPLES_PER_FRAME - 1) / SAMPLES_PER_FRAME);
    for (std::size_t k = 0; k < values.size(); ++k) {
        auto& frame = frames[k / SAMPLES_PER_FRAME];
        // Lanes 0 and 1 are the master's left and right, then each stem takes two: lane 5 is
        // stems[1][1].
        const std::size_t at = k % SAMPLES_PER_FRAME;
        (at < 2 ? frame.master[at] : frame.stems[(at - 2) / 2][at % 2]) = values[k];
    }
    return frames;
}

TEST(ExportPcm16, BothFormsGiveTheWritersSamplesInEveryLane) {
    const float inf = std::numeric_limits<float>::infinity();
    // The list holds what a conversion can get wrong: both zeros, the neighbours of the clamping
    // limits 1 and -1, the size of one 16-bit step, subnormals, infinities, and NaNs of either
    // sign with several payloads.
    const std::vector<float> edges = {
        0.0f,
        -0.0f,
        1.0f,
        -1.0f,
        std::nextafter(1.0f, 2.0f),
        std::nextafter(-1.0f, -2.0f),
        std::nextafter(1.0f, 0.0f),
        0.5f,
        -0.5f,
        1.0f / 32767.0f,
        -1.0f / 32767.0f,
        1e-40f,
        -1e-40f,
        std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max(),
        inf,
        -inf,
        std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN(),
        std::bit_cast<float>(0x7f80'0001u),
        std::bit_cast<float>(0xff80'0001u),
        std::bit_cast<float>(0x7fff'ffffu),
    };
    std::vector<float> values;
    // Each edge in every lane position of a frame, then bit patterns spread over all 2^32.
    for (std::size_t shift = 0; shift < SAMPLES_PER_FRAME; ++shift) {
        values.insert(values.end(), shift, 0.25f);
        values.insert(values.end(), edges.begin(), edges.end());
    }
    // The counter has 64 bits because a 32-bit one would wrap and never pass the limit. The step
    // is odd and not a power of two, so the low bits change too: the loop gives 65552 patterns,
    // the last one 0xffffffff - 224.
    for (std::uint64_t bits = 0; bits <= 0xffff'ffffu; bits += 65521) {
        values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    }
    const auto frames = frames_of(values);

    for (const bool vector_form : {true, false}) {
        // The buffers start at 7 so that a sample the conversion leaves unwritten does not pass
        // for a converted zero.
        std::vector<std::vector<short>> files(EXPORT_FILE_COUNT, std::vector<short>(2 * frames.size(), 7));
        // These pointers stay good only while the vectors in files are not resized.
        std::array<short*, EXPORT_FILE_COUNT> out{};
        for (std::size_t i = 0; i < EXPORT_FILE_COUNT; ++i) {
            out[i] = files[i].data();
        }
        (vector_form ? convert_frames_to_pcm16 : convert_frames_to_pcm16_portable)(frames, out);
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < frames.size() * SAMPLES_PER_FRAME; ++k) {
            // Past the end of values come the zeros that pad the last frame; they are checked as
            // well.
            const float x = k < values.size() ? values[k] : 0.0f;
            const std::size_t f = k / SAMPLES_PER_FRAME;
            const std::size_t at = k % SAMPLES_PER_FRAME;
            // The inverse of frames_of, with left and right interleaved in each file: lane 5 of
            // frame 3 is files[2][7].
            const short got = files[at / 2][2 * f + at % 2];
            // The counter moves on each mismatch, but only the first five are printed; the total
            // is checked after the loop.
            if (got != sampler::wav_pcm16_from_float(x) && wrong++ < 5) {
                ADD_FAILURE() << (vector_form ? "vector" : "portable") << " form, bits 0x" << std::hex
                              << std::bit_cast<std::uint32_t>(x) << std::dec << " in lane " << at << ": " << got;
            }
        }
        EXPECT_EQ(wrong, 0u) << (vector_form ? "vector" : "portable") << " form";
    }
}

}  // namespace
}  // namespace quillmoth::persistence
