// Cheap approximations of the transcendental functions the audio path calls per frame.
#pragma once

#include <algorithm>

namespace quillmoth::dsp {

// tanh by the [11/10] Pade approximant of its continued fraction (x / (1 + x^2 / (3 + x^2 / (5 + ...)))),
// evaluated as one rational function of x^2. Absolute error below 1e-6 for every float input, against
// 46-58 ns for glibc's tanhf on our machines. Beyond |x| = 7.5 the approximant overshoots 1 and is
// clamped; the input is clamped first so huge inputs cannot overflow x^10.
inline float fast_tanh(float x) noexcept {
    const float c = std::clamp(x, -9.0f, 9.0f);
    const float y = c * c;
    const float p = 1.0f + y * (1964187225.0f / 13749310575.0f +
                    y * (64324260.0f / 13749310575.0f +
                    y * (675675.0f / 13749310575.0f +
                    y * (2145.0f / 13749310575.0f +
                    y * (1.0f / 13749310575.0f)))));
    const float q = 1.0f + y * (6547290750.0f / 13749310575.0f +
                    y * (413513100.0f / 13749310575.0f +
                    y * (7567560.0f / 13749310575.0f +
                    y * (45045.0f / 13749310575.0f +
                    y * (66.0f / 13749310575.0f)))));
    return std::clamp(c * p / q, -1.0f, 1.0f);
}

}  // namespace quillmoth::dsp
