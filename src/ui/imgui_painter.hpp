// The painter that draws into a Dear ImGui draw list.
#pragma once

#include "ui/monospace_font_set.hpp"
#include "ui/painter.hpp"

#include <optional>

struct ImDrawList;

namespace quillmoth::ui {

// Draws one frame's shapes into `draw_list` (for example the frame's background list). The draw list takes
// straight alpha, so premultiplied colours are converted on the way in. Clips are intersected with the
// list's current clip; every push must be popped before the frame is rendered.
class ImGuiPainter final : public Painter {
public:
    ImGuiPainter(ImDrawList& draw_list, const MonospaceFontSet& fonts);

    void fill_rounded_rect(const Rect& rect, float corner_radius, Rgba fill) override;
    void stroke_rounded_rect(const Rect& rect, float corner_radius, float stroke_width, Rgba colour) override;
    void line(Point from, Point to, float width, Rgba colour) override;
    void polyline(std::span<const Point> points, float width, Rgba colour) override;
    void text(Point at, TextAnchor anchor, std::string_view text, float font_size, Rgba colour) override;
    float text_width(std::string_view text, float font_size) const override;
    void push_clip_rect(const Rect& rect) override;
    void pop_clip_rect() override;
    Rect clip_rect() const override;
    void request_repaint_after(float seconds) override;

    std::optional<float> repaint_after() const { return earliest_repaint; }
    int clip_depth() const { return pushed_clips; }

private:
    ImDrawList& draw_list;
    const MonospaceFontSet& fonts;
    std::optional<float> earliest_repaint;
    int pushed_clips = 0;
};

// The draw list's colour word for a premultiplied colour: straight alpha, channels divided by alpha and
// rounded. Fully transparent colours give 0.
unsigned int straight_alpha_colour(Rgba premultiplied);

}  // namespace quillmoth::ui
