// Layout and drawing of the frame shared by the chain, phrase and table screens.
#include "ui/row_grid_frame.hpp"

#include "ui/screen_panel.hpp"
#include "ui/small_text.hpp"

#include <algorithm>

namespace quillmoth::ui {

// Places and draws the common grid of title bar, column names and numbered rows. row_grid_layout
// splits a body from the top down, RowGridLayout::row turns an index into a strip below the stored
// header, and draw_row_grid_frame paints panel, names, bars and numbers in that order. The panel
// computes its title bar from the body again, so the drawing lines up only if it gets the same
// body as the layout.
Rect RowGridLayout::row(const Rect& body, std::size_t index) const {
    const float top = column_header.bottom + static_cast<float>(index) * row_height;
    return {body.left, top, body.right, top + row_height};
}

RowGridLayout row_grid_layout(const Rect& body, std::size_t rows) {
    RowGridLayout layout;
    layout.rows = rows;
    layout.title_bar = Rect::from_size(body.left, body.top, body.width(), title_bar_height(body));
    const float header_height = std::clamp(0.055f * body.height(), 20.0f, 32.0f);
    layout.column_header = {body.left, layout.title_bar.bottom, body.right, layout.title_bar.bottom + header_height};
    // A body 400 high has a title bar of 32 and a header of 22, so 16 rows share 346 at 21.6 each.
    // At the minimum of 12, rows may extend below the body.
    layout.row_height = std::max((body.bottom - layout.column_header.bottom) / static_cast<float>(rows), 12.0f);
    return layout;
}

void draw_row_grid_frame(Painter& painter, const Rect& body, const RowGridLayout& layout, std::string_view title,
                         std::span<const RowGridColumn> columns, float font_size, std::size_t cursor_row,
                         std::optional<std::size_t> playhead_row, const UiColours& colours) {
    draw_screen_panel(painter, body, title, colours);
    const float header_middle = layout.column_header.center().y;
    for (const RowGridColumn& column : columns) {
        painter.text({(column.left + column.right) * 0.5f, header_middle}, TextAnchor::CenterCenter, column.name,
                     font_size, colours.text_muted);
    }
    // The numbers need a first column: front() on an empty span is undefined, so row bars are
    // skipped too.
    if (columns.empty()) {
        return;
    }
    const RowGridColumn& numbers = columns.front();
    for (std::size_t i = 0; i < layout.rows; ++i) {
        const Rect row = layout.row(body, i);
        const bool is_cursor_row = i == cursor_row;
        draw_row_bar(painter, row, i, is_cursor_row, colours);
        const Point at = numbers.cell(row).center();
        const auto index = static_cast<unsigned>(i);
        // An empty playhead_row equals no index, so without a playhead each row takes the other
        // branch.
        if (playhead_row == i) {
            painter.text(at, TextAnchor::CenterCenter, small_text(">%02X", index), font_size, colours.accent);
        } else {
            painter.text(at, TextAnchor::CenterCenter, small_text(" %02X", index), font_size,
                         is_cursor_row ? colours.cursor : colours.text_muted);
        }
    }
}

}  // namespace quillmoth::ui
