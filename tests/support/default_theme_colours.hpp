// The default theme's colours worked out by hand, for interface tests: the eight roles and the derived three.
#pragma once

#include "ui/painter.hpp"

namespace quillmoth::test::theme {

inline constexpr ui::Rgba BACKGROUND = ui::Rgba::opaque(0x10, 0x10, 0x12);
inline constexpr ui::Rgba PANEL = ui::Rgba::opaque(0x1C, 0x1C, 0x20);
inline constexpr ui::Rgba BEAT = ui::Rgba::opaque(0x26, 0x26, 0x2C);
inline constexpr ui::Rgba TEXT = ui::Rgba::opaque(0xE2, 0xEA, 0xF5);
inline constexpr ui::Rgba MUTED = ui::Rgba::opaque(0x64, 0x76, 0x8E);
inline constexpr ui::Rgba CURSOR = ui::Rgba::opaque(0x38, 0xE5, 0xFF);
inline constexpr ui::Rgba ACCENT = ui::Rgba::opaque(0xFF, 0xB8, 0x4D);
inline constexpr ui::Rgba SCOPE = ui::Rgba::opaque(0x50, 0xEB, 0x96);
inline constexpr ui::Rgba SOFT = ui::Rgba::opaque(38 + 20, 38 + 20, 44 + 22);
inline constexpr ui::Rgba STRONG = ui::Rgba::opaque(38 + 45, 38 + 45, 44 + 48);
// 16 + (12 x 171 >> 9) = 20, 18 + (14 x 171 >> 9) = 22.
inline constexpr ui::Rgba RAISED = ui::Rgba::opaque(20, 20, 22);
// Muted text at two thirds: 100, 118, 142 -> 66, 78, 94.
inline constexpr ui::Rgba DIMMED = ui::Rgba::opaque(66, 78, 94);
// fade(cursor, 0.1): 5.6, 22.9, 25.5, 25.5 each + 0.5, truncated.
inline constexpr ui::Rgba CURSOR_ROW = {6, 23, 26, 26};
// fade(cursor, 0.18): 10.08, 41.22, 45.9, 45.9 each + 0.5, truncated.
inline constexpr ui::Rgba CURSOR_TINT = {10, 41, 46, 46};
// fade(accent, 0.28): 71.4, 51.52, 21.56, 71.4 each + 0.5, truncated.
inline constexpr ui::Rgba PLAYHEAD_FILL = {71, 52, 22, 71};

}  // namespace quillmoth::test::theme
