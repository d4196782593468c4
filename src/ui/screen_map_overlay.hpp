// The map of all twelve screens drawn over the lower-left corner while shift is held.
#pragma once

#include "state/song_records.hpp"
#include "ui/painter.hpp"
#include "ui/ui_colours.hpp"

#include <array>
#include <string_view>

namespace quillmoth::ui {

struct ScreenMapNode {
    state::ScreenId screen;
    std::string_view label;
    int column = 0;
    int row = 0;
};

// The screens' places on the map, the same arrangement that shift + direction moves through.
inline constexpr std::array<ScreenMapNode, state::NUM_SCREENS> SCREEN_MAP_NODES = {{
    {state::ScreenId::Mapping, "MP", 0, 0},
    {state::ScreenId::Project, "PR", 1, 0},
    {state::ScreenId::Theme, "TH", 2, 0},
    {state::ScreenId::Mixer, "M", 0, 1},
    {state::ScreenId::Song, "S", 1, 1},
    {state::ScreenId::Chain, "C", 2, 1},
    {state::ScreenId::Phrase, "P", 3, 1},
    {state::ScreenId::Instrument, "I", 4, 1},
    {state::ScreenId::Table, "T", 5, 1},
    {state::ScreenId::TrackFx, "FX", 3, 2},
    {state::ScreenId::Modulators, "MD", 4, 2},
    {state::ScreenId::GlobalFx, "GF", 3, 3},
}};

// Draws the map in the lower-left of `content`: the active screen in accent, the screens one
// shift + direction away outlined in the cursor colour, the rest plain. Allocates nothing.
void draw_screen_map_overlay(Painter& painter, const Rect& content, state::ScreenId active, const UiColours& colours);

}  // namespace quillmoth::ui
