// The insert pass: the gathered tracks packed side by side, each stage one loop over a piece's frames and
// the packed lanes, branch-free wherever it can vectorise.
#include "dsp_mixer/track_insert_rack_bank.hpp"

#include "dsp/fast_math.hpp"
#include "dsp_mixer/track_insert_rack.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// The lane structs are rows of sixteen 4-byte values and nothing else, so one routine packs and unpacks
// every row of them.
constexpr std::size_t ROW_BYTES = sizeof(TrackLanes);
static_assert(sizeof(TrackLanes) == BANK_TRACKS * 4 && sizeof(TrackIntLanes) == sizeof(TrackLanes));

template <typename Rows>
void copy_lane(Rows& to, std::size_t to_lane, const Rows& from, std::size_t from_lane) noexcept {
    static_assert(sizeof(Rows) % ROW_BYTES == 0);
    auto* dst = reinterpret_cast<unsigned char*>(&to);
    const auto* src = reinterpret_cast<const unsigned char*>(&from);
    for (std::size_t row = 0; row < sizeof(Rows); row += ROW_BYTES) {
        std::memcpy(dst + row + 4 * to_lane, src + row + 4 * from_lane, 4);
    }
}

// Colour stage: decimated or plain input, crushed, driven, blended, with the decimator, the crusher and
// the drive left out where no gathered track that colours uses them (a lane that does not colour gives
// its input whatever they compute). Where a lane does not hold, its held values are whatever the scratch
// had and are not taken.
template <bool Hold, bool Crush, bool Drive>
void colour_stage(InsertPiece& p, const InsertSettingLanes& s, const InsertScratch& x, std::size_t frames,
                  std::size_t width) noexcept {
    for (std::size_t i = 0; i < frames; ++i) {
        TrackLanes& left = p.left[i];
        TrackLanes& right = p.right[i];
        const TrackLanes& held_left = x.a[i];
        const TrackLanes& held_right = x.b[i];
        TrackLanes wet_left, wet_right;
        for (std::size_t t = 0; t < width; ++t) {
            const float l = left.v[t], r = right.v[t];
            float yl = l, yr = r;
            if constexpr (Hold) {
                const bool hold = s.hold_on.v[t] != 0;
                const float hl = held_left.v[t], hr = held_right.v[t];
                yl = hold ? hl : l;
                yr = hold ? hr : r;
            }
            if constexpr (Crush) {
                const bool crush = s.crush_on.v[t] != 0;
                const float levels = s.crush_levels.v[t];
                const float crushed_l = dsp::round_half_away(yl * levels) / levels;
                const float crushed_r = dsp::round_half_away(yr * levels) / levels;
                yl = crush ? crushed_l : yl;
                yr = crush ? crushed_r : yr;
            }
            wet_left.v[t] = yl;
            wet_right.v[t] = yr;
        }
        for (std::size_t t = 0; t < width; ++t) {
            const bool colour = s.colour_on.v[t] != 0;
            const float mix = s.wet_mix.v[t];
            const float l = left.v[t], r = right.v[t], wl = wet_left.v[t], wr = wet_right.v[t];
            float yl = wl, yr = wr;
            if constexpr (Drive) {
                const bool drive = s.drive_on.v[t] != 0;
                const float a = s.drive_gain.v[t], b = s.drive_bias.v[t], c = s.drive_norm.v[t];
                const float tb = s.drive_bias_tanh.v[t];
                const float driven_l = c * (dsp::fast_tanh(a * wl + b) - tb);
                const float driven_r = c * (dsp::fast_tanh(a * wr - b) + tb);
                yl = drive ? driven_l : wl;
                yr = drive ? driven_r : wr;
            }
            const float blended_l = l * (1.0f - mix) + yl * mix;
            const float blended_r = r * (1.0f - mix) + yr * mix;
            left.v[t] = colour ? blended_l : l;
            right.v[t] = colour ? blended_r : r;
        }
    }
}

