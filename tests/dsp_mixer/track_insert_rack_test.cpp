// The track insert rack measured from its output: defaults, EQ bands and skip, colour stage, gate,
// compressor release, and the freeze on exact silence.
#include "dsp_mixer/track_insert_rack.hpp"
#include "dsp/denormal_guard.hpp"

#include "support/signal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace quillmoth::dsp_mixer {
namespace {

constexpr float RATE = 48000.0f;

// Parameter bytes: the defaults with some bytes replaced ({index, value} pairs).
state::TrackFxParams params_with(std::initializer_list<std::pair<int, std::uint8_t>> changes) {
    state::TrackFxParams p = state::DEFAULT_TRACK_FX_PARAMS;
    for (const auto& [index, value] : changes) {
        p[static_cast<std::size_t>(index)] = value;
    }
    return p;
}

// Ratio byte 0 is 1:1 with no make-up gain: the dynamics stage then leaves every frame as it is, so a
// test can look at one stage alone.
constexpr std::pair<int, std::uint8_t> NO_COMPRESSION{9, 0x00};
constexpr std::pair<int, std::uint8_t> FULL_WET{7, 0xFF};

TrackInsertRack rack_with(std::initializer_list<std::pair<int, std::uint8_t>> changes) {
    TrackInsertRack rack(RATE);
    rack.apply_params(params_with(changes));
    return rack;
}

std::vector<StereoFrame> noise(std::size_t frames, unsigned seed, float amplitude) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<StereoFrame> out(frames);
    for (auto& f : out) {
        f = {dist(rng), dist(rng)};
    }
    return out;
}

class TrackInsertRackTest : public ::testing::Test {
    void SetUp() override { dsp::disable_denormals(); }
};

TEST_F(TrackInsertRackTest, DefaultsOnlyApplyMakeUpBelowTheThresholdAndCompressAbove) {
    // Defaults: flat EQ, colour stage idle (no drive, crush or hold despite mix 0xC0), gate off;
    // threshold 0.5799, r = 0.7341, make-up 1.11789. A quiet signal is raised by the make-up alone
    // (frames quieter than 0.0001 are passed as they are); a steady 0.9 settles at
    // 0.9 x (0.9 / 0.5799)^-0.7341 x 1.11789 = 0.72865.
    TrackInsertRack rack(RATE);
    const auto tone = test::sine(440.0f, RATE, 4800, 0.3f);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        const StereoFrame in{tone[i], -0.5f * tone[i]};
        const StereoFrame out = rack.process(in);
        const float gain = std::fabs(in.left) > 0.0001f ? 1.1178875f : 1.0f;
        ASSERT_NEAR(out.left, in.left * gain, 1e-6f) << "frame " << i;
        ASSERT_NEAR(out.right, in.right * gain, 1e-6f) << "frame " << i;
    }
    StereoFrame out;
    for (int i = 0; i < 3000; ++i) {
        out = rack.process({0.9f, 0.9f});
    }
    EXPECT_NEAR(out.left, 0.728645f, 2e-5f);
    EXPECT_NEAR(out.right, 0.728645f, 2e-5f);
}

TEST_F(TrackInsertRackTest, EqualiserBandsBoostAndCutAtTheirFrequencies) {
    struct Case {
        std::uint8_t low, mid, high, mid_frequency;
        float frequency_hz;
        double expected_gain;
        double tolerance;
    };
    // Band-pass peaks are unity, so a full mid boost (+3) gives 4x at the mid frequency, 220 x
    // 22^(x/255) Hz, and a full cut (-0.85) leaves 0.15. Shelves are checked far inside their bands
    // (expected values from the analog responses: 3.99 at 20 Hz, 3.986 at 16 kHz) and far outside.
    const Case cases[] = {
        {0x80, 0xFF, 0x80, 0x60, 704.377f, 4.0, 0.01},   {0x80, 0xFF, 0x80, 0x00, 220.0f, 4.0, 0.01},
        {0x80, 0xFF, 0x80, 0xFF, 4840.0f, 4.0, 0.01},    {0x80, 0x00, 0x80, 0x60, 704.377f, 0.15, 0.005},
        {0xFF, 0x80, 0x80, 0x60, 20.0f, 3.99, 0.02},     {0xFF, 0x80, 0x80, 0x60, 10000.0f, 1.0, 0.005},
        {0x80, 0x80, 0xFF, 0x60, 16000.0f, 3.986, 0.02}, {0x80, 0x80, 0xFF, 0x60, 100.0f, 1.0, 0.005},
    };
    for (const auto& c : cases) {
        TrackInsertRack rack = rack_with({{0, c.low}, {1, c.mid}, {2, c.high}, {3, c.mid_frequency}, NO_COMPRESSION});
        const double gain = test::gain_at(c.frequency_hz, RATE, [&](float x) { return rack.process({x, x}).left; });
        EXPECT_NEAR(gain, c.expected_gain, c.tolerance)
            << "EQ " << int(c.low) << "/" << int(c.mid) << "/" << int(c.high) << " at " << c.frequency_hz << " Hz";
    }
}

