// The per-frame path of the track insert rack.
#include "dsp_mixer/track_insert_rack.hpp"

#include "dsp/fast_math.hpp"

#include <algorithm>
#include <cmath>

namespace quillmoth::dsp_mixer {

using dsp::FilterMode;

// Passes one track's frame through EQ, colour, level follower, gate and compressor, in that order.
// The settings come from apply_params and stay fixed between calls, while the filters, follower,
// gate and decimator carry state from frame to frame. The limited sample rate is initialised first
// because every filter is built from it.
TrackInsertRack::TrackInsertRack(float sample_rate)
    : sample_rate_(track_insert_rate(sample_rate)),
      low_left_(sample_rate_, EQ_LOW_CUTOFF_HZ, EQ_SHELF_Q),
      mid_left_(sample_rate_, TrackInsertSettings{}.mid_frequency_hz, EQ_MID_Q),
      high_left_(sample_rate_, EQ_HIGH_CUTOFF_HZ, EQ_SHELF_Q),
      low_right_(sample_rate_, EQ_LOW_CUTOFF_HZ, EQ_SHELF_Q),
      mid_right_(sample_rate_, TrackInsertSettings{}.mid_frequency_hz, EQ_MID_Q),
      high_right_(sample_rate_, EQ_HIGH_CUTOFF_HZ, EQ_SHELF_Q) {
    apply_params(state::DEFAULT_TRACK_FX_PARAMS);
}

void TrackInsertRack::apply_params(const state::TrackFxParams& params) noexcept {
    settings_ = derive_track_insert_settings(params, sample_rate_);
    // Only the mid band moves; the filter skips the tan() when the frequency byte did not change.
    mid_left_.set_cutoff_q(settings_.mid_frequency_hz, EQ_MID_Q);
    mid_right_.set_cutoff_q(settings_.mid_frequency_hz, EQ_MID_Q);
}

StereoFrame TrackInsertRack::process(StereoFrame in) noexcept {
    if (in.left == 0.0f && in.right == 0.0f) {
        return {};
    }
    const TrackInsertSettings& s = settings_;
    float l = in.left;
    float r = in.right;

    if (s.eq_on) {
        // The three bands run in parallel: each filters the same unmodified input, and their
        // scaled outputs are added to it.
        l += s.low_gain * low_left_.process(l, FilterMode::LowPass) +
             s.mid_gain * mid_left_.process(l, FilterMode::BandPass) +
             s.high_gain * high_left_.process(l, FilterMode::HighPass);
        r += s.low_gain * low_right_.process(r, FilterMode::LowPass) +
             s.mid_gain * mid_right_.process(r, FilterMode::BandPass) +
             s.high_gain * high_right_.process(r, FilterMode::HighPass);
    }

    TrackInsertState st = state_;
    if (s.colour_on) {
        float yl = l;
        float yr = r;
        if (s.hold_length >= 2) {
            // With a hold length of 4, the frame taken at count 0 is repeated for counts 1 to 3.
            // The remainder also brings back a counter stranded by a shorter length: 6 becomes 7 %
            // 4 = 3.
            if (st.hold_counter == 0) {
                st.held_left = l;
                st.held_right = r;
            }
            yl = st.held_left;
            yr = st.held_right;
            st.hold_counter = (st.hold_counter + 1) % s.hold_length;
        }
        if (s.crush_on) {
            // With 8 levels, 0.3 becomes 2.4, rounds to 2 and comes back as 0.25.
            yl = dsp::round_half_away(yl * s.crush_levels) / s.crush_levels;
            yr = dsp::round_half_away(yr * s.crush_levels) / s.crush_levels;
        }
        if (s.drive_on) {
            // Opposite biases on the two sides give each its own even harmonics; subtracting tanh(b)
            // keeps silence at zero.
            yl = s.drive_norm * (dsp::fast_tanh(s.drive_gain * yl + s.drive_bias) - s.drive_bias_tanh);
            yr = s.drive_norm * (dsp::fast_tanh(s.drive_gain * yr - s.drive_bias) + s.drive_bias_tanh);
        }
        l = l * (1.0f - s.wet_mix) + yl * s.wet_mix;
        r = r * (1.0f - s.wet_mix) + yr * s.wet_mix;
    }

    // One level, the louder side, drives both channels, so the gate and compressor never shift the
    // stereo balance.
    const float v = std::max(std::fabs(l), std::fabs(r));
    if (v > st.env) {
        st.env += (v - st.env) * 0.015f;
    } else {
        st.env *= s.release_coefficient;
    }

    if (s.gate_floor > 0.0f) {
        // The gain moves 0.8% of the way to its target each frame, so a closing gate goes 1,
        // 0.992, 0.984 instead of cutting off abruptly.
        st.gate_gain += ((st.env >= s.gate_floor ? 1.0f : 0.0f) - st.gate_gain) * 0.008f;
        l *= st.gate_gain;
        r *= st.gate_gain;
    }

    if (st.env > s.threshold && s.amount > 0.01f) {
        // Before make-up, a follower at 0.4 over a threshold of 0.1 with amount 0.5 gives 4^-0.5 =
        // 0.5.
        const float gain = dsp::fast_pow(st.env / std::max(s.threshold, 0.001f), -s.amount) * s.makeup_gain;
        l *= gain;
        r *= gain;
    } else if (v > 0.0001f && s.makeup_gain > 1.01f) {
        // The compressor's gain already includes make-up, so it is applied here only when that
        // branch was not taken.
        l *= s.makeup_gain;
        r *= s.makeup_gain;
    }

    state_ = st;
    return {l, r};
}

}  // namespace quillmoth::dsp_mixer
