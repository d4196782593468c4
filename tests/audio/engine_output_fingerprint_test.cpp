// The engine's output pinned bit for bit: master, stems, telemetry and MIDI of the demonstration song,
// the stress song and a demonstration song edited while it plays, each followed by its tail after stop.
//
// The recorded values change only when the sound is meant to change. Speed work must leave them as they
// are; a deliberate change of the sound takes the new values from the failure messages.
#include "audio/audio_engine_core.hpp"

#include "support/engine_harness.hpp"
#include "support/output_fingerprint.hpp"
#include "support/telemetry_fingerprint.hpp"
#include "support/test_songs.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>

namespace quillmoth::audio {
namespace {

using test::add_telemetry;
using test::EngineHarness;
using test::OutputFingerprint;

struct Fingerprints {
    std::uint64_t audio = 0;      // master and the sixteen stems of every frame
    std::uint64_t telemetry = 0;  // every record the engine sent
    std::uint64_t midi = 0;       // every packet with the frame that sent it
};

// Plays `playing_frames` from row 0, stops, renders `tail_frames` more. `edit(h, frame)` runs before
// each frame is rendered and may send commands.
Fingerprints fingerprint(EngineHarness& h, std::uint64_t playing_frames, std::uint64_t tail_frames,
                         const std::function<void(EngineHarness&, std::uint64_t)>& edit) {
    OutputFingerprint audio, telemetry, midi;
    h.send(state::Transport{.start_row = 0, .playing = true});
    const std::uint64_t first = h.frames_rendered();
    std::size_t records = h.telemetry_count();
    for (std::uint64_t i = 0; i < playing_frames + tail_frames; ++i) {
        if (i == playing_frames) {
            h.send(state::Transport{.start_row = 0, .playing = false});
        }
        edit(h, i);
        const RenderedFrame frame = h.render();
        audio.add(frame.master);
        for (const auto& stem : frame.stems) {
            audio.add(stem);
        }
        if (h.telemetry_count() != records) {
            records = h.telemetry_count();
            add_telemetry(telemetry, *h.latest_telemetry());
        }
    }
    for (const test::TimedMidi& m : h.midi) {
        if (m.frame >= first) {
            midi.add_integer(m.frame - first);
            midi.add_integer(std::bit_cast<std::uint32_t>(m.packet));
        }
    }
    return {audio.value(), telemetry.value(), midi.value()};
}

// One edit every 2400 frames, cycling through what a musician changes while a song plays: auditions on
// silent tracks (lanes that start and stop sounding), mutes and solos, insert and send settings, the
// instrument's filter, the tempo and the groove.
void edit_while_playing(EngineHarness& h, std::uint64_t frame) {
    if (frame % 2400 != 1200) {
        return;
    }
    const auto n = static_cast<std::uint32_t>(frame / 2400);
    const auto b = static_cast<std::uint8_t>(n * 53 + 17);
    const auto track = static_cast<std::uint8_t>(n % 4);
    auto model = test::demo_model();
    switch (n % 9) {
        case 0:
            h.send(state::PreviewNoteOn{.track = static_cast<std::uint8_t>(4 + n % 12),
                                        .instrument = static_cast<std::uint8_t>(n % 16),
                                        .note = static_cast<std::uint8_t>(0x30 + n % 24),
                                        .velocity = 0x70});
            break;
        case 1: h.send(state::PreviewNoteOff{.track = static_cast<std::uint8_t>(4 + (n - 1) % 12)}); break;
        case 2: {
            state::ChannelStrip strip = model->mixer[track];
            strip.mute = n % 2 == 0;
            strip.solo = n % 3 == 0;
            strip.pan = b;
            h.send(state::SetChannelStrip{.track = track, .value = strip});
            break;
        }
        case 3:
            h.send(
                state::SetTrackFx{.track = track,
                                  .value = {.params = {b, 0x70, 0x90, b, b, static_cast<std::uint8_t>(0xA0 + n % 0x60),
                                                       static_cast<std::uint8_t>(0xC0 + n % 0x40), 0x80, b, 0x80, 0x30,
                                                       static_cast<std::uint8_t>(n % 2 == 0 ? 0x00 : 0x20)}}});
            break;
        case 4: {
            state::InstrumentSlot inst = model->instruments[n % 16];
            inst.cutoff = b;
            inst.resonance = static_cast<std::uint8_t>(b / 2);
            h.send(state::SetInstrument{.slot = static_cast<std::uint8_t>(n % 16), .value = inst});
            break;
        }
        case 5:
            h.send(state::SetGlobalFx{.value = {0x28, 0x60, 0x30, b, 0x58, 0x38, 0x90, 0x70, 0x40, 0xE0, 0xD0, 0xFF}});
            break;
        case 6:
            h.send(state::SetTempo{.even_step_ticks = static_cast<std::uint8_t>(4 + n % 5),
                                   .odd_step_ticks = 6,
                                   .bpm = 100.0f + static_cast<float>(n % 60)});
            break;
        case 7: h.send(state::SetChannelStrip{.track = track, .value = model->mixer[track]}); break;
        default: h.send(state::SetTrackFx{.track = track, .value = model->track_fx[track]}); break;
    }
}

struct FingerprintCase {
    const char* name;
    bool stress_song;
    bool edits;
    std::uint64_t playing_frames;
    std::uint64_t tail_frames;
    Fingerprints expected;
};

TEST(EngineOutputFingerprint, MasterStemsTelemetryAndMidiStayBitIdentical) {
    const FingerprintCase cases[] = {
        {"demonstration song",
         false,
         false,
         4 * 48000,
         48000,
         {0xBB4A2E785E79C535, 0x80048416F2FAFE93, 0x0A5230A167A5F7EC}},
        {"stress song", true, false, 3 * 48000, 48000, {0x0E88C62695992AFA, 0x51DC7F9A59CC8D85, 0xD99B867B4F1A0091}},
        {"demonstration song edited while playing",
         false,
         true,
         4 * 48000,
         48000,
         {0x6ACE437FC3CC7E91, 0x62F3CC13DA7F84AE, 0xED286AA77ECE0ED4}},
    };
    for (const FingerprintCase& c : cases) {
        auto h = std::make_unique<EngineHarness>();
        if (c.stress_song) {
            h->send(test::full_sync(*test::stress_model()));
        } else {
            test::load_demo_song(*h);
        }
        const Fingerprints got = fingerprint(
            *h, c.playing_frames, c.tail_frames, c.edits ? edit_while_playing : [](EngineHarness&, std::uint64_t) {});
        EXPECT_EQ(OutputFingerprint::text(got.audio), OutputFingerprint::text(c.expected.audio))
            << c.name << ": master and stems";
        EXPECT_EQ(OutputFingerprint::text(got.telemetry), OutputFingerprint::text(c.expected.telemetry))
            << c.name << ": telemetry";
        EXPECT_EQ(OutputFingerprint::text(got.midi), OutputFingerprint::text(c.expected.midi)) << c.name << ": MIDI";
    }
}

}  // namespace
}  // namespace quillmoth::audio
