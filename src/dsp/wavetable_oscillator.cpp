// Construction and sample-rate changes of the wavetable oscillator.
#include "dsp/wavetable_oscillator.hpp"

namespace quillmoth::dsp {

WavetableOscillator::WavetableOscillator(WavetableTimbre timbre, float sample_rate)
    : mipmap_(&WavetableBank::shared().mipmap(timbre)) {
    set_sample_rate(sample_rate);
}

void WavetableOscillator::set_sample_rate(float sample_rate) noexcept {
    const float rate = std::max(sample_rate, 1000.0f);
    dt_ = 1.0f / rate;
    // 0.45 fs leaves room for the interpolator's small images below Nyquist at low rates.
    limit_hz_ = std::min(ALIAS_LIMIT_HZ, 0.45f * rate);
}

}  // namespace quillmoth::dsp
