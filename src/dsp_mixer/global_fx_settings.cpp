// Derivation of the send-effect and master settings, and the delay's tempo arithmetic.
#include "dsp_mixer/global_fx_settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillmoth::dsp_mixer {
namespace {

// Scales the twelve global FX bytes into the ranges the send effects and the master stage use,
// with caps where a value must stay bounded. The delay time takes two steps: its byte becomes a
// length in beats, and delay_samples_for turns beats into samples at a given tempo. Nothing here
// keeps state.
constexpr std::array<float, 6> SYNCED_BEATS = {0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f};
constexpr std::array<std::string_view, 6> SYNCED_LABELS = {
    "1/16 SYNC", "1/8 SYNC", "3/16 DOT-8TH", "1/4 SYNC", "3/8 DOT-4TH", "1/2 SYNC",
};
constexpr std::uint8_t FREE_TIME_FROM = 192;

float unit(std::uint8_t x) { return static_cast<float>(x) / 255.0f; }

}  // namespace

float delay_beats(std::uint8_t x) noexcept {
    if (x < FREE_TIME_FROM) {
        // Bytes 0..191 fall into six bands of 32, so the index stays within 0..5: byte 70 gives
        // index 2, 0.75 beats.
        return SYNCED_BEATS[x / 32];
    }
    return unit(x) * 1.5f + 0.5f;
}

std::string_view delay_time_label(std::uint8_t x) noexcept {
    return x < FREE_TIME_FROM ? SYNCED_LABELS[x / 32] : std::string_view("FREE TIME");
}

int delay_samples_for(float sample_rate, float bpm, float beats) noexcept {
    // At 48000 Hz and 120 bpm a beat is 24000 samples, so 0.75 beats gives 18000.
    const float samples = std::round(sample_rate * 60.0f / std::max(bpm, MIN_BPM) * beats);
    return static_cast<int>(
        std::clamp(samples, static_cast<float>(MIN_DELAY_SAMPLES), static_cast<float>(MAX_DELAY_SAMPLES)));
}

GlobalFxSettings derive_global_fx_settings(const state::GlobalFxBytes& g) noexcept {
    GlobalFxSettings s;
    s.chorus_rate_hz = unit(g[0]) * 4.2f + 0.1f;
    s.chorus_depth_samples = unit(g[1]) * 320.0f + 12.0f;
    s.chorus_return = unit(g[2]) * 0.85f;
    s.delay_beats = delay_beats(g[3]);
    // Bytes from 225 up all give 0.88, which keeps the feedback below 1.
    s.delay_feedback = std::min(unit(g[4]), 0.88f);
    s.delay_return = unit(g[5]) * 0.85f;
    s.comb_feedback = std::clamp(unit(g[6]) * 0.39f + 0.55f, 0.5f, 0.94f);
    s.damping = std::clamp(unit(g[7]), 0.05f, 0.85f);
    s.reverb_return = unit(g[8]) * 0.85f;
    s.master_volume = std::min(static_cast<float>(g[9]) / 224.0f, 1.5f);
    s.limiter_threshold = unit(g[10]) * 0.8f + 0.15f;
    s.limiter_ceiling = unit(g[11]) * 0.79f + 0.2f;
    return s;
}

}  // namespace quillmoth::dsp_mixer
