// WAV import (scaling, mono mix, resampling, cap, errors) and the mono 16-bit writer, checked with sox.
#include "sampler/wav_io.hpp"

#include "sampler/pcm16_wav_writer.hpp"
#include "sampler/sample_slot_data.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_builder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <sstream>

namespace quillmoth::sampler {
namespace {

using test::TempDir;
using test::WavFormat;

// The resampler written straight from its description, over the whole input: the reference for the
// streaming reader.
std::vector<float> reference_resample(const std::vector<float>& x, double rate) {
    const double r = rate / 48000.0;
    const auto n = static_cast<std::int64_t>(x.size());
    const auto length = static_cast<std::size_t>(std::min(std::ceil(static_cast<double>(n) / r), 192000.0));
    std::vector<float> out;
    for (std::size_t k = 0; k < length; ++k) {
        const double p = static_cast<double>(k) * r;
        const auto i = static_cast<std::int64_t>(std::floor(p));
        const auto t = static_cast<float>(p - static_cast<double>(i));
        const auto at = [&](std::int64_t j) {
            return x[static_cast<std::size_t>(std::clamp<std::int64_t>(j, 0, n - 1))];
        };
        const float xm1 = at(i - 1), x0 = at(i), x1 = at(i + 1), x2 = at(i + 2);
        const float c1 = 0.5f * (x1 - xm1);
        const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
        const float c3 = 1.5f * (x0 - x1) + 0.5f * (x2 - xm1);
        out.push_back(std::clamp(x0 + t * (c1 + t * (c2 + t * c3)), -1.2f, 1.2f));
    }
    return out;
}

std::vector<std::int64_t> int_sine(std::size_t frames, double frequency, double rate, double peak) {
    std::vector<std::int64_t> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] = std::llround(peak * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate));
    }
    return out;
}

WavLoadResult load_bytes(const TempDir& dir, const std::string& bytes) {
    const auto path = dir / "in.wav";
    test::write_file_text(path, bytes);
    return load_wav_resampled_48k(path);
}

struct ScaleCase {
    const char* label;
    WavFormat format;
    std::vector<std::int64_t> stored;
    std::vector<float> expected;
};

TEST(WavImport, IntegerSamplesAreDividedByTheLargestPositiveValueAndClamped) {
    TempDir dir;
    const WavFormat pcm8{test::WAVE_FORMAT_PCM, false, 1, 48000, 8};
    const WavFormat pcm16{test::WAVE_FORMAT_PCM, false, 1, 48000, 16};
    const WavFormat pcm24{test::WAVE_FORMAT_PCM, false, 1, 48000, 24};
    const WavFormat pcm32{test::WAVE_FORMAT_PCM, false, 1, 48000, 32};
    const WavFormat ext24{test::WAVE_FORMAT_EXTENSIBLE, false, 1, 48000, 24};
    const std::vector<ScaleCase> cases = {
        // Unsigned bytes 0, 128, 255, 192 are -128, 0, 127, 64 centred; -128/127 clamps to -1.
        {"8-bit", pcm8, {-128, 0, 127, 64}, {-1.0f, 0.0f, 1.0f, 64.0f / 127.0f}},
        {"16-bit", pcm16, {-32768, 32767, 16384, -1}, {-1.0f, 1.0f, 16384.0f / 32767.0f, -1.0f / 32767.0f}},
        {"24-bit", pcm24, {8388607, -8388608, 1}, {1.0f, -1.0f, 1.0f / 8388607.0f}},
        {"32-bit", pcm32, {2147483647, -2147483647 - 1, 1073741824}, {1.0f, -1.0f, 0.5f}},
        {"24-bit extensible", ext24, {8388607, -4194304}, {1.0f, -4194304.0f / 8388607.0f}},
    };
    for (const auto& c : cases) {
        const auto loaded = load_bytes(dir, test::build_int_wav(c.format, c.stored));
        ASSERT_TRUE(loaded.ok()) << c.label << ": " << loaded.error;
        ASSERT_EQ(loaded.samples.size(), c.expected.size()) << c.label;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_FLOAT_EQ(loaded.samples[i], c.expected[i]) << c.label << " sample " << i;
        }
    }
}

