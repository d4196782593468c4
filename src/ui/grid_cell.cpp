// The value cell: its three looks, the marquee of the cursor cell and the shortening of plain cells.
#include "ui/grid_cell.hpp"

#include "ui/small_text.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace quillmoth::ui {

namespace {

// Draws one value cell and works out the scrolling of cursor text that is too wide for it. The
// drawing function measures the text once, then takes the cursor, playhead or plain branch, and
// each branch clips before it draws text. Scroll position and next repaint both derive from one
// phase, computed from the overflow and the clock, so no scroll state is kept between frames. The
// palette overload only converts its colours and forwards.
constexpr float MARQUEE_POINTS_PER_SECOND = 45.0f;
constexpr float MARQUEE_REST_SECONDS = 1.0f;  // pause before the travel and hold at its end
constexpr float TEXT_PADDING = 5.0f;          // left margin of text that does not fit
constexpr float CELL_BOX_RADIUS = 2.0f;
constexpr float CELL_BORDER_WIDTH = 1.5f;
constexpr float PLAYHEAD_FILL_FADE = 0.28f;
constexpr std::string_view ELLIPSIS = "...";

// The product is computed as int, so it cannot wrap in a byte; 200 becomes 400 / 3 = 133. The
// result is opaque whatever the alpha of the input.
Rgba dimmed(Rgba c) {
    const auto two_thirds = [](std::uint8_t v) { return static_cast<std::uint8_t>(v * 2 / 3); };
    return Rgba::opaque(two_thirds(c.r), two_thirds(c.g), two_thirds(c.b));
}

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }

void draw_shortened(Painter& painter, const Rect& inner, std::string_view text, float font_size, float available,
                    Rgba colour) {
    const Point at{inner.left + TEXT_PADDING, inner.center().y};
    // On the stack, so that shortening never allocates. No cell is wide enough for a prefix as long as
    // the longest line a screen formats, so starting from there finds the same prefix.
    char candidate[LineText::CAPACITY + ELLIPSIS.size()];
    // Prefixes from the whole text down to its first character, one UTF-8 character shorter each time.
    std::size_t end = whole_character_bytes(text, LineText::CAPACITY);
    while (end > 0) {
        text.copy(candidate, end);
        ELLIPSIS.copy(candidate + end, ELLIPSIS.size());
        const std::string_view shortened(candidate, end + ELLIPSIS.size());
        if (painter.text_width(shortened, font_size) <= available) {
            painter.text(at, TextAnchor::LeftCenter, shortened, font_size, colour);
            return;
        }
        // Steps back over continuation bytes until `end` sits on the first byte of a character, so
        // the next prefix never cuts a UTF-8 sequence in half.
        do {
            --end;
        } while (end > 0 && is_utf8_continuation(text[end]));
    }
    // Reached for an empty text or when even one character plus the dots is too wide. The caller's
    // clip then cuts the whole text at the cell edge.
    painter.text(at, TextAnchor::LeftCenter, text, font_size, colour);
}

}  // namespace

double wall_clock_seconds() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::max(0.0, std::chrono::duration<double>(since_epoch).count());
}

namespace {

struct MarqueePhase {
    float travel_seconds;
    float phase;
};

// An overflow of 90 points travels for 2 s, so the period is 1 + 2 + 1 = 4 s and clock 5.5 gives
// phase 1.5. The remainder is taken in double because epoch seconds are too large for a float to
// resolve fractions of a second; only the small phase is narrowed.
MarqueePhase marquee_phase(float overflow, double clock_seconds) {
    const float travel_seconds = std::max(overflow / MARQUEE_POINTS_PER_SECOND, 1.0f);
    const double period = static_cast<double>(travel_seconds) + 2.0 * MARQUEE_REST_SECONDS;
    return {travel_seconds, static_cast<float>(std::fmod(std::max(clock_seconds, 0.0), period))};
}

}  // namespace

float marquee_offset(float overflow, double clock_seconds) {
    const auto [travel_seconds, phase] = marquee_phase(overflow, clock_seconds);
    if (phase < MARQUEE_REST_SECONDS) {
        return 0.0f;
    }
    if (phase > travel_seconds + MARQUEE_REST_SECONDS) {
        return overflow;
    }
    // With overflow 90 and phase 1.5 this is 90 * 0.5 / 2 = 22.5 points.
    return overflow * (phase - MARQUEE_REST_SECONDS) / travel_seconds;
}

