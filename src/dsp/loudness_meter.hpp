// Integrated loudness of a stereo signal at 48 kHz (K-weighted, gated), as EBU R128 measures a programme.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillmoth::dsp {

// A direct-form biquad in double precision (a0 = 1).
struct LoudnessBiquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0.0, z2 = 0.0;
    double process(double x) noexcept {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Feed it frames in order; integrated_lufs gives the loudness of everything fed so far: 400 ms blocks
// every 100 ms of the K-weighted mean square of both channels, the blocks below -70 LUFS left out, then
// those more than 10 LU below the mean of the rest. Not for the audio thread (it keeps one value per
// 100 ms).
class LoudnessMeter {
public:
    void add(float left, float right) noexcept;
    // Nothing while no block is above the gates (silence, or less than 400 ms of sound).
    std::optional<double> integrated_lufs() const;

private:
    static constexpr LoudnessBiquad SHELF{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                                          0.73248077421585};
    static constexpr LoudnessBiquad HIGH_PASS{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
    std::array<LoudnessBiquad, 2> shelf_{SHELF, SHELF};
    std::array<LoudnessBiquad, 2> high_pass_{HIGH_PASS, HIGH_PASS};

    double quarter_sum_ = 0.0;  // the 100 ms being filled
    std::uint32_t quarter_frames_ = 0;
    std::vector<double> quarters_;  // sum of squares (both channels) of each whole 100 ms
};

}  // namespace quillmoth::dsp
