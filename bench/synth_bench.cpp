// Cost of one sounding voice per rendered frame, per engine, with its envelopes, LFOs, filter and pan: a frame
// a call, 64 frames a call as the engine renders it, and 1, 4 or 16 voices side by side as the engine's
// tracks render them.
#include "synth/multi_synth_voice.hpp"

#include "dsp/denormal_guard.hpp"
#include "sampler/preallocated_sample_pool.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace quillmoth;

constexpr double FRAME_BUDGET_SECONDS = 1.0 / 48000.0;  // 20.8 us at 48 kHz

// The default instrument (ENV 2 and an LFO on the cutoff, an LFO on the pitch, so the filter
// coefficients and the pitch change every frame) with a long envelope, retriggered every second so
// the voice never falls silent; param A picks the algorithm or shape.
void render_engine(benchmark::State& state) {
    dsp::disable_denormals();
    const auto engine = static_cast<std::uint8_t>(state.range(0));
    const auto algorithm = static_cast<std::uint8_t>(state.range(1));
    auto pool = std::make_shared<sampler::PreallocatedSamplePool>();
    for (std::size_t i = 0; i < 192000; ++i) {
        pool->store(0, i, 0.5f * std::sin(0.02f * static_cast<float>(i)));
    }
    pool->set_length(0, 192000);
    synth::MultiSynthVoice voice(48000.0f, pool);
    state::InstrumentSlot slot;
    slot.engine = engine;
    slot.param_a = engine == 4 ? 1 : algorithm;  // the sampler loops
    slot.param_b = engine == 4 ? 0x00 : 0x80;
    slot.param_c = 0x80;
    slot.param_d = engine == 4 ? 0x80 : 0x40;
    slot.modulators[0] = {0x01, 0xFF, 0x04, 0xFF, 0xF4};
    voice.apply_instrument_params(slot);
    voice.note_on(57.0f, 0.8f);
    std::array<synth::StereoFrame, 1> frame{};
    std::size_t frames = 0;
    midi::MidiPacket packet;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (++frames == 48000) {
            frames = 0;
            voice.note_on(57.0f, 0.8f);
        }
        voice.render_stereo(frame);
        while (voice.pop_midi_packet(packet)) {
        }
        benchmark::DoNotOptimize(frame);
    }
    // The share of one frame's time budget that this voice takes, in percent.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["budget_pct"] =
        100.0 * elapsed.count() / static_cast<double>(state.iterations()) / FRAME_BUDGET_SECONDS;
}

// The same voice rendered 64 frames a call, as the engine renders each voice between two sequencer
// events; ns_per_voice_frame is the cost of one frame of one voice.
void render_engine_block(benchmark::State& state) {
    dsp::disable_denormals();
    const auto engine = static_cast<std::uint8_t>(state.range(0));
    const auto algorithm = static_cast<std::uint8_t>(state.range(1));
    auto pool = std::make_shared<sampler::PreallocatedSamplePool>();
    for (std::size_t i = 0; i < 192000; ++i) {
        pool->store(0, i, 0.5f * std::sin(0.02f * static_cast<float>(i)));
    }
    pool->set_length(0, 192000);
    synth::MultiSynthVoice voice(48000.0f, pool);
    state::InstrumentSlot slot;
    slot.engine = engine;
    slot.param_a = engine == 4 ? 1 : algorithm;
    slot.param_b = engine == 4 ? 0x00 : 0x80;
    slot.param_c = 0x80;
    slot.param_d = engine == 4 ? 0x80 : 0x40;
    slot.modulators[0] = {0x01, 0xFF, 0x04, 0xFF, 0xF4};
    voice.apply_instrument_params(slot);
    voice.note_on(57.0f, 0.8f);
    constexpr std::size_t BLOCK = 64;
    std::array<synth::StereoFrame, BLOCK> frames{};
    std::size_t rendered = 0;
    midi::MidiPacket packet;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        rendered += BLOCK;
        if (rendered >= 48000) {
            rendered = 0;
            voice.note_on(57.0f, 0.8f);
        }
        voice.render_block(frames);
        while (voice.pop_midi_packet(packet)) {
        }
        benchmark::DoNotOptimize(frames.data());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["ns_per_voice_frame"] = 1e9 * elapsed.count() / static_cast<double>(state.iterations() * BLOCK);
}

