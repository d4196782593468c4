// The chain, phrase and table screens: their tables' rows and columns in the shared row-grid frame.
#include "midi/note_text.hpp"
#include "state/screen_table.hpp"
#include "ui/grid_cell.hpp"
#include "ui/row_grid_frame.hpp"
#include "ui/sequence_screens.hpp"
#include "ui/small_text.hpp"

#include <algorithm>
#include <array>
#include <cassert>

namespace quillmoth::ui {

namespace {

using state::CellField;

// An empty value reads as dashes, which keeps it distinct from a stored zero, shown as 00.
SmallText hex_or_dashes(const state::OptByte& value) {
    return value ? small_text("%02X", static_cast<unsigned>(*value)) : SmallText("--");
}

SmallText hex(std::uint8_t value) { return small_text("%02X", static_cast<unsigned>(value)); }

// The row the active track plays on the screen's chain, phrase or table, if it plays one. The telemetry
// names the chain and phrase a track plays but not its instrument, so the table screen can only mark the
// step of a track that plays at all.
enum class PlayedList { Chain, Phrase, Table };

// Gives a row only when the track's playhead is available and, for chains and phrases, when the
// track plays the very one on screen. With chain 3 open and the track playing chain 5, no row is
// marked.
std::optional<std::size_t> active_track_playhead_row(const state::TrackerModel& model, PlayedList list) {
    const state::TrackPlayhead* playhead = shown_playhead(model, model.active_track);
    if (playhead == nullptr) {
        return std::nullopt;
    }
    switch (list) {
        case PlayedList::Chain:
            return playhead->chain == model.active_chain ? std::optional<std::size_t>(playhead->chain_row)
                                                         : std::nullopt;
        case PlayedList::Phrase:
            return playhead->phrase == model.active_phrase ? std::optional<std::size_t>(playhead->step) : std::nullopt;
        case PlayedList::Table: return playhead->step;
    }
    return std::nullopt;
}

// The table's row heading, then its column titles, laid side by side from `left` with the given widths.
template <std::size_t N>
std::array<RowGridColumn, N> grid_columns(float left, const state::ScreenTable& table,
                                          const std::array<float, N>& widths) {
    // N counts the row-number column as well as the titled ones. A caller with a wrong N would
    // leave titles out or read past them, and this check runs only in builds that keep asserts.
    assert(table.column_titles.size() + 1 == N);
    std::array<RowGridColumn, N> columns{};
    float x = left;
    for (std::size_t i = 0; i < N; ++i) {
        // Each column's right edge is the next one's left edge: widths 60, 110 and 110 from 0 give
        // 0 to 60, 60 to 170 and 170 to 280.
        columns[i] = {i == 0 ? table.row_heading : table.column_titles[i - 1], x, x + widths[i]};
        x += widths[i];
    }
    return columns;
}

// What one cell shows: its text, whether it reads as set, and whether it takes the playhead look on the
// playhead row.
struct CellLook {
    // The two flags default to false, so the look_of() overloads leave them out wherever a cell is
    // unset or ignores the playhead.
    SmallText text;
    bool is_active = false;
    bool takes_playhead = false;
};

// The record's type selects the overload, and the rule's field selects the member within it. A
// field that belongs to another kind of record falls to the default and gives a blank, inactive
// cell.
CellLook look_of(const state::CellRule& rule, const state::ChainRow& row) {
    switch (rule.field) {
        case CellField::ChainPhrase: return {hex_or_dashes(row.phrase), row.phrase.has_value(), true};
        // A transpose has no empty state, so zero is still printed as 00 but reads as unset.
        case CellField::ChainTranspose: return {hex(row.transpose), row.transpose != 0};
        default: return {};
    }
}

CellLook look_of(const state::CellRule& rule, const state::PhraseStep& step) {
    switch (rule.field) {
        case CellField::PhraseNote:
            return {step.note ? SmallText(midi::format_note(*step.note)) : SmallText("--- --"), step.note.has_value(),
                    true};
        case CellField::PhraseVelocity: return {hex_or_dashes(step.velocity), step.velocity.has_value()};
        case CellField::PhraseInstrument: return {hex_or_dashes(step.instrument), step.instrument.has_value()};
        case CellField::PhraseFxCommand: {
            // The rule's index tells which of the step's effect slots this column shows, so one
            // case serves all the command columns.
            const state::OptByte& command = step.fx[rule.index].cmd;
            if (!command) {
                return {SmallText("---")};
            }
            // The name comes from the low four bits, but the whole byte is shown.
            const std::string_view name = state::fx_command_name(*command);
            // The name is a string_view, which need not end in a null character, so its length is
            // passed as the precision, which has to be an int.
            return {
                small_text("%.*s %02X", static_cast<int>(name.size()), name.data(), static_cast<unsigned>(*command)),
                true};
        }
        case CellField::PhraseFxValue: {
            const state::FxSlot& fx = step.fx[rule.index];
            // A value left behind without a command still reads as set here if it is not zero. The
            // table screen's value cell goes by the command alone.
            return {hex(fx.val), fx.cmd.has_value() || fx.val != 0};
        }
        default: return {};
    }
}

// The table's playhead marks only the row number: no cell takes the playhead look.
CellLook look_of(const state::CellRule& rule, const state::TableRow& row) {
    switch (rule.field) {
        case CellField::TableTranspose: return {hex(row.transpose), row.transpose != 0};
        case CellField::TableVelocity: return {hex_or_dashes(row.velocity), row.velocity.has_value()};
        case CellField::TableFxCommand: {
            const state::OptByte& command = row.fx[rule.index].cmd;
            // Only the command's name is shown here, without the byte that the phrase screen
            // prints after it.
            return {command ? SmallText(state::fx_command_name(*command)) : SmallText("---"), command.has_value()};
        }
        case CellField::TableFxValue: {
            const state::FxSlot& fx = row.fx[rule.index];
            return {hex(fx.val), fx.cmd.has_value()};
        }
        default: return {};
    }
}

// The frame, then every cell of `records` (one per row) by its column's rule.
template <std::size_t N, typename Records>
void draw_row_grid(Painter& painter, const Rect& body, const state::ScreenTable& table,
                   const state::TrackerModel& model, const RowGridLayout& layout,
                   const std::array<RowGridColumn, N>& columns, std::string_view title, float font,
                   std::optional<std::size_t> playhead_row, const Records& records, MarqueeTime clock) {
    // The cursor's row and column are worked out once and used for both the frame and the cells.
    // The frame is painted before the cells, so their text lands on top of it.
    const UiColours colours = UiColours::from_palette(model.theme);
    const std::size_t cursor_row = state::cursor_row(model, table);
    const std::size_t cursor_column = state::cursor_column(model, table);
    draw_row_grid_frame(painter, body, layout, title, columns, font, cursor_row, playhead_row, colours);
    for (std::size_t i = 0; i < table.rows.count; ++i) {
        const Rect row = layout.row(body, i);
        for (std::size_t c = 0; c < table.columns.count; ++c) {
            // There must be at least as many records as the table has rows, since i is not checked
            // against them.
            const CellLook look = look_of(table.rule_at(i, c), records[i]);
            // Column 0 holds the row numbers, which belong to the frame, so table column c is
            // drawn in grid column c + 1. An empty playhead_row compares unequal to every i, so no
            // cell is then marked.
            draw_grid_cell_with_playhead(painter, columns[c + 1].cell(row), look.text, font,
                                         i == cursor_row && c == cursor_column,
                                         look.takes_playhead && playhead_row == i, look.is_active, colours, clock);
        }
    }
}

}  // namespace

void draw_chain_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock) {
    constexpr const state::ScreenTable& table = state::CHAIN_SCREEN;
    // These checks tie the table's description to the size of a chain and to the three widths
    // below, so changing either one alone stops the build.
    static_assert(table.rows.count == state::CHAIN_ROWS && table.column_titles.size() == 2);
    const RowGridLayout layout = row_grid_layout(body, table.rows.count);
    // A body 800 wide gives 96 for the row numbers and 192 for each value, leaving the right part
    // of the body free. At 400 the lower limits take over with 60 and 110.
    const float row_width = std::clamp(0.12f * body.width(), 60.0f, 120.0f);
    const float value_width = std::clamp(0.24f * body.width(), 110.0f, 220.0f);
    const auto columns = grid_columns<3>(body.left, table, {row_width, value_width, value_width});
    const float font = std::clamp(0.62f * layout.row_height, 10.0f, 22.0f);
    // The table's title serves as the format string, so the arguments must keep the order it
    // expects: the chain, then the track. Tracks are stored from 0 and shown from 1.
    const auto title = small_text(table.title, static_cast<unsigned>(model.active_chain),
                                  static_cast<unsigned>(model.active_track + 1));
    draw_row_grid(painter, body, table, model, layout, columns, title, font,
                  active_track_playhead_row(model, PlayedList::Chain), model.chains[model.active_chain], clock);
}

