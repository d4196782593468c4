// The frame most screens draw their content in: the raised body box, its title bar and the row bars.
#pragma once

#include "ui/painter.hpp"
#include "ui/ui_colours.hpp"

#include <cstddef>
#include <string_view>

namespace quillmoth::ui {

// The raised box around a screen's content (radius 2, strong-highlight border), without a title.
void draw_body_frame(Painter& painter, const Rect& body, const UiColours& colours);

// Height of the title bar across the top of `rect`: 8 % of its height, 26 to 44.
float title_bar_height(const Rect& rect);

// The body frame plus its title bar and title in the cursor colour. Returns the title bar's rectangle;
// content goes below it.
Rect draw_screen_panel(Painter& painter, const Rect& body, std::string_view title, const UiColours& colours);

// The bar under one grid row: a faint cursor-colour bar on the cursor row, otherwise the beat highlight
// on every fourth row, nothing on the rest.
void draw_row_bar(Painter& painter, const Rect& row, std::size_t index, bool is_cursor_row, const UiColours& colours);

}  // namespace quillmoth::ui
