// Queries over a RecordingPainter's calls for interface tests: texts by content or place, fills by rectangle,
// and the check of one text's look.
#pragma once

#include "recording_painter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmoth::test {

inline constexpr float LAYOUT_TOLERANCE = 1e-3f;  // points: layout arithmetic is float, expectations decimal

inline bool near(float a, float b, float tolerance = LAYOUT_TOLERANCE) { return std::fabs(a - b) <= tolerance; }

inline bool near(const ui::Rect& a, const ui::Rect& b, float tolerance = LAYOUT_TOLERANCE) {
    return near(a.left, b.left, tolerance) && near(a.top, b.top, tolerance) && near(a.right, b.right, tolerance) &&
           near(a.bottom, b.bottom, tolerance);
}

inline bool near(ui::Point a, ui::Point b, float tolerance = LAYOUT_TOLERANCE) {
    return near(a.x, b.x, tolerance) && near(a.y, b.y, tolerance);
}

// Every text call drawing exactly `text`, in drawing order.
inline std::vector<ui::TextCall> texts_equal(const ui::RecordingPainter& painter, std::string_view text) {
    std::vector<ui::TextCall> out;
    for (const auto& call : painter.calls_of<ui::TextCall>()) {
        if (call.text == text) {
            out.push_back(call);
        }
    }
    return out;
}

// The text call whose anchor point lies inside `area`; fails the test unless there is exactly one.
inline ui::TextCall only_text_in(const ui::RecordingPainter& painter, const ui::Rect& area) {
    std::vector<ui::TextCall> found;
    for (const auto& call : painter.calls_of<ui::TextCall>()) {
        if (area.contains(call.at)) {
            found.push_back(call);
        }
    }
    EXPECT_EQ(found.size(), 1u) << "texts anchored in [" << area.left << ", " << area.top << ", " << area.right << ", "
                                << area.bottom << "]";
    return found.empty() ? ui::TextCall{} : found.front();
}

// The calls of one kind (fills or strokes) made on exactly this rectangle, within the layout tolerance.
template <typename Call>
std::vector<Call> calls_on(const ui::RecordingPainter& painter, const ui::Rect& rect) {
    std::vector<Call> out;
    for (const auto& call : painter.calls_of<Call>()) {
        if (near(call.rect, rect)) {
            out.push_back(call);
        }
    }
    return out;
}

inline std::vector<ui::FillRoundedRectCall> fills_of(const ui::RecordingPainter& painter, const ui::Rect& rect) {
    return calls_on<ui::FillRoundedRectCall>(painter, rect);
}

inline std::vector<ui::StrokeRoundedRectCall> strokes_of(const ui::RecordingPainter& painter, const ui::Rect& rect) {
    return calls_on<ui::StrokeRoundedRectCall>(painter, rect);
}

// A text's place, anchor, size and colour.
inline void expect_text(const ui::TextCall& t, ui::Point at, ui::TextAnchor anchor, float size, ui::Rgba colour) {
    EXPECT_TRUE(near(t.at, at)) << t.text << " at " << t.at.x << ", " << t.at.y;
    EXPECT_EQ(t.anchor, anchor) << t.text;
    EXPECT_NEAR(t.font_size, size, 1e-4) << t.text;
    EXPECT_EQ(t.colour, colour) << t.text;
}

}  // namespace quillmoth::test
