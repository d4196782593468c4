// The whole-song render: where the song ends, its tail, the MIDI file against the stems' onsets, stems
// that add up to the master, the stems left out and the manifest; read back with soxi, mido and json.
#include "persistence/whole_song_render.hpp"

#include "support/child_process.hpp"
#include "support/midi_file_reader.hpp"
#include "support/temp_dir.hpp"
#include "support/test_songs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace quillmoth::persistence {
namespace {

using state::FxSlot;
using state::PhraseStep;

constexpr std::uint8_t HOP = 0x07;
constexpr std::uint8_t KIL = 0x0F;

PhraseStep note(std::uint8_t key, std::optional<FxSlot> fx = std::nullopt) {
    PhraseStep step;
    step.note = key;
    step.velocity = 0x60;
    if (fx) {
        step.fx[0] = *fx;
    }
    return step;
}

// Two tracks, each chain two phrases long, groove 8/4. Track 1: chain 0 (phrase 0 with a HOP 04 on
// step 9, then phrase 1 from step 4: 10 + 12 = 22 steps) in row 0 and chain 2 (the same with a last
// note on step 15) in row 1, so 44 steps. Track 2: chain 1 (phrases 2 and 3, 32 steps) in row 0 only. Short notes with no sends, so every note starts from
// silence; the last note of track 1 rings past the end of the song.
std::unique_ptr<state::TrackerModel> two_phrase_model(float bpm) {
    auto model = std::make_unique<state::TrackerModel>();
    model->bpm = bpm;
    model->project_params[2] = 8;
    model->project_params[3] = 4;
    model->song_chains[0][0] = 0;
    model->song_chains[1][0] = 2;
    model->song_chains[0][1] = 1;
    model->chains[0][0].phrase = 0;
    model->chains[0][1].phrase = 1;
    model->chains[2][0].phrase = 0;
    model->chains[2][1].phrase = 4;
    model->chains[1][0].phrase = 2;
    model->chains[1][1].phrase = 3;
    model->chains[1][1].transpose = 0xFE;  // -2 semitones
    model->phrases[0][0] = note(60);
    model->phrases[0][5] = note(64);
    model->phrases[0][9] = note(67, FxSlot{HOP, 0x04});
    model->phrases[0][2] = note(62);
    model->phrases[1][2] = note(50);  // never reached: after the hop phrase 1 starts at step 4
    model->phrases[1][6] = note(69);
    model->phrases[1][11] = note(72);
    model->phrases[4] = model->phrases[1];
    model->phrases[4][15] = note(74);  // rings past the end of the song
    model->phrases[4][15].instrument = 1;
    model->phrases[2][3] = note(48, FxSlot{KIL, 0x02});
    model->phrases[2][12] = note(55);
    model->phrases[3][1] = note(57);
    model->phrases[3][8] = note(59);
    for (auto& instrument : model->instruments) {
        // A short pluck of noise and square, which sounds from its first frame (a fresh saw or sine
        // starts on a zero crossing).
        instrument.param_a = 4;
        instrument.modulators[0] = {0x01, 0xFF, 0x00, 0x08, 0x02};
        instrument.send_chorus = instrument.send_delay = instrument.send_reverb = 0;
    }
    model->instruments[1].modulators[0][3] = 0xC0;  // a long decay for the last note of track 1
    for (auto& strip : model->mixer) {
        strip.send_chorus = strip.send_delay = strip.send_reverb = 0;
    }
    return model;
}

// The whole render kept in memory, block by block.
struct Captured {
    std::vector<float> master;
    std::vector<float> pre_limiter;
    std::array<std::vector<float>, state::NUM_TRACKS> stems;
};

RenderCallbacks capture_into(Captured& c) {
    RenderCallbacks callbacks;
    callbacks.block = [&c](const RenderBlock& block) {
        c.master.insert(c.master.end(), block.master.begin(), block.master.end());
        c.pre_limiter.insert(c.pre_limiter.end(), block.pre_limiter.begin(), block.pre_limiter.end());
        for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
            c.stems[t].insert(c.stems[t].end(), block.stems[t].begin(), block.stems[t].end());
        }
    };
    return callbacks;
}

