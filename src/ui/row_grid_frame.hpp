// The shared frame of the chain, phrase and table screens: panel, column names, row bars and row numbers.
#pragma once

#include "ui/painter.hpp"
#include "ui/ui_colours.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace quillmoth::ui {

struct RowGridLayout {
    Rect title_bar;
    Rect column_header;       // the strip of column names under the title bar
    std::size_t rows = 0;     // below the column header
    float row_height = 0.0f;  // of each row

    // Row `index` across the whole width of `body`.
    Rect row(const Rect& body, std::size_t index) const;
};

// `rows` rows sharing the body below the column header.
RowGridLayout row_grid_layout(const Rect& body, std::size_t rows);

struct RowGridColumn {
    std::string_view name;
    float left = 0.0f;
    float right = 0.0f;

    Rect cell(const Rect& row) const { return {left, row.top, right, row.bottom}; }
};

// Draws the screen panel titled `title`, the names of `columns` and, for the layout's rows, their bars and the
// row numbers in the first column (marked ">" in accent on `playhead_row`). `font_size` is the screen's
// cell font.
void draw_row_grid_frame(Painter& painter, const Rect& body, const RowGridLayout& layout, std::string_view title,
                         std::span<const RowGridColumn> columns, float font_size, std::size_t cursor_row,
                         std::optional<std::size_t> playhead_row, const UiColours& colours);

}  // namespace quillmoth::ui
