// The export's length in frames and its MIDI file, read back with mido.
#include "persistence/export_song_midi.hpp"

#include "persistence/standard_midi_file.hpp"
#include "support/midi_file_reader.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace quillmoth::persistence {
namespace {

using Lines = std::vector<std::string>;

// Every expected length equals rows * 8 * (even + odd) * 120000 / bpm with the fraction dropped: a
// row has sixteen steps, half at each groove value, and a groove tick lasts 120000 / bpm frames.
// The first case gives 2 * 8 * 12 * 1000 = 192000.
TEST(ExportLength, FollowsTheFormulaInFloat) {
    struct Case {
        std::uint32_t rows;
        std::uint8_t even, odd;
        float bpm;
        std::uint64_t frames;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The odd inputs pin the limits: 12.5 bpm and NaN give the length of 30 bpm, a groove of 0
    // counts as 1 (2 * 8 * 2 * 1000 = 32000), and 0 or 9 rows count as 1 or 8. At 255.9 bpm the
    // quotient 90035.17 loses its fraction.
    for (const Case c : {Case{2, 6, 6, 120.0f, 192000}, Case{2, 6, 6, 30.0f, 768000}, Case{2, 6, 6, 12.5f, 768000},
                         Case{2, 6, 6, nan, 768000}, Case{2, 6, 6, 255.9f, 90035}, Case{2, 0, 0, 120.0f, 32000},
                         Case{2, 5, 6, 120.0f, 176000}, Case{0, 6, 6, 120.0f, 96000}, Case{9, 6, 6, 120.0f, 768000},
                         Case{2, 6, 6, 128.0f, 180000}, Case{8, 0xFF, 0xFF, 30.0f, 130560000}}) {
        state::ProjectParams params = state::DEFAULT_PROJECT_PARAMS;
        params[2] = c.even;
        params[3] = c.odd;
        EXPECT_EQ(export_frame_count(c.rows, params, c.bpm), c.frames)
            << c.rows << " rows, groove " << int(c.even) << "/" << int(c.odd) << " at " << c.bpm;
    }
    // The tempo is 60000000 / bpm microseconds a quarter note. 10 bpm gives the value of 30 bpm,
    // the same lower limit as the frame count, so the MIDI file and the audio keep one speed.
    EXPECT_EQ(export_tempo_microseconds(120.0f), 500000u);
    EXPECT_EQ(export_tempo_microseconds(128.0f), 468750u);
    EXPECT_EQ(export_tempo_microseconds(10.0f), 2000000u);
}

class ExportMidi : public ::testing::Test {
protected:
    test::TempDir dir;
    std::unique_ptr<state::TrackerModel> model = std::make_unique<state::TrackerModel>();

    // A failed write is reported with EXPECT because ASSERT cannot be used in a function that
    // returns a value; callers therefore check that the result is not empty before they index it.
    Lines read_back(std::uint32_t rows) {
        const auto path = dir / "song.mid";
        EXPECT_EQ(write_standard_midi_file(path, encode_export_midi(*model, rows)), std::nullopt);
        return test::read_midi_file_with_mido(path);
    }
};

TEST_F(ExportMidi, NotesFollowTheFirstChainRowWithTransposesAndEndAtTheLastRow) {
    model->bpm = 120.0f;
    auto& m = *model;
    // Track 0: chain 05 transposes by -12; its second row is never used.
    m.song_chains[0][0] = 0x05;
    // 0xF4 is a signed byte, -12, so the note 60 in phrase 07 comes out as 48.
    m.chains[0x05][0] = {0x07, 0xF4};
    m.chains[0x05][1] = {0x08, 0x00};
    // A decoy: this note would appear in the track's events if the export stepped on to the
    // chain's second row.
    m.phrases[0x08][0].note = 0x10;
    // Velocity 0 must come out as 1, since a MIDI note-on with velocity 0 means note-off.
    m.phrases[0x07][0] = {.note = 60, .velocity = 0, .instrument = {}, .fx = {}};
    m.phrases[0x07][4].note = 0x80;  // a note-off marker ends the note and starts none
    m.phrases[0x07][8] = {.note = 70, .velocity = {}, .instrument = 0x42, .fx = {}};  // instrument 02
    m.phrases[0x07][12].velocity = 0x30;                                              // no note: nothing happens
    m.instruments[0x02].transpose = 0x02;
    // Track 1: a chain whose first row names no phrase stays silent; program and pan from its settings.
    m.song_chains[1][1] = 0x06;
    // Only the chain's second row names a phrase, so playing chain 06 in the second song row must
    // not pick it up.
    m.chains[0x06][1] = {0x01, 0x00};
    m.instruments[1].param_b = 0xFF;
    m.mixer[1].pan = 0xFF;
    // Track 2: a note clamped high, retriggered across two rows.
    m.song_chains[0][2] = 0x09;
    m.song_chains[1][2] = 0x09;
    m.chains[0x09][0] = {0x0A, 0x00};
    // 127 + 5 is held at 127 and velocity 200 at 127. Step 15 lies at tick 15 * 24 = 360, and in
    // the second row at 384 + 360 = 744.
    m.phrases[0x0A][15] = {.note = 127, .velocity = 200, .instrument = 0x03, .fx = {}};
    m.instruments[0x03].transpose = 0x05;
    // Track 3: a note clamped low.
    m.song_chains[0][3] = 0x0B;
    m.chains[0x0B][0] = {0x0C, 0xF4};
    // 2 - 12 is held at 0 instead of wrapping round to a high key.
    m.phrases[0x0C][1].note = 2;

    const auto events = read_back(2);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], "type=1 ticks=96 tracks=17");
    EXPECT_EQ(test::midi_track_events(events, 0),
              (Lines{"0 set_tempo tempo=500000",
                     "0 time_signature numerator=4 denominator=4 clocks_per_click=24 notated_32nd_notes_per_beat=8",
                     "0 end_of_track"}));
    // The second note is 70 - 12 + 2 = 60, with the chain and instrument transposes added
    // together, and its missing velocity becomes 100. The track has no chain in the second song
    // row, so the note rings on to the end at 2 * 384 = 768.
    EXPECT_EQ(test::midi_track_events(events, 1),
              (Lines{"0 program_change channel=0 program=0", "0 control_change channel=0 control=10 value=64",
                     "0 note_on channel=0 note=48 velocity=1", "96 note_off channel=0 note=48 velocity=0",
                     "192 note_on channel=0 note=60 velocity=100", "768 note_off channel=0 note=60 velocity=0",
                     "768 end_of_track"}));
    // Program and pan are the setting bytes halved: 0xFF gives 127, and the centre pan 0x80 gives
    // 64. They are written even for a track without notes.
    EXPECT_EQ(test::midi_track_events(events, 2),
              (Lines{"0 program_change channel=1 program=127", "0 control_change channel=1 control=10 value=127",
                     "768 end_of_track"}));
    // At tick 744 the old note ends before the same key starts again; in the other order the
    // note-off would silence the new note.
    EXPECT_EQ(test::midi_track_events(events, 3),
              (Lines{"0 program_change channel=2 program=0", "0 control_change channel=2 control=10 value=64",
                     "360 note_on channel=2 note=127 velocity=127", "744 note_off channel=2 note=127 velocity=0",
                     "744 note_on channel=2 note=127 velocity=127", "768 note_off channel=2 note=127 velocity=0",
                     "768 end_of_track"}));
    EXPECT_EQ(test::midi_track_events(events, 4)[2], "24 note_on channel=3 note=0 velocity=100");
    // File track 0 holds tempo and metre, so song tracks start at file track 1 and the channel is
    // one less than the file track.
    for (int track = 5; track <= 16; ++track) {
        const std::string channel = "channel=" + std::to_string(track - 1);
        EXPECT_EQ(test::midi_track_events(events, track),
                  (Lines{"0 program_change " + channel + " program=0",
                         "0 control_change " + channel + " control=10 value=64", "768 end_of_track"}))
            << track;
    }
}

