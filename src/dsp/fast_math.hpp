// Cheap approximations of the transcendental functions the audio path calls per frame, synth and mixer alike.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <numbers>

namespace quillmoth::dsp {

// tanh by the [11/10] Pade approximant of its continued fraction (x / (1 + x^2 / (3 + x^2 / (5 + ...)))),
// evaluated as one rational function of x^2. Absolute error below 1e-6 for every float input, against
// 46-58 ns for glibc's tanhf on our machines. Beyond |x| = 7.5 the approximant overshoots 1 and is
// clamped; the input is clamped first so huge inputs cannot overflow x^10.
inline float fast_tanh(float x) noexcept {
    const float c = std::clamp(x, -9.0f, 9.0f);
    const float y = c * c;
    const float p =
        1.0f +
        y * (1964187225.0f / 13749310575.0f +
             y * (64324260.0f / 13749310575.0f +
                  y * (675675.0f / 13749310575.0f + y * (2145.0f / 13749310575.0f + y * (1.0f / 13749310575.0f)))));
    const float q =
        1.0f +
        y * (6547290750.0f / 13749310575.0f +
             y * (413513100.0f / 13749310575.0f +
                  y * (7567560.0f / 13749310575.0f + y * (45045.0f / 13749310575.0f + y * (66.0f / 13749310575.0f)))));
    return std::clamp(c * p / q, -1.0f, 1.0f);
}

namespace detail {

// e^y by its Taylor series, for building tables at compile time (|y| below 1: 30 terms are exact in double).
constexpr double taylor_exp(double y) {
    double term = 1.0;
    double sum = 1.0;
    for (int i = 1; i < 30; ++i) {
        term *= y / i;
        sum += term;
    }
    return sum;
}

inline constexpr double LN2 = 0.69314718055994530942;

// 2^(j/64) for j = 0..63.
inline constexpr auto EXP2_FRACTIONS = [] {
    std::array<double, 64> t{};
    for (int j = 0; j < 64; ++j) {
        t[static_cast<std::size_t>(j)] = taylor_exp(LN2 * j / 64.0);
    }
    return t;
}();

}  // namespace detail

// 2^x in double precision: x = n + j/64 + r with |r| <= 1/128; 2^(j/64) comes from a 64-entry table,
// 2^r = e^(r ln 2) from its Taylor series to the 4th power (truncation below 4e-14 relative, and a
// short dependency chain), and 2^n is written straight into the exponent bits. Relative error about
// 1e-15, so pitch (2^((p - 69) / 12), at most 19) and the cutoff law (280^c = 2^(8.13 c), at most 280)
// stay far inside 1e-5 absolute. The input is clamped to +-1000 so the exponent bits cannot overflow, and
// 64 x 1000 fits a 32-bit integer: the conversions are the ones vector units have, so loops of it vectorise.
inline double fast_exp2(double x) noexcept {
    const double c = std::clamp(x, -1000.0, 1000.0) * 64.0;
    const auto k = static_cast<std::int32_t>(c + (c >= 0.0 ? 0.5 : -0.5));  // round half away from zero
    const double y = (c - static_cast<double>(k)) * (detail::LN2 / 64.0);
    const double y2 = y * y;
    const double e = (1.0 + y) + y2 * (0.5 + y * (1.0 / 6.0) + y2 * (1.0 / 24.0));
    const std::int64_t n = k >> 6;  // floor division: k may be negative
    const double scale = std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52);
    return detail::EXP2_FRACTIONS[static_cast<std::size_t>(k & 63)] * e * scale;
}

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

// sin(2 pi t) for t in turns, any finite float (from 2^23 up every float is a whole turn: 0). The turn
// is reduced to [-1/4, 1/4] by symmetry, where the odd Taylor series to x^11 leaves a truncation error
// below 6e-8; together with float rounding the absolute error stays below 1e-6 (about 10x cheaper than
// sinf, which is not inlined).
inline float fast_sin_turns(float t) noexcept {
    float r = t - round_half_away(t);  // [-1/2, 1/2]
    if (r > 0.25f) {
        r = 0.5f - r;
    } else if (r < -0.25f) {
        r = -0.5f - r;
    }
    const float x = r * 6.28318530717958648f;
    const float x2 = x * x;
    return x * (1.0f + x2 * (-1.0f / 6 + x2 * (1.0f / 120 + x2 * (-1.0f / 5040 +
                                                                  x2 * (1.0f / 362880 + x2 * (-1.0f / 39916800.0f))))));
}