// Frames at which a stereo signal starts to sound after at least `gap` frames of exact silence.
std::vector<std::uint64_t> onsets(const std::vector<float>& stereo, std::size_t gap = 64) {
    std::vector<std::uint64_t> found;
    std::size_t silent = gap;
    for (std::size_t f = 0; 2 * f < stereo.size(); ++f) {
        const bool sounding = stereo[2 * f] != 0.0f || stereo[2 * f + 1] != 0.0f;
        if (sounding && silent >= gap) {
            found.push_back(f);
        }
        silent = sounding ? 0 : silent + 1;
    }
    return found;
}

// The ticks of every note_on in one track of the file, as mido reads it.
std::vector<std::uint64_t> mido_note_on_ticks(const std::filesystem::path& midi, int track) {
    std::vector<std::uint64_t> ticks;
    for (const auto& line : test::midi_track_events(test::read_midi_file_with_mido(midi), track)) {
        if (line.find(" note_on ") != std::string::npos) {
            ticks.push_back(std::stoull(line));
        }
    }
    return ticks;
}

class WholeSongRender : public ::testing::Test {
protected:
    test::TempDir dir;
};

// The MIDI file's notes and the stems' measured onsets are the same events, at 133 bpm where a frame
// is no whole number of ticks.
TEST_F(WholeSongRender, MidiNoteOnsLandOnTheFramesTheStemsStartToSound) {
    const auto model = two_phrase_model(133.0f);
    Captured c;
    const auto result = render_whole_song(render_source_of(*model), dir / "out", {}, capture_into(c));
    ASSERT_TRUE(result.ok()) << result.error;
    const RenderReport& r = *result.report;

    // Track 1: 0, 2, 5, 9 (hop), then phrase 1 from step 4: 6, 11; again with 15. Track 2: 3, 12, then 1, 8.
    const auto track1 = onsets(c.stems[0]);
    const auto track2 = onsets(c.stems[1]);
    ASSERT_EQ(track1.size(), 13u);
    ASSERT_EQ(track2.size(), 4u);
    std::vector<std::uint64_t> measured = track1;
    measured.insert(measured.end(), track2.begin(), track2.end());
    std::sort(measured.begin(), measured.end());
    EXPECT_EQ(r.note_on_frames, measured);

    // In the file: the tick nearest each onset at the file's own tempo (round(60000000 / 133) us).
    const double ticks_per_frame = 1e6 / 48000.0 / 451128.0 * 960.0;
    const auto expected_ticks = [&](const std::vector<std::uint64_t>& frames) {
        std::vector<std::uint64_t> ticks;
        for (const auto f : frames) {
            ticks.push_back(static_cast<std::uint64_t>(std::llround(static_cast<double>(f) * ticks_per_frame)));
        }
        return ticks;
    };
    EXPECT_EQ(mido_note_on_ticks(r.midi_path, 1), expected_ticks(track1));
    EXPECT_EQ(mido_note_on_ticks(r.midi_path, 2), expected_ticks(track2));
    const auto midi = test::read_midi_file_with_mido(r.midi_path);
    ASSERT_FALSE(midi.empty());
    EXPECT_EQ(midi[0], "type=1 ticks=960 tracks=17");
    const auto tempo_track = test::midi_track_events(midi, 0);
    EXPECT_NE(std::find(tempo_track.begin(), tempo_track.end(), "0 set_tempo tempo=451128"), tempo_track.end());
    // Groove 8/4: a phrase is 96 ticks, four quarter notes.
    EXPECT_NE(std::find(tempo_track.begin(), tempo_track.end(),
                        "0 time_signature numerator=4 denominator=4 clocks_per_click=24 notated_32nd_notes_per_beat=8"),
              tempo_track.end());
    const auto named = test::midi_track_events(midi, 2);
    ASSERT_FALSE(named.empty());
    EXPECT_EQ(named[0], "0 track_name name=T02 WAVE");
    // The chain's transpose is played: the first note of phrase 3 is 57 - 2.
    EXPECT_NE(std::find_if(named.begin(), named.end(),
                           [](const std::string& l) {
                               return l.find("note_on channel=1 note=55 velocity=96") != l.npos &&
                                      l.find(" 0 ") == l.npos;
                           }),
              named.end());
}

