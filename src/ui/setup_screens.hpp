// The project screen with its browser and delete dialog, the theme editor and the controller mapping help.
#pragma once

#include "state/tracker_model.hpp"
#include "ui/painter.hpp"
#include "ui/ui_frame_inputs.hpp"

namespace quillmoth::ui {

// Each draws one screen into the body rectangle from the model; none keeps state or allocates.
// The project screen lists the project parameters and actions, its footer the version and the last
// project action's result (or the song's path); it reads the audio status and the MIDI input's text from
// `inputs`, and draws the browser and then the delete confirmation over the list while their flags are set.
// The browser shows eight consecutive projects: the first eight while the selection is among them (or
// outside the list), otherwise the eight that end at the selection; its title counts them all.
void draw_project_screen(Painter& painter, const Rect& body, const state::TrackerModel& model,
                         const UiFrameInputs& inputs);
// The eight palette colours by red, green and blue with a swatch each, and the reset row.
void draw_theme_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock = {});
// The controls of the model's current glyph profile and the keyboard shortcuts.
void draw_mapping_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock = {});

}  // namespace quillmoth::ui
