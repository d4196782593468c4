// The demonstration song's content, checked against hand-read values, and that it touches nothing else.
#include "state/tracker_model.hpp"
#include "support/song_record_fields.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace quillmoth::state {
namespace {

using test::record_fields;

// Each caller gets its own freshly constructed model with the demonstration applied on top, so
// tests share no state. Whatever the populate call leaves alone still holds its constructed value,
// which is why the tests below can also check defaults. The last test builds its model itself,
// because its markers must be in place before the populate call.
std::unique_ptr<TrackerModel> demo_model() {
    auto m = std::make_unique<TrackerModel>();
    m->populate_default_arrangement();
    return m;
}

// The cast turns the enumerator into the byte that the slot stores, so expected effects can be
// written by command name. Columns not listed in an expected step stay value-initialized, and so
// must be empty in the model too.
FxSlot fx(FxCommand cmd, std::uint8_t val) { return {static_cast<std::uint8_t>(cmd), val}; }

TEST(DefaultArrangement, SongGridAndChains) {
    const auto m = demo_model();
    // The whole grid is walked, not just the filled corner, so a stray cell anywhere fails. Inside
    // the 4 by 4 corner a cell holds its own column number: row 2, track 3 expects chain 3. Track
    // 0 expects a present zero, which is different from the empty value expected outside the
    // corner.
    for (std::size_t row = 0; row < NUM_SONG_ROWS; ++row) {
        for (std::size_t track = 0; track < NUM_TRACKS; ++track) {
            const OptByte expected = row < 4 && track < 4 ? OptByte{static_cast<std::uint8_t>(track)} : OptByte{};
            EXPECT_EQ(m->song_chains[row][track], expected) << "row " << row << " track " << track;
        }
    }
    // Samples of the pattern in which chain N plays phrase N on rows 0 and 1, then stops. Chain
    // 0x0F is the last one filled, so 0x10 must be empty from row 0. In the phrase column 0x00
    // means phrase zero and {} means no phrase.
    const std::tuple<int, int, OptByte> rows[] = {
        {0x00, 0, 0x00}, {0x00, 1, 0x00}, {0x00, 2, {}}, {0x03, 1, 0x03},
        {0x0A, 0, 0x0A}, {0x0F, 1, 0x0F}, {0x0F, 2, {}}, {0x10, 0, {}},
    };
    for (const auto& [chain, row, phrase] : rows) {
        EXPECT_EQ(m->chains[chain][row].phrase, phrase) << "chain " << chain << " row " << row;
        EXPECT_EQ(m->chains[chain][row].transpose, 0);
    }
}

TEST(DefaultArrangement, PhraseStepsWithTheirEffects) {
    const auto m = demo_model();
    struct Case {
        int phrase, step;
        PhraseStep expected;
    };
    using enum FxCommand;
    // The expected values run note, velocity, instrument, effects. The entry for phrase 0x01 step
    // 0x6 therefore reads note 0x30, velocity 0x6E, instrument 0x01 and a Cut of 0xC8 in the first
    // effect column. Effect order matters, since each one is compared in its own column. Entries
    // with {} pin steps that must stay blank, including the first step after the last filled
    // phrase.
    const Case cases[] = {
        {0x00, 0x0, {0x30, 0x76, 0x00, {}}},
        {0x00, 0xF, {0x3F, 0x76, 0x00, {}}},
        {0x01, 0x1, {}},
        {0x01, 0x6, {0x30, 0x6E, 0x01, {fx(Cut, 0xC8)}}},
        {0x02, 0x8, {0x3F, 0x5C, 0x02, {fx(Arp, 0x47)}}},
        {0x03, 0xE, {0x3E, 0x58, 0x03, {fx(Pan, 0xA0)}}},
        {0x04, 0x8, {0x41, 0x60, 0x04, {fx(Arp, 0x38), fx(Pan, 0x48)}}},
        {0x05, 0x0, {}},
        {0x05, 0xF, {0x46, 0x58, 0x05, {fx(Arp, 0x47), fx(Cut, 0xE9)}}},
        {0x06, 0x6, {0x3C, 0x64, 0x06, {fx(Pit, 0xFE), fx(Cut, 0xA8)}}},
        {0x07, 0xC, {0x37, 0x58, 0x07, {fx(Cut, 0xE4), fx(Pan, 0x40)}}},
        {0x08, 0x8, {0x38, 0x58, 0x08, {fx(Cut, 0xC8), fx(Pan, 0x80)}}},
        {0x09, 0x4, {0x3A, 0x58, 0x09, {fx(Cut, 0xA8), fx(Pan, 0xC0)}}},
        {0x0A, 0xE, {0x24, 0x7C, 0x0A, {fx(Vol, 0xB0), fx(Cut, 0x98)}}},
        {0x0B, 0x3, {0x33, 0x74, 0x0B, {}}},
        {0x0B, 0xF, {0x3F, 0x74, 0x0B, {fx(Ret, 0x12)}}},
        {0x0C, 0x7, {0x44, 0x60, 0x0C, {fx(Vol, 0x50), fx(Ret, 0x12)}}},
        {0x0C, 0xE, {0x44, 0x60, 0x0C, {fx(Vol, 0xD8), fx(Pan, 0x68)}}},
        {0x0D, 0x3, {0x37, 0x64, 0x0D, {fx(Vol, 0xC8), fx(Cut, 0xA8)}}},
        {0x0D, 0x0, {}},
        {0x0E, 0xA, {0x4A, 0x58, 0x0E, {fx(Arp, 0x0C), fx(Pan, 0xD0)}}},
        {0x0F, 0x0, {0x3C, 0x58, 0x0F, {fx(Cut, 0x50), fx(Res, 0x90)}}},
        {0x0F, 0xF, {0x48, 0x58, 0x0F, {fx(Hop, 0x00), fx(Vol, 0xB0)}}},
        {0x10, 0x0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(record_fields(m->phrases[c.phrase][c.step]), record_fields(c.expected))
            << "phrase " << c.phrase << " step " << c.step;
    }
    // Steps per phrase: 16, 6, 2, 4, 8, 8, 5, 4, 4, 4, 5, 16, 16, 4, 8, 5.
    const int listed[] = {16, 6, 2, 4, 8, 8, 5, 4, 4, 4, 5, 16, 16, 4, 8, 5};
    // The cases above only sample steps, so this count catches a note that is missing or added
    // elsewhere in a phrase. Phrase 0x02, for example, must have exactly 2 steps with a note.
    // Adding or removing a note in the demonstration means changing this list and the total of 115
    // in the last test.
    for (int p = 0; p < 16; ++p) {
        int notes = 0;
        for (const auto& step : m->phrases[p])
            notes += step.note ? 1 : 0;
        EXPECT_EQ(notes, listed[p]) << "phrase " << p;
    }
}

TEST(DefaultArrangement, EveryInstrumentRow) {
    const auto m = demo_model();
    struct Row {
        int engine, param_a, param_b, param_c, param_d, filter_type, cutoff, resonance, amp, pan;
        // The first modulator is compared whole, but only one byte each of the second and third:
        // index 1 for env2_amount and index 0 for lfo1_dest. Complete rows for those two are
        // checked after the loop on chosen instruments.
        std::array<std::uint8_t, 5> env1;
        std::uint8_t env2_amount, lfo1_dest;
    };
    const Row rows[16] = {
        {4, 0x06, 0x00, 0xFF, 0x80, 0, 0xEC, 0x18, 0xE0, 0x80, {0x01, 0xFF, 0x00, 0x80, 0xE4}, 0x60, 0x03},
        {0, 0x01, 0x80, 0x20, 0x00, 0, 0x88, 0x58, 0xC8, 0x80, {0x01, 0xFF, 0x02, 0x44, 0x64}, 0x88, 0x03},
        {1, 0x01, 0x01, 0x58, 0x20, 0, 0xCC, 0x18, 0xB0, 0x6C, {0x01, 0xFF, 0x02, 0x44, 0x64}, 0x88, 0x03},
        {3, 0x02, 0x68, 0x48, 0xC8, 0, 0xC4, 0x20, 0xAC, 0x94, {0x01, 0xFF, 0x02, 0x44, 0x64}, 0x88, 0x03},
        {0, 0x00, 0x40, 0x00, 0x00, 0, 0xE8, 0x20, 0xB8, 0x58, {0x01, 0xFF, 0x02, 0x44, 0x64}, 0x88, 0x03},
        {5, 0x00, 0x10, 0x40, 0x58, 0, 0xC8, 0x24, 0xB8, 0x80, {0x01, 0xFF, 0x02, 0x44, 0x64}, 0x88, 0x03},
        {2, 0x01, 0x78, 0x90, 0x58, 2, 0xC0, 0x50, 0xC4, 0x68, {0x01, 0xFF, 0x02, 0x44, 0x64}, 0x88, 0x03},
        {3, 0x02, 0x70, 0x58, 0xC8, 0, 0xB4, 0x24, 0xB4, 0x60, {0x01, 0xFF, 0x18, 0x60, 0x86}, 0x60, 0x05},
        {3, 0x04, 0x68, 0x48, 0xD8, 0, 0xBC, 0x24, 0xB4, 0x80, {0x01, 0xFF, 0x18, 0x60, 0x86}, 0x60, 0x05},
        {3, 0x00, 0x88, 0x60, 0xE0, 0, 0xC8, 0x28, 0xB4, 0xA0, {0x01, 0xFF, 0x18, 0x60, 0x86}, 0x60, 0x05},
        {2, 0x02, 0x90, 0x30, 0x28, 0, 0x98, 0x40, 0xEC, 0x80, {0x01, 0xFF, 0x01, 0x1E, 0x02}, 0xE0, 0x03},
        {4, 0x06, 0x00, 0xFF, 0x80, 0, 0xE8, 0x20, 0xE0, 0x84, {0x01, 0xFF, 0x00, 0x80, 0xE4}, 0x60, 0x03},
        {0, 0x04, 0x80, 0x00, 0x00, 1, 0xDC, 0x30, 0xA8, 0x98, {0x01, 0xFF, 0x01, 0x1E, 0x02}, 0x60, 0x03},
        {4, 0x06, 0x10, 0xFF, 0x80, 0, 0xE0, 0x28, 0xD8, 0x64, {0x01, 0xFF, 0x00, 0x80, 0xE4}, 0x60, 0x03},
        {4, 0x00, 0x20, 0xFF, 0x80, 0, 0xE8, 0x20, 0xD8, 0x80, {0x01, 0xFF, 0x00, 0x80, 0xE4}, 0x60, 0x03},
        {3, 0x07, 0x98, 0x50, 0xE8, 3, 0xC0, 0x68, 0xB8, 0xB8, {0x01, 0xFF, 0x02, 0x44, 0x64}, 0x88, 0x03},
    };
    for (int i = 0; i < 16; ++i) {
        // Adds the instrument number to any failure in this pass, so the assertions below need no
        // message of their own.
        SCOPED_TRACE(testing::Message() << "instrument " << i);
        const auto& s = m->instruments[i];
        const auto& r = rows[i];
        EXPECT_EQ(std::tuple(s.engine, s.param_a, s.param_b, s.param_c, s.param_d),
                  std::tuple(r.engine, r.param_a, r.param_b, r.param_c, r.param_d));
        EXPECT_EQ(std::tuple(s.filter_type, s.cutoff, s.resonance, s.amp, s.pan),
                  std::tuple(r.filter_type, r.cutoff, r.resonance, r.amp, r.pan));
        EXPECT_EQ(s.modulators[0], r.env1);
        EXPECT_EQ(s.modulators[1][1], r.env2_amount);
        EXPECT_EQ(s.modulators[2][0], r.lfo1_dest);
        // The fourth modulator is the same for all sixteen instruments, so it has no column in the
        // table. The extra parentheses are needed because the preprocessor would otherwise split
        // the macro argument at the commas inside the braces.
        EXPECT_EQ(s.modulators[3], (std::array<std::uint8_t, 5>{0x02, 0x30, 0x01, 0x10, 0x00}));
        // These five values come from constructing the model, not from the demonstration: the last
        // test shows that populating leaves the same fields as it found them. A changed instrument
        // default would therefore fail here.
        EXPECT_EQ(std::tuple(s.transpose, s.table_tic, s.send_chorus, s.send_delay, s.send_reverb),
                  std::tuple(0x00, 0x01, 0x20, 0x18, 0x30));
    }
    // Whole rows where the shared sets differ beyond the bytes above.
    EXPECT_EQ(m->instruments[0x0A].modulators[1], (std::array<std::uint8_t, 5>{0x03, 0xE0, 0x00, 0x14, 0x01}));
    // Agrees with the table: instrument 0x07 lists 0x05 as lfo1_dest, which is the first byte
    // here.
    EXPECT_EQ(m->instruments[0x07].modulators[2], (std::array<std::uint8_t, 5>{0x05, 0x58, 0x00, 0x24, 0x00}));
    EXPECT_EQ(m->instruments[0x01].modulators[1], (std::array<std::uint8_t, 5>{0x02, 0x88, 0x02, 0x30, 0x22}));
    // Slot 0x10 is the first one past the sixteen demonstration instruments and must still equal a
    // default slot.
    EXPECT_EQ(record_fields(m->instruments[0x10]), record_fields(InstrumentSlot{}));
}

TEST(DefaultArrangement, MixerSendsAndTrackEffects) {
    const auto m = demo_model();
    const std::array<std::uint8_t, 3> sends[4] = {
        {0x00, 0x0C, 0x18}, {0x0C, 0x00, 0x08}, {0x4C, 0x38, 0x44}, {0x3C, 0x58, 0x5C}};
    for (int t = 0; t < 4; ++t) {
        const auto& strip = m->mixer[t];
        EXPECT_EQ((std::array{strip.send_chorus, strip.send_delay, strip.send_reverb}), sends[t]) << "track " << t;
        // Only the three sends belong to the demonstration. Volume, pan, mute and solo are the
        // values a new model starts with.
        EXPECT_EQ(std::tuple(strip.volume, strip.pan, strip.mute, strip.solo), std::tuple(0xD8, 0x80, false, false));
    }
    EXPECT_EQ(record_fields(m->mixer[4]), record_fields(ChannelStrip{}));

    const TrackFxParams params[4] = {
        {0x94, 0x7C, 0x92, 0x58, 0x0C, 0xFF, 0xFF, 0xB0, 0x98, 0x78, 0x24, 0x00},
        {0x9C, 0x84, 0x74, 0x40, 0x18, 0xFF, 0xFF, 0xB0, 0xA4, 0x68, 0x30, 0x00},
        {0x78, 0x8C, 0x8E, 0x68, 0x06, 0xFF, 0xFF, 0xA0, 0xB8, 0x48, 0x38, 0x00},
        {0x74, 0x88, 0x96, 0x78, 0x08, 0xFF, 0xFF, 0xA0, 0xB8, 0x40, 0x40, 0x00},
    };
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(m->track_fx[t].params, params[t]) << "track " << t;
    // Four tracks receive their own effect settings; the fifth entry keeps the defaults.
    EXPECT_EQ(m->track_fx[4].params, DEFAULT_TRACK_FX_PARAMS);
}

// Over a model full of other data, only the demonstration's cells, rows, steps, instrument fields,
// sends and effect slots change.
TEST(DefaultArrangement, ChangesOnlyTheListedContent) {
    auto m = std::make_unique<TrackerModel>();
    // The markers must differ from everything the demonstration writes, because the counts below
    // detect a write only by a changed value. A step written with exactly these fields would go
    // uncounted. The same holds for phrase 0x99 and chain 0xEE, which lie outside the 0x00 to 0x0F
    // and 0 to 3 that get written.
    const PhraseStep marker_step{.note = 0x11,
                                 .velocity = 0x22,
                                 .instrument = 0x33,
                                 .fx = {fx(FxCommand::Kil, 1), fx(FxCommand::Dly, 2), fx(FxCommand::Rev, 3)}};
    const ChainRow marker_row{.phrase = 0x99, .transpose = 0x05};
    for (auto& row : m->song_chains)
        row.fill(std::uint8_t{0xEE});
    for (auto& chain : m->chains)
        chain.fill(marker_row);
    for (auto& phrase : m->phrases)
        phrase.fill(marker_step);
    for (auto& slot : m->instruments) {
        slot.transpose = 0x07;
        slot.table_tic = 0x03;
        slot.send_chorus = slot.send_delay = slot.send_reverb = 0x01;
        // Unlike the fields above, cutoff is overwritten for the first sixteen instruments, so
        // this marker shows where the writing stops.
        slot.cutoff = 0x02;
    }
    m->tables[0][0].transpose = 0x0C;
    for (auto& strip : m->mixer)
        strip = {.volume = 0x10,
                 .pan = 0x20,
                 .mute = true,
                 .solo = true,
                 .send_chorus = 1,
                 .send_delay = 2,
                 .send_reverb = 3};
    for (auto& slot : m->track_fx)
        slot.params.fill(0x42);
    m->global_fx.fill(0x24);
    m->theme.rgb[0] = {1, 2, 3};
    m->project_name = "MY SONG";
    m->bpm = 99.0f;
    m->project_params[0] = 0x63;
    m->active_screen = ScreenId::Table;
    m->song_cursor_row = 7;
    m->active_instrument = 0x21;

    m->populate_default_arrangement();

    int changed_cells = 0;
    for (const auto& row : m->song_chains) {
        for (const auto& cell : row)
            changed_cells += cell != OptByte{0xEE} ? 1 : 0;
    }
    // 4 rows by 4 tracks.
    EXPECT_EQ(changed_cells, 16);
    int changed_chain_rows = 0;
    for (const auto& chain : m->chains) {
        for (const auto& row : chain)
            changed_chain_rows += record_fields(row) != record_fields(marker_row) ? 1 : 0;
    }
    // 16 chains with 2 rows each.
    EXPECT_EQ(changed_chain_rows, 32);
    int changed_steps = 0;
    for (const auto& phrase : m->phrases) {
        for (const auto& step : phrase)
            changed_steps += record_fields(step) != record_fields(marker_step) ? 1 : 0;
    }
    EXPECT_EQ(changed_steps, 115);  // the listed steps of phrases 00-0F

    // The next four checks look just past the written areas: the row below the filled grid corner,
    // the third row of a filled chain, the first unfilled chain, and a blank step inside a filled
    // phrase. That last one shows that unlisted steps are skipped, not cleared.
    EXPECT_EQ(m->song_chains[4][0], OptByte{0xEE});
    EXPECT_EQ(record_fields(m->chains[0x00][2]), record_fields(marker_row));
    EXPECT_EQ(record_fields(m->chains[0x10][0]), record_fields(marker_row));
    EXPECT_EQ(record_fields(m->phrases[0x01][1]), record_fields(marker_step));
    // A listed step is written whole: its unlisted effect column is empty afterwards.
    EXPECT_FALSE(m->phrases[0x06][0].fx[2].cmd.has_value());
    for (int i = 0; i < 64; ++i) {
        const auto& slot = m->instruments[i];
        EXPECT_EQ(std::tuple(slot.transpose, slot.table_tic, slot.send_chorus, slot.send_delay, slot.send_reverb),
                  std::tuple(0x07, 0x03, 0x01, 0x01, 0x01));
        if (i >= 16) {
            EXPECT_EQ(slot.cutoff, 0x02) << "instrument " << i;
        }
    }
    EXPECT_EQ(m->instruments[0x00].cutoff, 0xEC);
    EXPECT_EQ(m->tables[0][0].transpose, 0x0C);
    // Strip 0 is written only in part: its send_delay changes from the marker 2 to 0x0C, while
    // volume, pan, mute and solo keep their markers. Strip 4 keeps even its send.
    EXPECT_EQ(std::tuple(m->mixer[0].volume, m->mixer[0].pan, m->mixer[0].mute, m->mixer[0].solo),
              std::tuple(0x10, 0x20, true, true));
    EXPECT_EQ(m->mixer[0].send_delay, 0x0C);
    EXPECT_EQ(m->mixer[4].send_delay, 2);
    EXPECT_EQ(m->track_fx[4].params[0], 0x42);
    EXPECT_EQ(m->global_fx[0], 0x24);
    EXPECT_EQ(m->theme.rgb[0], (Rgb{1, 2, 3}));
    EXPECT_EQ(m->project_name, "MY SONG");
    EXPECT_FLOAT_EQ(m->bpm, 99.0f);
    EXPECT_EQ(m->project_params[0], 0x63);
    EXPECT_EQ(m->active_screen, ScreenId::Table);
    EXPECT_EQ(m->song_cursor_row, 7u);
    EXPECT_EQ(m->active_instrument, 0x21);
    // Populating edits the model directly and leaves no commands queued.
    EXPECT_TRUE(m->pending_commands.empty());
}

}  // namespace
}  // namespace quillmoth::state
