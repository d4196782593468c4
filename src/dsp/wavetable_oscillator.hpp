// WavetableOscillator: plays one timbre of the shared wavetable bank without aliasing at any pitch.
#pragma once

#include "dsp/polyblep_oscillator.hpp"
#include "dsp/wavetable_bank.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace quillmoth::dsp {

// Harmonics are kept below ALIAS_LIMIT_HZ (or 0.45 x the sample rate when that is lower). For a
// frequency f the allowed harmonic count r = limit / f lies in [2^k, 2^(k+1)); the oscillator blends
// mip-map level k (2^k harmonics, all allowed) with level k-1 by the position of r in that octave, so
// the timbre changes smoothly as a note glides instead of stepping at octave borders, and no harmonic
// above the limit is ever read. Linear interpolation in 2048-sample tables. Construction takes the
// shared bank (the first construction in the process builds it); processing is arithmetic only.
class WavetableOscillator {
public:
    static constexpr float ALIAS_LIMIT_HZ = 20000.0f;

    WavetableOscillator(WavetableTimbre timbre, float sample_rate);

    void set_sample_rate(float sample_rate) noexcept;

    // One sample at the phase before the advance; the phase then moves by frequency / sample rate.
    float process(float frequency_hz) noexcept {
        const float p = phase_;
        phase_ = wrap_phase(phase_ + std::max(frequency_hz, 0.0f) * dt_);
        return read(p, frequency_hz);
    }

    // Moves the phase as process() would without reading a table: keeps an unheard timbre in step.
    void advance(float frequency_hz) noexcept { phase_ = wrap_phase(phase_ + std::max(frequency_hz, 0.0f) * dt_); }

    float phase() const noexcept { return phase_; }
    // The sample process() gives at phase p for frequency_hz, without moving the phase: a caller that runs
    // the phase of a piece of frames first (advance) reads the table for every frame afterwards.
    float sample_at(float p, float frequency_hz) const noexcept { return read(p, frequency_hz); }
    void reset(float phase = 0.0f) noexcept { phase_ = wrap_phase(phase < 0.0f ? 0.0f : phase); }

private:
    float read(float p, float frequency_hz) const noexcept {
        const float r = limit_hz_ / std::max(frequency_hz, 1.0f);
        std::size_t upper = 0;
        std::size_t lower = 0;
        float w = 1.0f;
        if (r >= 2.0f) {
            // r = 2^k x m with m in [1, 2), straight from the float's bits.
            const auto bits = std::bit_cast<std::uint32_t>(r);
            const int k = static_cast<int>(bits >> 23) - 127;
            const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
            if (k >= static_cast<int>(WAVETABLE_LEVELS)) {
                upper = lower = WAVETABLE_LEVELS - 1;
            } else {
                upper = static_cast<std::size_t>(k);
                lower = upper - 1;
                w = m - 1.0f;
            }
        }
        const float pos = p * static_cast<float>(WAVETABLE_SIZE);
        const auto i = std::min(static_cast<std::size_t>(pos), WAVETABLE_SIZE - 1);
        const float frac = pos - static_cast<float>(i);
        const WavetableLevel& hi = (*mipmap_)[upper];
        const WavetableLevel& lo = (*mipmap_)[lower];
        const float a = hi[i] + frac * (hi[i + 1] - hi[i]);
        const float b = lo[i] + frac * (lo[i + 1] - lo[i]);
        return b + w * (a - b);
    }

    const WavetableMipmap* mipmap_;
    float phase_ = 0.0f;
    float dt_ = 1.0f / 48000.0f;
    float limit_hz_ = ALIAS_LIMIT_HZ;
};

}  // namespace quillmoth::dsp
