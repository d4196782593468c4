// SineOperator: a phase-accumulating sine, the operator of the FM engine and the plain sine elsewhere.
#pragma once

#include "dsp/fast_math.hpp"
#include "dsp/polyblep_oscillator.hpp"

namespace quillmoth::dsp {

// Output sin(2 pi phase) at the phase before the advance; the phase then moves by the increment
// (frequency / sample rate) and wraps into [0, 1). The last increment is kept (it is the operator's
// "sample increment"). Audio thread: arithmetic only.
class SineOperator {
public:
    float process(float increment) noexcept {
        increment_ = increment;
        const float out = fast_sin_turns(phase_);
        phase_ = wrap_phase(phase_ + increment);
        return out;
    }

    float phase() const noexcept { return phase_; }
    float increment() const noexcept { return increment_; }
    void reset(float phase = 0.0f) noexcept { phase_ = wrap_phase(phase < 0.0f ? 0.0f : phase); }

private:
    float phase_ = 0.0f;
    float increment_ = 0.0f;
};

}  // namespace quillmoth::dsp
