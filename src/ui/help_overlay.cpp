// Drawing the help overlay: keys on the left, effect commands and the screen map on the right.
#include "ui/help_overlay.hpp"

#include "state/song_records.hpp"
#include "ui/screen_map_overlay.hpp"
#include "ui/small_text.hpp"

#include <algorithm>
#include <string>

namespace quillmoth::ui {

// Paints a dark surround and a panel over the content area, then fills two columns that each keep
// their own running y. The left column lists the given key rows; the right one stacks effect
// commands, the map drawn as a grid, and a legend naming each map label. Font, line height and
// column positions derive from the box, and a clip on the box cuts whatever runs past it.
void draw_help_overlay(Painter& painter, const Rect& content, std::span<const HelpRow> rows, const UiColours& colours) {
    const Rect box = content.inset(std::clamp(0.04f * content.width(), 8.0f, 40.0f),
                                   std::clamp(0.04f * content.height(), 8.0f, 30.0f));
    // The negative inset grows the rectangle by 2 points on each side, so a translucent dark rim
    // shows around the panel.
    painter.fill_rounded_rect(box.inset(-2.0f, -2.0f), 5.0f, Rgba{0, 0, 0, 200});
    painter.rounded_rect(box, 4.0f, colours.panel, 1.5f, colours.cursor);
    ClipScope clip(painter, box);

    // A box 552 high gives a font of 12 and a line of 17.4.
    const float font = std::clamp(box.height() / 46.0f, 8.0f, 14.0f);
    const float line = font * 1.45f;
    const float left = box.left + 14.0f;
    float y = box.top + 12.0f + line / 2.0f;
    painter.text({left, y}, TextAnchor::LeftCenter, "KEYS (ANY KEY CLOSES THIS HELP)", font * 1.15f, colours.cursor);
    y += line * 1.3f;

    const float keys_width = std::clamp(0.17f * box.width(), 90.0f, 190.0f);
    const float right_column = box.left + 0.64f * box.width();
    {
        // Cuts long action texts 10 points before the right column. The scope closes before that
        // column is drawn, which would otherwise be clipped away.
        ClipScope keys_clip(painter, Rect{box.left, box.top, right_column - 10.0f, box.bottom});
        for (const HelpRow& row : rows) {
            painter.text({left, y}, TextAnchor::LeftCenter, row.keys, font, colours.accent);
            painter.text({left + keys_width, y}, TextAnchor::LeftCenter, row.action, font, colours.text_primary);
            y += line;
        }
    }

    float ry = box.top + 12.0f + line / 2.0f;
    painter.text({right_column, ry}, TextAnchor::LeftCenter, "EFFECT COMMANDS", font * 1.15f, colours.cursor);
    ry += line * 1.3f;
    // Two commands share a line, and `code + 1` is read without a check, so the name table must
    // have an even length.
    for (std::size_t code = 0; code < state::FX_COMMAND_NAMES.size(); code += 2) {
        const auto text =
            small_text("%X %s   %X %s", static_cast<unsigned>(code), std::string(state::FX_COMMAND_NAMES[code]).c_str(),
                       static_cast<unsigned>(code + 1), std::string(state::FX_COMMAND_NAMES[code + 1]).c_str());
        painter.text({right_column, ry}, TextAnchor::LeftCenter, text, font, colours.text_primary);
        ry += line;
    }

    ry += line * 0.5f;
    painter.text({right_column, ry}, TextAnchor::LeftCenter, "SCREEN MAP (SHIFT + ARROW)", font * 1.15f,
                 colours.cursor);
    ry += line * 1.3f;
    const float cell = std::clamp(0.055f * box.width(), 30.0f, 52.0f);
    int max_row = 0;
    for (const auto& node : SCREEN_MAP_NODES) {
        max_row = std::max(max_row, node.row);
        const Point at{right_column + cell * static_cast<float>(node.column) + cell / 2.0f,
                       ry + line * static_cast<float>(node.row)};
        painter.text(at, TextAnchor::CenterCenter, node.label, font, colours.text_primary);
    }
    // Moves past the lowest map row, found in the loop above, plus half a line. Rows count from 0,
    // hence the added 1.
    ry += line * static_cast<float>(max_row + 1) + line * 0.5f;
    for (const auto& node : SCREEN_MAP_NODES) {
        const auto text = small_text("%-2s %s", std::string(node.label).c_str(),
                                     std::string(state::screen_header(node.screen)).c_str());
        painter.text({right_column, ry}, TextAnchor::LeftCenter, text, font * 0.9f, colours.text_muted);
        ry += line * 0.9f;
    }
}

}  // namespace quillmoth::ui
