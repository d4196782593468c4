// The SAMPLER engine: regions, slices, play modes, pitch rules, interpolation and too-short slots.
#include "synth/sampler_engine.hpp"

#include "dsp/denormal_guard.hpp"
#include "sampler/preallocated_sample_pool.hpp"
#include "support/instrument_fixture.hpp"
#include "support/signal.hpp"
#include "synth/multi_synth_voice.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace quillmoth::synth {
namespace {

constexpr float RATE = 48000.0f;

class SamplerEngineTest : public ::testing::Test {
protected:
    void SetUp() override { dsp::disable_denormals(); }

    void fill(std::size_t slot, std::size_t length, const std::function<float(std::size_t)>& value) {
        for (std::size_t i = 0; i < length; ++i) {
            pool->store(slot, i, value(i));
        }
        pool->set_length(slot, length);
    }

    // Mode in A, slot 0 with start 0 in B, full length in C, pitch 0 in D, steady envelope.
    SamplerEngine engine_with(std::uint8_t mode, std::uint8_t b = 0x00, std::uint8_t c = 0xFF, std::uint8_t d = 0x80) {
        auto slot = test::steady_instrument(4);
        slot.param_a = mode;
        slot.param_b = b;
        slot.param_c = c;
        slot.param_d = d;
        SamplerEngine engine(RATE, pool);
        engine.apply_instrument_params(slot);
        return engine;
    }

    static std::size_t frames_until_stopped(SamplerEngine& engine, std::size_t limit) {
        std::size_t n = 0;
        while (engine.sample_playing && n < limit) {
            engine.render_frame();
            ++n;
        }
        return n;
    }

