// The titled label/value list that the instrument, effect, project and theme screens are built from.
#pragma once

#include "state/screen_table.hpp"
#include "state/tracker_model.hpp"
#include "ui/painter.hpp"
#include "ui/small_text.hpp"
#include "ui/ui_frame_inputs.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmoth::ui {

struct ParamListRow {
    std::string label;
    std::string value;
};

// Either text may be empty, and is then not drawn.
struct ParamListFooter {
    std::string_view left;   // scope colour, left-aligned
    std::string_view right;  // accent colour, right-aligned
};

// Draws `rows` in `rect` under `title`: labels on the left, values in value cells. `cursor_row` may match
// no row. `ratio` (clamped to 0.45..1) is the share of the width the rows use; at 0.99 and above the
// value column is wider. A footer takes a 26-point strip at the bottom. Colours from the model's theme.
void draw_param_list_screen_with_ratio(Painter& painter, const Rect& rect, std::string_view title,
                                       std::span<const ParamListRow> rows, std::size_t cursor_row,
                                       const state::TrackerModel& model, float ratio,
                                       const std::optional<ParamListFooter>& footer, MarqueeTime clock = {});

// The value text of row `row` of a list screen.
using ParamListValue = SmallText (*)(const state::TrackerModel& model, std::size_t row);

// The list screen of `table`: one row per table row, labelled with the table's row titles and valued by
// `value_of`, the cursor on the table's row cursor; otherwise as above. Allocates nothing.
void draw_param_list_screen(Painter& painter, const Rect& rect, std::string_view title, const state::ScreenTable& table,
                            ParamListValue value_of, const state::TrackerModel& model, float ratio,
                            const std::optional<ParamListFooter>& footer, MarqueeTime clock = {});

// The list screen of rows whose labels and values the caller has formatted, one label and one value per row
// (`labels` and `values` have the same length): for screens whose labels follow the record shown or whose
// values carry names longer than a SmallText holds. Otherwise as above. Allocates nothing.
void draw_param_list_screen(Painter& painter, const Rect& rect, std::string_view title,
                            std::span<const std::string_view> labels, std::span<const std::string_view> values,
                            std::size_t cursor_row, const state::TrackerModel& model, float ratio,
                            const std::optional<ParamListFooter>& footer, MarqueeTime clock = {});

// The same list with its values already formatted, one per table row, for screens whose values need more
// than the model (device texts) or more room than a SmallText. Allocates nothing.
void draw_param_list_screen(Painter& painter, const Rect& rect, std::string_view title, const state::ScreenTable& table,
                            std::span<const std::string_view> values, const state::TrackerModel& model, float ratio,
                            const std::optional<ParamListFooter>& footer, MarqueeTime clock = {});

}  // namespace quillmoth::ui
