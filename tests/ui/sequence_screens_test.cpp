// The song, chain, phrase and table screens: texts, colours and places of cells, labels and playheads.
#include "ui/sequence_screens.hpp"
#include "ui/tracker_ui.hpp"

#include "support/allocation_counter.hpp"
#include "support/default_theme_colours.hpp"
#include "support/discarding_painter.hpp"
#include "support/paint_queries.hpp"
#include "support/recording_painter.hpp"

#include <gtest/gtest.h>

namespace quillmoth::ui {
namespace {

using test::DiscardingPainter;
using test::near;
namespace theme = test::theme;

// Song screen in a 1000 x 660 body: label column 45, tracks 59.6875 wide, header 660 / 33 x 1.18 = 23.6,
// rows (660 - 23.6) / 32 = 19.8875; cell font min(20.29, 14.71675), header font min(15.576, 18.5).
constexpr Rect SONG_BODY{0, 0, 1000, 660};
// (1000 - 45) / 16 tracks. This and the two constants below are worked out by hand from SONG_BODY,
// not read from the screen code, so a change to the body means working out all three again.
constexpr float SONG_TRACK_W = 59.6875f;
constexpr float SONG_ROW_H = 19.8875f;
constexpr float SONG_HEADER_H = 23.6f;

// Takes the row first, as song_chains is indexed, although the track gives x and the row gives y.
// Cell (5, 2) starts at x = 45 + 2 x 59.6875 = 164.375 and y = 23.6 + 5 x 19.8875 = 123.0375.
Rect song_cell(std::size_t row, std::size_t track) {
    return Rect::from_size(45.0f + SONG_TRACK_W * static_cast<float>(track),
                           SONG_HEADER_H + SONG_ROW_H * static_cast<float>(row), SONG_TRACK_W, SONG_ROW_H);
}

// A track that plays `chain` at `song_row` and `phrase` at `chain_row`, on `step`.
state::TrackPlayhead playing(std::uint8_t song_row, std::uint8_t chain, std::uint8_t chain_row, std::uint8_t phrase,
                             std::uint8_t step) {
    // Sets both valid flags, so the result describes a track that really plays something. Tests
    // that need less clear a flag afterwards and leave the numbers in place.
    return {.active = true,
            .chain_valid = true,
            .chain = chain,
            .phrase_valid = true,
            .phrase = phrase,
            .song_row = song_row,
            .chain_row = chain_row,
            .step = step};
}

// Counts over the whole record, wherever the fill lies. Paired with a check at one place, it also
// catches a stray mark anywhere else on the screen.
std::size_t fills_coloured(const RecordingPainter& painter, Rgba colour) {
    std::size_t n = 0;
    for (const auto& fill : painter.calls_of<FillRoundedRectCall>()) {
        n += fill.fill == colour ? 1 : 0;
    }
    return n;
}

// The cursor row is 5 because 5 % 4 = 1: the cursor bar then falls on a row that would otherwise
// have no bar, and the beat rows keep theirs.
TEST(SongScreen, RowNumbersBarsAndCells) {
    state::TrackerModel model;
    model.song_cursor_row = 5;
    model.song_cursor_track = 2;
    // Chain 00 is a real chain and must print as "00", not as the empty cell's "--". FF in the
    // last row and track below is likewise a plain value.
    model.song_chains[0][0] = 0x00;
    model.song_chains[5][2] = 0x1A;
    model.song_chains[31][15] = 0xFF;
    RecordingPainter painter;
    draw_song_screen(painter, SONG_BODY, model);

    EXPECT_EQ(test::fills_of(painter, SONG_BODY).at(0).fill, theme::RAISED);
    EXPECT_EQ(test::strokes_of(painter, SONG_BODY).at(0).colour, theme::STRONG);
    const auto row_label = test::only_text_in(painter, {0, 0, 45, SONG_HEADER_H});
    EXPECT_EQ(row_label.text, "ROW");
    EXPECT_EQ(row_label.colour, theme::MUTED);
    EXPECT_NEAR(row_label.font_size, 15.576f, 1e-4);

    for (std::size_t r = 0; r < 32; ++r) {
        const Rect label = Rect::from_size(0, SONG_HEADER_H + SONG_ROW_H * static_cast<float>(r), 45, SONG_ROW_H);
        const auto number = test::only_text_in(painter, label);
        const char digits[] = "0123456789ABCDEF";
        // High digit, then low digit: row 26 gives digits[1] and digits[10], "1A".
        EXPECT_EQ(number.text, (std::string{digits[r / 16], digits[r % 16]}));
        EXPECT_TRUE(near(number.at, label.center()));
        // The cursor colour is tested first, then the beat rows 0, 4, 8 and so on, and the
        // remaining rows are muted.
        EXPECT_EQ(number.colour, r == 5 ? theme::CURSOR : r % 4 == 0 ? theme::TEXT : theme::MUTED) << r;
        const Rect bar{0, label.top, 1000, label.bottom};
        const auto bars = test::fills_of(painter, bar);
        if (r == 5) {
            // ASSERT rather than EXPECT, because bars[0] is read next and must exist. A count of
            // one also rules out a second bar under the cursor's.
            ASSERT_EQ(bars.size(), 1u);
            EXPECT_EQ(bars[0].fill, theme::CURSOR_ROW);
        } else if (r % 4 == 0) {
            ASSERT_EQ(bars.size(), 1u) << r;
            EXPECT_EQ(bars[0].fill, theme::BEAT);
        } else {
            EXPECT_TRUE(bars.empty()) << r;
        }
    }

    const auto chain_zero = test::only_text_in(painter, song_cell(0, 0));
    EXPECT_EQ(chain_zero.text, "00");
    EXPECT_EQ(chain_zero.colour, theme::TEXT);
    EXPECT_NEAR(chain_zero.font_size, 14.71675f, 1e-4);
    const auto empty = test::only_text_in(painter, song_cell(7, 9));
    EXPECT_EQ(empty.text, "--");
    EXPECT_EQ(empty.colour, theme::DIMMED);
    EXPECT_EQ(test::only_text_in(painter, song_cell(31, 15)).text, "FF");
    const auto cursor = test::only_text_in(painter, song_cell(5, 2));
    EXPECT_EQ(cursor.text, "1A");
    // The text takes the background colour because the cell behind it is filled with the cursor
    // colour.
    EXPECT_EQ(cursor.colour, theme::BACKGROUND);
    // Inner box of the cursor cell: insets 0.05 x 59.6875 = 2.984375 and 0.08 x 19.8875 = 1.591.
    EXPECT_EQ(test::fills_of(painter, song_cell(5, 2).inset(2.984375f, 1.591f)).at(0).fill, theme::CURSOR);
    // 512 cells less the three set above leaves 509, so this also shows that no set cell prints
    // the empty mark and no empty cell is skipped.
    EXPECT_EQ(test::texts_equal(painter, "--").size(), 32u * 16u - 3u);
}

// The header letter carries the state: T for a plain track, M for muted, S for solo. The number
// after it counts from one, so track index 3 reads "M04".
TEST(SongScreen, TrackLabelsMuteSoloCursorAndLevels) {
    state::TrackerModel model;
    model.song_cursor_track = 2;
    model.mixer[3].mute = true;
    model.mixer[3].solo = true;  // mute wins
    model.mixer[4].solo = true;
    model.telemetry.track_peaks[1] = 0.5f;
    model.telemetry.track_peaks[6] = 0.01f;  // not above the floor
    model.telemetry.track_peaks[7] = 1.7f;   // clamped to a full bar
    RecordingPainter painter;
    draw_song_screen(painter, SONG_BODY, model);

    // The header cell lies above the track's column, with the same x and width as song_cell but
    // from the top of the body down to the first row.
    const auto header = [](std::size_t t) {
        return Rect::from_size(45.0f + SONG_TRACK_W * static_cast<float>(t), 0, SONG_TRACK_W, SONG_HEADER_H);
    };
    const struct {
        std::size_t track;
        const char* text;
        Rgba colour;
    } labels[] = {{0, "T01", theme::TEXT},
                  {2, "T03", theme::CURSOR},
                  {3, "M04", theme::MUTED},
                  {4, "S05", theme::ACCENT},
                  {15, "T16", theme::TEXT}};
    for (const auto& l : labels) {
        const auto text = test::only_text_in(painter, header(l.track));
        EXPECT_EQ(text.text, l.text);
        EXPECT_EQ(text.colour, l.colour) << l.text;
        EXPECT_TRUE(near(text.at, header(l.track).center()));
    }
    // The cursor track's header: a tint inset by 1 and a 2.5-high opaque strip over its top.
    const float x = 45.0f + 2.0f * SONG_TRACK_W;
    EXPECT_EQ(test::fills_of(painter, {x + 1, 1, x + SONG_TRACK_W - 1, SONG_HEADER_H - 1}).at(0).fill,
              theme::CURSOR_TINT);
    EXPECT_EQ(test::fills_of(painter, {x + 1, 1, x + SONG_TRACK_W - 1, 3.5f}).at(0).fill, theme::CURSOR);
    // Level bars along the header's bottom edge, (tw - 4) x peak long.
    const float x1 = 45.0f + SONG_TRACK_W;
    // Half of 59.6875 - 4 = 55.6875 is 27.84375. The bar is 2 high and ends 1 above the header's
    // bottom edge: 23.6 - 3 = 20.6 to 23.6 - 1 = 22.6.
    EXPECT_EQ(test::fills_of(painter, {x1 + 2, 20.6f, x1 + 2 + 55.6875f * 0.5f, 22.6f}).at(0).fill, theme::SCOPE);
    const float x7 = 45.0f + 7.0f * SONG_TRACK_W;
    // The peak of 1.7 must give the same length as 1.0. Without the clamp the bar would be 94.67
    // long and reach into the next track.
    EXPECT_EQ(test::fills_of(painter, {x7 + 2, 20.6f, x7 + 2 + 55.6875f, 22.6f}).size(), 1u);
    // Two bars, for tracks 1 and 7. Track 6 lies at 0.01 and the other tracks are silent, so none
    // of them adds a bar.
    EXPECT_EQ(fills_coloured(painter, theme::SCOPE), 2u);
}

TEST(SongScreen, GridLines) {
    state::TrackerModel model;
    RecordingPainter painter;
    draw_song_screen(painter, SONG_BODY, model);
    const auto lines = painter.calls_of<LineCall>();
    // Returns a pointer into lines, which outlives the lambda's uses, or nullptr when no line
    // matches. The direction counts as well: a line drawn from right to left would not be found.
    const auto find = [&lines](Point from, Point to) -> const LineCall* {
        for (const auto& l : lines) {
            if (near(l.from, from) && near(l.to, to)) {
                return &l;
            }
        }
        return nullptr;
    };
    // Starts at 4 because the top of row 0 is the header's own line, which is strong and is
    // checked on its own below.
    for (std::size_t r = 4; r < 32; r += 4) {
        const float y = SONG_HEADER_H + SONG_ROW_H * static_cast<float>(r);
        const auto* line = find({0, y}, {1000, y});
        ASSERT_NE(line, nullptr) << r;
        EXPECT_EQ(line->colour, theme::SOFT);
    }
    ASSERT_NE(find({0, SONG_HEADER_H}, {1000, SONG_HEADER_H}), nullptr);
    EXPECT_EQ(find({0, SONG_HEADER_H}, {1000, SONG_HEADER_H})->colour, theme::STRONG);
    ASSERT_NE(find({45, 0}, {45, 660}), nullptr);
    EXPECT_EQ(find({45, 0}, {45, 660})->colour, theme::STRONG);
    // k is the boundary to the left of track k. The one at k = 0 is the label column's edge at x =
    // 45, checked above; 4, 8 and 12 are strong and split the tracks into groups of four.
    for (std::size_t k = 1; k < 16; ++k) {
        const float x = 45.0f + SONG_TRACK_W * static_cast<float>(k);
        const auto* line = find({x, 0}, {x, 660});
        ASSERT_NE(line, nullptr) << k;
        EXPECT_EQ(line->colour, k % 4 == 0 ? theme::STRONG : theme::SOFT) << k;
    }
    // Seven beat lines (rows 4 to 28), the header line, the label column line and fifteen track
    // boundaries make 24. An extra or doubled line fails here even though each lookup above
    // succeeds.
    EXPECT_EQ(lines.size(), 7u + 1u + 1u + 15u);
}

TEST(SongScreen, PlayheadsShowOnlyWhileTheTransportRuns) {
    state::TrackerModel model;
    model.song_chains[3][0] = 0x02;
    model.song_chains[0][5] = 0x04;
    model.telemetry.playheads[0] = playing(3, 0x02, 0, 0, 0);
    model.telemetry.playheads[1] = playing(3, 0x02, 0, 0, 0);
    // Same row and chain as track 0, but not active, so the running transport must not mark it.
    model.telemetry.playheads[1].active = false;
    model.telemetry.playheads[5] = playing(0, 0x04, 0, 0, 0);  // on the cursor cell
    // The cursor row is left at its default of 0, which puts the cursor on the cell that track 5
    // plays.
    model.song_cursor_track = 5;
    RecordingPainter painter;
    draw_song_screen(painter, SONG_BODY, model);
    EXPECT_EQ(fills_coloured(painter, theme::PLAYHEAD_FILL), 0u);  // stopped: no marks at all

    model.transport_playing = true;
    // The record grows with each draw, so without clearing it the counts and lookups below would
    // also see the stopped screen.
    painter.clear();
    draw_song_screen(painter, SONG_BODY, model);
    // One of three playheads: track 1 is inactive, and track 5 sits under the cursor, where the
    // cursor fill takes the place of the playhead fill.
    EXPECT_EQ(fills_coloured(painter, theme::PLAYHEAD_FILL), 1u);
    const Rect inner = song_cell(3, 0).inset(2.984375f, 1.591f);
    EXPECT_EQ(test::fills_of(painter, inner).at(0).fill, theme::PLAYHEAD_FILL);
    EXPECT_EQ(test::only_text_in(painter, song_cell(3, 0)).colour, theme::ACCENT);
    // The cursor cell that is also a playhead keeps the cursor fill with an accent border.
    const Rect both = song_cell(0, 5).inset(2.984375f, 1.591f);
    EXPECT_EQ(test::fills_of(painter, both).at(0).fill, theme::CURSOR);
    EXPECT_EQ(test::strokes_of(painter, both).at(0).colour, theme::ACCENT);
}

// The row-grid screens in a 600-high body: title bar 44, column header clamp(33, 20, 32) = 32, rows from
// 76 down, (600 - 76) / 16 = 32.75 high.
constexpr float GRID_ROWS_TOP = 76.0f;
constexpr float GRID_ROW_H = 32.75f;

// Takes the column's left and right edges, not a width. The bottom is worked out as the next row's
// top, so neighbouring rows meet exactly: row 3 runs from 174.25 to 207.
Rect grid_cell(float left, float right, std::size_t row) {
    return {left, GRID_ROWS_TOP + GRID_ROW_H * static_cast<float>(row), right,
            GRID_ROWS_TOP + GRID_ROW_H * static_cast<float>(row + 1)};
}

// One expected cell text: the column's edges, the row and what is drawn there. A table of these
// lets a screen test list its cells in one place and leave the lookup to expect_cells.
struct ExpectedCell {
    float left, right;
    std::size_t row;
    const char* text;
    Rgba colour;
};

void expect_cells(const RecordingPainter& painter, std::span<const ExpectedCell> cells) {
    for (const auto& c : cells) {
        const auto text = test::only_text_in(painter, grid_cell(c.left, c.right, c.row));
        // The drawn text is a std::string, so this compares characters, not pointers.
        EXPECT_EQ(text.text, c.text) << "row " << c.row << " at " << c.left;
        EXPECT_EQ(text.colour, c.colour) << c.text;
    }
}

TEST(ChainScreen, TitleColumnsCellsAndPlayhead) {
    state::TrackerModel model;
    // The chain number is printed as it is, in hex, while the track counts from one: chain 5 and
    // track 2 give "CHAIN 05" and "T03".
    model.active_chain = 5;
    model.active_track = 2;
    model.chain_cursor_row = 3;
    // Cursor columns start after the row number, so 0 is PHRASE and 1 is TRANSPOSE.
    model.chain_cursor_col = 1;
    model.chains[5][0] = {.phrase = 0x12, .transpose = 0};
    // Phrase 00 is a real phrase and shows in the plain text colour, whereas an unset phrase shows
    // "--". The transpose is printed as its raw byte, F4.
    model.chains[5][2] = {.phrase = 0x00, .transpose = 0xF4};
    model.chains[5][7] = {.phrase = 0x30, .transpose = 0};
    model.chains[4][1] = {.phrase = 0x77, .transpose = 0};  // another chain: not shown
    model.transport_playing = true;
    model.telemetry.playheads[2] = playing(0, 5, 7, 0x30, 0);
    model.telemetry.playheads[0] = playing(0, 5, 9, 0, 0);  // not the active track
    const Rect body{0, 0, 1000, 600};
    RecordingPainter painter;
    draw_chain_screen(painter, body, model);

    const auto title = *painter.find_text("CHAIN 05   [TRACK T03]");
    EXPECT_TRUE(near(title.at, {14, 22}));
    EXPECT_EQ(title.anchor, TextAnchor::LeftCenter);
    EXPECT_FLOAT_EQ(title.font_size, 20.0f);  // clamp(0.48 x 44, 11, 20)
    EXPECT_EQ(title.colour, theme::CURSOR);
    EXPECT_EQ(test::fills_of(painter, {0, 0, 1000, 44}).at(0).fill, theme::PANEL);

    // Columns: ROW 0-120 (clamp(120, 60, 120)), PHRASE 120-340 and TRANSPOSE 340-560 (clamp(240, 110, 220)).
    for (const auto& [name, centre] : {std::pair{"ROW", 60.0f}, {"PHRASE", 230.0f}, {"TRANSPOSE", 450.0f}}) {
        const auto t = *painter.find_text(name);
        EXPECT_TRUE(near(t.at, {centre, 60})) << name;
        EXPECT_EQ(t.colour, theme::MUTED);
        EXPECT_NEAR(t.font_size, 20.305f, 1e-4);  // clamp(0.62 x 32.75, 10, 22)
    }
    // Row 3's TRANSPOSE holds zero, which is dimmed elsewhere, but the cursor is there and its
    // colour wins. In row 7 the playhead changes the row number and the phrase, while the
    // transpose stays dimmed. The row number keeps a leading space where there is no ">", so its
    // length does not change.
    const ExpectedCell cells[] = {
        {0, 120, 0, " 00", theme::MUTED},       {0, 120, 3, " 03", theme::CURSOR},  {0, 120, 7, ">07", theme::ACCENT},
        {0, 120, 15, " 0F", theme::MUTED},      {120, 340, 0, "12", theme::TEXT},   {120, 340, 1, "--", theme::DIMMED},
        {120, 340, 2, "00", theme::TEXT},       {340, 560, 0, "00", theme::DIMMED}, {340, 560, 2, "F4", theme::TEXT},
        {340, 560, 3, "00", theme::BACKGROUND}, {120, 340, 7, "30", theme::ACCENT}, {340, 560, 7, "00", theme::DIMMED},
    };
    expect_cells(painter, cells);
    EXPECT_EQ(fills_coloured(painter, theme::PLAYHEAD_FILL), 1u);  // the phrase cell only
    // One cursor fill, in the cell. The title and the row number use the same colour, but as text,
    // so they do not count here.
    EXPECT_EQ(fills_coloured(painter, theme::CURSOR), 1u);
    EXPECT_EQ(
        test::fills_of(painter, {0, GRID_ROWS_TOP + 3 * GRID_ROW_H, 1000, GRID_ROWS_TOP + 4 * GRID_ROW_H}).at(0).fill,
        theme::CURSOR_ROW);
    // Row 4 follows the cursor row and is a multiple of four, so it shows that the beat band is
    // still drawn next to the cursor's bar.
    EXPECT_EQ(
        test::fills_of(painter, {0, GRID_ROWS_TOP + 4 * GRID_ROW_H, 1000, GRID_ROWS_TOP + 5 * GRID_ROW_H}).at(0).fill,
        theme::BEAT);
}

TEST(PhraseScreen, NotesEffectsValuesAndPlayhead) {
    state::TrackerModel model;
    model.active_phrase = 0x0A;
    model.active_chain = 5;
    // Columns are counted from NOTE, without the step number: NOTE 0, VEL 1, INST 2, FX1 3 and its
    // value 4.
    model.phrase_cursor_step = 1;
    model.phrase_cursor_col = 4;  // FX1's value
    auto& steps = model.phrases[0x0A];
    // 60 is 5 x 12 + 0, so it reads "C-5" followed by its hex form, 3C. The 127 below is 10 x 12 +
    // 7, "G-10 7F", the longest note name here.
    steps[0].note = 60;
    steps[0].velocity = 0x64;
    steps[0].fx[0] = {.cmd = 0x12, .val = 0x40};  // the name from the low four bits, the whole byte shown
    // A value without a command: the name shows "---", yet 05 keeps the plain text colour because
    // it is not zero. The untouched third effect shows a dimmed "00".
    steps[0].fx[1] = {.cmd = std::nullopt, .val = 0x05};
    steps[1].note = 127;
    // The low four bits of 0x21 are 1, which names PIT, and the number printed after it is the
    // whole byte, 21.
    steps[1].fx[0] = {.cmd = 0x21, .val = 0x02};
    // 128 lies just above the last note, 127, and prints as "OFF(80)" instead of a name and
    // octave.
    steps[2].note = 128;
    steps[2].instrument = 0x3F;
    model.transport_playing = true;
    model.telemetry.playheads[0] = playing(0, 5, 0, 0x0A, 2);
    // 940 wide: 94ths of 10 points. STEP 0-70, NOTE -220, VEL -310, INST -400, FX1 -500, VAL -580,
    // FX2 -680, VAL -760, FX3 -860, VAL -940. Cell font clamp(min(0.34 x 90, 20.305), 9, 20) = 20.
    RecordingPainter painter;
    draw_phrase_screen(painter, {0, 0, 940, 600}, model);

    EXPECT_TRUE(painter.find_text("PHRASE 0A   [TRACK T01 / CHAIN 05]").has_value());
    EXPECT_FLOAT_EQ(painter.find_text("NOTE")->font_size, 20.0f);
    EXPECT_TRUE(near(painter.find_text("NOTE")->at, {145, 60}));
    // Three columns share this heading, so a search for one text could not show that all of them
    // were drawn.
    EXPECT_EQ(test::texts_equal(painter, "VAL").size(), 3u);
    const ExpectedCell cells[] = {
        {70, 220, 0, "C-5 3C", theme::TEXT},  {220, 310, 0, "64", theme::TEXT},
        {310, 400, 0, "--", theme::DIMMED},   {400, 500, 0, "VOL 12", theme::TEXT},
        {500, 580, 0, "40", theme::TEXT},     {580, 680, 0, "---", theme::DIMMED},
        {680, 760, 0, "05", theme::TEXT},     {760, 860, 0, "---", theme::DIMMED},
        {860, 940, 0, "00", theme::DIMMED},   {70, 220, 1, "G-10 7F", theme::TEXT},
        {400, 500, 1, "PIT 21", theme::TEXT}, {500, 580, 1, "02", theme::BACKGROUND},
        {0, 70, 2, ">02", theme::ACCENT},     {70, 220, 2, "OFF(80)", theme::ACCENT},
        {310, 400, 2, "3F", theme::TEXT},     {70, 220, 3, "--- --", theme::DIMMED},
        {0, 70, 1, " 01", theme::CURSOR},
    };
    expect_cells(painter, cells);
    EXPECT_EQ(fills_coloured(painter, theme::PLAYHEAD_FILL), 1u);  // only the note cell takes the playhead
    EXPECT_EQ(fills_coloured(painter, theme::CURSOR), 1u);
}

TEST(TableScreen, NamesValuesAndAPlayheadOnlyInTheRowNumber) {
    state::TrackerModel model;
    model.active_table = 3;
    model.active_track = 1;
    model.table_cursor_row = 2;
    // Column 0 is TSP, as the row number is not counted here either. Its value F4 in row 2 is
    // therefore the text drawn in the background colour.
    model.table_cursor_col = 0;
    auto& rows = model.tables[3];
    rows[0].velocity = 0x50;
    // The table prints the command's name alone, "VOL", where the phrase screen adds the byte and
    // prints "VOL 12".
    rows[0].fx[0] = {.cmd = 0x12, .val = 0x33};
    rows[0].fx[1] = {.cmd = std::nullopt, .val = 0x07};  // dimmed here, unlike in a phrase
    rows[1].transpose = 0x0C;
    rows[2].transpose = 0xF4;
    model.transport_playing = true;
    // The chain row is 0 and the step is 4. The mark is expected at row 4, so the table follows
    // the step.
    model.telemetry.playheads[1] = playing(0, 0, 0, 0, 4);
    // Nine columns of 100; font clamp(min(32, 20.305), 9, 20) = 20.
    RecordingPainter painter;
    draw_table_screen(painter, {0, 0, 900, 600}, model);

    EXPECT_TRUE(painter.find_text("TABLE 03").has_value());
    for (const auto& [name, centre] : {std::pair{"ROW", 50.0f}, {"TSP", 150.0f}, {"VEL", 250.0f}, {"FX3", 750.0f}}) {
        EXPECT_TRUE(near(painter.find_text(name)->at, {centre, 60})) << name;
    }
    const ExpectedCell cells[] = {
        {100, 200, 0, "00", theme::DIMMED}, {200, 300, 0, "50", theme::TEXT},    {300, 400, 0, "VOL", theme::TEXT},
        {400, 500, 0, "33", theme::TEXT},   {500, 600, 0, "---", theme::DIMMED}, {600, 700, 0, "07", theme::DIMMED},
        {100, 200, 1, "0C", theme::TEXT},   {200, 300, 1, "--", theme::DIMMED},  {100, 200, 2, "F4", theme::BACKGROUND},
        {0, 100, 4, ">04", theme::ACCENT},  {100, 200, 4, "00", theme::DIMMED},  {0, 100, 2, " 02", theme::CURSOR},
    };
    expect_cells(painter, cells);
    // The ">" before the row number is the table's whole playhead mark, so no cell may take the
    // playhead fill.
    EXPECT_EQ(fills_coloured(painter, theme::PLAYHEAD_FILL), 0u);
}

// Clears both flags, since a track reaches its phrase through its chain. The numbers stay as they
// were, so a screen that looked at them without the flags would still draw a mark and fail.
state::TrackPlayhead without_chain(state::TrackPlayhead p) {
    p.chain_valid = p.phrase_valid = false;
    return p;
}
state::TrackPlayhead without_phrase(state::TrackPlayhead p) {
    p.phrase_valid = false;
    return p;
}
state::TrackPlayhead inactive(state::TrackPlayhead p) {
    p.active = false;
    return p;
}

// The active track (T03) on each screen against what the engine reports it playing.
TEST(SequenceScreens, MarkARowOnlyWhereTheTrackReallyPlaysThatChainAndPhrase) {
    using Draw = void (*)(Painter&, const Rect&, const state::TrackerModel&, MarqueeTime);
    constexpr std::size_t TRACK = 2;
    // One playhead report, the screen it is drawn on and the row that should be marked, or nullopt
    // for none. The transport runs unless a case turns it off.
    struct Case {
        const char* name;
        Draw draw;
        state::TrackPlayhead playhead;
        std::optional<std::size_t> marked;
        bool transport = true;
    };
    // The usual report has song row 6, chain row 3 and step 2. These differ on purpose: a screen
    // that read the wrong one would mark a row, but not the expected one.
    const Case cases[] = {
        {"song: plays chain 05 on row 06", draw_song_screen, playing(6, 5, 3, 0x0A, 2), 6},
        {"song: no chain, running through the empty rows", draw_song_screen, without_chain(playing(9, 5, 0, 0x0A, 2)),
         std::nullopt},
        {"song: a chain that starts without a phrase", draw_song_screen, without_phrase(playing(6, 5, 0, 0x0A, 0)),
         std::nullopt},
        {"song: stopped", draw_song_screen, playing(6, 5, 3, 0x0A, 2), std::nullopt, false},
        {"song: not active", draw_song_screen, inactive(playing(6, 5, 3, 0x0A, 2)), std::nullopt},
        {"chain: plays the shown chain", draw_chain_screen, playing(6, 5, 3, 0x0A, 2), 3},
        {"chain: plays another chain", draw_chain_screen, playing(6, 6, 3, 0x0A, 2), std::nullopt},
        {"chain: no chain", draw_chain_screen, without_chain(playing(9, 5, 3, 0x0A, 2)), std::nullopt},
        {"phrase: plays the shown phrase", draw_phrase_screen, playing(6, 5, 3, 0x0A, 2), 2},
        {"phrase: plays it through another chain", draw_phrase_screen, playing(6, 7, 1, 0x0A, 9), 9},
        {"phrase: plays another phrase", draw_phrase_screen, playing(6, 5, 3, 0x0B, 2), std::nullopt},
        {"phrase: no phrase", draw_phrase_screen, without_phrase(playing(6, 5, 0, 0x0A, 2)), std::nullopt},
        {"phrase: stopped", draw_phrase_screen, playing(6, 5, 3, 0x0A, 2), std::nullopt, false},
        // The telemetry does not say which instrument, so which table, a track plays: the table screen
        // marks the step of an active track that plays anything.
        {"table: the track plays", draw_table_screen, playing(6, 5, 3, 0x0A, 4), 4},
        {"table: the track plays nothing", draw_table_screen, without_chain(playing(9, 5, 3, 0x0A, 4)), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state::TrackerModel model;
        model.active_track = TRACK;
        model.active_chain = 5;
        model.active_phrase = 0x0A;
        // The arrangement agrees with the usual report: song row 6 holds chain 5, whose row 3
        // holds phrase 0A. Both steps that a phrase case expects to be marked, 2 and 9, hold a
        // note.
        model.song_chains[6][TRACK] = 5;
        model.chains[5][3].phrase = 0x0A;
        model.phrases[0x0A][2].note = 60;
        model.phrases[0x0A][9].note = 62;
        model.transport_playing = c.transport;
        model.telemetry.playheads[TRACK] = c.playhead;
        // The song screen has its own body, header and row height, so the row arithmetic below has
        // to know which screen was drawn.
        const bool song = c.draw == draw_song_screen;
        RecordingPainter painter;
        // Default arguments do not apply through a function pointer, so the last parameter is
        // passed as {}.
        c.draw(painter, song ? SONG_BODY : Rect{0, 0, 1000, 600}, model, {});

        std::vector<std::size_t> marked;
        for (const auto& fill : painter.calls_of<FillRoundedRectCall>()) {
            if (fill.fill == theme::PLAYHEAD_FILL) {
                // Turns the fill back into a row by its centre. For song row 6 the centre lies 6.5
                // row heights below the header, and the cast drops the half. Half a row of margin
                // on either side keeps float rounding from changing the result.
                const std::size_t row = static_cast<std::size_t>(
                    (fill.rect.center().y - (song ? SONG_HEADER_H : GRID_ROWS_TOP)) / (song ? SONG_ROW_H : GRID_ROW_H));
                marked.push_back(row);
                if (song) {
                    // The row alone would not reveal a mark in another track's column, so the
                    // fill's centre must also lie in this track's cell.
                    EXPECT_TRUE(song_cell(row, TRACK).contains(fill.rect.center()));
                }
            }
        }
        if (!song) {
            std::vector<std::size_t> numbered;
            for (const auto& text : painter.calls_of<TextCall>()) {
                if (text.text.starts_with('>')) {
                    // Drops the ">" and reads the rest as hex, the base in which row numbers are
                    // printed.
                    numbered.push_back(std::stoul(text.text.substr(1), nullptr, 16));
                }
            }
            // The table marks its row number only; the chain and phrase screens their number and one cell.
            EXPECT_EQ(marked, c.draw == draw_table_screen ? std::vector<std::size_t>{} : numbered);
            // From here on the printed row numbers stand for the marks, so that the table, which
            // fills no cell, goes through the same final check.
            marked = numbered;
        }
        // Compares whole lists, so a second mark fails just as a missing or misplaced one does.
        EXPECT_EQ(marked, c.marked ? std::vector<std::size_t>{*c.marked} : std::vector<std::size_t>{});
    }
}

TEST(TrackerUi, SequencingScreensDrawWithoutAllocating) {
    QM_SKIP_WITHOUT_ALLOCATION_COUNTER();
    state::TrackerModel model;
    // With a filled arrangement, playheads on every track, scope data and level bars, the frame
    // goes through the drawing of real contents and not just of empty cells.
    model.populate_default_arrangement();
    model.transport_playing = true;
    for (auto& p : model.telemetry.playheads) {
        p = playing(1, 0, 2, 0, 3);
    }
    model.telemetry.scope[10] = {0.3f, -0.2f};
    model.telemetry.track_peaks.fill(0.5f);
    UiFrameInputs inputs;
    inputs.shift_held = true;
    inputs.play_held = true;
    inputs.clock_seconds = 12.5;
    // A painter that stores its calls would allocate for its own list and hide what the screens
    // do.
    DiscardingPainter painter;
    for (const auto screen :
         {state::ScreenId::Song, state::ScreenId::Chain, state::ScreenId::Phrase, state::ScreenId::Table}) {
        model.active_screen = screen;
        // Created after the model and the screen are set, and anew for each screen, so the count
        // covers one frame and names the screen that allocated.
        test::AllocationCounter counter;
        draw_tracker_ui(painter, {0, 0, 1280, 800}, model, inputs);
        EXPECT_EQ(counter.count(), 0u) << state::screen_name(screen);
    }
}

}  // namespace
}  // namespace quillmoth::ui
