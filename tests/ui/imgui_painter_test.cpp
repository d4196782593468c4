// The ImGui painter in a headless GUI context: measurement, colours, clips and strokes.
#include "ui/imgui_painter.hpp"
#include "ui/monospace_font_set.hpp"

#include "support/recording_painter.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <memory>

namespace quillmoth::ui {
namespace {

// Runs the ImGui painter without a window or renderer and checks what it leaves behind: measured
// widths, vertex positions, clip rectangles on draw commands and converted colours. A test that
// draws first calls start(), which builds the context, font atlas and open frame, then binds the
// painter to the background draw list. Tests read that list directly, usually noting the vertex
// count before a call to tell what it added. The colour test needs no context and skips start(),
// so TearDown accepts a null one.
class ImGuiPainterTest : public ::testing::Test {
protected:
    void start(const std::string& font_path) {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Stops ImGui from loading or saving window settings on disk, so runs don't affect each
        // other.
        io.IniFilename = nullptr;
        // No platform backend is running to report a size; the background list's full-screen clip
        // derives from this one.
        io.DisplaySize = {800, 600};
        fonts = std::make_unique<MonospaceFontSet>(*io.Fonts, 1.0f, font_path);
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);  // builds the atlas, as a renderer would
        // The fonts must be in the atlas and built before the frame opens, and the background list
        // is fetched only once the frame has started.
        ImGui::NewFrame();
        list = ImGui::GetBackgroundDrawList();
        painter = std::make_unique<ImGuiPainter>(*list, *fonts);
    }
    void TearDown() override {
        // The painter was built on the context's draw list, so it goes before the context that
        // owns that list.
        painter.reset();
        if (context != nullptr) {
            ImGui::EndFrame();
            ImGui::DestroyContext(context);
        }
    }
    // The bounding box of the vertices added since `first`.
    Rect vertex_bounds(int first) const {
        // Starts inside out so that the first vertex replaces all four edges; with no new vertices
        // it is returned that way.
        Rect r{1e9f, 1e9f, -1e9f, -1e9f};
        for (int i = first; i < list->VtxBuffer.Size; ++i) {
            const ImDrawVert& v = list->VtxBuffer[i];
            r = {std::min(r.left, v.pos.x), std::min(r.top, v.pos.y), std::max(r.right, v.pos.x),
                 std::max(r.bottom, v.pos.y)};
        }
        return r;
    }