TEST(WavImport, FloatSamplesAreTakenAsTheyAreThenClampedByTheMonoMix) {
    TempDir dir;
    for (const bool extensible : {false, true}) {
        const WavFormat format{extensible ? test::WAVE_FORMAT_EXTENSIBLE : test::WAVE_FORMAT_IEEE_FLOAT, true, 1, 48000,
                               32};
        const auto loaded = load_bytes(dir, test::build_float_wav(format, {1.5f, -0.25f, -3.0f, 0.123456f}));
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        EXPECT_EQ(loaded.samples, (std::vector<float>{1.0f, -0.25f, -1.0f, 0.123456f}));
    }
}

TEST(WavImport, ChannelsAreAveragedPerFrame) {
    TempDir dir;
    const WavFormat stereo{test::WAVE_FORMAT_PCM, false, 2, 48000, 16};
    const auto loaded = load_bytes(dir, test::build_int_wav(stereo, {16384, 8192, 32767, -32767, -32768, -32768}));
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    ASSERT_EQ(loaded.samples.size(), 3u);
    EXPECT_FLOAT_EQ(loaded.samples[0], (16384.0f / 32767.0f + 8192.0f / 32767.0f) / 2.0f);
    EXPECT_FLOAT_EQ(loaded.samples[1], 0.0f);
    EXPECT_FLOAT_EQ(loaded.samples[2], -1.0f);
}

struct LengthCase {
    std::uint32_t rate;
    std::uint16_t channels;
    std::size_t frames;
    std::size_t expected_length;
};

TEST(WavImport, ResampledLengthsAndValuesMatchTheWholeFileReference) {
    TempDir dir;
    const std::vector<LengthCase> cases = {
        {44100, 1, 44100, 48000},    // one second stays one second
        {44100, 1, 1, 2},            // ceil(1 / 0.91875)
        {96000, 2, 192000, 96000},   // two seconds of stereo, halved
        {22050, 1, 110250, 192000},  // five seconds would be 240000: cut at four
        {48000, 1, 480000, 192000},  // ten seconds at 48 kHz: the first four, untouched
        {8000, 1, 3, 18},
    };
    for (const auto& c : cases) {
        const WavFormat format{test::WAVE_FORMAT_PCM, false, c.channels, c.rate, 16};
        // Left and right differ, so the check also covers mixing before interpolation.
        const auto left = int_sine(c.frames, 441.0, c.rate, 30000.0);
        const auto right = int_sine(c.frames, 97.0, c.rate, 20000.0);
        std::vector<std::int64_t> interleaved;
        std::vector<float> mono;
        for (std::size_t i = 0; i < c.frames; ++i) {
            interleaved.push_back(left[i]);
            float sum = static_cast<float>(left[i]) / 32767.0f;
            if (c.channels == 2) {
                interleaved.push_back(right[i]);
                sum += static_cast<float>(right[i]) / 32767.0f;
            }
            mono.push_back(sum / static_cast<float>(c.channels));
        }
        const auto loaded = load_bytes(dir, test::build_int_wav(format, interleaved));
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        ASSERT_EQ(loaded.samples.size(), c.expected_length) << c.rate << " Hz, " << c.frames << " frames";
        if (c.rate == 48000) {
            EXPECT_TRUE(std::equal(loaded.samples.begin(), loaded.samples.end(), mono.begin()));
        } else {
            EXPECT_EQ(loaded.samples, reference_resample(mono, c.rate)) << c.rate << " Hz";
        }
    }
}

