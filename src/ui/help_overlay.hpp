// The F1 help: the key table, the effect commands and the screen map, over the whole content area.
#pragma once

#include "ui/painter.hpp"
#include "ui/ui_colours.hpp"

#include <span>
#include <string_view>

namespace quillmoth::ui {

// One line of the key reference: the keys (or buttons) and what they do.
struct HelpRow {
    std::string_view keys;
    std::string_view action;
};

// `rows` come from the tables the key dispatch itself runs (the application builds them), so the
// overlay lists exactly what the keys do.
void draw_help_overlay(Painter& painter, const Rect& content, std::span<const HelpRow> rows, const UiColours& colours);

}  // namespace quillmoth::ui
