// 16-bit conversion of the export's frames: SSE2 lanes on x86-64, one sample at a time elsewhere.
#include "persistence/offline_export_pcm16.hpp"

#include "sampler/wav_io.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QM_EXPORT_PCM16_SSE2 1
#endif

namespace quillmoth::persistence {
namespace {

// A rendered frame is the files' samples in file order: master left and right, then each stem's pair.
constexpr std::size_t SAMPLES_PER_FRAME = 2 * EXPORT_FILE_COUNT;
static_assert(sizeof(audio::RenderedFrame) == SAMPLES_PER_FRAME * sizeof(float));

#ifdef QM_EXPORT_PCM16_SSE2
// wav_pcm16_from_float on four samples, step for step on the same bits: the magnitude above 1.0 (or
// infinite) becomes 1.0 and a NaN's becomes 0, the sign is put back, then the product with 32767 is
// truncated. The magnitudes are below 2^31, so the signed comparisons order them as the unsigned ones do.
__m128i pcm16_lanes(__m128 x) noexcept {
    const __m128i magnitude_mask = _mm_set1_epi32(0x7fff'ffff);
    const __m128i one_bits = _mm_set1_epi32(0x3f80'0000);
    const __m128i infinity_bits = _mm_set1_epi32(0x7f80'0000);
    const __m128i bits = _mm_castps_si128(x);
    const __m128i magnitude = _mm_and_si128(bits, magnitude_mask);
    const __m128i above_one = _mm_cmpgt_epi32(magnitude, one_bits);
    __m128i clamped = _mm_or_si128(_mm_and_si128(above_one, one_bits), _mm_andnot_si128(above_one, magnitude));
    clamped = _mm_andnot_si128(_mm_cmpgt_epi32(magnitude, infinity_bits), clamped);
    const __m128i limited = _mm_or_si128(_mm_andnot_si128(magnitude_mask, bits), clamped);
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_castsi128_ps(limited), _mm_set1_ps(32767.0f)));
}
#endif

}  // namespace

void convert_frames_to_pcm16_portable(std::span<const audio::RenderedFrame> frames,
                                      const std::array<short*, EXPORT_FILE_COUNT>& out) noexcept {
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const auto samples = std::bit_cast<std::array<float, SAMPLES_PER_FRAME>>(frames[f]);
        for (std::size_t i = 0; i < EXPORT_FILE_COUNT; ++i) {
            out[i][2 * f] = sampler::wav_pcm16_from_float(samples[2 * i]);
            out[i][2 * f + 1] = sampler::wav_pcm16_from_float(samples[2 * i + 1]);
        }
    }
}

void convert_frames_to_pcm16(std::span<const audio::RenderedFrame> frames,
                             const std::array<short*, EXPORT_FILE_COUNT>& out) noexcept {
#ifdef QM_EXPORT_PCM16_SSE2
    static_assert(SAMPLES_PER_FRAME == 34, "eight lanes of four and one last pair");
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const auto frame = std::bit_cast<std::array<float, SAMPLES_PER_FRAME>>(frames[f]);
        const float* samples = frame.data();
        alignas(16) std::array<short, 40> pcm;
        for (std::size_t k = 0; k < 32; k += 8) {
            const __m128i low = pcm16_lanes(_mm_loadu_ps(samples + k));
            const __m128i high = pcm16_lanes(_mm_loadu_ps(samples + k + 4));
            // Every value is within -32767..32767, so the saturating pack only narrows.
            _mm_store_si128(reinterpret_cast<__m128i*>(pcm.data() + k), _mm_packs_epi32(low, high));
        }
        const __m128i last = pcm16_lanes(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(samples + 32))));
        _mm_store_si128(reinterpret_cast<__m128i*>(pcm.data() + 32), _mm_packs_epi32(last, last));
        for (std::size_t i = 0; i < EXPORT_FILE_COUNT; ++i) {
            std::memcpy(out[i] + 2 * f, pcm.data() + 2 * i, 2 * sizeof(short));
        }
    }
#else
    convert_frames_to_pcm16_portable(frames, out);
#endif
}

}  // namespace quillmoth::persistence