// A 48 kHz file loads bit for bit as the interpolation of its mono mix gives it, signed zeros included:
// a frame whose channels average to -0 (a negative denormal halved) takes the sign the interpolation
// gives it, at the start, in the middle and at the end.
TEST(WavImport, At48kHzTheLoadIsTheInterpolationBitForBit) {
    TempDir dir;
    const float tiny = -std::numeric_limits<float>::denorm_min();
    const WavFormat stereo{test::WAVE_FORMAT_IEEE_FLOAT, true, 2, 48000, 32};
    for (const std::size_t zero_at :
         {std::size_t{0}, std::size_t{1}, std::size_t{500}, std::size_t{998}, std::size_t{999}, std::size_t{5000}}) {
        std::vector<float> interleaved;
        std::vector<float> mono;
        for (std::size_t i = 0; i < 1000; ++i) {
            const float left = i == zero_at ? tiny : std::sin(0.05f * static_cast<float>(i)) * 1.3f;
            const float right = i == zero_at ? 0.0f : (i % 7 == 0 ? 0.0f : -0.4f);
            interleaved.insert(interleaved.end(), {left, right});
            mono.push_back(std::clamp((0.0f + left + right) / 2.0f, -1.0f, 1.0f));
        }
        const auto loaded = load_bytes(dir, test::build_float_wav(stereo, interleaved));
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        const auto reference = resample_catmull_rom_48k(mono, 48000.0, SAMPLE_SLOT_CAPACITY);
        ASSERT_EQ(loaded.samples.size(), reference.size());
        EXPECT_EQ(std::memcmp(loaded.samples.data(), reference.data(), reference.size() * sizeof(float)), 0)
            << "-0 at frame " << zero_at;
    }
}

TEST(WavImport, InterpolationMayOvershootAFullScaleStepByAFifthAtMost) {
    // A float step from -1.5 to 1.5 clamps to -1..1 first; the cubic then rings past 1 near the edge.
    std::vector<float> step(64, -1.0f);
    std::fill(step.begin() + 32, step.end(), 1.0f);
    const auto out = resample_catmull_rom_48k(step, 44100.0, 192000);
    const float peak = *std::max_element(out.begin(), out.end());
    EXPECT_GT(peak, 1.0f);
    EXPECT_LE(peak, 1.2f);
    EXPECT_EQ(out, reference_resample(step, 44100.0));
}

TEST(WavImport, HugeFileReadsOnlyWhatTheCapNeeds) {
    // A sparse file whose data chunk claims almost 4 GB of 44.1 kHz stereo: reading it all would need
    // about a billion samples in memory. Only the frames of the first 4 s of output are read.
    TempDir dir;
    const auto path = dir / "huge.wav";
    const std::uint32_t data_size = 0xFFFFFF00u;
    const WavFormat format{test::WAVE_FORMAT_PCM, false, 2, 44100, 16};
    std::vector<std::uint8_t> head;
    for (int i = 0; i < 1000; ++i) {
        test::append_int_sample(head, format, 16384);
        test::append_int_sample(head, format, 16384);
    }
    test::write_file_text(path, test::build_wav(format, head, data_size));
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(44 + std::uint64_t{data_size})), 0);

    const auto loaded = load_wav_resampled_48k(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    ASSERT_EQ(loaded.samples.size(), 192000u);
    EXPECT_FLOAT_EQ(loaded.samples[10], 16384.0f / 32767.0f);
    EXPECT_EQ(loaded.samples.back(), 0.0f);
}

TEST(WavImport, TruncatedDataLoadsTheFramesThatArePresent) {
    TempDir dir;
    const WavFormat format{test::WAVE_FORMAT_PCM, false, 1, 48000, 16};
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 600; ++i) {
        test::append_int_sample(data, format, 1000);
    }
    const auto loaded = load_bytes(dir, test::build_wav(format, data, 2000));
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    EXPECT_EQ(loaded.samples.size(), 600u);
}

// Raw data bytes: each value in `format`'s encoding (integers stored as given, floats as floats).
std::vector<std::uint8_t> data_of(const WavFormat& format, const std::vector<double>& values) {
    std::vector<std::uint8_t> data;
    for (const double v : values) {
        if (format.bits == 32 && (format.format_tag == test::WAVE_FORMAT_IEEE_FLOAT || format.extensible_float)) {
            test::append_float_sample(data, static_cast<float>(v));
        } else {
            test::append_int_sample(data, format, static_cast<std::int64_t>(v));
        }
    }
    return data;
}

