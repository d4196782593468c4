// FrameLayout: where the header, the body and the fonts of the whole window go for a given area.
#pragma once

#include "ui/painter.hpp"

namespace quillmoth::ui {

struct FrameLayout {
    Rect area;                       // the toolkit's central area, the whole window
    Rect content;                    // the area inside the window margins
    Rect header;                     // the header bar across the top of the content
    Rect body;                       // below the header: every screen draws here
    float header_font = 0.0f;        // monospace size of the header's main texts
    float small_header_font = 0.0f;  // of its captions
};

FrameLayout frame_layout(const Rect& area);

}  // namespace quillmoth::ui
