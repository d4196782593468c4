// The recognisable frame the window probe draws, shared with the test that checks its screenshot.
#pragma once

#include "state/song_records.hpp"
#include "ui/painter.hpp"

#include <array>

namespace quillmoth::test::probe {

// Background (palette entry 0), chosen to differ from every colour drawn over it.
inline constexpr state::Rgb BACKGROUND = {0x1A, 0x2B, 0x3C};
inline constexpr ui::Rgba RED = ui::Rgba::opaque(0xD0, 0x30, 0x30);
inline constexpr ui::Rgba YELLOW = ui::Rgba::opaque(0xF0, 0xE0, 0x40);
inline constexpr ui::Rgba GREEN = ui::Rgba::opaque(0x30, 0xC0, 0x50);
inline constexpr ui::Rgba BLUE = ui::Rgba::opaque(0x30, 0x50, 0xE0);
inline constexpr ui::Rgba WHITE = ui::Rgba::opaque(0xF8, 0xF8, 0xF8);
inline constexpr ui::Rgba MAGENTA = ui::Rgba::opaque(0xE0, 0x40, 0xE0);
inline constexpr ui::Rgba CYAN = ui::Rgba::opaque(0x38, 0xE5, 0xFF);

// Logical pixels from the window's top-left corner.
inline constexpr ui::Rect RED_BOX = {40, 40, 240, 140};  // radius 6, 2-pixel yellow border inside
inline constexpr float RED_BORDER = 2.0f;
inline constexpr ui::Rect GREEN_BOX = {280, 40, 480, 140};
inline constexpr ui::Rect HALF_WHITE_BOX = {520, 40, 720, 140};  // fade(white, 0.5) over the background
inline constexpr ui::Point TEXT_AT = {40, 180};                  // left-top
inline constexpr const char* TEXT = "QUILLMOTH 0123";
inline constexpr float TEXT_SIZE = 26.0f;
inline constexpr ui::Rect CLIP = {40, 240, 140, 280};  // a blue box 40..400 drawn through it
inline constexpr ui::Rect CLIPPED_BOX = {40, 240, 400, 280};
inline constexpr float LINE_Y = 320.0f;       // cyan, x 40..400, width 3
inline constexpr float MARKER_INSET = 20.0f;  // magenta 40 x 40 box this far from the
inline constexpr float MARKER_SIZE = 40.0f;   // bottom-right corner of the area

inline state::ThemePalette palette() {
    state::ThemePalette p;
    p.rgb[0] = BACKGROUND;
    return p;
}

inline void draw(ui::Painter& painter, const ui::Rect& area) {
    painter.rounded_rect(RED_BOX, 6.0f, RED, RED_BORDER, YELLOW);
    painter.fill_rounded_rect(GREEN_BOX, 0.0f, GREEN);
    painter.fill_rounded_rect(HALF_WHITE_BOX, 0.0f, ui::fade(ui::Rgba::opaque(255, 255, 255), 0.5f));
    painter.text(TEXT_AT, ui::TextAnchor::LeftTop, TEXT, TEXT_SIZE, WHITE);
    {
        ui::ClipScope clip(painter, CLIP);
        painter.fill_rounded_rect(CLIPPED_BOX, 0.0f, BLUE);
    }
    painter.line({40, LINE_Y}, {400, LINE_Y}, 3.0f, CYAN);
    const std::array<ui::Point, 4> zigzag = {{{40, 380}, {80, 350}, {120, 380}, {160, 350}}};
    painter.polyline(zigzag, 2.0f, CYAN);
    const float right = area.right - MARKER_INSET;
    const float bottom = area.bottom - MARKER_INSET;
    painter.fill_rounded_rect({right - MARKER_SIZE, bottom - MARKER_SIZE, right, bottom}, 0.0f, MAGENTA);
    painter.request_repaint_after(0.033f);
}

}  // namespace quillmoth::test::probe
