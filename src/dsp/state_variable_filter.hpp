// Zero-delay-feedback state-variable filter (one channel): low-pass, high-pass, band-pass and notch.
#pragma once

#include "dsp/fast_math.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <numbers>

namespace quillmoth::dsp {

enum class FilterMode : std::uint8_t { LowPass = 0, HighPass = 1, BandPass = 2, Notch = 3 };

// The coefficients that follow from a cutoff, k = 1/Q and the sample rate: every filter computes them here,
// one at a time or many side by side, so they are the same values either way. 0.49 fs keeps tan() finite;
// every caller stays far below it (at most 18 kHz at 48 kHz). Modulated cutoffs recompute this every
// frame, so the polynomial tan (error below 1e-11) replaces libm's.
struct SvfCoefficients {
    float g, a1, a2, a3;
};
inline SvfCoefficients svf_coefficients(float cutoff_hz, float k, float sample_rate) noexcept {
    const float fc = std::clamp(cutoff_hz, 1.0f, 0.49f * sample_rate);
    const auto g = static_cast<float>(fast_tan(std::numbers::pi * static_cast<double>(fc) / sample_rate));
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = g * a1;
    return {g, a1, a2, g * a2};
}

// The trapezoidal-integrator SVF: g = tan(pi fc / fs), k = 1/Q. Unity gain in the pass band of the
// low-pass and high-pass responses and at the centre of the band-pass; the notch is low + high.
class StateVariableFilter {
public:
    StateVariableFilter() { update_coefficients(); }
    StateVariableFilter(float sample_rate, float cutoff_hz, float q);  // sets every field via set_cutoff_q

    // Recomputes the coefficients for the new rate with the current cutoff and Q; state is kept.
    void set_sample_rate(float sample_rate);
    // Recomputes g and k only when the cutoff or Q actually change: tan() is the costly part.
    // The cutoff is kept below the Nyquist frequency, where tan() would blow up.
    void set_cutoff_q(float cutoff_hz, float q);
    void reset() noexcept {
        ic1eq_ = 0.0f;
        ic2eq_ = 0.0f;
    }
    // Takes another filter's rate, cutoff, Q and coefficients, keeping this filter's state: the two
    // channels of a stereo pair then pay for one coefficient update instead of two.
    void copy_coefficients_from(const StateVariableFilter& other) noexcept {
        sample_rate_ = other.sample_rate_;
        cutoff_hz_ = other.cutoff_hz_;
        q_ = other.q_;
        g_ = other.g_;
        k_ = other.k_;
        a1_ = other.a1_;
        a2_ = other.a2_;
        a3_ = other.a3_;
    }

    // Audio thread; arithmetic only.
    float process(float x, FilterMode mode) noexcept { return tick(x, mode, ic1eq_, ic2eq_, a1_, a2_, a3_, k_); }

    // One sample of a filter whose integrator states and coefficients are held elsewhere (a caller that
    // runs a filter over many samples with coefficients worked out ahead): process() is this on its own.
    static float tick(float x, FilterMode mode, float& ic1eq, float& ic2eq, float a1, float a2, float a3,
                      float k) noexcept {
        const float v3 = x - ic2eq;
        const float v1 = a1 * ic1eq + a2 * v3;
        const float v2 = ic2eq + a2 * ic1eq + a3 * v3;
        ic1eq = 2.0f * v1 - ic1eq;
        ic2eq = 2.0f * v2 - ic2eq;
        switch (mode) {
            case FilterMode::LowPass: return v2;
            case FilterMode::HighPass: return x - k * v1 - v2;
            case FilterMode::BandPass: return k * v1;
            case FilterMode::Notch: return x - k * v1;
        }
        return v2;
    }

    // The integrator states {ic1, ic2}, for a caller that runs the filter through tick().
    std::array<float, 2> state() const noexcept { return {ic1eq_, ic2eq_}; }
    void set_state(std::array<float, 2> state) noexcept {
        ic1eq_ = state[0];
        ic2eq_ = state[1];
    }

    // The same integrator states, bit for bit.
    bool same_state(const StateVariableFilter& other) const noexcept {
        return std::bit_cast<std::uint32_t>(ic1eq_) == std::bit_cast<std::uint32_t>(other.ic1eq_) &&
               std::bit_cast<std::uint32_t>(ic2eq_) == std::bit_cast<std::uint32_t>(other.ic2eq_);
    }

    float cutoff_hz() const noexcept { return cutoff_hz_; }
    float q() const noexcept { return q_; }
    float sample_rate() const noexcept { return sample_rate_; }
    // The derived coefficients, for code that runs many filters side by side with the same arithmetic.
    float k() const noexcept { return k_; }
    float a1() const noexcept { return a1_; }
    float a2() const noexcept { return a2_; }
    float a3() const noexcept { return a3_; }

private:
    void update_coefficients();
    void update_coefficients(float k);  // k = 1 / max(q, 0.01) for the current q

    float sample_rate_ = 48000.0f;
    float cutoff_hz_ = 1000.0f;
    float q_ = 0.70710678f;
    float g_ = 0.0f, k_ = 0.0f, a1_ = 0.0f, a2_ = 0.0f, a3_ = 0.0f;  // derived from the three above
    float ic1eq_ = 0.0f, ic2eq_ = 0.0f;                              // integrator states
};

}  // namespace quillmoth::dsp
