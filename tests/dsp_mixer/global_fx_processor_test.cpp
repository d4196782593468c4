// The send effects and master stage measured from the master output: delay timing and ping-pong, chorus
// taps, decaying tails, master volume, and the limiter's ceiling.
#include "dsp_mixer/global_fx_processor.hpp"
#include "dsp/denormal_guard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

namespace quillmoth::dsp_mixer {
namespace {

constexpr float RATE = 48000.0f;

// Global bytes with every return at 0 (only the dry sum reaches the master), then the given changes.
state::GlobalFxBytes bytes_with(std::initializer_list<std::pair<int, std::uint8_t>> changes) {
    state::GlobalFxBytes b = state::DEFAULT_GLOBAL_FX;
    b[2] = 0x00;
    b[5] = 0x00;
    b[8] = 0x00;
    for (const auto& [index, value] : changes) {
        b[static_cast<std::size_t>(index)] = value;
    }
    return b;
}

MixerBuses on_delay(StereoFrame x) { return {{}, {}, x, {}}; }
MixerBuses on_reverb(StereoFrame x) { return {{}, {}, {}, x}; }

// Frames of master output for an input that is `in` on frame 0 and silent afterwards.
std::vector<StereoFrame> impulse_response(GlobalFxProcessor& fx, const MixerBuses& in, std::size_t frames) {
    std::vector<StereoFrame> out(frames);
    out[0] = fx.process(in);
    for (std::size_t i = 1; i < frames; ++i) {
        out[i] = fx.process({});
    }
    return out;
}

std::size_t first_nonzero(const std::vector<StereoFrame>& out, bool left) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        if ((left ? out[i].left : out[i].right) != 0.0f) {
            return i;
        }
    }
    return out.size();
}

double window_rms(const std::vector<StereoFrame>& out, std::size_t begin, std::size_t length) {
    double sum = 0.0;
    for (std::size_t i = begin; i < begin + length; ++i) {
        sum += static_cast<double>(out[i].left) * out[i].left + static_cast<double>(out[i].right) * out[i].right;
    }
    return std::sqrt(sum / (2.0 * static_cast<double>(length)));
}

class GlobalFxProcessorTest : public ::testing::Test {
    void SetUp() override { dsp::disable_denormals(); }
};

TEST_F(GlobalFxProcessorTest, DelayTimeFollowsTempoAndBeatsWithinTheBuffer) {
    struct Case {
        float bpm;
        std::uint8_t time_byte;
        int samples;
    };
    // 48000 x 60 / bpm x beats: 3/16 at 120 bpm is 18000; 1/16 at 300 bpm is 2400; the free time of
    // 0xC0 is 1.6294 beats, 39106 at 120 bpm; 2 beats at 30 bpm (192000) is cut to 95996; tempos outside
    // 30..300 are clamped (10 bpm acts as 30).
    const Case cases[] = {
        {120.0f, 0x40, 18000}, {300.0f, 0x00, 2400}, {120.0f, 0xC0, 39106},
        {30.0f, 0xFF, 95996},  {10.0f, 0x00, 24000}, {1000.0f, 0x1F, 2400},
    };
    for (const auto& c : cases) {
        GlobalFxProcessor fx(RATE);
        fx.apply_params(bytes_with({{3, c.time_byte}, {5, 0xFF}}));
        fx.set_bpm(c.bpm);
        EXPECT_EQ(fx.delay_samples(), c.samples) << c.bpm << " bpm, byte " << int(c.time_byte);
        // The first echo of an impulse reaches the master exactly that many frames later.
        const auto out = impulse_response(fx, on_delay({1.0f, 0.0f}), static_cast<std::size_t>(c.samples) + 10);
        EXPECT_EQ(first_nonzero(out, true), static_cast<std::size_t>(c.samples)) << c.bpm << " bpm";
    }
}

TEST_F(GlobalFxProcessorTest, DelayTimeDefaultsTo128BpmAndNamesItsSyncValues) {
    GlobalFxProcessor fx(RATE);
    EXPECT_EQ(fx.delay_samples(), 16875);  // 3/16 at 128 bpm: 48000 x 60 / 128 x 0.75
    fx.set_bpm(std::nanf(""));
    EXPECT_EQ(fx.delay_samples(), 16875);
    const std::pair<std::uint8_t, std::string_view> labels[] = {
        {0x00, "1/16 SYNC"},   {0x3F, "1/8 SYNC"}, {0x40, "3/16 DOT-8TH"}, {0x60, "1/4 SYNC"},
        {0x80, "3/8 DOT-4TH"}, {0xBF, "1/2 SYNC"}, {0xC0, "FREE TIME"},    {0xFF, "FREE TIME"},
    };
    for (const auto& [byte, label] : labels) {
        EXPECT_EQ(delay_time_label(byte), label) << int(byte);
    }
}

