// The wavetable timbres: peak level, harmonic content, pitch, and no aliasing for high notes.
#include "dsp/wavetable_oscillator.hpp"

#include "support/spectrum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillmoth::dsp {
namespace {

constexpr float RATE = 48000.0f;
constexpr WavetableTimbre TIMBRES[] = {WavetableTimbre::Triangle, WavetableTimbre::SoftSaw, WavetableTimbre::Organ,
                                       WavetableTimbre::Hammond};

std::vector<float> render(WavetableTimbre timbre, float frequency_hz, std::size_t frames, float rate = RATE) {
    WavetableOscillator osc(timbre, rate);
    std::vector<float> out(frames);
    for (auto& v : out) {
        v = osc.process(frequency_hz);
    }
    return out;
}

TEST(WavetableOscillator, EveryTimbreAndLevelPeaksAtAboutOne) {
    for (auto timbre : TIMBRES) {
        for (float f : {30.0f, 220.0f, 1760.0f, 7000.0f}) {
            float peak = 0.0f;
            for (float v : render(timbre, f, 24000)) {
                peak = std::max(peak, std::fabs(v));
            }
            // Between two mip levels the blend of two unit-peak tables may peak a little lower.
            EXPECT_NEAR(peak, 0.96f, 0.05f) << "timbre " << static_cast<int>(timbre) << " at " << f << " Hz";
        }
    }
}

TEST(WavetableOscillator, LowNotesCarryTheTimbresHarmonics) {
    // 187.5 Hz sits exactly on a bin of a 65536-point transform at 48 kHz (256 bins per harmonic).
    const float f = 187.5f;
    const auto tri = test::magnitude_spectrum(render(WavetableTimbre::Triangle, f, 65536));
    EXPECT_NEAR(tri[768] / tri[256], 1.0 / 9.0, 0.002);  // third harmonic at 1/h^2
    EXPECT_LT(tri[512] / tri[256], 1e-4);                // no even harmonics
    const auto saw = test::magnitude_spectrum(render(WavetableTimbre::SoftSaw, f, 65536));
    EXPECT_NEAR(saw[512] / saw[256], 0.5 * (1.0 + 1.0 / 144.0) / (1.0 + 4.0 / 144.0), 0.002);
    const auto organ = test::magnitude_spectrum(render(WavetableTimbre::Organ, f, 65536));
    EXPECT_NEAR(organ[512] / organ[256], 0.6, 0.01);
    EXPECT_LT(organ[1280] / organ[256], 1e-4);  // no 5th harmonic in the organ registration
    const auto hammond = test::magnitude_spectrum(render(WavetableTimbre::Hammond, f, 65536));
    EXPECT_NEAR(hammond[1280] / hammond[256], 0.2, 0.01);
}

TEST(WavetableOscillator, HighNotesDoNotAliasAndKeepTheirPitch) {
    // At 5 kHz only harmonics up to 20 kHz may sound; anything else (folded harmonics, interpolation
    // images) must stay 80 dB under the fundamental. Also at a low sample rate, where the limit drops.
    for (auto timbre : TIMBRES) {
        for (float rate : {48000.0f, 22050.0f}) {
            for (float f : {5000.0f, 3100.0f}) {
                if (f > 0.2f * rate) {
                    continue;
                }
                const auto out = render(timbre, f, 65536, rate);
                EXPECT_NEAR(test::peak_frequency(out, rate), f, f * 1e-4);
                EXPECT_LT(test::worst_inharmonic_db(out, rate, f), -80.0)
                    << "timbre " << static_cast<int>(timbre) << " at " << f << " Hz, rate " << rate;
            }
        }
    }
}

TEST(WavetableOscillator, TimbreIsContinuousAcrossMipLevelBorders) {
    // Just below and just above each frequency where another mip level comes in (20 kHz / 2^k), the same
    // phase must read the same value: a glide or vibrato across the border must not click.
    for (auto timbre : TIMBRES) {
        for (int k = 1; k < static_cast<int>(WAVETABLE_LEVELS); ++k) {
            const float border = WavetableOscillator::ALIAS_LIMIT_HZ / static_cast<float>(1 << k);
            WavetableOscillator below(timbre, RATE);
            WavetableOscillator above(timbre, RATE);
            float worst = 0.0f;
            for (int i = 0; i < 997; ++i) {
                const float phase = static_cast<float>(i) / 997.0f;
                below.reset(phase);
                above.reset(phase);
                worst = std::max(worst, std::fabs(below.process(border * 0.9995f) - above.process(border * 1.0005f)));
            }
            EXPECT_LT(worst, 0.005f) << "timbre " << static_cast<int>(timbre) << " at " << border << " Hz";
        }
    }
}

}  // namespace
}  // namespace quillmoth::dsp
