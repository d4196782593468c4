// The engine commands the model queues: per-screen mirroring, the full mirror, transport, previews, auto-slice.
#include "state/tracker_model.hpp"
#include "support/song_record_fields.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <variant>

namespace quillmoth::state {
namespace {

using S = ScreenId;
using test::record_fields;

// The numbers in the expected lists are positions in the EngineCommand variant, for example 1 for
// SetTempo and 5 for SetInstrument. Reordering the variant changes them even when the behaviour
// stays the same.
std::vector<std::size_t> tags_of(const std::vector<state::EngineCommand>& commands) {
    std::vector<std::size_t> tags;
    for (const auto& c : commands)
        tags.push_back(c.index());
    return tags;
}

// The screens get cursors and records with values unlike each other, so a command built from the
// wrong cursor or the wrong list shows up in the checks.
TEST(SyncCellToAudio, SendsTheWholeRecordUnderTheCursor) {
    auto m = std::make_unique<TrackerModel>();
    m->song_cursor_row = 9;
    m->song_cursor_track = 14;
    m->song_chains[9][14] = 0x3A;
    m->active_chain = 0xC1;
    m->chain_cursor_row = 13;
    m->chains[0xC1][13] = {0x44, 0xF4};
    m->active_phrase = 0xFE;
    m->phrase_cursor_step = 15;
    m->phrases[0xFE][15] = {
        .note = 0x48, .velocity = {}, .instrument = 3, .fx = {FxSlot{}, FxSlot{0x12, 0x40}, FxSlot{}}};
    // Serves two screens: Instrument and Modulators both send this slot, because the modulators
    // are part of the instrument record.
    m->active_instrument = 0x3D;
    m->instruments[0x3D].cutoff = 0x12;
    m->active_table = 0x22;
    m->table_cursor_row = 6;
    m->tables[0x22][6].velocity = 0x33;
    m->active_track = 10;
    m->track_fx[10].params[11] = 0x5A;
    m->mixer_cursor_track = 4;
    m->mixer[4].solo = true;
    m->global_fx[0] = 0x01;
    m->bpm = 99.5f;
    m->project_params[2] = 0;  // a zero tick count would stall the sequencer
    m->project_params[3] = 9;

    // Goes through the screens by number, so the commands come out in ScreenId order. The queue is
    // not cleared in between, and an index in q therefore stands for a screen, not counting those
    // that send nothing.
    for (std::size_t s = 0; s < NUM_SCREENS; ++s) {
        m->active_screen = static_cast<ScreenId>(s);
        m->sync_cell_to_audio();
    }
    // One command per screen in ScreenId order; nothing for Mapping and Theme.
    const auto& q = m->pending_commands;
    ASSERT_EQ(tags_of(q), (std::vector<std::size_t>{1, 6, 2, 3, 4, 5, 9, 7, 8, 5}));

    const auto& tempo = std::get<state::SetTempo>(q[0]);
    EXPECT_EQ(tempo.even_step_ticks, 1);
    EXPECT_EQ(tempo.odd_step_ticks, 9);
    EXPECT_FLOAT_EQ(tempo.bpm, 99.5f);
    const auto& strip = std::get<state::SetChannelStrip>(q[1]);
    EXPECT_EQ(strip.track, 4);
    EXPECT_TRUE(strip.value.solo);
    const auto& cell = std::get<state::SetSongCell>(q[2]);
    EXPECT_EQ(std::tuple(cell.row, cell.track, cell.chain), std::tuple(9, 14, OptByte{0x3A}));
    const auto& chain = std::get<state::SetChainRow>(q[3]);
    EXPECT_EQ(std::tuple(chain.chain, chain.row), std::tuple(0xC1, 13));
    EXPECT_EQ(record_fields(chain.value), record_fields(ChainRow{0x44, 0xF4}));
    const auto& step = std::get<state::SetPhraseStep>(q[4]);
    EXPECT_EQ(std::tuple(step.phrase, step.step), std::tuple(0xFE, 15));
    EXPECT_EQ(record_fields(step.value), record_fields(m->phrases[0xFE][15]));
    for (const std::size_t i : {5u, 9u}) {  // Instrument and Modulators
        const auto& inst = std::get<state::SetInstrument>(q[i]);
        EXPECT_EQ(inst.slot, 0x3D);
        EXPECT_EQ(inst.value.cutoff, 0x12);
    }
    const auto& table = std::get<state::SetTableRow>(q[6]);
    EXPECT_EQ(std::tuple(table.table, table.row, table.value.velocity), std::tuple(0x22, 6, OptByte{0x33}));
    const auto& fx = std::get<state::SetTrackFx>(q[7]);
    EXPECT_EQ(fx.track, 10);
    EXPECT_EQ(fx.value.params[11], 0x5A);
    EXPECT_EQ(std::get<state::SetGlobalFx>(q[8]).value[0], 0x01);
}

// Expected full-mirror layout of the demonstration song: the clear, tempo, global effects,
// 64 instruments, no table rows, 16 x (strip, track fx), 512 song cells, 256 chain rows, 256 phrase steps.
TEST(QueueFullAudioSync, DemonstrationSongIs1123CommandsInOrder) {
    auto m = std::make_unique<TrackerModel>();
    m->populate_default_arrangement();
    m->queue_full_audio_sync();
    // These counts give fixed ranges: 0 to 2 for the clear, tempo and global effects, 3 to 66
    // instruments, 67 to 98 tracks, 99 to 610 song cells, 611 to 866 chain rows, 867 to 1122
    // phrase steps.
    const auto& q = m->pending_commands;
    ASSERT_EQ(q.size(), 1123u);

    // The clear has to be first. It empties the receiver's song, chains, phrases and tables, so
    // anywhere later it would wipe rows sent before it.
    std::vector<std::size_t> expected_tags = {12, 1, 8};
    expected_tags.insert(expected_tags.end(), 64, 5);
    // Strip and effects alternate, so track t has its strip at 67 + 2t and its effects at 68 + 2t.
    // Track 15 ends the range at 98.
    for (int t = 0; t < 16; ++t) {
        expected_tags.push_back(6);
        expected_tags.push_back(7);
    }
    // 32 rows of 16 tracks, empty cells included. A cell sits at 99 + 16 x row + track, which
    // gives 99 + 496 + 15 = 610 for the last one.
    expected_tags.insert(expected_tags.end(), 512, 2);
    // The rows of the first sixteen chains are sent even when empty: chain 0F row 15, at 611 + 240
    // + 15 = 866, holds no phrase. The first sixteen phrases follow in the same way.
    expected_tags.insert(expected_tags.end(), 256, 3);
    expected_tags.insert(expected_tags.end(), 256, 4);
    EXPECT_EQ(tags_of(q), expected_tags);

    const auto& tempo = std::get<state::SetTempo>(q[1]);
    EXPECT_EQ(std::tuple(tempo.even_step_ticks, tempo.odd_step_ticks), std::tuple(6, 6));
    EXPECT_FLOAT_EQ(tempo.bpm, 128.0f);
    EXPECT_EQ(std::get<state::SetGlobalFx>(q[2]).value, DEFAULT_GLOBAL_FX);
    EXPECT_EQ(std::get<state::SetInstrument>(q[3]).slot, 0);
    EXPECT_EQ(std::get<state::SetInstrument>(q[3]).value.engine, 4);
    EXPECT_EQ(std::get<state::SetInstrument>(q[66]).slot, 63);
    EXPECT_EQ(std::get<state::SetChannelStrip>(q[67]).track, 0);
    EXPECT_EQ(std::get<state::SetChannelStrip>(q[67]).value.send_delay, 0x0C);
    EXPECT_EQ(std::get<state::SetTrackFx>(q[68]).value.params[0], 0x94);
    EXPECT_EQ(std::get<state::SetTrackFx>(q[98]).track, 15);

    const auto& first_cell = std::get<state::SetSongCell>(q[99]);
    EXPECT_EQ(std::tuple(first_cell.row, first_cell.track, first_cell.chain), std::tuple(0, 0, OptByte{0}));
    const auto& second_cell = std::get<state::SetSongCell>(q[100]);
    EXPECT_EQ(std::tuple(second_cell.row, second_cell.track, second_cell.chain), std::tuple(0, 1, OptByte{1}));
    const auto& last_cell = std::get<state::SetSongCell>(q[610]);
    EXPECT_EQ(std::tuple(last_cell.row, last_cell.track, last_cell.chain), std::tuple(31, 15, OptByte{}));

    const auto& first_row = std::get<state::SetChainRow>(q[611]);
    EXPECT_EQ(std::tuple(first_row.chain, first_row.row, first_row.value.phrase), std::tuple(0, 0, OptByte{0}));
    const auto& last_row = std::get<state::SetChainRow>(q[866]);
    EXPECT_EQ(std::tuple(last_row.chain, last_row.row, last_row.value.phrase), std::tuple(0x0F, 15, OptByte{}));

    const auto& first_step = std::get<state::SetPhraseStep>(q[867]);
    EXPECT_EQ(std::tuple(first_step.phrase, first_step.step, first_step.value.note), std::tuple(0, 0, OptByte{0x30}));
    const auto& last_step = std::get<state::SetPhraseStep>(q[1122]);
    EXPECT_EQ(std::tuple(last_step.phrase, last_step.step, last_step.value.note), std::tuple(0x0F, 15, OptByte{0x48}));
    EXPECT_EQ(last_step.value.fx[0].cmd, OptByte{0x07});  // HOP 00
}

// Shows what counts as data in tables, and in chains and phrases from number 10 (hex) up. A
// transpose, a phrase, a velocity, an instrument or an effect command is enough by itself; an
// effect value without a command is not.
TEST(QueueFullAudioSync, HigherListsAndTablesAreSentOnlyWhereTheyHoldData) {
    auto m = std::make_unique<TrackerModel>();
    m->project_params[3] = 0;
    m->tables[0x00][0x0].fx[1].val = 0x40;  // a value without a command is no data
    m->tables[0x01][0x2].transpose = 0x0C;
    m->tables[0x3F][0xF].velocity = 0x10;
    m->tables[0x20][0x5].fx[2].cmd = 0x0E;
    m->chains[0x10][0x3].transpose = 0xF4;
    // Zero is a real phrase number and not an empty cell, so this row is sent. The same holds for
    // effect command 00 in phrase FF below.
    m->chains[0xFF][0xF].phrase = 0x00;
    m->phrases[0x10][0x0].fx[0].val = 0x99;  // nor is it in a phrase step
    m->phrases[0x11][0x4].velocity = 0x20;
    m->phrases[0xFF][0xF].fx[2].cmd = 0x00;
    m->phrases[0x40][0x8].instrument = 0x01;
    m->queue_full_audio_sync();
    const auto& q = m->pending_commands;
    // 1 + 1 + 1 + 64 + 3 tables + 32 + 512 + (256 + 2) chains + (256 + 3) phrases
    ASSERT_EQ(q.size(), 1131u);
    EXPECT_EQ(std::get<state::SetTempo>(q[1]).odd_step_ticks, 1);

    const auto at = [&](std::size_t i) { return q[i].index(); };
    // 67 is the first place after the 3 opening commands and 64 instruments. Rows follow in order
    // of table number, although 3F was written before 20 above. Table 00 has no range of its own
    // that is sent regardless.
    ASSERT_EQ(at(67), 9u);
    const std::pair<int, int> table_rows[] = {{0x01, 0x2}, {0x20, 0x5}, {0x3F, 0xF}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& row = std::get<state::SetTableRow>(q[67 + i]);
        EXPECT_EQ(std::pair(int{row.table}, int{row.row}), table_rows[i]);
    }
    EXPECT_EQ(at(70), 6u);
    const auto& chain_a = std::get<state::SetChainRow>(q[70 + 32 + 512 + 256]);
    const auto& chain_b = std::get<state::SetChainRow>(q[70 + 32 + 512 + 257]);
    EXPECT_EQ(std::tuple(chain_a.chain, chain_a.row, chain_a.value.transpose), std::tuple(0x10, 3, 0xF4));
    EXPECT_EQ(std::tuple(chain_b.chain, chain_b.row, chain_b.value.phrase), std::tuple(0xFF, 15, OptByte{0}));
    std::vector<std::pair<int, int>> high_steps;
    // The extra phrase steps close the queue, sorted by phrase number. Phrase 10 is not among
    // them, and 40 comes before FF although it was written last.
    for (std::size_t i = q.size() - 3; i < q.size(); ++i) {
        const auto& step = std::get<state::SetPhraseStep>(q[i]);
        high_steps.emplace_back(step.phrase, step.step);
    }
    EXPECT_EQ(high_steps, (std::vector<std::pair<int, int>>{{0x11, 0x4}, {0x40, 0x8}, {0xFF, 0xF}}));
}

// The row comes from the song cursor even though Phrase is the active screen. Start and stop both
// carry it, and the playing flag tells them apart.
TEST(ToggleTransport, StartsAndStopsFromTheSongCursorRow) {
    auto m = std::make_unique<TrackerModel>();
    m->active_screen = S::Phrase;
    m->song_cursor_row = 0x1F;
    m->toggle_transport();
    EXPECT_TRUE(m->transport_playing);
    m->toggle_transport();
    EXPECT_FALSE(m->transport_playing);
    ASSERT_EQ(m->pending_commands.size(), 2u);
    const auto& start = std::get<state::Transport>(m->pending_commands[0]);
    const auto& stop = std::get<state::Transport>(m->pending_commands[1]);
    EXPECT_EQ(std::tuple(start.start_row, start.playing), std::tuple(0x1F, true));
    EXPECT_EQ(std::tuple(stop.start_row, stop.playing), std::tuple(0x1F, false));
}

// Returns a reference into the model's own queue, so it holds only until the queue changes or the
// model goes away.
const state::PreviewNoteOn& only_preview(const TrackerModel& m) {
    EXPECT_EQ(m.pending_commands.size(), 1u);
    return std::get<state::PreviewNoteOn>(m.pending_commands.back());
}

std::tuple<int, int, int, int> fields_of(const state::PreviewNoteOn& p) {
    return {p.track, p.instrument, p.note, p.velocity};
}

// The search goes from the song cell to chain 20, from its row 0 to phrase 30, and there to the
// first step that names an instrument. Step 3 says 47, which becomes 07 with 64 slots (71 - 64 =
// 7). Step 9 plays no part.
TEST(InstrumentPreview, OnSongFollowsTheCellToItsFirstInstrument) {
    auto m = std::make_unique<TrackerModel>();
    m->song_cursor_row = 2;
    m->song_cursor_track = 5;
    m->song_chains[2][5] = 0x20;
    m->chains[0x20][0].phrase = 0x30;
    m->phrases[0x30][0].note = 0x40;  // a note without an instrument does not count
    m->phrases[0x30][3].instrument = 0x47;
    m->phrases[0x30][9].instrument = 0x09;
    m->instruments[7].engine = 3;
    m->trigger_instrument_preview(false);
    // On the Song screen the preview also makes the track and instrument it found the active ones.
    // It plays the default note 3C and not the 40 of step 0.
    EXPECT_EQ(m->active_track, 5u);
    EXPECT_EQ(m->active_instrument, 0x07);
    EXPECT_EQ(fields_of(only_preview(*m)), std::tuple(5, 0x07, 0x3C, 0x78));
    EXPECT_EQ(m->sample_status, "PREVIEWING INST 07 (DETUNE) NOTE C-5 3C");

    // An empty cell keeps the active instrument.
    auto e = std::make_unique<TrackerModel>();
    e->active_instrument = 0x21;
    e->song_cursor_track = 1;
    e->trigger_instrument_preview(false);
    EXPECT_EQ(fields_of(only_preview(*e)), std::tuple(1, 0x21, 0x3C, 0x78));
    EXPECT_EQ(e->sample_status, "PREVIEWING INST 21 (WAVE) NOTE C-5 3C");
}

TEST(InstrumentPreview, OnPhraseUsesTheStepUnderTheCursor) {
    struct Case {
        const char* name;
        OptByte note, instrument;
        int played_instrument, played_note;
        const char* status;
    };
    // An empty note and a note-off, 80, both fall back to 3C, and an empty instrument falls back
    // to the active one. Note 00 still plays as C-0, so a check against zero would be wrong. Names
    // count in twelves: hex 45 is 69 = 5 x 12 + 9, hence A-5.
    const Case cases[] = {
        {"note and instrument", 0x45, 0x03, 0x03, 0x45, "PREVIEWING INST 03 (FM) NOTE A-5 45"},
        {"note-off plays the default note", 0x80, {}, 0x02, 0x3C, "PREVIEWING INST 02 (MIDI OUT) NOTE C-5 3C"},
        {"empty step", {}, {}, 0x02, 0x3C, "PREVIEWING INST 02 (MIDI OUT) NOTE C-5 3C"},
        {"low note", 0x00, 0x03, 0x03, 0x00, "PREVIEWING INST 03 (FM) NOTE C-0 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = std::make_unique<TrackerModel>();
        m->active_screen = S::Phrase;
        m->active_track = 12;
        m->active_instrument = 0x02;
        m->instruments[2].engine = 5;
        m->instruments[3].engine = 1;
        m->active_phrase = 0x44;
        m->phrase_cursor_step = 6;
        m->phrases[0x44][6].note = c.note;
        m->phrases[0x44][6].instrument = c.instrument;
        m->trigger_instrument_preview(false);
        EXPECT_EQ(fields_of(only_preview(*m)), std::tuple(12, c.played_instrument, c.played_note, 0x78));
        EXPECT_EQ(m->sample_status, c.status);
        // Unlike on the Song screen, the step's instrument is played without becoming the active
        // one.
        EXPECT_EQ(m->active_instrument, 0x02);
    }
}

TEST(InstrumentPreview, SamplerSlicesAdvanceTheCounterAndWholeSampleSaysSo) {
    auto m = std::make_unique<TrackerModel>();
    m->active_screen = S::Instrument;
    m->active_instrument = 0x0B;
    m->instruments[0x0B].engine = 4;
    m->instruments[0x0B].param_b = 0x25;  // sample slot 2
    m->sample_slots[2].name = "AMEN_BREAK";

    const char* slice_texts[] = {
        "PREVIEWING SLICE 00/0F OF [AMEN_BREAK] (INST 0B)",
        "PREVIEWING SLICE 01/0F OF [AMEN_BREAK] (INST 0B)",
        "PREVIEWING SLICE 02/0F OF [AMEN_BREAK] (INST 0B)",
    };
    // With true, a call plays the slice the counter stands on and then moves the counter: slices
    // 0, 1 and 2 are notes 30, 31 and 32. The previews pile up in the queue, so back() is the
    // newest.
    for (int i = 0; i < 3; ++i) {
        m->trigger_instrument_preview(true);
        EXPECT_EQ(std::get<state::PreviewNoteOn>(m->pending_commands.back()).note, 0x30 + i);
        EXPECT_EQ(m->sample_status, slice_texts[i]);
    }
    EXPECT_EQ(m->slice_preview_counter, 3);

    // The last slice, note 30 + 0F = 3F, is played before the counter wraps to 0, which keeps it
    // within the sixteen slices.
    m->slice_preview_counter = 15;
    m->trigger_instrument_preview(true);
    EXPECT_EQ(std::get<state::PreviewNoteOn>(m->pending_commands.back()).note, 0x3F);
    EXPECT_EQ(m->slice_preview_counter, 0);

    // With false, the sampler gets note 78, above the slice notes, and plays the whole sample. The
    // counter does not advance.
    m->trigger_instrument_preview(false);
    EXPECT_EQ(std::get<state::PreviewNoteOn>(m->pending_commands.back()).note, 0x78);
    EXPECT_EQ(m->slice_preview_counter, 0);
    // The separator is an em dash, U+2014.
    EXPECT_EQ(m->sample_status,
              "PREVIEWING FULL .WAV [AMEN_BREAK] (INST 0B) \xE2\x80\x94 PRESS [O] TO AUDITION SLICES");
}

TEST(InstrumentPreview, SamplerStepNotesPickASliceOrTheWholeSample) {
    // From note 6C on the whole sample plays, so 6B and 6C stand on either side of that limit.
    // Below it the slices repeat every sixteen notes: 3C - 30 = 0C, and 6B - 30 = 3B, whose low
    // digit gives slice 0B.
    const std::tuple<std::uint8_t, const char*> cases[] = {
        {0x3C, "PREVIEWING SLICE 0C/0F OF [EMPTY] (INST 00)"},
        {0x6B, "PREVIEWING SLICE 0B/0F OF [EMPTY] (INST 00)"},
        {0x6C, "PREVIEWING FULL .WAV [EMPTY] (INST 00) \xE2\x80\x94 PRESS [O] TO AUDITION SLICES"},
    };
    for (const auto& [note, status] : cases) {
        auto m = std::make_unique<TrackerModel>();
        m->active_screen = S::Phrase;
        m->instruments[0].engine = 4;
        m->instruments[0].param_b = 0x00;
        m->phrases[0][0].note = note;
        m->trigger_instrument_preview(false);
        EXPECT_EQ(only_preview(*m).note, note);
        EXPECT_EQ(m->sample_status, status);
        EXPECT_EQ(m->slice_preview_counter, 0);
    }
}

TEST(AutoSlice, MakesASixteenSliceSamplerAndItsPhrase) {
    auto m = std::make_unique<TrackerModel>();
    m->active_screen = S::Song;  // works on any screen
    m->active_instrument = 0x05;
    m->active_phrase = 0x2A;
    auto& inst = m->instruments[5];
    inst.engine = 1;
    inst.param_b = 0x37;
    inst.param_d = 0x11;
    inst.cutoff = 0x42;
    inst.modulators[1][0] = 0x09;
    m->sample_slots[3].name = "SNARE";
    // Old contents that must go: the steps are replaced as whole records, so neither this effect
    // nor the velocity in step 15 may remain.
    m->phrases[0x2A][4].fx[2] = {0x0F, 0x33};
    m->phrases[0x2A][15].velocity = 0x01;

    m->auto_slice_sampler_to_phrase();

    // The engine and parameters a and c are set, while b, d and the cutoff keep their values.
    // Keeping b matters, since its high digit, 3, names the sample slot whose audio is being
    // sliced.
    EXPECT_EQ(std::tuple(inst.engine, inst.param_a, inst.param_b, inst.param_c, inst.param_d, inst.cutoff),
              std::tuple(4, 0x06, 0x37, 0xFF, 0x11, 0x42));
    EXPECT_EQ(inst.modulators[0], (std::array<std::uint8_t, 5>{0x01, 0xFF, 0x00, 0x80, 0xE4}));
    EXPECT_EQ(inst.modulators[1][0], 0x09);

    const auto& q = m->pending_commands;
    ASSERT_EQ(q.size(), 17u);
    EXPECT_EQ(std::get<state::SetInstrument>(q[0]).slot, 0x05);
    EXPECT_EQ(std::get<state::SetInstrument>(q[0]).value.engine, 4);
    for (std::size_t i = 0; i < 16; ++i) {
        // Step i gets note 30 + i, the note that plays slice i: step 5 holds 35 for slice 5. The
        // phrase thus runs through the slices once in order.
        const PhraseStep expected{
            .note = static_cast<std::uint8_t>(0x30 + i), .velocity = 0x74, .instrument = 0x05, .fx = {}};
        EXPECT_EQ(record_fields(m->phrases[0x2A][i]), record_fields(expected)) << "step " << i;
        const auto& sent = std::get<state::SetPhraseStep>(q[1 + i]);
        EXPECT_EQ(std::tuple(sent.phrase, sent.step), std::tuple(0x2A, static_cast<int>(i)));
        EXPECT_EQ(record_fields(sent.value), record_fields(expected));
    }
    EXPECT_EQ(m->sample_status, "AUTO-SLICED [SNARE] ACROSS PHRASE 2A (16 SLICES)");
}

}  // namespace
}  // namespace quillmoth::state
