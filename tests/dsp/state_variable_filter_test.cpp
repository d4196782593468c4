// The state-variable filter's four responses measured with steady sines, and the cheap tanh's error bound.
#include "dsp/state_variable_filter.hpp"
#include "dsp/fast_math.hpp"

#include "support/signal.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quillmoth::dsp {
namespace {

constexpr float RATE = 48000.0f;

double filter_gain(FilterMode mode, float cutoff_hz, float q, float frequency_hz) {
    StateVariableFilter filter(RATE, cutoff_hz, q);
    return test::gain_at(frequency_hz, RATE, [&](float x) { return filter.process(x, mode); });
}

TEST(StateVariableFilter, ResponsesAtAndAroundTheCutoff) {
    struct Case {
        FilterMode mode;
        float frequency_hz;
        double expected_gain;
        double tolerance;
    };
    // Cutoff 1 kHz, Q 0.707 (Butterworth): -3 dB at the cutoff for low- and high-pass, a unit-peak
    // band-pass, a notch that removes the cutoff. Away from the cutoff the expected gains are the analog
    // responses at the pre-warped frequency u = tan(pi f / fs) / tan(pi fc / fs) (u = 0.0999 at 100 Hz,
    // 11.71 at 10 kHz): low-pass 1/D, high-pass u^2/D, band-pass k u/D, notch |1 - u^2|/D with
    // D = sqrt((1 - u^2)^2 + k^2 u^2), k = 1/Q.
    const Case cases[] = {
        {FilterMode::LowPass, 1000.0f, 0.7071, 0.01},    {FilterMode::LowPass, 100.0f, 1.0, 0.01},
        {FilterMode::LowPass, 10000.0f, 0.0073, 0.001},  {FilterMode::HighPass, 1000.0f, 0.7071, 0.01},
        {FilterMode::HighPass, 10000.0f, 1.0, 0.01},     {FilterMode::HighPass, 100.0f, 0.0100, 0.002},
        {FilterMode::BandPass, 1000.0f, 1.0, 0.01},      {FilterMode::BandPass, 100.0f, 0.1412, 0.003},
        {FilterMode::BandPass, 10000.0f, 0.1207, 0.003}, {FilterMode::Notch, 1000.0f, 0.0, 0.01},
        {FilterMode::Notch, 100.0f, 0.990, 0.005},       {FilterMode::Notch, 10000.0f, 0.992, 0.005},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(filter_gain(c.mode, 1000.0f, 0.70710678f, c.frequency_hz), c.expected_gain, c.tolerance)
            << "mode " << static_cast<int>(c.mode) << " at " << c.frequency_hz << " Hz";
    }
}

TEST(StateVariableFilter, ResonanceRaisesTheLowPassPeakToQ) {
    EXPECT_NEAR(filter_gain(FilterMode::LowPass, 2000.0f, 8.0f, 2000.0f), 8.0, 0.2);
}

TEST(StateVariableFilter, SameCutoffAndQKeepTheCoefficientsAndState) {
    StateVariableFilter a(RATE, 500.0f, 1.0f);
    StateVariableFilter b(RATE, 500.0f, 1.0f);
    for (int i = 0; i < 100; ++i) {
        const float x = std::sin(0.05f * static_cast<float>(i));
        b.set_cutoff_q(500.0f, 1.0f);  // no change: must be a no-op
        ASSERT_EQ(a.process(x, FilterMode::LowPass), b.process(x, FilterMode::LowPass));
    }
}

TEST(FastTanh, StaysWithin1e6OfTheStandardFunction) {
    double worst = 0.0;
    for (int i = -2'000'000; i <= 2'000'000; ++i) {
        const float x = static_cast<float>(i) * 1e-5f;  // -20 .. 20
        worst = std::max(worst, std::fabs(static_cast<double>(fast_tanh(x)) - std::tanh(static_cast<double>(x))));
    }
    EXPECT_LT(worst, 1e-6);
    EXPECT_EQ(fast_tanh(1e30f), 1.0f);
    EXPECT_EQ(fast_tanh(-1e30f), -1.0f);
    EXPECT_EQ(fast_tanh(0.0f), 0.0f);
}

}  // namespace
}  // namespace quillmoth::dsp
