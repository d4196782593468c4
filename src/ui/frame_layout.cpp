// The window's outer layout: margins, header height and the two header font sizes.
#include "ui/frame_layout.hpp"

#include <algorithm>

namespace quillmoth::ui {

// Insets the window area by margins that scale with it inside fixed limits, then splits the result
// into header, gap and body; the body gets the height that is left.
FrameLayout frame_layout(const Rect& area) {
    FrameLayout layout;
    layout.area = area;
    const float margin_x = std::clamp(0.008f * area.width(), 6.0f, 16.0f);
    const float margin_y = std::clamp(0.008f * area.height(), 6.0f, 14.0f);
    layout.content = area.inset(margin_x, margin_y);
    const Rect& c = layout.content;
    const float header_height = std::clamp(0.076f * c.height(), 46.0f, 70.0f);
    const float gap = std::clamp(0.008f * c.height(), 4.0f, 10.0f);
    layout.header = {c.left, c.top, c.right, c.top + header_height};
    layout.body = {c.left, c.top + header_height + gap, c.right, c.bottom};
    // The tighter of width and header height decides: content 1200 wide with a 53.2 header gives
    // min(15.6, 16.5) = 15.6.
    layout.header_font = std::clamp(std::min(0.013f * c.width(), 0.31f * header_height), 10.0f, 20.0f);
    layout.small_header_font = std::clamp(0.72f * layout.header_font, 8.5f, 14.0f);
    return layout;
}

}  // namespace quillmoth::ui