TEST_F(GlobalFxProcessorTest, EchoesPingPongAndFadeAway) {
    // Default feedback 0.345 through the 3400 Hz low-pass: an impulse on the left comes back on the left
    // after one delay time, then on the right, then on the left again, each weaker than the last.
    GlobalFxProcessor fx(RATE);
    fx.apply_params(bytes_with({{5, 0xFF}}));
    fx.set_bpm(120.0f);
    const auto out = impulse_response(fx, on_delay({1.0f, 0.0f}), 18000 * 6);
    double previous = 1e9;
    for (std::size_t echo = 1; echo <= 5; ++echo) {
        const bool left = echo % 2 == 1;
        double on_side = 0.0, other_side = 0.0;
        for (std::size_t i = echo * 18000; i < echo * 18000 + 2000; ++i) {
            on_side = std::max(on_side, static_cast<double>(std::fabs(left ? out[i].left : out[i].right)));
            other_side = std::max(other_side, static_cast<double>(std::fabs(left ? out[i].right : out[i].left)));
        }
        EXPECT_GT(on_side, 0.0) << "echo " << echo;
        EXPECT_EQ(other_side, 0.0) << "echo " << echo;
        EXPECT_LT(on_side, previous) << "echo " << echo;
        previous = on_side;
    }
}

TEST_F(GlobalFxProcessorTest, ReverbTailDecaysForEveryRoomSize) {
    // A short burst into the reverb bus; the tail must fall steadily, and by at least 60 dB within the
    // time the largest room needs (combs of about 2000 samples fed back by 0.94: -0.54 dB per pass).
    for (const std::uint8_t decay : {std::uint8_t{0x00}, std::uint8_t{0x90}, std::uint8_t{0xFF}}) {
        GlobalFxProcessor fx(RATE);
        fx.apply_params(bytes_with({{6, decay}, {7, 0x00}, {8, 0xFF}}));
        std::vector<StereoFrame> out;
        for (int i = 0; i < 480; ++i) {
            const float x = (i % 7 == 0) ? 1.0f : -0.3f;
            out.push_back(fx.process(on_reverb({x, -x})));
        }
        const auto tail = impulse_response(fx, {}, 48000 * 8);
        out.insert(out.end(), tail.begin(), tail.end());
        constexpr std::size_t WINDOW = 12000;
        const double loudest = window_rms(out, 0, WINDOW);
        double previous = loudest;
        // Until the tail sinks into flush-to-zero, where it becomes exactly silent.
        for (std::size_t w = 1; w < out.size() / WINDOW && previous > 0.0; ++w) {
            const double now = window_rms(out, w * WINDOW, WINDOW);
            ASSERT_TRUE(now < previous || now == 0.0) << "decay " << int(decay) << " window " << w;
            previous = now;
        }
        EXPECT_LT(previous, loudest * 1e-3) << "decay " << int(decay);
    }
}

