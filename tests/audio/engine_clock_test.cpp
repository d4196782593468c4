// The engine's clock, measured from its MIDI output and telemetry: ticks, steps, groove, tempo limits, cadence.
#include "audio/audio_engine_core.hpp"

#include "support/engine_harness.hpp"
#include "support/test_songs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace quillmoth::audio {
namespace {

using test::EngineHarness;

// Track 0 plays a MIDI OUT instrument with a note on every step, so each step shows as a note-on.
std::unique_ptr<state::TrackerModel> every_step_song(std::uint8_t even_ticks, std::uint8_t odd_ticks) {
    auto model = std::make_unique<state::TrackerModel>();
    model->bpm = 120.0f;
    // Parameters 2 and 3 carry the ticks of the even and the odd steps, so 8 and 4 give steps that
    // alternate between eight and four ticks.
    model->project_params[2] = even_ticks;
    model->project_params[3] = odd_ticks;
    model->instruments[0].engine = static_cast<std::uint8_t>(state::InstrumentEngineKind::MidiOut);
    model->song_chains[0][0] = 0;
    model->chains[0][0].phrase = 0;
    for (std::uint8_t s = 0; s < state::PHRASE_STEPS; ++s) {
        // Each step of the phrase gets its own note, one semitone above the one before, and no
        // step is left empty, so a gap in the note-ons means a step that did not play.
        model->phrases[0][s].note = static_cast<std::uint8_t>(0x30 + s);
    }
    return model;
}

// Picks the note-ons (status 0x90) out of the captured MIDI and keeps the zero-based frame of
// each, in the order they were sent.
std::vector<std::uint64_t> note_on_frames(const EngineHarness& h) {
    std::vector<std::uint64_t> frames;
    for (const auto& m : h.midi_of(0x90)) {
        frames.push_back(m.frame);
    }
    return frames;
}

// MIDI clock runs at 24 ticks a beat, so 48000 frames a second at 120 BPM give 48000 * 60 / (120 *
// 24) = 1000 frames a tick, and six ticks give a step of 6000.
TEST(EngineClock, At120BpmATickIs1000FramesAStep6000AndABeat24Clocks) {
    auto model = every_step_song(6, 6);
    auto h = test::start_song(*model);
    h->skip(48000);
    EXPECT_EQ(h->engine().samples_per_tick(), 1000.0);

    EXPECT_EQ(h->frames_of(MIDI_START), std::vector<std::uint64_t>{0});
    const auto clocks = h->frames_of(MIDI_TIMING_CLOCK);
    // The last of them falls on 999 + 47 * 1000 = 47999, the final frame rendered; a clock one
    // frame late would leave 47.
    ASSERT_EQ(clocks.size(), 48u);  // two beats
    for (std::size_t i = 0; i < clocks.size(); ++i) {
        EXPECT_EQ(clocks[i], 999 + 1000 * i) << "clock " << i;
    }
    const auto steps = note_on_frames(*h);
    ASSERT_EQ(steps.size(), 9u);  // the ninth on the last frame
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The start frame already counts towards the first tick.
        EXPECT_EQ(steps[i], i == 0 ? 0 : 6000 * i - 1) << "step " << i;
    }
}

TEST(EngineClock, GrooveAlternatesStepLengthsButKeepsTheClock) {
    auto model = every_step_song(8, 4);
    auto h = test::start_song(*model);
    h->skip(48000);
    // Eight ticks end on frame 7999 and four more on 11999, then the pair repeats. Both grooves
    // total 12 ticks a pair, so every second step lands where the 6 and 6 groove puts it.
    EXPECT_EQ(note_on_frames(*h),
              (std::vector<std::uint64_t>{0, 7999, 11999, 19999, 23999, 31999, 35999, 43999, 47999}));
    EXPECT_EQ(h->frames_of(MIDI_TIMING_CLOCK).size(), 48u);

    // A groove of 0 and 0 reaches the engine as 1 and 1: a step on every tick.
    auto fastest = every_step_song(0, 0);
    auto f = test::start_song(*fastest);
    f->skip(4000);
    EXPECT_EQ(note_on_frames(*f), (std::vector<std::uint64_t>{0, 999, 1999, 2999, 3999}));
}

