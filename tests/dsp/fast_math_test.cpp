// Error bounds of the per-frame approximations against the standard functions, over the ranges they see.
#include "dsp/fast_math.hpp"

#include <gtest/gtest.h>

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
    const double worst = worst_error(-5.0, 8.5, 400'000, [](double x) { return fast_exp2(x); },
                                     [](double x) { return std::exp2(x); });
    EXPECT_LT(worst, 1e-9);
    EXPECT_DOUBLE_EQ(fast_exp2(0.0), 1.0);
    EXPECT_DOUBLE_EQ(fast_exp2(-3.0), 0.125);
    EXPECT_NEAR(440.0 * fast_exp2((120.0 - 69.0) / 12.0), 8372.018, 1e-3);
    EXPECT_GT(fast_exp2(1e9), 0.0);  // clamped, not overflowed into garbage
}

TEST(FastMath, SineWithinBoundInTurnsAndRadians) {
    const double turns = worst_error(-3.0, 3.0, 600'000, [](double t) { return fast_sin_turns(static_cast<float>(t)); },
                                     [](double t) { return std::sin(2.0 * std::numbers::pi * static_cast<float>(t)); });
    EXPECT_LT(turns, 1e-6);
    // The wave folder's argument reaches about +-20 rad.
    const double radians = worst_error(-25.0, 25.0, 600'000, [](double x) { return fast_sin(static_cast<float>(x)); },
                                       [](double x) { return std::sin(static_cast<double>(static_cast<float>(x))); });
    EXPECT_LT(radians, 1e-5);
    EXPECT_EQ(fast_sin_turns(0.0f), 0.0f);
    EXPECT_NEAR(fast_sin_turns(0.25f), 1.0f, 2e-7);
}

TEST(FastMath, TangentWithinBoundUpToTheFilterClamp) {
    const double worst = worst_error(0.0, 0.49 * std::numbers::pi, 400'000, [](double x) { return fast_tan(x); },
                                     [](double x) { return std::tan(x); });
    EXPECT_LT(worst, 1e-9);
}

}  // namespace
}  // namespace quillmoth::dsp
