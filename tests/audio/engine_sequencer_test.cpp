// The sequencer measured from outside: playheads in telemetry, notes and kills as MIDI OUT messages, stems.
#include "audio/audio_engine_core.hpp"

#include "support/engine_harness.hpp"
#include "support/instrument_fixture.hpp"
#include "support/test_songs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace quillmoth::audio {
namespace {

using state::FxCommand;
using state::FxSlot;
using test::EngineHarness;

constexpr std::uint64_t STEP = 6000;  // frames per step at 120 bpm, 6 ticks, 48 kHz
constexpr std::uint64_t TICK = 1000;
// The frame that fires step n after a start on frame 0: the start frame already advances the clock by
// one frame, so tick t lands on frame 1000 t - 1.
constexpr std::uint64_t step_frame(std::uint64_t n) { return n == 0 ? 0 : n * STEP - 1; }

FxSlot fx(FxCommand command, std::uint8_t val) { return {.cmd = static_cast<std::uint8_t>(command), .val = val}; }

// Track 0 on song row 0 plays chain 0, whose row 0 is phrase 0 with notes 0x30 + step on all 16 steps,
// through instrument 0 as a MIDI OUT instrument: every note the sequencer fires shows as a note-on. Its
// envelope holds (a 2 s decay to 0.9), so a note ends only by a note-off, a kill or the next note. Every
// other track starts on instrument 0 too, so built-in pattern notes show as well.
std::unique_ptr<state::TrackerModel> midi_song() {
    auto model = std::make_unique<state::TrackerModel>();
    model->bpm = 120.0f;
    model->instruments[0].engine = static_cast<std::uint8_t>(state::InstrumentEngineKind::MidiOut);
    model->instruments[0].modulators[0] = {0x01, 0xFF, 0x00, 0xFF, 0xF0};
    model->song_chains[0][0] = 0;
    model->chains[0][0].phrase = 0;
    for (std::uint8_t s = 0; s < state::PHRASE_STEPS; ++s) {
        model->phrases[0][s].note = static_cast<std::uint8_t>(0x30 + s);
        model->phrases[1][s].note = static_cast<std::uint8_t>(0x50 + s);
    }
    return model;
}

struct Note {
    std::uint64_t frame;
    std::uint8_t note;
    friend bool operator==(const Note&, const Note&) = default;
};
std::ostream& operator<<(std::ostream& os, const Note& n) { return os << "{" << n.frame << ", " << int(n.note) << "}"; }

std::vector<Note> notes_of(const EngineHarness& h, std::uint8_t kind) {
    std::vector<Note> out;
    for (const auto& m : h.midi_of(kind)) {
        out.push_back({m.frame, m.packet.bytes[1]});
    }
    return out;
}
std::vector<std::uint8_t> note_numbers(const EngineHarness& h) {
    std::vector<std::uint8_t> out;
    for (const auto& n : notes_of(h, 0x90)) {
        out.push_back(n.note);
    }
    return out;
}

// Renders until the engine reports `steps` steps in its telemetry, and returns that record.
state::AudioTelemetry telemetry_at_step(EngineHarness& h, std::uint64_t steps) {
    while (true) {
        const std::size_t seen = h.telemetry_count();
        h.render();
        if (h.telemetry_count() > seen && h.latest_telemetry()->step_count == steps) {
            return *h.latest_telemetry();
        }
    }
}

TEST(EngineSequencer, DemonstrationSongPlayheadsAfterNSteps) {
    // Tracks 0-3 play chain k on song rows 0-3, each chain phrase k twice: 128 steps around. The empty
    // columns 4-15 move to the next song row at every step, keeping the step count in phase.
    EngineHarness h;
    test::load_demo_song(h);
    h.set_collecting(false);
    h.send(state::Transport{.start_row = 0, .playing = true});
    for (const std::uint64_t n : {1u, 16u, 40u, 100u, 130u}) {
        const state::AudioTelemetry t = telemetry_at_step(h, n);
        for (std::uint8_t k = 0; k < state::NUM_TRACKS; ++k) {
            const state::TrackPlayhead& ph = t.playheads[k];
            EXPECT_TRUE(ph.active);
            EXPECT_EQ(ph.step, n % 16) << "track " << int(k) << " step " << n;
            if (k < 4) {
                EXPECT_TRUE(ph.chain_valid && ph.phrase_valid) << int(k);
                EXPECT_EQ(ph.chain, k);
                EXPECT_EQ(ph.phrase, k);
                EXPECT_EQ(ph.song_row, n % 128 / 32) << "track " << int(k) << " step " << n;
                EXPECT_EQ(ph.chain_row, n % 32 / 16) << "track " << int(k) << " step " << n;
            } else {
                EXPECT_FALSE(ph.chain_valid || ph.phrase_valid) << int(k);
                EXPECT_EQ(ph.song_row, n % 32) << "track " << int(k) << " step " << n;
                EXPECT_EQ(ph.chain_row, 0);
            }
        }
    }
}

TEST(EngineSequencer, HopOnStep9LeavesThePhraseForStep4OfTheNext) {
    struct Case {
        bool chain_has_second_row;
        std::uint8_t first_after_hop;  // the next chain row's phrase, or the song row's (here the same chain)
    };
    for (const Case c : {Case{true, 0x54}, Case{false, 0x34}}) {
        auto model = midi_song();
        model->phrases[0][9].fx[0] = fx(FxCommand::Hop, 0x04);
        if (c.chain_has_second_row) {
            model->chains[0][1].phrase = 1;
        }
        auto h = test::start_song(*model);
        h->skip(step_frame(12));
        std::vector<std::uint8_t> expected;
        for (std::uint8_t s = 0; s <= 9; ++s) {
            expected.push_back(static_cast<std::uint8_t>(0x30 + s));
        }
        expected.push_back(c.first_after_hop);
        expected.push_back(static_cast<std::uint8_t>(c.first_after_hop + 1));
        EXPECT_EQ(note_numbers(*h), expected);
    }
}

TEST(EngineSequencer, HopInATableRowMovesTheTable) {
    // Table 0 transposes by its row number; row 0 carries HOP 02. A RET 01 note replays on every tick
    // with the table transpose of that tick: rows 0, 3, 4, 5, 6, 7 (row 1 and 2 are jumped over).
    auto model = midi_song();
    for (std::uint8_t r = 0; r < state::TABLE_ROWS; ++r) {
        model->tables[0][r].transpose = r;
    }
    model->tables[0][0].fx[0] = fx(FxCommand::Hop, 0x02);
    model->phrases[0][0].fx[0] = fx(FxCommand::Ret, 0x01);
    auto h = test::start_song(*model);
    h->skip(step_frame(1));
    EXPECT_EQ(note_numbers(*h), (std::vector<std::uint8_t>{0x30, 0x33, 0x34, 0x35, 0x36, 0x37}));
}

TEST(EngineSequencer, AChainRowWithoutAPhraseIsSkippedKeepingTheStepCount) {
    auto model = midi_song();
    model->chains[0][0].phrase.reset();
    model->chains[0][1].phrase = 1;
    auto h = test::start_song(*model);
    h->skip(step_frame(3));
    EXPECT_EQ(notes_of(*h, 0x90), (std::vector<Note>{{step_frame(1), 0x51}, {step_frame(2), 0x52}}));
}

TEST(EngineSequencer, AnEmptyCellMovesOnToTheColumnsNextChainAndTheBuiltInPatternFillsTheGap) {
    // Track 0's only chain is on song row 5; starting at row 0 it is silent for step 0 (so the built-in
    // pattern plays its first note, 48, on voice 0) and plays the phrase from step 1 on row 5.
    auto model = midi_song();
    model->song_chains[0][0].reset();
    model->song_chains[5][0] = 0;
    auto h = test::start_song(*model);
    h->skip(step_frame(3));
    EXPECT_EQ(notes_of(*h, 0x90), (std::vector<Note>{{0, 48}, {step_frame(1), 0x31}, {step_frame(2), 0x32}}));
    const auto t = h->latest_telemetry();
    EXPECT_EQ(t->playheads[0].song_row, 5);
    EXPECT_TRUE(t->playheads[0].chain_valid);
    EXPECT_EQ(t->playheads[0].step, 2);
}

TEST(EngineSequencer, ChainTransposeIsClampedToTheNoteRange) {
    struct Case {
        std::uint8_t note, transpose, played;
    };
    for (const Case c : {Case{0x7E, 0x05, 127}, Case{0x02, 0xFB, 0}, Case{0x40, 0xF4, 0x34}}) {
        auto model = midi_song();
        model->phrases[0][0].note = c.note;
        model->chains[0][0].transpose = c.transpose;
        auto h = test::start_song(*model);
        h->render();
        EXPECT_EQ(note_numbers(*h), std::vector<std::uint8_t>{c.played}) << int(c.note) << " " << int(c.transpose);
        EXPECT_EQ(h->engine().track(0).last_note, c.played);
    }
}

TEST(EngineSequencer, ANoteOffStepReleasesAndCountsAsAFiredNote) {
    // Started on song row 1, so song row 0 is empty everywhere and the built-in pattern may play, but
    // only in steps where no track fired: the note-off of step 0 counts, the empty step 1 does not.
    auto model = midi_song();
    model->song_chains[0][0].reset();
    model->song_chains[1][0] = 0;
    model->phrases[0] = {};
    model->phrases[0][0].note = 0x80;
    model->phrases[0][2].note = 0x40;
    model->phrases[0][4].note = 0xFF;
    auto h = test::start_song(*model, 1);
    h->skip(step_frame(5));
    // The pattern notes of steps 1 (63) and 3 (67) come from voices 1 and 3, also on instrument 0.
    EXPECT_EQ(notes_of(*h, 0x90), (std::vector<Note>{{step_frame(1), 63}, {step_frame(2), 0x40}, {step_frame(3), 67}}));
    EXPECT_EQ(notes_of(*h, 0x80), (std::vector<Note>{{step_frame(4), 0x40}}));
}

TEST(EngineSequencer, RetriggerRepeatsOnItsTicksAndLowersTheLevelTo02) {
    struct Case {
        std::uint8_t step_ticks, ret_val;
        std::vector<std::uint64_t> retrigger_ticks;
    };
    const Case cases[] = {
        {6, 0x03, {3}},  // ticks 1-5 run the per-tick work; only 3 is a multiple of 3
        {16, 0x31, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},  // only the low digit counts
    };
    for (const Case& c : cases) {
        auto model = midi_song();
        model->project_params[2] = c.step_ticks;
        model->project_params[3] = c.step_ticks;
        model->phrases[0][0].fx[1] = fx(FxCommand::Ret, c.ret_val);
        auto h = test::start_song(*model);
        float expected_level = 1.0f;
        std::vector<std::uint64_t> expected_frames = {0};
        for (const std::uint64_t tick : c.retrigger_ticks) {
            h->skip_to(tick * TICK);
            expected_level = std::max(expected_level * 0.84f, 0.2f);
            EXPECT_FLOAT_EQ(h->engine().voice(0).step_modifiers().retrig_level, expected_level) << "tick " << tick;
            expected_frames.push_back(tick * TICK - 1);
        }
        h->skip_to(c.step_ticks * TICK + 1);
        std::vector<std::uint64_t> frames;
        for (const auto& n : notes_of(*h, 0x90)) {
            frames.push_back(n.frame);
        }
        expected_frames.push_back(c.step_ticks * TICK - 1);  // step 1's own note
        EXPECT_EQ(frames, expected_frames) << int(c.ret_val);
        EXPECT_EQ(h->engine().voice(0).step_modifiers().retrig_level, 1.0f) << "the next step resets it";
    }
}

TEST(EngineSequencer, KillSendsTheNoteOffOnItsTickAndNeverBeyondTheStep) {
    struct Case {
        std::uint8_t val;
        std::vector<Note> offs;
    };
    const Case cases[] = {{0x03, {{3 * TICK - 1, 0x30}}}, {0x07, {}}, {0x00, {{TICK - 1, 0x30}}}};
    for (const Case& c : cases) {
        auto model = midi_song();
        model->phrases[0][0].fx[2] = fx(FxCommand::Kil, c.val);
        model->phrases[0][1].note.reset();
        auto h = test::start_song(*model);
        h->skip(step_frame(2));
        EXPECT_EQ(notes_of(*h, 0x80), c.offs) << int(c.val);
    }
}

TEST(EngineSequencer, RetriggerArpeggioAndKillEndWithTheirStepEvenBeforeASilentRow) {
    // Groove 8/4: step F (odd) lasts 4 ticks, the silent step 16 after it 8, so a KIL 06 that cannot
    // fire on step F would fire on tick 6 of step 16 if it outlived its step. Song row 1 holds chain 1,
    // which names no phrase: step 16 is silent and step 17 is back on row 0 with note 0x31.
    struct Case {
        const char* what;
        FxSlot slot;
    };
    const Case cases[] = {
        {"RET 01", fx(FxCommand::Ret, 0x01)},
        {"ARP 47", fx(FxCommand::Arp, 0x47)},
        {"KIL 06", fx(FxCommand::Kil, 0x06)},
    };
    // Even steps are 8 ticks, odd ones 4: step n starts on tick 12 (n / 2) + 8 (n % 2).
    const auto start_of = [](std::uint64_t n) { return (12 * (n / 2) + 8 * (n % 2)) * TICK - 1; };
    for (const Case& c : cases) {
        auto model = midi_song();
        model->project_params[2] = 8;
        model->project_params[3] = 4;
        model->song_chains[1][0] = 1;
        model->phrases[0][15].fx[0] = c.slot;
        auto h = test::start_song(*model);
        h->skip_to(start_of(16) + 4 * TICK);
        const synth::StepModifiers& m = h->engine().voice(0).step_modifiers();
        EXPECT_FALSE(m.arp_on) << c.what;
        EXPECT_EQ(m.arp_step, 0) << c.what;
        EXPECT_EQ(m.retrig_period, 0) << c.what;
        EXPECT_EQ(m.kill_tick, 0) << c.what;
        EXPECT_EQ(m.retrig_level, 1.0f) << c.what;
        h->skip_to(start_of(17) + 1);
        std::vector<Note> in_silent_step;
        for (const std::uint8_t kind : {0x90, 0x80}) {
            for (const Note& n : notes_of(*h, kind)) {
                if (n.frame > start_of(16)) {
                    in_silent_step.push_back(n);
                }
            }
        }
        // Step 17's note replaces step F's: the note-off of 0x3F and the note-on of 0x31, nothing before.
        EXPECT_EQ(in_silent_step, (std::vector<Note>{{start_of(17), 0x31}, {start_of(17), 0x3F}})) << c.what;
    }
}

// Track 0 plays one note on step 0 through instrument 1, a resonant saw with sends on every bus.
std::unique_ptr<state::TrackerModel> one_note_song() {
    auto model = std::make_unique<state::TrackerModel>();
    model->bpm = 120.0f;
    state::InstrumentSlot& inst = model->instruments[1];
    inst.param_a = 0x01;  // WAVE SAW
    inst.cutoff = 0x90;
    inst.resonance = 0x20;
    inst.send_chorus = 0x30;
    inst.send_delay = 0x30;
    inst.send_reverb = 0x40;
    model->mixer[0] = {.volume = 0xC0, .pan = 0x80, .send_chorus = 0x10, .send_delay = 0x20, .send_reverb = 0x10};
    model->song_chains[0][0] = 0;
    model->chains[0][0].phrase = 0;
    model->phrases[0][0] = {.note = 0x3C, .velocity = 0x70, .instrument = 1, .fx = {}};
    return model;
}

TEST(EngineSequencer, StepAndTableEffectsSoundExactlyLikeTheSettingsTheyReplace) {
    // Each override stands in for one factor of the sound: VOL for the amplitude factor (so VOL x with
    // the amp at FF multiplies exactly as amp x does), CUT, RES and PAN for the instrument's bytes as
    // x/255, CHO, DLY and REV for the whole send (as a strip send x with no instrument share). A table
    // row's velocity is a VOL, its effects apply as the step's do. Stems and master must match bit for bit.
    using Edit = void (*)(state::TrackerModel&);
    struct Case {
        const char* what;
        Edit with_effect;
        Edit with_setting;
    };
    static constexpr auto step_fx = [](state::TrackerModel& m, FxCommand command, std::uint8_t val) {
        m.phrases[0][0].fx[1] = fx(command, val);
    };
    const Case cases[] = {
        {"VOL 40",
         [](state::TrackerModel& m) {
             m.instruments[1].amp = 0xFF;
             step_fx(m, FxCommand::Vol, 0x40);
         },
         [](state::TrackerModel& m) { m.instruments[1].amp = 0x40; }},
        {"CUT 50", [](state::TrackerModel& m) { step_fx(m, FxCommand::Cut, 0x50); },
         [](state::TrackerModel& m) { m.instruments[1].cutoff = 0x50; }},
        {"RES C0", [](state::TrackerModel& m) { step_fx(m, FxCommand::Res, 0xC0); },
         [](state::TrackerModel& m) { m.instruments[1].resonance = 0xC0; }},
        {"PAN 30", [](state::TrackerModel& m) { step_fx(m, FxCommand::Pan, 0x30); },
         [](state::TrackerModel& m) { m.instruments[1].pan = 0x30; }},
        {"CHO 90", [](state::TrackerModel& m) { step_fx(m, FxCommand::Cho, 0x90); },
         [](state::TrackerModel& m) {
             m.instruments[1].send_chorus = 0x00;
             m.mixer[0].send_chorus = 0x90;
         }},
        {"DLY 90", [](state::TrackerModel& m) { step_fx(m, FxCommand::Dly, 0x90); },
         [](state::TrackerModel& m) {
             m.instruments[1].send_delay = 0x00;
             m.mixer[0].send_delay = 0x90;
         }},
        {"REV A0", [](state::TrackerModel& m) { step_fx(m, FxCommand::Rev, 0xA0); },
         [](state::TrackerModel& m) {
             m.instruments[1].send_reverb = 0x00;
             m.mixer[0].send_reverb = 0xA0;
         }},
        {"table velocity 40",
         [](state::TrackerModel& m) {
             m.instruments[1].amp = 0xFF;
             m.tables[1][0].velocity = 0x40;
         },
         [](state::TrackerModel& m) { m.instruments[1].amp = 0x40; }},
        {"table PAN 30", [](state::TrackerModel& m) { m.tables[1][0].fx[2] = fx(FxCommand::Pan, 0x30); },
         [](state::TrackerModel& m) { m.instruments[1].pan = 0x30; }},
    };
    auto plain_model = one_note_song();
    auto plain = test::start_song(*plain_model);
    std::vector<RenderedFrame> reference;
    // Four steps: the delay (3/16 at 120 bpm, 18000 frames) has returned the note by then.
    for (std::uint64_t i = 0; i < 4 * STEP; ++i) {
        reference.push_back(plain->render());
    }
    for (const Case& c : cases) {
        auto effect_model = one_note_song();
        c.with_effect(*effect_model);
        auto setting_model = one_note_song();
        c.with_setting(*setting_model);
        auto with_effect = test::start_song(*effect_model);
        auto with_setting = test::start_song(*setting_model);
        bool same = true;
        bool changed = false;
        for (std::size_t i = 0; i < reference.size() && same; ++i) {
            const RenderedFrame a = with_effect->render();
            const RenderedFrame b = with_setting->render();
            same = std::memcmp(&a, &b, sizeof a) == 0;
            EXPECT_TRUE(same) << c.what << " differs from its setting from frame " << i;
            changed = changed || std::memcmp(&a, &reference[i], sizeof a) != 0;
        }
        EXPECT_TRUE(!same || changed) << c.what << " must change the sound";
    }
}

TEST(EngineSequencer, TableRowsAdvanceEveryTableTicTicksAndApplyTheirEffects) {
    // Table 0 transposes by its row number; row 2 adds PIT 0C, row 3 PAN 40. A RET 01 note replays on
    // ticks 1-5 with the table as it stands on that tick (the table steps before the retrigger). The
    // row advances once table_tick reaches table_tic (0 counts as 1), counting the per-tick ticks only:
    //   tic 1: rows 0 1 2 3 4 5 -> 30 31 3E 3F 40 41 (from row 2 on, 12 higher)
    //   tic 2: rows 0 0 1 1 2 2 -> 30 30 31 31 3E 3E
    //   tic 3: rows 0 0 0 1 1 1 -> 30 30 30 31 31 31
    // Only at tic 1 does row 3 come, so only then does the PAN override send CC 10 = round(64/255 x 127)
    // = 32 after the instrument's own 0x80 / 2 = 64 of the first note.
    struct Case {
        std::uint8_t table_tic;
        std::vector<std::uint8_t> notes;
        std::vector<std::uint8_t> pan_values;
    };
    const Case cases[] = {
        {0, {0x30, 0x31, 0x3E, 0x3F, 0x40, 0x41}, {64, 32}},
        {1, {0x30, 0x31, 0x3E, 0x3F, 0x40, 0x41}, {64, 32}},
        {2, {0x30, 0x30, 0x31, 0x31, 0x3E, 0x3E}, {64}},
        {3, {0x30, 0x30, 0x30, 0x31, 0x31, 0x31}, {64}},
    };
    for (const Case& c : cases) {
        auto model = midi_song();
        model->instruments[0].table_tic = c.table_tic;
        for (std::uint8_t r = 0; r < state::TABLE_ROWS; ++r) {
            model->tables[0][r].transpose = r;
        }
        model->tables[0][2].fx[0] = fx(FxCommand::Pit, 0x0C);
        model->tables[0][3].fx[1] = fx(FxCommand::Pan, 0x40);
        model->phrases[0][0].fx[0] = fx(FxCommand::Ret, 0x01);
        auto h = test::start_song(*model);
        h->skip(step_frame(1));
        std::vector<Note> expected;
        for (std::size_t tick = 0; tick < c.notes.size(); ++tick) {
            expected.push_back({tick == 0 ? 0 : tick * TICK - 1, c.notes[tick]});
        }
        EXPECT_EQ(notes_of(*h, 0x90), expected) << "table_tic " << int(c.table_tic);
        std::vector<std::uint8_t> pans;
        for (const auto& m : h->midi_of(0xB0)) {
            if (m.packet.bytes[1] == 10) {
                pans.push_back(m.packet.bytes[2]);
            }
        }
        EXPECT_EQ(pans, c.pan_values) << "table_tic " << int(c.table_tic);
    }
}

// The frequency of a steady tone over frames [begin, end), from its first to its last rising zero
// crossing (each placed between its two samples).
double crossing_frequency(const std::vector<float>& x, std::size_t begin, std::size_t end) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = begin + 1; i < end; ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            first = first < 0.0 ? at : first;
            last = at;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * 48000.0 / (last - first);
}

