// The label/value list screen: rows, columns by ratio, cursor row and footer.
#include "ui/param_list_screen.hpp"

#include "support/allocation_counter.hpp"
#include "support/default_theme_colours.hpp"
#include "support/discarding_painter.hpp"
#include "support/paint_queries.hpp"
#include "support/recording_painter.hpp"

#include <gtest/gtest.h>

#include <array>

namespace quillmoth::ui {
namespace {

using test::near;
namespace theme = test::theme;

// A 600 x 400 list: title bar clamp(32, 26, 44) = 32, rows from 36; with a footer the list ends at 374,
// rows clamp(338 / 3, 20, 44) = 44 high, font clamp(23.76, 10, 20) = 20.
constexpr Rect RECT{0, 0, 600, 400};
const std::array<ParamListRow, 3> ROWS = {{
    {"EQ LOW SHELF (180Hz)", "80 (0.0 dB)"},
    {"COMP RATIO", "40"},
    {"NOISE GATE FLOOR", "00"},
}};

TEST(ParamListScreen, RowsLabelsValuesAndFooter) {
    const state::TrackerModel model;
    RecordingPainter painter;
    draw_param_list_screen_with_ratio(painter, RECT, "TRACK FX T01", ROWS, 1, model, 1.0f,
                                      ParamListFooter{"LEFT TEXT", "RIGHT"});
    EXPECT_EQ(test::fills_of(painter, RECT).at(0).fill, theme::RAISED);
    const auto title = *painter.find_text("TRACK FX T01");
    EXPECT_TRUE(near(title.at, {14, 16}));
    EXPECT_FLOAT_EQ(title.font_size, 15.36f);  // 0.48 x 32

    // Ratio 1: K = 600; values from 240, 336 wide; labels at 16 clipped to 16..232.
    EXPECT_EQ(test::fills_of(painter, {0, 36, 600, 80}).at(0).fill, theme::BEAT);
    EXPECT_EQ(test::fills_of(painter, {0, 80, 600, 124}).at(0).fill, (Rgba{7, 27, 31, 31}));  // fade(cursor, 0.12)
    EXPECT_EQ(test::fills_of(painter, {0, 124, 600, 168}).at(0).fill, theme::BEAT);
    const auto label = *painter.find_text("EQ LOW SHELF (180Hz)");
    EXPECT_TRUE(near(label.at, {16, 58}));
    EXPECT_FLOAT_EQ(label.font_size, 20.0f);
    EXPECT_EQ(label.colour, theme::TEXT);
    EXPECT_EQ(label.clip, (Rect{16, 36, 232, 80}));
    EXPECT_EQ(painter.find_text("COMP RATIO")->colour, theme::CURSOR);
    const auto value = *painter.find_text("80 (0.0 dB)");
    EXPECT_TRUE(near(value.at, {408, 58}));
    EXPECT_EQ(value.colour, theme::TEXT);
    // The cursor row's value cell: insets clamp(16.8, 1.5, 4) = 4 and clamp(3.52, 1, 2.5) = 2.5.
    EXPECT_EQ(test::fills_of(painter, {244, 82.5f, 572, 121.5f}).at(0).fill, theme::CURSOR);

    const auto line = painter.calls_of<LineCall>().at(0);
    EXPECT_EQ(line.from, (Point{10, 374}));
    EXPECT_EQ(line.to, (Point{590, 374}));
    EXPECT_EQ(line.colour, theme::SOFT);
    const auto left = *painter.find_text("LEFT TEXT");
    EXPECT_TRUE(near(left.at, {16, 387}));
    EXPECT_EQ(left.anchor, TextAnchor::LeftCenter);
    EXPECT_FLOAT_EQ(left.font_size, 11.44f);
    EXPECT_EQ(left.colour, theme::SCOPE);
    const auto right = *painter.find_text("RIGHT");
    EXPECT_TRUE(near(right.at, {584, 387}));
    EXPECT_EQ(right.anchor, TextAnchor::RightCenter);
    EXPECT_EQ(right.colour, theme::ACCENT);
    EXPECT_EQ(painter.clip_depth(), 0u);
}

TEST(ParamListScreen, RatioSetsTheColumnsAndTheFooterIsOptional) {
    const state::TrackerModel model;
    const struct {
        float ratio;
        float k, value_left, value_width;
    } cases[] = {
        {0.6f, 360, 0.43f * 360, 0.55f * 360},
        {0.2f, 270, 0.43f * 270, 0.55f * 270},  // clamped to 0.45
        {0.99f, 594, 0.40f * 594, 0.56f * 594},
    };
    for (const auto& c : cases) {
        RecordingPainter painter;
        // No cursor row, no footer: the list runs to 400 and every value is plain.
        draw_param_list_screen_with_ratio(painter, RECT, "LIST", ROWS, 99, model, c.ratio, std::nullopt);
        EXPECT_EQ(test::fills_of(painter, {0, 36, c.k, 80}).size(), 1u) << c.ratio;
        EXPECT_EQ(test::fills_of(painter, {0, 80, c.k, 124}).size(), 0u) << c.ratio;  // odd row, no cursor
        EXPECT_TRUE(near(painter.find_text("40")->at, {c.value_left + c.value_width / 2, 102})) << c.ratio;
        EXPECT_TRUE(near(painter.find_text("COMP RATIO")->clip, {16, 80, c.value_left - 8, 124})) << c.ratio;
        EXPECT_TRUE(painter.calls_of<LineCall>().empty());
    }
    RecordingPainter painter;
    draw_param_list_screen_with_ratio(painter, RECT, "LIST", ROWS, 0, model, 1.0f, ParamListFooter{"", "ONLY RIGHT"});
    EXPECT_EQ(painter.calls_of<LineCall>().size(), 1u);
    EXPECT_TRUE(painter.find_text("ONLY RIGHT").has_value());
    EXPECT_FALSE(painter.find_text("").has_value());
}

SmallText global_fx_value(const state::TrackerModel& model, std::size_t row) {
    return small_text("%02X", static_cast<unsigned>(model.global_fx[row]));
}

// A screen table's list: one row per table row under the table's row titles, each valued for its own row,
// the cursor where the table's row cursor is; and nothing allocated on the way.
TEST(ParamListScreen, ATableListTakesItsRowsTitlesAndCursorFromTheTable) {
    state::TrackerModel model;
    model.global_fx_cursor_row = 10;
    model.global_fx[3] = 0x3D;
    RecordingPainter painter;
    draw_param_list_screen(painter, RECT, "GLOBAL", state::GLOBAL_FX_SCREEN, global_fx_value, model, 1.0f,
                           std::nullopt);
    // Twelve rows share the 364 points below the title bar; values are centred at 240 + 336 / 2.
    const float row_height = 364.0f / 12.0f;
    for (std::size_t i = 0; i < state::GLOBAL_FX_PARAMS; ++i) {
        SCOPED_TRACE(i);
        const float top = 36.0f + static_cast<float>(i) * row_height;
        const auto label = test::only_text_in(painter, {0, top, 232, top + row_height});
        EXPECT_EQ(label.text, state::GLOBAL_FX_LABELS[i]);
        EXPECT_EQ(label.colour, i == 10 ? theme::CURSOR : theme::TEXT);
        const auto value = test::only_text_in(painter, {240, top, 576, top + row_height});
        EXPECT_EQ(value.text, std::string(global_fx_value(model, i).view()));
        EXPECT_TRUE(near(value.at, {408, top + row_height / 2}));
    }
    EXPECT_TRUE(painter.find_text("3D").has_value());

    test::DiscardingPainter discarding;
    test::AllocationCounter counter;
    draw_param_list_screen(discarding, RECT, "GLOBAL", state::GLOBAL_FX_SCREEN, global_fx_value, model, 1.0f,
                           ParamListFooter{"LEFT", "RIGHT"});
    EXPECT_EQ(counter.count(), 0u);
}

}  // namespace
}  // namespace quillmoth::ui
