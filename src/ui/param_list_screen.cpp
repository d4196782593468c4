// Layout and drawing of the label/value list screen.
#include "ui/param_list_screen.hpp"

#include "state/screen_table.hpp"
#include "ui/grid_cell.hpp"
#include "ui/screen_panel.hpp"
#include "ui/ui_colours.hpp"

#include <algorithm>
#include <cassert>

namespace quillmoth::ui {

namespace {
// Height of the strip kept free at the bottom for the footer; without a footer the rows get this
// space too.
constexpr float FOOTER_HEIGHT = 26.0f;
constexpr float FOOTER_FONT_SIZE = 11.44f;
constexpr float LABEL_INDENT = 16.0f;
constexpr float CURSOR_ROW_FADE = 0.12f;

// The list itself, for rows given by count, label and value accessors.
template <typename LabelOf, typename ValueOf>
void draw_list(Painter& painter, const Rect& rect, std::string_view title, std::size_t row_count, LabelOf label_of,
               ValueOf value_of, std::size_t cursor_row, const state::TrackerModel& model, float ratio,
               const std::optional<ParamListFooter>& footer, MarqueeTime clock) {
    // The colours are derived from the model's theme on each call, so a theme change shows in the
    // next frame drawn.
    const UiColours colours = UiColours::from_palette(model.theme);
    const Rect bar = draw_screen_panel(painter, rect, title, colours);

    // The rows start 4 points below the title bar that the panel drawing returned, so the panel
    // has to be drawn before anything is laid out.
    const float list_top = bar.bottom + 4.0f;
    const float list_bottom = footer ? rect.bottom - FOOTER_HEIGHT : rect.bottom;
    // An empty list skips the division by the row count below, while the footer is still drawn.
    if (row_count > 0) {
        // The rows share the free height evenly within 20 to 44 points. For example, 13 rows in
        // 520 points are 40 high each, and their font of 0.54 * 40 = 21.6 is capped at 20.
        const float row_height = std::clamp((list_bottom - list_top) / static_cast<float>(row_count), 20.0f, 44.0f);
        const float font_size = std::clamp(0.54f * row_height, 10.0f, 20.0f);
        // The width the rows use. The column positions below are fractions of it, so label and
        // value columns shrink together when the ratio is small.
        const float k = std::clamp(ratio, 0.45f, 1.0f) * rect.width();
        const bool wide = ratio >= 0.99f;
        // In wide mode the value cell spans 40% to 96% of the used width, otherwise 43% to 98%.
        // With a used width of 1000 points that is 400 to 960 or 430 to 980, measured from the
        // left edge.
        const float value_left = rect.left + (wide ? 0.40f : 0.43f) * k;
        const float value_width = (wide ? 0.56f : 0.55f) * k;
        const float label_left = rect.left + LABEL_INDENT;

        for (std::size_t i = 0; i < row_count; ++i) {
            const float top = list_top + static_cast<float>(i) * row_height;
            const Rect row{rect.left, top, rect.left + k, top + row_height};
            const bool is_cursor = i == cursor_row;
            // The cursor tint replaces the stripe of an even row instead of being blended over it.
            // A cursor_row at or past the row count matches nothing, so the stripes are then drawn
            // alone.
            if (is_cursor) {
                painter.fill_rounded_rect(row, 0.0f, fade(colours.cursor, CURSOR_ROW_FADE));
            } else if (i % 2 == 0) {
                painter.fill_rounded_rect(row, 0.0f, colours.beat_highlight);
            }
            {
                // Leaves 8 points between label and value. The max keeps the clip from getting a
                // negative width when the value column starts too close to the label indent.
                const float label_right = std::max(label_left, value_left - 8.0f);
                // The clip cuts a long label off before the value column. The enclosing braces end
                // it before the value cell is drawn, which lies outside this rectangle and would
                // otherwise be cut away.
                ClipScope clip(painter, Rect{label_left, top, label_right, top + row_height});
                painter.text({label_left, row.center().y}, TextAnchor::LeftCenter, label_of(i), font_size,
                             is_cursor ? colours.cursor : colours.text_primary);
            }
            // If value_of returns an object by value, as with SmallText, that temporary lives
            // until this call has finished, so the text must not be kept beyond it.
            draw_grid_cell_with_playhead(painter, Rect{value_left, top, value_left + value_width, top + row_height},
                                         value_of(i), font_size, is_cursor, false, true, colours, clock);
        }
    }

    if (footer) {
        painter.line({rect.left + 10.0f, list_bottom}, {rect.right - 10.0f, list_bottom}, 1.0f, colours.soft_highlight);
        // Both footer texts are centred vertically between the separator line and the bottom edge.
        const float middle = (list_bottom + rect.bottom) * 0.5f;
        if (!footer->left.empty()) {
            painter.text({rect.left + LABEL_INDENT, middle}, TextAnchor::LeftCenter, footer->left, FOOTER_FONT_SIZE,
                         colours.scope);
        }
        if (!footer->right.empty()) {
            painter.text({rect.right - LABEL_INDENT, middle}, TextAnchor::RightCenter, footer->right, FOOTER_FONT_SIZE,
                         colours.accent);
        }
    }
}

}  // namespace

void draw_param_list_screen_with_ratio(Painter& painter, const Rect& rect, std::string_view title,
                                       std::span<const ParamListRow> rows, std::size_t cursor_row,
                                       const state::TrackerModel& model, float ratio,
                                       const std::optional<ParamListFooter>& footer, MarqueeTime clock) {
    // The explicit string_view return type matters: without it each lambda would return a
    // std::string copy for each row.
    draw_list(
        painter, rect, title, rows.size(), [&](std::size_t i) -> std::string_view { return rows[i].label; },
        [&](std::size_t i) -> std::string_view { return rows[i].value; }, cursor_row, model, ratio, footer, clock);
}

void draw_param_list_screen(Painter& painter, const Rect& rect, std::string_view title, const state::ScreenTable& table,
                            ParamListValue value_of, const state::TrackerModel& model, float ratio,
                            const std::optional<ParamListFooter>& footer, MarqueeTime clock) {
    // The value callback runs once for each row while the list is being drawn, and the cursor is
    // looked up from the model through the table.
    draw_list(
        painter, rect, title, table.rows.count, [&](std::size_t i) { return table.row_titles[i]; },
        [&](std::size_t i) { return value_of(model, i); }, state::cursor_row(model, table), model, ratio, footer,
        clock);
}

void draw_param_list_screen(Painter& painter, const Rect& rect, std::string_view title,
                            std::span<const std::string_view> labels, std::span<const std::string_view> values,
                            std::size_t cursor_row, const state::TrackerModel& model, float ratio,
                            const std::optional<ParamListFooter>& footer, MarqueeTime clock) {
    // The row count is taken from labels alone, so values needs an entry for each label.
    assert(labels.size() == values.size());
    draw_list(
        painter, rect, title, labels.size(), [&](std::size_t i) { return labels[i]; },
        [&](std::size_t i) { return values[i]; }, cursor_row, model, ratio, footer, clock);
}

void draw_param_list_screen(Painter& painter, const Rect& rect, std::string_view title, const state::ScreenTable& table,
                            std::span<const std::string_view> values, const state::TrackerModel& model, float ratio,
                            const std::optional<ParamListFooter>& footer, MarqueeTime clock) {
    assert(values.size() == table.rows.count);
    // The titles are cut to the table's row count, so labels and values have the equal lengths the
    // called overload asserts.
    draw_param_list_screen(painter, rect, title, std::span(table.row_titles.data(), table.rows.count), values,
                           state::cursor_row(model, table), model, ratio, footer, clock);
}

}  // namespace quillmoth::ui
