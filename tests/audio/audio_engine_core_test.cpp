// The engine as a whole: commands and their ranges, transport, previews, determinism, a clean resync,
// scope and meters, uploaded samples, and rendering without a single heap allocation.
#include "audio/audio_engine_core.hpp"

#include "audio/audio_outbox.hpp"
#include "sampler/default_sample_bank.hpp"
#include "sampler/sample_upload_chunk.hpp"
#include "support/allocation_counter.hpp"
#include "support/engine_harness.hpp"
#include "support/test_songs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace quillmoth::audio {
namespace {

using state::FxCommand;
using test::EngineHarness;

// Feeds commands to an engine through a harness, renders frame by frame and examines the master,
// the stems, the telemetry, the MIDI output and the engine's own mirror of the song. Commands wait
// in a queue until a frame is rendered, so each check on the engine follows a render or a skip.
// Several tests run two or three engines in lockstep and compare their frames byte by byte, so
// even a difference in the last bit of a sample counts. Such comparisons are paired with an energy
// sum or a run that must differ, because equal silence would pass as well.
bool same_frame(const RenderedFrame& a, const RenderedFrame& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The sum of the squared left and right samples of one track. Computed in double so that long sums
// keep the small contributions of quiet frames.
double stem_energy(const RenderedFrame& f, std::size_t track) {
    return static_cast<double>(f.stems[track][0]) * f.stems[track][0] +
           static_cast<double>(f.stems[track][1]) * f.stems[track][1];
}

// The out-of-range commands carry the same values as valid ones at the last legal index: row 16 is
// sent next to row 15, step 16 next to step 15. Song, chain, phrase, strip and track effect
// positions are refused, whereas table, table row and instrument numbers wrap: 65 is 64 + 1, so
// table 1, and 66 is slot 2.
TEST(AudioEngineCore, CommandsOutsideTheirRangesAreIgnoredAndWrappedIndicesWrap) {
    EngineHarness h;
    const state::ChainRow chain_row{.phrase = 7, .transpose = 3};
    const state::PhraseStep step{.note = 0x40, .velocity = {}, .instrument = {}, .fx = {}};
    state::TableRow table_row;
    table_row.transpose = 5;
    state::InstrumentSlot instrument;
    instrument.cutoff = 0x11;
    const state::ChannelStrip strip{.volume = 0x33};
    const state::EngineCommand commands[] = {
        state::SetSongCell{.row = 32, .track = 0, .chain = 9},
        state::SetSongCell{.row = 0, .track = 16, .chain = 9},
        state::SetSongCell{.row = 31, .track = 15, .chain = 9},
        state::SetChainRow{.chain = 0xFF, .row = 16, .value = chain_row},
        state::SetChainRow{.chain = 0xFF, .row = 15, .value = chain_row},
        state::SetPhraseStep{.phrase = 0xFF, .step = 16, .value = step},
        state::SetPhraseStep{.phrase = 0xFF, .step = 15, .value = step},
        state::SetTableRow{.table = 65, .row = 17, .value = table_row},  // table 1, row 1
        state::SetInstrument{.slot = 66, .value = instrument},           // slot 2
        state::SetChannelStrip{.track = 16, .value = strip},
        state::SetTrackFx{.track = 16, .value = {}},
    };
    for (const auto& c : commands) {
        h.send(c);
    }
    // One frame is enough to apply everything queued so far.
    h.render();
    const SongMirror& song = h.engine().song();
    EXPECT_EQ(song.song[31][15], std::optional<std::uint8_t>(9));
    // Row 32 and track 16 would both land on this cell if they were wrapped like table numbers.
    EXPECT_EQ(song.song[0][0], std::nullopt);
    EXPECT_EQ(song.chains[0xFF][15].phrase, std::optional<std::uint8_t>(7));
    EXPECT_EQ(song.phrases[0xFF][15].note, std::optional<std::uint8_t>(0x40));
    EXPECT_EQ(song.tables[1][1].transpose, 5);
    EXPECT_EQ(song.instruments[2].cutoff, 0x11);
    // Slot 0 keeps the default cutoff, so the wrapped write went to slot 2 alone of the two.
    EXPECT_EQ(song.instruments[0].cutoff, state::InstrumentSlot{}.cutoff);
    // All tracks are checked, since a refused strip for track 16 could show up on track 0 if it
    // were wrapped.
    for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
        EXPECT_EQ(h.engine().strip(t).volume, byte_level(state::ChannelStrip{}.volume)) << t;
    }

    // Previews wrap the track (17 is track 1) and the instrument (66 is instrument 2).
    h.send(state::PreviewNoteOn{.track = 17, .instrument = 66, .note = 0x30, .velocity = 0x7F});
    h.render();
    EXPECT_EQ(h.engine().track(1).instrument, 2);
    EXPECT_TRUE(h.engine().voice(1).sounding());
    h.send(state::PreviewNoteOff{.track = 17});
    // One second at 48 kHz, time for the release to fade out completely.
    h.skip(48000);
    EXPECT_FALSE(h.engine().voice(1).sounding());
}

// The two notes are queued ahead of the instrument change, so tracks 3 and 9 already use
// instrument 5 when it arrives. The change has to reach their running voices, not just the stored
// slot. Slot 69 wraps to 5, and the cutoff byte 0xFF becomes 1.0.
TEST(AudioEngineCore, SetInstrumentReachesEveryTrackUsingItAtOnce) {
    EngineHarness h;
    h.send(state::PreviewNoteOn{.track = 3, .instrument = 5, .note = 0x30, .velocity = 0x60});
    h.send(state::PreviewNoteOn{.track = 9, .instrument = 5, .note = 0x30, .velocity = 0x60});
    state::InstrumentSlot bright;
    bright.cutoff = 0xFF;
    h.send(state::SetInstrument{.slot = 5 + 64, .value = bright});
    h.render();
    EXPECT_FLOAT_EQ(h.engine().voice(3).stage().cutoff, 1.0f);
    EXPECT_FLOAT_EQ(h.engine().voice(9).stage().cutoff, 1.0f);
    EXPECT_FLOAT_EQ(h.engine().voice(4).stage().cutoff, byte_level(0xE0));  // on instrument 0, untouched
}

TEST(AudioEngineCore, TransportStartLoadsTheStartRowAndStopReleasesEverything) {
    auto model = test::demo_model();
    model->instruments[2].engine = static_cast<std::uint8_t>(state::InstrumentEngineKind::MidiOut);
    model->instruments[2].modulators[0] = {0x01, 0xFF, 0x00, 0xFF, 0xF0};  // holds until released
    auto h = test::start_song(*model, 32 + 2);                             // row 34 is row 2
    // Longer than the 533 frames between two telemetry records, so a record made after the start
    // is available.
    h->skip(1000);
    state::AudioTelemetry t = *h->latest_telemetry();
    EXPECT_TRUE(t.playing);
    for (std::size_t k = 0; k < state::NUM_TRACKS; ++k) {
        EXPECT_TRUE(t.playheads[k].active);
        EXPECT_EQ(t.playheads[k].song_row, 2);
        EXPECT_EQ(t.playheads[k].chain_row, 0);
        EXPECT_EQ(t.playheads[k].step, 0);
        // The demonstration song has chains on the first four tracks. The other playheads move
        // along as well but report no valid chain.
        EXPECT_EQ(t.playheads[k].chain_valid, k < 4);
    }

    h->skip(20000);
    h->send(state::Transport{.start_row = 2, .playing = false});
    // Frames are numbered from 0, so the count rendered so far is the number of the next frame,
    // the one on which the queued stop takes effect.
    const std::uint64_t stop_frame = h->frames_rendered();
    h->skip(48000);
    t = *h->latest_telemetry();
    EXPECT_FALSE(t.playing);
    for (const auto& ph : t.playheads) {
        EXPECT_FALSE(ph.active);
    }
    // Exact lists, so a second start or stop message would fail as well as a missing one.
    EXPECT_EQ(h->frames_of(MIDI_START), std::vector<std::uint64_t>{0});
    EXPECT_EQ(h->frames_of(MIDI_STOP), std::vector<std::uint64_t>{stop_frame});
    EXPECT_TRUE(h->frames_of(MIDI_TIMING_CLOCK).back() < stop_frame) << "no clock while stopped";
    // Track 2's MIDI OUT note is closed by the stop itself.
    EXPECT_EQ(h->midi_of(0x80).back().frame, stop_frame);
    // The modulator of instrument 2 holds until it is released, so this fails if the stop merely
    // halts the sequencer and sends no release.
    for (std::size_t k = 0; k < state::NUM_TRACKS; ++k) {
        EXPECT_FALSE(h->engine().voice(k).sounding()) << k;
    }

    // A new start begins again from its row with cleared counters.
    h->send(state::Transport{.start_row = 1, .playing = true});
    // 600 frames are sure to include a telemetry record yet end before the first tick is counted.
    // A count left over from the earlier run would show here.
    h->skip(600);
    t = *h->latest_telemetry();
    EXPECT_EQ(t.tick_count, 0u);
    EXPECT_EQ(t.playheads[0].song_row, 1);
}

TEST(AudioEngineCore, PreviewPlaysWhileStoppedWithThePlainInstrument) {
    // Track 0 last played a step with ARP, PIT and CUT; the audition must not inherit any of them.
    auto model = std::make_unique<state::TrackerModel>();
    model->instruments[4].engine = static_cast<std::uint8_t>(state::InstrumentEngineKind::MidiOut);
    model->song_chains[0][0] = 0;
    model->chains[0][0].phrase = 0;
    model->phrases[0][0] = {.note = 0x30,
                            .velocity = {},
                            .instrument = 4,
                            .fx = {state::FxSlot{.cmd = static_cast<std::uint8_t>(FxCommand::Arp), .val = 0x47},
                                   state::FxSlot{.cmd = static_cast<std::uint8_t>(FxCommand::Pit), .val = 0x0C},
                                   state::FxSlot{.cmd = static_cast<std::uint8_t>(FxCommand::Cut), .val = 0x20}}};
    auto h = test::start_song(*model);
    h->skip(2500);  // the arpeggio is on its third note
    h->send(state::Transport{.start_row = 0, .playing = false});
    h->skip(600);
    // The song's own notes are thrown away, so the note-ons counted below come from the three
    // previews.
    h->midi.clear();

    struct Case {
        std::uint8_t velocity;
        float voice_velocity;
    };
    // Velocity is divided by 127 and limited: 0x7F gives 1.0, 0x00 is raised to the floor of 0.05,
    // and 0xFF, which would give about 2.0, is held at 1.5.
    for (const Case c : {Case{0x7F, 1.0f}, Case{0x00, 0.05f}, Case{0xFF, 1.5f}}) {
        h->send(state::PreviewNoteOn{.track = 0, .instrument = 4, .note = 0x3C, .velocity = c.velocity});
        h->render();
        EXPECT_FLOAT_EQ(h->engine().voice(0).stage().velocity, c.voice_velocity);
        // The voice's modifiers must equal a default set, so nothing from the last song step may
        // remain on track 0.
        EXPECT_EQ(h->engine().voice(0).step_modifiers(), synth::StepModifiers{});
    }
    const auto ons = h->midi_of(0x90);
    ASSERT_EQ(ons.size(), 3u);
    for (const auto& on : ons) {
        EXPECT_EQ(on.packet.bytes[1], 0x3C) << "no arpeggio or pitch offset left over";
    }
    // Three previews later the transport is still stopped; an audition does not start the song.
    EXPECT_FALSE(h->latest_telemetry()->playing);
}

// Both engines are built by the same function and get their extra commands on the same frame.
// Without that the comparison would say nothing about determinism.
TEST(AudioEngineCore, TheSameCommandsRenderBitIdenticalMasterAndStems) {
    auto run = [] {
        auto h = std::make_unique<EngineHarness>();
        test::load_demo_song(*h);
        h->set_collecting(false);
        h->send(state::Transport{.start_row = 0, .playing = true});
        return h;
    };
    auto a = run();
    auto b = run();
    std::array<double, 4> energy{};
    for (int i = 0; i < 150000; ++i) {
        // A preview and an uneven tempo arrive in the middle of the song, so handling commands
        // while playing is compared too, along with a change between steps of 7 and 5 ticks.
        if (i == 40000) {
            for (auto* h : {a.get(), b.get()}) {
                h->send(state::PreviewNoteOn{.track = 7, .instrument = 3, .note = 0x40, .velocity = 0x70});
                h->send(state::SetTempo{.even_step_ticks = 7, .odd_step_ticks = 5, .bpm = 133.3f});
            }
        }
        const RenderedFrame x = a->render();
        const RenderedFrame y = b->render();
        // Stops at the first differing frame and prints its number, which is the useful one:
        // feedback in the effects can carry a single difference into the frames after it.
        ASSERT_TRUE(same_frame(x, y)) << "frame " << i;
        for (std::size_t t = 0; t < energy.size(); ++t) {
            energy[t] += stem_energy(x, t);
        }
    }
    // Every demonstration track sounded, the sampler on track 0 from the uploaded audio.
    for (std::size_t t = 0; t < energy.size(); ++t) {
        // Two silent engines would also be identical, so each of the four tracks must have
        // produced sound.
        EXPECT_GT(energy[t], 1.0) << "track " << t;
    }
}

// Three engines take part. One gets both songs in full, one gets both but without the clear
// command of the second, and one gets just the second. The first must match the third bit for bit,
// while the second must differ from it somewhere.
TEST(AudioEngineCore, ASecondFullSyncOfASmallerSongLeavesNoTraceOfTheFirst) {
    // The first song keeps data where a full sync sends only what holds data: chain 20 and phrase 30
    // (played by track 0) and table 5 (the instrument of track 1). The second song names chain 20 but
    // leaves it empty, and plays instrument 5 with an empty table.
    auto first = test::demo_model();
    first->song_chains[0][0] = 0x20;
    first->chains[0x20][0].phrase = 0x30;
    for (auto& step : first->phrases[0x30]) {
        step.note = 0x48;
    }
    for (auto& row : first->tables[5]) {
        row.transpose = 0x0C;
        row.velocity = 0x40;
    }
    auto second = std::make_unique<state::TrackerModel>();
    second->song_chains[0][0] = 0x20;
    second->song_chains[0][1] = 1;
    second->chains[1][0].phrase = 1;
    second->phrases[1][0] = {.note = 0x40, .velocity = 0x60, .instrument = 5, .fx = {}};
    second->phrases[1][8] = {.note = 0x43, .velocity = 0x60, .instrument = {}, .fx = {}};

    auto first_commands = test::full_sync(*first);
    auto second_commands = test::full_sync(*second);
    auto without_clear = second_commands;
    // Removes the clear and keeps the order of all other commands. The size check below proves
    // that the sync held exactly one.
    std::erase_if(without_clear,
                  [](const state::EngineCommand& c) { return std::holds_alternative<state::ClearSongMirror>(c); });
    ASSERT_EQ(without_clear.size() + 1, second_commands.size());

    auto resynced = std::make_unique<EngineHarness>();
    auto stale = std::make_unique<EngineHarness>();
    auto fresh = std::make_unique<EngineHarness>();
    // All three render the same number of frames: the chorus LFO runs even in silence.
    for (auto* h : {resynced.get(), stale.get()}) {
        h->send(first_commands);
    }
    // Long enough to apply the first song to the two engines that received it. The third renders
    // the same ten frames with nothing queued.
    for (auto* h : {resynced.get(), stale.get(), fresh.get()}) {
        h->skip(10);
    }
    resynced->send(second_commands);
    stale->send(without_clear);
    fresh->send(second_commands);
    bool stale_differs = false;
    for (auto* h : {resynced.get(), stale.get(), fresh.get()}) {
        h->send(state::Transport{.start_row = 0, .playing = true});
    }
    // The third engine is the reference for both comparisons. A single differing frame is enough
    // for the uncleared one.
    for (int i = 0; i < 30000; ++i) {
        const RenderedFrame x = resynced->render();
        const RenderedFrame y = fresh->render();
        ASSERT_TRUE(same_frame(x, y)) << "frame " << i;
        const RenderedFrame z = stale->render();
        stale_differs = stale_differs || !same_frame(z, y);
    }
    EXPECT_TRUE(stale_differs) << "the first song must be audible where the mirror is not emptied";
    // The second sync sends nothing for the empty chain 0x20, so the clear is what removed the
    // phrase stored there by the first song.
    EXPECT_FALSE(resynced->engine().song().chains[0x20][0].phrase.has_value());
}

// The start of a song whose track 0 plays the factory bank's slot 3 from step 0 (FWD ONE-SHOT), fed to
// `h` as a project load followed at once by play: the four slots' uploads, the full sync and the start,
// all queued in one go and pushed through the outbox once an interface frame (800 engine frames).
// Returns track 0's stem over the first step after the transport started.
std::vector<RenderedFrame> first_step_after_load_and_play(EngineHarness& h, bool uploads_settle_first) {
    // At 120 bpm and 24 ticks a beat a tick lasts 1000 frames, so a step of 6 ticks lasts the 6000
    // frames collected below.
    auto model = std::make_unique<state::TrackerModel>();
    model->bpm = 120.0f;
    const std::vector<float> bank[] = {sampler::synthesize_drum_break(), sampler::synthesize_amen_chop(),
                                       sampler::synthesize_chord_stab(), sampler::synthesize_vocal_phrase()};
    state::InstrumentSlot& inst = model->instruments[1];
    inst.engine = static_cast<std::uint8_t>(state::InstrumentEngineKind::Sampler);
    inst.param_a = 0x00;
    inst.param_b = 0x30;  // slot 3, whose first chunk is number 3564 of the load
    inst.param_c = 0xFF;
    model->song_chains[0][0] = 0;
    model->chains[0][0].phrase = 0;
    model->phrases[0][0] = {.note = 0x3C, .velocity = 0x7F, .instrument = 1, .fx = {}};
    // The order matters: the sync is queued ahead of the start, so the song is in place when the
    // transport begins to play.
    model->queue_full_audio_sync();
    model->toggle_transport();

    if (uploads_settle_first) {
        // The reference: every sample stored before any command is even sent.
        for (std::uint8_t slot = 0; slot < 4; ++slot) {
            h.upload(slot, bank[slot]);
        }
        // The ring has its full capacity free once the engine has taken the last chunk; rendering
        // is what makes it take them.
        while (h.host().sample_chunks.write_available() < h.host().sample_chunks.capacity()) {
            h.render();
        }
    }
    AudioOutbox outbox;
    // The uploads enter the outbox before the commands, the order in which a project load followed
    // by play produces them. The outbox must then hold the start back until these samples have
    // gone ahead.
    if (!uploads_settle_first) {
        for (std::uint8_t slot = 0; slot < 4; ++slot) {
            outbox.queue_upload(slot, bank[slot]);
        }
    }
    outbox.queue_commands(model->pending_commands);
    std::vector<RenderedFrame> step;
    while (step.size() < 6000) {
        // 800 frames are one sixtieth of a second. One push may not fit everything into the rings,
        // so pushing goes on for as long as frames are collected.
        if (h.frames_rendered() % 800 == 0) {
            (void)outbox.push_into(h.host().sample_chunks, h.host().commands);
        }
        const RenderedFrame frame = h.render();
        // Collecting begins with the transport, so both variants line up at the first frame of the
        // step however long the start was held back.
        if (h.engine().playing()) {
            step.push_back(frame);
        }
    }
    return step;
}

TEST(AudioEngineCore, PlayRightAfterALoadWaitsForTheSamplesQueuedBeforeIt) {
    auto live = std::make_unique<EngineHarness>();
    auto settled = std::make_unique<EngineHarness>();
    const auto got = first_step_after_load_and_play(*live, false);
    const auto expected = first_step_after_load_and_play(*settled, true);
    double energy = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Track 0's stem is compared, not the whole frame: the two engines have rendered different
        // numbers of frames before the start, and the chorus LFO moves on even in silence, so the
        // master may differ.
        ASSERT_EQ(std::memcmp(&got[i].stems[0], &expected[i].stems[0], sizeof got[i].stems[0]), 0) << "frame " << i;
        energy += stem_energy(expected[i], 0);
    }
    // Rules out a match between two silent stems, which is what a sampler without its audio would
    // give.
    EXPECT_GT(energy, 10.0);
}

