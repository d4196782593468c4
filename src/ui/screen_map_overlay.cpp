// Layout and drawing of the screen-map overlay.
#include "ui/screen_map_overlay.hpp"

#include "state/screen_map.hpp"

#include <algorithm>

namespace quillmoth::ui {

namespace {
// Draws a small map of the screens over the lower left of the content, showing where the active
// one sits and which lie one move away. The node table gives each screen's column and row, the
// pitches turn these into boxes, and the neighbour lookup picks the style. The shadow and panel
// are painted first because the nodes go on top of them.
constexpr float MAP_WIDTH = 292.0f;
constexpr float MAP_HEIGHT = 128.0f;
constexpr float NODE_WIDTH = 42.0f;
constexpr float NODE_HEIGHT = 24.0f;
// Six columns need 10 + 5 * 46 + 42 + 10 = 292, which is MAP_WIDTH; four rows of pitch 28 likewise
// give 128. Change pitch, node size and map size together.
constexpr float NODE_PITCH_X = 46.0f;
constexpr float NODE_PITCH_Y = 28.0f;
constexpr float NODE_FONT_SIZE = 12.5f;
constexpr float NEIGHBOR_FILL_FADE = 0.18f;
constexpr Rgba SHADOW = {0, 0, 0, 190};  // black at alpha 190, premultiplied
}  // namespace

void draw_screen_map_overlay(Painter& painter, const Rect& content, state::ScreenId active, const UiColours& colours) {
    const float left = content.left + 16.0f;
    // Content less than 154 high pins the map 10 below its top instead of 16 above its bottom.
    const float top = std::max(content.bottom - MAP_HEIGHT - 16.0f, content.top + 10.0f);
    const Rect map = Rect::from_size(left, top, MAP_WIDTH, MAP_HEIGHT);
    painter.fill_rounded_rect(map.inset(-2.0f, -2.0f), 5.0f, SHADOW);
    painter.rounded_rect(map, 4.0f, colours.panel, 1.5f, colours.cursor);

    const state::ScreenNeighbors around = state::neighbors(active);
    const auto is_neighbor = [&around](state::ScreenId screen) {
        return around.up == screen || around.down == screen || around.left == screen || around.right == screen;
    };
    for (const ScreenMapNode& node : SCREEN_MAP_NODES) {
        const Rect box =
            Rect::from_size(left + 10.0f + NODE_PITCH_X * static_cast<float>(node.column),
                            top + 10.0f + NODE_PITCH_Y * static_cast<float>(node.row), NODE_WIDTH, NODE_HEIGHT);
        Rgba label = colours.text_muted;
        // Tested before the neighbours, so the active screen keeps its accent fill whatever the
        // lookup returns.
        if (node.screen == active) {
            painter.rounded_rect(box, 3.0f, colours.accent, 1.5f, colours.accent);
            label = colours.background;
        } else if (is_neighbor(node.screen)) {
            painter.rounded_rect(box, 3.0f, fade(colours.cursor, NEIGHBOR_FILL_FADE), 1.0f, colours.cursor);
            label = colours.cursor;
        } else {
            painter.rounded_rect(box, 3.0f, colours.background, 1.0f, colours.soft_highlight);
        }
        painter.text(box.center(), TextAnchor::CenterCenter, node.label, NODE_FONT_SIZE, label);
    }
}

}  // namespace quillmoth::ui
