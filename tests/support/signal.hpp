// Signal helpers shared by the DSP tests: sine generation, RMS, and the gain of a process at a frequency.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace quillmoth::test {

inline std::vector<float> sine(float frequency_hz, float sample_rate, std::size_t frames, float amplitude = 1.0f) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] =
            amplitude *
            static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency_hz * static_cast<double>(i) / sample_rate));
    }
    return out;
}

inline double rms(std::span<const float> x) {
    double sum = 0.0;
    for (float v : x) {
        sum += static_cast<double>(v) * v;
    }
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// Gain of `process` (one sample in, one out) for a steady sine: feeds one second, measures the second half.
template <typename Process>
double gain_at(float frequency_hz, float sample_rate, Process&& process) {
    const auto frames = static_cast<std::size_t>(sample_rate);
    const auto in = sine(frequency_hz, sample_rate, frames);
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] = process(in[i]);
    }
    const std::span<const float> in_tail(in.data() + frames / 2, frames / 2);
    const std::span<const float> out_tail(out.data() + frames / 2, frames / 2);
    return rms(out_tail) / rms(in_tail);
}

}  // namespace quillmoth::test