    std::shared_ptr<sampler::PreallocatedSamplePool> pool = std::make_shared<sampler::PreallocatedSamplePool>();
};

TEST_F(SamplerEngineTest, SliceEightOnNinetySixThousandSamples) {
    fill(0, 96000, [](std::size_t i) { return i >= 12000 && i < 24000 ? 0.5f : 0.0f; });
    for (auto [c, length] : {std::pair{0xFF, 12000.0}, std::pair{0x80, 128.0 / 255.0 * 12000.0}}) {
        auto engine = engine_with(5, 0x00, static_cast<std::uint8_t>(c));
        engine.note_on(49.0f, 1.0f);  // 49 AND 7 = slice 1
        EXPECT_TRUE(engine.note_selects_region);
        EXPECT_DOUBLE_EQ(engine.region_start, 12000.0);
        EXPECT_NEAR(engine.region_end, 12000.0 + length, 1e-2);  // the fraction is a float
        EXPECT_DOUBLE_EQ(engine.position, 12000.0);
        // The note picks the slice, not the pitch: one sample a frame, then it stops at the slice end.
        EXPECT_EQ(frames_until_stopped(engine, 100000), static_cast<std::size_t>(std::ceil(length)));
    }
    // Slice 1 is the only non-silent region: the rendered slice must sound from its first frame.
    auto engine = engine_with(5);
    engine.note_on(49.0f, 1.0f);
    for (int i = 0; i < 64; ++i) {
        engine.render_frame();
    }
    EXPECT_GT(std::fabs(engine.render_frame()[0]), 0.01f);
}

TEST_F(SamplerEngineTest, OneShotLoopAndPingPongModesPlayTheStartToEndRegion) {
    fill(0, 1000, [](std::size_t i) { return std::sin(0.05f * static_cast<float>(i)); });
    // Start nibble 8: start = 0.5 x (1000 - 2) = 499; length 0x80: end = 499 + 0.502 x 500 = 750.0.
    const double start = 0.5 * 998.0;
    const double end = start + (128.0 / 255.0) * (999.0 - start);
    {
        auto engine = engine_with(0, 0x08, 0x80);  // FWD ONE-SHOT
        engine.note_on(60.0f, 1.0f);
        EXPECT_DOUBLE_EQ(engine.position, start);
        EXPECT_NEAR(engine.region_end, end, 1e-3);
        EXPECT_EQ(frames_until_stopped(engine, 10000), static_cast<std::size_t>(std::ceil(end - start)));
    }
    {
        auto engine = engine_with(2, 0x08, 0x80);  // REV ONE-SHOT: from the end backwards
        engine.note_on(60.0f, 1.0f);
        EXPECT_DOUBLE_EQ(engine.position, engine.region_end);
        EXPECT_EQ(engine.direction, -1.0);
        EXPECT_EQ(frames_until_stopped(engine, 10000), static_cast<std::size_t>(std::ceil(end - start)));
    }
    {
        auto engine = engine_with(1, 0x08, 0x80);  // FWD LOOP: wraps by the region length
        engine.note_on(72.0f, 1.0f);               // two samples a frame
        const std::size_t frames = 1000;
        for (std::size_t i = 0; i < frames; ++i) {
            engine.render_frame();
        }
        EXPECT_TRUE(engine.sample_playing);
        EXPECT_NEAR(engine.position, start + std::fmod(2.0 * frames, engine.region_end - start), 1e-9);
    }
    {
        auto engine = engine_with(3, 0x08, 0x80);  // PING-PONG: reverses at the end, again at the start
        engine.note_on(60.0f, 1.0f);
        const auto leg = static_cast<std::size_t>(std::ceil(end - start));
        for (std::size_t i = 0; i < leg; ++i) {
            engine.render_frame();
        }
        EXPECT_EQ(engine.direction, -1.0);
        EXPECT_DOUBLE_EQ(engine.position, engine.region_end);
        for (std::size_t i = 0; i < leg; ++i) {
            engine.render_frame();
        }
        EXPECT_EQ(engine.direction, 1.0);
        EXPECT_DOUBLE_EQ(engine.position, start);
        EXPECT_TRUE(engine.sample_playing);
    }
}

TEST_F(SamplerEngineTest, NotesFromOneHundredEightPreviewTheWholeSample) {
    fill(0, 2000, [](std::size_t) { return 0.25f; });
    for (std::uint8_t mode : {0, 2, 5, 6}) {
        auto engine = engine_with(mode, 0x08, 0x20);
        engine.note_on(120.0f, 1.0f);
        EXPECT_TRUE(engine.note_selects_region);
        EXPECT_DOUBLE_EQ(engine.region_start, 0.0);
        EXPECT_DOUBLE_EQ(engine.region_end, 1999.0);
        EXPECT_DOUBLE_EQ(engine.position, 0.0);
        EXPECT_EQ(engine.direction, 1.0);
        // Played at the sample's own pitch to its end, in every one-shot mode (reverse included).
        EXPECT_EQ(frames_until_stopped(engine, 100000), 1999u) << int(mode);
    }
}

TEST_F(SamplerEngineTest, PitchComesFromNoteTransposeTablePitAndThePitchByte) {
    fill(0, 192000, [](std::size_t) { return 0.1f; });
    struct Case {
        const char* what;
        float note;
        std::uint8_t d;
        std::uint8_t transpose;
        float table;
        float pit;
        double semitones;
    };
    const Case cases[] = {
        {"middle C plays at the sample's rate", 60, 0x80, 0, 0, 0, 0},
        {"an octave up", 72, 0x80, 0, 0, 0, 12},
        {"pitch byte 0x88 is +1", 60, 0x88, 0, 0, 0, 1},
        {"pitch byte 0x00 is -16", 60, 0x00, 0, 0, 0, -16},
        {"transpose, table and PIT add up", 60, 0x80, 0x03, 2, -1, 4},
        {"limited to 4x", 100, 0xFF, 0, 0, 0, 24},
        {"limited to 1/8", 0, 0x80, 0, 0, 0, -36},
    };
    for (const auto& c : cases) {
        auto slot = test::steady_instrument(4);
        slot.param_a = 0;
        slot.param_b = 0x00;
        slot.param_d = c.d;
        slot.transpose = c.transpose;
        SamplerEngine engine(RATE, pool);
        engine.apply_instrument_params(slot);
        engine.stage.modifiers.table_transpose = c.table;
        engine.stage.modifiers.pitch_offset = c.pit;
        engine.note_on(c.note, 1.0f);
        for (int i = 0; i < 1000; ++i) {
            engine.render_frame();
        }
        EXPECT_NEAR(engine.position / 1000.0, std::pow(2.0, c.semitones / 12.0), 1e-9) << c.what;
    }
    // Pitch modulation (LFO on destination 3) does not reach the sampler.
    auto slot = test::steady_instrument(4);
    slot.param_b = 0x00;
    slot.param_d = 0x80;
    slot.modulators[2] = {0x03, 0xFF, 0x03, 0xFF, 0x01};
    SamplerEngine engine(RATE, pool);
    engine.apply_instrument_params(slot);
    engine.note_on(60.0f, 1.0f);
    for (int i = 0; i < 1000; ++i) {
        engine.render_frame();
    }
    EXPECT_DOUBLE_EQ(engine.position, 1000.0);
}

TEST_F(SamplerEngineTest, HalfSpeedReadsTheCatmullRomCurve) {
    // Slot 0 holds sin(0.2 i) and plays at half speed (pitch byte 0x20: -12), so it is read at i / 2
    // between samples; slot 1 holds sin(0.1 i) and plays at its own rate, read exactly. Through the
    // same filter and amplifier both must come out the same: the cubic read is off by about 1e-4 here,
    // where linear interpolation would be off by up to 0.2^2 / 8 = 0.005.
    fill(0, 4000, [](std::size_t i) { return 0.8f * std::sin(0.2f * static_cast<float>(i)); });
    fill(1, 8000, [](std::size_t i) { return 0.8f * std::sin(0.1f * static_cast<float>(i)); });
    SamplerEngine half = engine_with(0, 0x00, 0xFF, 0x20);
    SamplerEngine exact = engine_with(0, 0x10, 0xFF, 0x80);
    for (auto* engine : {&half, &exact}) {
        engine->stage.modifiers.vol_on = true;
        engine->stage.modifiers.vol = 0.05f;  // keep the amplifier linear
        engine->note_on(60.0f, 1.0f);
    }
    double worst = 0.0;
    double peak = 0.0;
    for (int i = 0; i < 4000; ++i) {
        const float a = half.render_frame()[0];
        const float b = exact.render_frame()[0];
        worst = std::max(worst, static_cast<double>(std::fabs(a - b)));
        peak = std::max(peak, static_cast<double>(std::fabs(b)));
    }
    EXPECT_LT(worst / peak, 1e-3);
}

TEST_F(SamplerEngineTest, SlotsShorterThanFourSamplesAndAMissingPoolAreSilent) {
    fill(3, 3, [](std::size_t) { return 1.0f; });
    auto engine = engine_with(0, 0x30);
    engine.note_on(60.0f, 1.0f);
    EXPECT_FALSE(engine.sample_playing);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(engine.render_frame()[0], 0.0f);
    }
    MultiSynthVoice voice(RATE, nullptr);
    voice.apply_instrument_params(test::steady_instrument(4));
    voice.note_on(60.0f, 1.0f);
    EXPECT_EQ(test::rms(test::render(voice, 480).left), 0.0);
}

TEST_F(SamplerEngineTest, RendersThroughTheVoiceFromTheSharedPool) {
    fill(2, 48000,
         [](std::size_t i) { return 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / RATE); });
    auto slot = test::steady_instrument(4);
    slot.param_b = 0x20;  // slot 2
    MultiSynthVoice voice(RATE, pool);
    voice.apply_instrument_params(slot);
    voice.note_on(60.0f, 1.0f);
    const auto out = test::render(voice, 4800);
    EXPECT_GT(test::rms(out.left), 0.2);
    EXPECT_TRUE(voice.sampler().sample_playing);
}

}  // namespace
}  // namespace quillmoth::synth
