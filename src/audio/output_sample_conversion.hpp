// Writing rendered stereo frames into a device buffer of 32-bit float, 16-bit signed or 16-bit unsigned samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quillmoth::audio {

inline constexpr std::uint16_t U16_SILENCE = 0x8000;

// clamp(x * 32767, -32768, 32767), truncated toward zero: +1.0 is 32767, -1.0 is -32767, beyond clips.
inline std::int16_t i16_from_sample(float x) noexcept {
    if (std::isnan(x)) {
        return 0;  // a NaN must not reach the integer cast, whose result would be undefined
    }
    return static_cast<std::int16_t>(std::clamp(x * 32767.0f, -32768.0f, 32767.0f));
}

// clamp((x * 0.5 + 0.5) * 65535, 0, 65535), truncated: 0.0 is 32767, +1.0 is 65535, -1.0 is 0.
inline std::uint16_t u16_from_sample(float x) noexcept {
    if (std::isnan(x)) {
        return U16_SILENCE;
    }
    return static_cast<std::uint16_t>(std::clamp((x * 0.5f + 0.5f) * 65535.0f, 0.0f, 65535.0f));
}

// One frame written into `group`, the frame's samples on a stream of `channels` channels (the final group
// of a buffer may be shorter: it receives the first samples of the frame): mono is the mean of the two
// sides, then left, right and silence in every further channel. `left` and `right` arrive already
// converted and widened (float, or the 16-bit value in 32 bits): summing in 16 bits would saturate and
// clip every loud mono signal at half scale. Integer halving rounds toward zero. Unsigned mono mixes
// both sides like the other formats; the left one alone would silence right-panned tracks.
template <typename Sample, typename Wide>
void write_converted_frame(std::span<Sample> group, std::size_t channels, Wide left, Wide right,
                           Sample silence) noexcept {
    if (channels <= 1) {
        group[0] = static_cast<Sample>((left + right) / 2);
        return;
    }
    group[0] = static_cast<Sample>(left);
    if (group.size() > 1) {
        group[1] = static_cast<Sample>(right);
    }
    std::fill(group.begin() + std::min<std::size_t>(group.size(), 2), group.end(), silence);
}

inline void write_frame(std::span<float> group, std::size_t channels, float left, float right) noexcept {
    write_converted_frame(group, channels, left, right, 0.0f);
}

inline void write_frame(std::span<std::int16_t> group, std::size_t channels, float left, float right) noexcept {
    write_converted_frame<std::int16_t, std::int32_t>(group, channels, i16_from_sample(left), i16_from_sample(right),
                                                      0);
}

inline void write_frame(std::span<std::uint16_t> group, std::size_t channels, float left, float right) noexcept {
    write_converted_frame<std::uint16_t, std::uint32_t>(group, channels, u16_from_sample(left), u16_from_sample(right),
                                                        U16_SILENCE);
}

// Fills an interleaved buffer frame by frame: `next_frame()` returns something with `master[0]` and
// `master[1]` (a RenderedFrame) and is called once per group of `channels` samples, a short last group
// included. Allocates nothing.
template <typename Sample, typename NextFrame>
void fill_interleaved(std::span<Sample> samples, std::size_t channels, NextFrame&& next_frame) noexcept {
    const std::size_t step = std::max<std::size_t>(channels, 1);
    for (std::size_t start = 0; start < samples.size(); start += step) {
        const auto frame = next_frame();
        write_frame(samples.subspan(start, std::min(step, samples.size() - start)), step, frame.master[0],
                    frame.master[1]);
    }
}

}  // namespace quillmoth::audio
