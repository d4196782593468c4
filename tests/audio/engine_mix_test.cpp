// The frame mix measured from stems, master and meters: mute, solo, the pan law and the send levels.
#include "audio/audio_engine_core.hpp"

#include "support/engine_harness.hpp"
#include "support/test_songs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace quillmoth::audio {
namespace {

using test::EngineHarness;

// The demonstration song with its samples, started from row 0, with `strips` applied first.
std::unique_ptr<EngineHarness> demo_with_strips(const std::array<state::ChannelStrip, state::NUM_TRACKS>& strips) {
    auto h = std::make_unique<EngineHarness>();
    test::load_demo_song(*h);
    h->set_collecting(false);
    // The strips go out after the song, so they replace the mixer it brought, and before the
    // transport, so they already hold on the first frame played.
    for (std::uint8_t t = 0; t < state::NUM_TRACKS; ++t) {
        h->send(state::SetChannelStrip{.track = t, .value = strips[t]});
    }
    h->send(state::Transport{.start_row = 0, .playing = true});
    return h;
}

// Compares with exact zero on purpose: a muted track must add nothing at all, not merely something
// inaudible.
bool silent(const std::array<float, 2>& frame) { return frame[0] == 0.0f && frame[1] == 0.0f; }

TEST(EngineMix, AllTracksMutedLeaveOnlyTheEffectTailsAndZeroStems) {
    const auto demo = test::demo_model();
    auto h = demo_with_strips(demo->mixer);
    // One second of playing fills the effects, so there is a tail to hear once the tracks are
    // muted.
    h->skip(48000);
    for (std::uint8_t t = 0; t < state::NUM_TRACKS; ++t) {
        state::ChannelStrip strip = demo->mixer[t];
        // The song is not stopped, only muted, so its notes go on underneath. Stems are checked
        // from the very next frame, which means a mute that faded out would fail at frame 0.
        strip.mute = true;
        h->send(state::SetChannelStrip{.track = t, .value = strip});
    }
    double first_tenth = 0.0;
    double last_tenth = 0.0;
    for (int i = 0; i < 48000; ++i) {
        const RenderedFrame out = h->render();
        for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
            ASSERT_TRUE(silent(out.stems[t])) << "track " << t << " frame " << i;
        }
        const double energy =
            static_cast<double>(out.master[0]) * out.master[0] + static_cast<double>(out.master[1]) * out.master[1];
        // The 48000 frames are split into tenths of 4800: the first covers frames 0 to 4799, the
        // last 43200 to 47999. Whatever energy they hold comes from the effects, as the stems are
        // zero throughout.
        if (i < 4800) {
            first_tenth += energy;
        } else if (i >= 43200) {
            last_tenth += energy;
        }
    }
    EXPECT_GT(first_tenth, 0.0) << "the chorus, delay and reverb ring on";
    EXPECT_LT(last_tenth, first_tenth * 0.5) << "and die away";
}

TEST(EngineMix, SoloSelectsTheStemsAndTheSendsOfTheSoloedTracks) {
    // Soloing must sound exactly like muting every other track: same stems, same buses, same master.
    struct Case {
        std::vector<std::uint8_t> soloed;
    };
    const auto demo = test::demo_model();
    // One soloed track, then two, so that a second solo has to add to the first rather than
    // replace it.
    for (const Case& c : {Case{{1}}, Case{{1, 2}}}) {
        auto soloed = demo->mixer;
        auto muted = demo->mixer;
        for (std::uint8_t t = 0; t < state::NUM_TRACKS; ++t) {
            // Two mixers are built from the same strips: one sets solo on the chosen tracks, the
            // other mutes everything else. Solo is written for every track, which also clears
            // solos the song might bring.
            const bool in = std::find(c.soloed.begin(), c.soloed.end(), t) != c.soloed.end();
            soloed[t].solo = in;
            muted[t].mute = !in;
        }
        auto a = demo_with_strips(soloed);
        auto b = demo_with_strips(muted);
        std::array<double, state::NUM_TRACKS> energy{};
        for (int i = 0; i < 48000; ++i) {
            const RenderedFrame x = a->render();
            const RenderedFrame y = b->render();
            // Compares the bytes of master and stems together, which is stricter than ==: even 0.0
            // against -0.0 would fail. It relies on both engines being deterministic.
            ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "frame " << i;
            for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
                energy[t] += std::fabs(x.stems[t][0]) + std::fabs(x.stems[t][1]);
            }
        }
        for (std::uint8_t t = 0; t < state::NUM_TRACKS; ++t) {
            const bool in = std::find(c.soloed.begin(), c.soloed.end(), t) != c.soloed.end();
            // Guards against two silent engines agreeing: a soloed track must have sounded, and
            // the others must sum to exactly zero.
            EXPECT_EQ(energy[t] > 0.0, in) << "track " << int(t);
        }
    }
}

