// Microseconds per interface frame: the song screen at 1280 x 800 with the demonstration song playing.
#include "state/tracker_model.hpp"
#include "ui/tracker_ui.hpp"

#include "support/recording_painter.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>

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

}  // namespace

BENCHMARK_MAIN();