    ImGuiContext* context = nullptr;
    std::unique_ptr<MonospaceFontSet> fonts;
    // Owned by the ImGui context, so it dangles once TearDown destroys that.
    ImDrawList* list = nullptr;
    std::unique_ptr<ImGuiPainter> painter;
};

TEST_F(ImGuiPainterTest, DejaVuMeasuresLikeTheRecordingPainter) {
    ASSERT_TRUE(std::filesystem::exists(MONOSPACE_FONT_PATH)) << "install fonts-dejavu-core";
    start(MONOSPACE_FONT_PATH);
    ASSERT_FALSE(fonts->uses_builtin_font());
    // The grid cell tests work out their layouts from this painter's widths, which hold on screen
    // only if the real font measures the same.
    const RecordingPainter recording;
    for (float size : {7.5f, 8.5f, 10.0f, 11.44f, 12.5f, 14.0f, 20.0f, 24.0f, 30.0f}) {
        for (const char* text : {"8", "PLAY 00:0.0", "SCOPE 512 LIVE", "--- --"}) {
            EXPECT_NEAR(painter->text_width(text, size), recording.text_width(text, size), 1e-3f * size)
                << '"' << text << "\" at " << size;
        }
    }
    // Sizes between the baked ones draw from the next larger face.
    EXPECT_EQ(fonts->font_for_size(9.0f), fonts->font_for_size(10.0f));
    EXPECT_NE(fonts->font_for_size(9.0f), fonts->font_for_size(8.0f));
    // Past the baked sizes there is no larger face to pick, so the last one serves.
    EXPECT_EQ(fonts->font_for_size(100.0f), fonts->font_for_size(BAKED_FONT_SIZES.back()));
}

TEST_F(ImGuiPainterTest, MissingFontFallsBackToTheBuiltInFace) {
    start("/nonexistent/quillmoth/NoSuchMono.ttf");
    EXPECT_TRUE(fonts->uses_builtin_font());
    EXPECT_NE(fonts->font_for_size(12.0f), nullptr);
    EXPECT_GT(painter->text_width("ABC", 12.0f), 0.0f);
    // Growth in the vertex count shows that the fallback face really produces glyphs, beyond
    // having a width.
    const int before = list->VtxBuffer.Size;
    painter->text({10, 10}, TextAnchor::LeftTop, "ABC", 12.0f, Rgba::opaque(255, 255, 255));
    EXPECT_GT(list->VtxBuffer.Size, before);
}

TEST_F(ImGuiPainterTest, TextSitsInsideItsAnchoredBox) {
    start(MONOSPACE_FONT_PATH);
    for (TextAnchor anchor : {TextAnchor::CenterCenter, TextAnchor::RightCenter, TextAnchor::LeftTop}) {
        const int first = list->VtxBuffer.Size;
        painter->text({400, 300}, anchor, "T01 C00", 20.0f, Rgba::opaque(255, 255, 255));
        const Rect box = anchored_text_box({400, 300}, anchor, painter->text_width("T01 C00", 20.0f), 20.0f);
        const Rect glyphs = vertex_bounds(first);
        // Glyph quads lie within the laid-out line (a pixel of slack for snapping).
        EXPECT_GE(glyphs.left, box.left - 1.0f) << static_cast<int>(anchor);
        EXPECT_LE(glyphs.right, box.right + 1.0f) << static_cast<int>(anchor);
        EXPECT_GE(glyphs.top, box.top - 1.0f) << static_cast<int>(anchor);
        EXPECT_LE(glyphs.bottom, box.bottom + 1.0f) << static_cast<int>(anchor);
    }
}

TEST_F(ImGuiPainterTest, PremultipliedColoursBecomeStraightAlpha) {
    // Each channel is divided by alpha and rounded: 64 x 255 / 128 = 127.5 gives 128, and 23 x 255
    // / 26 = 225.6 gives 226. Zero alpha has nothing to divide by and maps to 0.
    const struct {
        Rgba in;
        unsigned int out;
    } cases[] = {
        {Rgba::opaque(10, 20, 30), IM_COL32(10, 20, 30, 255)},
        {fade(Rgba::opaque(255, 255, 255), 0.5f), IM_COL32(255, 255, 255, 128)},
        {Rgba{64, 32, 0, 128}, IM_COL32(128, 64, 0, 128)},
        {Rgba{6, 23, 26, 26}, IM_COL32(59, 226, 255, 26)},  // fade(cursor cyan, 0.1), nearly back to cyan
        {Rgba{0, 0, 0, 0}, 0u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(straight_alpha_colour(c.in), c.out) << int(c.in.r) << "," << int(c.in.a);
    }
}

TEST_F(ImGuiPainterTest, ClipRectanglesReachTheDrawCommands) {
    start(MONOSPACE_FONT_PATH);
    const Rect full = painter->clip_rect();
    {
        ClipScope outer(*painter, {100, 100, 300, 200});
        // Nested clips intersect: left max(100, 250) = 250, top max(100, 150) = 150, right
        // min(300, 500) = 300, bottom min(200, 400) = 200. Both scopes pop at the closing brace.
        ClipScope inner(*painter, {250, 150, 500, 400});
        EXPECT_EQ(painter->clip_rect(), (Rect{250, 150, 300, 200}));
        painter->fill_rounded_rect({0, 0, 800, 600}, 0.0f, Rgba::opaque(1, 2, 3));
        EXPECT_EQ(painter->clip_depth(), 2);
    }
    EXPECT_EQ(painter->clip_rect(), full);
    // Gives the last draw command some elements, so its clip rectangle can be checked below.
    painter->fill_rounded_rect({0, 0, 10, 10}, 0.0f, Rgba::opaque(1, 2, 3));
    bool clipped_fill = false;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
        // ImGui stores a clip as left, top, right, bottom in x, y, z, w. Commands without elements
        // draw nothing and don't count.
        if (cmd.ElemCount > 0 && cmd.ClipRect.x == 250 && cmd.ClipRect.y == 150 && cmd.ClipRect.z == 300 &&
            cmd.ClipRect.w == 200) {
            clipped_fill = true;
        }
    }
    EXPECT_TRUE(clipped_fill);
    EXPECT_GT(list->CmdBuffer.back().ElemCount, 0u);
    EXPECT_EQ(list->CmdBuffer.back().ClipRect.z, full.right);  // drawing after the pops is unclipped again
}

TEST_F(ImGuiPainterTest, StrokesStayInsideTheRectangleEdge) {
    start(MONOSPACE_FONT_PATH);
    const Rect rect{10, 10, 110, 60};
    // The bounds tell the two placements apart at each width: a centred stroke would reach x = 8.5
    // at width 1 and x = 7 at width 4, both below the 8.99 limit.
    for (float width : {1.0f, 1.5f, 4.0f}) {
        const int first = list->VtxBuffer.Size;
        painter->stroke_rounded_rect(rect, 3.0f, width, Rgba::opaque(255, 255, 255));
        const Rect outer = vertex_bounds(first);
        // Whatever the width, the stroke's geometry reaches at most the one-pixel anti-aliasing feather past
        // the edge; a stroke centred on the edge would reach width / 2 + 1 past it.
        EXPECT_GE(outer.left, rect.left - 1.01f) << width;
        EXPECT_GE(outer.top, rect.top - 1.01f) << width;
        EXPECT_LE(outer.right, rect.right + 1.01f) << width;
        EXPECT_LE(outer.bottom, rect.bottom + 1.01f) << width;
    }
}

TEST_F(ImGuiPainterTest, NothingIsDrawnForTransparentColoursOrShortPolylines) {
    start(MONOSPACE_FONT_PATH);
    const int before = list->VtxBuffer.Size;
    painter->fill_rounded_rect({0, 0, 50, 50}, 2.0f, Rgba{0, 0, 0, 0});
    painter->text({0, 0}, TextAnchor::LeftTop, "X", 12.0f, Rgba{0, 0, 0, 0});
    // A single point has no segment to stroke.
    const Point one[] = {{1, 1}};
    painter->polyline(one, 1.0f, Rgba::opaque(255, 0, 0));
    EXPECT_EQ(list->VtxBuffer.Size, before);
    const Point two[] = {{1, 1}, {20, 20}};
    painter->polyline(two, 1.0f, Rgba::opaque(255, 0, 0));
    EXPECT_GT(list->VtxBuffer.Size, before);
    // Of the two requested delays, the shorter must be the one reported.
    painter->request_repaint_after(0.2f);
    painter->request_repaint_after(0.033f);
    EXPECT_FLOAT_EQ(*painter->repaint_after(), 0.033f);
}

}  // namespace
}  // namespace quillmoth::ui