TEST_F(GlobalFxProcessorTest, ReverbEchoesAtItsCombLengthsThroughItsAllPasses) {
    // An impulse of 1 on the left reverb bus enters the left combs at 0.25 and the right ones at
    // 0.35 x 0.25 = 0.0875. Each comb gives it back once its length has passed (feedback and damping
    // act only from the second pass on), and the two all-passes in series (b = buffer; buffer = x + 0.5 b;
    // out b - x) pass each comb echo straight through and echo it again 113 (right 127), then 347
    // (right 359) frames later, negated and halved on each further turn. Before frame 2055 that gives,
    // with every other frame exactly silent:
    //   left:  1687 +1/4, 1800 -1/4 (1687 + 113), 1831 +1/4, 1913 -1/8 (1687 + 2 x 113),
    //          1944 -1/4 (1831 + 113), 2026 -1/16, 2034 -1/4 (1687 + 347), 2053 +1/4;
    //   right: 1709 +r, 1836 -r (1709 + 127), 1861 +r, 1963 -r/2 (1709 + 2 x 127), 1988 -r (1861 + 127),
    // with r = 0.0875. The master is 0.99 tanh(0.34 x 0.85 x echo / 0.99) (return FF, unity volume, the
    // limiter far below its threshold).
    struct Echo {
        std::size_t frame;
        double left, right;
    };
    const double r = 0.0875;
    const Echo echoes[] = {{1687, 0.25, 0},    {1709, 0, r},      {1800, -0.25, 0}, {1831, 0.25, 0},   {1836, 0, -r},
                           {1861, 0, r},       {1913, -0.125, 0}, {1944, -0.25, 0}, {1963, 0, -r / 2}, {1988, 0, -r},
                           {2026, -0.0625, 0}, {2034, -0.25, 0},  {2053, 0.25, 0}};
    GlobalFxProcessor fx(RATE);
    fx.apply_params(bytes_with({{8, 0xFF}}));
    const auto out = impulse_response(fx, on_reverb({1.0f, 0.0f}), 2055);
    const auto master = [](double echo) { return 0.99 * std::tanh(0.34 * 0.85 * echo / 0.99); };
    std::size_t next = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (next < std::size(echoes) && echoes[next].frame == i) {
            ASSERT_NEAR(out[i].left, master(echoes[next].left), 1e-6) << "frame " << i;
            ASSERT_NEAR(out[i].right, master(echoes[next].right), 1e-6) << "frame " << i;
            ++next;
        } else {
            ASSERT_EQ(out[i].left, 0.0f) << "frame " << i;
            ASSERT_EQ(out[i].right, 0.0f) << "frame " << i;
        }
    }
}

TEST_F(GlobalFxProcessorTest, ChorusTapsSwingAroundTheirBaseDelayInQuadrature) {
    // The left tap sits 340 + depth x sin(LFO) samples behind the writer, the right one 340 + depth x
    // cos(LFO), depth 0x60 = 96/255 x 320 + 12 = 132.47. An impulse at the start of the LFO cycle is met by
    // the left tap once n = 340 + 132.47 sin(2 pi 0.7588 (n + 1) / 48000), n = 344.55 (the default rate
    // swings it 4.5 samples on the way), and by the right tap at n = 472.39, near the cosine's peak.
    GlobalFxProcessor fx(RATE);
    fx.apply_params(bytes_with({{1, 0x60}, {2, 0xFF}}));
    const auto out = impulse_response(fx, {{}, {1.0f, 1.0f}, {}, {}}, 1000);
    const auto loudest = [&](bool left) {
        std::size_t best = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (std::fabs(left ? out[i].left : out[i].right) > std::fabs(left ? out[best].left : out[best].right)) {
                best = i;
            }
        }
        return best;
    };
    EXPECT_NEAR(static_cast<double>(loudest(true)), 344.55, 1.0);
    EXPECT_NEAR(static_cast<double>(loudest(false)), 472.39, 1.0);
}

TEST_F(GlobalFxProcessorTest, MasterVolumeScalesTheDrySum) {
    struct Case {
        std::uint8_t volume;
        float expected;
    };
    // Dry 0.1, returns at 0, limiter idle: 0.99 tanh(volume x 0.34 x 0.1 / 0.99) with volume = x / 224.
    const Case cases[] = {{0xFF, 0.0386856f}, {0xE0, 0.0339866f}, {0x00, 0.0f}};
    for (const auto& c : cases) {
        GlobalFxProcessor fx(RATE);
        fx.apply_params(bytes_with({{9, c.volume}}));
        StereoFrame out;
        for (int i = 0; i < 1000; ++i) {
            out = fx.process({{0.1f, -0.1f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}});
        }
        EXPECT_NEAR(out.left, c.expected, 1e-6f) << "volume " << int(c.volume);
        EXPECT_NEAR(out.right, -c.expected, 1e-6f) << "volume " << int(c.volume);
    }
}

