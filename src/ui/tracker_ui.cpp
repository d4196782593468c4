// The frame of every screen: background, header, screen dispatch, screen-map overlay and repaint request.
#include "ui/tracker_ui.hpp"

#include "ui/frame_layout.hpp"
#include "ui/header_bar.hpp"
#include "ui/param_list_screen.hpp"
#include "ui/screen_map_overlay.hpp"
#include "ui/screen_panel.hpp"
#include "ui/sequence_screens.hpp"
#include "ui/sound_screens.hpp"
#include "ui/ui_colours.hpp"

namespace quillmoth::ui {

namespace {

constexpr std::size_t NO_CURSOR_ROW = static_cast<std::size_t>(-1);

void draw_active_screen(Painter& painter, const Rect& body, const state::TrackerModel& model,
                        const UiFrameInputs& inputs, const UiColours& colours) {
    using state::ScreenId;
    switch (model.active_screen) {
        case ScreenId::Song: draw_song_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Chain: draw_chain_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Phrase: draw_phrase_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Table: draw_table_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Project:
            // The footer carries the result of the last project action and the audio path, so saving or
            // exporting is never silent.
            draw_param_list_screen_with_ratio(
                painter, body, state::screen_header(model.active_screen), {}, NO_CURSOR_ROW, model, 1.0f,
                ParamListFooter{model.status_line, inputs.audio_status}, inputs.clock_seconds);
            return;
        case ScreenId::Instrument: draw_instrument_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Modulators: draw_modulators_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Mixer: draw_mixer_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::TrackFx: draw_track_fx_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::GlobalFx: draw_global_fx_screen(painter, body, model, inputs.clock_seconds); return;
        case ScreenId::Theme:
        case ScreenId::Mapping: break;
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
