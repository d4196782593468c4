// WavetableBank: the four band-limited timbres (triangle, soft saw, organ, tonewheel organ) as mip-maps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillmoth::dsp {

enum class WavetableTimbre : std::uint8_t { Triangle = 0, SoftSaw = 1, Organ = 2, Hammond = 3 };
inline constexpr std::size_t NUM_WAVETABLE_TIMBRES = 4;

// One cycle per table. Level j of a timbre holds its harmonics 1 .. 2^j only, so a note whose
// 2^j-th harmonic stays below the alias limit can read level j without aliasing. Every level is
// normalised to a peak of 1. The extra sample at the end repeats the first, so linear interpolation
// never wraps its index.
inline constexpr std::size_t WAVETABLE_SIZE = 2048;
inline constexpr std::size_t WAVETABLE_LEVELS = 10;  // 1, 2, 4 ... 512 harmonics

using WavetableLevel = std::array<float, WAVETABLE_SIZE + 1>;
using WavetableMipmap = std::array<WavetableLevel, WAVETABLE_LEVELS>;

class WavetableBank {
public:
    // The process-wide bank, built (about 330 KB, a few milliseconds) by the first caller and immutable
    // afterwards. Call it from constructors only: the first call allocates.
    static const WavetableBank& shared();

    const WavetableMipmap& mipmap(WavetableTimbre timbre) const noexcept {
        return mipmaps_[static_cast<std::size_t>(timbre)];
    }

    // Amplitude of harmonic h (1-based) of a timbre before normalisation; sine phase, sign included.
    static double harmonic_amplitude(WavetableTimbre timbre, std::size_t h) noexcept;

private:
    WavetableBank();

    std::array<WavetableMipmap, NUM_WAVETABLE_TIMBRES> mipmaps_{};
};

}  // namespace quillmoth::dsp