float marquee_next_change(float overflow, double clock_seconds) {
    const auto [travel_seconds, phase] = marquee_phase(overflow, clock_seconds);
    if (phase < MARQUEE_REST_SECONDS) {
        return std::max(MARQUEE_REST_SECONDS - phase, MARQUEE_FRAME_SECONDS);
    }
    const float travel_end = travel_seconds + MARQUEE_REST_SECONDS;
    if (phase > travel_end) {
        // At the end of this rest the phase wraps to 0 and the text jumps back to its start. The
        // lower bound of one frame keeps a rest that is nearly over from asking for a repaint
        // almost at once.
        return std::max(travel_end + MARQUEE_REST_SECONDS - phase, MARQUEE_FRAME_SECONDS);
    }
    return MARQUEE_FRAME_SECONDS;
}

void draw_grid_cell_with_playhead(Painter& painter, const Rect& cell, std::string_view text, float font_size,
                                  bool is_cursor, bool is_playhead, bool is_active, const UiColours& colours,
                                  MarqueeTime clock) {
    const float inset_x = std::clamp(0.05f * cell.width(), 1.5f, 4.0f);
    const float inset_y = std::clamp(0.08f * cell.height(), 1.0f, 2.5f);
    const Rect inner = cell.inset(inset_x, inset_y);
    // The 10 points are TEXT_PADDING on both sides. A fully scrolled text therefore ends 5 points
    // before the right edge, just as it starts 5 points after the left one.
    const float available = std::max(inner.width() - 10.0f, 4.0f);
    const float width = painter.text_width(text, font_size);
    const bool fits = width <= available;

    // Tested before the playhead, so a cell that is both gets the cursor look and only its border
    // turns accent.
    if (is_cursor) {
        painter.rounded_rect(inner, CELL_BOX_RADIUS, colours.cursor, CELL_BORDER_WIDTH,
                             is_playhead ? colours.accent : WHITE);
        ClipScope clip(painter, inner);
        if (fits) {
            painter.text(inner.center(), TextAnchor::CenterCenter, text, font_size, colours.background);
        } else {
            // One reading serves both calls below, so the offset drawn and the delay requested
            // belong to the same moment.
            const double now = clock ? *clock : wall_clock_seconds();
            const float offset = marquee_offset(width - available, now);
            painter.request_repaint_after(marquee_next_change(width - available, now));
            painter.text({inner.left + TEXT_PADDING - offset, inner.center().y}, TextAnchor::LeftCenter, text,
                         font_size, colours.background);
        }
        return;
    }
    if (is_playhead) {
        painter.rounded_rect(inner, CELL_BOX_RADIUS, fade(colours.accent, PLAYHEAD_FILL_FADE), CELL_BORDER_WIDTH,
                             colours.accent);
        ClipScope clip(painter, inner);
        if (fits) {
            painter.text(inner.center(), TextAnchor::CenterCenter, text, font_size, colours.accent);
        } else {
            painter.text({inner.left + TEXT_PADDING, inner.center().y}, TextAnchor::LeftCenter, text, font_size,
                         colours.accent);
        }
        return;
    }
    const Rgba colour = is_active ? colours.text_primary : dimmed(colours.text_muted);
    ClipScope clip(painter, cell);
    if (fits) {
        painter.text(cell.center(), TextAnchor::CenterCenter, text, font_size, colour);
    } else {
        draw_shortened(painter, inner, text, font_size, available, colour);
    }
}

void draw_grid_cell_with_playhead(Painter& painter, const Rect& cell, std::string_view text, float font_size,
                                  bool is_cursor, bool is_playhead, bool is_active, const state::ThemePalette& palette,
                                  MarqueeTime clock) {
    draw_grid_cell_with_playhead(painter, cell, text, font_size, is_cursor, is_playhead, is_active,
                                 UiColours::from_palette(palette), clock);
}

}  // namespace quillmoth::ui
