// Coefficient updates of the state-variable filter.
#include "dsp/state_variable_filter.hpp"

#include "dsp/fast_math.hpp"

#include <algorithm>
#include <numbers>

namespace quillmoth::dsp {

StateVariableFilter::StateVariableFilter(float sample_rate, float cutoff_hz, float q) : sample_rate_(sample_rate) {
    cutoff_hz_ = -1.0f;  // forces the first set_cutoff_q to compute, k included
    q_ = -1.0f;
    set_cutoff_q(cutoff_hz, q);
}

void StateVariableFilter::set_sample_rate(float sample_rate) {
    sample_rate_ = sample_rate;
    update_coefficients();
}

void StateVariableFilter::set_cutoff_q(float cutoff_hz, float q) {
    if (cutoff_hz == cutoff_hz_ && q == q_) {
        return;
    }
    // A modulated cutoff under a held Q keeps k: one division fewer a frame.
    if (q == q_) {
        cutoff_hz_ = cutoff_hz;
        update_coefficients(k_);
        return;
    }
    cutoff_hz_ = cutoff_hz;
    q_ = q;
    update_coefficients();
}

void StateVariableFilter::update_coefficients() { update_coefficients(1.0f / std::max(q_, 0.01f)); }

void StateVariableFilter::update_coefficients(float k) {
    // 0.49 fs keeps tan() finite; every caller stays far below it (at most 18 kHz at 48 kHz).
    const float fc = std::clamp(cutoff_hz_, 1.0f, 0.49f * sample_rate_);
    // Modulated cutoffs recompute this every frame, so the polynomial tan (error below 1e-11) replaces libm's.
    g_ = static_cast<float>(fast_tan(std::numbers::pi * static_cast<double>(fc) / sample_rate_));
    k_ = k;
    a1_ = 1.0f / (1.0f + g_ * (g_ + k_));
    a2_ = g_ * a1_;
    a3_ = g_ * a2_;
}

}  // namespace quillmoth::dsp
