// The cheap power, sine and cosine against the standard functions over the ranges the mixer feeds them.
#include "dsp_mixer/mixer_fast_math.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillmoth::dsp_mixer {
namespace {

TEST(MixerFastMath, PowStaysWithin1e5OfTheStandardFunction) {
    // The compressor raises env / threshold (above 1; up to ~100 for a hot signal on a low threshold,
    // 10^4 covers anything) to -r, r up to 0.917.
    double worst_abs = 0.0, worst_rel = 0.0;
    for (int i = 0; i <= 20000; ++i) {
        const double base = std::pow(10.0, 4.0 * i / 20000.0);
        for (int j = 0; j <= 92; ++j) {
            const double exponent = -0.01 * j;
            const double exact = std::pow(base, exponent);
            const double approx = fast_pow(static_cast<float>(base), static_cast<float>(exponent));
            worst_abs = std::max(worst_abs, std::fabs(approx - exact));
            worst_rel = std::max(worst_rel, std::fabs(approx - exact) / exact);
        }
    }
    EXPECT_LT(worst_abs, 1e-5);
    EXPECT_LT(worst_rel, 1e-5);
    // The building blocks on their own, across the float range they accept.
    for (float x = 1e-30f; x < 1e30f; x *= 1.37f) {
        ASSERT_NEAR(fast_log2(x), std::log2(static_cast<double>(x)), 1e-5 * std::max(1.0, std::fabs(std::log2(static_cast<double>(x))))) << x;
    }
    for (float y = -120.0f; y < 120.0f; y += 0.0173f) {
        ASSERT_NEAR(fast_exp2(y) / std::exp2(y), 1.0, 1e-5) << y;
    }
}

TEST(MixerFastMath, SineAndCosineStayWithin1e5OfTheStandardFunctions) {
    // The chorus LFO phase is 0..1 turns; the cosine reads a quarter turn further.
    double worst = 0.0;
    for (int i = 0; i <= 1000000; ++i) {
        const float t = static_cast<float>(i) / 1000000.0f;
        const double angle = 2.0 * std::numbers::pi * static_cast<double>(t);
        worst = std::max(worst, std::fabs(fast_sin_turns(t) - std::sin(angle)));
        worst = std::max(worst, std::fabs(fast_cos_turns(t) - std::cos(angle)));
    }
    EXPECT_LT(worst, 1e-5);
}

TEST(MixerFastMath, RoundingTakesHalvesAwayFromZero) {
    const float cases[][2] = {
        {0.49999997f, 0.0f}, {0.5f, 1.0f}, {-0.5f, -1.0f}, {2.5f, 3.0f}, {-2.5f, -3.0f},
        {1.4999999f, 1.0f}, {-7.6f, -8.0f}, {0.0f, 0.0f}, {16777215.0f, 16777215.0f}, {1e20f, 1e20f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(round_half_away(c[0]), c[1]) << c[0];
        EXPECT_EQ(round_half_away(c[0]), std::round(c[0])) << c[0];
    }
}

}  // namespace
}  // namespace quillmoth::dsp_mixer
