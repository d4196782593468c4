// Palette roles and the colours derived from them.
#include "ui/ui_colours.hpp"

#include <algorithm>

namespace quillmoth::ui {

namespace {

Rgba saturating_add(Rgba c, int dr, int dg, int db) {
    const auto add = [](std::uint8_t channel, int delta) {
        return static_cast<std::uint8_t>(std::min(static_cast<int>(channel) + delta, 255));
    };
    return Rgba::opaque(add(c.r, dr), add(c.g, dg), add(c.b, db));
}

// background + (panel - background) / 3 per channel; 171 / 512 is the integer third, and a panel darker
// than the background adds nothing rather than wrapping.
std::uint8_t third_of_the_way(std::uint8_t background, std::uint8_t panel) {
    const int difference = panel > background ? panel - background : 0;
    return static_cast<std::uint8_t>(std::min(background + ((difference * 171) >> 9), 255));
}

}  // namespace

UiColours UiColours::from_palette(const state::ThemePalette& palette) {
    const auto role = [&palette](std::size_t index) { return Rgba::from_rgb(palette.rgb[index]); };
    UiColours c;
    c.background = role(0);
    c.panel = role(1);
    c.beat_highlight = role(2);
    c.text_primary = role(3);
    c.text_muted = role(4);
    c.cursor = role(5);
    c.accent = role(6);
    c.scope = role(7);
    c.soft_highlight = saturating_add(c.beat_highlight, 20, 20, 22);
    c.strong_highlight = saturating_add(c.beat_highlight, 45, 45, 48);
    c.raised_panel =
        Rgba::opaque(third_of_the_way(c.background.r, c.panel.r), third_of_the_way(c.background.g, c.panel.g),
                     third_of_the_way(c.background.b, c.panel.b));
    return c;
}

}  // namespace quillmoth::ui
