// Microseconds per interface frame at 1280 x 800: the song screen with the demonstration song playing, and
// the project (browser and delete confirmation open), theme and mapping screens.
#include "state/tracker_model.hpp"
#include "ui/tracker_ui.hpp"

#include "support/recording_painter.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <string>

namespace {

using namespace quillmoth;

constexpr ui::Rect WINDOW{0, 0, 1280, 800};

// The busiest ordinary song frame: demo song, transport running with every playhead shown, meters and a
// live scope, shift held so the screen map is drawn too.
state::TrackerModel playing_model() {
    state::TrackerModel model;
    model.populate_default_arrangement();
    model.transport_playing = true;
    model.telemetry.playing = true;
    model.telemetry.step_count = 37;
    model.telemetry.tick_count = 224;
    for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
        auto& playhead = model.telemetry.playheads[t];
        playhead.active = true;
        playhead.chain_valid = true;
        playhead.phrase_valid = true;
        playhead.song_row = static_cast<std::uint8_t>(t % 4);
        model.telemetry.track_peaks[t] = 0.05f * static_cast<float>(t + 1);
    }
    for (std::size_t i = 0; i < state::SCOPE_FRAMES; ++i) {
        const float v = 0.4f * std::sin(0.05f * static_cast<float>(i));
        model.telemetry.scope[i] = {v, -v};
    }
    return model;
}

void BM_SongScreenFrame(benchmark::State& st) {
    const state::TrackerModel model = playing_model();
    ui::UiFrameInputs inputs;
    inputs.shift_held = true;
    inputs.clock_seconds = 100.0;
    ui::RecordingPainter painter(WINDOW);
    // One frame first: clear() keeps the record's capacity, so the loop measures drawing, not growth.
    ui::draw_tracker_ui(painter, WINDOW, model, inputs);
    st.counters["calls_per_frame"] = static_cast<double>(painter.calls().size());
    for (auto _ : st) {
        painter.clear();
        ui::draw_tracker_ui(painter, WINDOW, model, inputs);
        benchmark::DoNotOptimize(painter.calls().data());
    }
}
BENCHMARK(BM_SongScreenFrame)->Unit(benchmark::kMicrosecond);

// The busiest frame of each: twenty saved projects behind both project dialogs, every theme cell, the
// longest profile's mapping texts.
void BM_SetupScreenFrame(benchmark::State& st) {
    state::TrackerModel model;
    model.active_screen = static_cast<state::ScreenId>(st.range(0));
    model.project_list.clear();
    for (int i = 1; i <= 20; ++i) {
        model.project_list.push_back("SONG_" + std::to_string(i));
    }
    model.project_name = "SONG_14";
    model.selected_project = 13;
    model.browser_open = true;
    model.delete_dialog_open = true;
    model.delete_target = "SONG_14";
    model.steam_input.cycle_glyph_profile(true);  // desktop keyboard -> Steam Deck
    model.steam_input.cycle_glyph_profile(true);  // -> the longest names
    ui::UiFrameInputs inputs;
    inputs.audio_status = "CLOCK (NO AUDIO DEVICE)";
    inputs.clock_seconds = 100.0;
    ui::RecordingPainter painter(WINDOW);
    ui::draw_tracker_ui(painter, WINDOW, model, inputs);
    st.SetLabel(std::string(state::screen_name(model.active_screen)));
    st.counters["calls_per_frame"] = static_cast<double>(painter.calls().size());
    for (auto _ : st) {
        painter.clear();
        ui::draw_tracker_ui(painter, WINDOW, model, inputs);
        benchmark::DoNotOptimize(painter.calls().data());
    }
}
BENCHMARK(BM_SetupScreenFrame)
    ->Arg(static_cast<int>(state::ScreenId::Project))
    ->Arg(static_cast<int>(state::ScreenId::Theme))
    ->Arg(static_cast<int>(state::ScreenId::Mapping))
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
