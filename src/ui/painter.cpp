// Geometry, colour fading and text anchoring shared by every painter.
#include "ui/painter.hpp"

#include <algorithm>

namespace quillmoth::ui {

// For disjoint inputs the smaller right edge lies left of the larger left edge, and the two max
// steps below pull it back: spans 0..10 and 20..30 give left 20 and right 10, which becomes 20.
Rect Rect::intersect(const Rect& other) const {
    Rect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
           std::min(bottom, other.bottom)};
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    return r;
}

Rgba fade(Rgba colour, float factor) {
    const auto scale = [factor](std::uint8_t channel) {
        // Adding 0.5 makes the truncating cast round to nearest. The clamp has to come before the
        // cast, because converting an out-of-range float to an 8-bit integer is undefined.
        const float v = static_cast<float>(channel) * factor + 0.5f;
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    };
    // The alpha starts from 255: colours are faded from opaque, which keeps them premultiplied.
    return {scale(colour.r), scale(colour.g), scale(colour.b), scale(255)};
}

Rect anchored_text_box(Point at, TextAnchor anchor, float width, float height) {
    // Relies on the enumerators running row by row, three to a row: RightCenter is 5, so column 2
    // and row 1, which moves the box left by its full width and up by half its height.
    const int column = static_cast<int>(anchor) % 3;
    const int row = static_cast<int>(anchor) / 3;
    const float left = at.x - width * 0.5f * static_cast<float>(column);
    const float top = at.y - height * 0.5f * static_cast<float>(row);
    return {left, top, left + width, top + height};
}

void Painter::rounded_rect(const Rect& rect, float corner_radius, Rgba fill, float border_width, Rgba border) {
    // The fill goes first because the stroke lies inside the same edge and would otherwise be
    // painted over.
    fill_rounded_rect(rect, corner_radius, fill);
    if (border_width > 0.0f) {
        stroke_rounded_rect(rect, corner_radius, border_width, border);
    }
}

}  // namespace quillmoth::ui
