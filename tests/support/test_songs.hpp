// Songs for the engine's tests and benchmarks: the demonstration song, a sixteen-track stress song, test samples.
#pragma once

#include "state/engine_command.hpp"
#include "state/song_records.hpp"
#include "state/tracker_model.hpp"
#include "support/engine_harness.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace quillmoth::test {

// The commands the model queues for a full synchronisation of `model`, taken out of it.
inline std::vector<state::EngineCommand> full_sync(state::TrackerModel& model) {
    model.pending_commands.clear();
    model.queue_full_audio_sync();
    return std::exchange(model.pending_commands, {});
}

// The model is large (every chain and phrase), so it lives on the heap.
inline std::unique_ptr<state::TrackerModel> demo_model() {
    auto model = std::make_unique<state::TrackerModel>();
    model->populate_default_arrangement();
    return model;
}

// Stand-in for the factory samples: a drum-like hit (a falling sine sweep with a little noise) every
// 3000 samples, so each slice of a sliced instrument starts on a sound. Deterministic.
inline std::vector<float> synthetic_sample(std::size_t length, double base_hz) {
    std::vector<float> out(length);
    std::uint32_t noise = 0x1234567u;
    double phase = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i % 3000) / 48000.0;
        const double envelope = std::exp(-t * 60.0);
        phase += (base_hz + 400.0 * std::exp(-t * 200.0)) / 48000.0;
        noise = noise * 1664525u + 1013904223u;
        const double hiss = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        out[i] = static_cast<float>(envelope * (0.75 * std::sin(2.0 * std::numbers::pi * phase) + 0.15 * hiss));
    }
    return out;
}

// The demonstration song's sampler instruments read slots 0, 1 and 2.
inline void upload_demo_samples(EngineHarness& h) {
    for (std::uint8_t slot = 0; slot < 3; ++slot) {
        h.upload(slot, synthetic_sample(96000, 55.0 + 70.0 * slot));
    }
}

// Samples, then the full mirror of the demonstration song; rendered until the engine has applied both.
inline void load_demo_song(EngineHarness& h) {
    upload_demo_samples(h);
    auto model = demo_model();
    h.send(full_sync(*model));
    while (h.host().commands.write_available() < h.host().commands.capacity() ||
           h.host().sample_chunks.write_available() < h.host().sample_chunks.capacity()) {
        h.render();
    }
}

// A harness whose first frame applies the full mirror of `model` and then starts the transport from
// `start_row`: the step that starts with the transport fires on frame 0.
inline std::unique_ptr<EngineHarness> start_song(state::TrackerModel& model, std::uint8_t start_row = 0,
                                                 std::uint32_t sample_rate = 48000) {
    auto h = std::make_unique<EngineHarness>(sample_rate);
    h->send(full_sync(model));
    h->send(state::Transport{.start_row = start_row, .playing = true});
    return h;
}

// Every track sounding all the time: DETUNE and FM voices on held envelopes with a note every other
// step, the filter modulated, every insert stage working, every send and return up, the limiter busy.
inline std::unique_ptr<state::TrackerModel> stress_model() {
    auto model = std::make_unique<state::TrackerModel>();
    model->bpm = 120.0f;
    constexpr state::TrackFxParams ALL_STAGES = {0xA0, 0x60, 0xB0, 0x60, 0x80, 0xC0,
                                                 0x80, 0x80, 0x40, 0x80, 0x30, 0x10};
    constexpr state::GlobalFxBytes ALL_SENDS = {0x40, 0x80, 0xC0, 0x20, 0xC0, 0xC0, 0xE0, 0x40, 0xC0, 0xFF, 0x60, 0xF0};
    model->global_fx = ALL_SENDS;
    for (std::uint8_t t = 0; t < state::NUM_TRACKS; ++t) {
        model->song_chains[0][t] = t;
        model->chains[t][0].phrase = t;
        for (std::uint8_t s = 0; s < state::PHRASE_STEPS; s += 2) {
            model->phrases[t][s] = state::PhraseStep{
                .note = static_cast<std::uint8_t>(36 + 2 * t + s % 5), .velocity = 0x70, .instrument = t, .fx = {}};
        }
        state::InstrumentSlot& inst = model->instruments[t];
        inst.engine = static_cast<std::uint8_t>(t % 2 == 0 ? state::InstrumentEngineKind::Detune
                                                           : state::InstrumentEngineKind::Fm);
        inst.param_a = static_cast<std::uint8_t>(t);  // every voicing and algorithm
        inst.param_b = 0xA0;
        inst.param_c = 0x90;
        inst.param_d = 0xC0;
        inst.amp = 0xA0;
        inst.modulators[0] = {0x01, 0xFF, 0x04, 0x80, 0xF8};  // held at 0.9 until the next note
        model->mixer[t] = state::ChannelStrip{.volume = 0x90,
                                              .pan = static_cast<std::uint8_t>(t * 16),
                                              .mute = false,
                                              .solo = false,
                                              .send_chorus = 0x60,
                                              .send_delay = 0x60,
                                              .send_reverb = 0x60};
        model->track_fx[t].params = ALL_STAGES;
    }
    return model;
}

}  // namespace quillmoth::test
