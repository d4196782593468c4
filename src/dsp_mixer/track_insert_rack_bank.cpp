// The sixteen-track insert pass: each stage as one loop over the tracks, branch-free wherever it can vectorise.
#include "dsp_mixer/track_insert_rack_bank.hpp"

#include "dsp/fast_math.hpp"
#include "dsp_mixer/track_insert_rack.hpp"

#include <algorithm>
#include <cmath>

namespace quillmoth::dsp_mixer {
namespace {

// One tick of the state-variable filter with the coefficients given, exactly as
// dsp::StateVariableFilter::process computes it. The state lanes are read once and written once, and only
// move where `run` is set.
struct FilterOut {
    float v1, v2;
};
inline FilterOut svf_tick(float x, float& ic1_lane, float& ic2_lane, float a1, float a2, float a3, bool run) noexcept {
    const float ic1 = ic1_lane;
    const float ic2 = ic2_lane;
    const float v3 = x - ic2;
    const float v1 = a1 * ic1 + a2 * v3;
    const float v2 = ic2 + a2 * ic1 + a3 * v3;
    const float next1 = 2.0f * v1 - ic1;
    const float next2 = 2.0f * v2 - ic2;
    ic1_lane = run ? next1 : ic1;
    ic2_lane = run ? next2 : ic2;
    return {v1, v2};
}

// Bitwise on purpose: both sides are cheap and always evaluated, so the loops stay free of branches.
inline bool either(bool a, bool b) noexcept { return a | b; }
inline bool both(bool a, bool b) noexcept { return a & b; }

}  // namespace

TrackInsertRackBank::TrackInsertRackBank(float sample_rate)
    : sample_rate_(track_insert_rate(sample_rate)),
      low_coefficients_(sample_rate_, EQ_LOW_CUTOFF_HZ, EQ_SHELF_Q),
      high_coefficients_(sample_rate_, EQ_HIGH_CUTOFF_HZ, EQ_SHELF_Q) {
    for (auto& f : mid_coefficients_) {
        f = dsp::StateVariableFilter(sample_rate_, TrackInsertSettings{}.mid_frequency_hz, EQ_MID_Q);
    }
    gate_gain_.v.fill(1.0f);
    for (std::size_t t = 0; t < BANK_TRACKS; ++t) {
        apply_params(t, state::DEFAULT_TRACK_FX_PARAMS);
    }
}

void TrackInsertRackBank::apply_params(std::size_t t, const state::TrackFxParams& params) noexcept {
    if (t >= BANK_TRACKS) {
        return;
    }
    const TrackInsertSettings s = derive_track_insert_settings(params, sample_rate_);
    settings_[t] = s;
    dsp::StateVariableFilter& mid = mid_coefficients_[t];
    mid.set_cutoff_q(s.mid_frequency_hz, EQ_MID_Q);
    low_gain_.v[t] = s.low_gain;
    mid_gain_.v[t] = s.mid_gain;
    high_gain_.v[t] = s.high_gain;
    mid_k_.v[t] = mid.k();
    mid_a1_.v[t] = mid.a1();
    mid_a2_.v[t] = mid.a2();
    mid_a3_.v[t] = mid.a3();
    eq_on_.v[t] = s.eq_on;
    colour_on_.v[t] = s.colour_on;
    crush_on_.v[t] = s.crush_on;
    drive_on_.v[t] = s.drive_on;
    hold_on_.v[t] = s.hold_length >= 2;
    gate_on_.v[t] = s.gate_floor > 0.0f;
    hold_length_.v[t] = s.hold_length;
    crush_levels_.v[t] = s.crush_levels;
    drive_gain_.v[t] = s.drive_gain;
    drive_bias_.v[t] = s.drive_bias;
    drive_norm_.v[t] = s.drive_norm;
    drive_bias_tanh_.v[t] = s.drive_bias_tanh;
    wet_mix_.v[t] = s.wet_mix;
    threshold_.v[t] = s.threshold;
    amount_.v[t] = s.amount;
    release_coefficient_.v[t] = s.release_coefficient;
    gate_floor_.v[t] = s.gate_floor;
    makeup_gain_.v[t] = s.makeup_gain;

    stages_in_use_ = {};
    for (const TrackInsertSettings& track : settings_) {
        stages_in_use_.eq |= track.eq_on;
        stages_in_use_.colour |= track.colour_on;
        stages_in_use_.hold |= track.colour_on && track.hold_length >= 2;
        stages_in_use_.gate |= track.gate_floor > 0.0f;
    }
}

void TrackInsertRackBank::process(TrackFrames& frames) noexcept {
    // Local copies: the compiler then knows the frames cannot overlap the bank's own lanes.
    const TrackLanes in_left = frames.left;
    const TrackLanes in_right = frames.right;
    // Only the vector groups of tracks with a sound run, in spans of neighbouring groups: the tracks of
    // the other groups keep their state and give (0, 0), as each skipped rack would, so two sounding
    // tracks cost the same wherever they sit. Silent tracks inside a group are handled lane by lane.
    std::array<bool, BANK_TRACKS / BANK_GROUP> group_sounds{};
    for (std::size_t t = 0; t < BANK_TRACKS; ++t) {
        group_sounds[t / BANK_GROUP] |= either(in_left.v[t] != 0.0f, in_right.v[t] != 0.0f);
    }
    TrackFrames out;  // zero outside the spans
    for (std::size_t g = 0; g < group_sounds.size();) {
        if (!group_sounds[g]) {
            ++g;
            continue;
        }
        std::size_t end = g + 1;
        while (end < group_sounds.size() && group_sounds[end]) {
            ++end;
        }
        process_span(in_left, in_right, out, g * BANK_GROUP, end * BANK_GROUP);
        g = end;
    }
    frames = out;  // a silent song costs one scan, as sixteen skipped racks would
}

void TrackInsertRackBank::process_span(const TrackLanes& in_left, const TrackLanes& in_right, TrackFrames& out,
                                       std::size_t begin, std::size_t end) noexcept {
    // Inside the loops every lane value is loaded before any select, so both sides of each select can be
    // evaluated for all tracks and blended, which is what lets the loops become vector code.
    // A stage that no track has switched on is left out: every lane would pass its input through.
    const StagesInUse& in_use = stages_in_use_;
    TrackIntLanes active;
    for (std::size_t t = begin; t < end; ++t) {
        active.v[t] = either(in_left.v[t] != 0.0f, in_right.v[t] != 0.0f);
    }

    TrackLanes eq_left = in_left, eq_right = in_right;
    if (in_use.eq) {
        const float low_a1 = low_coefficients_.a1(), low_a2 = low_coefficients_.a2(), low_a3 = low_coefficients_.a3();
        const float high_k = high_coefficients_.k(), high_a1 = high_coefficients_.a1();
        const float high_a2 = high_coefficients_.a2(), high_a3 = high_coefficients_.a3();
        for (std::size_t t = begin; t < end; ++t) {
            const float l = in_left.v[t];
            const float r = in_right.v[t];
            const bool eq = both(active.v[t] != 0, eq_on_.v[t] != 0);
            const float low_g = low_gain_.v[t], mid_g = mid_gain_.v[t], high_g = high_gain_.v[t];
            const float mid_k = mid_k_.v[t], mid_a1 = mid_a1_.v[t], mid_a2 = mid_a2_.v[t], mid_a3 = mid_a3_.v[t];
            const FilterOut ll = svf_tick(l, low_left_.ic1.v[t], low_left_.ic2.v[t], low_a1, low_a2, low_a3, eq);
            const FilterOut ml = svf_tick(l, mid_left_.ic1.v[t], mid_left_.ic2.v[t], mid_a1, mid_a2, mid_a3, eq);
            const FilterOut hl = svf_tick(l, high_left_.ic1.v[t], high_left_.ic2.v[t], high_a1, high_a2, high_a3, eq);
            const FilterOut lr = svf_tick(r, low_right_.ic1.v[t], low_right_.ic2.v[t], low_a1, low_a2, low_a3, eq);
            const FilterOut mr = svf_tick(r, mid_right_.ic1.v[t], mid_right_.ic2.v[t], mid_a1, mid_a2, mid_a3, eq);
            const FilterOut hr = svf_tick(r, high_right_.ic1.v[t], high_right_.ic2.v[t], high_a1, high_a2, high_a3, eq);
            // Low-pass v2, band-pass k v1, high-pass x - k v1 - v2, summed in the single rack's order.
            const float el = l + (low_g * ll.v2 + mid_g * (mid_k * ml.v1) + high_g * (l - high_k * hl.v1 - hl.v2));
            const float er = r + (low_g * lr.v2 + mid_g * (mid_k * mr.v1) + high_g * (r - high_k * hr.v1 - hr.v2));
            eq_left.v[t] = eq ? el : l;
            eq_right.v[t] = eq ? er : r;
        }
    }

    TrackLanes colour_left = eq_left, colour_right = eq_right;
    if (in_use.colour) {
        // The decimator stays scalar: a few integer operations per track, and only while some track
        // holds. The counter wraps by comparison; the division is left for a counter beyond a hold
        // length that was just shortened.
        TrackLanes held_l = eq_left, held_r = eq_right;
        if (in_use.hold) {
            for (std::size_t t = begin; t < end; ++t) {
                if (active.v[t] != 0 && colour_on_.v[t] != 0 && hold_on_.v[t] != 0) {
                    const int counter = hold_counter_.v[t];
                    if (counter == 0) {
                        held_left_.v[t] = eq_left.v[t];
                        held_right_.v[t] = eq_right.v[t];
                    }
                    const int next = counter + 1;
                    const int hold_length = hold_length_.v[t];
                    hold_counter_.v[t] = next < hold_length ? next : (next == hold_length ? 0 : next % hold_length);
                }
                held_l.v[t] = held_left_.v[t];
                held_r.v[t] = held_right_.v[t];
            }
        }

        // Colour stage: decimated or plain input, crushed, driven, blended.
        TrackLanes wet_left, wet_right;
        for (std::size_t t = begin; t < end; ++t) {
            const bool hold = hold_on_.v[t] != 0, crush = crush_on_.v[t] != 0;
            const float levels = crush_levels_.v[t];
            const float l = eq_left.v[t], r = eq_right.v[t], hl = held_l.v[t], hr = held_r.v[t];
            const float yl = hold ? hl : l;
            const float yr = hold ? hr : r;
            const float crushed_l = dsp::round_half_away(yl * levels) / levels;
            const float crushed_r = dsp::round_half_away(yr * levels) / levels;
            wet_left.v[t] = crush ? crushed_l : yl;
            wet_right.v[t] = crush ? crushed_r : yr;
        }
        for (std::size_t t = begin; t < end; ++t) {
            const bool drive = drive_on_.v[t] != 0, colour = colour_on_.v[t] != 0;
            const float a = drive_gain_.v[t], b = drive_bias_.v[t], c = drive_norm_.v[t], tb = drive_bias_tanh_.v[t];
            const float mix = wet_mix_.v[t];
            const float l = eq_left.v[t], r = eq_right.v[t], wl = wet_left.v[t], wr = wet_right.v[t];
            const float driven_l = c * (dsp::fast_tanh(a * wl + b) - tb);
            const float driven_r = c * (dsp::fast_tanh(a * wr - b) + tb);
            const float yl = drive ? driven_l : wl;
            const float yr = drive ? driven_r : wr;
            const float blended_l = l * (1.0f - mix) + yl * mix;
            const float blended_r = r * (1.0f - mix) + yr * mix;
            colour_left.v[t] = colour ? blended_l : l;
            colour_right.v[t] = colour ? blended_r : r;
        }
    }

    // Follower.
    TrackLanes level;
    for (std::size_t t = begin; t < end; ++t) {
        const bool live = active.v[t] != 0;
        const float release = release_coefficient_.v[t], env_old = env_.v[t];
        const float v = std::max(std::fabs(colour_left.v[t]), std::fabs(colour_right.v[t]));
        const float rising = env_old + (v - env_old) * 0.015f;
        const float falling = env_old * release;
        const float env = v > env_old ? rising : falling;
        env_.v[t] = live ? env : env_old;
        level.v[t] = v;
    }

    // Gate. Silent tracks compute with their old follower value here, but neither their gate state nor
    // their output is kept. The gain is 1 where the gate is off: multiplying by 1 is exact, and so is
    // leaving the stage out when no track uses it.
    TrackLanes gated_left = colour_left, gated_right = colour_right;
    if (in_use.gate) {
        for (std::size_t t = begin; t < end; ++t) {
            const bool live = active.v[t] != 0;
            const float floor = gate_floor_.v[t], env = env_.v[t], gate_old = gate_gain_.v[t];
            const float gate_new = gate_old + ((env >= floor ? 1.0f : 0.0f) - gate_old) * 0.008f;
            const float gate_kept = live ? gate_new : gate_old;
            gate_gain_.v[t] = floor > 0.0f ? gate_kept : gate_old;
            // Its own flag lane for the same condition: GCC 12 will not blend two selects on one condition.
            const float g = gate_on_.v[t] != 0 ? gate_new : 1.0f;
            gated_left.v[t] = colour_left.v[t] * g;
            gated_right.v[t] = colour_right.v[t] * g;
        }
    }

    // Compressor and make-up; a silent track's frame stays exactly (0, 0).
    for (std::size_t t = begin; t < end; ++t) {
        const bool live = active.v[t] != 0;
        const float threshold = threshold_.v[t], amount = amount_.v[t], makeup = makeup_gain_.v[t];
        const float env = env_.v[t], v = level.v[t];
        const float l = gated_left.v[t], r = gated_right.v[t];
        const float compressed = dsp::fast_pow(env / std::max(threshold, 0.001f), -amount) * makeup;
        const float plain = both(v > 0.0001f, makeup > 1.01f) ? makeup : 1.0f;
        const float gain = both(env > threshold, amount > 0.01f) ? compressed : plain;
        out.left.v[t] = live ? l * gain : 0.0f;
        out.right.v[t] = live ? r * gain : 0.0f;
    }
}

}  // namespace quillmoth::dsp_mixer
