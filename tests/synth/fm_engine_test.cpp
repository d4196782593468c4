// The FM engine's wiring pinned frame by frame: every algorithm, every ratio set, the feedback path.
#include "synth/fm_engine.hpp"

#include "support/instrument_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quillmoth::synth {
namespace {

struct FmCase {
    const char* what;
    std::uint8_t algorithm;
    std::uint8_t ratio_set;
    std::vector<StereoFrame> frames;  // the source, left and right, from the note-on
};

// Worked out from the operator rules with dt = 1/48000, f = 1200 Hz, index I = 0x33/255 x 5 = 1 and
// feedback F = 0x55/255 x 1.8 = 0.6 (m_b = m_c = 0). Every phase starts at 0, so frame 0 is silent.
// Each frame the levels fall first (after n frames L2 = 1 - 1.4 n dt, L3 = 1 - 2.6 n dt,
// L4 = 1 - 4.2 n dt), operator 4 runs at f4 (1 + F o4') with o4' its output of the frame before, an
// operator modulated by x at fk (1 + I x), a free one at fk; each gives the sine of its phase before
// the advance, so a modulator reaches its carrier's output one frame later (the feedback reaches
// algorithm 7 on frame 3, the three-deep stacks on frame 6). Algorithm 7, frame 1, with HARM's ratios:
// 0.5 (0.3 sin(2 pi 0.1) L4 + 0.45 sin(2 pi 0.075) L3 + 0.65 sin(2 pi 0.05) L2 + sin(2 pi 0.025)) =
// 0.3689311. The ratio sets are read through algorithm 7, whose mix holds every operator.
TEST(FmEngine, FirstFramesOfEveryAlgorithmAndRatioSet) {
    const FmCase cases[] = {
        {"algorithm 0",
         0,
         0,
         {{0.0000000f, 0.0000000f},
          {0.1564345f, 0.1564345f},
          {0.3547968f, 0.3547968f},
          {0.5885144f, 0.5885144f},
          {0.8078594f, 0.8078594f},
          {0.9467425f, 0.9467425f},
          {0.9984889f, 0.9984889f},
          {0.9811824f, 0.9811824f}}},
        {"algorithm 1",
         1,
         0,
         {{0.0000000f, 0.0000000f},
          {0.1564345f, 0.1564345f},
          {0.3547968f, 0.3547968f},
          {0.5946590f, 0.5946590f},
          {0.8138421f, 0.8138421f},
          {0.9439007f, 0.9439007f},
          {0.9933053f, 0.9933053f},
          {0.9981996f, 0.9981996f}}},
        {"algorithm 2",
         2,
         0,
         {{0.0000000f, 0.0000000f},
          {0.1564345f, 0.1564345f},
          {0.3765457f, 0.3765457f},
          {0.6342296f, 0.6342296f},
          {0.8413447f, 0.8413447f},
          {0.9515878f, 0.9515878f},
          {0.9954938f, 0.9954938f},
          {0.9940455f, 0.9940455f}}},
        {"algorithm 3",
         3,
         0,
         {{0.0000000f, 0.0000000f},
          {0.2457013f, 0.3647237f},
          {0.5300274f, 0.7636681f},
          {0.6551168f, 0.7624921f},
          {0.5845571f, 0.3226525f},
          {0.5453424f, 0.0284509f},
          {0.5635048f, -0.0165472f},
          {0.5416331f, -0.0272547f}}},
        {"algorithm 4",
         4,
         0,
         {{0.0000000f, 0.0000000f},
          {0.2799189f, 0.3118131f},
          {0.6520035f, 0.6987721f},
          {0.8797777f, 0.8475512f},
          {0.8335756f, 0.6622269f},
          {0.7238554f, 0.4866655f},
          {0.6969093f, 0.4500580f},
          {0.6962909f, 0.4493538f}}},
        {"algorithm 5",
         5,
         0,
         {{0.0000000f, 0.0000000f},
          {0.2996194f, 0.2996194f},
          {0.6003780f, 0.6003780f},
          {0.6857871f, 0.6857871f},
          {0.5351973f, 0.5351973f},
          {0.4333814f, 0.4333814f},
          {0.4328210f, 0.4328210f},
          {0.4306629f, 0.4306629f}}},
        {"algorithm 6",
         6,
         0,
         {{0.0000000f, 0.0000000f},
          {0.2051068f, 0.2572973f},
          {0.3970129f, 0.5234137f},
          {0.5636404f, 0.5758828f},
          {0.6950515f, 0.3981118f},
          {0.7842641f, 0.2949457f},
          {0.8277905f, 0.3228391f},
          {0.8258500f, 0.3711925f}}},
        {"algorithm 7",
         7,
         0,
         {{0.0000000f, 0.0000000f},
          {0.3689311f, 0.3689311f},
          {0.6701423f, 0.6701423f},
          {0.8410176f, 0.8410176f},
          {0.8241130f, 0.8241130f},
          {0.7197291f, 0.7197291f},
          {0.6331637f, 0.6331637f},
          {0.5305317f, 0.5305317f}}},
        {"ratio set 1",
         7,
         1,
         {{0.0000000f, 0.0000000f}, {0.2867291f, 0.2867291f}, {0.5297815f, 0.5297815f}, {0.6854551f, 0.6854551f}}},
        {"ratio set 2",
         7,
         2,
         {{0.0000000f, 0.0000000f}, {0.2243211f, 0.2243211f}, {0.4287972f, 0.4287972f}, {0.5988359f, 0.5988359f}}},
        {"ratio set 3",
         7,
         3,
         {{0.0000000f, 0.0000000f}, {0.3620481f, 0.3620481f}, {0.6160630f, 0.6160630f}, {0.6608412f, 0.6608412f}}},
        {"ratio set 4",
         7,
         4,
         {{0.0000000f, 0.0000000f}, {0.5184649f, 0.5184649f}, {0.7637001f, 0.7637001f}, {0.6053824f, 0.6053824f}}},
        {"ratio set 5",
         7,
         5,
         {{0.0000000f, 0.0000000f}, {0.4535128f, 0.4535128f}, {0.6476196f, 0.6476196f}, {0.5576860f, 0.5576860f}}},
        {"ratio set 6",
         7,
         6,
         {{0.0000000f, 0.0000000f}, {0.2916905f, 0.2916905f}, {0.5555934f, 0.5555934f}, {0.7699162f, 0.7699162f}}},
        {"ratio set 7",
         7,
         7,
         {{0.0000000f, 0.0000000f}, {0.5649221f, 0.5649221f}, {0.7343347f, 0.7343347f}, {0.5189330f, 0.5189330f}}},
    };
    for (const FmCase& c : cases) {
        const auto got = test::first_source_frames<FmEngine>(
            state::InstrumentEngineKind::Fm, {c.algorithm, c.ratio_set, 0x33, 0x55}, 1200.0f, c.frames.size());
        EXPECT_EQ(test::frames_apart(got, c.frames, 2e-5f), "") << c.what;
    }
}

}  // namespace
}  // namespace quillmoth::synth
