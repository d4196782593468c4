// Instruments and render helpers shared by the synth tests: steady, unmodulated sounds to measure.
#pragma once

#include "state/song_records.hpp"
#include "synth/multi_synth_voice.hpp"

#include <cstddef>
#include <cstdint>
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

}  // namespace quillmoth::test
