// The theme screen: each palette colour's red, green and blue bytes beside a swatch, and the reset row.
#include "state/screen_table.hpp"
#include "ui/grid_cell.hpp"
#include "ui/screen_panel.hpp"
#include "ui/setup_screens.hpp"
#include "ui/small_text.hpp"
#include "ui/ui_colours.hpp"

#include <algorithm>
#include <array>

namespace quillmoth::ui {

// Draws the palette editor as a table: a titled panel, one row per colour with its name, channel
// bytes and swatch, then a wide reset cell below. Row height follows the space under the title
// bar, and the columns are fractions of the body width. The screen is painted in the very palette
// it edits, so a changed byte alters both its swatch and the screen's own colours on the next
// draw.
void draw_theme_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock) {
    constexpr const state::ScreenTable& table = state::THEME_SCREEN;
    // One row per palette colour, then the reset row; one column per channel.
    constexpr std::size_t COLOURS = state::THEME_COLOURS;
    // The loops index the titles, the theme and the bytes of each colour by these counts, so a
    // table of another shape must fail to compile.
    static_assert(table.rows.count == COLOURS + 1 && table.columns.count == std::tuple_size_v<state::Rgb>);
    const UiColours colours = UiColours::from_palette(model.theme);
    const Rect bar = draw_screen_panel(painter, body, table.title, colours);

    const std::size_t cursor_row = state::cursor_row(model, table);
    const std::size_t cursor_column = state::cursor_column(model, table);
    const float rows_top = bar.bottom + 6.0f;
    // Room for ten rows, so the reset row keeps a gap under the colours.
    const float row_height = std::clamp((body.bottom - rows_top) / 10.0f, 24.0f, 52.0f);
    // A body 400 high leaves 362 under the title bar and gap, which gives rows of 36.2 and a font
    // of 18.1.
    const float font = std::clamp(0.5f * row_height, 10.0f, 20.0f);
    const float w = body.width();
    const float cell_width = 0.14f * w;
    const float cells_left = body.left + 0.34f * w;
    // The 3 stands for the channel columns. At width 1000 the cells run from 340 to 760 and the
    // swatch from 776 to 956.
    const float swatch_left = cells_left + 3.0f * cell_width + 16.0f;

    for (std::size_t i = 0; i < COLOURS; ++i) {
        const float top = rows_top + static_cast<float>(i) * row_height;
        const Rect row{body.left, top, body.right, top + row_height};
        const bool is_cursor_row = i == cursor_row;
        if (is_cursor_row) {
            painter.fill_rounded_rect(row, 0.0f, fade(colours.cursor, 0.1f));
        }
        painter.text({body.left + 16.0f, row.center().y}, TextAnchor::LeftCenter, table.row_titles[i], font,
                     is_cursor_row ? colours.cursor : colours.text_primary);
        const state::Rgb& rgb = model.theme.rgb[i];
        for (std::size_t c = 0; c < table.columns.count; ++c) {
            const float left = cells_left + static_cast<float>(c) * cell_width;
            const std::string_view channel = table.column_titles[c];
            // The channel title is a string_view, which need not end in a null byte, so its length
            // is passed as the precision, which printf takes as an int.
            draw_grid_cell_with_playhead(painter, {left, row.top, left + cell_width, row.bottom},
                                         small_text("%.*s:%02X", static_cast<int>(channel.size()), channel.data(),
                                                    static_cast<unsigned>(rgb[c])),
                                         font, is_cursor_row && c == cursor_column, false, true, colours, clock);
        }
        // The text-coloured border keeps the swatch's outline visible when its colour matches the
        // row behind it.
        painter.rounded_rect({swatch_left, top + 4.0f, swatch_left + 0.18f * w, row.bottom - 4.0f}, 3.0f,
                             Rgba::from_rgb(rgb), 1.0f, colours.text_primary);
    }

    // Takes the row after the last colour: with eight colours and rows of 36.2 it starts 291.6
    // below rows_top.
    const float reset_top = rows_top + static_cast<float>(COLOURS) * row_height + 2.0f;
    // The reset row is a single cell, so it lights up on the cursor row alone, whichever column
    // the cursor is in.
    draw_grid_cell_with_playhead(painter,
                                 {body.left + 16.0f, reset_top, body.right - 16.0f, reset_top + row_height - 4.0f},
                                 table.row_titles[COLOURS], font, cursor_row == COLOURS, false, true, colours, clock);
}

}  // namespace quillmoth::ui
