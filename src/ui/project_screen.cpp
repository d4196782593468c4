// The project screen: the project parameters and actions as a list, the project browser and the delete
// confirmation over it.
#include "state/screen_table.hpp"
#include "ui/param_list_screen.hpp"
#include "ui/setup_screens.hpp"
#include "ui/small_text.hpp"
#include "ui/ui_colours.hpp"

#include <algorithm>
#include <array>

namespace quillmoth::ui {

namespace {

// The browser shows this many consecutive projects of the list at a time.
constexpr std::size_t BROWSER_ROWS = 8;
// The two parts are joined as adjacent string literals, so QM_APP_VERSION has to expand to a
// string literal.
constexpr std::string_view VERSION_TEXT = "QUILLMOTH v" QM_APP_VERSION;
// Covers that dim the screen behind a dialog: black, premultiplied.
constexpr Rgba BROWSER_COVER = {0, 0, 0, 195};
constexpr Rgba DELETE_COVER = {0, 0, 0, 205};

// The %.*s format takes its length as an int. Passing length and pointer together also lets a view
// be printed that has no terminating zero.
int size_of(std::string_view text) { return static_cast<int>(text.size()); }

// The project the browse and delete rows name: the selected one, or the current project while the
// selection is outside the list (an empty list).
std::string_view shown_project(const state::TrackerModel& model) {
    // The result is a view into the model's own strings and holds only while these stay unchanged.
    return model.selected_project < model.project_list.size()
               ? std::string_view(model.project_list[model.selected_project])
               : std::string_view(model.project_name);
}

// Gives the path text for both the song path row and the footer, where it stands in while the
// status line is empty.
LineText song_path(const state::TrackerModel& model) {
    return line_text("projects/%.*s/song.qmb", size_of(model.project_name), model.project_name.data());
}

// Groove lengths of 0 play as one tick.
unsigned ticks(std::uint8_t length) { return length == 0 ? 1u : length; }

// Builds the value texts in the order of the table's rows. The position of each initialiser
// decides which label it appears beside, so a reordered table needs the same reordering here.
std::array<LineText, state::PROJECT_SCREEN.rows.count> project_values(const state::TrackerModel& model,
                                                                      const UiFrameInputs& inputs) {
    // An array accepts fewer initialisers than it has elements and leaves the rest default-built.
    // This check stops the build when the row or parameter count changes, before rows could end up
    // without a value.
    static_assert(state::PROJECT_SCREEN.rows.count == 13 && state::PROJECT_PARAMS == 8);
    const state::ProjectParams& p = model.project_params;
    // The mask keeps the index within 0..3 whatever the stored byte is: 5 reads entry 1.
    const std::string_view buffer = state::AUDIO_BUFFER_TARGET_NAMES[p[6] & 3u];
    const std::string_view shown = shown_project(model);
    // An empty list counts as one project, so with selection 0 the browse row shows the current
    // project as (1/1) rather than (1/0).
    const auto count = static_cast<unsigned long>(std::max<std::size_t>(model.project_list.size(), 1));
    const auto position = static_cast<unsigned long>(model.selected_project + 1);
    // Channels 0 and 1 both take every channel.
    const LineText midi =
        p[7] >= 2 ? line_text("CH %02u | %.*s", static_cast<unsigned>(p[7]), size_of(inputs.midi_input_port),
                              inputs.midi_input_port.data())
                  : line_text("OMNI CH 1-16 | %.*s", size_of(inputs.midi_input_port), inputs.midi_input_port.data());
    // The second value is a tenths digit shown after the whole BPM, and the remainder keeps it to
    // one digit: 13 shows as .3. The delete row compares names, so it also says (ACTIVE) when
    // shown_project fell back to the current project.
    return {
        line_text("%u BPM", static_cast<unsigned>(p[0])),
        line_text(".%u", static_cast<unsigned>(p[1] % 10)),
        line_text("%u TICKS", ticks(p[2])),
        line_text("%u TICKS", ticks(p[3])),
        line_text("%02X", static_cast<unsigned>(p[4])),
        line_text("%02X", static_cast<unsigned>(p[5])),
        line_text("%.*s | %.*s", size_of(buffer), buffer.data(), size_of(inputs.audio_status),
                  inputs.audio_status.data()),
        midi,
        line_text("< %.*s > (%lu/%lu)", size_of(shown), shown.data(), position, count),
        song_path(model),
        LineText("NEW BLANK SONG"),
        line_text("DELETE projects/%.*s%s", size_of(shown), shown.data(),
                  shown == model.project_name ? " (ACTIVE)" : ""),
        LineText("master_mix.wav + 16 STEMS + song.mid"),
    };
}

// The first entry the browser shows: a window that always holds the selection, so what is loaded or
// deleted is what the user sees.
std::size_t browser_first_row(std::size_t selected, std::size_t count) {
    // Selections 0 to 7 leave the window at the top. From 8 on, the selection sits on the last
    // visible row: 10 of 20 gives 10 + 1 - 8 = 3, so entries 3 to 10 are shown. A selection
    // outside the list gives 0, which the caller relies on when it subtracts the result from the
    // list size.
    return selected < count && selected >= BROWSER_ROWS ? selected + 1 - BROWSER_ROWS : 0;
}

Rect centred_in(const Rect& area, float width, float height) {
    const Point c = area.center();
    return Rect::from_size(c.x - width * 0.5f, c.y - height * 0.5f, width, height);
}

void draw_browser(Painter& painter, const Rect& body, const state::TrackerModel& model, const UiColours& colours) {
    constexpr float TITLE_BAR_HEIGHT = 32.0f;
    constexpr float RADIUS = 4.0f;
    constexpr float TITLE_FONT = 13.0f;
    constexpr float ENTRY_FONT = 12.0f;
    painter.fill_rounded_rect(body, 0.0f, BROWSER_COVER);
    // The dialog follows the body's size within limits: a body of 1000 by 600 gives 580 by 390.
    const Rect dialog = centred_in(body, std::clamp(0.58f * body.width(), 360.0f, 720.0f),
                                   std::clamp(0.65f * body.height(), 280.0f, 520.0f));
    painter.rounded_rect(dialog, RADIUS, colours.panel, 1.5f, colours.cursor);
    const Rect bar = Rect::from_size(dialog.left, dialog.top, dialog.width(), TITLE_BAR_HEIGHT);
    painter.fill_rounded_rect(bar, RADIUS, colours.beat_highlight);
    const auto& list = model.project_list;
    painter.text({dialog.left + 14.0f, bar.center().y}, TextAnchor::LeftCenter,
                 line_text("LOAD SAVED PROJECT BUNDLE  (%lu FOUND)", static_cast<unsigned long>(list.size())),
                 TITLE_FONT, colours.cursor);

    const float entries_top = bar.bottom + 10.0f;
    // The factor 0.125 is one eighth, for the eight browser rows, and has to change together with
    // BROWSER_ROWS. The 46 points stay free below the entries. At the smallest dialog height, 280,
    // this leaves 280 - 42 - 46 = 192 points, exactly 24 per row, so the lower limit still fits
    // all eight.
    const float pitch = std::clamp((dialog.bottom - entries_top - 46.0f) * 0.125f, 24.0f, 36.0f);
    const std::size_t first = browser_first_row(model.selected_project, list.size());
    // The subtraction cannot wrap, since the first row is nonzero only for a selection inside the
    // list. An empty list gives 0 and draws no entries.
    const std::size_t shown = std::min(list.size() - first, BROWSER_ROWS);
    for (std::size_t k = 0; k < shown; ++k) {
        const std::size_t i = first + k;
        // Each box is 4 points shorter than the pitch, which leaves the gap between neighbouring
        // entries.
        const Rect box{dialog.left + 12.0f, entries_top + static_cast<float>(k) * pitch, dialog.right - 12.0f,
                       entries_top + static_cast<float>(k) * pitch + pitch - 4.0f};
        const bool selected = i == model.selected_project;
        const bool current = list[i] == model.project_name;
        Rgba text_colour = colours.text_primary;
        // Selection takes precedence over the current project for the colours. An entry that is
        // both still carries the [ACTIVE PROJECT] suffix, so that information is not lost.
        if (selected) {
            painter.rounded_rect(box, 2.0f, fade(colours.cursor, 0.24f), 1.0f, colours.cursor);
            text_colour = colours.cursor;
        } else if (current) {
            painter.rounded_rect(box, 2.0f, fade(colours.scope, 0.14f), 1.0f, colours.scope);
            text_colour = colours.scope;
        } else {
            painter.rounded_rect(box, 2.0f, colours.raised_panel, 1.0f, colours.soft_highlight);
        }
        // A long name ends at its box rather than running over the dialog's edge.
        ClipScope clip(painter, box);
        // The printed number is the entry's one-based place in the whole list, not its row in the
        // window, so it stays the same while the window scrolls.
        painter.text({dialog.left + 24.0f, box.center().y}, TextAnchor::LeftCenter,
                     line_text("%c %02lu: %.*s%s", selected ? '>' : ' ', static_cast<unsigned long>(i + 1),
                               size_of(list[i]), list[i].data(), current ? " [ACTIVE PROJECT]" : ""),
                     ENTRY_FONT, text_colour);
    }
}

// The selected button is marked by > and < around its label as well as by its colours, so the
// choice does not rest on colour alone.
void draw_delete_button(Painter& painter, const Rect& box, std::string_view label, bool selected, Rgba selected_fill,
                        Rgba selected_colour, const UiColours& colours) {
    constexpr float RADIUS = 3.0f;
    constexpr float FONT = 12.5f;
    if (selected) {
        painter.rounded_rect(box, RADIUS, selected_fill, 1.5f, selected_colour);
        painter.text(box.center(), TextAnchor::CenterCenter, small_text("> %.*s <", size_of(label), label.data()), FONT,
                     selected_colour);
    } else {
        painter.rounded_rect(box, RADIUS, colours.raised_panel, 1.0f, colours.soft_highlight);
        painter.text(box.center(), TextAnchor::CenterCenter, label, FONT, colours.text_primary);
    }
}

void draw_delete_confirmation(Painter& painter, const Rect& body, const state::TrackerModel& model,
                              const UiColours& colours) {
    constexpr float HEIGHT = 190.0f;
    constexpr float TITLE_BAR_HEIGHT = 34.0f;
    constexpr float RADIUS = 6.0f;
    painter.fill_rounded_rect(body, 0.0f, DELETE_COVER);
    // Only the width follows the body. The height is fixed because the texts and buttons below sit
    // at fixed distances from the dialog's top and bottom.
    const Rect dialog = centred_in(body, std::clamp(0.54f * body.width(), 360.0f, 580.0f), HEIGHT);
    painter.rounded_rect(dialog, RADIUS, colours.panel, 2.0f, WARNING_RED);
    const Rect bar = Rect::from_size(dialog.left, dialog.top, dialog.width(), TITLE_BAR_HEIGHT);
    painter.fill_rounded_rect(bar, RADIUS, fade(WARNING_RED, 0.2f));
    painter.line({dialog.left, bar.bottom}, {dialog.right, bar.bottom}, 1.0f, WARNING_RED);
    painter.text({dialog.left + 16.0f, bar.center().y}, TextAnchor::LeftCenter, "CONFIRM DELETE PROJECT", 13.0f,
                 WARNING_RED);

    const float centre = dialog.center().x;
    {
        // Cuts a long project name at the dialog's edge. The block ends before the buttons, which
        // are drawn under the outer clip again.
        ClipScope clip(painter, dialog);
        painter.text({centre, dialog.top + 54.0f}, TextAnchor::CenterCenter,
                     "Are you sure you want to permanently delete this project?", 12.0f, colours.text_primary);
        // The name comes from delete_target rather than from the list selection, so the dialog
        // names the recorded target even where the two differ.
        const std::string_view target = model.delete_target;
        painter.text({centre, dialog.top + 78.0f}, TextAnchor::CenterCenter,
                     line_text("projects/%.*s", size_of(target), target.data()), 13.5f, colours.accent);
        if (target == model.project_name) {
            painter.text({centre, dialog.top + 100.0f}, TextAnchor::CenterCenter,
                         "(Active project will be deleted and reset to a new blank song)", 10.5f, colours.text_muted);
        }
    }

    // The buttons run from 146 to 176 points below the dialog's top, clear of the last text line
    // at 100. Each is 136 wide, with 24 points between them around the centre.
    const float top = dialog.bottom - 44.0f;
    const float bottom = dialog.bottom - 14.0f;
    // Choice 0 highlights CANCEL and 1 highlights DELETE; with another value neither button is
    // highlighted.
    draw_delete_button(painter, {centre - 148.0f, top, centre - 12.0f, bottom}, "CANCEL", model.delete_choice == 0,
                       fade(colours.cursor, 0.25f), colours.cursor, colours);
    draw_delete_button(painter, {centre + 12.0f, top, centre + 148.0f, bottom}, "DELETE", model.delete_choice == 1,
                       fade(WARNING_RED, 0.28f), WARNING_RED, colours);
}

}  // namespace

void draw_project_screen(Painter& painter, const Rect& body, const state::TrackerModel& model,
                         const UiFrameInputs& inputs) {
    constexpr const state::ScreenTable& table = state::PROJECT_SCREEN;
    const UiColours colours = UiColours::from_palette(model.theme);
    // The views filled in below point into this array, so it has to stay alive until the list has
    // been drawn.
    const auto values = project_values(model, inputs);
    std::array<std::string_view, values.size()> views{};
    std::copy(values.begin(), values.end(), views.begin());
    // The table's title serves as a format string here and has to accept a length and a character
    // pointer, as %.*s does.
    const LineText title = line_text(table.title, size_of(model.project_name), model.project_name.data());
    // Kept in a named variable because the status may be a view of it; a temporary would be gone
    // before the footer is drawn.
    const LineText path = song_path(model);
    const std::string_view status = model.status_line.empty() ? std::string_view(path) : model.status_line;
    // A ratio of 1 uses the full width and selects the wider value column.
    draw_param_list_screen(painter, body, title, table, views, model, 1.0f, ParamListFooter{VERSION_TEXT, status},
                           inputs.clock_seconds);
    // Later drawing covers earlier drawing, so the dialogs come after the list, and the delete
    // confirmation comes last to lie above the browser when both are open.
    if (model.browser_open) {
        draw_browser(painter, body, model, colours);
    }
    if (model.delete_dialog_open) {
        draw_delete_confirmation(painter, body, model, colours);
    }
}

}  // namespace quillmoth::ui