// The song ends when the last track leaves its last row (a track that ends first stays silent), or
// after the rows asked for; the tail then runs until 100 ms below -96 dBFS. 125 bpm: 960 frames a
// tick, and tick n fires on frame 960 n - 1 (the transport's frame counts as the first).
TEST_F(WholeSongRender, TheSongEndsWhereItsLongestTrackEndsAndTheTailWhereTheSoundDies) {
    const auto model = two_phrase_model(125.0f);
    struct Case {
        std::optional<std::uint32_t> rows;
        std::uint64_t song_frames;
    };
    // 44 steps of track 1 (22 even of 8 ticks, 22 odd of 4) = 264 ticks; with one row, track 2's 32
    // steps (192 ticks) outlast track 1's 22.
    for (const Case& test_case : {Case{std::nullopt, 264 * 960 - 1}, Case{1, 192 * 960 - 1}}) {
        Captured c;
        RenderOptions options;
        options.rows = test_case.rows;
        const auto result = render_whole_song(render_source_of(*model), dir / "out", options, capture_into(c));
        ASSERT_TRUE(result.ok()) << result.error;
        const RenderReport& r = *result.report;
        EXPECT_EQ(r.song_frames, test_case.song_frames);
        EXPECT_EQ(r.rows, test_case.rows.value_or(2));
        EXPECT_EQ(r.frames, r.song_frames + r.tail_frames);
        ASSERT_EQ(c.master.size(), 2 * r.frames);
        // Track 2 plays once: no note after its 32 steps.
        EXPECT_EQ(onsets(c.stems[1]).size(), 4u);
        // The last frame above -96 dBFS anywhere is followed by exactly 100 ms.
        std::uint64_t last_loud = 0;
        for (std::uint64_t f = 0; f < r.frames; ++f) {
            float level = std::max(std::fabs(c.master[2 * f]), std::fabs(c.master[2 * f + 1]));
            for (const auto& stem : c.stems) {
                level = std::max({level, std::fabs(stem[2 * f]), std::fabs(stem[2 * f + 1])});
            }
            if (level >= RENDER_SILENCE_LEVEL) {
                last_loud = f;
            }
        }
        if (!test_case.rows) {
            EXPECT_GT(last_loud, r.song_frames);  // the last note is released into the tail
        }
        EXPECT_EQ(r.frames, std::max(last_loud + 1, r.song_frames) + RENDER_SILENCE_FRAMES);
    }
}

// A tail that does not die (the delay's feedback keeps the echoes going) stops at --tail; none at 0.
TEST_F(WholeSongRender, TheTailStopsAtItsLongestLength) {
    const auto model = two_phrase_model(125.0f);
    model->mixer[0].send_delay = 0xFF;
    model->global_fx[4] = 0xFF;  // feedback 0.88
    for (const double seconds : {0.5, 0.0}) {
        RenderOptions options;
        options.tail_seconds = seconds;
        const auto result = render_whole_song(render_source_of(*model), dir / "out", options);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.report->tail_frames, static_cast<std::uint64_t>(seconds * 48000));
        EXPECT_EQ(result.report->frames, 264u * 960 - 1 + result.report->tail_frames);
    }
}

// With the sends in the stems, the sixteen stems alone add up to the master before its limiter: the
// demonstration song, with chorus, delay and reverb on every track.
TEST_F(WholeSongRender, StemsWithTheirSendsAddUpToTheMasterBeforeTheLimiter) {
    auto model = test::demo_model();
    for (std::uint8_t slot = 0; slot < 3; ++slot) {
        model->sample_slots[slot].samples = test::synthetic_sample(96000, 55.0 + 70.0 * slot);
    }
    RenderOptions options;
    options.sends_in_stems = true;
    options.rows = 2;
    options.tail_seconds = 2.0;
    Captured c;
    const auto result = render_whole_song(render_source_of(*model), dir / "out", options, capture_into(c));
    ASSERT_TRUE(result.ok()) << result.error;
    float worst = 0.0f;
    float returns_only = 0.0f;  // past the song's end and the notes' decay, only the returns sound
    for (std::size_t i = 0; i < c.pre_limiter.size(); ++i) {
        float sum = 0.0f;
        for (const auto& stem : c.stems) {
            sum += stem[i];
        }
        worst = std::max(worst, std::fabs(sum - c.pre_limiter[i]));
        if (i / 2 > result.report->song_frames + 48000) {
            returns_only = std::max(returns_only, std::fabs(c.pre_limiter[i]));
        }
    }
    EXPECT_LT(worst, 1.0f / 32767.0f);
    EXPECT_GT(returns_only, 1e-4f);
    // The limiter works on this song: the master is not the sum.
    EXPECT_GT(result.report->limiter_difference, 1.0f / 32767.0f);
    std::printf("sum of stems vs pre-limiter master: %.3g; limiter's largest difference %.4f (%.1f dBFS)\n", worst,
                result.report->limiter_difference, 20.0 * std::log10(result.report->limiter_difference));
}

