// The recording painter: keeps every call, measures text with a fixed monospace advance.
#include "recording_painter.hpp"

#include <algorithm>
#include <cassert>

namespace quillmoth::ui {

// Turns painter calls into a list of records that tests read back. Drawing calls take their clip
// from the top of a stack whose bottom entry is the viewport, and pushes and pops go into the same
// list. Text is measured by counting UTF-8 scalars, so widths don't depend on a font.
std::size_t utf8_scalar_count(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }));
}

RecordingPainter::RecordingPainter(const Rect& viewport) : clip_stack{viewport} {}

void RecordingPainter::fill_rounded_rect(const Rect& rect, float corner_radius, Rgba fill) {
    recorded.emplace_back(FillRoundedRectCall{rect, corner_radius, fill, clip_rect()});
}

void RecordingPainter::stroke_rounded_rect(const Rect& rect, float corner_radius, float stroke_width, Rgba colour) {
    recorded.emplace_back(StrokeRoundedRectCall{rect, corner_radius, stroke_width, colour, clip_rect()});
}

void RecordingPainter::line(Point from, Point to, float width, Rgba colour) {
    recorded.emplace_back(LineCall{from, to, width, colour, clip_rect()});
}

void RecordingPainter::polyline(std::span<const Point> points, float width, Rgba colour) {
    // The points are copied because a span doesn't own them and the record may outlive the
    // caller's buffer.
    recorded.emplace_back(PolylineCall{std::vector<Point>(points.begin(), points.end()), width, colour, clip_rect()});
}

void RecordingPainter::text(Point at, TextAnchor anchor, std::string_view text, float font_size, Rgba colour) {
    const Rect box = anchored_text_box(at, anchor, text_width(text, font_size), font_size);
    recorded.emplace_back(TextCall{at, anchor, std::string(text), font_size, colour, clip_rect(), box});
}

float RecordingPainter::text_width(std::string_view text, float font_size) const {
    // "né" is three bytes but two scalars, so at size 10 it measures 20 times the advance
    // constant.
    return static_cast<float>(utf8_scalar_count(text)) * font_size * MONOSPACE_ADVANCE_PER_SIZE;
}

void RecordingPainter::push_clip_rect(const Rect& rect) {
    const Rect effective = rect.intersect(clip_rect());
    // The stack holds the already intersected rectangle, so a pop restores the enclosing clip
    // without recomputing it.
    clip_stack.push_back(effective);
    recorded.emplace_back(PushClipCall{rect, effective});
}

void RecordingPainter::pop_clip_rect() {
    assert(clip_stack.size() > 1 && "pop_clip_rect without a matching push");
    // With NDEBUG the assert is gone, and this check keeps the viewport entry that clip_rect reads
    // with back().
    if (clip_stack.size() > 1) {
        clip_stack.pop_back();
    }
    recorded.emplace_back(PopClipCall{});
}

Rect RecordingPainter::clip_rect() const { return clip_stack.back(); }

void RecordingPainter::request_repaint_after(float seconds) {
    recorded.emplace_back(RepaintAfterCall{seconds});
    // The shortest delay wins: requests of 0.5, 0.2 and 1.0 leave 0.2.
    earliest_repaint = earliest_repaint ? std::min(*earliest_repaint, seconds) : seconds;
}

std::optional<TextCall> RecordingPainter::find_text(std::string_view text) const {
    for (const auto& call : recorded) {
        if (const auto* t = std::get_if<TextCall>(&call); t != nullptr && t->text == text) {
            return *t;
        }
    }
    return std::nullopt;
}

void RecordingPainter::clear() {
    recorded.clear();
    // Drops clips still pushed but keeps the viewport given at construction.
    clip_stack.resize(1);
    earliest_repaint.reset();
}

}  // namespace quillmoth::ui