using ColourStage = void (*)(InsertPiece&, const InsertSettingLanes&, const InsertScratch&, std::size_t,
                             std::size_t) noexcept;
// By hold x 4 + crush x 2 + drive.
constexpr ColourStage COLOUR_STAGES[8] = {colour_stage<false, false, false>, colour_stage<false, false, true>,
                                          colour_stage<false, true, false>,  colour_stage<false, true, true>,
                                          colour_stage<true, false, false>,  colour_stage<true, false, true>,
                                          colour_stage<true, true, false>,   colour_stage<true, true, true>};

// Everything the stages read and write, for one piece.
struct StageArgs {
    InsertPiece& piece;
    const InsertSettingLanes& settings;
    InsertStateLanes& state;
    InsertScratch& scratch;
    InsertStagesInUse in_use;
    const dsp::StateVariableFilter& low;
    const dsp::StateVariableFilter& high;
    std::size_t frames, count, width;
};

void run_stages(const StageArgs& args) noexcept {
    // Each stage runs over the whole piece before the next begins: its state depends only on its own
    // input and on which frames are silent, so the order of the loops changes no value. Inside the
    // loops every lane value is loaded before any select, so both sides of each select can be evaluated
    // for all lanes and blended, which is what lets them become vector code. A stage that no gathered
    // track has switched on is left out: every lane would pass its input through.
    InsertPiece& p = args.piece;
    // Local copies: the compiler then knows the piece's frames cannot overlap the settings or the state.
    const InsertSettingLanes s = args.settings;
    InsertStateLanes st = args.state;
    InsertScratch& x = args.scratch;
    const InsertStagesInUse& in_use = args.in_use;
    const dsp::StateVariableFilter& low_coefficients_ = args.low;
    const dsp::StateVariableFilter& high_coefficients_ = args.high;
    const std::size_t frames = args.frames, count = args.count, width = args.width;
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t t = 0; t < width; ++t) {
            x.active[i].v[t] = either(p.left[i].v[t] != 0.0f, p.right[i].v[t] != 0.0f);
        }
    }

    if (in_use.eq) {
        const float low_a1 = low_coefficients_.a1(), low_a2 = low_coefficients_.a2(), low_a3 = low_coefficients_.a3();
        const float high_k = high_coefficients_.k(), high_a1 = high_coefficients_.a1();
        const float high_a2 = high_coefficients_.a2(), high_a3 = high_coefficients_.a3();
        for (std::size_t i = 0; i < frames; ++i) {
            TrackLanes& left = p.left[i];
            TrackLanes& right = p.right[i];
            const TrackIntLanes& active = x.active[i];
            for (std::size_t t = 0; t < width; ++t) {
                const float l = left.v[t];
                const float r = right.v[t];
                const bool eq = both(active.v[t] != 0, s.eq_on.v[t] != 0);
                const float low_g = s.low_gain.v[t], mid_g = s.mid_gain.v[t], high_g = s.high_gain.v[t];
                const float mid_k = s.mid_k.v[t], mid_a1 = s.mid_a1.v[t], mid_a2 = s.mid_a2.v[t];
                const float mid_a3 = s.mid_a3.v[t];
                const FilterOut ll =
                    svf_tick(l, st.low_left.ic1.v[t], st.low_left.ic2.v[t], low_a1, low_a2, low_a3, eq);
                const FilterOut ml =
                    svf_tick(l, st.mid_left.ic1.v[t], st.mid_left.ic2.v[t], mid_a1, mid_a2, mid_a3, eq);
                const FilterOut hl =
                    svf_tick(l, st.high_left.ic1.v[t], st.high_left.ic2.v[t], high_a1, high_a2, high_a3, eq);
                const FilterOut lr =
                    svf_tick(r, st.low_right.ic1.v[t], st.low_right.ic2.v[t], low_a1, low_a2, low_a3, eq);
                const FilterOut mr =
                    svf_tick(r, st.mid_right.ic1.v[t], st.mid_right.ic2.v[t], mid_a1, mid_a2, mid_a3, eq);
                const FilterOut hr =
                    svf_tick(r, st.high_right.ic1.v[t], st.high_right.ic2.v[t], high_a1, high_a2, high_a3, eq);
                // Low-pass v2, band-pass k v1, high-pass x - k v1 - v2, summed in the single rack's order.
                const float el = l + (low_g * ll.v2 + mid_g * (mid_k * ml.v1) + high_g * (l - high_k * hl.v1 - hl.v2));
                const float er = r + (low_g * lr.v2 + mid_g * (mid_k * mr.v1) + high_g * (r - high_k * hr.v1 - hr.v2));
                left.v[t] = eq ? el : l;
                right.v[t] = eq ? er : r;
            }
        }
    }

    if (in_use.colour) {
        // The decimator stays scalar, lane by lane over the piece: a few integer operations per frame,
        // and only while some track holds. The counter wraps by comparison; the division is left for a
        // counter beyond a hold length that was just shortened.
        if (in_use.hold) {
            for (std::size_t t = 0; t < count; ++t) {
                if (s.colour_on.v[t] == 0 || s.hold_on.v[t] == 0) {
                    continue;
                }
                const int hold_length = s.hold_length.v[t];
                int counter = st.hold_counter.v[t];
                float held_l = st.held_left.v[t], held_r = st.held_right.v[t];
                for (std::size_t i = 0; i < frames; ++i) {
                    if (x.active[i].v[t] != 0) {
                        if (counter == 0) {
                            held_l = p.left[i].v[t];
                            held_r = p.right[i].v[t];
                        }
                        const int next = counter + 1;
                        counter = next < hold_length ? next : (next == hold_length ? 0 : next % hold_length);
                    }
                    x.a[i].v[t] = held_l;
                    x.b[i].v[t] = held_r;
                }
                st.hold_counter.v[t] = counter;
                st.held_left.v[t] = held_l;
                st.held_right.v[t] = held_r;
            }
        }

        const auto stage = COLOUR_STAGES[(in_use.hold ? 4 : 0) + (in_use.crush ? 2 : 0) + (in_use.drive ? 1 : 0)];
        stage(p, s, x, frames, width);
    }

    // Follower: a holds its value after each frame, b the frame's level.
    for (std::size_t i = 0; i < frames; ++i) {
        const TrackLanes& left = p.left[i];
        const TrackLanes& right = p.right[i];
        const TrackIntLanes& active = x.active[i];
        for (std::size_t t = 0; t < width; ++t) {
            const bool live = active.v[t] != 0;
            const float release = s.release_coefficient.v[t], env_old = st.env.v[t];
            const float v = std::max(std::fabs(left.v[t]), std::fabs(right.v[t]));
            const float rising = env_old + (v - env_old) * 0.015f;
            const float falling = env_old * release;
            const float env = v > env_old ? rising : falling;
            const float kept = live ? env : env_old;
            st.env.v[t] = kept;
            x.a[i].v[t] = kept;
            x.b[i].v[t] = v;
        }
    }

    // Gate. Silent frames compute with their old follower value here, but neither their gate state nor
    // their output is kept. The gain is 1 where the gate is off: multiplying by 1 is exact, and so is
    // leaving the stage out when no track uses it.
    if (in_use.gate) {
        for (std::size_t i = 0; i < frames; ++i) {
            TrackLanes& left = p.left[i];
            TrackLanes& right = p.right[i];
            const TrackIntLanes& active = x.active[i];
            const TrackLanes& envs = x.a[i];
            for (std::size_t t = 0; t < width; ++t) {
                const bool live = active.v[t] != 0;
                const float floor = s.gate_floor.v[t], env = envs.v[t], gate_old = st.gate_gain.v[t];
                const float gate_new = gate_old + ((env >= floor ? 1.0f : 0.0f) - gate_old) * 0.008f;
                const float gate_kept = live ? gate_new : gate_old;
                st.gate_gain.v[t] = floor > 0.0f ? gate_kept : gate_old;
                // Its own flag lane for the same condition: GCC 12 will not blend two selects on one condition.
                const float g = s.gate_on.v[t] != 0 ? gate_new : 1.0f;
                left.v[t] = left.v[t] * g;
                right.v[t] = right.v[t] * g;
            }
        }
    }

    // Compressor and make-up; a silent frame stays exactly (0, 0).
    for (std::size_t i = 0; i < frames; ++i) {
        TrackLanes& left = p.left[i];
        TrackLanes& right = p.right[i];
        const TrackIntLanes& active = x.active[i];
        const TrackLanes& envs = x.a[i];
        const TrackLanes& levels = x.b[i];
        for (std::size_t t = 0; t < width; ++t) {
            const bool live = active.v[t] != 0;
            const float threshold = s.threshold.v[t], amount = s.amount.v[t], makeup = s.makeup_gain.v[t];
            const float env = envs.v[t], v = levels.v[t];
            const float l = left.v[t], r = right.v[t];
            const float compressed = dsp::fast_pow(env / std::max(threshold, 0.001f), -amount) * makeup;
            const float plain = both(v > 0.0001f, makeup > 1.01f) ? makeup : 1.0f;
            const float gain = both(env > threshold, amount > 0.01f) ? compressed : plain;
            left.v[t] = live ? l * gain : 0.0f;
            right.v[t] = live ? r * gain : 0.0f;
        }
    }
    args.state = st;
}

}  // namespace

