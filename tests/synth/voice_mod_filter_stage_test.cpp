// The modulation stage: envelope and LFO timing from the bytes, pitch law, filter responses, gain and pan.
#include "synth/voice_mod_filter_stage.hpp"

#include "dsp/denormal_guard.hpp"
#include "support/instrument_fixture.hpp"
#include "support/signal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quillmoth::synth {
namespace {

constexpr float RATE = 48000.0f;

state::InstrumentSlot with_env1(std::uint8_t atk, std::uint8_t dec, std::uint8_t rel_trg) {
    auto slot = test::steady_instrument(0);
    slot.modulators[0] = {0x01, 0xFF, atk, dec, rel_trg};
    return slot;
}

// Frames until envelope 1 leaves `state`, ticking from wherever it is.
double seconds_in(VoiceModFilterStage& stage, EnvelopeState state, std::size_t limit = 1'000'000) {
    std::size_t n = 0;
    while (stage.env1.state == state && n < limit) {
        stage.tick_modulators();
        ++n;
    }
    return static_cast<double>(n) / RATE;
}

constexpr double FRAME_TOLERANCE = 2.0 / RATE;

TEST(VoiceModFilterStage, AttackTimesFromTheAttackByte) {
    for (auto [atk, seconds] : {std::pair{0x00, 0.001}, std::pair{0xFF, 1.201}, std::pair{0x80, 0.303358}}) {
        VoiceModFilterStage stage(RATE);
        stage.apply_instrument_params(with_env1(static_cast<std::uint8_t>(atk), 0x40, 0x00));
        stage.start_note(60.0f, 1.0f);
        EXPECT_NEAR(seconds_in(stage, EnvelopeState::Attack), seconds, FRAME_TOLERANCE) << "ATK " << atk;
        EXPECT_EQ(stage.env1.level, 1.0f);
    }
}

TEST(VoiceModFilterStage, DecaySustainCapAndReleaseFromTheBytes) {
    dsp::disable_denormals();
    {
        // REL/TRG F0: sustain 15/15 capped at 0.9, then the fade; release 0.01 s.
        VoiceModFilterStage stage(RATE);
        stage.apply_instrument_params(with_env1(0x00, 0x40, 0xF0));
        stage.start_note(60.0f, 1.0f);
        seconds_in(stage, EnvelopeState::Attack);
        EXPECT_NEAR(seconds_in(stage, EnvelopeState::Hold), 0.004, FRAME_TOLERANCE);
        // Decay byte 40: (64/255)^2 x 2 + 0.015 = 0.1410 s from the top to the sustain level, whatever it is.
        EXPECT_NEAR(seconds_in(stage, EnvelopeState::Decay), 0.1410, FRAME_TOLERANCE);
        EXPECT_EQ(stage.env1.state, EnvelopeState::Fade);
        EXPECT_DOUBLE_EQ(stage.env1.level, 0.9f);
        stage.release_note();
        EXPECT_NEAR(seconds_in(stage, EnvelopeState::Release), 0.9 * 0.01, FRAME_TOLERANCE);
        EXPECT_EQ(stage.env1.state, EnvelopeState::Idle);
    }
    {
        // REL/TRG 0F: sustain 0 (idle straight at the end of the decay), release 1.51 s.
        VoiceModFilterStage stage(RATE);
        stage.apply_instrument_params(with_env1(0x00, 0x40, 0x0F));
        stage.start_note(60.0f, 1.0f);
        seconds_in(stage, EnvelopeState::Attack);
        seconds_in(stage, EnvelopeState::Hold);
        EXPECT_NEAR(seconds_in(stage, EnvelopeState::Decay), 0.1410, FRAME_TOLERANCE);
        EXPECT_EQ(stage.env1.state, EnvelopeState::Idle);

        stage.start_note(60.0f, 1.0f);
        seconds_in(stage, EnvelopeState::Attack);
        stage.release_note();  // from the top of the attack
        EXPECT_NEAR(seconds_in(stage, EnvelopeState::Release), 1.51, FRAME_TOLERANCE);
        EXPECT_EQ(stage.env1.level, 0.0f);
    }
    {
        // Without a note-off the fade ends the note: from 0.9 at 1 / max(2.5 decay, 0.08) per second.
        VoiceModFilterStage stage(RATE);
        stage.apply_instrument_params(with_env1(0x00, 0x00, 0xF0));
        stage.start_note(60.0f, 1.0f);
        double total = 0.0;
        for (auto s : {EnvelopeState::Attack, EnvelopeState::Hold, EnvelopeState::Decay, EnvelopeState::Fade}) {
            total += seconds_in(stage, s);
        }
        EXPECT_EQ(stage.env1.state, EnvelopeState::Idle);
        EXPECT_NEAR(total, 0.001 + 0.004 + 0.015 + 0.9 * 0.08, 5.0 / RATE);
    }
}

TEST(VoiceModFilterStage, NoteOnRestartsTheAttackFromTheCurrentLevel) {
    VoiceModFilterStage stage(RATE);
    stage.apply_instrument_params(with_env1(0xFF, 0x40, 0x0F));  // 1.201 s attack
    stage.start_note(60.0f, 1.0f);
    for (int i = 0; i < 24000; ++i) {
        stage.tick_modulators();
    }
    const float level = stage.env1.level;
    EXPECT_NEAR(level, 0.5 / 1.201, 1e-3);
    stage.start_note(62.0f, 1.0f);
    stage.tick_modulators();
    EXPECT_GT(stage.env1.level, level);  // no drop to 0: the new note continues the rise
}

TEST(VoiceModFilterStage, LfoRatesFromTheFrequencyByte) {
    // A retriggered square LFO on the pan: count its rising edges in m_pan.
    for (auto [frq, hz] : {std::pair{0x00, 0.1}, std::pair{0xFF, 24.1}}) {
        auto slot = with_env1(0x00, 0xFF, 0xF0);
        slot.modulators[2] = {0x06, 0xFF, 0x03, static_cast<std::uint8_t>(frq), 0x01};
        VoiceModFilterStage stage(RATE);
        stage.apply_instrument_params(slot);
        stage.start_note(60.0f, 1.0f);
        const auto frames = static_cast<std::size_t>(RATE * 12.0);
        std::size_t first = 0;
        std::size_t last = 0;
        std::size_t edges = 0;
        float prev = stage.tick_modulators().m_pan;
        EXPECT_NEAR(prev, 0.4f, 1e-6);  // square +1 x amount 1 x pan scale 0.4
        for (std::size_t i = 1; i < frames; ++i) {
            const float v = stage.tick_modulators().m_pan;
            if (v > 0.0f && prev < 0.0f) {
                (edges == 0 ? first : last) = i;
                ++edges;
            }
            prev = v;
        }
        if (hz < 1.0) {
            EXPECT_EQ(edges, 1u);  // one cycle in 10 s
            EXPECT_NEAR(static_cast<double>(first) / RATE, 10.0, FRAME_TOLERANCE);
        } else {
            const double measured = static_cast<double>(edges - 1) * RATE / static_cast<double>(last - first);
            EXPECT_NEAR(measured, hz, 0.01);
        }
    }
}

TEST(VoiceModFilterStage, PitchLawAndItsClamps) {
    struct Case {
        float note;
        std::uint8_t transpose;
        float expected_hz;
    };
    const Case cases[] = {
        {69.0f, 0x00, 440.0f},     {60.0f, 0x00, 261.6256f}, {127.0f, 0x00, 8372.018f},  // above pitch 120: 120
        {110.0f, 0x0C, 8372.018f},                                                       // transposed above 120
        {12.0f, 0x00, 20.0f},  // pitch 12 is 16.35 Hz, raised to the 20 Hz floor
        {5.0f, 0xF4, 20.0f},   // -12: below 12, clamped to 12, then the floor
        {45.0f, 0xF4, 55.0f},
    };
    for (const auto& c : cases) {
        auto slot = test::steady_instrument(0);
        slot.transpose = c.transpose;
        VoiceModFilterStage stage(RATE);
        stage.apply_instrument_params(slot);
        stage.start_note(c.note, 1.0f);
        EXPECT_NEAR(stage.tick_modulators().frequency_hz, c.expected_hz, c.expected_hz * 1e-5)
            << c.note << " transpose " << int(c.transpose);
    }
}

// Gain of the stage's filter at `frequency_hz`: the amplifier is kept far inside tanh's linear range
// (envelope level 0.01) and the known amplifier and pan gains are divided out.
double stage_filter_gain(std::uint8_t filter_type, std::uint8_t cutoff, std::uint8_t resonance, float frequency_hz) {
    auto slot = test::steady_instrument(0);
    slot.filter_type = filter_type;
    slot.cutoff = cutoff;
    slot.resonance = resonance;
    VoiceModFilterStage stage(RATE);
    stage.apply_instrument_params(slot);
    stage.start_note(60.0f, 1.0f);
    ModulationFrame mod;
    mod.env1_level = 0.01f;
    const double out_gain = 0.01 * 1.35 * std::sqrt(1.0 - 128.0 / 255.0);
    return test::gain_at(frequency_hz, RATE, [&](float x) { return stage.filter_and_pan_stereo(x, x, mod)[0]; }) /
           out_gain;
}

TEST(VoiceModFilterStage, FilterModesAtAndAroundTheCutoff) {
    dsp::disable_denormals();
    // Cutoff byte 7F: c = 0.498, fc = 60 x 280^c = 995.5 Hz; resonance 0: Q = 0.55, k = 1.818.
    // Expected: the analog responses at the pre-warped u = tan(pi f / fs) / tan(pi fc / fs).
    const double fc = 60.0 * std::pow(280.0, 127.0 / 255.0);
    const double k = 1.0 / 0.55;
    const auto response = [&](int type, double f) {
        const double u = std::tan(std::numbers::pi * f / RATE) / std::tan(std::numbers::pi * fc / RATE);
        const double d = std::sqrt((1 - u * u) * (1 - u * u) + k * k * u * u);
        switch (type) {
            case 0: return 1.0 / d;
            case 1: return u * u / d;
            case 2: return k * u / d;
            default: return std::fabs(1 - u * u) / d;
        }
    };
    for (int type = 0; type < 4; ++type) {
        for (double f : {fc / 10.0, fc, fc * 10.0}) {
            const double expected = response(type, f);
            EXPECT_NEAR(stage_filter_gain(static_cast<std::uint8_t>(type), 0x7F, 0x00, static_cast<float>(f)), expected,
                        0.005 + 0.01 * expected)
                << "type " << type << " at " << f << " Hz";
        }
    }
    // At the cutoff: low- and high-pass read Q (0.55 here), band-pass 1, notch 0.
    EXPECT_NEAR(stage_filter_gain(0, 0x7F, 0x00, static_cast<float>(fc)), 0.55, 0.01);
    EXPECT_NEAR(stage_filter_gain(2, 0x7F, 0x00, static_cast<float>(fc)), 1.0, 0.01);
    EXPECT_NEAR(stage_filter_gain(3, 0x7F, 0x00, static_cast<float>(fc)), 0.0, 0.01);
    // Resonance FF is capped at 0.95: Q = 8.6 at the cutoff.
    EXPECT_NEAR(stage_filter_gain(0, 0x7F, 0xFF, static_cast<float>(fc)), 8.5 * 0.95 + 0.55, 0.15);
}

TEST(VoiceModFilterStage, CutoffByteZeroAndCutOverrideZeroGiveAbout67Hz) {
    EXPECT_NEAR(VoiceModFilterStage::cutoff_hz_for(0.02f), 67.16f, 0.01f);
    EXPECT_NEAR(VoiceModFilterStage::cutoff_hz_for(1.0f), 16800.0f, 0.01f);
    // Measured: the band-pass peaks (unit gain) at 67 Hz.
    EXPECT_NEAR(stage_filter_gain(2, 0x00, 0x00, 67.16f), 1.0, 0.01);
    EXPECT_LT(stage_filter_gain(2, 0x00, 0x00, 670.0f), 0.2);
    auto slot = test::steady_instrument(0);
    VoiceModFilterStage stage(RATE);
    stage.apply_instrument_params(slot);
    stage.modifiers.cut_on = true;
    stage.modifiers.cut = 0.0f;
    EXPECT_FLOAT_EQ(stage.cutoff_control(0.0f), 0.02f);
    stage.modifiers.cut_on = false;
    EXPECT_FLOAT_EQ(stage.cutoff_control(0.0f), 1.0f);
}

// The steady output of a constant source `x` (the low-pass passes it at unity once settled).
StereoFrame settled_output(VoiceModFilterStage& stage, float x, const ModulationFrame& mod) {
    StereoFrame out{};
    for (int i = 0; i < 4800; ++i) {
        out = stage.filter_and_pan_stereo(x, x, mod);
    }
    return out;
}

TEST(VoiceModFilterStage, GainCapVolumeOverrideAndPanLaw) {
    auto slot = test::steady_instrument(0);
    ModulationFrame mod;
    mod.env1_level = 1.0f;
    {
        // Velocity 1.5, amp 1, m_amp 0.5: 2.25 before the cap, 1.5 after it.
        VoiceModFilterStage stage(RATE);
        stage.apply_instrument_params(slot);
        stage.start_note(60.0f, 1.5f);
        ModulationFrame boosted = mod;
        boosted.m_amp = 0.5f;
        const auto out = settled_output(stage, 0.5f, boosted);
        const double p = 128.0 / 255.0;
        EXPECT_NEAR(out[0], std::tanh(1.5 * 0.5) * 1.35 * std::sqrt(1.0 - p), 1e-4);
        EXPECT_NEAR(out[1], std::tanh(1.5 * 0.5) * 1.35 * std::sqrt(p), 1e-4);
    }
    {
        VoiceModFilterStage stage(RATE);
        stage.apply_instrument_params(slot);
        stage.start_note(60.0f, 1.0f);
        stage.modifiers.vol_on = true;
        stage.modifiers.vol = 0.0f;
        const auto out = settled_output(stage, 0.5f, mod);
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(out[1], 0.0f);
    }
    for (bool by_override : {false, true}) {
        // Pan 0 (instrument byte or PAN override 0): p = 0.02.
        auto panned = slot;
        panned.pan = by_override ? 0xFF : 0x00;
        VoiceModFilterStage stage(RATE);
        stage.apply_instrument_params(panned);
        stage.start_note(60.0f, 1.0f);
        stage.modifiers.pan_on = by_override;
        stage.modifiers.pan = 0.0f;
        const auto out = settled_output(stage, 0.2f, mod);
        EXPECT_NEAR(out[0], std::tanh(0.2) * std::sqrt(0.98) * 1.35, 1e-4);
        EXPECT_NEAR(out[1], std::tanh(0.2) * std::sqrt(0.02) * 1.35, 1e-4);
    }
}

TEST(VoiceModFilterStage, ApplyingAnInstrumentKeepsTheSoundingState) {
    VoiceModFilterStage stage(RATE);
    auto slot = test::steady_instrument(0);
    slot.modulators[2] = {0x06, 0x80, 0x00, 0x80, 0x00};
    stage.apply_instrument_params(slot);
    stage.start_note(60.0f, 1.0f);
    stage.modifiers.vol_on = true;
    for (int i = 0; i < 1000; ++i) {
        stage.tick_modulators();
    }
    const auto env = stage.env1;
    const double phase = stage.lfo1.phase;
    slot.cutoff = 0x10;
    slot.modulators[0][3] = 0x20;
    stage.apply_instrument_params(slot);
    EXPECT_EQ(stage.env1.state, env.state);
    EXPECT_EQ(stage.env1.level, env.level);
    EXPECT_EQ(stage.lfo1.phase, phase);
    EXPECT_TRUE(stage.modifiers.vol_on);
    EXPECT_NE(stage.env1.decay, env.decay);
}

}  // namespace
}  // namespace quillmoth::synth