TEST(WavImport, CutOffFramesRateZeroAndRaggedDataChunks) {
    TempDir dir;
    const WavFormat stereo16{test::WAVE_FORMAT_PCM, false, 2, 48000, 16};
    const WavFormat three24{test::WAVE_FORMAT_PCM, false, 3, 48000, 24};
    const WavFormat stereo_float{test::WAVE_FORMAT_IEEE_FLOAT, false, 2, 48000, 32};
    const WavFormat stereo8{test::WAVE_FORMAT_PCM, false, 2, 48000, 8};
    const WavFormat mono24{test::WAVE_FORMAT_PCM, false, 1, 48000, 24};
    const WavFormat mono16_rate0{test::WAVE_FORMAT_PCM, false, 1, 0, 16};
    const WavFormat stereo16_rate0{test::WAVE_FORMAT_PCM, false, 2, 0, 16};
    const WavFormat ext_float_rate0{test::WAVE_FORMAT_EXTENSIBLE, true, 2, 0, 32};
    constexpr double M16 = 32767.0, M24 = 8388607.0;
    struct Case {
        const char* label;
        WavFormat format;
        std::vector<double> stored;    // the samples the file holds, interleaved
        std::int64_t declared;         // the data chunk's size field; -1: exactly the bytes held
        std::size_t extra_bytes;       // bytes of a further sample the file's end cuts off
        std::vector<double> expected;  // mono samples; empty with an error expected
        const char* error;
    };
    const char* const RAGGED = "WAV OPEN ERR: data chunk length is not a whole number of frames";
    const std::vector<Case> cases = {
        // The declared chunk holds 3 whole frames; the file ends after the left sample of the third:
        // that sample alone is the last mono sample.
        {"stereo 16-bit cut inside a frame",
         stereo16,
         {16384, 8192, 32767, -32767, -16384},
         12,
         0,
         {(16384 + 8192) / 2 / M16, 0.0, -16384 / M16},
         nullptr},
        // 3 channels: the cut frame keeps 2 of its 3 samples and is their mean.
        {"3-channel 24-bit cut after two of three",
         three24,
         {8388607, 0, -8388607, 4194304, 2097152},
         27,
         0,
         {0.0, (4194304 + 2097152) / 2 / M24},
         nullptr},
        // Half a sample after the whole ones is no sample at all.
        {"stereo 16-bit cut inside a sample", stereo16, {1000, 3000, -2000}, 12, 1, {2000 / M16, -2000 / M16}, nullptr},
        {"stereo float cut inside a frame", stereo_float, {0.5, 0.25, -0.75}, 16, 0, {0.375, -0.75}, nullptr},
        // A streamed file whose writer never set the size: read as far as the file goes.
        {"placeholder size 0xFFFFFFFF", stereo16, {100, 300, 500}, 0xFFFFFFFF, 0, {200 / M16, 500 / M16}, nullptr},
        // A rate field of 0 reads as 48 kHz: the samples pass unresampled.
        {"mono rate 0", mono16_rate0, {32767, -16384, 1}, -1, 0, {1.0, -16384 / M16, 1 / M16}, nullptr},
        {"stereo rate 0", stereo16_rate0, {32767, -32767, 8192, 8192}, -1, 0, {0.0, 8192 / M16}, nullptr},
        {"extensible float rate 0", ext_float_rate0, {0.5, -0.25}, -1, 0, {0.125}, nullptr},
        // Complete data chunks whose length is no whole number of frames.
        {"stereo 16-bit, 5 samples", stereo16, {1, 2, 3, 4, 5}, -1, 0, {}, RAGGED},
        {"stereo 8-bit, 3 bytes (padded)", stereo8, {1, 2, 3}, -1, 0, {}, RAGGED},
        {"mono 24-bit, 7 bytes", mono24, {1, 2}, 7, 1, {}, RAGGED},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> data = data_of(c.format, c.stored);
        data.insert(data.end(), c.extra_bytes, 0x55);
        const auto loaded = load_bytes(dir, test::build_wav(c.format, data, c.declared));
        if (c.error != nullptr) {
            EXPECT_EQ(loaded.error, c.error) << c.label;
            EXPECT_TRUE(loaded.samples.empty()) << c.label;
            continue;
        }
        if (!loaded.ok() || loaded.samples.size() != c.expected.size()) {
            ADD_FAILURE() << c.label << ": " << loaded.samples.size() << " samples, error '" << loaded.error << "'";
            continue;
        }
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_FLOAT_EQ(loaded.samples[i], static_cast<float>(c.expected[i])) << c.label << " sample " << i;
        }
    }
}

