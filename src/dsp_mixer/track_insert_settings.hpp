// The values a track insert rack derives from its twelve parameter bytes.
#pragma once

#include "state/song_records.hpp"

namespace quillmoth::dsp_mixer {

// Everything the per-frame code needs, worked out once per parameter change. Shared by the single rack
// and the sixteen-track bank so both follow one derivation.
struct TrackInsertSettings {
    float low_gain = 0.0f;            // added share of the 180 Hz low-pass, -0.85..+3
    float mid_gain = 0.0f;            // added share of the mid band-pass, -0.85..+3
    float high_gain = 0.0f;           // added share of the 3600 Hz high-pass, -0.85..+3
    float mid_frequency_hz = 704.0f;  // 220..4840
    bool eq_on = false;               // any of the three gain bytes off centre

    float drive = 0.0f;            // 0..1
    bool drive_on = false;         // drive > 0.002
    float drive_gain = 1.0f;       // a = 1 + 10 d
    float drive_bias = 0.0f;       // b = 0.08 d
    float drive_norm = 1.0f;       // c = 1 / (1 + 1.4 d)
    float drive_bias_tanh = 0.0f;  // tanh(b): constant per setting, so computed here, not per frame
    bool crush_on = false;
    float crush_levels = 4096.0f;  // quantisation steps per unit, 4..~3983 when on
    int hold_length = 1;           // decimator hold in samples, 1 (off)..32
    float wet_mix = 0.0f;          // 0..1
    bool colour_on = false;        // the drive/crush/decimate stage changes anything at all

    float threshold = 1.0f;            // compressor threshold (linear), 0.03..1
    float ratio = 1.0f;                // q, 1..12
    float amount = 0.0f;               // r = 1 - 1/q, 0..0.917
    float release_coefficient = 0.0f;  // per-frame decay of the level follower
    float gate_floor = 0.0f;           // 0 = gate off
    float makeup_gain = 1.0f;
};

// Sample rate in Hz (at least 8000 is used). Arithmetic and libm only: safe on the audio thread.
TrackInsertSettings derive_track_insert_settings(const state::TrackFxParams& params, float sample_rate) noexcept;

// The rate every rack runs its filters and release at.
inline float track_insert_rate(float sample_rate) noexcept { return sample_rate > 8000.0f ? sample_rate : 8000.0f; }

}  // namespace quillmoth::dsp_mixer
