// Microseconds per interface frame at 1280 x 800: the song screen with the demonstration song playing, and
// the project (browser and delete confirmation open), theme and mapping screens, and the instrument (a
// sliced sampler with its waveform), mixer (meters moving) and global FX screens.
#include "sampler/default_sample_bank.hpp"
#include "state/tracker_model.hpp"
#include "ui/tracker_ui.hpp"

#include "support/discarding_painter.hpp"
#include "support/recording_painter.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <type_traits>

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

// The demonstration song playing, with the factory drum break in slot 0 (instrument 00 slices it in
// sixteen) and meters that move every frame.
state::TrackerModel sound_screen_model(state::ScreenId screen) {
    state::TrackerModel model = playing_model();
    model.sample_slots[0] =
        sampler::SampleSlotData::from_samples("drum_break_128.wav", {}, sampler::synthesize_drum_break());
    model.active_screen = screen;
    model.active_instrument = 0;
    model.telemetry.bus_peaks = {0.2f, 0.35f, 0.5f, 0.8f};
    return model;
}

void move_meters(state::TrackerModel& model, std::size_t frame) {
    for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
        model.telemetry.track_peaks[t] = static_cast<float>((frame * 7 + t * 13) % 101) / 100.0f;
    }
    for (std::size_t b = 0; b < model.telemetry.bus_peaks.size(); ++b) {
        model.telemetry.bus_peaks[b] = static_cast<float>((frame * 3 + b * 29) % 101) / 100.0f;
    }
}

// Our own drawing work alone: a painter that keeps nothing, so the figure leaves out the cost of recording
// (or rasterising) the calls. With the recording painter the same frame also pays for storing every call.
template <typename FramePainter>
void sound_screen_frame(benchmark::State& st, state::ScreenId screen) {
    state::TrackerModel model = sound_screen_model(screen);
    ui::UiFrameInputs inputs;
    inputs.clock_seconds = 100.0;
    FramePainter painter;
    ui::draw_tracker_ui(painter, WINDOW, model, inputs);
    std::size_t frame = 0;
    for (auto _ : st) {
        if constexpr (std::is_same_v<FramePainter, ui::RecordingPainter>) {
            painter.clear();
        }
        move_meters(model, ++frame);
        ui::draw_tracker_ui(painter, WINDOW, model, inputs);
        benchmark::ClobberMemory();
    }
}

void BM_InstrumentSamplerFrame(benchmark::State& st) {
    sound_screen_frame<test::DiscardingPainter>(st, state::ScreenId::Instrument);
}
void BM_MixerFrame(benchmark::State& st) { sound_screen_frame<test::DiscardingPainter>(st, state::ScreenId::Mixer); }
void BM_GlobalFxFrame(benchmark::State& st) {
    sound_screen_frame<test::DiscardingPainter>(st, state::ScreenId::GlobalFx);
}
void BM_InstrumentSamplerFrameRecorded(benchmark::State& st) {
    sound_screen_frame<ui::RecordingPainter>(st, state::ScreenId::Instrument);
}
void BM_MixerFrameRecorded(benchmark::State& st) {
    sound_screen_frame<ui::RecordingPainter>(st, state::ScreenId::Mixer);
}
void BM_GlobalFxFrameRecorded(benchmark::State& st) {
    sound_screen_frame<ui::RecordingPainter>(st, state::ScreenId::GlobalFx);
}
BENCHMARK(BM_InstrumentSamplerFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixerFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlobalFxFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstrumentSamplerFrameRecorded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixerFrameRecorded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlobalFxFrameRecorded)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
