// The microphone through the fake input: opening and its status texts, the formats, the meter, the take and its
// synthetic fill, the trim, the numbered files (checked with soxi), 48 kHz takes, and a capture path without
// allocations.
#include "sampler/mic_capture_manager.hpp"

#include "sampler/default_sample_bank.hpp"
#include "sampler/wav_io.hpp"
#include "support/allocation_counter.hpp"
#include "support/fake_audio_input.hpp"
#include "support/mic_take_reference.hpp"
#include "support/soxi.hpp"
#include "support/spectrum.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace quillmoth::sampler {
namespace {

using test::FakeAudioInput;
using test::FakeAudioInputState;
using test::TempDir;

// Holds a manager whose fake device stays reachable. The state is shared, so a test can feed
// samples and inspect the stream after the manager has taken ownership of the input object.
struct Fixture {
    std::shared_ptr<FakeAudioInputState> device = std::make_shared<FakeAudioInputState>();
    std::unique_ptr<MicCaptureManager> mic;

    explicit Fixture(InputConfig config = {1, 48000, InputSampleFormat::F32, {48000}}) {
        // Must be set before the manager is built, because the manager opens its stream during
        // construction and reads the configuration then.
        device->default_config = std::move(config);
        mic = std::make_unique<MicCaptureManager>(std::make_unique<FakeAudioInput>(device));
    }
    // Delivers samples the way a stream callback would. They wait in the ring until poll_input
    // moves them on, so a test has to poll before it looks at the take or the meter.
    void feed(const std::vector<float>& samples) { device->feed(samples); }
};

// Cuts a reference the way a finished take is cut, so both can be compared sample by sample. The
// bounds are half open: start is kept, end is not.
std::vector<float> trimmed(const std::vector<float>& take) {
    const auto bounds = trim_take_bounds(take, MIC_THRESHOLD);
    return {take.begin() + static_cast<std::ptrdiff_t>(bounds.start),
            take.begin() + static_cast<std::ptrdiff_t>(bounds.end)};
}

// A cosine starts at its peak, so a take triggers on its very first sample and none of the input
// is lost. The phase is computed in double precision to keep the pitch exact over a long signal.
std::vector<float> cosine(float frequency_hz, float rate, std::size_t count, float amplitude) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = amplitude * static_cast<float>(std::cos(2.0 * std::numbers::pi * frequency_hz *
                                                         static_cast<double>(i) / static_cast<double>(rate)));
    }
    return out;
}

// One device and what opening it must lead to. A case can have a request and still not run, when
// the stream was asked for but refused to be built or to start.
struct OpeningCase {
    const char* label;
    bool has_device;
    std::optional<InputConfig> config;
    std::optional<std::string> build_error;
    std::optional<std::string> play_error;
    std::string status;
    std::optional<InputStreamRequest> request;  // none: no stream is built
};

