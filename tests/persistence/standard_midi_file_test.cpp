// The Standard MIDI File writer: exact bytes of deltas, events and chunks, and a file mido reads back.
#include "persistence/standard_midi_file.hpp"

#include "support/midi_file_reader.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillmoth::persistence {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the MIDI writer from the smallest piece up: variable-length numbers, the events of a
// track, the chunks around them, and last a file on disk that mido reads. An SmfTrack gathers
// event bytes in call order, each event with its delta in ticks from the one before.
// encode_standard_midi_file then wraps the tracks in chunks, and write_standard_midi_file puts
// those bytes on disk and returns the reason if that fails.
TEST(StandardMidiFile, DeltaTimesAreVariableLengthQuantities) {
    struct Case {
        std::uint32_t value;
        Bytes bytes;
    };
    // Each byte carries seven bits, highest group first, with the top bit set on all but the last.
    // 384 is 3 * 128 + 0, so it gives 0x83 0x00. Four bytes hold 28 bits, so 0xFFFFFFFF is held at
    // the largest value, 0x0FFFFFFF.
    for (const auto& c : {Case{0, {0x00}}, Case{0x40, {0x40}}, Case{0x7F, {0x7F}}, Case{0x80, {0x81, 0x00}},
                          Case{384, {0x83, 0x00}}, Case{0x2000, {0xC0, 0x00}}, Case{0x3FFF, {0xFF, 0x7F}},
                          Case{0x4000, {0x81, 0x80, 0x00}}, Case{0x1FFFFF, {0xFF, 0xFF, 0x7F}},
                          Case{0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}, Case{0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}}) {
        Bytes out;
        append_variable_length(out, c.value);
        EXPECT_EQ(out, c.bytes) << c.value;
    }
}

TEST(StandardMidiFile, EventsAndChunksHaveTheirExactBytes) {
    SmfTrack tempo;
    // 468750 microseconds a quarter note is 60000000 / 128, so 128 bpm, stored in three bytes as
    // 07 27 0E.
    tempo.set_tempo(0, 468750);
    // The denominator is stored as a power of two, so 4 and 2 mean 4/4.
    tempo.time_signature(0, 4, 2, 24, 8);
    tempo.end_of_track(0);
    EXPECT_EQ(tempo.events(), (Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0x27, 0x0E, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18,
                                     0x08, 0x00, 0xFF, 0x2F, 0x00}));

    SmfTrack notes;
    notes.program_change(0, 3, 0x85);  // data bytes keep their low 7 bits
    notes.control_change(0, 3, 10, 64);
    notes.note_on(0, 3, 60, 100);
    // The delta 200 is 1 * 128 + 72, written 0x81 0x48. The channel is the low half of the status
    // byte, so a note off on channel 3 is 0x83.
    notes.note_off(200, 3, 60, 0);
    notes.end_of_track(568);
    EXPECT_EQ(notes.events(), (Bytes{0x00, 0xC3, 0x05, 0x00, 0xB3, 0x0A, 0x40, 0x00, 0x93, 0x3C, 0x64,
                                     0x81, 0x48, 0x83, 0x3C, 0x00, 0x84, 0x38, 0xFF, 0x2F, 0x00}));

    SmfTrack limits;
    // The tempo field has three bytes, so 0 is raised to 1 and 20000000 is cut to 0xFFFFFF.
    limits.set_tempo(0, 0);
    limits.set_tempo(0, 20000000);
    EXPECT_EQ(limits.events(),
              (Bytes{0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x01, 0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}));

    const std::vector<SmfTrack> tracks = {tempo, notes};
    const auto file = encode_standard_midi_file(1, 96, tracks);
    // Header fields are big-endian: length 6, format 1, two tracks, 96 ticks a quarter note. The
    // final 19 is the byte length of the tempo track.
    const Bytes header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 19};
    ASSERT_GE(file.size(), header.size());
    EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(header.size())), header);
    // A 14-byte header, then for each track 8 bytes of chunk name and length before its 19 or 21
    // event bytes.
    EXPECT_EQ(file.size(), 14u + 8u + 19u + 8u + 21u);
}

TEST(StandardMidiFile, MidoReadsTheWrittenFile) {
    test::TempDir dir;
    SmfTrack tempo;
    tempo.set_tempo(0, 500000);
    tempo.end_of_track(0);
    SmfTrack notes;
    notes.note_on(10, 15, 127, 1);
    notes.note_off(20000, 15, 127, 0);
    notes.end_of_track(0);
    const std::vector<SmfTrack> tracks = {tempo, notes};
    const auto path = dir / "out.mid";
    ASSERT_EQ(write_standard_midi_file(path, encode_standard_midi_file(1, 96, tracks)), std::nullopt);
    // The second column is the absolute tick: the note off comes 20000 after tick 10, so at 20010.
    EXPECT_EQ(test::read_midi_file_with_mido(path),
              (std::vector<std::string>{"type=1 ticks=96 tracks=2", "0 0 set_tempo tempo=500000", "0 0 end_of_track",
                                        "1 10 note_on channel=15 note=127 velocity=1",
                                        "1 20010 note_off channel=15 note=127 velocity=0", "1 20010 end_of_track"}));
}

TEST(StandardMidiFile, AFileThatCannotBeWrittenGivesTheSystemsReason) {
    test::TempDir dir;
    // The writer does not create the missing parent folder.
    const auto error = write_standard_midi_file(dir / "missing" / "song.mid", Bytes{1, 2, 3});
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "No such file or directory");
}

}  // namespace
}  // namespace quillmoth::persistence
