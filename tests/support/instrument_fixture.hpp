// Instruments and render helpers shared by the synth tests: steady, unmodulated sounds to measure.
#pragma once

#include "state/song_records.hpp"
#include "synth/multi_synth_voice.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quillmoth::test {

// Open filter (cutoff FF, no resonance), full amp, centre pan, no ENV 2 or LFO modulation; ENV 1 with a
// 1 ms attack, a 2 s decay to the 0.9 knee and a 10 ms release, so a note holds almost steady for
// about two seconds.
inline state::InstrumentSlot steady_instrument(std::uint8_t engine) {
    state::InstrumentSlot slot;
    slot.engine = engine;
    slot.cutoff = 0xFF;
    slot.resonance = 0x00;
    slot.amp = 0xFF;
    slot.pan = 0x80;
    slot.modulators = {{
        {0x01, 0xFF, 0x00, 0xFF, 0xF0},
        {0x00, 0x00, 0x00, 0x00, 0x00},
        {0x00, 0x00, 0x00, 0x00, 0x00},
        {0x00, 0x00, 0x00, 0x00, 0x00},
    }};
    return slot;
}

struct StereoBuffer {
    std::vector<float> left;
    std::vector<float> right;
};

// Renders one frame at a time, as the audio engine does.
inline StereoBuffer render(synth::MultiSynthVoice& voice, std::size_t frames) {
    StereoBuffer out;
    out.left.resize(frames);
    out.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        synth::StereoFrame frame{};
        voice.render_stereo({&frame, 1});
        out.left[i] = frame[0];
        out.right[i] = frame[1];
    }
    return out;
}

inline void skip(synth::MultiSynthVoice& voice, std::size_t frames) { (void)render(voice, frames); }

// The first source frames (before the modulation stage) of a fresh engine (FmEngine, MacrosynthEngine,
// DetuneEngine) at 48 kHz after a note-on, with param_a..param_d = `params`, fed `frequency_hz` and no
// modulation.
template <typename Engine>
std::vector<synth::StereoFrame> first_source_frames(state::InstrumentEngineKind kind,
                                                    std::array<std::uint8_t, 4> params, float frequency_hz,
                                                    std::size_t frames) {
    state::InstrumentSlot slot;
    slot.engine = static_cast<std::uint8_t>(kind);
    slot.param_a = params[0];
    slot.param_b = params[1];
    slot.param_c = params[2];
    slot.param_d = params[3];
    Engine engine(48000.0f);
    engine.apply_instrument_params(slot);
    engine.note_on(60.0f, 1.0f);
    std::vector<synth::StereoFrame> out;
    for (std::size_t n = 0; n < frames; ++n) {
        out.push_back(engine.source(synth::ModulationFrame{.frequency_hz = frequency_hz}));
    }
    return out;
}

// Empty when every frame of `got` is within `tolerance` of `expected` on both sides; otherwise the first
// frame that is not.
inline std::string frames_apart(const std::vector<synth::StereoFrame>& got,
                                const std::vector<synth::StereoFrame>& expected, float tolerance) {
    for (std::size_t n = 0; n < expected.size(); ++n) {
        if (n >= got.size() || std::fabs(got[n][0] - expected[n][0]) > tolerance ||
            std::fabs(got[n][1] - expected[n][1]) > tolerance) {
            char text[128];
            std::snprintf(text, sizeof text, "frame %zu: (%.7f, %.7f) where (%.7f, %.7f) was worked out", n,
                          n < got.size() ? got[n][0] : NAN, n < got.size() ? got[n][1] : NAN, expected[n][0],
                          expected[n][1]);
            return text;
        }
    }
    return {};
}

}  // namespace quillmoth::test
