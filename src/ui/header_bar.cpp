// Layout and drawing of the header bar.
#include "ui/header_bar.hpp"

#include "ui/small_text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quillmoth::ui {

namespace {

// Computes the header's columns from the frame layout, then paints panel, badge, transport, tempo,
// context, lamps and scope. The columns are worked out once per draw and handed to the helpers, so
// these agree on edges and on the two text lines. What is shown comes from the model and the frame
// inputs, and nothing is kept between draws. The scope picks live samples or an idle figure with
// one test, which also selects its caption.
constexpr float BADGE_INSET_X = 10.0f;
constexpr float BADGE_INSET_Y = 5.0f;
constexpr float LAMP_GAP = 3.0f;
constexpr float SCOPE_LINE_WIDTH = 1.3f;
constexpr float SCOPE_TRACE_FADE = 0.9f;
// The trace is scaled up so a mix peaking at about -7 dBFS already reaches full deflection.
constexpr float SCOPE_LIVE_GAIN = 2.2f;

// Positions shared by the drawing helpers. The x values are left edges except `right_edge`, where
// the scope ends; `upper_y` and `lower_y` are vertical centres of the caption line and the value
// line.
struct HeaderColumns {
    Rect badge;
    float lamp_font = 0.0f;
    float lamp_width = 0.0f;
    float lamp_height = 0.0f;
    float transport_x = 0.0f;
    float tempo_x = 0.0f;
    float context_x = 0.0f;
    float lamp_left = 0.0f;
    float scope_left = 0.0f;
    float right_edge = 0.0f;
    float upper_y = 0.0f;
    float lower_y = 0.0f;
};

// Places the badge and transport from the left edge, and scope, lamps, context and tempo from the
// right edge inwards. The transport has no width of its own: it takes what remains before the
// tempo column, so a change to any width on the right also moves its limit.
HeaderColumns header_columns(const FrameLayout& layout) {
    const Rect& c = layout.content;
    const Rect& header = layout.header;
    const float font = layout.header_font;
    HeaderColumns h;
    const float badge_width = std::clamp(6.2f * font, 74.0f, 132.0f);
    h.badge = {c.left + BADGE_INSET_X, c.top + BADGE_INSET_Y, c.left + BADGE_INSET_X + badge_width,
               header.bottom - BADGE_INSET_Y};
    const float badge_height = header.height() - 2.0f * BADGE_INSET_Y;
    h.lamp_font = std::clamp(0.24f * badge_height, 7.5f, 10.5f);
    const float tempo_width = std::clamp(5.2f * font, 68.0f, 100.0f);
    const float context_width = std::clamp(10.8f * font, 140.0f, 205.0f);
    // A header 60 high has a badge of 50, so 0.46 * 42 = 19.3 is capped at 18; two rows and the
    // gap then take 39 of the 50.
    h.lamp_height = std::clamp(0.46f * (badge_height - 8.0f), 11.0f, 18.0f);
    h.lamp_width = std::clamp(3.4f * h.lamp_font, 24.0f, 36.0f);

    h.right_edge = c.right - 10.0f;
    const float scope_width = std::clamp(0.28f * (c.width() - 20.0f), 170.0f, 420.0f);
    h.scope_left = h.right_edge - scope_width;
    // Room for two lamps side by side with their gap, plus 8 points before the scope.
    h.lamp_left = h.scope_left - (2.0f * h.lamp_width + LAMP_GAP) - 8.0f;
    h.context_x = h.lamp_left - 14.0f - context_width;
    h.tempo_x = h.context_x - 18.0f - tempo_width;
    h.transport_x = h.badge.right + std::clamp(0.014f * (c.width() - 20.0f), 10.0f, 22.0f);
    h.upper_y = h.badge.top + 0.26f * badge_height;
    h.lower_y = h.badge.top + 0.74f * badge_height;
    return h;
}

void draw_transport(Painter& painter, const HeaderColumns& h, const FrameLayout& layout,
                    const state::TrackerModel& model, const UiFrameInputs& inputs, const UiColours& colours) {
    // Ends the text 16 points before the tempo column, but keeps at least 80 points when the
    // columns leave less. A long project name is cut by this clip, not shortened.
    const float clip_width = std::max(h.tempo_x - 16.0f - h.transport_x, 80.0f);
    ClipScope clip(painter, Rect{h.transport_x, h.badge.top, h.transport_x + clip_width, h.badge.bottom});
    const auto& t = model.telemetry;
    if (model.transport_playing || t.playing) {
        // Phrases played (modulo 32), the step within the phrase, the tick within a 6-tick step.
        const auto text = small_text("PLAY %02X:%01X.%01X", static_cast<unsigned>((t.step_count >> 4) & 31),
                                     static_cast<unsigned>(t.step_count & 15), static_cast<unsigned>(t.tick_count % 6));
        // Step count 530 and tick count 17 give "PLAY 01:2.5": 530 >> 4 is 33, masked to 1, 530 &
        // 15 is 2, and 17 % 6 is 5.
        painter.text({h.transport_x, h.upper_y}, TextAnchor::LeftCenter, text, layout.small_header_font, colours.scope);
    } else {
        painter.text({h.transport_x, h.upper_y}, TextAnchor::LeftCenter, "STANDBY", layout.small_header_font,
                     colours.text_muted);
    }
    painter.text({h.transport_x, h.lower_y}, TextAnchor::LeftCenter, model.project_name, layout.header_font,
                 colours.text_primary);
    // The status is optional and is drawn at the same x during STANDBY too, so it does not shift
    // when the transport starts or stops.
    if (inputs.header_status) {
        // Beside the transport line, past its widest text, so it never covers the play position.
        const float x = h.transport_x + painter.text_width("PLAY 00:0.0", layout.small_header_font) + 12.0f;
        painter.text({x, h.upper_y}, TextAnchor::LeftCenter, *inputs.header_status, layout.small_header_font,
                     inputs.header_status_error ? WARNING_RED : colours.accent);
    }
}

void draw_lamps(Painter& painter, const HeaderColumns& h, const state::TrackerModel& model, const UiFrameInputs& inputs,
                const UiColours& colours) {
    struct Lamp {
        std::string_view label;
        bool lit;
    };
    // Row-major: the top row is shift and option, the bottom row edit and play.
    const std::array<Lamp, 4> lamps = {{
        {"SHF", inputs.shift_held},
        {"OPT", inputs.option_held},
        {"EDT", inputs.edit_held},
        {"PLY", inputs.play_held || model.transport_playing},
    }};
    // Centres the block of two lamp rows and their gap within the badge height.
    const float top = h.badge.top + (h.badge.height() - (2.0f * h.lamp_height + LAMP_GAP)) / 2.0f;
    for (std::size_t i = 0; i < lamps.size(); ++i) {
        // The index gives the column by remainder and the row by division: lamp 2, EDT, lands in
        // column 0 of row 1. Reordering the array therefore moves lamps on screen.
        const float left = h.lamp_left + static_cast<float>(i % 2) * (h.lamp_width + LAMP_GAP);
        // NOLINTNEXTLINE(bugprone-integer-division): the lamp's row, two lamps to a row
        const float box_top = top + static_cast<float>(i / 2) * (h.lamp_height + LAMP_GAP);
        const Rect box = Rect::from_size(left, box_top, h.lamp_width, h.lamp_height);
        if (lamps[i].lit) {
            painter.rounded_rect(box, 2.0f, colours.accent, 1.0f, colours.accent);
        } else {
            painter.rounded_rect(box, 2.0f, colours.background, 1.0f, colours.strong_highlight);
        }
        painter.text(box.center(), TextAnchor::CenterCenter, lamps[i].label, h.lamp_font,
                     lamps[i].lit ? colours.background : colours.text_muted);
    }
}

// Draws box, centre line, one trace per channel and the caption, in that order, so the traces lie
// over the line and the caption over the traces. Both channels reuse the same point array, which
// is refilled before each polyline.
void draw_scope(Painter& painter, const HeaderColumns& h, const FrameLayout& layout, const state::TrackerModel& model,
                const UiColours& colours) {
    const Rect box{h.scope_left, h.badge.top, h.right_edge, h.badge.bottom};
    painter.rounded_rect(box, 2.0f, colours.background, 1.0f,
                         model.transport_playing ? colours.cursor : colours.strong_highlight);
    const Rect inner = box.inset(6.0f, 4.0f);
    const float middle = inner.center().y;
    painter.line({inner.left, middle}, {inner.right, middle}, 1.0f, colours.soft_highlight);

    const bool live = scope_is_live(model);
    const float amplitude = 0.26f * inner.height();
    // The traces overlap around the middle. Full deflection reaches 1.45 * 0.26 = 0.377 of the
    // inner height from the centre line, so they stay inside the box without a clip.
    const std::array<float, 2> centres = {middle - 0.45f * amplitude, middle + 0.45f * amplitude};
    const std::array<Rgba, 2> trace_colours = {fade(colours.cursor, SCOPE_TRACE_FADE),
                                               fade(colours.scope, SCOPE_TRACE_FADE)};
    const auto& scope = model.telemetry.scope;
    // 512 frames over 128 points give a stride of 4, and the last index read is 4 * 127 = 508.
    // SCOPE_POINTS must not exceed SCOPE_FRAMES, or the stride becomes 0 and every point reads
    // frame 0.
    constexpr std::size_t FRAME_STRIDE = state::SCOPE_FRAMES / SCOPE_POINTS;
    std::array<Point, SCOPE_POINTS> points;
    for (std::size_t channel = 0; channel < 2; ++channel) {
        for (std::size_t i = 0; i < SCOPE_POINTS; ++i) {
            // Dividing by one less than the point count makes the last point land exactly on the
            // right edge.
            const float t = static_cast<float>(i) / static_cast<float>(SCOPE_POINTS - 1);
            float v = 0.0f;
            if (live) {
                // A sample of 0.5 scales to 1.1 and is held at 1, so loud input flattens at the
                // top instead of leaving its band.
                v = std::clamp(scope[FRAME_STRIDE * i][channel] * SCOPE_LIVE_GAIN, -1.0f, 1.0f);
            } else {
                // The idle figure: two slow, slightly offset beats, so an empty scope still reads as a scope.
                const float pi = std::numbers::pi_v<float>;
                const float shift = channel == 0 ? 0.0f : 0.65f;
                // The first sine is an envelope that is zero at both ends, so the figure starts
                // and finishes on its channel's centre; the factor keeps it within a quarter of
                // full deflection.
                v = 0.25f * std::sin(pi * t) * std::sin(4.0f * pi * t + shift);
            }
            // Screen y grows downwards, so subtracting makes positive samples rise.
            points[i] = {inner.left + t * inner.width(), centres[channel] - amplitude * v};
        }
        painter.polyline(points, SCOPE_LINE_WIDTH, trace_colours[channel]);
    }
    const Point label_at{inner.left + 2.0f, inner.top + 1.0f};
    if (live) {
        painter.text(label_at, TextAnchor::LeftTop, "SCOPE 512 LIVE", layout.small_header_font, colours.scope);
    } else {
        painter.text(label_at, TextAnchor::LeftTop, "SCOPE L/R", layout.small_header_font, colours.text_muted);
    }
}

}  // namespace