TEST(MicOpening, TheStatusNamesTheRateOrTheReasonAndTheStreamIsAskedForWhatTheDeviceCanDo) {
    using F = InputSampleFormat;
    const InputConfig mono48{1, 48000, F::F32, {44100, 48000}};
    // The rate is 48000 when the device lists it, otherwise the device's default: 44100 with 48000
    // on offer opens at 48000, while 96000 with an empty list stays at 96000. The status shows
    // whole kilohertz, so 44100 reads as 44kHz. A format other than F32, I16 or U16 is requested
    // as F32, and an error text names the format that was asked for.
    const std::vector<OpeningCase> cases = {
        {"no device", false, mono48, {}, {}, "SYNTH MIC (NO MIC)", {}},
        {"no configuration", true, std::nullopt, {}, {}, "SYNTH MIC (IN CFG: device vanished)", {}},
        {"float at 48 kHz", true, InputConfig{2, 48000, F::F32, {48000}}, {}, {}, "MIC 48kHz", {{2, 48000, F::F32}}},
        {"0 channels count as 1", true, InputConfig{0, 48000, F::F32, {}}, {}, {}, "MIC 48kHz", {{1, 48000, F::F32}}},
        {"44.1 kHz device offering 48",
         true,
         InputConfig{1, 44100, F::F32, {22050, 44100, 48000, 96000}},
         {},
         {},
         "MIC 48kHz",
         {{1, 48000, F::F32}}},
        {"44.1 kHz only", true, InputConfig{1, 44100, F::I16, {44100}}, {}, {}, "MIC 44kHz", {{1, 44100, F::I16}}},
        {"96 kHz, nothing listed", true, InputConfig{4, 96000, F::U16, {}}, {}, {}, "MIC 96kHz", {{4, 96000, F::U16}}},
        {"24-bit native opens as float",
         true,
         InputConfig{1, 48000, F::Other, {}},
         {},
         {},
         "MIC 48kHz",
         {{1, 48000, F::F32}}},
        {"float refused", true, mono48, "no float", {}, "SYNTH MIC (IN F32: no float)", {{1, 48000, F::F32}}},
        {"other refused as float",
         true,
         InputConfig{1, 48000, F::Other, {}},
         "no float",
         {},
         "SYNTH MIC (IN F32: no float)",
         {{1, 48000, F::F32}}},
        {"16-bit refused",
         true,
         InputConfig{1, 48000, F::I16, {}},
         "busy",
         {},
         "SYNTH MIC (IN I16: busy)",
         {{1, 48000, F::I16}}},
        {"unsigned refused",
         true,
         InputConfig{1, 48000, F::U16, {}},
         "no u16",
         {},
         "SYNTH MIC (IN U16: no u16)",
         {{1, 48000, F::U16}}},
        {"start refused", true, mono48, {}, "device busy", "SYNTH MIC (IN PLAY: device busy)", {{1, 48000, F::F32}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Built by hand instead of through Fixture, since the errors have to be in place before
        // the constructor opens the stream.
        auto device = std::make_shared<FakeAudioInputState>();
        device->has_device = c.has_device;
        device->default_config = c.config;
        device->build_error = c.build_error;
        device->play_error = c.play_error;
        MicCaptureManager mic(std::make_unique<FakeAudioInput>(device));

        EXPECT_EQ(mic.status(), c.status);
        // Searching at position 0 only makes this a prefix test. The failure texts also contain
        // MIC, but after SYNTH.
        const bool runs = c.status.rfind("MIC ", 0) == 0;
        EXPECT_EQ(mic.input_running(), runs);
        EXPECT_EQ(device->playing, runs);
        EXPECT_EQ(device->stream_alive, runs);  // a stream that would not start is dropped
        EXPECT_EQ(mic.device_name(), runs ? "Fake Mic" : "SYNTH MIC");
        // Without a running stream the rate falls back to 48000, the rate the synthetic tone is
        // then laid down at.
        EXPECT_EQ(mic.capture_rate_hz(), runs ? c.request->sample_rate : 48000u);
        // Ends the test on a mismatch, because the checks below dereference both requests.
        ASSERT_EQ(device->request.has_value(), c.request.has_value());
        if (c.request) {
            EXPECT_EQ(device->request->channels, c.request->channels);
            EXPECT_EQ(device->request->sample_rate, c.request->sample_rate);
            EXPECT_EQ(device->request->format, c.request->format);
        }
    }
    // A manager built without any input object must behave like one whose device is absent.
    const MicCaptureManager headless;
    EXPECT_EQ(headless.status(), "SYNTH MIC (NO MIC)");
    EXPECT_FALSE(headless.input_running());
}

TEST(MicCapture, OnlyTheFirstChannelOfEachFrameIsKeptInEveryFormat) {
    struct FormatCase {
        const char* label;
        InputSampleFormat format;
        std::uint32_t channels;
        std::vector<float> f32;
        std::vector<std::int16_t> i16;
        std::vector<std::uint16_t> u16;
        std::vector<float> expected;
    };
    // Signed values are divided by 32768, so 16384 gives 0.5 and 32767 stays just below 1.
    // Unsigned values are first shifted down by 32768: 16384 becomes -16384 and then -0.5. The 9s
    // and 7s in the other channels would show up at once if they leaked in. The 1.5 shows that the
    // take is not clamped, and a frame cut short still yields its first channel.
    const std::vector<FormatCase> cases = {
        {"float stereo",
         InputSampleFormat::F32,
         2,
         {0.5f, 9.0f, -0.25f, 9.0f, 1.5f, 9.0f},
         {},
         {},
         {0.5f, -0.25f, 1.5f}},
        {"float, last frame cut short", InputSampleFormat::F32, 2, {0.5f, 9.0f, 0.25f}, {}, {}, {0.5f, 0.25f}},
        {"signed 16-bit, three channels",
         InputSampleFormat::I16,
         3,
         {},
         {-32768, 7, 7, 16384, 7, 7, 32767, 7, 7},
         {},
         {-1.0f, 0.5f, 32767.0f / 32768.0f}},
        {"unsigned 16-bit mono",
         InputSampleFormat::U16,
         1,
         {},
         {},
         {0, 16384, 49152, 65535},
         {-1.0f, -0.5f, 0.5f, 32767.0f / 32768.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f({c.channels, 48000, c.format, {}});
        ASSERT_EQ(f.device->request->format, c.format);
        f.mic->start_recording();
        // Two of the three lists are empty in each case, so only the one matching the opened
        // format delivers samples.
        f.device->feed(c.f32);
        f.device->feed(c.i16);
        f.device->feed(c.u16);
        f.mic->poll_input();
        const std::vector<float> take(f.mic->take().begin(), f.mic->take().end());
        EXPECT_EQ(take, c.expected);
    }
}

TEST(MicCapture, TheMeterDecaysEachFrameAndFollowsPeaksRecordingOrNot) {
    Fixture f;
    // The peak is taken on the absolute value and limited to 1, so -1.5 reads as a full meter.
    f.feed({0.2f, -1.5f, 0.3f});
    f.mic->poll_input();
    EXPECT_FLOAT_EQ(f.mic->level(), 1.0f);
    f.mic->poll_input();
    EXPECT_FLOAT_EQ(f.mic->level(), 0.92f);
    // Each poll multiplies the level by 0.92 and then takes the larger of that and the new peak.
    // Here 0.92 * 0.92 is about 0.85, so 0.5 changes nothing.
    f.feed({0.5f});  // below the decayed level
    f.mic->poll_input();
    EXPECT_FLOAT_EQ(f.mic->level(), 0.92f * 0.92f);
    // A hundred polls bring the level down to about 0.0002, low enough for the next peak of 0.3 to
    // win.
    for (int i = 0; i < 100; ++i) {
        f.mic->poll_input();
    }
    f.feed({-0.3f});
    f.mic->poll_input();
    EXPECT_FLOAT_EQ(f.mic->level(), 0.3f);
    EXPECT_TRUE(f.mic->take().empty());  // not recording
    EXPECT_FALSE(f.mic->recording());
}

TEST(MicCapture, TheTakeStartsAtTheFirstSampleAtTheThresholdAndDiscardsWhatWaitedBefore) {
    Fixture f;
    f.feed({0.9f, 0.9f});  // arrives before the start: dropped
    f.mic->start_recording();
    EXPECT_TRUE(f.mic->recording());
    // Just under the trigger level of 0.015 but above the 0.001 silence limit, so the take neither
    // starts nor gets the synthetic tone.
    f.feed({0.01f, -0.0149f, 0.002f});
    f.mic->poll_input();
    EXPECT_TRUE(f.mic->take().empty());
    EXPECT_FALSE(f.mic->triggered());
    // The trigger works on the absolute value and includes the threshold itself, so -0.015 starts
    // the take. The 0.004 before it is dropped, while the quiet samples after it are kept.
    f.feed({0.004f, -0.015f, 0.002f, 0.0f, 0.4f});
    f.mic->poll_input();
    EXPECT_TRUE(f.mic->triggered());
    const std::vector<float> take(f.mic->take().begin(), f.mic->take().end());
    EXPECT_EQ(take, (std::vector<float>{-0.015f, 0.002f, 0.0f, 0.4f}));
}

TEST(MicCapture, WithoutAMicrophoneEveryFrameAddsTheSyntheticTone) {
    MicCaptureManager mic;
    mic.start_recording();
    mic.poll_input();
    EXPECT_TRUE(mic.triggered());
    // One poll adds 768 samples, which is 16 ms at 48 kHz.
    ASSERT_EQ(mic.take().size(), 768u);
    const auto reference = test::reference_synthetic_tone(768 * 125);
    for (std::size_t i = 0; i < 768; ++i) {
        ASSERT_NEAR(mic.take()[i], reference[i], 1e-5f) << i;
    }
    EXPECT_GT(mic.level(), 0.0f);
    // The level was 0 before this poll, so no decayed value interferes and the meter equals the
    // largest absolute sample in the take.
    EXPECT_FLOAT_EQ(mic.level(),
                    std::fabs(*std::max_element(mic.take().begin(), mic.take().end(),
                                                [](float a, float b) { return std::fabs(a) < std::fabs(b); })));
    // Two seconds of frames at the 16 ms cadence: two seconds of tone, continuous across frames.
    for (int frame = 1; frame < 125; ++frame) {
        mic.poll_input();
    }
    ASSERT_EQ(mic.take().size(), 96000u);
    EXPECT_DOUBLE_EQ(mic.take_seconds(), 2.0);
    // Compares the whole two seconds against a tone made in one piece. A phase or envelope that
    // restarted at each poll would part from it at index 768.
    for (std::size_t i = 0; i < reference.size(); ++i) {
        ASSERT_NEAR(mic.take()[i], reference[i], 1e-4f) << i;
    }
}

TEST(MicCapture, SilenceBeforeAnySoundIsReplacedByTheToneButPausesAndShortGapsInTheStreamAreNot) {
    {
        SCOPED_TRACE("samples all below 0.001: the tone replaces them");
        Fixture f;
        f.mic->start_recording();
        // 0.0009 is below the silence limit. The poll adds one tone frame of 768 samples in place
        // of the 800 that arrived, so the take's length follows the polls and not the input.
        f.feed(std::vector<float>(800, 0.0009f));
        f.mic->poll_input();
        f.feed(std::vector<float>(800, 0.0f));
        f.mic->poll_input();
        const auto reference = test::reference_synthetic_tone(2 * 768);
        ASSERT_EQ(f.mic->take().size(), reference.size());
        EXPECT_NEAR(f.mic->take()[1000], reference[1000], 1e-6f);
        // 0.004 would not start a take, but the tone has already triggered this one, so all 100
        // samples are appended.
        f.feed(std::vector<float>(100, 0.004f));  // quiet, not silent: recorded after the tone
        f.mic->poll_input();
        EXPECT_EQ(f.mic->take().size(), 2 * 768u + 100u);
    }
    {
        SCOPED_TRACE("quiet input at 0.001 and above: not silent, not loud enough to start");
        Fixture f;
        f.mic->start_recording();
        for (int frame = 0; frame < 60; ++frame) {
            // Alternates between the two ends of the quiet range: 0.001 is no longer silent, and
            // -0.0149 is not yet loud enough to trigger.
            f.feed(std::vector<float>(800, frame % 2 == 0 ? 0.001f : -0.0149f));
            f.mic->poll_input();
        }
        EXPECT_TRUE(f.mic->take().empty());
        EXPECT_FALSE(f.mic->triggered());
    }
    {
        SCOPED_TRACE("a pause after the take has heard sound is recorded as silence");
        Fixture f;
        f.mic->start_recording();
        f.feed(std::vector<float>(1000, 0.5f));
        f.mic->poll_input();
        // Once real sound has been heard, zeros are recorded as they come: 1000 + 800 samples,
        // with no tone in between.
        f.feed(std::vector<float>(800, 0.0f));
        f.mic->poll_input();
        ASSERT_EQ(f.mic->take().size(), 1800u);
        EXPECT_EQ(f.mic->take().back(), 0.0f);
    }
    {
        SCOPED_TRACE("a running stream that sends nothing for a few frames is between blocks");
        Fixture f;
        f.mic->start_recording();
        // Runs one poll short of the stall limit, so the empty polls must not add anything yet.
        for (std::uint32_t frame = 1; frame < MIC_STALLED_POLLS; ++frame) {
            f.mic->poll_input();
        }
        EXPECT_TRUE(f.mic->take().empty());
        f.feed(std::vector<float>(10, 0.0005f));  // a block arrives: silent, and the wait starts again
        f.mic->poll_input();
        EXPECT_EQ(f.mic->take().size(), 768u);
        // The silent block set the count of empty polls back to zero, so the same number of empty
        // polls is tolerated again.
        for (std::uint32_t frame = 1; frame < MIC_STALLED_POLLS; ++frame) {
            f.mic->poll_input();
        }
        EXPECT_EQ(f.mic->take().size(), 768u);
        f.mic->poll_input();  // the stream has stalled: silence
        EXPECT_EQ(f.mic->take().size(), 2 * 768u);
        // After the limit is reached, each further empty poll adds a tone frame without a new
        // wait.
        f.mic->poll_input();
        EXPECT_EQ(f.mic->take().size(), 3 * 768u);
    }
}

TEST(MicCapture, ATakeStopsGrowingAtFourSecondsAndAFullRingDropsTheRest) {
    Fixture f;
    f.mic->start_recording();
    f.feed(std::vector<float>(150000, 0.5f));
    // The ring holds 192000 samples, four seconds at 48 kHz. After the first 150000 there is room
    // for 42000 of these.
    f.feed(std::vector<float>(50000, -0.5f));  // 8000 of these find the ring full
    f.mic->poll_input();
    ASSERT_EQ(f.mic->take().size(), 192000u);
    EXPECT_EQ(f.mic->take()[149999], 0.5f);
    // The last kept sample comes from the second block, so an overfull ring drops the newest input
    // and leaves the waiting samples as they are.
    EXPECT_EQ(f.mic->take()[191999], -0.5f);
    // The poll has drained the ring, so these samples do get in. It is the length limit of the
    // take that turns them away now.
    f.feed(std::vector<float>(1000, 0.25f));
    f.mic->poll_input();
    EXPECT_EQ(f.mic->take().size(), 192000u);
    EXPECT_EQ(f.mic->take().back(), -0.5f);

    TempDir dir;
    const auto result = f.mic->finish_recording(dir.path());
    ASSERT_TRUE(result.ok()) << result.error;
    // The take is loud from the first sample to the last, so the trim removes nothing.
    EXPECT_EQ(result.slot->samples.size(), 192000u);
    EXPECT_EQ(test::soxi_format(dir / "mic_take_02.wav"), "1\n48000\n16\nSigned Integer PCM\n192000\n");
}

TEST(MicTrim, KeepsFiveMillisecondsAroundTheLoudPart) {
    struct TrimCase {
        const char* label;
        std::size_t length;
        std::vector<std::pair<std::size_t, float>> loud;  // index, value; every other sample is 0
        float threshold;
        std::size_t start, end;
    };
    // Five milliseconds are 240 samples, and the end is exclusive: a click at 10000 gives 10000 -
    // 240 = 9760 and 10000 + 240 + 1 = 10241. Both bounds are held inside the take, so a loud
    // sample at 100 starts at 0, and one at 499 of 500 ends at 500. The level used is the larger
    // of the threshold and 0.01, which is why 0.009 is ignored even with a threshold of 0.002.
    const std::vector<TrimCase> cases = {
        {"a click at 10000", 20000, {{10000, 0.9f}}, 0.015f, 9760, 10241},
        {"loud from 100 to 5000", 20000, {{100, -0.5f}, {3000, 0.2f}, {5000, 0.015f}}, 0.015f, 0, 5241},
        {"loud at the last sample", 500, {{499, 0.5f}}, 0.015f, 259, 500},
        {"nothing loud keeps everything", 700, {{10, 0.0149f}}, 0.015f, 0, 700},
        {"a low threshold still trims at 0.01", 2000, {{500, 0.009f}, {1000, 0.01f}}, 0.002f, 760, 1241},
        {"a high threshold trims at itself", 2000, {{500, 0.015f}, {1000, 0.02f}}, 0.02f, 760, 1241},
        {"one sample", 1, {}, 0.015f, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<float> take(c.length, 0.0f);
        for (const auto& [index, value] : c.loud) {
            take[index] = value;
        }
        const auto bounds = trim_take_bounds(take, c.threshold);
        EXPECT_EQ(bounds.start, c.start);
        EXPECT_EQ(bounds.end, c.end);
    }
    // An empty take has no sample to keep, so the end must stay at 0 and not step past the data.
    EXPECT_EQ(trim_take_bounds({}, 0.015f).end, 0u);
}

TEST(MicFinish, ShortOrQuietTakesBecomeTheVocalPhraseAndEveryTakeIsTrimmedWrittenAndReadBack) {
    struct TakeCase {
        const char* label;
        std::vector<std::vector<float>> frames;  // input per frame; an empty list is a frame with nothing
        std::vector<float> expected;             // the audio the file holds
    };
    const auto phrase = trimmed(synthesize_vocal_phrase());
    std::vector<float> with_tail(3000, 0.5f);
    with_tail.resize(3000 + 600, 0.005f);
    std::vector<float> expected_tail(3000, 0.5f);
    // The last loud sample is at 2999, so the end is 2999 + 241 = 3240: of the 600 quiet samples,
    // 240 remain.
    expected_tail.resize(3000 + 240, 0.005f);
    // The shortest take that counts is 1200 samples, 25 ms at 48 kHz, and one sample fewer gives
    // the phrase. The quiet case has plenty of input but never reaches the trigger level, so its
    // take is empty.
    const std::vector<TakeCase> cases = {
        {"stopped after 10 ms", {std::vector<float>(480, 0.5f)}, phrase},
        {"1199 samples", {std::vector<float>(1199, 0.5f)}, phrase},
        {"quiet input only", {std::vector<float>(5000, 0.01f), std::vector<float>(5000, -0.012f)}, phrase},
        {"1200 samples are a take", {std::vector<float>(1200, 0.5f)}, std::vector<float>(1200, 0.5f)},
        {"the quiet end is cut 5 ms after the last loud sample", {with_tail}, expected_tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        Fixture f;
        f.mic->start_recording();
        for (const auto& frame : c.frames) {
            f.feed(frame);
            f.mic->poll_input();
        }
        const auto result = f.mic->finish_recording(dir.path());
        // Finishing clears the recording state and the take, so the manager is ready for another
        // start.
        EXPECT_FALSE(f.mic->recording());
        EXPECT_FALSE(f.mic->triggered());
        EXPECT_TRUE(f.mic->take().empty());
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.slot->name, "mic_take_02.wav");
        EXPECT_EQ(result.slot->source_path, dir / "mic_take_02.wav");
        EXPECT_EQ(result.slot->peaks, compute_waveform_peaks(result.slot->samples));
        const auto loaded = load_wav_resampled_48k(dir / "mic_take_02.wav");
        ASSERT_TRUE(loaded.ok());
        // The slot holds the audio as read back from the file, 16-bit rounding included. What is
        // heard now is then the same as after a reload.
        EXPECT_EQ(loaded.samples, result.slot->samples);
        test::expect_pcm16_take(loaded.samples, c.expected);
        EXPECT_EQ(test::soxi_format(dir / "mic_take_02.wav"),
                  "1\n48000\n16\nSigned Integer PCM\n" + std::to_string(c.expected.size()) + "\n");
    }
}

TEST(MicFinish, TwoSecondsWithoutAMicrophoneHoldTwoSecondsOfTheSyntheticTone) {
    TempDir dir;
    MicCaptureManager mic;
    mic.start_recording();
    // 125 polls of 768 samples make 96000, two seconds at 48 kHz.
    for (int frame = 0; frame < 125; ++frame) {
        mic.poll_input();
    }
    const auto result = mic.finish_recording(dir.path());
    ASSERT_TRUE(result.ok()) << result.error;
    const auto expected = trimmed(test::reference_synthetic_tone(96000));
    EXPECT_GT(expected.size(), 95000u);  // only the attack's first milliseconds are below the trim level
    test::expect_pcm16_take(result.slot->samples, expected);
}

TEST(MicFinish, ATakeCapturedAtAnotherRateIsConvertedTo48kHzAndKeepsItsPitch) {
    TempDir dir;
    Fixture f({1, 44100, InputSampleFormat::F32, {44100}});
    ASSERT_EQ(f.mic->status(), "MIC 44kHz");
    const auto input = cosine(1000.0f, 44100.0f, 44100, 0.5f);
    f.mic->start_recording();
    // 60 blocks of 735 samples use up the 44100 exactly, so the last range ends at the end of the
    // input.
    for (std::size_t at = 0; at < input.size(); at += 735) {  // one 60th of a second per frame
        f.feed(std::vector<float>(input.begin() + static_cast<std::ptrdiff_t>(at),
                                  input.begin() + static_cast<std::ptrdiff_t>(at + 735)));
        f.mic->poll_input();
    }
    // Seconds are counted at the capture rate: 44100 samples are one second here, before any
    // conversion.
    EXPECT_DOUBLE_EQ(f.mic->take_seconds(), 1.0);
    const auto result = f.mic->finish_recording(dir.path());
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(test::soxi_format(dir / "mic_take_02.wav"), "1\n48000\n16\nSigned Integer PCM\n48000\n");
    // Samples written without conversion would be read too fast, and the peak would lie near 1000
    // * 48000 / 44100 = 1088 Hz.
    EXPECT_NEAR(test::peak_frequency(result.slot->samples, 48000.0), 1000.0, 0.5);
    // The silent-input tone is laid down at the capture rate too, so it keeps its C4 after conversion.
    f.mic->start_recording();
    for (int frame = 0; frame < 60; ++frame) {
        f.feed(std::vector<float>(735, 0.0f));
        f.mic->poll_input();
    }
    const auto tone = f.mic->finish_recording(dir.path());
    ASSERT_TRUE(tone.ok()) << tone.error;
    EXPECT_EQ(tone.slot->name, "mic_take_03.wav");
    const std::span<const float> first_step(tone.slot->samples.data(), 4096);  // the first eighth of a second
    // Only a short piece is analysed, which locates the peak less sharply, hence the wider
    // tolerance. A tone made for 48 kHz but treated as 44.1 kHz input would still miss it, at
    // about 240 Hz.
    EXPECT_NEAR(test::peak_frequency(first_step, 48000.0), 261.63, 2.0);
}

TEST(MicNumbering, ANewTakeIsNumberedAfterTheHighestTakeInTheFolder) {
    // The next number is one more than the larger of two values: the highest take found in the
    // folder and last_number, the one this session has reached.
    struct NumberingCase {
        const char* label;
        std::vector<std::string> files;
        std::uint32_t last_number;
        std::string expected;
    };
    // Gaps are not filled, so 01 and 07 lead to 08. Letter case and missing zeros do not matter
    // when reading a name, while a written number has at least two digits: 4 leads to 05 and 99 to
    // 100. A name without digits, with other characters in the number, with another extension or
    // with a ten-digit number does not count.
    const std::vector<NumberingCase> cases = {
        {"empty folder", {}, 1, "mic_take_02.wav"},
        {"the factory take", {"mic_take_01.wav"}, 1, "mic_take_02.wav"},
        {"an earlier session's take", {"mic_take_01.wav", "mic_take_02.wav"}, 1, "mic_take_03.wav"},
        {"a gap below the highest", {"mic_take_01.wav", "mic_take_07.wav"}, 1, "mic_take_08.wav"},
        {"past 99", {"mic_take_99.wav"}, 1, "mic_take_100.wav"},
        {"another case", {"MIC_TAKE_05.WAV"}, 1, "mic_take_06.wav"},
        {"one digit", {"mic_take_4.wav"}, 1, "mic_take_05.wav"},
        {"this session went further", {"mic_take_03.wav"}, 6, "mic_take_07.wav"},
        {"names that are not takes",
         {"mic_take_.wav", "mic_take_x1.wav", "mic_take_09.aiff", "take_09.wav", "mic_take_1234567890.wav"},
         1,
         "mic_take_02.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        for (const auto& name : c.files) {
            // The content is not audio, which shows that the numbering goes by file names alone.
            test::write_file_text(dir / name, "x");
        }
        EXPECT_EQ(take_file_name(next_take_number(dir.path(), c.last_number)), c.expected);
    }
    // A folder that does not exist counts as one without takes and is no error.
    EXPECT_EQ(take_file_name(next_take_number("/nonexistent/samples", 1)), "mic_take_02.wav");
}

TEST(MicNumbering, TakesAfterARestartNeverReplaceAnEarlierTake) {
    TempDir dir;
    const auto samples = dir / "samples";
    (void)ensure_default_wav_bank(samples);
    const auto factory = test::read_file_text(samples / "mic_take_01.wav");
    // The writer returns an error on failure and nothing on success, hence the check for false.
    ASSERT_FALSE(save_wav_48k(samples / "mic_take_02.wav", std::vector<float>(5000, 0.25f)));
    const auto earlier = test::read_file_text(samples / "mic_take_02.wav");

    // The new manager knows nothing of the earlier session, so only the folder can tell it that 02
    // is taken.
    MicCaptureManager mic;  // a fresh start
    for (const char* expected : {"mic_take_03.wav", "mic_take_04.wav"}) {
        mic.start_recording();
        // Ten polls give 7680 samples, well over the 1200 needed for the tone to be kept as a
        // take.
        for (int frame = 0; frame < 10; ++frame) {
            mic.poll_input();
        }
        const auto result = mic.finish_recording(samples);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.slot->name, expected);
        EXPECT_EQ(test::soxi_format(samples / expected),
                  "1\n48000\n16\nSigned Integer PCM\n" + std::to_string(result.slot->samples.size()) + "\n");
    }
    EXPECT_EQ(mic.take_number(), 4u);
    EXPECT_EQ(test::read_file_text(samples / "mic_take_01.wav"), factory);
    EXPECT_EQ(test::read_file_text(samples / "mic_take_02.wav"), earlier);
}

TEST(MicFinish, AFolderThatCannotBeCreatedReturnsTheWritersError) {
    TempDir dir;
    // A folder cannot be created below a plain file, so writing the take must fail.
    test::write_file_text(dir / "samples", "a file, not a folder");
    MicCaptureManager mic;
    mic.start_recording();
    mic.poll_input();
    const auto result = mic.finish_recording(dir / "samples" / "takes");
    EXPECT_FALSE(result.ok());
    // Only the prefix is compared, because the rest of the message is not fixed by this test.
    EXPECT_EQ(result.error.rfind("DIR ERR: ", 0), 0u) << result.error;
    // The recording ends even when the file could not be written, so a failure does not leave the
    // manager stuck in a take.
    EXPECT_FALSE(mic.recording());
}

TEST(MicCapture, AMovedManagerKeepsItsStream) {
    Fixture f;
    MicCaptureManager moved = std::move(*f.mic);
    // Destroys the manager that was moved from. If it still owned the stream, the stream would end
    // here.
    f.mic.reset();
    EXPECT_TRUE(f.device->stream_alive);
    moved.start_recording();
    // Sent after the move, so these samples arrive only if the stream still feeds the ring that
    // the new manager reads.
    f.feed({0.5f, 0.25f});
    moved.poll_input();
    EXPECT_EQ(moved.take().size(), 2u);
}

TEST(MicRealTime, CapturingAndPollingAllocateNothing) {
    Fixture f({2, 48000, InputSampleFormat::I16, {48000}});
    std::vector<std::int16_t> loud(2 * 512);
    for (std::size_t i = 0; i < loud.size(); ++i) {
        // Even positions are the first channel: a ramp from 12000 down to -8440. The second
        // channel is zero.
        loud[i] = static_cast<std::int16_t>(i % 2 == 0 ? 12000 - static_cast<int>(i) * 20 : 0);
    }
    const std::vector<std::int16_t> silent(2 * 512, 0);
    // The spans are made before counting starts, so that feeding a block needs no new vector
    // inside the measured part.
    const std::span<const std::int16_t> loud_span(loud), silent_span(silent);

    test::AllocationCounter counter;
    // The second round also covers starting again on a full take, which must reuse its storage.
    for (int take = 0; take < 2; ++take) {
        f.mic->start_recording();
        // A fed frame brings 1024 kept samples, so 188 of them fill the 192000. The limit of 600
        // only stops a take that fails to grow.
        for (int frame = 0; frame < 600 && f.mic->take().size() < 192000; ++frame) {
            // Silent blocks are mixed in so that the handling of pauses is measured along with
            // loud input.
            const auto& block = frame % 7 == 3 ? silent_span : loud_span;
            if (frame % 5 != 4) {  // some frames find nothing
                f.device->feed(block);
                f.device->feed(block);
            }
            f.mic->poll_input();
        }
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(f.mic->take().size(), 192000u);
}

}  // namespace
}  // namespace quillmoth::sampler