// sox, an independent reader, sees the fixtures as the table above takes them: it refuses a rate field
// of 0, and reads a ragged data chunk as its whole frames (where we refuse it).
TEST(WavImport, SoxAgreesWithTheCornerCaseFixtures) {
    TempDir dir;
    const auto soxi = [&](const std::string& bytes) {
        const auto path = dir / "fixture.wav";
        test::write_file_text(path, bytes);
        const std::string p = path.string();
        return test::run_shell("soxi -c '" + p + "' 2>&1 && soxi -r '" + p + "' && soxi -s '" + p + "'");
    };
    const WavFormat stereo16{test::WAVE_FORMAT_PCM, false, 2, 48000, 16};
    EXPECT_NE(soxi(test::build_int_wav({test::WAVE_FORMAT_PCM, false, 1, 0, 16}, {1, 2, 3}))
                  .find("sampling rate was not specified"),
              std::string::npos);
    EXPECT_EQ(soxi(test::build_int_wav(stereo16, {1, 2, 3, 4, 5})), "2\n48000\n2\n");
    // The cut-off file: three frames declared, as its header says.
    EXPECT_EQ(soxi(test::build_wav(stereo16, data_of(stereo16, {16384, 8192, 32767, -32767, -16384}), 12)),
              "2\n48000\n3\n");
}

TEST(WavImport, EmptyDataIsAnEmptySampleNotAnError) {
    TempDir dir;
    const auto loaded = load_bytes(dir, test::build_int_wav({test::WAVE_FORMAT_PCM, false, 1, 44100, 16}, {}));
    EXPECT_TRUE(loaded.ok()) << loaded.error;
    EXPECT_TRUE(loaded.samples.empty());
}

TEST(WavImport, UnreadableFilesFailWithTheOpenPrefix) {
    TempDir dir;
    const std::string valid = test::build_int_wav({}, {1, 2, 3});
    std::string aiff;  // a real sound file, but not RIFF/WAVE
    {
        const auto path = dir / "tone.aiff";
        int code = 0;
        test::run_shell("sox -n -r 48000 -b 16 -c 1 '" + path.string() + "' synth 0.01 sine 440 2>&1", &code);
        ASSERT_EQ(code, 0);
        aiff = test::read_file_text(path);
    }
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"text", "this is not a wav file at all"},
        {"truncated header", valid.substr(0, 20)},
        {"no data chunk", valid.substr(0, 36)},
        {"bad riff tag", "RIFX" + valid.substr(4)},
        {"aiff", aiff},
    };
    for (const auto& [label, bytes] : cases) {
        const auto loaded = load_bytes(dir, bytes);
        EXPECT_FALSE(loaded.ok()) << label;
        EXPECT_TRUE(loaded.error.starts_with("WAV OPEN ERR: ")) << label << ": " << loaded.error;
        EXPECT_GT(loaded.error.size(), 14u) << label;
        EXPECT_TRUE(loaded.samples.empty()) << label;
    }
    const auto missing = load_wav_resampled_48k(dir / "missing.wav");
    EXPECT_EQ(missing.error, "WAV OPEN ERR: System error : No such file or directory.");

    // Opened for reading, a FIFO blocks until a writer comes and a device may never end.
    ASSERT_EQ(mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.wav");
    std::filesystem::create_directory(dir / "folder.wav");
    const std::vector<std::pair<const char*, const char*>> special = {
        {"fifo.wav", "WAV OPEN ERR: not a regular file (a FIFO)"},
        {"zero.wav", "WAV OPEN ERR: not a regular file (a character device)"},
        {"folder.wav", "WAV OPEN ERR: Is a directory"},
    };
    for (const auto& [name, error] : special) {
        EXPECT_EQ(load_wav_resampled_48k(dir / name).error, error) << name;
    }
}