// A running transport counts as live even when the stored frames are silent, which then draws flat
// traces. When stopped, one channel of one frame above the threshold is enough, whatever its sign.
bool scope_is_live(const state::TrackerModel& model) {
    if (model.transport_playing) {
        return true;
    }
    return std::any_of(model.telemetry.scope.begin(), model.telemetry.scope.end(), [](const auto& frame) {
        return std::abs(frame[0]) > SCOPE_LIVE_THRESHOLD || std::abs(frame[1]) > SCOPE_LIVE_THRESHOLD;
    });
}

void draw_header_bar(Painter& painter, const FrameLayout& layout, const state::TrackerModel& model,
                     const UiFrameInputs& inputs, const UiColours& colours) {
    const HeaderColumns h = header_columns(layout);
    // The panel goes first because everything after it is painted on top.
    painter.rounded_rect(layout.header, 3.0f, colours.panel, 1.0f, colours.strong_highlight);

    painter.fill_rounded_rect(h.badge, 2.0f, colours.cursor);
    painter.text(h.badge.center(), TextAnchor::CenterCenter, state::screen_header(model.active_screen),
                 layout.header_font, colours.background);

    draw_transport(painter, h, layout, model, inputs, colours);

    painter.text({h.tempo_x, h.upper_y}, TextAnchor::LeftCenter, "BPM", layout.small_header_font, colours.text_muted);
    painter.text({h.tempo_x, h.lower_y}, TextAnchor::LeftCenter, small_text("%.1f", static_cast<double>(model.bpm)),
                 layout.header_font, colours.accent);

    painter.text({h.context_x, h.upper_y}, TextAnchor::LeftCenter, "CONTEXT", layout.small_header_font,
                 colours.text_muted);
    // The track is shown in decimal counting from 1, the other three in hexadecimal as stored:
    // track 0, chain 26, phrase 3 and instrument 10 read "T01 C1A P03 I0A".
    const auto context =
        small_text("T%02u C%02X P%02X I%02X", static_cast<unsigned>(model.active_track + 1),
                   static_cast<unsigned>(model.active_chain), static_cast<unsigned>(model.active_phrase),
                   static_cast<unsigned>(model.active_instrument));
    painter.text({h.context_x, h.lower_y}, TextAnchor::LeftCenter, context, layout.header_font, colours.cursor);

    draw_lamps(painter, h, model, inputs, colours);
    draw_scope(painter, h, layout, model, colours);
}

}  // namespace quillmoth::ui
