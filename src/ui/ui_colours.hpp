// The interface's colours for one frame: the eight palette roles, the three derived from them, two fixed.
#pragma once

#include "state/song_records.hpp"
#include "ui/painter.hpp"

namespace quillmoth::ui {

inline constexpr Rgba WHITE = Rgba::opaque(255, 255, 255);      // border of the cursor cell
inline constexpr Rgba WARNING_RED = Rgba::opaque(255, 85, 85);  // the delete-confirmation dialog

// Every palette colour is used opaque. Derived every frame, so a theme edit shows at once.
struct UiColours {
    Rgba background;
    Rgba panel;
    Rgba beat_highlight;
    Rgba text_primary;
    Rgba text_muted;
    Rgba cursor;
    Rgba accent;
    Rgba scope;
    Rgba soft_highlight;    // beat highlight + (20, 20, 22), saturating
    Rgba strong_highlight;  // beat highlight + (45, 45, 48), saturating
    Rgba raised_panel;      // a third of the way from background to panel; the background when panel is darker

    static UiColours from_palette(const state::ThemePalette& palette);
};

}  // namespace quillmoth::ui
