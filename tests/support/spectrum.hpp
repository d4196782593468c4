// Spectrum helpers shared by the DSP tests: a windowed FFT magnitude and the frequency of its peak.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace quillmoth::test {

// In-place iterative radix-2 FFT; the size must be a power of two.
inline void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> wlen(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wlen;
            }
        }
    }
}

enum class Window { Hann, BlackmanHarris };

// Magnitudes of bins 0 .. N/2 of the largest power-of-two prefix of x, windowed and scaled so a sine of
// amplitude A at a bin centre reads A.
inline std::vector<double> magnitude_spectrum(std::span<const float> x, Window window = Window::BlackmanHarris) {
    std::size_t n = 1;
    while (n * 2 <= x.size()) {
        n *= 2;
    }
    std::vector<std::complex<double>> a(n);
    double gain = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        const double w = window == Window::Hann
                             ? 0.5 - 0.5 * std::cos(t)
                             : 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        gain += w;
        a[i] = x[i] * w;
    }
    fft(a);
    std::vector<double> mag(n / 2 + 1);
    for (std::size_t k = 0; k < mag.size(); ++k) {
        mag[k] = 2.0 * std::abs(a[k]) / gain;
    }
    return mag;
}

// Frequency of the strongest component at or above min_hz: the peak bin refined by a parabola through
// the log magnitudes of its neighbours (Hann window; accurate to a few hundredths of a bin).
inline double peak_frequency(std::span<const float> x, double sample_rate, double min_hz = 15.0) {
    const auto mag = magnitude_spectrum(x, Window::Hann);
    const double bin_hz = sample_rate / static_cast<double>((mag.size() - 1) * 2);
    const auto first = static_cast<std::size_t>(std::max(1.0, std::ceil(min_hz / bin_hz)));
    std::size_t best = first;
    for (std::size_t k = first; k + 1 < mag.size(); ++k) {
        if (mag[k] > mag[best]) {
            best = k;
        }
    }
    const double l = std::log(mag[best - 1] + 1e-300);
    const double c = std::log(mag[best] + 1e-300);
    const double r = std::log(mag[best + 1] + 1e-300);
    const double denom = l - 2.0 * c + r;
    const double offset = denom == 0.0 ? 0.0 : 0.5 * (l - r) / denom;
    return (static_cast<double>(best) + offset) * bin_hz;
}

// Frequency of the lowest partial within `threshold_db` of the strongest one (a local maximum at or above
// min_hz), refined like peak_frequency but on the Blackman-Harris spectrum, whose low side lobes cannot
// pass for partials. This is the pitch of a periodic sound even when its fundamental is not its
// strongest partial.
inline double lowest_partial_frequency(std::span<const float> x, double sample_rate, double threshold_db = -30.0,
                                       double min_hz = 15.0) {
    const auto mag = magnitude_spectrum(x, Window::BlackmanHarris);
    const double bin_hz = sample_rate / static_cast<double>((mag.size() - 1) * 2);
    const auto first = static_cast<std::size_t>(std::max(2.0, std::ceil(min_hz / bin_hz)));
    const double strongest = *std::max_element(mag.begin() + static_cast<std::ptrdiff_t>(first), mag.end());
    const double floor = strongest * std::pow(10.0, threshold_db / 20.0);
    for (std::size_t k = first; k + 1 < mag.size(); ++k) {
        if (mag[k] >= floor && mag[k] >= mag[k - 1] && mag[k] >= mag[k + 1]) {
            const double l = std::log(mag[k - 1] + 1e-300);
            const double c = std::log(mag[k] + 1e-300);
            const double r = std::log(mag[k + 1] + 1e-300);
            const double denom = l - 2.0 * c + r;
            return (static_cast<double>(k) + (denom == 0.0 ? 0.0 : 0.5 * (l - r) / denom)) * bin_hz;
        }
    }
    return 0.0;
}

inline double to_db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-30)); }

// The strongest component of `x` between `min_hz` and `max_hz` that is not within `guard_hz` of a
// harmonic of `fundamental_hz`, in dB relative to the fundamental: the alias (or noise) floor.
inline double worst_inharmonic_db(std::span<const float> x, double sample_rate, double fundamental_hz,
                                  double max_hz = 1e9, double guard_hz = 60.0, double min_hz = 30.0) {
    const auto mag = magnitude_spectrum(x, Window::BlackmanHarris);
    const double bin_hz = sample_rate / static_cast<double>((mag.size() - 1) * 2);
    double fundamental = 0.0;
    double worst = 0.0;
    for (std::size_t k = 1; k < mag.size(); ++k) {
        const double f = static_cast<double>(k) * bin_hz;
        const double h = std::round(f / fundamental_hz);
        const bool near_harmonic = h >= 1.0 && std::fabs(f - h * fundamental_hz) <= guard_hz;
        if (near_harmonic && h == 1.0) {
            fundamental = std::max(fundamental, mag[k]);
        } else if (!near_harmonic && f >= min_hz && f <= max_hz) {
            worst = std::max(worst, mag[k]);
        }
    }
    return to_db(worst / fundamental);
}

}  // namespace quillmoth::test
