// Nanoseconds per frame of the track insert racks and the send effects with every stage working.
#include "dsp/denormal_guard.hpp"
#include "dsp_mixer/global_fx_processor.hpp"
#include "dsp_mixer/track_insert_rack.hpp"
#include "dsp_mixer/track_insert_rack_bank.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace {

using namespace quillmoth;
using dsp_mixer::StereoFrame;

constexpr float RATE = 48000.0f;
constexpr std::size_t INPUT_FRAMES = 4096;

// EQ boosted and cut, drive, crush and decimation blended in, a low threshold so the compressor works on
// every frame, and the gate open.
constexpr state::TrackFxParams ALL_STAGES = {0xA0, 0x60, 0xB0, 0x60, 0x80, 0xC0, 0x80, 0x80, 0x40, 0x80, 0x30, 0x10};
// Every return up, a short delay with strong feedback, a long reverb, the limiter working.
constexpr state::GlobalFxBytes ALL_SENDS = {0x40, 0x80, 0xC0, 0x20, 0xC0, 0xC0, 0xE0, 0x40, 0xC0, 0xFF, 0x60, 0xF0};

// A loud two-tone signal per track, never exactly zero, so no rack skips.
std::vector<StereoFrame> track_input(std::size_t track) {
    std::vector<StereoFrame> frames(INPUT_FRAMES);
    const double f1 = 110.0 * static_cast<double>(track + 1);
    for (std::size_t i = 0; i < INPUT_FRAMES; ++i) {
        const double t = static_cast<double>(i) / RATE;
        const double a = 0.7 * std::sin(2.0 * std::numbers::pi * f1 * t) +
                         0.25 * std::sin(2.0 * std::numbers::pi * 3.1 * f1 * t) + 1e-3;
        frames[i] = {static_cast<float>(a), static_cast<float>(-0.8 * a)};
    }
    return frames;
}

std::vector<std::vector<StereoFrame>> all_track_inputs() {
    std::vector<std::vector<StereoFrame>> inputs;
    for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
        inputs.push_back(track_input(t));
    }
    return inputs;
}

void BM_OneRackAllStages(benchmark::State& st) {
    dsp::disable_denormals();
    dsp_mixer::TrackInsertRack rack(RATE);
    rack.apply_params(ALL_STAGES);
    const auto input = track_input(3);
    std::size_t i = 0;
    for (auto _ : st) {
        StereoFrame out = rack.process(input[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % INPUT_FRAMES;
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_OneRackAllStages);

void BM_SixteenRacksAllStages(benchmark::State& st) {
    dsp::disable_denormals();
    std::vector<dsp_mixer::TrackInsertRack> racks(state::NUM_TRACKS, dsp_mixer::TrackInsertRack(RATE));
    for (auto& rack : racks) {
        rack.apply_params(ALL_STAGES);
    }
    const auto inputs = all_track_inputs();
    std::size_t i = 0;
    for (auto _ : st) {
        StereoFrame sum;
        for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
            const StereoFrame out = racks[t].process(inputs[t][i]);
            sum.left += out.left;
            sum.right += out.right;
        }
        benchmark::DoNotOptimize(sum);
        i = (i + 1) % INPUT_FRAMES;
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_SixteenRacksAllStages);

// The first `sounding` tracks get their signal, the others exact silence; every track has ALL_STAGES, or
// with `defaults` a new project's settings.
void rack_bank_frames(benchmark::State& st, std::size_t sounding, bool defaults = false) {
    dsp::disable_denormals();
    dsp_mixer::TrackInsertRackBank bank(RATE);
    for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
        bank.apply_params(t, defaults ? state::DEFAULT_TRACK_FX_PARAMS : ALL_STAGES);
    }
    const auto inputs = all_track_inputs();
    std::size_t i = 0;
    for (auto _ : st) {
        dsp_mixer::TrackFrames frames;
        for (std::size_t t = 0; t < sounding; ++t) {
            frames.left.v[t] = inputs[t][i].left;
            frames.right.v[t] = inputs[t][i].right;
        }
        bank.process(frames);
        StereoFrame sum;
        for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
            sum.left += frames.left.v[t];
            sum.right += frames.right.v[t];
        }
        benchmark::DoNotOptimize(sum);
        i = (i + 1) % INPUT_FRAMES;
    }
    st.SetItemsProcessed(st.iterations());
}
void BM_RackBankSixteenTracksAllStages(benchmark::State& st) { rack_bank_frames(st, state::NUM_TRACKS); }
BENCHMARK(BM_RackBankSixteenTracksAllStages);
// The demonstration song's case: the first four tracks sound.
void BM_RackBankFourTracksAllStages(benchmark::State& st) { rack_bank_frames(st, 4); }
BENCHMARK(BM_RackBankFourTracksAllStages);
// A new project's settings: EQ, colour stage and gate off, so the bank leaves them out.
void BM_RackBankSixteenTracksDefaultSettings(benchmark::State& st) { rack_bank_frames(st, state::NUM_TRACKS, true); }
BENCHMARK(BM_RackBankSixteenTracksDefaultSettings);

// The insert pass as the engine runs it: 64-frame pieces of the tracks that sound, packed. Arguments: how
// many sound and whether they sit far apart (1, 16, 2, 15, ...) rather than side by side. One item is one
// frame.
void BM_InsertPiece(benchmark::State& st) {
    dsp::disable_denormals();
    const auto sounding = static_cast<std::size_t>(st.range(0));
    const bool apart = st.range(1) != 0;
    dsp_mixer::TrackInsertRackBank bank(RATE);
    for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
        bank.apply_params(t, ALL_STAGES);
    }
    const auto inputs = all_track_inputs();
    constexpr std::size_t PIECE = dsp_mixer::INSERT_PIECE_FRAMES;
    std::size_t i = 0;
    for (auto _ : st) {
        dsp_mixer::InsertPiece& piece = bank.piece();
        piece.track_count = sounding;
        for (std::size_t k = 0; k < sounding; ++k) {
            const std::size_t t = apart ? (k % 2 == 0 ? k / 2 : state::NUM_TRACKS - 1 - k / 2) : k;
            piece.tracks[k] = static_cast<std::uint8_t>(t);
            for (std::size_t f = 0; f < PIECE; ++f) {
                piece.left[f].v[k] = inputs[t][i + f].left;
                piece.right[f].v[k] = inputs[t][i + f].right;
            }
        }
        bank.process_piece(PIECE);
        benchmark::DoNotOptimize(piece.left[PIECE - 1].v[0]);
        i = (i + PIECE) % INPUT_FRAMES;
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(PIECE));
}
BENCHMARK(BM_InsertPiece)->ArgNames({"tracks", "apart"})->ArgsProduct({{2, 8, 16}, {0, 1}});

void BM_GlobalFxAllSends(benchmark::State& st) {
    dsp::disable_denormals();
    dsp_mixer::GlobalFxProcessor fx(RATE);
    fx.apply_params(ALL_SENDS);
    fx.set_bpm(140.0f);
    const auto input = track_input(5);
    std::size_t i = 0;
    for (auto _ : st) {
        const StereoFrame x = input[i];
        const dsp_mixer::MixerBuses buses{{4.0f * x.left, 4.0f * x.right}, x, x, x};
        StereoFrame out = fx.process(buses);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % INPUT_FRAMES;
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_GlobalFxAllSends);

}  // namespace

BENCHMARK_MAIN();
