// K weighting, 100 ms sums and the two gates of the integrated loudness.
#include "dsp/loudness_meter.hpp"

#include <cmath>

namespace quillmoth::dsp {
namespace {

constexpr std::uint32_t QUARTER_FRAMES = 4800;  // 100 ms at 48 kHz
constexpr std::size_t BLOCK_QUARTERS = 4;       // a 400 ms block
constexpr double ABSOLUTE_GATE_LUFS = -70.0;
constexpr double RELATIVE_GATE_LU = 10.0;

// Needs a mean square above 0, since log10(0) is minus infinity. A mean square of 1.0 gives
// -0.691, and each factor of 10 moves the result by 10.
double loudness_of(double mean_square) { return -0.691 + 10.0 * std::log10(mean_square); }

}  // namespace

void LoudnessMeter::add(float left, float right) noexcept {
    const double l = high_pass_[0].process(shelf_[0].process(left));
    const double r = high_pass_[1].process(shelf_[1].process(right));
    // The channels are added, not averaged, so the later division is by frames alone.
    quarter_sum_ += l * l + r * r;
    if (++quarter_frames_ == QUARTER_FRAMES) {
        quarters_.push_back(quarter_sum_);
        quarter_sum_ = 0.0;
        quarter_frames_ = 0;
    }
}

std::optional<double> LoudnessMeter::integrated_lufs() const {
    std::vector<double> blocks;  // mean square of each 400 ms block, both channels weighted 1
    // Adjacent blocks share three quarters: 10 quarters give 7 blocks, and fewer than 4 give none.
    // A quarter still being filled is not counted.
    for (std::size_t i = 0; i + BLOCK_QUARTERS <= quarters_.size(); ++i) {
        double sum = 0.0;
        for (std::size_t q = 0; q < BLOCK_QUARTERS; ++q) {
            sum += quarters_[i + q];
        }
        const double mean_square = sum / (QUARTER_FRAMES * BLOCK_QUARTERS);
        if (mean_square > 0.0 && loudness_of(mean_square) > ABSOLUTE_GATE_LUFS) {
            blocks.push_back(mean_square);
        }
    }
    if (blocks.empty()) {
        return std::nullopt;
    }
    double above_absolute = 0.0;
    for (const double b : blocks) {
        above_absolute += b;
    }
    // The mean is taken over energies, not over decibels. Blocks of 0.1 and 0.001 average 0.0505,
    // about -13.7, so the gate is near -23.7: the first (-10.7) stays and the second (-30.7) is
    // dropped.
    const double relative_gate = loudness_of(above_absolute / static_cast<double>(blocks.size())) - RELATIVE_GATE_LU;
    double sum = 0.0;
    std::size_t count = 0;
    for (const double b : blocks) {
        if (loudness_of(b) > relative_gate) {
            sum += b;
            ++count;
        }
    }
    // The count cannot be 0: the loudest block is at least the mean, hence above a gate 10 below
    // it.
    return loudness_of(sum / static_cast<double>(count));
}

}  // namespace quillmoth::dsp