TEST(EngineClock, TempoIsLimitedTo30To300AndAnUnusableTempoKeepsTheClock) {
    struct Case {
        float bpm;
        double samples_per_tick;
        int delay_samples;  // the default 3/16 delay follows the clock
    };
    // 500 is held at 300 BPM, 2880000 / (300 * 24) = 400 frames, and 10 is raised to 30 BPM, 4000
    // frames. NaN and infinity are not clamped: the 120 BPM clock stays. The delay is 18 ticks in
    // each row, for example 18 * 400 = 7200.
    const Case cases[] = {
        {500.0f, 400.0, 7200},
        {10.0f, 4000.0, 72000},
        {std::numeric_limits<float>::quiet_NaN(), 1000.0, 18000},
        {std::numeric_limits<float>::infinity(), 1000.0, 18000},
    };
    for (const Case& c : cases) {
        EngineHarness h;
        h.send(state::SetTempo{.even_step_ticks = 6, .odd_step_ticks = 6, .bpm = c.bpm});
        h.send(state::Transport{.start_row = 0, .playing = true});
        // Three whole ticks, so the third clock falls on the last frame rendered and the count
        // below is exact.
        h.skip(static_cast<std::size_t>(c.samples_per_tick * 3));
        EXPECT_EQ(h.engine().samples_per_tick(), c.samples_per_tick) << c.bpm;
        EXPECT_EQ(h.engine().global_fx().delay_samples(), c.delay_samples) << c.bpm;
        const auto clocks = h.frames_of(MIDI_TIMING_CLOCK);
        ASSERT_EQ(clocks.size(), 3u) << c.bpm;
        EXPECT_EQ(clocks[1] - clocks[0], static_cast<std::uint64_t>(c.samples_per_tick)) << c.bpm;
    }
}

TEST(EngineClock, TelemetryCountsTicksAndStepsSinceTheStart) {
    auto model = every_step_song(6, 6);
    auto h = test::start_song(*model);
    std::size_t records = 0;
    while (h->frames_rendered() < 40000) {
        h->render();
        // A record is read straight after the frame that sent it, so the latest record and the
        // last recorded frame belong together.
        if (h->telemetry_frames.size() > records) {
            records = h->telemetry_frames.size();
            const std::uint64_t frame = h->telemetry_frames.back();
            const auto t = h->latest_telemetry();
            ASSERT_TRUE(t.has_value());
            EXPECT_TRUE(t->playing);
            // Frames are zero-based, hence the + 1: the second record, at frame 1065, has seen
            // 1066 frames and counts one tick. The step that sounds on the start frame is not
            // counted, so step_count stays 0 until frame 5999.
            EXPECT_EQ(t->tick_count, (frame + 1) / 1000) << "frame " << frame;
            EXPECT_EQ(t->step_count, (frame + 1) / 6000) << "frame " << frame;
        }
    }
    EXPECT_EQ(records, 40000u / 533);
}

TEST(EngineClock, TelemetryArrivesEveryRateOver90FramesButNoOftenerThan256) {
    struct Case {
        std::uint32_t requested_rate;
        std::uint32_t rate;
        std::uint64_t interval;
    };
    // The interval is the rate over 90, rounded down, with a floor of 256: 48000 gives 533, while
    // 22050 would give 245 and is raised. A requested 4000 runs at 8000, where 88 is raised too.
    const Case cases[] = {{48000, 48000, 533}, {22050, 22050, 256}, {96000, 96000, 1066}, {4000, 8000, 256}};
    for (const Case& c : cases) {
        EngineHarness h(c.requested_rate);
        h.skip(5000);
        EXPECT_EQ(h.engine().sample_rate(), c.rate);
        // No transport is started here, so the records have to come while the song stands still.
        // At 48000 that is 5000 / 533 = 9 records, the first on frame 532.
        ASSERT_EQ(h.telemetry_frames.size(), 5000 / c.interval) << c.requested_rate;
        for (std::size_t i = 0; i < h.telemetry_frames.size(); ++i) {
            EXPECT_EQ(h.telemetry_frames[i], c.interval * (i + 1) - 1) << c.requested_rate;
        }
    }
}

}  // namespace
}  // namespace quillmoth::audio
