// Painter operations mapped onto an ImGui draw list.
#include "ui/imgui_painter.hpp"

#include <imgui.h>

#include <algorithm>
#include <cassert>
#include <cfloat>

namespace quillmoth::ui {

// Translates painter calls into ImGui draw list commands, converting each premultiplied colour to
// the straight alpha ImGui expects. Fully transparent shapes and text return early and add nothing
// to the list. Text is measured and drawn with the font chosen for the same size, so anchoring
// matches what appears. Clips are counted as they are pushed, and repaint requests are reduced to
// the soonest one.
unsigned int straight_alpha_colour(Rgba c) {
    if (c.a == 0) {
        return 0;
    }
    if (c.a == 255) {
        return IM_COL32(c.r, c.g, c.b, 255);
    }
    // Adding half the alpha rounds to nearest: channel 100 at alpha 200 gives 25600 / 200 = 128.
    // The cap holds a channel larger than its alpha at 255, so it cannot spill into the
    // neighbouring byte of the packed colour.
    const auto unpremultiply = [a = static_cast<unsigned>(c.a)](std::uint8_t channel) {
        return std::min(255u, (static_cast<unsigned>(channel) * 255u + a / 2u) / a);
    };
    return IM_COL32(unpremultiply(c.r), unpremultiply(c.g), unpremultiply(c.b), c.a);
}

namespace {

ImVec2 vec(Point p) { return {p.x, p.y}; }

}  // namespace

ImGuiPainter::ImGuiPainter(ImDrawList& draw_list, const MonospaceFontSet& fonts) : draw_list(draw_list), fonts(fonts) {}

void ImGuiPainter::fill_rounded_rect(const Rect& rect, float corner_radius, Rgba fill) {
    if (fill.a == 0) {
        return;
    }
    draw_list.AddRectFilled({rect.left, rect.top}, {rect.right, rect.bottom}, straight_alpha_colour(fill),
                            std::max(corner_radius, 0.0f));
}

void ImGuiPainter::stroke_rounded_rect(const Rect& rect, float corner_radius, float stroke_width, Rgba colour) {
    if (colour.a == 0 || stroke_width <= 0.0f) {
        return;
    }
    // The draw list strokes a path half a pixel inside the rectangle it is given; moving the rectangle in by
    // a further (width - 1) / 2 puts the whole stroke inside the caller's edge.
    const float extra = (stroke_width - 1.0f) * 0.5f;
    const float half = stroke_width * 0.5f;
    // For a stroke of 3 the rectangle moves in by 1, and a corner radius of 4 becomes 2.5, the
    // radius at the middle of the stroke.
    draw_list.AddRect({rect.left + extra, rect.top + extra}, {rect.right - extra, rect.bottom - extra},
                      straight_alpha_colour(colour), std::max(corner_radius - half, 0.0f), 0, stroke_width);
}

void ImGuiPainter::line(Point from, Point to, float width, Rgba colour) {
    if (colour.a == 0) {
        return;
    }
    draw_list.AddLine(vec(from), vec(to), straight_alpha_colour(colour), width);
}

void ImGuiPainter::polyline(std::span<const Point> points, float width, Rgba colour) {
    if (colour.a == 0 || points.size() < 2) {
        return;
    }
    // The list's own path buffer keeps its capacity between frames, so a scope trace allocates nothing.
    for (const Point& p : points) {
        draw_list.PathLineTo(vec(p));
    }
    // Strokes the path open, without joining last point to first, and clears it for the next
    // caller.
    draw_list.PathStroke(straight_alpha_colour(colour), 0, width);
}

void ImGuiPainter::text(Point at, TextAnchor anchor, std::string_view text, float font_size, Rgba colour) {
    if (colour.a == 0 || text.empty()) {
        return;
    }
    const Rect box = anchored_text_box(at, anchor, text_width(text, font_size), font_size);
    draw_list.AddText(fonts.font_for_size(font_size), font_size, {box.left, box.top}, straight_alpha_colour(colour),
                      text.data(), text.data() + text.size());
}

float ImGuiPainter::text_width(std::string_view text, float font_size) const {
    if (text.empty()) {
        return 0.0f;
    }
    // No width limit and no wrapping. Passing both ends of the text means the view needs no
    // terminating zero.
    return fonts.font_for_size(font_size)
        ->CalcTextSizeA(font_size, FLT_MAX, 0.0f, text.data(), text.data() + text.size())
        .x;
}

void ImGuiPainter::push_clip_rect(const Rect& rect) {
    // The last argument intersects with the current clip, so a nested clip can only narrow it.
    draw_list.PushClipRect({rect.left, rect.top}, {rect.right, rect.bottom}, true);
    ++pushed_clips;
}

void ImGuiPainter::pop_clip_rect() {
    assert(pushed_clips > 0 && "pop_clip_rect without a matching push");
    // Where asserts are compiled out, an unmatched pop is ignored, so clips that this painter did
    // not push stay on the list.
    if (pushed_clips > 0) {
        draw_list.PopClipRect();
        --pushed_clips;
    }
}

Rect ImGuiPainter::clip_rect() const {
    const ImVec2 min = draw_list.GetClipRectMin();
    const ImVec2 max = draw_list.GetClipRectMax();
    return {min.x, min.y, max.x, max.y};
}

void ImGuiPainter::request_repaint_after(float seconds) {
    // The smallest delay wins: requests of 0.5 and then 0.033 leave 0.033, and a later 1.0 changes
    // nothing.
    earliest_repaint = earliest_repaint ? std::min(*earliest_repaint, seconds) : seconds;
}

}  // namespace quillmoth::ui