// 1, 4 or 16 sounding voices of one engine, each with its own note, rendered 64 frames at a time one after
// another as the audio engine renders its tracks between two sequencer events (each voice's piece goes
// through the stage's loops over the piece's frames), with the stage's baseline loops (avx2 0) or its AVX2
// ones (avx2 1, skipped where the processor lacks it); ns_per_voice_frame is the cost of one frame of one voice.
void render_engine_voices(benchmark::State& state) {
    dsp::disable_denormals();
    const auto engine = static_cast<std::uint8_t>(state.range(0));
    const auto algorithm = static_cast<std::uint8_t>(state.range(1));
    const auto count = static_cast<std::size_t>(state.range(2));
    const auto lanes = state.range(3) != 0 ? synth::StageLanes::Avx2 : synth::StageLanes::Baseline;
    const synth::StageLanes lanes_before = synth::stage_lanes_in_use();
    if (!synth::use_stage_lanes(lanes)) {
        state.SkipWithError("the processor has no AVX2");
        return;
    }
    auto pool = std::make_shared<sampler::PreallocatedSamplePool>();
    for (std::size_t i = 0; i < 192000; ++i) {
        pool->store(0, i, 0.5f * std::sin(0.02f * static_cast<float>(i)));
    }
    pool->set_length(0, 192000);
    state::InstrumentSlot slot;
    slot.engine = engine;
    slot.param_a = engine == 4 ? 1 : algorithm;
    slot.param_b = engine == 4 ? 0x00 : 0x80;
    slot.param_c = 0x80;
    slot.param_d = engine == 4 ? 0x80 : 0x40;
    slot.modulators[0] = {0x01, 0xFF, 0x04, 0xFF, 0xF4};
    std::vector<synth::MultiSynthVoice> voices;
    voices.reserve(count);
    const auto note = [](std::size_t v) { return 45.0f + static_cast<float>(v * 7 % 24); };
    for (std::size_t v = 0; v < count; ++v) {
        voices.emplace_back(48000.0f, pool);
        voices[v].apply_instrument_params(slot);
        voices[v].note_on(note(v), 0.8f);
    }
    constexpr std::size_t BLOCK = 64;
    std::vector<std::array<synth::StereoFrame, BLOCK>> frames(count);
    std::size_t rendered = 0;
    midi::MidiPacket packet;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        rendered += BLOCK;
        if (rendered >= 48000) {
            rendered = 0;
            for (std::size_t v = 0; v < count; ++v) {
                voices[v].note_on(note(v), 0.8f);
            }
        }
        for (std::size_t v = 0; v < count; ++v) {
            voices[v].render_block(frames[v]);
            while (voices[v].pop_midi_packet(packet)) {
            }
        }
        benchmark::DoNotOptimize(frames.data());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["ns_per_voice_frame"] =
        1e9 * elapsed.count() / static_cast<double>(state.iterations() * BLOCK * count);
    synth::use_stage_lanes(lanes_before);
}

}  // namespace

// Arguments: engine, algorithm/shape. Every engine once with its default (A = 1), plus the costlier
// algorithms and shapes.
BENCHMARK(render_engine)
    ->ArgNames({"engine", "algo"})
    ->Args({0, 1})
    ->Args({0, 5})
    ->Args({1, 0})
    ->Args({1, 4})
    ->Args({1, 7})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({2, 4})
    ->Args({2, 5})
    ->Args({3, 1})
    ->Args({4, 1})
    ->Args({5, 0});

BENCHMARK(render_engine_block)
    ->ArgNames({"engine", "algo"})
    ->Args({0, 1})
    ->Args({0, 5})
    ->Args({1, 0})
    ->Args({1, 4})
    ->Args({1, 7})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({2, 4})
    ->Args({2, 5})
    ->Args({3, 1})
    ->Args({4, 1})
    ->Args({5, 0});

// Arguments: engine, algorithm/shape, sounding voices, AVX2 loops.
BENCHMARK(render_engine_voices)
    ->ArgNames({"engine", "algo", "voices", "avx2"})
    ->ArgsProduct({{0}, {1, 5}, {1, 4, 16}, {0, 1}})
    ->ArgsProduct({{1}, {0, 4, 7}, {1, 4, 16}, {0, 1}})
    ->ArgsProduct({{2}, {0, 1, 4, 5}, {1, 4, 16}, {0, 1}})
    ->ArgsProduct({{3, 4}, {1}, {1, 4, 16}, {0, 1}})
    ->ArgsProduct({{5}, {0}, {1, 4, 16}, {0, 1}});

BENCHMARK_MAIN();
