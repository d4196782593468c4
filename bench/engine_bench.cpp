// Cost of whole engine frames in 256-frame blocks, as the audio callback asks for them: the demonstration
// song, a sixteen-track stress song, the tails after stopping each, the idle engine, two sounding tracks
// side by side or far apart, and 1 to 16 sounding tracks with static or modulated instruments.
#include "audio/audio_engine_core.hpp"

#include "dsp/denormal_guard.hpp"
#include "support/engine_harness.hpp"
#include "support/test_songs.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using namespace quillmoth;

constexpr double RATE = 48000.0;
constexpr std::size_t BLOCK_FRAMES = 256;
constexpr double BLOCK_PERIOD_NS = BLOCK_FRAMES / RATE * 1e9;  // 5.33 ms
constexpr std::size_t BLOCKS = 3000;                           // 16 s of audio per run

double thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

enum class Song { Demo, Stress };
enum class Part { Playing, TailAfterStop, Idle };

// The stress song with only `tracks` left in its song row. Static instruments hold their filter and
// pitch still (no ENV 2 or LFO routing), modulated ones move both every frame as the stress song does.
enum class Modulation { Static, Modulated };
std::unique_ptr<state::TrackerModel> subset_model(const std::vector<std::size_t>& tracks, Modulation modulation) {
    auto model = test::stress_model();
    for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
        if (std::find(tracks.begin(), tracks.end(), t) == tracks.end()) {
            model->song_chains[0][t].reset();
        }
        if (modulation == Modulation::Static) {
            for (std::size_t row = 1; row < 4; ++row) {
                model->instruments[t].modulators[row] = {0x00, 0x00, 0x00, 0x00, 0x00};
            }
        } else {
            model->instruments[t].modulators[2] = {0x02, 0x60, 0x00, 0x40, 0x00};  // LFO 1 on the cutoff
            model->instruments[t].modulators[3] = {0x03, 0x20, 0x01, 0x30, 0x00};  // LFO 2 on the pitch
        }
    }
    return model;
}

std::unique_ptr<test::EngineHarness> ready_engine(Song song, state::TrackerModel* model) {
    auto h = std::make_unique<test::EngineHarness>();
    if (model != nullptr) {
        h->send(test::full_sync(*model));
    } else if (song == Song::Demo) {
        test::load_demo_song(*h);
    } else {
        auto stress = test::stress_model();
        h->send(test::full_sync(*stress));
    }
    h->set_collecting(false);
    h->send(state::Transport{.start_row = 0, .playing = true});
    return h;
}

// One iteration is one 256-frame block rendered in one call, as the audio callback renders it, timed on
// the thread's own CPU clock, so the percentile shows what the callback would see on a core of its own.
void render_blocks(benchmark::State& state, Song song, Part part, state::TrackerModel* model = nullptr) {
    dsp::disable_denormals();
    auto h = ready_engine(song, model);
    if (part == Part::TailAfterStop) {
        h->skip(2 * 48000);  // everything sounding and every effect full
        h->send(state::Transport{.start_row = 0, .playing = false});
    } else if (part == Part::Idle) {
        // Stopped long enough for every voice, insert and send tail to have died away completely.
        h->skip(48000);
        h->send(state::Transport{.start_row = 0, .playing = false});
        h->skip(40 * 48000);
    }
    std::vector<double> block_ns;
    block_ns.reserve(BLOCKS);
    std::size_t sounding_tracks = 0;
    std::vector<double> energy(state::NUM_TRACKS);
    std::vector<audio::RenderedFrame> block(BLOCK_FRAMES);
    for (auto _ : state) {
        const double start = thread_cpu_ns();
        h->render_block(block);
        block_ns.push_back(thread_cpu_ns() - start);
        for (const audio::RenderedFrame& frame : block) {
            for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
                energy[t] += std::fabs(frame.stems[t][0]);
            }
        }
        benchmark::DoNotOptimize(block.data());
    }
    sounding_tracks =
        static_cast<std::size_t>(std::count_if(energy.begin(), energy.end(), [](double e) { return e > 0.0; }));

    std::sort(block_ns.begin(), block_ns.end());
    const auto at = [&](double q) {
        return block_ns[std::min(block_ns.size() - 1,
                                 static_cast<std::size_t>(q * static_cast<double>(block_ns.size())))];
    };
    double total = 0.0;
    for (double ns : block_ns) {
        total += ns;
    }
    const double ns_per_frame = total / static_cast<double>(block_ns.size() * BLOCK_FRAMES);
    state.counters["ns_per_frame"] = ns_per_frame;
    state.counters["realtime_x"] = 1e9 / RATE / ns_per_frame;
    state.counters["p999_block_pct"] = 100.0 * at(0.999) / BLOCK_PERIOD_NS;
    state.counters["max_block_pct"] = 100.0 * block_ns.back() / BLOCK_PERIOD_NS;
    state.counters["sounding_tracks"] = static_cast<double>(sounding_tracks);
}

void BM_DemoSongPlaying(benchmark::State& state) { render_blocks(state, Song::Demo, Part::Playing); }
void BM_DemoSongTailAfterStop(benchmark::State& state) { render_blocks(state, Song::Demo, Part::TailAfterStop); }
void BM_StressSongPlaying(benchmark::State& state) { render_blocks(state, Song::Stress, Part::Playing); }
void BM_StressSongTailAfterStop(benchmark::State& state) { render_blocks(state, Song::Stress, Part::TailAfterStop); }

void BM_DemoSongIdle(benchmark::State& state) { render_blocks(state, Song::Demo, Part::Idle); }

// Two sounding tracks: tracks 1+2 (argument 1) or 1+16 (argument 15) should cost the same. The second
// plays track 2's chain (the same phrase and instrument) wherever it sits, with track 2's strip.
void BM_TwoTracksApart(benchmark::State& state) {
    const auto second = static_cast<std::size_t>(state.range(0));
    auto model = subset_model({0, second}, Modulation::Modulated);
    model->song_chains[0][second] = model->song_chains[0][1].value_or(1);
    model->mixer[second] = model->mixer[1];
    render_blocks(state, Song::Stress, Part::Playing, model.get());
}

// 1, 2, 4, 8 or 16 sounding tracks (the first ones), with static (0) or modulated (1) instruments.
void BM_SoundingTracks(benchmark::State& state) {
    std::vector<std::size_t> tracks(static_cast<std::size_t>(state.range(0)));
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        tracks[t] = t;
    }
    const auto model = subset_model(tracks, state.range(1) == 0 ? Modulation::Static : Modulation::Modulated);
    render_blocks(state, Song::Stress, Part::Playing, model.get());
}

BENCHMARK(BM_DemoSongPlaying)->Iterations(BLOCKS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DemoSongTailAfterStop)->Iterations(BLOCKS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DemoSongIdle)->Iterations(BLOCKS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StressSongPlaying)->Iterations(BLOCKS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StressSongTailAfterStop)->Iterations(BLOCKS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoTracksApart)->ArgName("second")->Arg(1)->Arg(15)->Iterations(BLOCKS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoundingTracks)
    ->ArgNames({"tracks", "modulated"})
    ->ArgsProduct({{1, 2, 4, 8, 16}, {0, 1}})
    ->Iterations(BLOCKS)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
