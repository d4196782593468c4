// The window frame: background, header texts and geometry, lamps, scope, screen-map overlay and repaint.
#include "ui/tracker_ui.hpp"
#include "ui/frame_layout.hpp"

#include "support/default_theme_colours.hpp"
#include "support/paint_queries.hpp"
#include "support/recording_painter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quillmoth::ui {
namespace {

using test::expect_text;
using test::near;
namespace theme = test::theme;

// The expected coordinates below are worked out for this size, so changing it means working them
// all out again; only the small-window test passes another area.
constexpr Rect WINDOW{0, 0, 1280, 800};

// Worked out for 1280 x 800: margins 10.24 and 6.4; content 1259.52 x 787.2; header 59.8272 high,
// gap 6.2976; header font min(0.013 x 1259.52, 0.31 x 59.8272) = 16.37376, small 11.7891072.
// Badge (20.24, 11.4)-(121.757312, 61.2272), bh 49.8272; upper line y 24.355072, lower 48.272128.
// Scope 347.0656 wide from 912.6944 to 1259.76; lamps 35.7 x 18 (lamp font 10.5) from x 830.2944;
// context x 639.457792 (block 176.836608); tempo x 536.31424 (block 85.143552); transport x 139.110592.
constexpr float HEADER_FONT = 16.37376f;
// 0.72 times the header font: 0.72 x 16.37376 = 11.7891072.
constexpr float SMALL_FONT = 11.7891072f;
// The two text lines sit at 0.26 and 0.74 of the badge height: 11.4 + 0.26 x 49.8272 = 24.355072,
// and 11.4 + 0.74 x 49.8272 = 48.272128.
constexpr float UPPER_Y = 24.355072f;
constexpr float LOWER_Y = 48.272128f;
constexpr float TRANSPORT_X = 139.110592f;
// The header rectangle taken in by 10 at the left and 5 at top and bottom: 10.24 + 10, 6.4 + 5 and
// 66.2272 - 5.
constexpr Rect BADGE{20.24f, 11.4f, 121.757312f, 61.2272f};
constexpr Rect SCOPE_BOX{912.6944f, 11.4f, 1259.76f, 61.2272f};

// Pairs a recording painter with the draw call under test, so a test can draw, look up what was
// recorded, and draw again with changed state.
struct Frame {
    RecordingPainter painter{WINDOW};
    // Clears the recording first, so lookups see the latest draw alone. Tests that draw twice rely
    // on this: after shift is released, the map's labels would otherwise still be found from the
    // previous draw.
    void draw(const state::TrackerModel& model, const UiFrameInputs& inputs = {}, const Rect& area = WINDOW) {
        painter.clear();
        draw_tracker_ui(painter, area, model, inputs);
    }
    // A missing text is a non-fatal failure and yields a default TextCall, so the remaining checks
    // still run and report. The result is a copy, so it stays valid after the next draw clears the
    // painter.
    TextCall text(std::string_view s) const {
        const auto found = painter.find_text(s);
        EXPECT_TRUE(found.has_value()) << "no text " << s;
        return found.value_or(TextCall{});
    }
};

// The arguments run shift, edit, option, play, which is not the order of the lamps on screen (SHF,
// OPT, EDT, PLY). Mixing the two up swaps the middle pair.
UiFrameInputs held(bool shift, bool edit, bool option, bool play) {
    UiFrameInputs inputs;
    inputs.shift_held = shift;
    inputs.edit_held = edit;
    inputs.option_held = option;
    inputs.play_held = play;
    return inputs;
}

// Checks the base numbers that the other tests build on. The body starts one gap under the header:
// 66.2272 + 6.2976 = 72.5248. If this test fails, expect the position checks in the other tests to
// fail too.
TEST(FrameLayout, MarginsHeaderAndBodyAt1280By800) {
    const FrameLayout layout = frame_layout(WINDOW);
    EXPECT_TRUE(near(layout.content, {10.24f, 6.4f, 1269.76f, 793.6f}));
    EXPECT_TRUE(near(layout.header, {10.24f, 6.4f, 1269.76f, 66.2272f}));
    EXPECT_TRUE(near(layout.body, {10.24f, 72.5248f, 1269.76f, 793.6f}));
    EXPECT_NEAR(layout.header_font, HEADER_FONT, 1e-4);
    EXPECT_NEAR(layout.small_header_font, SMALL_FONT, 1e-4);
}

// The model values show how the context line formats its numbers: track 2 counts from zero and
// appears as T03, while chain 0x1A, phrase 0xFF and instrument 0x3F appear as two hex digits.
TEST(TrackerUi, HeaderShowsBadgeStandbyTempoAndContext) {
    state::TrackerModel model;
    model.active_track = 2;
    model.active_chain = 0x1A;
    model.active_phrase = 0xFF;
    model.active_instrument = 0x3F;
    Frame frame;
    frame.draw(model);
    const auto& calls = frame.painter.calls();

    // The whole area first, unrounded, in the background colour.
    const auto background = std::get<FillRoundedRectCall>(calls.front());
    // Compared exactly rather than with near, because the background must cover the given area
    // with no margin or rounding of its coordinates.
    EXPECT_EQ(background.rect, WINDOW);
    EXPECT_FLOAT_EQ(background.corner_radius, 0.0f);
    EXPECT_EQ(background.fill, theme::BACKGROUND);

    const Rect header{10.24f, 6.4f, 1269.76f, 66.2272f};
    // Asserted rather than expected, so the test stops here instead of indexing an empty list on
    // the next lines. It also rejects a second fill of the same rectangle.
    ASSERT_EQ(test::fills_of(frame.painter, header).size(), 1u);
    EXPECT_EQ(test::fills_of(frame.painter, header)[0].fill, theme::PANEL);
    EXPECT_FLOAT_EQ(test::fills_of(frame.painter, header)[0].corner_radius, 3.0f);
    EXPECT_EQ(test::strokes_of(frame.painter, header).at(0).colour, theme::STRONG);
    EXPECT_EQ(test::fills_of(frame.painter, BADGE).at(0).fill, theme::CURSOR);
    EXPECT_TRUE(test::strokes_of(frame.painter, BADGE).empty());

    // The badge text is centred in BADGE: (20.24 + 121.757312) / 2 = 70.998656 and (11.4 +
    // 61.2272) / 2 = 36.3136.
    expect_text(frame.text("SONG"), {70.998656f, 36.3136f}, TextAnchor::CenterCenter, HEADER_FONT, theme::BACKGROUND);
    expect_text(frame.text("STANDBY"), {TRANSPORT_X, UPPER_Y}, TextAnchor::LeftCenter, SMALL_FONT, theme::MUTED);
    expect_text(frame.text("CHIP_SYNTH_16"), {TRANSPORT_X, LOWER_Y}, TextAnchor::LeftCenter, HEADER_FONT, theme::TEXT);
    expect_text(frame.text("BPM"), {536.31424f, UPPER_Y}, TextAnchor::LeftCenter, SMALL_FONT, theme::MUTED);
    expect_text(frame.text("128.0"), {536.31424f, LOWER_Y}, TextAnchor::LeftCenter, HEADER_FONT, theme::ACCENT);
    expect_text(frame.text("CONTEXT"), {639.457792f, UPPER_Y}, TextAnchor::LeftCenter, SMALL_FONT, theme::MUTED);
    expect_text(frame.text("T03 C1A PFF I3F"), {639.457792f, LOWER_Y}, TextAnchor::LeftCenter, HEADER_FONT,
                theme::CURSOR);
    // The transport and the name are clipped to the room before the tempo block: 536.31424 - 16 - x.
    EXPECT_TRUE(near(frame.text("CHIP_SYNTH_16").clip, {TRANSPORT_X, 11.4f, 520.31424f, 61.2272f}));

    // A repaint is requested even while the transport stands still. If none was requested, the
    // fallback of 0 fails the comparison instead of throwing.
    EXPECT_FLOAT_EQ(frame.painter.repaint_after().value_or(0.0f), 0.033f);
    // A depth of zero means that each clip pushed while drawing was popped again; a leftover one
    // would cut off whatever is painted next.
    EXPECT_EQ(frame.painter.clip_depth(), 0u);
}

// The line reads phrase:step.tick, with the phrase as two hex digits and the step as one. For 37
// steps and 224 ticks: 37 / 16 = 2 remainder 5, and 224 mod 6 = 2, giving 02:5.2.
TEST(TrackerUi, TransportLineCountsPhrasesStepsAndTicks) {
    const struct {
        // Either flag alone is enough for PLAY, as the first and third cases show; STANDBY needs
        // both to be off.
        bool model_playing;
        bool engine_playing;
        // Phrase and step come from this count, the tick from the other one alone. In the third
        // case 543 steps are 33 phrases and 15 steps, and 33 mod 32 = 1, so 01:F; 605 ticks mod 6
        // gives the 5.
        std::uint64_t steps;
        std::uint64_t ticks;
        const char* text;
    } cases[] = {
        {true, false, 0, 0, "PLAY 00:0.0"},
        {true, true, 16 * 2 + 5, 6 * 37 + 2, "PLAY 02:5.2"},
        {false, true, 16 * 33 + 15, 6 * 100 + 5, "PLAY 01:F.5"},  // phrases wrap at 32
        {true, true, 16 * 31 + 10, 11, "PLAY 1F:A.5"},
    };
    for (const auto& c : cases) {
        state::TrackerModel model;
        model.transport_playing = c.model_playing;
        model.telemetry.playing = c.engine_playing;
        model.telemetry.step_count = c.steps;
        model.telemetry.tick_count = c.ticks;
        Frame frame;
        frame.draw(model);
        expect_text(frame.text(c.text), {TRANSPORT_X, UPPER_Y}, TextAnchor::LeftCenter, SMALL_FONT, theme::SCOPE);
        EXPECT_FALSE(frame.painter.find_text("STANDBY").has_value());
    }
}

TEST(TrackerUi, LampsLightForHeldControlsAndTheRunningTransport) {
    // 2 x 2 boxes 35.7 x 18, 3 apart, from x 830.2944 and y 11.4 + (49.8272 - 39) / 2 = 16.8136.
    const struct {
        // The order of these entries is the order of the lit flags in the cases below, because
        // both are read with the same index.
        const char* label;
        float left, top;
    } lamps[] = {{"SHF", 830.2944f, 16.8136f},
                 {"OPT", 868.9944f, 16.8136f},
                 {"EDT", 830.2944f, 37.8136f},
                 {"PLY", 868.9944f, 37.8136f}};
    // PLY has two sources: the fourth case lights it with the held control, the last one with the
    // running transport and nothing held.
    const struct {
        UiFrameInputs inputs;
        bool transport;
        std::array<bool, 4> lit;
    } cases[] = {
        {held(false, false, false, false), false, {false, false, false, false}},
        {held(true, false, false, false), false, {true, false, false, false}},
        {held(false, true, true, false), false, {false, true, true, false}},
        {held(false, false, false, true), false, {false, false, false, true}},
        {held(false, false, false, false), true, {false, false, false, true}},
    };
    for (const auto& c : cases) {
        state::TrackerModel model;
        model.transport_playing = c.transport;
        Frame frame;
        frame.draw(model, c.inputs);
        for (std::size_t i = 0; i < 4; ++i) {
            // The size is rebuilt from left and top, so the box must match what was painted. The
            // second column and row follow from size plus spacing: 830.2944 + 35.7 + 3 = 868.9944
            // and 16.8136 + 18 + 3 = 37.8136.
            const Rect box = Rect::from_size(lamps[i].left, lamps[i].top, 35.7f, 18.0f);
            const auto fills = test::fills_of(frame.painter, box);
            const auto strokes = test::strokes_of(frame.painter, box);
            ASSERT_EQ(fills.size(), 1u) << lamps[i].label;
            ASSERT_EQ(strokes.size(), 1u) << lamps[i].label;
            // A lit lamp inverts: accent fill and border with text in the background colour. An
            // unlit one keeps a background fill, a strong border and muted text.
            EXPECT_EQ(fills[0].fill, c.lit[i] ? theme::ACCENT : theme::BACKGROUND) << lamps[i].label;
            EXPECT_EQ(strokes[0].colour, c.lit[i] ? theme::ACCENT : theme::STRONG) << lamps[i].label;
            expect_text(frame.text(lamps[i].label), box.center(), TextAnchor::CenterCenter, 10.5f,
                        c.lit[i] ? theme::BACKGROUND : theme::MUTED);
        }
    }
}

// Inner scope area (918.6944, 15.4)-(1253.76, 57.2272): middle 36.3136, amplitude 0.26 x 41.8272.
constexpr float SCOPE_LEFT = 918.6944f;
// The inner area is SCOPE_BOX taken in by 6 at the sides and 4 at top and bottom, which leaves a
// width of 335.0656.
constexpr float SCOPE_WIDTH = 1253.76f - 918.6944f;
constexpr float SCOPE_MIDDLE = 36.3136f;
constexpr float AMPLITUDE = 10.875072f;

// Frame 100 lies on the every-fourth grid and holds exactly 0.0005 in both signs, so the idle
// figure staying on shows that the threshold itself counts as silence.
TEST(TrackerUi, ScopeShowsTheIdleFigureWithoutSignal) {
    state::TrackerModel model;
    model.telemetry.scope[100] = {0.0005f, -0.0005f};  // at the threshold, not above it
    Frame frame;
    frame.draw(model);
    expect_text(frame.text("SCOPE L/R"), {920.6944f, 16.4f}, TextAnchor::LeftTop, SMALL_FONT, theme::MUTED);
    EXPECT_EQ(test::strokes_of(frame.painter, SCOPE_BOX).at(0).colour, theme::STRONG);
    const auto traces = frame.painter.calls_of<PolylineCall>();
    ASSERT_EQ(traces.size(), 2u);
    const float pi = std::numbers::pi_v<float>;
    // Channel 0 is drawn above the middle and channel 1 below it, each 0.45 x 10.875072 =
    // 4.8937824 away.
    for (std::size_t channel = 0; channel < 2; ++channel) {
        ASSERT_EQ(traces[channel].points.size(), 128u);
        EXPECT_FLOAT_EQ(traces[channel].width, 1.3f);
        const float centre = SCOPE_MIDDLE + (channel == 0 ? -0.45f : 0.45f) * AMPLITUDE;
        // A spot check of both ends, the middle and one point between. At the ends the envelope
        // sin(pi t) is 0, so both figures begin and end on their own centre line.
        for (std::size_t i : {0u, 20u, 64u, 127u}) {
            const float t = static_cast<float>(i) / 127.0f;
            // Two full sine cycles under a half-sine envelope, at a quarter of the amplitude, with
            // the second channel shifted by 0.65 radians. Screen y grows downwards, so v is
            // subtracted from the centre below.
            const float v = 0.25f * std::sin(pi * t) * std::sin(4.0f * pi * t + (channel == 0 ? 0.0f : 0.65f));
            EXPECT_TRUE(near(traces[channel].points[i], {SCOPE_LEFT + t * SCOPE_WIDTH, centre - AMPLITUDE * v}))
                << channel << " point " << i;
        }
    }
    // fade(cursor, 0.9) = (50, 206, 230, 230); fade(scope, 0.9) = (72, 212, 135, 230).
    EXPECT_EQ(traces[0].colour, (Rgba{50, 206, 230, 230}));
    EXPECT_EQ(traces[1].colour, (Rgba{72, 212, 135, 230}));
    // The centre line across the inner width.
    bool centre_line = false;
    // Looks through the recorded lines for one match, since the frame may draw others and their
    // order does not matter here.
    for (const auto& line : frame.painter.calls_of<LineCall>()) {
        centre_line |= near(line.from, {SCOPE_LEFT, SCOPE_MIDDLE}) && near(line.to, {1253.76f, SCOPE_MIDDLE}) &&
                       line.colour == theme::SOFT && line.width == 1.0f;
    }
    EXPECT_TRUE(centre_line);
}

// Covers both ways to the live trace: a sample louder than the threshold, and a running transport.
// It then checks which samples the trace picks and how they are scaled.
TEST(TrackerUi, ScopeTurnsLiveOnOneSampleOrWithTheTransport) {
    {
        // A single sample off the every-fourth grid still switches to the live trace.
        state::TrackerModel model;
        // Negative, so the check has to use the magnitude: 0.0006 is above 0.0005. Frame 301 is
        // not a multiple of 4, so a search over the drawn frames alone would miss it.
        model.telemetry.scope[301][1] = -0.0006f;
        Frame frame;
        frame.draw(model);
        expect_text(frame.text("SCOPE 512 LIVE"), {920.6944f, 16.4f}, TextAnchor::LeftTop, SMALL_FONT, theme::SCOPE);
        EXPECT_FALSE(frame.painter.find_text("SCOPE L/R").has_value());
    }
    state::TrackerModel model;
    model.transport_playing = true;
    // Point n shows frame 4n, so frame 4 is point 1. 0.9 x 2.2 = 1.98 is cut to 1, which puts the
    // point exactly one amplitude above its centre.
    model.telemetry.scope[4][0] = 0.9f;    // x 2.2 clamps to 1
    model.telemetry.scope[300][1] = 0.3f;  // x 2.2 = 0.66
    model.telemetry.scope[301][1] = 0.8f;  // not one of the drawn frames
    Frame frame;
    frame.draw(model);
    EXPECT_TRUE(frame.painter.find_text("SCOPE 512 LIVE").has_value());
    EXPECT_EQ(test::strokes_of(frame.painter, SCOPE_BOX).at(0).colour, theme::CURSOR);
    const auto traces = frame.painter.calls_of<PolylineCall>();
    ASSERT_EQ(traces.size(), 2u);
    const float left_centre = SCOPE_MIDDLE - 0.45f * AMPLITUDE;
    const float right_centre = SCOPE_MIDDLE + 0.45f * AMPLITUDE;
    EXPECT_NEAR(traces[0].points[0].y, left_centre, 1e-3);
    EXPECT_NEAR(traces[0].points[1].y, left_centre - AMPLITUDE, 1e-3);
    // Frame 300 is point 75: 41.2073824 - 10.875072 x 0.66 is about 34.03. The next point shows
    // frame 304, which is silent, so the 0.8 in frame 301 must leave no mark on the trace.
    EXPECT_NEAR(traces[1].points[75].y, right_centre - AMPLITUDE * 0.66f, 1e-3);
    EXPECT_NEAR(traces[1].points[76].y, right_centre, 1e-3);
}

// The header's minimum sizes apply here. Its 46 points run from 6 to 52, and 5 off at each side
// leaves the blocks 11 to 47, a height of 36.
TEST(TrackerUi, SmallWindowDrawsEveryHeaderElementAtItsMinimum) {
    // 400 x 300: margins 6; content 388 x 288; header 46 (minimum); header font 10 (minimum).
    const Rect area{0, 0, 400, 300};
    state::TrackerModel model;
    Frame frame;
    frame.draw(model, {}, area);
    EXPECT_EQ(test::fills_of(frame.painter, {16, 11, 90, 47}).at(0).fill, theme::CURSOR);  // badge 74 wide
    // Right edge 384, scope 170 wide; lamp font 0.24 x 36 = 8.64, lamps 29.376 x 12.88.
    const Rect scope{214, 11, 384, 47};
    EXPECT_EQ(test::strokes_of(frame.painter, scope).size(), 1u);
    // Lamps are placed from the scope leftwards: two lamps and their spacing take 61.752, then 8
    // of gap, so they start at 144.248.
    const float lamp_left = 214.0f - (2.0f * 29.376f + 3.0f) - 8.0f;
    EXPECT_EQ(
        test::fills_of(frame.painter, Rect::from_size(lamp_left, 11.0f + (36.0f - 28.76f) / 2.0f, 29.376f, 12.88f))
            .size(),
        1u);
    // Being crowded is no reason to leave an element out: each of these texts must still be
    // painted.
    for (const char* text : {"SONG", "STANDBY", "CHIP_SYNTH_16", "BPM", "128.0", "CONTEXT", "T01 C00 P00 I00", "SHF",
                             "OPT", "EDT", "PLY", "SCOPE L/R"}) {
        EXPECT_TRUE(frame.painter.find_text(text).has_value()) << text;
    }
    // The transport block keeps at least 80 points even when the tempo block crowds it.
    const float transport_x = 90.0f + 10.0f;
    // The minimum wins over the room that is left: the clip runs from 100 to 180.
    EXPECT_TRUE(near(frame.text("STANDBY").clip, {transport_x, 11, transport_x + 80.0f, 47}));
}

// The map's size follows from its nodes: six columns give 6 x 42 + 5 x 4 + 2 x 10 = 292, and four
// rows give 4 x 24 + 3 x 4 + 2 x 10 = 128.
TEST(TrackerUi, ScreenMapOverlayMarksTheActiveScreenAndItsNeighbours) {
    // Map at (26.24, 649.6), 292 x 128; node (column, row) at (36.24 + 46 c, 659.6 + 28 r), 42 x 24.
    const auto node = [](int column, int row) {
        return Rect::from_size(36.24f + 46.0f * static_cast<float>(column), 659.6f + 28.0f * static_cast<float>(row),
                               42.0f, 24.0f);
    };
    state::TrackerModel model;
    model.active_screen = state::ScreenId::Table;
    Frame frame;
    frame.draw(model, held(true, false, false, false));

    // The shadow is the map rectangle grown by 2 on each side, so it can be told apart from the
    // panel by its rectangle alone.
    const auto shadow = test::fills_of(frame.painter, {24.24f, 647.6f, 320.24f, 779.6f});
    ASSERT_EQ(shadow.size(), 1u);
    EXPECT_EQ(shadow[0].fill, (Rgba{0, 0, 0, 190}));
    EXPECT_FLOAT_EQ(shadow[0].corner_radius, 5.0f);
    const Rect map{26.24f, 649.6f, 318.24f, 777.6f};
    EXPECT_EQ(test::fills_of(frame.painter, map).at(0).fill, theme::PANEL);
    EXPECT_EQ(test::strokes_of(frame.painter, map).at(0).stroke_width, 1.5f);

    const struct {
        // The label names the node in failure messages; column and row are what find it.
        const char* label;
        int column, row;
        Rgba fill, border, text;
    } nodes[] = {
        {"T", 5, 1, theme::ACCENT, theme::ACCENT, theme::BACKGROUND},
        {"I", 4, 1, theme::CURSOR_TINT, theme::CURSOR, theme::CURSOR},
        {"P", 3, 1, theme::BACKGROUND, theme::SOFT, theme::MUTED},
        {"MD", 4, 2, theme::BACKGROUND, theme::SOFT, theme::MUTED},
        {"MP", 0, 0, theme::BACKGROUND, theme::SOFT, theme::MUTED},
        {"GF", 3, 3, theme::BACKGROUND, theme::SOFT, theme::MUTED},
    };
    for (const auto& n : nodes) {
        const Rect box = node(n.column, n.row);
        EXPECT_EQ(test::fills_of(frame.painter, box).at(0).fill, n.fill) << n.label;
        EXPECT_EQ(test::strokes_of(frame.painter, box).at(0).colour, n.border) << n.label;
        expect_text(test::only_text_in(frame.painter, box), box.center(), TextAnchor::CenterCenter, 12.5f, n.text);
    }

    // The song screen's neighbours: Project above, Mixer left, Chain right; nothing below.
    model.active_screen = state::ScreenId::Song;
    frame.draw(model, held(true, false, false, false));
    // Song sits at (1, 1), so the tinted nodes are one step up, left and right of it, while (3, 1)
    // is two steps away and stays plain.
    EXPECT_EQ(test::fills_of(frame.painter, node(1, 1)).at(0).fill, theme::ACCENT);
    for (const auto& [column, row] : {std::pair{1, 0}, {0, 1}, {2, 1}}) {
        EXPECT_EQ(test::fills_of(frame.painter, node(column, row)).at(0).fill, theme::CURSOR_TINT);
    }
    EXPECT_EQ(test::fills_of(frame.painter, node(3, 1)).at(0).fill, theme::BACKGROUND);

    // The default inputs hold nothing, so the map depends on shift in the current frame and does
    // not linger from the one before.
    frame.draw(model);  // shift released: no map
    EXPECT_FALSE(frame.painter.find_text("MP").has_value());
}

TEST(TrackerUi, AScreensBodySitsInAFramedPanelUnderItsTitleBar) {
    state::TrackerModel model;
    model.active_screen = state::ScreenId::Theme;
    Frame frame;
    frame.draw(model);
    // Body (10.24, 72.5248)-(1269.76, 793.6), 721.0752 high: title bar clamp(57.686, 26, 44) = 44.
    const Rect body{10.24f, 72.5248f, 1269.76f, 793.6f};
    EXPECT_EQ(test::fills_of(frame.painter, body).at(0).fill, theme::RAISED);
    // The title bar spans the body's full width and its top 44 points: 72.5248 + 44 = 116.5248.
    // The title is centred on it at 94.5248.
    EXPECT_EQ(test::fills_of(frame.painter, {10.24f, 72.5248f, 1269.76f, 116.5248f}).at(0).fill, theme::PANEL);
    expect_text(frame.text("THEME RGB CUSTOMIZER"), {24.24f, 94.5248f}, TextAnchor::LeftCenter, 20.0f, theme::CURSOR);
}

// Joins text from two sources: the last action comes from the model, the audio state from the
// frame's inputs. The two device rows are the seventh and eighth: 120.5248 + 6 x 44 + 22 =
// 406.5248, and 44 more is 450.5248. The version text is spelled out, so a new version number
// needs a change here.
TEST(TrackerUi, ProjectScreenShowsTheVersionTheLastActionAndTheDevicePaths) {
    state::TrackerModel model;
    model.active_screen = state::ScreenId::Project;
    model.status_line = "SAVE ERR: disk full";
    UiFrameInputs inputs;
    inputs.audio_status = "CLOCK (NO AUDIO DEVICE)";
    Frame frame;
    frame.draw(model, inputs);
    // Footer strip from 793.6 - 26 = 767.6 to 793.6: texts at its middle, 16 in from the body's sides.
    expect_text(frame.text("QUILLMOTH v0.9.0-beta.7"), {26.24f, 780.6f}, TextAnchor::LeftCenter, 11.44f, theme::SCOPE);
    // Anchored at its right end, so a longer message grows leftwards towards the version text:
    // 1269.76 - 16 = 1253.76.
    expect_text(frame.text("SAVE ERR: disk full"), {1253.76f, 780.6f}, TextAnchor::RightCenter, 11.44f, theme::ACCENT);
    // Rows of 44 from 120.5248; values centred at 514.048 + 705.3312 / 2.
    expect_text(frame.text("256 FRAMES | CLOCK (NO AUDIO DEVICE)"), {866.7136f, 406.5248f}, TextAnchor::CenterCenter,
                20.0f, theme::TEXT);
    // Without a MIDI router's text the channel row says no input is known.
    expect_text(frame.text("OMNI CH 1-16 | NO USB MIDI IN"), {866.7136f, 450.5248f}, TextAnchor::CenterCenter, 20.0f,
                theme::TEXT);
}

// Draws three times with one model: without a status, with a plain one, and with an error.
TEST(TrackerUi, TheHeaderShowsTheStatusOnAnyScreenBesideTheTransport) {
    state::TrackerModel model;
    model.active_screen = state::ScreenId::Phrase;
    Frame frame;
    frame.draw(model);
    EXPECT_FALSE(frame.painter.find_text("SAVED BUNDLE: projects/A/"));

    UiFrameInputs inputs;
    inputs.header_status = "SAVED BUNDLE: projects/A/";
    frame.draw(model, inputs);
    const TextCall status = frame.text("SAVED BUNDLE: projects/A/");
    const TextCall standby = frame.text("STANDBY");
    // Compares the measured boxes instead of a fixed x, because the status shares the upper line
    // with the transport text and must start after its end.
    EXPECT_GT(status.box.left, standby.box.right) << "it never covers the transport";
    EXPECT_FLOAT_EQ(status.at.y, UPPER_Y);
    EXPECT_EQ(status.colour, theme::ACCENT);
    EXPECT_LE(status.clip.right, 536.31424f - 16.0f + 0.01f) << "clipped before the tempo block";

    inputs.header_status = "SAVE ERR: disk full";
    // The colour follows this flag and not the wording, so the caller has to set it together with
    // an error text.
    inputs.header_status_error = true;
    frame.draw(model, inputs);
    EXPECT_EQ(frame.text("SAVE ERR: disk full").colour, WARNING_RED);
}

}  // namespace
}  // namespace quillmoth::ui