// --stems sounding writes the two stems that sound, removes an older file of a silent stem's name, and
// the manifest says so; python's json reads it and its hashes are the files'.
TEST_F(WholeSongRender, SoundingStemsLeaveOutTheSilentOnesAndTheManifestSaysSo) {
    const auto model = two_phrase_model(125.0f);
    model->project_name = "Two Phrases";
    const auto out = dir / "out";
    std::filesystem::create_directories(out);
    std::ofstream(out / "05_Track05.wav") << "an older render";
    RenderOptions options;
    options.stems = StemChoice::Sounding;
    const auto result = render_whole_song(render_source_of(*model), out, options);
    ASSERT_TRUE(result.ok()) << result.error;
    const RenderReport& r = *result.report;
    EXPECT_TRUE(std::filesystem::exists(out / "01_Track01.wav"));
    EXPECT_TRUE(std::filesystem::exists(out / "02_Track02.wav"));
    for (std::size_t t = 2; t < state::NUM_TRACKS; ++t) {
        EXPECT_FALSE(r.stems[t].path);
        char name[32];
        std::snprintf(name, sizeof name, "%02zu_Track%02zu.wav", t + 1, t + 1);
        EXPECT_FALSE(std::filesystem::exists(out / name)) << name;
    }
    for (const char* name : {"master_mix.wav", "01_Track01.wav", "02_Track02.wav"}) {
        EXPECT_EQ(test::run_shell("cd '" + out.string() + "' && for o in c r b s; do soxi -$o " + name + "; done"),
                  "2\n48000\n16\n" + std::to_string(r.frames) + "\n")
            << name;
    }
    const std::string script =
        "import json,hashlib,sys\n"
        "d=sys.argv[1]\n"
        "m=json.load(open(d+'/render.json'))\n"
        "print(m['project'], m['song_rows']['from'], m['song_rows']['rendered'], m['tempo_bpm'],\n"
        "      m['groove']['even_step_ticks'], m['groove']['odd_step_ticks'], m['sample_rate'], m['frames'])\n"
        "for s in m['stems'][:3]: print(s['track'], s['file'], s['silent'], s['peak'] > 0)\n"
        "files=[m['master']]+[s for s in m['stems'] if s['file']]+[m['midi']]\n"
        "print(all(hashlib.sha256(open(d+'/'+f['file'],'rb').read()).hexdigest()==f['sha256'] for f in files),\n"
        "      len(files), m['master']['integrated_lufs'] is not None)\n";
    std::ofstream(dir / "read.py") << script;
    EXPECT_EQ(test::run_shell("/usr/bin/python3 '" + (dir / "read.py").string() + "' '" + out.string() + "'"),
              "Two Phrases 0 2 125.0 8 4 48000 " + std::to_string(r.frames) +
                  "\n1 01_Track01.wav False True\n2 02_Track02.wav False True\n3 None True False\nTrue 4 True\n");
}

// An empty song has nothing to play: no transport runs (so not the engine's built-in figure, which is
// there to show that a running transport sounds), and the files hold only the 100 ms of silent tail.
TEST_F(WholeSongRender, AnEmptySongRendersOnlyItsSilentTail) {
    state::TrackerModel model;
    const auto result = render_whole_song(render_source_of(model), dir / "out", {});
    ASSERT_TRUE(result.ok()) << result.error;
    const RenderReport& r = *result.report;
    EXPECT_EQ(r.rows, 0u);
    EXPECT_EQ(r.song_frames, 0u);
    EXPECT_EQ(r.frames, RENDER_SILENCE_FRAMES);
    EXPECT_EQ(r.master_peak, 0.0f);
    EXPECT_FALSE(r.lufs);
    EXPECT_TRUE(r.note_on_frames.empty());
    const auto midi = test::read_midi_file_with_mido(r.midi_path);
    EXPECT_EQ(std::count_if(midi.begin(), midi.end(), [](const std::string& l) { return l.find("note_") != l.npos; }),
              0);
}

}  // namespace
}  // namespace quillmoth::persistence
