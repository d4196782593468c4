// Expected microphone takes: the synthetic fill tone from its description, and a sample-by-sample check of a
// written take at 16-bit precision.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace quillmoth::test