TEST_F(TrackInsertRackTest, FlatEqualiserDoesNotRunItsFilters) {
    // While flat the output is the input bit for bit, and the filters keep the state they had: after the
    // EQ comes back, a rack that went through a flat stretch (with a new mid frequency, even) sounds
    // exactly like one that never saw that stretch.
    const auto eq_on = params_with({{0, 0xC0}, {1, 0x30}, {2, 0xE0}, NO_COMPRESSION});
    const auto flat = params_with({{3, 0xFF}, NO_COMPRESSION});
    TrackInsertRack through_flat(RATE);
    TrackInsertRack reference(RATE);
    through_flat.apply_params(eq_on);
    reference.apply_params(eq_on);
    for (const auto& f : noise(2000, 1, 0.5f)) {
        through_flat.process(f);
        reference.process(f);
    }
    through_flat.apply_params(flat);
    for (const auto& f : noise(3000, 2, 0.5f)) {
        const StereoFrame out = through_flat.process(f);
        ASSERT_EQ(out.left, f.left);
        ASSERT_EQ(out.right, f.right);
    }
    through_flat.apply_params(eq_on);
    for (const auto& f : noise(2000, 3, 0.5f)) {
        const StereoFrame a = through_flat.process(f);
        const StereoFrame b = reference.process(f);
        ASSERT_EQ(a.left, b.left);
        ASSERT_EQ(a.right, b.right);
    }
}

TEST_F(TrackInsertRackTest, BitcrushQuantisesToItsLevelCount) {
    struct Case {
        std::uint8_t depth;
        std::size_t distinct_outputs;  // over a ramp 0..1: levels + 1, or every input when off
        float step;
    };
    // 0xF7: 2^(247/248 x 10 + 2) = 3983.10 levels, so 3984 output values 1/3983.10 apart; 0x00: 4 levels.
    const Case cases[] = {{0xF7, 3984, 1.0f / 3983.104f}, {0x00, 5, 0.25f}};
    constexpr int RAMP = 100000;
    for (const auto& c : cases) {
        TrackInsertRack rack = rack_with({{5, c.depth}, FULL_WET, NO_COMPRESSION});
        std::set<float> values;
        for (int i = 1; i <= RAMP; ++i) {
            values.insert(rack.process({static_cast<float>(i) / RAMP, 0.5f}).left);
        }
        EXPECT_EQ(values.size(), c.distinct_outputs) << "depth " << int(c.depth);
        EXPECT_NEAR(*std::next(values.begin()) - *values.begin(), c.step, c.step * 1e-3f);
    }
    // 0xF8 and above switch the crusher off: with nothing else in the colour stage the frame is untouched.
    TrackInsertRack off = rack_with({{5, 0xF8}, FULL_WET, NO_COMPRESSION});
    for (int i = 1; i <= 1000; ++i) {
        const float x = static_cast<float>(i) / 1000.0f;
        ASSERT_EQ(off.process({x, -x}).left, x);
    }
}

TEST_F(TrackInsertRackTest, DecimatorHoldsEachCapturedFrame) {
    struct Case {
        std::uint8_t byte;
        int hold;
    };
    // round((1 - x/248)^2 x 31 + 1): 32 at 0x00, 8 at 0x80; 0xF8 and above: off.
    const Case cases[] = {{0x00, 32}, {0x80, 8}, {0xF8, 1}};
    for (const auto& c : cases) {
        TrackInsertRack rack = rack_with({{6, c.byte}, FULL_WET, NO_COMPRESSION});
        for (int i = 0; i < 640; ++i) {
            const float captured = 0.001f + 0.0001f * static_cast<float>(i - i % c.hold);
            const float in = 0.001f + 0.0001f * static_cast<float>(i);
            ASSERT_EQ(rack.process({in, -in}).left, captured) << "byte " << int(c.byte) << " frame " << i;
        }
    }
}

TEST_F(TrackInsertRackTest, DriveSoftClipsEachSideWithItsOwnBias) {
    struct Case {
        std::uint8_t drive, mix;
        float in;
        float left, right;
    };
    // y = c (tanh(a x +- b) -+ tanh(b)), a = 1 + 10 d, b = 0.08 d, c = 1 / (1 + 1.4 d), blended by the mix.
    const Case cases[] = {
        {0xFF, 0xFF, 0.25f, 0.3805122f, 0.4459516f},   {0xFF, 0xFF, -0.25f, -0.4459516f, -0.3805122f},
        {0xFF, 0xFF, 0.8f, 0.3834042f, 0.4499290f},    {0x80, 0x80, 0.25f, 0.3818161f, 0.4012355f},
        {0x80, 0x80, -0.5f, -0.5540975f, -0.5306634f},
    };
    for (const auto& c : cases) {
        TrackInsertRack rack = rack_with({{4, c.drive}, {7, c.mix}, NO_COMPRESSION});
        const StereoFrame out = rack.process({c.in, c.in});
        EXPECT_NEAR(out.left, c.left, 3e-6f) << "drive " << int(c.drive) << " in " << c.in;
        EXPECT_NEAR(out.right, c.right, 3e-6f) << "drive " << int(c.drive) << " in " << c.in;
    }
}

