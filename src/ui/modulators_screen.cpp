// The modulators screen: the active instrument's two envelopes and two LFOs as a grid of bytes.
#include "state/screen_table.hpp"
#include "ui/grid_cell.hpp"
#include "ui/screen_panel.hpp"
#include "ui/small_text.hpp"
#include "ui/sound_screens.hpp"
#include "ui/ui_colours.hpp"

#include <algorithm>

namespace quillmoth::ui {

// Lays the grid out from the body's size and the panel's title bar, then draws the headings, and
// after them each modulator's name followed by its bytes. The rows and columns index the
// instrument's bytes directly, so the static assertion ties the table to the data's shape.
void draw_modulators_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock) {
    constexpr const state::ScreenTable& table = state::MODULATORS_SCREEN;
    // With one column more than there are bytes, byte c is drawn in column c + 1 and its title is
    // read at c - 1 of the drawn column.
    constexpr std::size_t COLUMNS = table.column_titles.size() + 1;  // the row names' column first
    // One row per modulator of the instrument, one column per byte of it.
    static_assert(table.rows.count == state::NUM_MODULATORS && table.columns.count == state::MODULATOR_BYTES);
    const UiColours colours = UiColours::from_palette(model.theme);
    const Rect bar = draw_screen_panel(
        painter, body, small_text(table.title, static_cast<unsigned>(model.active_instrument)), colours);

    const float grid_top = bar.bottom + 8.0f;
    const float column_width = body.width() / static_cast<float>(COLUMNS);
    // The header and the four modulators share the height in sixths.
    const float row_height = std::clamp((body.bottom - grid_top) / 6.0f, 28.0f, 64.0f);
    // Follows the row's height within limits: a row of 40 gives 17.6, while one of 64 would give
    // 28.16 and is held at 20.
    const float font = std::clamp(0.44f * row_height, 10.0f, 20.0f);
    // Gives the cell of a drawn column at a given top, so headings, names and bytes line up by
    // sharing one calculation.
    const auto column = [&](std::size_t c, float top) {
        return Rect::from_size(body.left + static_cast<float>(c) * column_width, top, column_width, row_height);
    };

    for (std::size_t c = 0; c < COLUMNS; ++c) {
        const std::string_view name = c == 0 ? table.row_heading : table.column_titles[c - 1];
        painter.text(column(c, grid_top).center(), TextAnchor::CenterCenter, name, font, colours.text_muted);
    }
    const std::size_t cursor_row = state::cursor_row(model, table);
    const std::size_t cursor_column = state::cursor_column(model, table);
    const state::ModulatorBytes& modulators = model.instruments[model.active_instrument].modulators;
    for (std::size_t r = 0; r < table.rows.count; ++r) {
        // The extra row skips the header: with rows 50 high, the first modulator starts 50 below
        // the grid's top and the fourth 200 below.
        const float top = grid_top + static_cast<float>(r + 1) * row_height;
        const bool is_cursor_row = r == cursor_row;
        painter.text(column(0, top).center(), TextAnchor::CenterCenter, table.row_titles[r], font,
                     is_cursor_row ? colours.cursor : colours.text_primary);
        for (std::size_t c = 0; c < table.columns.count; ++c) {
            draw_grid_cell_with_playhead(painter, column(c + 1, top),
                                         small_text("%02X", static_cast<unsigned>(modulators[r][c])), font,
                                         is_cursor_row && c == cursor_column, false, true, colours, clock);
        }
    }
}

}  // namespace quillmoth::ui
