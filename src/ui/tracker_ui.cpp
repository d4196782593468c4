// The frame of every screen: background, header, screen dispatch, screen-map overlay and repaint request.
#include "ui/tracker_ui.hpp"

#include "ui/frame_layout.hpp"
#include "ui/header_bar.hpp"
#include "ui/help_overlay.hpp"
#include "ui/screen_map_overlay.hpp"
#include "ui/sequence_screens.hpp"
#include "ui/setup_screens.hpp"
#include "ui/sound_screens.hpp"
#include "ui/ui_colours.hpp"

namespace quillmoth::ui {

namespace {

// Paints one frame from back to front: the background, the header, the active screen in the
// layout's body, then the overlays across its content rectangle. The palette is turned into
// colours once per frame and handed to the header and the overlays, while the screens receive the
// model itself. Nothing is stored here between calls.
void draw_active_screen(Painter& painter, const Rect& body, const state::TrackerModel& model,
                        const UiFrameInputs& inputs) {
    using state::ScreenId;
    // There is no default, so a compiler that checks enum switches can name a screen left out
    // here. A value outside these cases leaves the body showing the plain background.
    switch (model.active_screen) {
        case ScreenId::Song: draw_song_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Chain: draw_chain_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Phrase: draw_phrase_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Table: draw_table_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Project: draw_project_screen(painter, body, model, inputs); return;
        case ScreenId::Theme: draw_theme_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Mapping: draw_mapping_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Instrument: draw_instrument_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Modulators: draw_modulators_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Mixer: draw_mixer_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::TrackFx: draw_track_fx_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::GlobalFx: draw_global_fx_screen(painter, body, model, inputs.clock_seconds); return;
    }
}

}  // namespace

void draw_tracker_ui(Painter& painter, const Rect& area, const state::TrackerModel& model,
                     const UiFrameInputs& inputs) {
    const UiColours colours = UiColours::from_palette(model.theme);
    painter.fill_rounded_rect(area, 0.0f, colours.background);
    const FrameLayout layout = frame_layout(area);
    draw_header_bar(painter, layout, model, inputs, colours);
    draw_active_screen(painter, layout.body, model, inputs);
    // Overlays follow the screen because later drawing covers earlier drawing. With shift held
    // while help is open, both are drawn and the help lies on top.
    if (inputs.shift_held) {
        draw_screen_map_overlay(painter, layout.content, model.active_screen, colours);
    }
    if (model.help_open) {
        draw_help_overlay(painter, layout.content, inputs.help_rows, colours);
    }
    // Asked for whatever was drawn above, so an idle window still gets another frame after this
    // interval.
    painter.request_repaint_after(IDLE_REPAINT_SECONDS);
}

}  // namespace quillmoth::ui
