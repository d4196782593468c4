// The recording painter's record of calls and clips, its deterministic text metrics, anchors and fading.
#include "support/recording_painter.hpp"

#include <gtest/gtest.h>

#include <array>

namespace quillmoth::ui {
namespace {

// Pins down the painter that the screen tests draw into: the order and content of its call record,
// the clip kept with a call, its text metrics and the box that an anchor gives. Drawing, clip
// pushes and pops, and repaint requests all append to one list, so an index into it depends on
// everything issued before, and clear() starts it afresh. The last two tests cover the colour and
// rectangle helpers and need no painter.
constexpr Rgba RED = Rgba::opaque(200, 30, 30);

TEST(RecordingPainter, RecordsEveryCallWithItsArgumentsAndClip) {
    RecordingPainter painter(Rect{0, 0, 800, 600});
    painter.rounded_rect({10, 10, 110, 60}, 3.0f, RED, 1.5f, Rgba::opaque(255, 255, 255));
    painter.rounded_rect({10, 70, 110, 90}, 2.0f, RED, 0.0f, RED);  // no border
    {
        // Both scopes pop their clip at the closing brace, so the depth has to be read inside the
        // block, and the line drawn after it gets the painter's full bounds again.
        ClipScope outer(painter, {0, 0, 100, 100});
        ClipScope inner(painter, {50, 50, 300, 300});  // intersected with the outer clip
        const std::array<Point, 3> points = {{{1, 2}, {3, 4}, {5, 6}}};
        painter.polyline(points, 1.3f, RED);
        EXPECT_EQ(painter.clip_depth(), 2u);
    }
    painter.line({0, 5}, {10, 5}, 1.0f, RED);
    painter.request_repaint_after(0.033f);
    painter.request_repaint_after(0.5f);

    const auto& calls = painter.calls();
    // Eleven entries: the bordered rectangle gives a fill and a stroke (0, 1), the borderless one
    // a fill (2), then two pushes (3, 4), the polyline (5), two pops (6, 7), the line (8) and two
    // repaint requests (9, 10). ASSERT ends the test on a wrong count, before the indexing below.
    ASSERT_EQ(calls.size(), 11u);
    const auto fill = std::get<FillRoundedRectCall>(calls[0]);
    EXPECT_EQ(fill.rect, (Rect{10, 10, 110, 60}));
    EXPECT_FLOAT_EQ(fill.corner_radius, 3.0f);
    EXPECT_EQ(fill.fill, RED);
    const auto stroke = std::get<StrokeRoundedRectCall>(calls[1]);
    EXPECT_FLOAT_EQ(stroke.stroke_width, 1.5f);
    EXPECT_EQ(stroke.colour, Rgba::opaque(255, 255, 255));
    EXPECT_TRUE(std::holds_alternative<FillRoundedRectCall>(calls[2]));
    EXPECT_EQ(std::get<PushClipCall>(calls[4]).effective, (Rect{50, 50, 100, 100}));
    const auto poly = std::get<PolylineCall>(calls[5]);
    EXPECT_EQ(poly.points.size(), 3u);
    EXPECT_EQ(poly.points[2], (Point{5, 6}));
    EXPECT_EQ(poly.clip, (Rect{50, 50, 100, 100}));
    EXPECT_TRUE(std::holds_alternative<PopClipCall>(calls[6]));
    EXPECT_TRUE(std::holds_alternative<PopClipCall>(calls[7]));
    EXPECT_EQ(std::get<LineCall>(calls[8]).clip, (Rect{0, 0, 800, 600}));  // clips restored
    EXPECT_EQ(painter.clip_depth(), 0u);
    EXPECT_FLOAT_EQ(*painter.repaint_after(), 0.033f);  // the earliest request wins

    painter.clear();
    EXPECT_TRUE(painter.calls().empty());
    EXPECT_FALSE(painter.repaint_after().has_value());
}

TEST(RecordingPainter, TextWidthIsAFixedAdvancePerScalar) {
    RecordingPainter painter;
    const float advance = 10.0f * MONOSPACE_ADVANCE_PER_SIZE;
    EXPECT_FLOAT_EQ(painter.text_width("", 10.0f), 0.0f);
    EXPECT_FLOAT_EQ(painter.text_width("80", 10.0f), 2.0f * advance);
    // The space takes a full advance like any other character, so six characters give six
    // advances.
    EXPECT_FLOAT_EQ(painter.text_width("--- --", 10.0f), 6.0f * advance);
    EXPECT_FLOAT_EQ(painter.text_width("\xC3\xA9t\xC3\xA9", 10.0f), 3.0f * advance);  // "été": 3 scalars, 5 bytes
    EXPECT_FLOAT_EQ(painter.text_width("AB", 20.0f), 2.0f * painter.text_width("AB", 10.0f));
    EXPECT_EQ(utf8_scalar_count("\xE2\x80\xA6"), 1u);  // one three-byte ellipsis
}

TEST(RecordingPainter, TextIsPlacedByItsAnchor) {
    // "ABCD" at size 10 is 4 x 5.1720 = 20.688 wide and 10 high.
    const float w = 4.0f * 10.0f * MONOSPACE_ADVANCE_PER_SIZE;
    // The text point is (100, 50). Centring vertically lifts the box by half its height, 50 - 5 =
    // 45, and a bottom anchor by all of it, 50 - 10 = 40.
    const struct {
        TextAnchor anchor;
        float left, top;
    } cases[] = {
        {TextAnchor::LeftTop, 100, 50},
        {TextAnchor::CenterTop, 100 - w / 2, 50},
        {TextAnchor::RightTop, 100 - w, 50},
        {TextAnchor::LeftCenter, 100, 45},
        {TextAnchor::CenterCenter, 100 - w / 2, 45},
        {TextAnchor::RightCenter, 100 - w, 45},
        {TextAnchor::LeftBottom, 100, 40},
        {TextAnchor::RightBottom, 100 - w, 40},
    };
    for (const auto& c : cases) {
        RecordingPainter painter;
        painter.text({100, 50}, c.anchor, "ABCD", 10.0f, RED);
        const auto t = painter.find_text("ABCD");
        ASSERT_TRUE(t.has_value());
        EXPECT_NEAR(t->box.left, c.left, 1e-4) << static_cast<int>(c.anchor);
        EXPECT_NEAR(t->box.top, c.top, 1e-4) << static_cast<int>(c.anchor);
        EXPECT_NEAR(t->box.width(), w, 1e-4);
        EXPECT_NEAR(t->box.height(), 10.0f, 1e-4);
    }
    // A text that was not drawn gives an empty optional, which is why the loop asserts has_value()
    // before it dereferences.
    EXPECT_FALSE(RecordingPainter().find_text("ABCD").has_value());
}

TEST(PainterColours, FadeScalesFromOpaqueWithRounding) {
    // Alphas: 255 f + 0.5, truncated.
    const struct {
        float factor;
        std::uint8_t alpha;
    } alphas[] = {{0.1f, 26},  {0.12f, 31},  {0.18f, 46}, {0.22f, 56}, {0.24f, 61}, {0.25f, 64},
                  {0.28f, 71}, {0.55f, 140}, {0.9f, 230}, {1.0f, 255}, {0.0f, 0}};
    // The half matters at 0.1: 25.5 + 0.5 gives 26, where plain truncation would give 25.
    for (const auto& a : alphas) {
        EXPECT_EQ(fade(Rgba::opaque(255, 255, 255), a.factor).a, a.alpha) << a.factor;
    }
    // Cursor cyan (0x38, 0xE5, 0xFF) at 0.1: 5.6 + 0.5 -> 6, 22.9 + 0.5 -> 23, 25.5 + 0.5 -> 26.
    EXPECT_EQ(fade(Rgba::opaque(0x38, 0xE5, 0xFF), 0.1f), (Rgba{6, 23, 26, 26}));
    EXPECT_EQ(fade(Rgba::opaque(10, 20, 30), 2.0f), (Rgba{20, 40, 60, 255}));  // clamped
    EXPECT_EQ(Rgba::from_rgb({1, 2, 3}), (Rgba{1, 2, 3, 255}));
}

TEST(PainterGeometry, RectIntersectionNeverGoesNegative) {
    const Rect a{0, 0, 100, 50};
    EXPECT_EQ(a.intersect({50, 25, 200, 200}), (Rect{50, 25, 100, 50}));
    // The two are apart on both axes: the overlap would run from x = 150 back to 100, a width of
    // -50, and from y = 60 back to 50. Both sizes must come out as zero.
    const Rect apart = a.intersect({150, 60, 200, 90});
    EXPECT_FLOAT_EQ(apart.width(), 0.0f);
    EXPECT_FLOAT_EQ(apart.height(), 0.0f);
    EXPECT_EQ(a.inset(10, 5), (Rect{10, 5, 90, 45}));
    // from_size takes a width and height, while the braces hold edges: 5 + 10 = 15 and 6 + 20 =
    // 26.
    EXPECT_EQ(Rect::from_size(5, 6, 10, 20), (Rect{5, 6, 15, 26}));
    EXPECT_TRUE(a.contains({0, 0}));
    EXPECT_FALSE(a.contains({100, 10}));  // right and bottom edges are outside
}

}  // namespace
}  // namespace quillmoth::ui