TrackInsertRackBank::TrackInsertRackBank(float sample_rate)
    : sample_rate_(track_insert_rate(sample_rate)),
      low_coefficients_(sample_rate_, EQ_LOW_CUTOFF_HZ, EQ_SHELF_Q),
      high_coefficients_(sample_rate_, EQ_HIGH_CUTOFF_HZ, EQ_SHELF_Q),
      piece_(std::make_unique<InsertPiece>()),
      scratch_(std::make_unique<InsertScratch>()) {
    for (auto& f : mid_coefficients_) {
        f = dsp::StateVariableFilter(sample_rate_, TrackInsertSettings{}.mid_frequency_hz, EQ_MID_Q);
    }
    track_state_.gate_gain.v.fill(1.0f);
    for (std::size_t t = 0; t < BANK_TRACKS; ++t) {
        apply_params(t, state::DEFAULT_TRACK_FX_PARAMS);
    }
    // Every lane starts with valid settings, the lanes past a piece's tracks included.
    gathered_settings_ = track_settings_;
    gathered_state_ = track_state_;
}

void TrackInsertRackBank::apply_params(std::size_t t, const state::TrackFxParams& params) noexcept {
    if (t >= BANK_TRACKS) {
        return;
    }
    const TrackInsertSettings s = derive_track_insert_settings(params, sample_rate_);
    settings_[t] = s;
    dsp::StateVariableFilter& mid = mid_coefficients_[t];
    mid.set_cutoff_q(s.mid_frequency_hz, EQ_MID_Q);
    InsertSettingLanes& l = track_settings_;
    l.low_gain.v[t] = s.low_gain;
    l.mid_gain.v[t] = s.mid_gain;
    l.high_gain.v[t] = s.high_gain;
    l.mid_k.v[t] = mid.k();
    l.mid_a1.v[t] = mid.a1();
    l.mid_a2.v[t] = mid.a2();
    l.mid_a3.v[t] = mid.a3();
    l.eq_on.v[t] = s.eq_on;
    l.colour_on.v[t] = s.colour_on;
    l.crush_on.v[t] = s.crush_on;
    l.drive_on.v[t] = s.drive_on;
    l.hold_on.v[t] = s.hold_length >= 2;
    l.gate_on.v[t] = s.gate_floor > 0.0f;
    l.hold_length.v[t] = s.hold_length;
    l.crush_levels.v[t] = s.crush_levels;
    l.drive_gain.v[t] = s.drive_gain;
    l.drive_bias.v[t] = s.drive_bias;
    l.drive_norm.v[t] = s.drive_norm;
    l.drive_bias_tanh.v[t] = s.drive_bias_tanh;
    l.wet_mix.v[t] = s.wet_mix;
    l.threshold.v[t] = s.threshold;
    l.amount.v[t] = s.amount;
    l.release_coefficient.v[t] = s.release_coefficient;
    l.gate_floor.v[t] = s.gate_floor;
    l.makeup_gain.v[t] = s.makeup_gain;
    gathered_settings_stale_ = true;
}

