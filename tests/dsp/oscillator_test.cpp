// The PolyBLEP, sine and noise oscillators: exact values, pitch, duty cycle and alias suppression.
#include "dsp/hash_noise.hpp"
#include "dsp/polyblep_oscillator.hpp"
#include "dsp/sine_operator.hpp"

#include "support/signal.hpp"
#include "support/spectrum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace quillmoth::dsp {
namespace {

constexpr float RATE = 48000.0f;

template <typename Next>
std::vector<float> render(std::size_t frames, Next&& next) {
    std::vector<float> out(frames);
    for (auto& v : out) {
        v = next();
    }
    return out;
}

TEST(PolyBlepOscillator, ValuesAtThePhaseBeforeTheAdvanceWithTheStepCorrections) {
    // Increment 0.1. Just after a jump (t = 0.5 of the increment) the correction is 2t - t^2 - 1 = -0.25,
    // just before one (t = -0.5) t^2 + 2t + 1 = 0.25; the saw subtracts it, the square adds it at its
    // rising edge (phase 0) and subtracts it at its falling edge (phase 0.5).
    const float inc = 0.1f;
    struct Case {
        float phase;
        float saw;
        float square;
    };
    const Case cases[] = {
        {0.30f, -0.40f, 1.00f},  // far from every jump: the plain waves
        {0.05f, -0.65f, 0.75f},  // just after the saw's jump and the square's rise
        {0.95f, 0.65f, -0.75f},  // just before them
        {0.50f, 0.00f, 0.00f},   // exactly on the square's fall: the corrected value is the midpoint
        {0.55f, 0.10f, -0.75f},  // just after the fall
    };
    for (const auto& c : cases) {
        PolyBlepOscillator saw(c.phase);
        PolyBlepOscillator square(c.phase);
        EXPECT_NEAR(saw.saw(inc), c.saw, 1e-6) << c.phase;
        EXPECT_NEAR(square.square(inc), c.square, 1e-6) << c.phase;
        EXPECT_NEAR(saw.phase(), std::fmod(c.phase + inc, 1.0f), 1e-6) << c.phase;
    }
}

TEST(PolyBlepOscillator, PulseDutyCycleFollowsTheWidth) {
    for (float width : {0.05f, 0.25f, 0.5f, 0.95f}) {
        PolyBlepOscillator osc;
        const auto out = render(48000, [&] { return osc.pulse(110.0f / RATE, width); });
        const double mean = std::accumulate(out.begin(), out.end(), 0.0) / static_cast<double>(out.size());
        EXPECT_NEAR(mean, 2.0 * width - 1.0, 0.01) << width;
    }
}

TEST(PolyBlepOscillator, SawPitchAndAliasesFarBelowTheNaiveSaw) {
    // The two-sample correction removes most of what a naive saw folds back: at A4 every inharmonic
    // component stays 70 dB down; at D#7 (2489 Hz) those below 12 kHz, where folding is most audible,
    // stay 45 dB down and at least 20 dB under the naive saw's. (Near Nyquist the correction is
    // weaker, as for any two-sample step.)
    struct Case {
        float frequency_hz;
        double max_hz;
        double limit_db;
    };
    for (const Case c : {Case{440.0f, 24000.0, -70.0}, Case{2489.0f, 12000.0, -45.0}}) {
        const float inc = c.frequency_hz / RATE;
        PolyBlepOscillator osc;
        float naive_phase = 0.0f;
        const auto blep = render(65536, [&] { return osc.saw(inc); });
        const auto naive = render(65536, [&] {
            const float v = 2.0f * naive_phase - 1.0f;
            naive_phase = wrap_phase(naive_phase + inc);
            return v;
        });
        EXPECT_NEAR(test::peak_frequency(blep, RATE), c.frequency_hz, c.frequency_hz * 1e-4);
        const double blep_db = test::worst_inharmonic_db(blep, RATE, c.frequency_hz, c.max_hz);
        const double naive_db = test::worst_inharmonic_db(naive, RATE, c.frequency_hz, c.max_hz);
        EXPECT_LT(blep_db, c.limit_db) << c.frequency_hz;
        EXPECT_LT(blep_db, naive_db - 20.0) << c.frequency_hz << ": naive " << naive_db << " dB";
    }
}

TEST(SineOperator, StartsAtZeroAndHoldsItsFrequency) {
    SineOperator op;
    const float inc = 1000.0f / RATE;
    EXPECT_EQ(op.process(inc), 0.0f);  // the value at the phase before the first advance
    EXPECT_NEAR(op.process(inc), std::sin(2.0 * std::numbers::pi * inc), 1e-6);
    EXPECT_FLOAT_EQ(op.increment(), inc);
    const auto out = render(32768, [&] { return op.process(inc); });
    EXPECT_NEAR(test::peak_frequency(out, RATE), 1000.0, 0.1);
    EXPECT_NEAR(test::rms(out), std::sqrt(0.5), 1e-3);
}

TEST(HashNoise, HashedCounterGivesKnownWhiteValues) {
    // Worked out by hand from the three-round hash of the counters 1, 2, 3.
    HashNoise noise;
    EXPECT_FLOAT_EQ(noise.process(), -0.9422273635864258f);
    EXPECT_FLOAT_EQ(noise.process(), -0.266504168510437f);
    EXPECT_FLOAT_EQ(noise.process(), 0.14686012268066406f);
    double sum = 0.0;
    float lo = 1.0f;
    float hi = -1.0f;
    const auto out = render(1 << 18, [&] { return noise.process(); });
    for (float v : out) {
        sum += v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, -1.0f);
    EXPECT_LT(hi, 1.0f);
    EXPECT_NEAR(sum / static_cast<double>(out.size()), 0.0, 0.01);
    EXPECT_NEAR(test::rms(out), 1.0 / std::sqrt(3.0), 0.01);  // uniform on [-1, 1)
    // White: adjacent samples uncorrelated.
    double lag1 = 0.0;
    for (std::size_t i = 1; i < out.size(); ++i) {
        lag1 += static_cast<double>(out[i]) * out[i - 1];
    }
    EXPECT_NEAR(lag1 / static_cast<double>(out.size()) * 3.0, 0.0, 0.02);
}

}  // namespace
}  // namespace quillmoth::dsp