TEST(EngineMix, PanLawGains) {
    struct Case {
        std::uint8_t pan;
        float left, right;
    };
    // With p = pan / 255 the gains are 2 * (1 - p) on the left and 2 * p on the right, each held
    // between 0.04 and 1.4. Pan 0x40 has p = 0.251, so the left would be 1.498 and is cut to 1.4,
    // while the right stays at 0.502.
    const Case cases[] = {
        {0x00, 1.4f, 0.04f},
        {0x80, 2.0f * (1.0f - 128.0f / 255.0f), 2.0f * 128.0f / 255.0f},  // about 0.996, 1.004
        {0xFF, 0.04f, 1.4f},
        {0x40, 1.4f, 2.0f * 64.0f / 255.0f},
    };
    // The same note through a strip at each pan; the stems differ from the centre's by the gain ratio.
    auto stems_at = [](std::uint8_t pan) {
        // A fresh engine for every pan makes the note start from the same state, so sample i of
        // one run can be divided by sample i of another.
        EngineHarness h;
        h.send(state::SetChannelStrip{.track = 0, .value = {.volume = 0xFF, .pan = pan}});
        h.send(state::PreviewNoteOn{.track = 0, .instrument = 0, .note = 60, .velocity = 100});
        std::vector<std::array<float, 2>> out;
        for (int i = 0; i < 4000; ++i) {
            out.push_back(h.render().stems[0]);
        }
        return out;
    };
    const auto centre = stems_at(0x80);
    // Byte 0x80 is not quite the middle, so the expected ratios divide by its real gains instead
    // of by 1.
    const PanGains centre_gains = pan_gains(byte_level(0x80));
    for (const Case& c : cases) {
        const PanGains g = pan_gains(byte_level(c.pan));
        EXPECT_NEAR(g.left, c.left, 1e-6) << int(c.pan);
        EXPECT_NEAR(g.right, c.right, 1e-6) << int(c.pan);
        const auto panned = stems_at(c.pan);
        int compared = 0;
        for (std::size_t i = 0; i < centre.size(); ++i) {
            // Near a zero crossing the division would magnify rounding errors, or divide by zero,
            // so only samples clear of zero on both sides are compared.
            if (std::fabs(centre[i][0]) > 1e-3f && std::fabs(centre[i][1]) > 1e-3f) {
                ASSERT_NEAR(panned[i][0] / centre[i][0], c.left / centre_gains.left, 1e-5)
                    << int(c.pan) << " frame " << i;
                ASSERT_NEAR(panned[i][1] / centre[i][1], c.right / centre_gains.right, 1e-5)
                    << int(c.pan) << " frame " << i;
                ++compared;
            }
        }
        // Keeps the threshold from emptying the test: more than 1000 of the 4000 frames must
        // really have been compared.
        EXPECT_GT(compared, 1000);
    }
}

TEST(EngineMix, SendLevelsAndTheirStepOverrides) {
    // Track 0 alone, its delay and reverb sends at 0. The chorus bus peak against the track's own peak
    // is the chorus send: a CHO override replaces it, otherwise half the instrument's send plus the strip's.
    struct Case {
        const char* name;
        state::OptByte cho;
        std::uint8_t instrument_send, strip_send;
        float send;
    };
    // The instrument and strip sends in the CHO 80 row would give 0.565 by themselves, so 0.502
    // proves that the override replaces them. Without an override 0x40 and 0x20 give 0.125 + 0.125
    // = 0.251, and 0xFF with 0xC0 give 0.5 + 0.753, capped at 1.
    const Case cases[] = {
        {"CHO FF", 0xFF, 0x00, 0x00, 1.0f},
        {"CHO 80", 0x80, 0x60, 0x60, 128.0f / 255.0f},
        {"no override", {}, 0x40, 0x20, 64.0f / 255.0f * 0.5f + 32.0f / 255.0f},
        {"capped at 1", {}, 0xFF, 0xC0, 1.0f},
        {"no send", {}, 0x00, 0x00, 0.0f},
    };
    for (const Case& c : cases) {
        auto model = std::make_unique<state::TrackerModel>();
        model->song_chains[0][0] = 0;
        model->chains[0][0].phrase = 0;
        model->phrases[0][0] = {.note = 0x3C, .velocity = 0x60, .instrument = 1, .fx = {}};
        // An empty value writes no command at all, which is different from a CHO of 0: the sends
        // of the instrument and the strip then count.
        if (c.cho) {
            model->phrases[0][0].fx[1] = {.cmd = static_cast<std::uint8_t>(state::FxCommand::Cho), .val = *c.cho};
        }
        model->instruments[1].send_chorus = c.instrument_send;
        model->instruments[1].send_delay = 0;
        model->instruments[1].send_reverb = 0;
        model->mixer[0] = {.volume = 0xC0, .pan = 0x80, .send_chorus = c.strip_send, .send_delay = 0, .send_reverb = 0};
        auto h = test::start_song(*model);
        // Long enough for several telemetry records, one every 533 frames; the peaks come from the
        // latest of them.
        h->skip(3000);
        const state::AudioTelemetry t = *h->latest_telemetry();
        // A silent track would satisfy the product below with 0 = 0, so the track has to show a
        // real peak first.
        ASSERT_GT(t.track_peaks[0], 0.01f) << c.name;
        EXPECT_NEAR(t.bus_peaks[0], t.track_peaks[0] * c.send, 1e-6) << c.name;
        // Buses 1 and 2 are the delay and the reverb, whose sends are 0 on both the instrument and
        // the strip, so they must be exactly zero. Entry 3 has to move even in the row without any
        // send.
        EXPECT_EQ(t.bus_peaks[1], 0.0f) << c.name;
        EXPECT_EQ(t.bus_peaks[2], 0.0f) << c.name;
        EXPECT_GT(t.bus_peaks[3], 0.0f) << c.name;
    }
}

}  // namespace
}  // namespace quillmoth::audio