TEST(WavWrite, SixteenBitValuesAreClampedScaledAndTruncated) {
    EXPECT_EQ(wav_pcm16_from_float(1.5f), 32767);
    EXPECT_EQ(wav_pcm16_from_float(1.0f), 32767);
    EXPECT_EQ(wav_pcm16_from_float(-1.0f), -32767);
    EXPECT_EQ(wav_pcm16_from_float(-7.0f), -32767);
    EXPECT_EQ(wav_pcm16_from_float(0.5f), 16383);
    EXPECT_EQ(wav_pcm16_from_float(-0.5f), -16383);
    EXPECT_EQ(wav_pcm16_from_float(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(wav_pcm16_from_float(-std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(wav_pcm16_from_float(std::numeric_limits<float>::infinity()), 32767);
    EXPECT_EQ(wav_pcm16_from_float(-std::numeric_limits<float>::infinity()), -32767);
    EXPECT_EQ(wav_pcm16_from_float(1.0f / 32767.0f), 1);
    EXPECT_EQ(wav_pcm16_from_float(std::nextafter(1.0f / 32767.0f, 0.0f)), 0);
    EXPECT_EQ(wav_pcm16_from_float(-std::numeric_limits<float>::denorm_min()), 0);
}

TEST(WavWrite, TheBlockConversionWritesWhatTheRuleGivesForEveryFloatNearFullScale) {
    // The rule as first written, one branch at a time, against the writer's form for every float of
    // magnitude up to 2 in steps of 97 representable values (about 11 million), and their negatives.
    const auto rule = [](float x) -> short {
        if (std::isnan(x)) {
            return 0;
        }
        return static_cast<short>(std::clamp(std::clamp(x, -1.0f, 1.0f) * 32767.0f, -32768.0f, 32767.0f));
    };
    const std::uint32_t two = std::bit_cast<std::uint32_t>(2.0f);
    std::size_t differing = 0;
    for (std::uint32_t bits = 0; bits <= two; bits += 97) {
        for (const float x : {std::bit_cast<float>(bits), -std::bit_cast<float>(bits)}) {
            differing += rule(x) != wav_pcm16_from_float(x) ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0u);
}

TEST(WavWrite, WritesTheExactMono16BitFileIntoNewFolders) {
    TempDir dir;
    const auto path = dir / "new" / "deeper" / "out.wav";
    const std::vector<float> samples = {1.5f, -1.0f, 0.5f, 0.0f, -0.25f};
    ASSERT_EQ(save_wav_48k(path, samples), std::nullopt);

    // RIFF size 46, 16-byte PCM format chunk: 1 channel, 48000 Hz, 96000 B/s, align 2, 16 bits.
    const std::string expected_header(
        "RIFF\x2e\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80\xbb\x00\x00\x00\x77\x01\x00"
        "\x02\x00\x10\x00"
        "data\x0a\x00\x00\x00",
        44);
    const std::string expected_data("\xff\x7f\x01\x80\xff\x3f\x00\x00\x01\xe0", 10);
    EXPECT_EQ(test::read_file_text(path), expected_header + expected_data);

    int code = 0;
    std::string info;
    for (const char* flag : {"-t", "-r", "-c", "-b", "-s", "-e"}) {
        info += test::run_shell(std::string("soxi ") + flag + " '" + path.string() + "'", &code);
        EXPECT_EQ(code, 0) << flag;
    }
    EXPECT_EQ(info, "wav\n48000\n1\n16\n5\nSigned Integer PCM\n");
    // sox's own decoding of the values: 32767, -32767, 16383, 0, -8191.
    const auto values = test::run_shell("sox '" + path.string() + "' -t s16 - | od -An -td2 -v", &code);
    EXPECT_EQ(code, 0);
    std::istringstream in(values);
    std::vector<int> decoded{std::istream_iterator<int>(in), std::istream_iterator<int>()};
    EXPECT_EQ(decoded, (std::vector<int>{32767, -32767, 16383, 0, -8191}));

    ASSERT_EQ(save_wav_48k(path, std::vector<float>{0.25f}), std::nullopt);
    EXPECT_EQ(load_wav_resampled_48k(path).samples, (std::vector<float>{8191.0f / 32767.0f}));
}

// The file is written beside its name and renamed over it: a link at either name is replaced, its target
// never written, and a write that does not finish leaves the old file as it was.
TEST(WavWrite, ALinkIsReplacedAndAnUnfinishedFileLeavesTheOldOne) {
    TempDir dir;
    test::write_file_text(dir / "outside.wav", "not to be written");
    std::filesystem::create_symlink(dir / "outside.wav", dir / "linked.wav");
    std::filesystem::create_symlink(dir / "outside.wav", dir / "stale.wav.tmp");
    for (const char* name : {"linked.wav", "stale.wav"}) {
        ASSERT_EQ(save_wav_48k(dir / name, std::vector<float>{0.5f}), std::nullopt) << name;
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / name))) << name;
        EXPECT_EQ(load_wav_resampled_48k(dir / name).samples, (std::vector<float>{16383.0f / 32767.0f})) << name;
    }
    EXPECT_EQ(test::read_file_text(dir / "outside.wav"), "not to be written");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "stale.wav.tmp")));

    {
        Pcm16WavWriter unfinished;
        ASSERT_EQ(unfinished.create(dir / "linked.wav", 1), std::nullopt);
        ASSERT_EQ(unfinished.append(std::vector<float>(100, 0.25f)), std::nullopt);
    }
    EXPECT_EQ(load_wav_resampled_48k(dir / "linked.wav").samples, (std::vector<float>{16383.0f / 32767.0f}));
    EXPECT_FALSE(std::filesystem::exists(dir / "linked.wav.tmp"));
}

