// Shared widget pieces: the value cell's looks, marquee and shortening, derived colours, short texts, dB format.
#include "ui/grid_cell.hpp"
#include "ui/eq_db_format.hpp"
#include "ui/small_text.hpp"
#include "ui/ui_colours.hpp"

#include "support/default_theme_colours.hpp"
#include "support/paint_queries.hpp"
#include "support/recording_painter.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillmoth::ui {
namespace {

using test::near;
namespace theme = test::theme;

// A 60 x 20 cell: insets clamp(3, 1.5, 4) = 3 and clamp(1.6, 1, 2.5) = 1.6, so the inner rectangle is
// (103, 51.6)-(157, 68.4) and 54 - 10 = 44 points of text fit. At size 10 a character is 5.172 wide.
constexpr Rect CELL{100, 50, 160, 70};
constexpr Rect INNER{103, 51.6f, 157, 68.4f};
constexpr float FONT = 10.0f;
const UiColours COLOURS = UiColours::from_palette(state::ThemePalette{});

TEST(UiColours, DerivedColoursFollowThePalette) {
    EXPECT_EQ(COLOURS.soft_highlight, theme::SOFT);
    EXPECT_EQ(COLOURS.strong_highlight, theme::STRONG);
    EXPECT_EQ(COLOURS.raised_panel, theme::RAISED);

    state::ThemePalette bright;
    bright.rgb[0] = {200, 10, 0};     // background
    bright.rgb[1] = {100, 250, 255};  // panel: darker in red, so red stays the background's
    bright.rgb[2] = {240, 220, 250};  // beat highlight near white: the additions saturate
    const UiColours c = UiColours::from_palette(bright);
    EXPECT_EQ(c.soft_highlight, Rgba::opaque(255, 240, 255));
    EXPECT_EQ(c.strong_highlight, Rgba::opaque(255, 255, 255));
    // green 10 + (240 x 171 >> 9 = 80) = 90; blue 0 + (255 x 171 >> 9 = 85) = 85.
    EXPECT_EQ(c.raised_panel, Rgba::opaque(200, 90, 85));
}

TEST(GridCell, CursorCellIsAFilledBoxWithWhiteOrAccentBorder) {
    for (const bool playhead : {false, true}) {
        RecordingPainter painter;
        draw_grid_cell_with_playhead(painter, CELL, "3C", FONT, true, playhead, true, COLOURS, 0.0);
        const auto fills = painter.calls_of<FillRoundedRectCall>();
        const auto strokes = painter.calls_of<StrokeRoundedRectCall>();
        ASSERT_EQ(fills.size(), 1u);
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_TRUE(near(fills[0].rect, INNER));
        EXPECT_FLOAT_EQ(fills[0].corner_radius, 2.0f);
        EXPECT_EQ(fills[0].fill, theme::CURSOR);
        EXPECT_FLOAT_EQ(strokes[0].stroke_width, 1.5f);
        EXPECT_EQ(strokes[0].colour, playhead ? theme::ACCENT : WHITE);
        const auto text = *painter.find_text("3C");
        EXPECT_EQ(text.anchor, TextAnchor::CenterCenter);
        EXPECT_TRUE(near(text.at, {130, 60}));
        EXPECT_EQ(text.colour, theme::BACKGROUND);
        EXPECT_TRUE(near(text.clip, INNER));
        EXPECT_EQ(painter.clip_depth(), 0u);
    }
}

TEST(GridCell, PlayheadCellIsAnAccentBox) {
    RecordingPainter painter;
    draw_grid_cell_with_playhead(painter, CELL, "07", FONT, false, true, true, COLOURS);
    const auto fills = painter.calls_of<FillRoundedRectCall>();
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_TRUE(near(fills[0].rect, INNER));
    EXPECT_EQ(fills[0].fill, theme::PLAYHEAD_FILL);
    EXPECT_EQ(painter.calls_of<StrokeRoundedRectCall>().at(0).colour, theme::ACCENT);
    const auto text = *painter.find_text("07");
    EXPECT_EQ(text.colour, theme::ACCENT);
    EXPECT_TRUE(near(text.at, {130, 60}));

    // Too wide (10 characters = 51.7 > 44): left-aligned 5 in, not scrolled, not shortened.
    painter.clear();
    draw_grid_cell_with_playhead(painter, CELL, "0123456789", FONT, false, true, true, COLOURS, 0.5);
    const auto wide = *painter.find_text("0123456789");
    EXPECT_EQ(wide.anchor, TextAnchor::LeftCenter);
    EXPECT_TRUE(near(wide.at, {108, 60}));
    EXPECT_TRUE(near(wide.clip, INNER));
}

TEST(GridCell, PlainCellsAreBrightWhenActiveAndDimmedOtherwise) {
    RecordingPainter painter;
    draw_grid_cell_with_playhead(painter, CELL, "00", FONT, false, false, true, COLOURS);
    draw_grid_cell_with_playhead(painter, CELL, "--", FONT, false, false, false, COLOURS);
    EXPECT_TRUE(painter.calls_of<FillRoundedRectCall>().empty());  // no box
    const auto active = *painter.find_text("00");
    const auto empty = *painter.find_text("--");
    EXPECT_EQ(active.colour, theme::TEXT);
    EXPECT_EQ(empty.colour, theme::DIMMED);
    EXPECT_TRUE(near(empty.at, {130, 60}));  // centred in the whole cell
    EXPECT_EQ(empty.clip, CELL);
}

TEST(GridCell, PlainTextTooWideIsShortenedOrShownWholeWhenNothingFits) {
    RecordingPainter painter;
    // Prefix + "..." must fit 44 points: 8 characters (41.4) do, 9 (46.5) do not.
    draw_grid_cell_with_playhead(painter, CELL, "ABCDEFGHIJ", FONT, false, false, true, COLOURS);
    const auto shortened = *painter.find_text("ABCDE...");
    EXPECT_EQ(shortened.anchor, TextAnchor::LeftCenter);
    EXPECT_TRUE(near(shortened.at, {108, 60}));
    EXPECT_EQ(painter.calls_of<TextCall>().size(), 1u);

    // Multi-byte characters are cut whole: "été" + 7 more characters.
    painter.clear();
    draw_grid_cell_with_playhead(painter, CELL, "\xC3\xA9t\xC3\xA9XXXXXXX", FONT, false, false, true, COLOURS);
    EXPECT_TRUE(painter.find_text("\xC3\xA9t\xC3\xA9XX...").has_value());

    // A 10-wide cell: inner width 7, available max(-3, 4) = 4; even "A..." is 20.7 wide.
    painter.clear();
    const Rect narrow{0, 0, 10, 20};
    draw_grid_cell_with_playhead(painter, narrow, "AB", FONT, false, false, true, COLOURS);
    const auto whole = *painter.find_text("AB");
    EXPECT_TRUE(near(whole.at, {1.5f + 5.0f, 10.0f}));
    EXPECT_EQ(whole.clip, narrow);
}

TEST(GridCell, MarqueeRestsTravelsAndHolds) {
    // Overflow 30: travel L = max(30 / 45, 1) = 1 s, period 3 s. Overflow 90: L = 2 s, period 4 s.
    const struct {
        float overflow;
        double clock;
        float offset;
    } cases[] = {
        {30, 0.0, 0}, {30, 0.99, 0}, {30, 1.5, 15}, {30, 1.75, 22.5}, {30, 2.5, 30}, {30, 3.0, 0},        {30, 4.5, 15},
        {90, 1.0, 0}, {90, 2.0, 45}, {90, 3.0, 90}, {90, 3.9, 90},    {90, 4.5, 0},  {90, 1e9 + 2.0, 45},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(marquee_offset(c.overflow, c.clock), c.offset, 1e-3) << c.overflow << " at " << c.clock;
    }
}

TEST(GridCell, MarqueeAsksForItsNextMoveOnly) {
    // Overflow 30: rest [0, 1), travel [1, 2], hold (2, 3). A rest asks for its end, a travel for a frame.
    const struct {
        double clock;
        float next;
    } cases[] = {
        {0.0, 1.0f}, {0.25, 0.75f}, {0.99, MARQUEE_FRAME_SECONDS}, {1.5, MARQUEE_FRAME_SECONDS},
        {2.5, 0.5f}, {3.25, 0.75f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(marquee_next_change(30.0f, c.clock), c.next, 1e-3) << "at " << c.clock;
    }

    RecordingPainter painter;
    draw_grid_cell_with_playhead(painter, CELL, "ABCDEFGHIJKL", FONT, true, false, true, COLOURS, 0.25);
    EXPECT_NEAR(painter.repaint_after().value_or(0.0f), 0.75f, 1e-3) << "the overflowing cursor text";
    painter.clear();
    draw_grid_cell_with_playhead(painter, CELL, "ABCDEFGHIJKL", FONT, false, false, true, COLOURS, 0.25);
    draw_grid_cell_with_playhead(painter, CELL, "AB", FONT, true, false, true, COLOURS, 0.25);
    EXPECT_FALSE(painter.repaint_after().has_value()) << "a shortened plain cell and a fitting cursor stay still";
}

TEST(GridCell, OverflowingCursorTextScrollsInsideTheBox) {
    // 12 characters at size 10 = 62.064 wide: overflow 18.064, travel 1 s; at 1.5 s half of it is gone.
    RecordingPainter painter;
    draw_grid_cell_with_playhead(painter, CELL, "ABCDEFGHIJKL", FONT, true, false, true, COLOURS, 1.5);
    const auto text = *painter.find_text("ABCDEFGHIJKL");
    EXPECT_EQ(text.anchor, TextAnchor::LeftCenter);
    EXPECT_NEAR(text.at.x, 108.0f - 18.064f / 2.0f, 1e-3);
    EXPECT_TRUE(near(text.clip, INNER));
}

TEST(FixedText, LongTextsAreCutAtWholeCharacters) {
    EXPECT_EQ(small_text("%s %02X", "VOL", 0x12u).view(), "VOL 12");
    // 62 ASCII bytes, then a two-byte character that would straddle the 63-byte capacity.
    const std::string long_text = std::string(62, 'A') + "\xC3\xA9" + "B";
    EXPECT_EQ(SmallText(long_text).view(), std::string(62, 'A'));
    EXPECT_EQ(small_text("%s", long_text.c_str()).view(), std::string(62, 'A'));
    EXPECT_EQ(SmallText(std::string(70, 'x')).view().size(), SmallText::CAPACITY);

    // A line keeps 255 four-byte characters with the text around them; past its capacity it too keeps
    // whole characters only.
    std::string name;
    for (int i = 0; i < 300; ++i) {
        name += "\xF0\x9D\x84\x9E";
    }
    const std::string_view longest = std::string_view(name).substr(0, 255 * 4);
    const std::string framed = "PROJECT SETTINGS & OFFLINE EXPORT   [ACTIVE: " + std::string(longest) + "]";
    EXPECT_EQ(line_text("PROJECT SETTINGS & OFFLINE EXPORT   [ACTIVE: %.*s]", static_cast<int>(longest.size()),
                        longest.data())
                  .view(),
              framed);
    const auto cut = line_text("> 01: %s", name.c_str());
    EXPECT_LE(cut.view().size(), LineText::CAPACITY);
    EXPECT_EQ((cut.view().size() - 6) % 4, 0u);
    EXPECT_EQ(cut.view(), ("> 01: " + name).substr(0, cut.view().size()));
    EXPECT_GT(cut.view().size(), LineText::CAPACITY - 4);
}

TEST(EqDbFormat, GainBytesReadAsHexAndDecibels) {
    const struct {
        std::uint8_t value;
        const char* text;
    } cases[] = {
        {0x80, "80 (0.0 dB)"},   {0x81, "81 (+0.1 dB)"},  {0x7F, "7F (-0.1 dB)"}, {0x40, "40 (-7.5 dB)"},
        {0x00, "00 (-15.0 dB)"}, {0xFF, "FF (+12.0 dB)"}, {0xC0, "C0 (+6.0 dB)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_eq_db(c.value), c.text);
    }
}

}  // namespace
}  // namespace quillmoth::ui
