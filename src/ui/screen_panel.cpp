// Screen panels, title bars and row bars.
#include "ui/screen_panel.hpp"

#include <algorithm>

namespace quillmoth::ui {

namespace {
// Paints the pieces that screens build on: the body box, the title bar over it and the bars behind
// rows. Later calls paint over earlier ones, so draw_screen_panel comes before a screen's content
// and draw_row_bar before the text of its row.
constexpr float PANEL_RADIUS = 2.0f;
constexpr float TITLE_INDENT = 14.0f;
constexpr float CURSOR_ROW_FADE = 0.1f;
constexpr std::size_t BEAT_ROWS = 4;
}  // namespace

void draw_body_frame(Painter& painter, const Rect& body, const UiColours& colours) {
    painter.rounded_rect(body, PANEL_RADIUS, colours.raised_panel, 1.0f, colours.strong_highlight);
}

float title_bar_height(const Rect& rect) { return std::clamp(0.08f * rect.height(), 26.0f, 44.0f); }

Rect draw_screen_panel(Painter& painter, const Rect& body, std::string_view title, const UiColours& colours) {
    draw_body_frame(painter, body, colours);
    const Rect bar = Rect::from_size(body.left, body.top, body.width(), title_bar_height(body));
    painter.fill_rounded_rect(bar, PANEL_RADIUS, colours.panel);
    // The font follows the bar: a bar of 32 gives 15.4, and bars above about 41.7 stay at 20.
    painter.text({body.left + TITLE_INDENT, bar.center().y}, TextAnchor::LeftCenter, title,
                 std::clamp(0.48f * bar.height(), 11.0f, 20.0f), colours.cursor);
    return bar;
}

void draw_row_bar(Painter& painter, const Rect& row, std::size_t index, bool is_cursor_row, const UiColours& colours) {
    // The cursor wins over the beat, so row 4 under the cursor gets one bar, not two blended.
    if (is_cursor_row) {
        painter.fill_rounded_rect(row, 0.0f, fade(colours.cursor, CURSOR_ROW_FADE));
    } else if (index % BEAT_ROWS == 0) {
        painter.fill_rounded_rect(row, 0.0f, colours.beat_highlight);
    }
}

}  // namespace quillmoth::ui
