// Error bounds of the per-frame approximations against the standard functions, over the ranges they see.
#include "dsp/fast_math.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillmoth::dsp {
namespace {

template <typename Approx, typename Exact>
double worst_error(double lo, double hi, int steps, Approx&& approx, Exact&& exact) {
    double worst = 0.0;
    for (int i = 0; i <= steps; ++i) {
        const double x = lo + (hi - lo) * static_cast<double>(i) / steps;
        worst = std::max(worst, std::fabs(approx(x) - exact(x)));
    }
    return worst;
}

TEST(FastMath, Exp2WithinBoundOverPitchCutoffAndSamplerRanges) {
    // Pitch exponents (12..120 - 69) / 12, the cutoff law c log2(280) for c in 0.02..1, sampler rates.
    const double worst = worst_error(
        -5.0, 8.5, 400'000, [](double x) { return fast_exp2(x); }, [](double x) { return std::exp2(x); });
    EXPECT_LT(worst, 1e-9);
    EXPECT_DOUBLE_EQ(fast_exp2(0.0), 1.0);
    EXPECT_DOUBLE_EQ(fast_exp2(-3.0), 0.125);
    EXPECT_NEAR(440.0 * fast_exp2((120.0 - 69.0) / 12.0), 8372.018, 1e-3);
    EXPECT_GT(fast_exp2(1e9), 0.0);  // clamped, not overflowed into garbage
}

TEST(FastMath, SineWithinBoundInTurnsAndRadians) {
    const double turns = worst_error(
        -3.0, 3.0, 600'000, [](double t) { return fast_sin_turns(static_cast<float>(t)); },
        [](double t) { return std::sin(2.0 * std::numbers::pi * static_cast<float>(t)); });
    EXPECT_LT(turns, 1e-6);
    // The wave folder's argument reaches about +-20 rad.
    const double radians = worst_error(
        -25.0, 25.0, 600'000, [](double x) { return fast_sin(static_cast<float>(x)); },
        [](double x) { return std::sin(static_cast<double>(static_cast<float>(x))); });
    EXPECT_LT(radians, 1e-5);
    EXPECT_EQ(fast_sin_turns(0.0f), 0.0f);
    EXPECT_NEAR(fast_sin_turns(0.25f), 1.0f, 2e-7);
}

TEST(FastMath, TangentWithinBoundUpToTheFilterClamp) {
    const double worst = worst_error(
        0.0, 0.49 * std::numbers::pi, 400'000, [](double x) { return fast_tan(x); },
        [](double x) { return std::tan(x); });
    EXPECT_LT(worst, 1e-9);
}

TEST(FastMath, PowStaysWithin1e5OfTheStandardFunction) {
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
        ASSERT_NEAR(fast_log2(x), std::log2(static_cast<double>(x)),
                    1e-5 * std::max(1.0, std::fabs(std::log2(static_cast<double>(x)))))
            << x;
    }
    for (float y = -120.0f; y < 120.0f; y += 0.0173f) {
        ASSERT_NEAR(fast_exp2f(y) / std::exp2(y), 1.0, 1e-5) << y;
    }
}

TEST(FastMath, ChorusSineAndCosineStayWithin1e5OfTheStandardFunctions) {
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

TEST(FastMath, RoundingTakesHalvesAwayFromZero) {
    const float cases[][2] = {
        {0.49999997f, 0.0f}, {0.5f, 1.0f},   {-0.5f, -1.0f},
        {2.5f, 3.0f},        {-2.5f, -3.0f}, {1.4999999f, 1.0f},
        {-7.6f, -8.0f},      {0.0f, 0.0f},   {16777215.0f, 16777215.0f},
        {1e20f, 1e20f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(round_half_away(c[0]), c[1]) << c[0];
        EXPECT_EQ(round_half_away(c[0]), std::round(c[0])) << c[0];
    }
}

}  // namespace
}  // namespace quillmoth::dsp