void draw_phrase_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock) {
    constexpr const state::ScreenTable& table = state::PHRASE_SCREEN;
    static_assert(table.rows.count == state::PHRASE_STEPS && table.column_titles.size() == 9);
    const RowGridLayout layout = row_grid_layout(body, table.rows.count);
    // The ten widths below add up to 94 units and so fill the body exactly. Widening one column
    // means taking the same amount from the others.
    const float unit = body.width() / 94.0f;  // column widths are whole 94ths of the body
    const auto columns = grid_columns<10>(
        body.left, table,
        {7 * unit, 15 * unit, 9 * unit, 9 * unit, 10 * unit, 8 * unit, 10 * unit, 8 * unit, 10 * unit, 8 * unit});
    // Nine units is the width of the velocity and instrument columns, so the text is limited by
    // both column width and row height. A body 940 wide allows 30.6, but rows 24 high allow only
    // 14.88, which wins.
    const float font = std::clamp(std::min(0.34f * 9.0f * unit, 0.62f * layout.row_height), 9.0f, 20.0f);
    // The phrase comes first here, then the track, then the chain, as this title's format takes
    // them.
    const auto title =
        small_text(table.title, static_cast<unsigned>(model.active_phrase),
                   static_cast<unsigned>(model.active_track + 1), static_cast<unsigned>(model.active_chain));
    draw_row_grid(painter, body, table, model, layout, columns, title, font,
                  active_track_playhead_row(model, PlayedList::Phrase), model.phrases[model.active_phrase], clock);
}

