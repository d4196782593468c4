// Cheap power, sine and cosine for the per-frame mixer effects (the compressor gain and the chorus LFO).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <numbers>

namespace quillmoth::dsp_mixer {

// Rounds to the nearest integer, halves away from zero, exactly: the obvious floor(|x| + 0.5) is wrong
// for 0.49999997, where the float addition itself rounds up to 1. From 2^23 up every float is already
// whole, and infinities and NaN come back as they are. Branch-free, so loops over many lanes vectorise.
inline float round_half_away(float x) noexcept {
    const float magnitude = x < 0.0f ? -x : x;
    const bool in_range = magnitude < 8388608.0f;  // false for NaN as well
    const float safe = in_range ? magnitude : 0.0f;
    const float whole = static_cast<float>(static_cast<std::int32_t>(safe));
    const float rounded = whole + ((safe - whole) >= 0.5f ? 1.0f : 0.0f);
    const float signed_rounded = x < 0.0f ? -rounded : rounded;
    return in_range ? signed_rounded : x;
}

// log2 of a positive normal float. The exponent comes from the bits; the mantissa, folded into
// [sqrt(1/2), sqrt(2)), goes through ln(m) = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.172, whose
// series to s^9 leaves a truncation error below 1e-9: float rounding dominates.
inline float fast_log2(float x) noexcept {
    const auto bits = std::bit_cast<std::uint32_t>(x);
    const float raw_m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
    const bool fold = raw_m > std::numbers::sqrt2_v<float>;
    const float m = fold ? raw_m * 0.5f : raw_m;
    const auto exponent = static_cast<float>(static_cast<std::int32_t>(bits >> 23) - (fold ? 126 : 127));
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    const float ln_m = 2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)))));
    return exponent + ln_m * std::numbers::log2e_v<float>;
}

// 2^y, y clamped to [-126, 126] so the result stays a normal float. The integer part goes into the
// exponent bits; the remainder f, |f| <= 0.5, through the Taylor series of e^(f ln 2) to the sixth power
// (truncation below 2e-7 relative).
inline float fast_exp2(float y) noexcept {
    const float c = std::clamp(y, -126.0f, 126.0f);
    const float n = round_half_away(c);
    const float t = (c - n) * std::numbers::ln2_v<float>;
    const float p = 1.0f + t * (1.0f + t * (1.0f / 2.0f + t * (1.0f / 6.0f + t * (1.0f / 24.0f +
                    t * (1.0f / 120.0f + t * (1.0f / 720.0f))))));
    const auto scale = std::bit_cast<float>(static_cast<std::uint32_t>(static_cast<std::int32_t>(n) + 127) << 23);
    return p * scale;
}

// base^exponent for a positive normal base. Within 1e-6 relative of std::pow for the compressor's range
// (base 1..10^4, exponent -0.92..0), against 20-40 ns for glibc's powf.
inline float fast_pow(float base, float exponent) noexcept { return fast_exp2(exponent * fast_log2(base)); }

// sin(2 pi t) for t in turns, |t| < 2^20. Reduced to |x| <= 1/4 turn by symmetry, then the odd Taylor
// series to the 11th power: truncation below 6e-8 at a quarter turn.
inline float fast_sin_turns(float t) noexcept {
    float x = t - round_half_away(t);  // [-1/2, 1/2]
    if (x > 0.25f) {
        x = 0.5f - x;
    } else if (x < -0.25f) {
        x = -0.5f - x;
    }
    const float a = x * (2.0f * std::numbers::pi_v<float>);
    const float a2 = a * a;
    return a * (1.0f + a2 * (-1.0f / 6.0f + a2 * (1.0f / 120.0f + a2 * (-1.0f / 5040.0f +
                a2 * (1.0f / 362880.0f + a2 * (-1.0f / 39916800.0f))))));
}

// cos(2 pi t), a quarter turn ahead of the sine.
inline float fast_cos_turns(float t) noexcept { return fast_sin_turns(t + 0.25f); }

}  // namespace quillmoth::dsp_mixer
