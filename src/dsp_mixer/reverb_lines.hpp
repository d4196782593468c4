// The reverb's building blocks: the damped feedback comb and the all-pass diffuser.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace quillmoth::dsp_mixer {

// The shortest line either block keeps, so a tiny length can never leave an empty buffer.
inline constexpr std::size_t MIN_REVERB_LINE = 16;

// The largest magnitude in `line`, at least `floor`.
inline float line_peak(const std::vector<float>& line, float floor) noexcept {
    float peak = floor;
    for (const float v : line) {
        peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

// Feedback comb with a one-pole low-pass in the loop: high frequencies die faster, as in a real room.
class DampedComb {
public:
    explicit DampedComb(std::size_t length) : buffer_(length > MIN_REVERB_LINE ? length : MIN_REVERB_LINE, 0.0f) {}

    // Returns the line's output; damping 0..1 (share of the old store kept), feedback below 1.
    float process(float input, float feedback, float damping) noexcept {
        const float y = buffer_[position_];
        store_ = damping * store_ + (1.0f - damping) * y;
        const float written = input + store_ * feedback;
        buffer_[position_] = written;
        if (++position_ == buffer_.size()) {
            position_ = 0;
        }
        quiet_run_ = written == 0.0f && store_ == 0.0f ? quiet_run_ + 1 : 0;
        return y;
    }

    std::size_t length() const noexcept { return buffer_.size(); }
    // The largest magnitude held in the line (its loop filter included).
    float peak() const noexcept { return line_peak(buffer_, std::fabs(store_)); }

    // True when the whole line and the damping store hold zeros: process(0.0, ...) then gives a zero and
    // changes nothing but the position (and signs of zeros), which skip() moves on by the same amount.
    bool silent() const noexcept { return quiet_run_ >= buffer_.size(); }
    void skip(std::size_t frames) noexcept {
        position_ = (position_ + frames % buffer_.size()) % buffer_.size();
        quiet_run_ += frames;
    }

private:
    std::vector<float> buffer_;  // sized once in the constructor
    std::size_t position_ = 0;
    float store_ = 0.0f;
    std::size_t quiet_run_ = buffer_.size();  // frames since the line last stored anything but a zero
};

// Schroeder all-pass with gain 1/2: smears echoes into a dense tail without colouring the spectrum.
class AllpassDiffuser {
public:
    explicit AllpassDiffuser(std::size_t length) : buffer_(length > MIN_REVERB_LINE ? length : MIN_REVERB_LINE, 0.0f) {}

    float process(float x) noexcept {
        const float b = buffer_[position_];
        const float written = x + 0.5f * b;
        buffer_[position_] = written;
        if (++position_ == buffer_.size()) {
            position_ = 0;
        }
        quiet_run_ = written == 0.0f ? quiet_run_ + 1 : 0;
        return b - x;
    }

    std::size_t length() const noexcept { return buffer_.size(); }
    float peak() const noexcept { return line_peak(buffer_, 0.0f); }

    // As for the comb: a line of zeros passes a zero and only its position moves.
    bool silent() const noexcept { return quiet_run_ >= buffer_.size(); }
    void skip(std::size_t frames) noexcept {
        position_ = (position_ + frames % buffer_.size()) % buffer_.size();
        quiet_run_ += frames;
    }

private:
    std::vector<float> buffer_;  // sized once in the constructor
    std::size_t position_ = 0;
    std::size_t quiet_run_ = buffer_.size();  // frames since the line last stored anything but a zero
};

}  // namespace quillmoth::dsp_mixer
