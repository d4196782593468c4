// The mixer screen: sixteen channel strips with their meters and six value rows.
#include "state/screen_table.hpp"
#include "ui/grid_cell.hpp"
#include "ui/screen_panel.hpp"
#include "ui/small_text.hpp"
#include "ui/sound_screens.hpp"
#include "ui/ui_colours.hpp"

#include <algorithm>

namespace quillmoth::ui {

namespace {

constexpr float CURSOR_TRACK_FADE = 0.22f;
constexpr float FADER_FADE = 0.55f;
constexpr float METER_LEFT_SHARE = 0.18f;  // of the strip width, on both sides of the meter box
constexpr float METER_MARGIN = 6.0f;       // between the meter box and the header and value rows

// What a value row shows of a strip, by the field its cell edits: the rows are drawn in the order the
// cursor walks them, so the highlighted cell is always the one an edit changes.
SmallText strip_value(const state::CellRule& rule, const state::ChannelStrip& strip) {
    const auto hex = [](std::uint8_t value) { return small_text("%02X", static_cast<unsigned>(value)); };
    switch (rule.field) {
        case state::CellField::StripVolume: return hex(strip.volume);
        case state::CellField::StripPan: return hex(strip.pan);
        case state::CellField::StripMuteSolo: return small_text("%c%c", strip.mute ? 'M' : '-', strip.solo ? 'S' : '-');
        case state::CellField::StripChorusSend: return hex(strip.send_chorus);
        case state::CellField::StripDelaySend: return hex(strip.send_delay);
        case state::CellField::StripReverbSend: return hex(strip.send_reverb);
        default: return {};
    }
}

// A bar rising from `bottom` by `level` of `span`; nothing at all when it has no height.
void draw_level_bar(Painter& painter, float left, float right, float bottom, float span, float level, Rgba fill) {
    const float height = level * span;
    if (height > 0.0f) {
        painter.fill_rounded_rect({left, bottom - height, right, bottom}, 1.0f, fill);
    }
}

}  // namespace

void draw_mixer_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock) {
    constexpr const state::ScreenTable& table = state::MIXER_SCREEN;
    // The columns are the tracks: they index the strips and the peaks.
    static_assert(table.columns.count == state::NUM_TRACKS && table.layout == state::RuleLayout::ByRow);
    const UiColours colours = UiColours::from_palette(model.theme);
    draw_body_frame(painter, body, colours);

    const float label_width = std::clamp(0.065f * body.width(), 52.0f, 96.0f);
    const float strip_width = (body.width() - label_width) / static_cast<float>(table.columns.count);
    const float header_height = std::clamp(0.075f * body.height(), 24.0f, 38.0f);
    const float meter_height = std::clamp(0.36f * body.height(), 80.0f, 260.0f);
    const float values_top = body.top + header_height + meter_height;
    const float row_height = std::max((body.bottom - values_top) / static_cast<float>(table.rows.count), 16.0f);
    const float font = std::clamp(std::min(0.33f * strip_width, 0.62f * row_height), 8.0f, 18.0f);
    const float header_bottom = body.top + header_height;
    const std::size_t cursor_row = state::cursor_row(model, table);
    const std::size_t cursor_track = state::cursor_column(model, table);
    const auto row_top = [&](std::size_t row) { return values_top + static_cast<float>(row) * row_height; };

    for (std::size_t row = 0; row < table.rows.count; ++row) {
        painter.text({body.left + label_width * 0.5f, row_top(row) + row_height * 0.5f}, TextAnchor::CenterCenter,
                     table.row_titles[row], font, row == cursor_row ? colours.cursor : colours.text_muted);
    }

    for (std::size_t t = 0; t < table.columns.count; ++t) {
        const state::ChannelStrip& strip = model.mixer[t];
        const float x = body.left + label_width + static_cast<float>(t) * strip_width;
        const bool is_cursor_track = t == cursor_track;
        const Rect header{x + 1.0f, body.top + 1.0f, x + strip_width - 1.0f, header_bottom - 1.0f};
        painter.fill_rounded_rect(header, 1.0f,
                                  is_cursor_track ? fade(colours.cursor, CURSOR_TRACK_FADE) : colours.panel);
        painter.text(header.center(), TextAnchor::CenterCenter, small_text("T%02u", static_cast<unsigned>(t + 1)), font,
                     is_cursor_track ? colours.cursor : colours.text_primary);

        const Rect meter{x + METER_LEFT_SHARE * strip_width, header_bottom + METER_MARGIN,
                         x + (1.0f - METER_LEFT_SHARE) * strip_width, header_bottom + meter_height - METER_MARGIN};
        painter.rounded_rect(meter, 2.0f, colours.background, 1.0f, colours.soft_highlight);
        const float bottom = meter.bottom - 2.0f;
        const float span = meter.height() - 4.0f;
        const float centre = meter.center().x;
        // A muted strip is silent whatever its fader says, so its fader reads empty.
        const float level = strip.mute ? 0.0f : static_cast<float>(strip.volume) / 255.0f;
        draw_level_bar(painter, meter.left + 2.0f, centre - 1.0f, bottom, span, level,
                       fade(colours.cursor, FADER_FADE));
        draw_level_bar(painter, centre + 1.0f, meter.right - 2.0f, bottom, span,
                       std::clamp(model.telemetry.track_peaks[t], 0.0f, 1.0f),
                       strip.solo ? colours.accent : colours.scope);

        for (std::size_t row = 0; row < table.rows.count; ++row) {
            draw_grid_cell_with_playhead(painter, {x, row_top(row), x + strip_width, row_top(row) + row_height},
                                         strip_value(table.rule_at(row, t), strip), font,
                                         is_cursor_track && row == cursor_row, false, true, colours, clock);
        }
    }
}

}  // namespace quillmoth::ui
