// The MACRO engine's algorithms pinned frame by frame from the note-on.
#include "synth/macrosynth_engine.hpp"

#include "support/instrument_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quillmoth::synth {
namespace {

struct MacroCase {
    const char* what;
    std::uint8_t algo;
    float frequency_hz;
    std::vector<StereoFrame> frames;  // the source, left and right, from the note-on
};

// Worked out from the algorithms with dt = 1/48000, timbre T = 0x99/255 = 0.6, color C = 0x66/255 = 0.4
// and morph 0x33/255 = 0.2 (m_b = m_c = 0). The pluck level falls before each frame by
// ((1 - 0.2) 14 + 0.8) dt = 12 dt, so frame n sees P = 1 - 12 (n + 1) dt. Oscillators start at phase 0
// and give their value before the advance; the band-limited saw at phase 0 is 0 (its step is smoothed),
// and 1500 Hz is a phase step of 1/32. The band-pass filters are the zero-delay-feedback form
// (g = tan(pi fc / 48000), k = 1/Q), normalised to unity at the centre (k v1):
// - RESO FOLD at 6000 Hz (a step of 1/8): the triangle table is a sine series and above 5 kHz only its
//   fundamental is read, so x = 0.8 sin(2 pi n/8) + 0.2 saw; out = sin((1 + 6.5 (0.6 + P/2)) (x - 0.06)),
//   frame 0 = sin(8.1496 x -0.06) = -0.4697003.
// - VOWEL FORMANT: 0.7 saw + 0.3 pulse of width 0.44 through Q 4.5 band-passes at 728 Hz and
//   1630 + 400 P Hz, out 1.4 (0.9 bp1 + 0.8 bp2).
// - 2-OP FM PLUCK: modulator at (round(2.8) + 1) f = 6000 Hz, carrier at f + (4 P + 2.7) f m.
// - RING SWARM: saw2 at f x 1.036 x 1.6; left 0.7 saw1 + 0.48 saw1 saw2, right 0.7 saw2 + the same ring.
// - PLUCK STRING: P^2 x noise (counter 1, 2, ... hashed three times) + 0.76 saw through a band-pass at
//   3300 Hz, Q 6.1, times 1.4.
// CHORD ORGAN is all organ and triangle tables, whose timbres are ours to choose; its pitch is measured
// elsewhere.
TEST(MacrosynthEngine, FirstFramesOfEveryAlgorithm) {
    const MacroCase cases[] = {
        {"RESO FOLD",
         0,
         6000.0f,
         {{-0.4697003f, -0.4697003f},
          {0.2409402f, 0.2409402f},
          {-0.8765974f, -0.8765974f},
          {-0.5402739f, -0.5402739f},
          {-0.4695281f, -0.4695281f},
          {0.9997272f, 0.9997272f},
          {0.0933716f, 0.0933716f},
          {0.6684714f, 0.6684714f}}},
        {"VOWEL FORMANT",
         1,
         1500.0f,
         {{0.0000000f, 0.0000000f},
          {-0.0160072f, -0.0160072f},
          {-0.0445025f, -0.0445025f},
          {-0.0655174f, -0.0655174f},
          {-0.0784194f, -0.0784194f},
          {-0.0830756f, -0.0830756f},
          {-0.0798325f, -0.0798325f},
          {-0.0694657f, -0.0694657f}}},
        {"2-OP FM PLUCK",
         2,
         1500.0f,
         {{0.0000000f, 0.0000000f},
          {0.1950903f, 0.1950903f},
          {0.9693694f, 0.9693694f},
          {0.3028105f, 0.3028105f},
          {-0.7300414f, -0.7300414f},
          {-0.8493392f, -0.8493392f},
          {-0.8507182f, -0.8507182f},
          {-0.8520913f, -0.8520913f}}},
        {"RING SWARM",
         3,
         1500.0f,
         {{0.0000000f, 0.0000000f},
          {-0.2528700f, -0.2241000f},
          {-0.2795240f, -0.2219840f},
          {-0.2999620f, -0.2136520f},
          {-0.3141840f, -0.1991040f},
          {-0.3221900f, -0.1783400f},
          {-0.3239800f, -0.1513600f},
          {-0.3195540f, -0.1181640f}}},
        {"PLUCK STRING",
         5,
         1500.0f,
         {{-0.0437436f, -0.0437436f},
          {-0.1222762f, -0.1222762f},
          {-0.1542130f, -0.1542130f},
          {-0.1166314f, -0.1166314f},
          {-0.0201833f, -0.0201833f},
          {0.0827841f, 0.0827841f},
          {0.1473049f, 0.1473049f},
          {0.1243462f, 0.1243462f}}},
    };
    for (const MacroCase& c : cases) {
        const auto got = test::first_source_frames<MacrosynthEngine>(
            state::InstrumentEngineKind::Macro, {c.algo, 0x99, 0x66, 0x33}, c.frequency_hz, c.frames.size());
        EXPECT_EQ(test::frames_apart(got, c.frames, 2e-5f), "") << c.what;
    }
}

}  // namespace
}  // namespace quillmoth::synth