TEST_F(GlobalFxProcessorTest, LimitedOutputNeverExceedsTheCeiling) {
    struct Case {
        std::uint8_t ceiling_byte;
        float ceiling;
    };
    // Ceiling x/255 x 0.79 + 0.2: 0.99 at 0xFF (the default), 0.2 at 0x00.
    const Case cases[] = {{0xFF, 0.99f}, {0x80, 128.0f / 255.0f * 0.79f + 0.2f}, {0x00, 0.2f}};
    for (const auto& c : cases) {
        state::GlobalFxBytes bytes = state::DEFAULT_GLOBAL_FX;
        bytes[9] = 0xFF;  // loudest master volume
        bytes[11] = c.ceiling_byte;
        GlobalFxProcessor fx(RATE);
        fx.apply_params(bytes);
        float peak = 0.0f;
        for (int i = 0; i < 96000; ++i) {
            // Sixteen full-scale tracks into the dry sum and every bus: square waves, alternating sides.
            const float x = (i / 60) % 2 == 0 ? 16.0f : -16.0f;
            const StereoFrame out = fx.process({{x, -x}, {x, x}, {x, -x}, {-x, x}});
            peak = std::max({peak, std::fabs(out.left), std::fabs(out.right)});
        }
        EXPECT_LE(peak, c.ceiling) << "ceiling " << int(c.ceiling_byte);
        EXPECT_GT(peak, c.ceiling * 0.9f) << "ceiling " << int(c.ceiling_byte);
    }
    // A steady full-scale dry sum (4 tracks at 1.0) settles below the ceiling once the envelope reaches the
    // peak 1.36: gain ((1.36 - 0.8025) / 1.36 x (0.99 - 0.8025) + 0.8025) / 1.36 = 0.6466, then the tanh.
    GlobalFxProcessor fx(RATE);
    fx.apply_params(bytes_with({}));
    StereoFrame out;
    for (int i = 0; i < 2000; ++i) {
        out = fx.process({{4.0f, 4.0f}, {}, {}, {}});
    }
    EXPECT_NEAR(out.left, 0.7034309f, 1e-5f);
    EXPECT_LT(out.left, 0.99f);
}

// Blocks of any length give what frames one at a time give, the master and the level before the limiter,
// through sends, silences long enough for every tail to die (where the effects stop running) and
// parameter changes.
TEST_F(GlobalFxProcessorTest, BlocksGiveTheFramesOfOneFrameAtATime) {
    GlobalFxProcessor frames(RATE);
    GlobalFxProcessor blocks(RATE);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(-0.7f, 0.7f);
    std::uniform_int_distribution<std::size_t> length(1, 300);
    std::vector<MixerBuses> in(300);
    std::vector<StereoFrame> master(300), before(300);
    std::size_t frame = 0;
    // First no delay feedback and the shortest reverb, so every tail dies within the round; then long
    // tails that never do.
    constexpr std::size_t ROUND = 400'000;
    for (int round = 0; round < 3; ++round) {
        const state::GlobalFxBytes bytes =
            round % 2 == 0
                ? bytes_with({{2, 0x80}, {4, 0x00}, {5, 0x80}, {6, 0x00}, {8, 0x80}})
                : state::GlobalFxBytes{0x40, 0x80, 0xC0, 0x20, 0xC0, 0xC0, 0xE0, 0x40, 0xC0, 0xFF, 0x60, 0xF0};
        frames.apply_params(bytes);
        blocks.apply_params(bytes);
        const std::size_t end = frame + ROUND;
        while (frame < end) {
            const std::size_t n = std::min(length(rng), end - frame);
            for (std::size_t i = 0; i < n; ++i, ++frame) {
                // Sound on every bus, then only the dry bus or one send, then silence.
                const std::size_t at = frame % ROUND;
                const StereoFrame x = at < 30'000 ? StereoFrame{unit(rng), unit(rng)} : StereoFrame{};
                const StereoFrame dry = at < 60'000 ? StereoFrame{unit(rng), unit(rng)} : StereoFrame{};
                in[i] = {dry, at % 3 == 0 ? x : StereoFrame{}, x, at % 5 == 0 ? StereoFrame{} : x};
            }
            blocks.process_block(in.data(), master.data(), n, before.data());
            for (std::size_t i = 0; i < n; ++i) {
                const StereoFrame expected = frames.process(in[i]);
                const std::size_t at = frame - n + i;
                ASSERT_EQ(master[i].left, expected.left) << "frame " << at;
                ASSERT_EQ(master[i].right, expected.right) << "frame " << at;
                ASSERT_EQ(before[i].left, frames.pre_limiter().left) << "frame " << at;
                ASSERT_EQ(before[i].right, frames.pre_limiter().right) << "frame " << at;
            }
        }
    }
    EXPECT_EQ(blocks.line_peak(), frames.line_peak());
}

}  // namespace
}  // namespace quillmoth::dsp_mixer