TEST(AudioEngineCore, ScopeIsUnrolledOldestFirstAndMetersFallWhenSilent) {
    EngineHarness h;
    h.send(state::PreviewNoteOn{.track = 0, .instrument = 0, .note = 0x3C, .velocity = 0x7F});
    std::vector<std::array<float, 2>> master;
    // Keeps every master frame up to the second record, to be compared with the scope that record
    // carries.
    while (h.telemetry_count() < 2) {
        master.push_back(h.render().master);
    }
    const state::AudioTelemetry t = *h.latest_telemetry();
    // Two records after 1066 frames: one is made every 533 frames, about 90 a second.
    ASSERT_EQ(master.size(), 2 * 533u);
    for (std::size_t i = 0; i < state::SCOPE_FRAMES; ++i) {
        // The scope must equal the last SCOPE_FRAMES master frames, with the oldest at index 0 and
        // the frame that completed the record at the end.
        EXPECT_EQ(t.scope[i], master[master.size() - state::SCOPE_FRAMES + i]) << i;
    }
    EXPECT_GT(t.track_peaks[0], 0.0f);
    EXPECT_GT(t.bus_peaks[3], 0.0f);

    // After the note has died away nothing feeds the track meter: it falls by 0.9985 a frame.
    h.send(state::PreviewNoteOff{.track = 0});
    while (h.engine().voice(0).sounding()) {
        h.render();
    }
    // One full record period after the voice has ended, so the record read next was made in
    // silence and its peak is already falling.
    h.skip(533);
    const float before = h.latest_telemetry()->track_peaks[0];
    const std::size_t records = h.telemetry_count();
    // Ends on the next record, exactly 533 frames after the previous one. At 0.9985 a frame the
    // peak then stands at about 0.449 of its earlier value.
    while (h.telemetry_count() == records) {
        h.render();
    }
    EXPECT_NEAR(h.latest_telemetry()->track_peaks[0], before * std::pow(METER_DECAY, 533.0f), before * 1e-4);
}