void TrackInsertRackBank::gather(const InsertPiece& piece) noexcept {
    const std::size_t count = std::min(piece.track_count, BANK_TRACKS);
    const bool same_tracks = count == gathered_count_ &&
                             std::equal(piece.tracks.begin(), piece.tracks.begin() + count, gathered_tracks_.begin());
    if (same_tracks && !gathered_settings_stale_) {
        return;
    }
    if (!same_tracks) {
        for (std::size_t k = 0; k < gathered_count_; ++k) {
            copy_lane(track_state_, gathered_tracks_[k], gathered_state_, k);
        }
        for (std::size_t k = 0; k < count; ++k) {
            copy_lane(gathered_state_, k, track_state_, piece.tracks[k]);
        }
        std::copy(piece.tracks.begin(), piece.tracks.begin() + count, gathered_tracks_.begin());
        gathered_count_ = count;
    }
    stages_in_use_ = {};
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t t = piece.tracks[k];
        copy_lane(gathered_settings_, k, track_settings_, t);
        const TrackInsertSettings& s = settings_[t];
        stages_in_use_.eq |= s.eq_on;
        stages_in_use_.colour |= s.colour_on;
        stages_in_use_.hold |= s.colour_on && s.hold_length >= 2;
        stages_in_use_.crush |= s.colour_on && s.crush_on;
        stages_in_use_.drive |= s.colour_on && s.drive_on;
        stages_in_use_.gate |= s.gate_floor > 0.0f;
    }
    gathered_settings_stale_ = false;
}

