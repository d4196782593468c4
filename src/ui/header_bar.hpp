// The header bar: screen badge, transport and project name, tempo, context, held-control lamps and scope.
#pragma once

#include "state/tracker_model.hpp"
#include "ui/frame_layout.hpp"
#include "ui/painter.hpp"
#include "ui/ui_colours.hpp"
#include "ui/ui_frame_inputs.hpp"

#include <string_view>

namespace quillmoth::ui {

// The scope shows the live trace while the transport runs or while any stored frame is above this.
inline constexpr float SCOPE_LIVE_THRESHOLD = 0.0005f;
inline constexpr std::size_t SCOPE_POINTS = 128;  // per channel, from every fourth of the 512 frames

// Draws the header into layout.header. Allocates nothing.
void draw_header_bar(Painter& painter, const FrameLayout& layout, const state::TrackerModel& model,
                     const UiFrameInputs& inputs, const UiColours& colours);

// True when the telemetry's scope should be shown instead of the idle figure.
bool scope_is_live(const state::TrackerModel& model);
bool scope_is_live(const state::AudioTelemetry& telemetry, bool transport_playing);

}  // namespace quillmoth::ui