TEST(EngineSequencer, ArpeggioCyclesItsThreeNotesTickByTick) {
    // ARP 37 on a held A4 (a plain sine: FM, algorithm 0, index 0): the step starts on offset 0 and each
    // of its ticks 1-5 moves on to the next of 0, 3, 7, so ticks 0-5 sound 440, 523.25, 659.26 Hz twice;
    // the next step (no note) ends the arpeggio and the note goes on at 440 Hz.
    auto model = std::make_unique<state::TrackerModel>();
    model->bpm = 120.0f;
    model->instruments[1] = test::steady_instrument(static_cast<std::uint8_t>(state::InstrumentEngineKind::Fm));
    model->instruments[1].param_a = 0x00;
    model->instruments[1].param_b = 0x00;
    model->instruments[1].param_c = 0x00;
    model->instruments[1].param_d = 0x00;
    model->song_chains[0][0] = 0;
    model->chains[0][0].phrase = 0;
    model->phrases[0][0] = {.note = 0x45, .velocity = 0x40, .instrument = 1, .fx = {fx(FxCommand::Arp, 0x37)}};
    auto h = test::start_song(*model);
    std::vector<float> left;
    for (std::uint64_t i = 0; i < 12 * TICK; ++i) {
        left.push_back(h->render().stems[0][0]);
    }
    const double semitones[] = {0, 3, 7, 0, 3, 7, 0, 0, 0, 0, 0, 0};
    for (std::size_t tick = 0; tick < 12; ++tick) {
        // Tick t starts on frame 1000 t - 1; the middle of it is clear of both changes.
        const double hz = crossing_frequency(left, tick * TICK + 100, tick * TICK + 900);
        const double expected = 440.0 * std::pow(2.0, semitones[tick] / 12.0);
        EXPECT_NEAR(hz, expected, expected * 1e-3) << "tick " << tick;
    }
}