// cos(2 pi t), a quarter turn ahead of the sine.
inline float fast_cos_turns(float t) noexcept { return fast_sin_turns(t + 0.25f); }

// sin(x) for x in radians, |x| up to a few hundred (the wave folder reaches about 20): one scaling into
// turns, whose rounding costs about 1e-7 per radian of argument.
inline float fast_sin(float x) noexcept { return fast_sin_turns(x * 0.159154943091895336f); }

// tan(x) for x in [0, 0.49 pi], the range a filter's pre-warp pi fc / fs can reach below Nyquist:
// sin and cos of x/2 by Taylor series in double (truncation below 1e-15 at x/2 = 0.77) and the
// double-angle form tan x = 2 s c / (c^2 - s^2). Absolute error below 1e-11 even at 0.49 pi (tan = 31.8),
// against 24-36 ns for a libm tan. The series are evaluated in powers of h^4 (Estrin's scheme) so the
// two polynomials are short dependency chains rather than one long Horner chain each.
inline double fast_tan(double x) noexcept {
    const double h = 0.5 * x;
    const double h2 = h * h;
    const double h4 = h2 * h2;
    const double h8 = h4 * h4;
    const double s0 = 1.0 - h2 * (1.0 / 6);
    const double s1 = 1.0 / 120 - h2 * (1.0 / 5040);
    const double s2 = 1.0 / 362880 - h2 * (1.0 / 39916800);
    const double s3 = 1.0 / 6227020800.0 - h2 * (1.0 / 1307674368000.0);
    const double s = h * ((s0 + h4 * s1) + h8 * (s2 + h4 * s3));
    const double c0 = 1.0 - h2 * 0.5;
    const double c1 = 1.0 / 24 - h2 * (1.0 / 720);
    const double c2 = 1.0 / 40320 - h2 * (1.0 / 3628800);
    const double c3 = 1.0 / 479001600.0 - h2 * (1.0 / 87178291200.0);
    const double c = (c0 + h4 * c1) + h8 * ((c2 + h4 * c3) + h8 * (1.0 / 20922789888000.0));
    return 2.0 * s * c / (c * c - s * s);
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
    const float ln_m =
        2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)))));
    return exponent + ln_m * std::numbers::log2e_v<float>;
}

// 2^y in single precision, y clamped to [-126, 126] so the result stays a normal float: cheaper than
// fast_exp2 where float accuracy is enough, and branch-free for lane loops. The integer part goes into
// the exponent bits; the remainder f, |f| <= 0.5, through the Taylor series of e^(f ln 2) to the sixth
// power (truncation below 2e-7 relative).
inline float fast_exp2f(float y) noexcept {
    const float c = std::clamp(y, -126.0f, 126.0f);
    const float n = round_half_away(c);
    const float t = (c - n) * std::numbers::ln2_v<float>;
    const float p =
        1.0f + t * (1.0f + t * (1.0f / 2.0f +
                                t * (1.0f / 6.0f + t * (1.0f / 24.0f + t * (1.0f / 120.0f + t * (1.0f / 720.0f))))));
    const auto scale = std::bit_cast<float>(static_cast<std::uint32_t>(static_cast<std::int32_t>(n) + 127) << 23);
    return p * scale;
}

// base^exponent for a positive normal base. Within 1e-6 relative of std::pow for the compressor's range
// (base 1..10^4, exponent -0.92..0), against 20-40 ns for glibc's powf.
inline float fast_pow(float base, float exponent) noexcept { return fast_exp2f(exponent * fast_log2(base)); }

}  // namespace quillmoth::dsp
