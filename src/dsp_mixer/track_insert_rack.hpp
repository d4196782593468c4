// One track's insert effects: three-band EQ, drive/crush/decimate colour stage, gate and compressor.
#pragma once

#include "dsp/state_variable_filter.hpp"
#include "dsp_mixer/stereo_frame.hpp"
#include "dsp_mixer/track_insert_settings.hpp"
#include "state/song_records.hpp"

namespace quillmoth::dsp_mixer {

inline constexpr float EQ_LOW_CUTOFF_HZ = 180.0f;
inline constexpr float EQ_HIGH_CUTOFF_HZ = 3600.0f;
inline constexpr float EQ_SHELF_Q = 0.70710678f;
inline constexpr float EQ_MID_Q = 1.15f;

// The filters, decimator and level follower a rack carries from frame to frame.
struct TrackInsertState {
    float held_left = 0.0f, held_right = 0.0f;  // decimator's held frame
    int hold_counter = 0;                       // 0..hold length - 1
    float env = 0.0f;                           // level follower
    float gate_gain = 1.0f;
};

// Sits between a track's voice and its channel strip. Built once per track with the engine; after
// construction nothing allocates, locks or throws. All members are used from the engine's thread only.
class TrackInsertRack {
public:
    // Builds the filters at max(sample_rate, 8000) Hz and applies DEFAULT_TRACK_FX_PARAMS.
    explicit TrackInsertRack(float sample_rate);

    // Recomputes every derived value from the track's 12 bytes; filter and follower state are kept.
    void apply_params(const state::TrackFxParams& params) noexcept;

    // One frame through the rack. An input of exactly (0, 0) returns (0, 0) without running anything,
    // so a silent voice leaves the follower, gate and decimator frozen until sound returns; callers may
    // therefore pass every frame. Expects flush-to-zero on the calling thread (dsp::disable_denormals).
    StereoFrame process(StereoFrame in) noexcept;

    const TrackInsertSettings& settings() const noexcept { return settings_; }
    const TrackInsertState& state() const noexcept { return state_; }
    float sample_rate() const noexcept { return sample_rate_; }

private:
    float sample_rate_;
    TrackInsertSettings settings_;
    TrackInsertState state_;
    // Per channel: low-pass 180 Hz, band-pass at the mid frequency, high-pass 3600 Hz.
    dsp::StateVariableFilter low_left_, mid_left_, high_left_;
    dsp::StateVariableFilter low_right_, mid_right_, high_right_;
};

}  // namespace quillmoth::dsp_mixer
