// Zero-delay-feedback state-variable filter (one channel): low-pass, high-pass, band-pass and notch.
#pragma once

#include <bit>
#include <cstdint>

namespace quillmoth::dsp {

enum class FilterMode : std::uint8_t { LowPass = 0, HighPass = 1, BandPass = 2, Notch = 3 };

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
    float process(float x, FilterMode mode) noexcept {
        const float v3 = x - ic2eq_;
        const float v1 = a1_ * ic1eq_ + a2_ * v3;
        const float v2 = ic2eq_ + a2_ * ic1eq_ + a3_ * v3;
        ic1eq_ = 2.0f * v1 - ic1eq_;
        ic2eq_ = 2.0f * v2 - ic2eq_;
        switch (mode) {
            case FilterMode::LowPass: return v2;
            case FilterMode::HighPass: return x - k_ * v1 - v2;
            case FilterMode::BandPass: return k_ * v1;
            case FilterMode::Notch: return x - k_ * v1;
        }
        return v2;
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
