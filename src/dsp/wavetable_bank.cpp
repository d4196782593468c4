// Additive construction of the wavetable mip-maps.
#include "dsp/wavetable_bank.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

namespace quillmoth::dsp {
namespace {

// Drawbar-style registrations: harmonic number and level. The tonewheel set adds the brighter upper
// footages (5th, 6th, 8th harmonics) and a little of the 10th, 12th and 16th that tonewheel organs leak.
struct Partial {
    std::size_t harmonic;
    double level;
};
constexpr Partial ORGAN_PARTIALS[] = {{1, 1.0}, {2, 0.6}, {3, 0.4}, {4, 0.3}, {6, 0.18}, {8, 0.12}};
constexpr Partial HAMMOND_PARTIALS[] = {{1, 1.0},  {2, 0.85}, {3, 0.7},   {4, 0.55}, {5, 0.2},
                                        {6, 0.35}, {8, 0.3},  {10, 0.08}, {12, 0.1}, {16, 0.06}};

double partial_level(std::span<const Partial> partials, std::size_t h) {
    for (const auto& p : partials) {
        if (p.harmonic == h) {
            return p.level;
        }
    }
    return 0.0;
}

}  // namespace

double WavetableBank::harmonic_amplitude(WavetableTimbre timbre, std::size_t h) noexcept {
    const double n = static_cast<double>(h);
    switch (timbre) {
        case WavetableTimbre::Triangle:
            // Odd harmonics at 1/h^2 with alternating sign.
            return h % 2 == 0 ? 0.0 : ((h / 2) % 2 == 0 ? 1.0 : -1.0) / (n * n);
        case WavetableTimbre::SoftSaw:
            // A saw (1/h) through a gentle two-pole roll-off around the 12th harmonic.
            return 1.0 / (n * (1.0 + (n / 12.0) * (n / 12.0)));
        case WavetableTimbre::Organ: return partial_level(ORGAN_PARTIALS, h);
        case WavetableTimbre::Hammond: return partial_level(HAMMOND_PARTIALS, h);
    }
    return 0.0;
}

const WavetableBank& WavetableBank::shared() {
    static const std::unique_ptr<const WavetableBank> bank(new WavetableBank());
    return *bank;
}

WavetableBank::WavetableBank() {
    // sin(2 pi h n / N) is exactly sin_table[(h n) mod N]: no trigonometry per harmonic and sample.
    std::vector<double> sin_table(WAVETABLE_SIZE);
    for (std::size_t n = 0; n < WAVETABLE_SIZE; ++n) {
        sin_table[n] = std::sin(2.0 * std::numbers::pi * static_cast<double>(n) / WAVETABLE_SIZE);
    }
    std::vector<double> sum(WAVETABLE_SIZE);
    for (std::size_t t = 0; t < NUM_WAVETABLE_TIMBRES; ++t) {
        const auto timbre = static_cast<WavetableTimbre>(t);
        std::fill(sum.begin(), sum.end(), 0.0);
        std::size_t next_harmonic = 1;
        for (std::size_t level = 0; level < WAVETABLE_LEVELS; ++level) {
            // Each level adds the harmonics the previous one lacked.
            const std::size_t top = std::size_t{1} << level;
            for (; next_harmonic <= top; ++next_harmonic) {
                const double a = harmonic_amplitude(timbre, next_harmonic);
                if (a == 0.0) {
                    continue;
                }
                for (std::size_t n = 0; n < WAVETABLE_SIZE; ++n) {
                    sum[n] += a * sin_table[(next_harmonic * n) % WAVETABLE_SIZE];
                }
            }
            double peak = 0.0;
            for (double v : sum) {
                peak = std::max(peak, std::fabs(v));
            }
            auto& table = mipmaps_[t][level];
            for (std::size_t n = 0; n < WAVETABLE_SIZE; ++n) {
                table[n] = static_cast<float>(sum[n] / peak);
            }
            table[WAVETABLE_SIZE] = table[0];
        }
    }
}

}  // namespace quillmoth::dsp
