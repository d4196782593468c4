// The value cell every grid and list screen draws its bytes with: cursor, playhead or plain.
#pragma once

#include "state/song_records.hpp"
#include "ui/painter.hpp"
#include "ui/ui_colours.hpp"
#include "ui/ui_frame_inputs.hpp"

#include <string_view>

namespace quillmoth::ui {

// Draws one value cell into `cell`:
// - cursor: a filled box (white border, accent when it is also the playhead), text in the background
//   colour, centred, or scrolling back and forth when it overflows (driven by `clock`, asking the painter
//   for the repaint that moves it on);
// - playhead only: an accent box, text in accent, centred or left-aligned when it overflows;
// - plain: no box, primary text when active, dimmed muted text otherwise; an overflowing text is
//   shortened with "..." (or shown whole and clipped when not even one character fits).
// Every text is clipped to the cell. Main thread; allocates nothing.
void draw_grid_cell_with_playhead(Painter& painter, const Rect& cell, std::string_view text, float font_size,
                                  bool is_cursor, bool is_playhead, bool is_active, const UiColours& colours,
                                  MarqueeTime clock = {});
void draw_grid_cell_with_playhead(Painter& painter, const Rect& cell, std::string_view text, float font_size,
                                  bool is_cursor, bool is_playhead, bool is_active, const state::ThemePalette& palette,
                                  MarqueeTime clock = {});

// How far an overflowing cursor text has scrolled at `clock_seconds`: it rests for a second, travels
// its overflow at 45 points a second (at least one second), rests a second at the end, and starts over.
float marquee_offset(float overflow, double clock_seconds);
// Seconds from `clock_seconds` until that offset next moves: the rest that remains, or one frame of
// MARQUEE_FRAME_SECONDS while it travels. The cursor cell asks for its repaint with it.
inline constexpr float MARQUEE_FRAME_SECONDS = 0.033f;
float marquee_next_change(float overflow, double clock_seconds);

// Seconds since the Unix epoch; 0 when the clock reads earlier.
double wall_clock_seconds();

}  // namespace quillmoth::ui
