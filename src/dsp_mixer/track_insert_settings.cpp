// Derivation of the track insert rack's settings from its parameter bytes.
#include "dsp_mixer/track_insert_settings.hpp"

#include <algorithm>
#include <cmath>

namespace quillmoth::dsp_mixer {
namespace {

// Centre byte 128 is flat; below it cuts down to -0.85 at 0, above it boosts up to +3 at 255.
float band_gain(std::uint8_t x) {
    if (x == 128) {
        return 0.0f;
    }
    // The two sides use different divisors because 128 steps lie below the centre and 127 above
    // it, so both ends are reached exactly: byte 64 gives -0.425, byte 255 gives 3.
    if (x < 128) {
        return -static_cast<float>(128 - x) / 128.0f * 0.85f;
    }
    return static_cast<float>(x - 128) / 127.0f * 3.0f;
}

float unit(std::uint8_t x) { return static_cast<float>(x) / 255.0f; }

}  // namespace

TrackInsertSettings derive_track_insert_settings(const state::TrackFxParams& p, float sample_rate) noexcept {
    TrackInsertSettings s;
    s.low_gain = band_gain(p[0]);
    s.mid_gain = band_gain(p[1]);
    s.high_gain = band_gain(p[2]);
    // Equal byte steps multiply the frequency by an equal factor: byte 0 gives 220 Hz, byte 255
    // gives 4840 Hz, and halfway is near 1032 Hz.
    s.mid_frequency_hz = 220.0f * std::pow(22.0f, unit(p[3]));
    s.eq_on = p[0] != 128 || p[1] != 128 || p[2] != 128;

    s.drive = unit(p[4]);
    s.drive_on = s.drive > 0.002f;
    s.drive_gain = 1.0f + 10.0f * s.drive;
    s.drive_bias = 0.08f * s.drive;
    s.drive_norm = 1.0f / (1.0f + 1.4f * s.drive);
    s.drive_bias_tanh = std::tanh(s.drive_bias);

    s.crush_on = p[5] < 248;
    // The step count doubles about every 25 bytes: byte 0 gives 4, byte 124 gives 128.
    s.crush_levels = s.crush_on ? std::exp2(static_cast<float>(p[5]) / 248.0f * 10.0f + 2.0f) : 4096.0f;
    if (p[6] <= 247) {
        const float open = 1.0f - static_cast<float>(p[6]) / 248.0f;
        // Squaring shortens the hold quickly at first: byte 0 holds 32 samples, byte 124 gives
        // 8.75, rounded to 9, and bytes from 217 up already round to 1.
        s.hold_length = static_cast<int>(std::lround(open * open * 31.0f + 1.0f));
    } else {
        s.hold_length = 1;
    }
    s.wet_mix = unit(p[7]);
    s.colour_on = s.wet_mix > 0.001f && (s.drive_on || s.crush_on || s.hold_length >= 2);

    const float t = unit(p[8]);
    s.threshold = std::clamp(t * t * 0.97f + 0.03f, 0.03f, 1.0f);
    s.ratio = unit(p[9]) * 11.0f + 1.0f;
    s.amount = 1.0f - 1.0f / s.ratio;
    const float release_seconds = unit(p[10]) * 0.48f + 0.02f;
    // The level falls to 1/e after release_seconds. At 48000 Hz and the shortest release, 0.02 s,
    // this is exp(-1/960), about 0.99896.
    s.release_coefficient = std::exp(-1.0f / (track_insert_rate(sample_rate) * release_seconds));
    const float g = unit(p[11]);
    s.gate_floor = g * g * 0.18f;
    s.makeup_gain = (1.0f - t) * s.amount * 0.65f + 1.0f;
    return s;
}

}  // namespace quillmoth::dsp_mixer
