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

    // `frames` frames of process(): sum[i] += the output for in[i].
    void process_block(const float* in, float* sum, std::size_t frames, float feedback, float damping) noexcept {
        float* line = buffer_.data();
        const std::size_t size = buffer_.size();
        std::size_t position = position_;
        float store = store_;
        std::size_t quiet = quiet_run_;
        for (std::size_t i = 0; i < frames; ++i) {
            const float y = line[position];
            store = damping * store + (1.0f - damping) * y;
            const float written = in[i] + store * feedback;
            line[position] = written;
            if (++position == size) {
                position = 0;
            }
            quiet = written == 0.0f && store == 0.0f ? quiet + 1 : 0;
            sum[i] += y;
        }
        position_ = position;
        store_ = store;
        quiet_run_ = quiet;
    }

    std::size_t length() const noexcept { return buffer_.size(); }
    // The fewest frames before silent() can be true.
    std::size_t frames_until_silent() const noexcept {
        return quiet_run_ >= buffer_.size() ? 0 : buffer_.size() - quiet_run_;
    }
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

    // `frames` frames of process(), in place.
    void process_block(float* x, std::size_t frames) noexcept {
        float* line = buffer_.data();
        const std::size_t size = buffer_.size();
        std::size_t position = position_;
        std::size_t quiet = quiet_run_;
        for (std::size_t i = 0; i < frames; ++i) {
            const float b = line[position];
            const float written = x[i] + 0.5f * b;
            line[position] = written;
            if (++position == size) {
                position = 0;
            }
            quiet = written == 0.0f ? quiet + 1 : 0;
            x[i] = b - x[i];
        }
        position_ = position;
        quiet_run_ = quiet;
    }

    std::size_t length() const noexcept { return buffer_.size(); }
    std::size_t frames_until_silent() const noexcept {
        return quiet_run_ >= buffer_.size() ? 0 : buffer_.size() - quiet_run_;
    }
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
