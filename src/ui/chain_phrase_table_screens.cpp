// The chain, phrase and table screens: sixteen rows each, in the shared row-grid frame.
#include "midi/note_text.hpp"
#include "ui/grid_cell.hpp"
#include "ui/row_grid_frame.hpp"
#include "ui/sequence_screens.hpp"
#include "ui/small_text.hpp"

#include <algorithm>
#include <array>

namespace quillmoth::ui {

namespace {

SmallText hex_or_dashes(const state::OptByte& value) {
    return value ? small_text("%02X", static_cast<unsigned>(*value)) : SmallText("--");
}

SmallText hex(std::uint8_t value) { return small_text("%02X", static_cast<unsigned>(value)); }

std::optional<std::size_t> active_track_playhead_row(const state::TrackerModel& model, bool chain_row) {
    const state::TrackPlayhead* playhead = shown_playhead(model, model.active_track);
    if (playhead == nullptr) {
        return std::nullopt;
    }
    return chain_row ? playhead->chain_row : playhead->step;
}

// Left and right edges of columns laid side by side from `left` with the given widths.
template <std::size_t N>
std::array<RowGridColumn, N> columns_from(float left, const std::array<std::string_view, N>& names,
                                          const std::array<float, N>& widths) {
    std::array<RowGridColumn, N> columns{};
    float x = left;
    for (std::size_t i = 0; i < N; ++i) {
        columns[i] = {names[i], x, x + widths[i]};
        x += widths[i];
    }
    return columns;
}

}  // namespace

void draw_chain_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock) {
    const UiColours colours = UiColours::from_palette(model.theme);
    const RowGridLayout layout = row_grid_layout(body);
    const float row_width = std::clamp(0.12f * body.width(), 60.0f, 120.0f);
    const float value_width = std::clamp(0.24f * body.width(), 110.0f, 220.0f);
    const auto columns =
        columns_from<3>(body.left, {"ROW", "PHRASE", "TRANSPOSE"}, {row_width, value_width, value_width});
    const float font = std::clamp(0.62f * layout.row_height, 10.0f, 22.0f);
    const auto playhead_row = active_track_playhead_row(model, true);
    const auto title = small_text("CHAIN %02X   [TRACK T%02u]", static_cast<unsigned>(model.active_chain),
                                  static_cast<unsigned>(model.active_track + 1));
    draw_row_grid_frame(painter, body, layout, title, columns, font, model.chain_cursor_row, playhead_row, colours);

    const state::Chain& chain = model.chains[model.active_chain];
    for (std::size_t i = 0; i < ROW_GRID_ROWS; ++i) {
        const Rect row = layout.row(body, i);
        const bool is_cursor_row = i == model.chain_cursor_row;
        const state::ChainRow& entry = chain[i];
        draw_grid_cell_with_playhead(painter, columns[1].cell(row), hex_or_dashes(entry.phrase), font,
                                     is_cursor_row && model.chain_cursor_col == 0, playhead_row == i,
                                     entry.phrase.has_value(), colours, clock);
        draw_grid_cell_with_playhead(painter, columns[2].cell(row), hex(entry.transpose), font,
                                     is_cursor_row && model.chain_cursor_col == 1, false, entry.transpose != 0, colours,
                                     clock);
    }
}

