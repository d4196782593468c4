// The sixteen tracks' insert racks side by side: the same sound as sixteen TrackInsertRacks, in one pass.
#pragma once

#include "dsp/state_variable_filter.hpp"
#include "dsp_mixer/track_insert_settings.hpp"
#include "state/song_records.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quillmoth::dsp_mixer {

inline constexpr std::size_t BANK_TRACKS = state::NUM_TRACKS;
// Lanes that are processed together: one SSE register of floats.
inline constexpr std::size_t BANK_GROUP = 4;
static_assert(BANK_TRACKS % BANK_GROUP == 0);
// The most frames one piece carries.
inline constexpr std::size_t INSERT_PIECE_FRAMES = 64;

// One value per track (or per lane of a piece), aligned for vector loads.
struct alignas(64) TrackLanes {
    std::array<float, BANK_TRACKS> v{};
};
struct alignas(64) TrackIntLanes {
    std::array<std::int32_t, BANK_TRACKS> v{};
};

// The voices' frames of one engine frame, one lane per track; process() replaces them by the racks' output.
struct TrackFrames {
    TrackLanes left;
    TrackLanes right;
};

// Frames of the tracks that sound in a piece, packed: lane k of every frame belongs to track tracks[k].
// process_piece() replaces them by the racks' output.
struct InsertPiece {
    std::array<TrackLanes, INSERT_PIECE_FRAMES> left;
    std::array<TrackLanes, INSERT_PIECE_FRAMES> right;
    std::array<std::uint8_t, BANK_TRACKS> tracks{};  // distinct, 0..15
    std::size_t track_count = 0;
};

// The state of one filter (integrator states ic1, ic2).
struct InsertFilterLanes {
    TrackLanes ic1, ic2;
};
// Whether a gathered track has the EQ, the colour stage (and in it the decimator, the crusher, the drive)
// or the gate on; the bank leaves out those none uses (all are off in a new project).
struct InsertStagesInUse {
    bool eq = false, colour = false, hold = false, crush = false, drive = false, gate = false;
};
// What each stage reads, one lane per track (or per gathered track).
struct InsertSettingLanes {
    TrackLanes low_gain, mid_gain, high_gain;
    TrackLanes mid_k, mid_a1, mid_a2, mid_a3;
    TrackIntLanes eq_on, colour_on, crush_on, drive_on, hold_on, hold_length, gate_on;
    TrackLanes crush_levels, drive_gain, drive_bias, drive_norm, drive_bias_tanh, wet_mix;
    TrackLanes threshold, amount, release_coefficient, gate_floor, makeup_gain;
};
// What each rack carries from frame to frame: left then right for each of low, mid, high.
struct InsertStateLanes {
    InsertFilterLanes low_left, mid_left, high_left, low_right, mid_right, high_right;
    TrackLanes held_left, held_right;
    TrackIntLanes hold_counter;
    TrackLanes env, gate_gain;
};
// Per frame of a piece, between the stages.
struct InsertScratch {
    std::array<TrackIntLanes, INSERT_PIECE_FRAMES> active;
    // The decimator's held frame (left, right), then the follower's value and the level of each frame.
    std::array<TrackLanes, INSERT_PIECE_FRAMES> a, b;
};

// Frame for frame and bit for bit what sixteen TrackInsertRacks give, including every skip rule (a track
// whose frame is exactly (0, 0) keeps all its state), but with each stage computed for many tracks at
// once so the compiler can use vector instructions: only for the tracks a piece gathers, packed side by
// side whatever their numbers, and only for the stages one of them uses. Built with the engine;
// afterwards nothing allocates, locks or throws. Engine thread only.
class TrackInsertRackBank {
public:
    // Builds every track's filters at max(sample_rate, 8000) Hz with DEFAULT_TRACK_FX_PARAMS.
    explicit TrackInsertRackBank(float sample_rate);

    // Track 0..15 (others are ignored); recomputes its derived values, keeps its state.
    void apply_params(std::size_t track, const state::TrackFxParams& params) noexcept;

    // The piece the next process_piece() works on; the caller fills its tracks and their frames.
    InsertPiece& piece() noexcept { return *piece_; }
    // Frames 0..frames-1 (at most INSERT_PIECE_FRAMES) of piece() for its tracks, in place. A track left
    // out is silent for the whole piece: it keeps its state and costs nothing. Expects flush-to-zero on
    // the calling thread.
    void process_piece(std::size_t frames) noexcept;

    // One engine frame for all tracks, in place, as a one-frame piece of the tracks that sound in it
    // (overwrites piece()). Expects flush-to-zero on the calling thread.
    void process(TrackFrames& frames) noexcept;

    const TrackInsertSettings& settings(std::size_t track) const noexcept { return settings_[track]; }
    float sample_rate() const noexcept { return sample_rate_; }

private:
    // Makes the piece's tracks the gathered ones: the state of tracks that leave goes back to their own
    // lanes, that of tracks that join is packed, and the settings are packed anew if they changed.
    void gather(const InsertPiece& piece) noexcept;

    float sample_rate_;
    std::array<TrackInsertSettings, BANK_TRACKS> settings_;
    std::array<dsp::StateVariableFilter, BANK_TRACKS> mid_coefficients_;  // caches each track's tan()
    dsp::StateVariableFilter low_coefficients_, high_coefficients_;       // fixed, the same for every track

    // By track number. The state lanes of gathered tracks are stale while they are gathered: theirs is
    // in gathered_state_.
    InsertSettingLanes track_settings_;
    InsertStateLanes track_state_;
    // By lane: the tracks of the last piece, with their settings and state. Lanes past the gathered
    // count hold some track's settings and scratch state, and silence.
    InsertSettingLanes gathered_settings_;
    InsertStateLanes gathered_state_;
    std::array<std::uint8_t, BANK_TRACKS> gathered_tracks_{};
    std::size_t gathered_count_ = 0;
    bool gathered_settings_stale_ = false;
    InsertStagesInUse stages_in_use_;  // of the gathered tracks

    std::unique_ptr<InsertPiece> piece_;
    std::unique_ptr<InsertScratch> scratch_;
};

}  // namespace quillmoth::dsp_mixer