void draw_table_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock) {
    constexpr const state::ScreenTable& table = state::TABLE_SCREEN;
    // The count follows the table's own titles, so a title added there gets its column here and
    // the others narrow to make room.
    constexpr std::size_t COLUMNS = table.column_titles.size() + 1;  // equal widths, the row numbers' included
    static_assert(table.rows.count == state::TABLE_ROWS);
    const RowGridLayout layout = row_grid_layout(body, table.rows.count);
    const float column_width = body.width() / static_cast<float>(COLUMNS);
    std::array<float, COLUMNS> widths{};
    widths.fill(column_width);
    const auto columns = grid_columns(body.left, table, widths);
    // The smaller of the two limits wins: a column 50 wide allows 16, while rows 20 high allow
    // 12.4, so the text is set at 12.4. It never goes below 9, however small the body.
    const float font = std::clamp(std::min(0.32f * column_width, 0.62f * layout.row_height), 9.0f, 20.0f);
    const auto title = small_text(table.title, static_cast<unsigned>(model.active_table));
    // The playhead row is the active track's step whenever that track has a playhead, whichever
    // table is open.
    draw_row_grid(painter, body, table, model, layout, columns, title, font,
                  active_track_playhead_row(model, PlayedList::Table), model.tables[model.active_table], clock);
}

}  // namespace quillmoth::ui