TEST_F(ExportMidi, TheDemonstrationSong) {
    model->populate_default_arrangement();
    const auto events = read_back(2);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(test::midi_track_events(events, 0)[0], "0 set_tempo tempo=468750");
    const int programs[16] = {0, 0, 1, 104, 64, 16, 120, 112, 104, 8, 16, 0, 0, 16, 32, 24};
    for (int track = 1; track <= 16; ++track) {
        const auto lines = test::midi_track_events(events, track);
        // At least three lines are needed before the fixed indexes below: program, pan and the end
        // of the track.
        ASSERT_GE(lines.size(), 3u);
        const std::string channel = "channel=" + std::to_string(track - 1);
        EXPECT_EQ(lines[0], "0 program_change " + channel + " program=" + std::to_string(programs[track - 1]));
        EXPECT_EQ(lines[1], "0 control_change " + channel + " control=10 value=64");
        EXPECT_EQ(lines.back(), "768 end_of_track");
    }
    // Track 2 plays phrase 01 (velocity 6E) in both rows: notes 24 24 30 27 29 2B at steps 0 4 6 8 C E.
    Lines bass = {"0 program_change channel=1 program=0", "0 control_change channel=1 control=10 value=64"};
    const int steps[] = {0, 4, 6, 8, 12, 14};
    const int keys[] = {0x24, 0x24, 0x30, 0x27, 0x29, 0x2B};
    // -1 means that no note sounds yet; 0 would not do, as it is a valid MIDI key.
    int sounding = -1;
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 6; ++i) {
            // 384 ticks a row and 24 a step: step 4 of the second row is at 384 + 96 = 480.
            const std::string tick = std::to_string(row * 384 + steps[i] * 24);
            if (sounding >= 0) {
                bass.push_back(tick + " note_off channel=1 note=" + std::to_string(sounding) + " velocity=0");
            }
            bass.push_back(tick + " note_on channel=1 note=" + std::to_string(keys[i]) + " velocity=110");
            // The key is carried across the row boundary, so the last note of the first row, 0x2B,
            // ends at tick 384, where the second row starts.
            sounding = keys[i];
        }
    }
    bass.push_back("768 note_off channel=1 note=43 velocity=0");
    bass.push_back("768 end_of_track");
    EXPECT_EQ(test::midi_track_events(events, 2), bass);
    // Track 1 plays the sixteen slices 30-3F, one a step, velocity 76.
    const auto drums = test::midi_track_events(events, 1);
    // Two setup events, 32 notes (16 steps in 2 rows) with an on and an off each, and the end of
    // the track. The last note-off is therefore at index 65.
    ASSERT_EQ(drums.size(), 2u + 64u + 1u);
    EXPECT_EQ(drums[2], "0 note_on channel=0 note=48 velocity=118");
    EXPECT_EQ(drums[3], "24 note_off channel=0 note=48 velocity=0");
    EXPECT_EQ(drums[4], "24 note_on channel=0 note=49 velocity=118");
    EXPECT_EQ(drums[65], "768 note_off channel=0 note=63 velocity=0");
}

}  // namespace
}  // namespace quillmoth::persistence
