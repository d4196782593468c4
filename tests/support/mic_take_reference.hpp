// Expected microphone takes: the synthetic fill tone from its description, a sample-by-sample check of a
// written take at 16-bit precision, and the pitch of a take recorded from a real input.
#pragma once

#include "support/spectrum.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace quillmoth::test {

// t from the take length, the phase advanced before use, the pitch stepping every eighth of a second.
inline std::vector<float> reference_synthetic_tone(std::size_t count, float rate = 48000.0f) {
    std::vector<float> out;
    float phase = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / rate;
        const float env = std::exp(-1.4f * t) * (1.0f - std::exp(-35.0f * t));
        const float step = std::fmod(std::floor(8.0f * t) * 0.25f, 3.0f);
        phase += (step + 1.0f) * 261.63f / rate;
        phase -= std::floor(phase);
        out.push_back(env * (0.65f * std::sin(2.0f * std::numbers::pi_v<float> * phase) +
                             0.35f * std::sin(4.0f * std::numbers::pi_v<float> * phase)));
    }
    return out;
}

// The file's samples are `expected` written as 16-bit values and read back.
inline void expect_pcm16_take(std::span<const float> loaded, std::span<const float> expected) {
    constexpr float STEP = 1.0f / 32767.0f;
    ASSERT_EQ(loaded.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_NEAR(loaded[i], expected[i], 1.01f * STEP) << "sample " << i;
    }
}

// The pitch of a 48 kHz take: the median over five windows of its middle, so that one block a busy server
// skipped (a jump in phase) cannot move it. The take must be longer than 8192 samples.
inline double take_pitch(const std::vector<float>& take) {
    constexpr std::size_t WINDOW = 8192;
    const std::size_t step = (take.size() - WINDOW) / 6;
    std::vector<double> pitches;
    for (std::size_t k = 1; k <= 5; ++k) {
        pitches.push_back(peak_frequency(std::span<const float>(take).subspan(k * step, WINDOW), 48000.0));
    }
    std::nth_element(pitches.begin(), pitches.begin() + 2, pitches.end());
    return pitches[2];
}

}  // namespace quillmoth::test
