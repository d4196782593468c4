// draw_tracker_ui: the whole window, redrawn from the tracker model once per interface frame.
#pragma once

#include "state/tracker_model.hpp"
#include "ui/painter.hpp"
#include "ui/ui_frame_inputs.hpp"

namespace quillmoth::ui {

// Fills `area` (the toolkit's central area for this frame) with the background and draws the header, the
// active screen in the body and, while shift is held, the screen-map overlay. A frame asks the painter
// for a repaint only where it shows time itself (a scrolling cursor cell, a text that expires); what the
// telemetry moves is redrawn when a record changes it (telemetry_changes_view). Reads the model, never
// changes it, and keeps nothing between frames.
// Main thread, after input and telemetry have been applied to the model. On every screen it allocates
// nothing.
void draw_tracker_ui(Painter& painter, const Rect& area, const state::TrackerModel& model, const UiFrameInputs& inputs);

}  // namespace quillmoth::ui
