// Whether a new telemetry record would change anything the window shows.
#pragma once

#include "state/tracker_model.hpp"

namespace quillmoth::ui {

// Meters and peak readings are drawn at this resolution (finer than any meter's pixels or the two-digit
// readings): peaks that differ by less, or decay below it, look the same.
inline constexpr float PEAK_VIEW_STEPS = 1024.0f;

// True when drawing the model with `next` in place of its telemetry could change a pixel: the playheads
// and the transport's step and tick, a peak at PEAK_VIEW_STEPS, or the scope's points while the scope
// shows the trace (with the transport stopped and both records below the live threshold it shows the
// idle figure, which no record changes). Reads only; main thread.
bool telemetry_changes_view(const state::TrackerModel& model, const state::AudioTelemetry& next);

}  // namespace quillmoth::ui
