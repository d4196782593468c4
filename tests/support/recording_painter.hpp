// A painter that records every call with its arguments, for tests of drawing logic without a GPU.
#pragma once

#include "ui/painter.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillmoth::ui {

// Each drawing call keeps the clip rectangle that was in force when it was made.
struct FillRoundedRectCall {
    Rect rect;
    float corner_radius = 0.0f;
    Rgba fill;
    Rect clip;
};
struct StrokeRoundedRectCall {
    Rect rect;
    float corner_radius = 0.0f;
    float stroke_width = 0.0f;
    Rgba colour;
    Rect clip;
};
struct LineCall {
    Point from;
    Point to;
    float width = 0.0f;
    Rgba colour;
    Rect clip;
};
struct PolylineCall {
    std::vector<Point> points;
    float width = 0.0f;
    Rgba colour;
    Rect clip;
};
struct TextCall {
    Point at;
    TextAnchor anchor = TextAnchor::LeftTop;
    std::string text;
    float font_size = 0.0f;
    Rgba colour;
    Rect clip;
    Rect box;  // the laid-out line, placed by the anchor with this painter's measurement
};
struct PushClipCall {
    Rect rect;       // as asked
    Rect effective;  // after intersecting with the enclosing clip
};
struct PopClipCall {};
struct RepaintAfterCall {
    float seconds = 0.0f;
};

using PaintCall = std::variant<FillRoundedRectCall, StrokeRoundedRectCall, LineCall, PolylineCall, TextCall,
                               PushClipCall, PopClipCall, RepaintAfterCall>;

class RecordingPainter final : public Painter {
public:
    // `viewport` is the outermost clip, the whole drawable area.
    explicit RecordingPainter(const Rect& viewport = Rect{0.0f, 0.0f, 1280.0f, 800.0f});

    void fill_rounded_rect(const Rect& rect, float corner_radius, Rgba fill) override;
    void stroke_rounded_rect(const Rect& rect, float corner_radius, float stroke_width, Rgba colour) override;
    void line(Point from, Point to, float width, Rgba colour) override;
    void polyline(std::span<const Point> points, float width, Rgba colour) override;
    void text(Point at, TextAnchor anchor, std::string_view text, float font_size, Rgba colour) override;
    // Deterministic: UTF-8 scalar count x font size x MONOSPACE_ADVANCE_PER_SIZE.
    float text_width(std::string_view text, float font_size) const override;
    // Popping more than was pushed is a programmer error and asserts.
    void push_clip_rect(const Rect& rect) override;
    void pop_clip_rect() override;
    Rect clip_rect() const override;
    void request_repaint_after(float seconds) override;

    const std::vector<PaintCall>& calls() const { return recorded; }
    // Every call of one kind, in drawing order.
    template <typename Call>
    std::vector<Call> calls_of() const {
        std::vector<Call> out;
        for (const auto& call : recorded) {
            if (const auto* c = std::get_if<Call>(&call)) {
                out.push_back(*c);
            }
        }
        return out;
    }
    // The first text call drawing exactly `text`, if any.
    std::optional<TextCall> find_text(std::string_view text) const;
    // Clips still pushed: zero once a frame's drawing is balanced.
    std::size_t clip_depth() const { return clip_stack.size() - 1; }
    // The earliest repaint asked for, if any.
    std::optional<float> repaint_after() const { return earliest_repaint; }
    void clear();

private:
    std::vector<PaintCall> recorded;
    std::vector<Rect> clip_stack;  // [0] is the viewport
    std::optional<float> earliest_repaint;
};

// The number of Unicode scalars in UTF-8 text (continuation bytes are not counted).
std::size_t utf8_scalar_count(std::string_view text);

}  // namespace quillmoth::ui
