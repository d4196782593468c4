// The song, chain, phrase and table screens: the arrangement at its four levels.
#pragma once

#include "state/engine_command.hpp"
#include "state/tracker_model.hpp"
#include "ui/painter.hpp"
#include "ui/ui_frame_inputs.hpp"

#include <cstddef>

namespace quillmoth::ui {

// Each draws one screen into the body rectangle from the model's data, cursors and telemetry playheads.
// The model's active numbers and cursors must be in range (the model keeps them so). Allocate nothing.
void draw_song_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock = {});
void draw_chain_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock = {});
void draw_phrase_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock = {});
void draw_table_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock = {});

// A track's playhead is shown only while the model's transport runs and the engine reports the track
// active and playing a chain and a phrase; otherwise null. A track with no chain at its song row (which
// runs through the empty rows, one per step) or whose chain starts without a phrase sounds nothing, so
// it gets no mark. The chain and phrase screens further mark only the chain or phrase the track plays.
const state::TrackPlayhead* shown_playhead(const state::TrackerModel& model, std::size_t track);

}  // namespace quillmoth::ui