TEST(AudioEngineCore, AMillionFramesOfTheDemonstrationSongWithCommandsArrivingAllocateNothing) {
    QM_SKIP_WITHOUT_ALLOCATION_COUNTER();
    EngineHarness h;
    test::load_demo_song(h);
    h.set_collecting(false);

    // Everything the host will send is built before the counter is armed.
    auto model = test::demo_model();
    const auto resync = test::full_sync(*model);
    const auto sample = test::synthetic_sample(48000, 90.0);
    std::vector<sampler::SampleUploadChunk> chunks;
    // The chunks for sample slot 1 are cut in advance, because collecting them in a vector
    // allocates.
    for (std::size_t i = 0; i < sampler::upload_chunk_count(sample.size()); ++i) {
        chunks.push_back(sampler::make_upload_chunk(1, sample, i));
    }
    // Maps a number to one command. The last digit selects the kind, and the byte b walks through
    // all 256 values because 37 is odd: n = 10 gives 370, which is stored as 114. The same n
    // always gives the same command, so a failing run can be repeated.
    auto edits = [&](std::uint32_t n) -> state::EngineCommand {
        const auto b = static_cast<std::uint8_t>(n * 37);
        state::InstrumentSlot inst = model->instruments[n % 16];
        inst.cutoff = b;
        state::ChannelStrip strip = model->mixer[n % 4];
        strip.pan = b;
        state::TableRow row;
        row.transpose = static_cast<std::uint8_t>(n % 5);
        row.fx[0] = {.cmd = static_cast<std::uint8_t>(n % 16), .val = b};
        switch (n % 10) {
            case 0:
                return state::SetPhraseStep{
                    .phrase = static_cast<std::uint8_t>(n % 4),
                    .step = static_cast<std::uint8_t>(n % 16),
                    .value = {
                        .note = static_cast<std::uint8_t>(0x30 + n % 24), .velocity = b, .instrument = {}, .fx = {}}};
            case 1: return state::SetInstrument{.slot = static_cast<std::uint8_t>(n % 16), .value = inst};
            case 2: return state::SetChannelStrip{.track = static_cast<std::uint8_t>(n % 4), .value = strip};
            case 3:
                return state::SetTrackFx{
                    .track = static_cast<std::uint8_t>(n % 4),
                    .value = {.params = {b, 0x80, 0x80, b, b, 0xF0, 0xF0, 0x80, 0x80, 0x40, 0x30, 0x00}}};
            case 4:
                return state::SetGlobalFx{
                    .value = {0x28, 0x60, 0x30, b, 0x58, 0x38, 0x90, 0x70, 0x40, 0xE0, 0xD0, 0xFF}};
            case 5:
                return state::SetTempo{.even_step_ticks = static_cast<std::uint8_t>(4 + n % 5),
                                       .odd_step_ticks = 6,
                                       .bpm = 100.0f + static_cast<float>(n % 60)};
            case 6:
                // The row is passed without a limit, so the wrapping of table rows is used during
                // the run too.
                return state::SetTableRow{
                    .table = static_cast<std::uint8_t>(n % 4), .row = static_cast<std::uint8_t>(n), .value = row};
            case 7:
                // Previews go to tracks 4 to 15, clear of the four tracks the demonstration song
                // plays on.
                return state::PreviewNoteOn{.track = static_cast<std::uint8_t>(4 + n % 12),
                                            .instrument = static_cast<std::uint8_t>(n % 16),
                                            .note = b,
                                            .velocity = 0x70};
            case 8: return state::PreviewNoteOff{.track = static_cast<std::uint8_t>(4 + n % 12)};
            default:
                return state::SetChainRow{.chain = 2,
                                          .row = 1,
                                          .value = {.phrase = static_cast<std::uint8_t>(n % 4),
                                                    .transpose = static_cast<std::uint8_t>(n % 3)}};
        }
    };
    // Built as a list beforehand so that the loop below merely picks from it.
    std::vector<state::EngineCommand> scheduled;
    for (std::uint32_t n = 0; n < 1000; ++n) {
        scheduled.push_back(edits(n));
    }

    double energy = 0.0;
    const std::size_t records_before = h.telemetry_count();
    {
        // Nothing but sending, uploading and rendering happens while the counter lives. The count
        // is read inside the same block, before the destructor runs.
        test::AllocationCounter counter;
        h.send(state::Transport{.start_row = 0, .playing = true});
        for (std::uint32_t f = 0; f < 1'000'000; ++f) {
            // 997 shares no factor with the record length of 533, so commands arrive at shifting
            // places within a telemetry period. This sends 1004 commands, the last four being the
            // first four again.
            if (f % 997 == 0) {
                h.send(scheduled[(f / 997) % scheduled.size()]);
            }
            // The whole sample is pushed in one go while the song plays, so storing chunks is part
            // of the count.
            if (f == 300'000) {
                for (const auto& chunk : chunks) {
                    h.host().sample_chunks.push(chunk);
                }
            }
            // Stop, full resync and a start from row 1 are all queued before the same frame, the
            // heaviest load of commands in this run.
            if (f == 600'000) {
                h.send(state::Transport{.start_row = 0, .playing = false});
                h.send(resync);
                h.send(state::Transport{.start_row = 1, .playing = true});
            }
            const RenderedFrame out = h.render();
            // Summed so that the run cannot pass by rendering silence.
            energy += std::fabs(out.master[0]);
        }
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_GT(energy, 1000.0);
    // A million frames hold 1876 whole periods of 533 frames. At least that many records must have
    // arrived, so publishing telemetry was covered by the count as well.
    EXPECT_GE(h.telemetry_count() - records_before, 1'000'000u / 533);
}

}  // namespace
}  // namespace quillmoth::audio
