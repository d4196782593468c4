// The values the send effects and the master stage derive from the project's twelve global FX bytes.
#pragma once

#include "state/song_records.hpp"

#include <cstdint>
#include <string_view>

namespace quillmoth::dsp_mixer {

inline constexpr int DELAY_BUFFER_SAMPLES = 96000;
inline constexpr int MIN_DELAY_SAMPLES = 256;
inline constexpr int MAX_DELAY_SAMPLES = 95996;
inline constexpr float MIN_BPM = 30.0f;
inline constexpr float MAX_BPM = 300.0f;
inline constexpr float DEFAULT_BPM = 128.0f;

struct GlobalFxSettings {
    float chorus_rate_hz = 0.1f;         // 0.1..4.3
    float chorus_depth_samples = 12.0f;  // 12..332
    float chorus_return = 0.0f;          // 0..0.85
    float delay_beats = 0.25f;           // from the delay-time byte
    float delay_feedback = 0.0f;         // 0..0.88
    float delay_return = 0.0f;           // 0..0.85
    float comb_feedback = 0.55f;         // 0.55..0.94
    float damping = 0.05f;               // 0.05..0.85
    float reverb_return = 0.0f;          // 0..0.85
    float master_volume = 1.0f;          // 0..1.5; 0xE0 is unity
    float limiter_threshold = 0.15f;     // 0.15..0.95
    float limiter_ceiling = 0.2f;        // 0.2..0.99
};

GlobalFxSettings derive_global_fx_settings(const state::GlobalFxBytes& bytes) noexcept;

// Delay length in beats for the delay-time byte: six tempo-synced values below 0xC0, free above.
float delay_beats(std::uint8_t delay_time_byte) noexcept;
// The text the global FX screen shows beside the delay-time byte ("3/16 DOT-8TH", "FREE TIME", ...).
std::string_view delay_time_label(std::uint8_t delay_time_byte) noexcept;
// Delay in samples at a tempo, limited to what the 96000-sample lines hold.
int delay_samples_for(float sample_rate, float bpm, float beats) noexcept;

}  // namespace quillmoth::dsp_mixer
