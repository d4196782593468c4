// The frame of every screen: background, header, screen dispatch, screen-map overlay and repaint request.
#include "ui/tracker_ui.hpp"

#include "ui/frame_layout.hpp"
#include "ui/header_bar.hpp"
#include "ui/screen_map_overlay.hpp"
#include "ui/screen_panel.hpp"
#include "ui/sequence_screens.hpp"
#include "ui/setup_screens.hpp"
#include "ui/ui_colours.hpp"

namespace quillmoth::ui {

namespace {

void draw_active_screen(Painter& painter, const Rect& body, const state::TrackerModel& model,
                        const UiFrameInputs& inputs, const UiColours& colours) {
    using state::ScreenId;
    switch (model.active_screen) {
        case ScreenId::Song: draw_song_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Chain: draw_chain_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Phrase: draw_phrase_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Table: draw_table_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Project: draw_project_screen(painter, body, model, inputs); return;
        case ScreenId::Theme: draw_theme_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Mapping: draw_mapping_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Instrument:
        case ScreenId::Modulators:
        case ScreenId::Mixer:
        case ScreenId::TrackFx:
        case ScreenId::GlobalFx: break;
    }
    // Every other screen shows its framed panel under its name.
    draw_screen_panel(painter, body, state::screen_header(model.active_screen), colours);
}

}  // namespace

void draw_tracker_ui(Painter& painter, const Rect& area, const state::TrackerModel& model,
                     const UiFrameInputs& inputs) {
    const UiColours colours = UiColours::from_palette(model.theme);
    painter.fill_rounded_rect(area, 0.0f, colours.background);
    const FrameLayout layout = frame_layout(area);
    draw_header_bar(painter, layout, model, inputs, colours);
    draw_active_screen(painter, layout.body, model, inputs, colours);
    if (inputs.shift_held) {
        draw_screen_map_overlay(painter, layout.content, model.active_screen, colours);
    }
    painter.request_repaint_after(IDLE_REPAINT_SECONDS);
}

}  // namespace quillmoth::ui
