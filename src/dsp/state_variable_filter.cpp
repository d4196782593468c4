// Coefficient updates of the state-variable filter.
#include "dsp/state_variable_filter.hpp"

#include <algorithm>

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
    const SvfCoefficients c = svf_coefficients(cutoff_hz_, k, sample_rate_);
    g_ = c.g;
    k_ = k;
    a1_ = c.a1;
    a2_ = c.a2;
    a3_ = c.a3;
}

}  // namespace quillmoth::dsp
