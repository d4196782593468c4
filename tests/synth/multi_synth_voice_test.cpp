// The voice as a listener hears it: pitch of each engine, pitch offsets, note life, engine switching.
#include "synth/multi_synth_voice.hpp"

#include "support/instrument_fixture.hpp"
#include "support/signal.hpp"
#include "support/spectrum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <span>

namespace quillmoth::synth {
namespace {

using state::InstrumentEngineKind;
constexpr float RATE = 48000.0f;

double note_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Plays `note` and measures the pitch (lowest strong partial) of 0.68 s of the left channel, after 50 ms.
double measured_pitch(MultiSynthVoice& voice, float note, const StepModifiers& modifiers = {}) {
    voice.set_step_modifiers(modifiers);
    voice.note_on(note, 1.0f);
    test::skip(voice, 2400);
    const auto out = test::render(voice, 32768);
    return test::lowest_partial_frequency(out.left, RATE);
}

struct EngineSetup {
    const char* name;
    std::uint8_t engine;
    std::uint8_t param_a;
    std::uint8_t param_b;
    std::uint8_t param_c;
    std::uint8_t param_d;
};

// Periodic sounds: WAVE triangle, saw, pulse and hard-synced saw, FM algorithm 0 with index 0 (a plain
// sine), DETUNE unison with no spread (its saw and square cancel much of the fundamental, but the
// period is the note's), MACRO chord organ, MIDI OUT's monitor tone.
constexpr EngineSetup PITCHED_ENGINES[] = {
    {"WAVE TRIANGLE", 0, 3, 0x80, 0x00, 0x00},     {"WAVE SAW", 0, 1, 0x80, 0x00, 0x00},
    {"WAVE PULSE", 0, 0, 0x40, 0x00, 0x00},        {"WAVE SAW SYNC", 0, 1, 0x80, 0x00, 0x30},
    {"FM STACK", 1, 0, 0x00, 0x00, 0x00},          {"DETUNE UNISON", 3, 0, 0x00, 0x00, 0x00},
    {"MACRO CHORD ORGAN", 2, 4, 0x00, 0x00, 0x00}, {"MIDI OUT MONITOR", 5, 0, 0x80, 0x00, 0x00},
};

state::InstrumentSlot instrument_for(const EngineSetup& e) {
    auto slot = test::steady_instrument(e.engine);
    slot.param_a = e.param_a;
    slot.param_b = e.param_b;
    slot.param_c = e.param_c;
    slot.param_d = e.param_d;
    return slot;
}

TEST(MultiSynthVoice, EveryEngineSoundsTheEqualTemperedPitchOfItsNote) {
    for (const auto& e : PITCHED_ENGINES) {
        for (float note : {45.0f, 69.0f, 93.0f}) {
            MultiSynthVoice voice(RATE, nullptr);
            voice.apply_instrument_params(instrument_for(e));
            const double hz = measured_pitch(voice, note);
            EXPECT_NEAR(hz, note_hz(note), note_hz(note) * 5e-4) << e.name << " note " << note;
        }
    }
}

TEST(MultiSynthVoice, FmStackWithIndexZeroIsAPlainSine) {
    MultiSynthVoice voice(RATE, nullptr);
    voice.apply_instrument_params(instrument_for({"FM", 1, 0, 0, 0, 0}));
    voice.note_on(69.0f, 1.0f);
    test::skip(voice, 2400);
    const auto out = test::render(voice, 32768);
    // Only the fundamental: nothing else within 60 dB (the tanh of the amplifier adds a little 3rd).
    EXPECT_LT(test::worst_inharmonic_db(out.left, RATE, 440.0, 1e9, 30.0), -90.0);
    const auto mag = test::magnitude_spectrum(out.left);
    const double bin = RATE / 65536.0 * 2.0;
    EXPECT_LT(mag[static_cast<std::size_t>(880.0 / bin)] / mag[static_cast<std::size_t>(440.0 / bin)], 1e-3);
}

TEST(MultiSynthVoice, TransposePitTableAndArpMoveThePitch) {
    struct Case {
        const char* what;
        std::uint8_t transpose;
        float pit;
        float table;
        bool arp_on;
        std::uint8_t arp_step;
        double expected_note;
    };
    const Case cases[] = {
        {"instrument transpose +7", 0x07, 0, 0, false, 0, 64},
        {"instrument transpose -12", 0xF4, 0, 0, false, 0, 45},
        {"PIT +3", 0x00, 3, 0, false, 0, 60},
        {"table transpose -5", 0x00, 0, -5, false, 0, 52},
        {"ARP step 1 (+4)", 0x00, 0, 0, true, 1, 61},
        {"ARP step 2 (+7)", 0x00, 0, 0, true, 2, 64},
        {"ARP off ignores the offsets", 0x00, 0, 0, false, 2, 57},
        {"all together", 0x02, 1, 12, true, 2, 57 + 2 + 1 + 12 + 7},
        {"clamped at pitch 120", 0x7F, 0, 0, false, 0, 120},
    };
    for (const auto& c : cases) {
        auto slot = instrument_for({"FM", 1, 0, 0, 0, 0});
        slot.transpose = c.transpose;
        MultiSynthVoice voice(RATE, nullptr);
        voice.apply_instrument_params(slot);
        StepModifiers mods;
        mods.pitch_offset = c.pit;
        mods.table_transpose = c.table;
        mods.arp_on = c.arp_on;
        mods.arp_offsets = {0.0f, 4.0f, 7.0f};
        mods.arp_step = c.arp_step;
        const double hz = measured_pitch(voice, 57.0f, mods);
        EXPECT_NEAR(hz, note_hz(c.expected_note), note_hz(c.expected_note) * 5e-4) << c.what;
    }
}

TEST(MultiSynthVoice, ANoteDiesAwayOnItsOwnAndStaysSilent) {
    // The default instrument: decay 0.141 s to 0.133, then a 0.35 s-per-unit fade: idle after about
    // 1.3 + 4 + 141 * (1 - 0.133) / (1 - 0.133) + 0.133 * 353 = 0.193 s.
    MultiSynthVoice voice(RATE, nullptr);
    voice.note_on(60.0f, 0.8f);
    std::size_t frames = 0;
    while (voice.sounding() && frames < 480000) {
        test::skip(voice, 1);
        ++frames;
    }
    const double expected = 0.0013 + 0.004 + 0.14098 + (2.0 / 15.0) * std::max(0.14098 * 2.5, 0.08);
    EXPECT_NEAR(static_cast<double>(frames) / RATE, expected, 0.002);
    const auto tail = test::render(voice, 4800);
    EXPECT_EQ(test::rms(tail.left), 0.0);
    EXPECT_EQ(test::rms(tail.right), 0.0);
}

TEST(MultiSynthVoice, NoteOffReleasesAtTheReleaseTime) {
    auto slot = instrument_for({"WAVE", 0, 3, 0, 0, 0});
    slot.modulators[0][4] = 0xF8;  // sustain 0.9, release (8/15)^2 x 1.5 + 0.01 = 0.4367 s
    MultiSynthVoice voice(RATE, nullptr);
    voice.apply_instrument_params(slot);
    voice.note_on(60.0f, 1.0f);
    test::skip(voice, 4800);
    const double level = voice.stage().env1.level;
    voice.note_off();
    std::size_t frames = 0;
    while (voice.sounding() && frames < 480000) {
        test::skip(voice, 1);
        ++frames;
    }
    EXPECT_NEAR(static_cast<double>(frames) / RATE, level * 0.43667, 2.0 / RATE);
}

TEST(MultiSynthVoice, VolumeOverrideZeroSilencesEveryEngine) {
    for (const auto& e : PITCHED_ENGINES) {
        MultiSynthVoice voice(RATE, nullptr);
        voice.apply_instrument_params(instrument_for(e));
        StepModifiers mods;
        mods.vol_on = true;
        mods.vol = 0.0f;
        voice.set_step_modifiers(mods);
        voice.note_on(60.0f, 1.0f);
        const auto out = test::render(voice, 4800);
        EXPECT_EQ(test::rms(out.left) + test::rms(out.right), 0.0) << e.name;
        mods.vol = 1.0f;
        voice.set_step_modifiers(mods);
        EXPECT_GT(test::rms(test::render(voice, 4800).left), 0.05) << e.name;
    }
}

TEST(MultiSynthVoice, PanZeroFavoursTheLeftByTheConstantPowerLaw) {
    auto slot = instrument_for({"WAVE", 0, 3, 0, 0, 0});
    slot.pan = 0x00;
    MultiSynthVoice voice(RATE, nullptr);
    voice.apply_instrument_params(slot);
    voice.note_on(60.0f, 0.3f);  // quiet, so the tanh stays nearly linear on both sides
    test::skip(voice, 2400);
    const auto out = test::render(voice, 9600);
    EXPECT_NEAR(test::rms(out.left) / test::rms(out.right), std::sqrt(0.98 / 0.02), 0.05);
}

TEST(MultiSynthVoice, EngineSwitchReleasesTheOldEngineAndTheNextNoteUsesTheNewOne) {
    auto fm = instrument_for({"FM", 1, 0, 0, 0, 0});
    fm.modulators[0][4] = 0xF4;  // release (4/15)^2 x 1.5 + 0.01 = 0.117 s
    MultiSynthVoice voice(RATE, nullptr);
    voice.apply_instrument_params(fm);
    voice.note_on(69.0f, 1.0f);
    test::skip(voice, 2400);
    ASSERT_EQ(voice.engine(), InstrumentEngineKind::Fm);
    ASSERT_FALSE(voice.fm().stage.amp_idle());

    auto wave = instrument_for({"WAVE SAW", 0, 1, 0x80, 0, 0});
    voice.apply_instrument_params(wave);
    EXPECT_EQ(voice.engine(), InstrumentEngineKind::Wave);
    EXPECT_EQ(voice.fm().stage.env1.state, EnvelopeState::Release);
    // Nothing sounds until the next note: the FM release is not rendered (only the selected engine
    // runs), and the WAVE engine is idle.
    EXPECT_EQ(test::rms(test::render(voice, 480).left), 0.0);

    voice.note_on(57.0f, 1.0f);
    test::skip(voice, 2400);
    const auto out = test::render(voice, 32768);
    EXPECT_NEAR(test::peak_frequency(out.left, RATE), 220.0, 0.2);
    // A saw, not the FM sine: a strong second harmonic.
    const auto mag = test::magnitude_spectrum(out.left);
    const double bin = RATE / 32768.0;
    EXPECT_GT(mag[static_cast<std::size_t>(std::lround(440.0 / bin))] /
                  mag[static_cast<std::size_t>(std::lround(220.0 / bin))],
              0.3);
}

TEST(MultiSynthVoice, PulseWidthIsClampedToFiveAndNinetyFivePercent) {
    // The mean of a pulse is 2w - 1; through the low-pass the DC survives (scaled by the amp chain).
    for (auto [byte, width] : {std::pair{0x00, 0.05}, std::pair{0xFF, 0.95}, std::pair{0x80, 128.0 / 255.0}}) {
        auto slot = instrument_for({"WAVE PULSE", 0, 0, static_cast<std::uint8_t>(byte), 0, 0});
        MultiSynthVoice voice(RATE, nullptr);
        voice.apply_instrument_params(slot);
        EXPECT_FLOAT_EQ(voice.wave().pulse_width, static_cast<float>(width));
        voice.note_on(60.0f, 0.05f);  // tiny gain: tanh is linear, so the mean follows the source's
        test::skip(voice, 2400);
        // Each frame divided by the gain it was rendered with (the envelope level falls slowly).
        const double pan_gain = 0.05 * 1.35 * std::sqrt(1.0 - 128.0 / 255.0);
        double mean = 0.0;
        for (int i = 0; i < 48000; ++i) {
            const float v = test::render(voice, 1).left[0];
            mean += v / (pan_gain * voice.stage().env1.level);
        }
        EXPECT_NEAR(mean / 48000.0, 2.0 * width - 1.0, 0.01) << byte;
    }
}

TEST(MultiSynthVoice, DetuneUnisonWithoutSpreadOrWidthIsSixCentredIdenticalVoices) {
    auto slot = instrument_for({"DETUNE", 3, 0, 0x00, 0x00, 0x00});
    MultiSynthVoice voice(RATE, nullptr);
    voice.apply_instrument_params(slot);
    voice.note_on(60.0f, 0.2f);
    test::skip(voice, 2400);
    const auto out = test::render(voice, 4800);
    // Centred: both sides equal apart from the pan law's 128/255 against 127/255.
    EXPECT_NEAR(test::rms(out.right) / test::rms(out.left), std::sqrt((128.0 / 255.0) / (127.0 / 255.0)), 1e-3);
    for (std::size_t i = 1; i < DETUNE_VOICES; ++i) {
        EXPECT_EQ(voice.detune().saws[i].phase(), voice.detune().saws[0].phase());
    }
}

TEST(MultiSynthVoice, EveryEngineAndAlgorithmStaysFiniteAndBounded) {
    // Extreme settings everywhere: the output never exceeds the pan law's 1.35 and never goes NaN.
    for (std::uint8_t engine = 0; engine < 6; ++engine) {
        for (std::uint8_t a = 0; a < 8; ++a) {
            state::InstrumentSlot slot;  // default modulation: LFOs and ENV 2 on pitch and cutoff
            slot.engine = engine;
            slot.param_a = a;
            slot.param_b = 0xFF;
            slot.param_c = 0xFF;
            slot.param_d = 0xFF;
            slot.resonance = 0xFF;
            slot.modulators[2] = {0x05, 0xFF, 0x03, 0xFF, 0x01};
            slot.modulators[3] = {0x04, 0xFF, 0x02, 0xC0, 0x01};
            MultiSynthVoice voice(RATE, nullptr);
            voice.apply_instrument_params(slot);
            float peak = 0.0f;
            for (float note : {0.0f, 64.0f, 127.0f}) {
                voice.note_on(note, 1.5f);
                const auto out = test::render(voice, 4800);
                for (std::size_t i = 0; i < out.left.size(); ++i) {
                    ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]))
                        << "engine " << int(engine) << " algorithm " << int(a);
                    peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
                }
            }
            EXPECT_LE(peak, 1.35f);
        }
    }
}

}  // namespace
}  // namespace quillmoth::synth
