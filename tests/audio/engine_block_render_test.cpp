// Block rendering against frame-by-frame rendering: the same master, stems, telemetry and MIDI for every
// block size, with ticks, steps, commands and sample uploads landing inside and at the edges of blocks.
#include "audio/audio_engine_core.hpp"

#include "support/engine_harness.hpp"
#include "support/output_fingerprint.hpp"
#include "support/telemetry_fingerprint.hpp"
#include "support/test_songs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace quillmoth::audio {
namespace {

using test::add_telemetry;
using test::EngineHarness;
using test::OutputFingerprint;

struct Outputs {
    std::uint64_t audio = 0;
    std::uint64_t telemetry = 0;
    std::uint64_t midi = 0;  // the packets in order, without their frames (a block stamps its first)
    std::size_t records = 0;
};

enum class Song { Demo, Stress, DemoEdited };

// Frame 1200 of every 2400 changes something: a preview note, a mute, the inserts, an instrument's
// filter, the tempo.
void edit(EngineHarness& h, std::uint64_t frame) {
    const auto n = static_cast<std::uint32_t>(frame / 2400);
    const auto b = static_cast<std::uint8_t>(n * 53 + 17);
    const auto track = static_cast<std::uint8_t>(n % 4);
    auto model = test::demo_model();
    switch (n % 6) {
        case 0:
            h.send(state::PreviewNoteOn{.track = static_cast<std::uint8_t>(4 + n % 12),
                                        .instrument = static_cast<std::uint8_t>(n % 16),
                                        .note = static_cast<std::uint8_t>(0x30 + n % 24),
                                        .velocity = 0x70});
            break;
        case 1: {
            state::ChannelStrip strip = model->mixer[track];
            strip.mute = n % 2 == 0;
            h.send(state::SetChannelStrip{.track = track, .value = strip});
            break;
        }
        case 2: {
            state::InstrumentSlot inst = model->instruments[n % 16];
            inst.cutoff = b;
            h.send(state::SetInstrument{.slot = static_cast<std::uint8_t>(n % 16), .value = inst});
            break;
        }
        case 3:
            h.send(state::SetTempo{.even_step_ticks = static_cast<std::uint8_t>(4 + n % 5),
                                   .odd_step_ticks = 6,
                                   .bpm = 100.0f + static_cast<float>(n % 60)});
            break;
        case 4: h.send(state::PreviewNoteOff{.track = static_cast<std::uint8_t>(4 + (n - 4) % 12)}); break;
        default: h.send(state::SetTrackFx{.track = track, .value = model->track_fx[track]}); break;
    }
}

// Uploads the demonstration song's samples and syncs it (or the stress song) while rendering blocks of
// `block` frames, plays 2 s with the edits, stops and renders 0.5 s of tail. Blocks end where the test
// sends something, as a device's buffers end where the model's commands come in between them.
Outputs render_song(Song song, std::size_t block) {
    constexpr std::uint64_t PLAYING = 2 * 48000;
    constexpr std::uint64_t TOTAL = PLAYING + 24000;
    EngineHarness h;
    OutputFingerprint audio, telemetry, midi;
    std::vector<RenderedFrame> frames(block);
    std::size_t records = h.telemetry_count();
    Outputs out;
    const auto render = [&](std::size_t count) {
        h.render_block(std::span(frames.data(), count));
        for (std::size_t i = 0; i < count; ++i) {
            audio.add(frames[i].master);
            for (const auto& stem : frames[i].stems) {
                audio.add(stem);
            }
        }
        if (h.telemetry_count() != records) {
            ++out.records;
            records = h.telemetry_count();
            add_telemetry(telemetry, *h.latest_telemetry());
        }
    };

    if (song == Song::Stress) {
        h.send(test::full_sync(*test::stress_model()));
    } else {
        // Three slots of chunks: the commands behind them wait, so the first frames are rendered one
        // piece each until the last chunk is stored.
        test::upload_demo_samples(h);
        h.send(test::full_sync(*test::demo_model()));
    }
    // The same number of frames for every block size before the song starts.
    for (std::size_t frame = 0; frame < 1000; frame += block) {
        render(std::min<std::size_t>(block, 1000 - frame));
    }
    h.send(state::Transport{.start_row = 0, .playing = true});
    for (std::uint64_t frame = 0; frame < TOTAL;) {
        if (frame == PLAYING) {
            h.send(state::Transport{.start_row = 0, .playing = false});
        }
        if (song == Song::DemoEdited && frame % 2400 == 1200) {
            edit(h, frame);
        }
        std::uint64_t end = std::min<std::uint64_t>(frame + block, TOTAL);
        if (frame < PLAYING) {
            end = std::min(end, PLAYING);
        }
        if (song == Song::DemoEdited) {
            const std::uint64_t next_edit =
                frame % 2400 < 1200 ? frame - frame % 2400 + 1200 : frame - frame % 2400 + 3600;
            end = std::min(end, next_edit);
        }
        render(static_cast<std::size_t>(end - frame));
        frame = end;
    }
    for (const test::TimedMidi& m : h.midi) {
        midi.add_integer(std::bit_cast<std::uint32_t>(m.packet));
    }
    out.audio = audio.value();
    out.telemetry = telemetry.value();
    out.midi = midi.value();
    return out;
}

TEST(EngineBlockRender, EveryBlockSizeGivesTheFramesOfOneFrameAtATime) {
    // Below the 533-frame telemetry interval, so no block holds two records.
    const std::size_t blocks[] = {7, 64, 65, 256, 500};
    for (const Song song : {Song::Demo, Song::Stress, Song::DemoEdited}) {
        const Outputs reference = render_song(song, 1);
        ASSERT_GT(reference.records, 100u);
        for (const std::size_t block : blocks) {
            const Outputs got = render_song(song, block);
            const auto what = testing::Message() << "song " << static_cast<int>(song) << ", blocks of " << block;
            EXPECT_EQ(OutputFingerprint::text(got.audio), OutputFingerprint::text(reference.audio)) << what;
            EXPECT_EQ(got.records, reference.records) << what;
            EXPECT_EQ(OutputFingerprint::text(got.telemetry), OutputFingerprint::text(reference.telemetry)) << what;
            EXPECT_EQ(OutputFingerprint::text(got.midi), OutputFingerprint::text(reference.midi)) << what;
        }
    }
}

}  // namespace
}  // namespace quillmoth::audio