void TrackInsertRackBank::process(TrackFrames& frames) noexcept {
    InsertPiece& p = *piece_;
    p.track_count = 0;
    for (std::size_t t = 0; t < BANK_TRACKS; ++t) {
        if (either(frames.left.v[t] != 0.0f, frames.right.v[t] != 0.0f)) {
            const std::size_t k = p.track_count++;
            p.tracks[k] = static_cast<std::uint8_t>(t);
            p.left[0].v[k] = frames.left.v[t];
            p.right[0].v[k] = frames.right.v[t];
        }
    }
    process_piece(1);
    frames = TrackFrames{};  // the tracks left out give (0, 0), as each skipped rack would
    for (std::size_t k = 0; k < p.track_count; ++k) {
        frames.left.v[p.tracks[k]] = p.left[0].v[k];
        frames.right.v[p.tracks[k]] = p.right[0].v[k];
    }
}

void TrackInsertRackBank::process_piece(std::size_t frames) noexcept {
    InsertPiece& p = *piece_;
    if (p.track_count == 0 || frames == 0) {
        return;
    }
    frames = std::min(frames, INSERT_PIECE_FRAMES);
    gather(p);
    // Whole vector registers of lanes; the lanes past the tracks are silent, so they keep their scratch
    // state and their output is never read.
    const std::size_t count = gathered_count_;
    const std::size_t width = (count + BANK_GROUP - 1) / BANK_GROUP * BANK_GROUP;
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t k = count; k < width; ++k) {
            p.left[i].v[k] = 0.0f;
            p.right[i].v[k] = 0.0f;
        }
    }

    const StageArgs args{*piece_,           gathered_settings_, gathered_state_, *scratch_, stages_in_use_,
                         low_coefficients_, high_coefficients_, frames,          count,     width};
    run_stages(args);
}

}  // namespace quillmoth::dsp_mixer