// The expected length only sets space aside: shorter or longer than what is appended, the file
// holds exactly what was appended, byte for byte as without it.
TEST(WavWrite, TheFileHoldsExactlyTheAppendedSamplesWhateverLengthWasExpected) {
    TempDir dir;
    const std::vector<float> samples = {1.5f, -1.0f, 0.5f, 0.0f, -0.25f, 0.75f};
    std::optional<std::string> unreserved;
    for (const std::uint64_t expected_frames : {0u, 1u, 3u, 48000u}) {
        const auto path = dir / ("out_" + std::to_string(expected_frames) + ".wav");
        Pcm16WavWriter writer;
        ASSERT_EQ(writer.create(path, 2, WavDurability::RenamedUnsynced, expected_frames), std::nullopt);
        ASSERT_EQ(writer.append(samples), std::nullopt);
        ASSERT_EQ(writer.finish(), std::nullopt);
        const std::string bytes = test::read_file_text(path);
        EXPECT_EQ(bytes.size(), 44u + 2 * samples.size()) << expected_frames;
        if (!unreserved) {
            unreserved = bytes;
        }
        EXPECT_TRUE(bytes == *unreserved) << expected_frames;
    }
}

TEST(WavWrite, FailuresNameTheStepThatFailed) {
    TempDir dir;
    test::write_file_text(dir / "plain_file", "x");
    const auto under_file = save_wav_48k(dir / "plain_file" / "out.wav", std::vector<float>{0.0f});
    ASSERT_TRUE(under_file.has_value());
    EXPECT_TRUE(under_file->starts_with("DIR ERR: ")) << *under_file;

    std::filesystem::create_directory(dir / "a_folder.wav");
    const auto onto_folder = save_wav_48k(dir / "a_folder.wav", std::vector<float>{0.0f});
    ASSERT_TRUE(onto_folder.has_value());
    EXPECT_TRUE(onto_folder->starts_with("WAV CREATE ERR: ")) << *onto_folder;
}

}  // namespace
}  // namespace quillmoth::sampler