TEST(EngineSequencer, AnEmptySongRunsTheBuiltInPatternAcrossTheVoices) {
    EngineHarness h;
    h.send(state::Transport{.start_row = 0, .playing = true});
    std::array<std::uint64_t, state::NUM_TRACKS> first_sound{};
    first_sound.fill(0);
    std::array<bool, state::NUM_TRACKS> heard{};
    while (h.frames_rendered() < 16 * STEP) {
        const std::uint64_t frame = h.frames_rendered();
        const RenderedFrame out = h.render();
        for (std::size_t j = 0; j < state::NUM_TRACKS; ++j) {
            if (!heard[j] && (out.stems[j][0] != 0.0f || out.stems[j][1] != 0.0f)) {
                heard[j] = true;
                first_sound[j] = frame;
            }
        }
    }
    for (std::size_t j = 0; j < state::NUM_TRACKS; ++j) {
        ASSERT_TRUE(heard[j]) << j;
        EXPECT_GE(first_sound[j], step_frame(j)) << j;
        EXPECT_LE(first_sound[j], step_frame(j) + 2) << j;
    }
    // Step 0 plays note 48 at 0.65, step 1 note 63 at 0.45 (minor pentatonic, accent every fourth step).
    EXPECT_FLOAT_EQ(h.engine().voice(0).stage().note, 48.0f);
    EXPECT_FLOAT_EQ(h.engine().voice(0).stage().velocity, 0.65f);
    EXPECT_FLOAT_EQ(h.engine().voice(1).stage().note, 63.0f);
    EXPECT_FLOAT_EQ(h.engine().voice(1).stage().velocity, 0.45f);
    EXPECT_FLOAT_EQ(h.engine().voice(4).stage().note, 58.0f);
}

TEST(EngineSequencer, SlideVibratoAmpAndLimitChangeNothingAudible) {
    auto reference_model = test::demo_model();
    reference_model->bpm = 120.0f;
    auto reference = test::start_song(*reference_model);
    std::vector<RenderedFrame> expected;
    for (int i = 0; i < 3 * 6000; ++i) {
        expected.push_back(reference->render());
    }
    for (const FxCommand command : {FxCommand::Sli, FxCommand::Vib, FxCommand::Amp, FxCommand::Lim}) {
        auto model = test::demo_model();
        model->bpm = 120.0f;
        for (std::uint8_t p = 1; p < 4; ++p) {
            for (auto& step : model->phrases[p]) {
                step.fx[2] = fx(command, 0xFF);
            }
        }
        model->tables[1][0].fx[0] = fx(command, 0x37);
        auto h = test::start_song(*model);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const RenderedFrame out = h->render();
            ASSERT_EQ(std::memcmp(&out, &expected[i], sizeof out), 0)
                << state::fx_command_name(*fx(command, 0).cmd) << " frame " << i;
        }
    }
}

}  // namespace
}  // namespace quillmoth::audio
