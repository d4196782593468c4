// The output configuration choice on a fake host, and the conversion of frames into device samples.
#include "audio/output_plan.hpp"
#include "audio/output_sample_conversion.hpp"

#include "audio/rendered_frame.hpp"
#include "state/engine_command.hpp"
#include "support/fake_audio_host.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace quillmoth::audio {
namespace {

using test::FakeAudioHost;
using test::FakeAudioHostState;

// One row of the table below: what the fake host reports, and the single request that must come
// out of it.
struct PlanCase {
    const char* name;
    OutputConfig default_config;
    // No list at all (nullopt) and an empty list are separate inputs, and a case below covers
    // each: both must fall back to the default configuration.
    std::optional<std::vector<SupportedOutputConfig>> supported;
    // Buffer frames of nullopt mean that the chosen configuration reported no range, so the
    // request must not name a size either.
    StreamRequest expected;
    std::uint32_t engine_rate =
        PREFERRED_SAMPLE_RATE;  // the rate asked for: a replacement stream asks for the engine's
};

// The two ranges pin the buffer size from both sides: 512 to 2048 must give its minimum, 512, and
// 64 to 128 its maximum, 128.
const BufferSizeRange RANGE_512_2048{512, 2048};
const BufferSizeRange RANGE_64_128{64, 128};

class OutputPlanChoice : public ::testing::TestWithParam<PlanCase> {};

TEST_P(OutputPlanChoice, PicksChannelsRateFormatAndBuffer) {
    const auto& c = GetParam();
    auto state = std::make_shared<FakeAudioHostState>();
    state->default_config = c.default_config;
    state->supported = c.supported;
    FakeAudioHost host(state);
    const auto result = choose_output_plan(host, 0, c.engine_rate);
    // An assertion rather than an expectation, because the lines after it dereference the plan.
    ASSERT_TRUE(result.plan) << result.failure_reason;
    EXPECT_EQ(result.plan->request.channels, c.expected.channels);
    EXPECT_EQ(result.plan->request.sample_rate, c.expected.sample_rate);
    EXPECT_EQ(result.plan->request.format, c.expected.format);
    EXPECT_EQ(result.plan->request.buffer_frames, c.expected.buffer_frames);
}

// A listed configuration wins when it is the first with at least two channels whose rate span
// holds the asked rate; otherwise the default stays, even at 44100 or 22050. In the second case
// the mono entry and the one ending at 44100 are passed over, and the four-channel I16 entry beats
// the exact stereo U16 one because it comes earlier. With OtherFormatsOpenAsFloat the default's
// 128 to 1024 range is dropped, since the winning entry has none. The last case skips an entry
// fixed at 48000, as the engine runs at 44100. GoogleTest needs the names unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Devices, OutputPlanChoice,
    ::testing::Values(PlanCase{"OnlyMonoKeepsTheDefault",
                               {1, 44100, SampleFormat::F32, std::nullopt},
                               std::vector<SupportedOutputConfig>{{1, 8000, 96000, SampleFormat::F32, std::nullopt}},
                               {1, 44100, SampleFormat::F32, std::nullopt}},
                      PlanCase{"FirstStereoConfigWith48kWinsWithItsFormatAndRange",
                               {2, 44100, SampleFormat::F32, std::nullopt},
                               std::vector<SupportedOutputConfig>{{1, 8000, 96000, SampleFormat::F32, std::nullopt},
                                                                  {2, 8000, 44100, SampleFormat::F32, std::nullopt},
                                                                  {4, 44100, 48000, SampleFormat::I16, RANGE_512_2048},
                                                                  {2, 48000, 48000, SampleFormat::U16, RANGE_64_128}},
                               {4, 48000, SampleFormat::I16, 512}},
                      PlanCase{"SmallRangeGivesItsMaximum",
                               {2, 48000, SampleFormat::U16, RANGE_64_128},
                               std::nullopt,
                               {2, 48000, SampleFormat::U16, 128}},
                      PlanCase{"ZeroChannelsCountAsOne",
                               {0, 22050, SampleFormat::I16, std::nullopt},
                               std::vector<SupportedOutputConfig>{},
                               {1, 22050, SampleFormat::I16, std::nullopt}},
                      PlanCase{
                          "OtherFormatsOpenAsFloat",
                          {2, 96000, SampleFormat::Other, BufferSizeRange{128, 1024}},
                          std::vector<SupportedOutputConfig>{{2, 44100, 192000, SampleFormat::Other, std::nullopt}},
                          {2, 48000, SampleFormat::F32, std::nullopt}},
                      PlanCase{"AStreamForAnEngineAt44kAsksFor44k",
                               {2, 48000, SampleFormat::F32, std::nullopt},
                               std::vector<SupportedOutputConfig>{{2, 48000, 48000, SampleFormat::F32, RANGE_64_128},
                                                                  {2, 8000, 96000, SampleFormat::I16, RANGE_512_2048}},
                               {2, 44100, SampleFormat::I16, 512},
                               44100}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a default configuration there is no plan, and the host's own message must reach the
// reason behind the CFG ERR prefix.
TEST(OutputPlanChoiceFailure, AFailedDefaultConfigurationIsACfgErr) {
    auto state = std::make_shared<FakeAudioHostState>();
    state->default_config.reset();
    state->default_config_error = "Device unavailable";
    FakeAudioHost host(state);
    const auto result = choose_output_plan(host, 0);
    EXPECT_FALSE(result.plan);
    EXPECT_EQ(result.failure_reason, "CFG ERR: Device unavailable");
}

TEST(OutputSampleConversion, SixteenBitValuesFollowTheRules) {
    struct Case {
        float x;
        std::int16_t i16;
        std::uint16_t u16;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Signed values are x times 32767, cut toward zero and then saturated: 0.5 gives 16383.5, so
    // 16383, while -1.5 reaches -32768, which -1.0 never does. Unsigned values are (x + 1) / 2
    // times 65535, also cut: 0.0 gives 32767.5, so 32767, and 0.00002 just crosses to 32768. NaN
    // follows neither formula and becomes silence, 0 or 0x8000.
    for (const Case c : {Case{0.0f, 0, 32767}, Case{1.0f, 32767, 65535}, Case{-1.0f, -32767, 0},
                         Case{1.5f, 32767, 65535}, Case{-1.5f, -32768, 0}, Case{0.5f, 16383, 49151},
                         Case{-0.5f, -16383, 16383}, Case{0.00002f, 0, 32768}, Case{nan, 0, 0x8000}}) {
        EXPECT_EQ(i16_from_sample(c.x), c.i16) << c.x;
        EXPECT_EQ(u16_from_sample(c.x), c.u16) << c.x;
    }
}

// Frames with a known master pair: left = 0.25 * n, right = -0.5.
struct CountingFrames {
    int n = 0;
    RenderedFrame operator()() {
        RenderedFrame frame;
        // The count rises before it is used, so the first frame's left side is 0.25, not 0.
        frame.master = {0.25f * static_cast<float>(++n), -0.5f};
        return frame;
    }
};

TEST(OutputSampleConversion, StereoAndExtraChannelsAndAShortLastGroup) {
    // Seven samples in groups of three leave one over: the third frame writes only its left side,
    // 0.75. The filler value 9 would show any slot left unwritten, including the third channel,
    // which must be zero.
    std::vector<float> f32(7, 9.0f);
    fill_interleaved(std::span<float>(f32), 3, CountingFrames{});
    EXPECT_EQ(f32, (std::vector<float>{0.25f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.75f}));

    std::vector<std::int16_t> i16(4, 99);
    fill_interleaved(std::span<std::int16_t>(i16), 4, CountingFrames{});
    EXPECT_EQ(i16, (std::vector<std::int16_t>{8191, -16383, 0, 0}));

    std::vector<std::uint16_t> u16(5, 99);
    fill_interleaved(std::span<std::uint16_t>(u16), 3, CountingFrames{});
    // Left 0.25 becomes 0.625 times 65535, cut to 40959. The extra channel holds 0x8000, one above
    // what a converted 0.0 gives, and the short last group ends after its right side.
    EXPECT_EQ(u16, (std::vector<std::uint16_t>{40959, 16383, 0x8000, 49151, 16383}));
}

TEST(OutputSampleConversion, MonoMixesBothSidesWithoutClippingAtHalfScale) {
    const auto mono_frame = [](float left, float right) {
        // Captures by copy, since the returned callable outlives the parameters left and right.
        return [=] {
            RenderedFrame frame;
            frame.master = {left, right};
            return frame;
        };
    };
    std::vector<float> f32(1);
    fill_interleaved(std::span<float>(f32), 1, mono_frame(0.5f, -0.25f));
    EXPECT_FLOAT_EQ(f32[0], 0.125f);

    std::vector<std::int16_t> i16(1);
    fill_interleaved(std::span<std::int16_t>(i16), 1, mono_frame(0.8f, 0.8f));
    EXPECT_EQ(i16[0], 26213);  // (26213 + 26213) / 2; a 16-bit saturating sum would give 16383
    fill_interleaved(std::span<std::int16_t>(i16), 1, mono_frame(0.0f, -0.0001f));
    EXPECT_EQ(i16[0], -1);  // -3 / 2 rounds toward zero
    // Both sides saturate to -32768 first, so their sum, -65536, needs more than 16 bits before it
    // is halved.
    fill_interleaved(std::span<std::int16_t>(i16), 1, mono_frame(-1.5f, -1.5f));
    EXPECT_EQ(i16[0], -32768);

    std::vector<std::uint16_t> u16(1);
    // The sides become 0 and 65535, and half their sum is cut to 32767.
    fill_interleaved(std::span<std::uint16_t>(u16), 1, mono_frame(-1.0f, 1.0f));
    EXPECT_EQ(u16[0], 32767);  // a hard-right sound still reaches a mono device
    fill_interleaved(std::span<std::uint16_t>(u16), 1, mono_frame(1.0f, 1.0f));
    EXPECT_EQ(u16[0], 65535);
}

}  // namespace
}  // namespace quillmoth::audio