void draw_phrase_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock) {
    const UiColours colours = UiColours::from_palette(model.theme);
    const RowGridLayout layout = row_grid_layout(body);
    const float unit = body.width() / 94.0f;  // column widths are whole 94ths of the body
    const auto columns = columns_from<10>(
        body.left, {"STEP", "NOTE", "VEL", "INST", "FX1", "VAL", "FX2", "VAL", "FX3", "VAL"},
        {7 * unit, 15 * unit, 9 * unit, 9 * unit, 10 * unit, 8 * unit, 10 * unit, 8 * unit, 10 * unit, 8 * unit});
    const float font = std::clamp(std::min(0.34f * 9.0f * unit, 0.62f * layout.row_height), 9.0f, 20.0f);
    const auto playhead_row = active_track_playhead_row(model, false);
    const auto title =
        small_text("PHRASE %02X   [TRACK T%02u / CHAIN %02X]", static_cast<unsigned>(model.active_phrase),
                   static_cast<unsigned>(model.active_track + 1), static_cast<unsigned>(model.active_chain));
    draw_row_grid_frame(painter, body, layout, title, columns, font, model.phrase_cursor_step, playhead_row, colours);

    const state::Phrase& phrase = model.phrases[model.active_phrase];
    for (std::size_t i = 0; i < ROW_GRID_ROWS; ++i) {
        const Rect row = layout.row(body, i);
        const bool is_cursor_row = i == model.phrase_cursor_step;
        const auto cell = [&](std::size_t column, std::string_view text, bool is_playhead, bool is_active) {
            draw_grid_cell_with_playhead(painter, columns[column + 1].cell(row), text, font,
                                         is_cursor_row && model.phrase_cursor_col == column, is_playhead, is_active,
                                         colours, clock);
        };
        const state::PhraseStep& step = phrase[i];
        const SmallText note = step.note ? SmallText(midi::format_note(*step.note)) : SmallText("--- --");
        cell(0, note, playhead_row == i, step.note.has_value());
        cell(1, hex_or_dashes(step.velocity), false, step.velocity.has_value());
        cell(2, hex_or_dashes(step.instrument), false, step.instrument.has_value());
        for (std::size_t f = 0; f < state::FX_PER_STEP; ++f) {
            const state::FxSlot& fx = step.fx[f];
            SmallText command("---");
            if (fx.cmd) {
                // The name comes from the low four bits, but the whole byte is shown.
                const std::string_view name = state::fx_command_name(*fx.cmd);
                command =
                    small_text("%.*s %02X", static_cast<int>(name.size()), name.data(), static_cast<unsigned>(*fx.cmd));
            }
            cell(3 + 2 * f, command, false, fx.cmd.has_value());
            cell(4 + 2 * f, hex(fx.val), false, fx.cmd.has_value() || fx.val != 0);
        }
    }
}

void draw_table_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock) {
    const UiColours colours = UiColours::from_palette(model.theme);
    const RowGridLayout layout = row_grid_layout(body);
    const float column_width = body.width() / 9.0f;
    std::array<float, 9> widths{};
    widths.fill(column_width);
    const auto columns =
        columns_from<9>(body.left, {"ROW", "TSP", "VEL", "FX1", "VAL", "FX2", "VAL", "FX3", "VAL"}, widths);
    const float font = std::clamp(std::min(0.32f * column_width, 0.62f * layout.row_height), 9.0f, 20.0f);
    const auto playhead_row = active_track_playhead_row(model, false);
    draw_row_grid_frame(painter, body, layout, small_text("TABLE %02X", static_cast<unsigned>(model.active_table)),
                        columns, font, model.table_cursor_row, playhead_row, colours);

    const state::Table& table = model.tables[model.active_table];
    for (std::size_t i = 0; i < ROW_GRID_ROWS; ++i) {
        const Rect row = layout.row(body, i);
        const bool is_cursor_row = i == model.table_cursor_row;
        // The table's playhead marks only the row number: no cell takes the playhead look.
        const auto cell = [&](std::size_t column, std::string_view text, bool is_active) {
            draw_grid_cell_with_playhead(painter, columns[column + 1].cell(row), text, font,
                                         is_cursor_row && model.table_cursor_col == column, false, is_active, colours,
                                         clock);
        };
        const state::TableRow& entry = table[i];
        cell(0, hex(entry.transpose), entry.transpose != 0);
        cell(1, hex_or_dashes(entry.velocity), entry.velocity.has_value());
        for (std::size_t f = 0; f < state::FX_PER_STEP; ++f) {
            const state::FxSlot& fx = entry.fx[f];
            cell(2 + 2 * f, fx.cmd ? state::fx_command_name(*fx.cmd) : std::string_view("---"), fx.cmd.has_value());
            cell(3 + 2 * f, hex(fx.val), fx.cmd.has_value());
        }
    }
}

}  // namespace quillmoth::ui