TEST_F(TrackInsertRackTest, GateClosesSmoothlyBelowItsFloor) {
    // Floor 0x01 is (1/255)^2 x 0.18 = 2.8e-6: a steady 1e-7 stays below it and the gain falls by 0.8 %
    // of the remaining distance per frame, 0.992^(n+1) after frame n.
    TrackInsertRack rack = rack_with({{11, 0x01}, NO_COMPRESSION});
    constexpr float QUIET = 1e-7f;
    for (int n = 0; n < 2000; ++n) {
        const float gain = rack.process({QUIET, QUIET}).left / QUIET;
        ASSERT_NEAR(gain, std::pow(0.992, n + 1), 1e-4) << "frame " << n;
    }

    struct Case {
        std::uint8_t floor;
        float level;
        bool open;
    };
    // Floor 0x80: (128/255)^2 x 0.18 = 0.0454.
    const Case cases[] = {{0x01, 0.5f, true}, {0x80, 0.02f, false}, {0x80, 0.1f, true}, {0x00, 1e-7f, true}};
    for (const auto& c : cases) {
        TrackInsertRack gated = rack_with({{11, c.floor}, NO_COMPRESSION});
        float gain = 0.0f;
        for (int n = 0; n < 4000; ++n) {
            gain = gated.process({c.level, -c.level}).left / c.level;
        }
        if (c.open) {
            EXPECT_GT(gain, 0.999f) << "floor " << int(c.floor) << " level " << c.level;
        } else {
            EXPECT_LT(gain, 1e-9f) << "floor " << int(c.floor) << " level " << c.level;
        }
    }
}

TEST_F(TrackInsertRackTest, CompressorLetsGoAfterTheReleaseTime) {
    struct Case {
        std::uint8_t release;
        int frames;  // until the follower, falling from 0.9, reaches the 0.5799 threshold
    };
    // Release time x/255 x 0.48 + 0.02 s: ln(0.5799/0.9) x 48000 x that time.
    const Case cases[] = {{0x00, 422}, {0x30, 2328}, {0xFF, 10548}};
    for (const auto& c : cases) {
        TrackInsertRack rack = rack_with({{10, c.release}});
        for (int i = 0; i < 3000; ++i) {
            rack.process({0.9f, 0.9f});
        }
        int released_at = -1;
        for (int i = 0; i < 20000 && released_at < 0; ++i) {
            const float gain = rack.process({0.3f, 0.3f}).left / 0.3f;
            if (std::fabs(gain - 1.1178875f) < 1e-5f) {
                released_at = i;
            }
        }
        EXPECT_NEAR(released_at, c.frames, c.frames * 0.01 + 2) << "release " << int(c.release);
    }
}

TEST_F(TrackInsertRackTest, ExactSilenceSkipsTheRackAndFreezesItsState) {
    // Every stage working: EQ, decimator mid-hold, crush, drive, gate and compressor. A stretch of exact
    // zeros in the middle must come out as zeros and change nothing: afterwards the rack sounds like one
    // that never saw the zeros.
    const auto all = params_with({{0, 0xA0},
                                  {1, 0x50},
                                  {2, 0xB0},
                                  {4, 0x80},
                                  {5, 0xC0},
                                  {6, 0x40},
                                  {7, 0x90},
                                  {8, 0x40},
                                  {9, 0x80},
                                  {10, 0x20},
                                  {11, 0x30}});
    TrackInsertRack with_gap(RATE);
    TrackInsertRack reference(RATE);
    with_gap.apply_params(all);
    reference.apply_params(all);
    for (const auto& f : noise(1001, 4, 0.8f)) {  // 1001 leaves the decimator part-way through a hold
        with_gap.process(f);
        reference.process(f);
    }
    for (int i = 0; i < 5000; ++i) {
        const StereoFrame out = with_gap.process({0.0f, 0.0f});
        ASSERT_EQ(out.left, 0.0f);
        ASSERT_EQ(out.right, 0.0f);
    }
    for (const auto& f : noise(3000, 5, 0.8f)) {
        const StereoFrame a = with_gap.process(f);
        const StereoFrame b = reference.process(f);
        ASSERT_EQ(a.left, b.left);
        ASSERT_EQ(a.right, b.right);
    }
    // Only both sides at zero skip: one silent side is processed like any other frame.
    TrackInsertRack rack(RATE);
    const StereoFrame one_sided = rack.process({0.0f, 0.3f});
    EXPECT_EQ(one_sided.left, 0.0f);
    EXPECT_NEAR(one_sided.right, 0.3f * 1.1178875f, 1e-6f);
}

}  // namespace
}  // namespace quillmoth::dsp_mixer
