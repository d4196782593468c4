// song.qmb bytes worked out field by field, round trips, and a table of damaged files.
#include "persistence/project_binary_bundle.hpp"

#include "persistence/project_bundle.hpp"
#include "support/model_fixtures.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace quillmoth::persistence {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives every list its full length with default entries, so that the encoded size depends only on
// the texts and on which optional values are present. Tests then change single fields.
ProjectBinaryBundle full_size_bundle(std::string name) {
    ProjectBinaryBundle bundle;
    bundle.project_name = std::move(name);
    bundle.song_chains.resize(state::NUM_SONG_ROWS);
    bundle.chains.resize(state::NUM_CHAINS);
    bundle.phrases.resize(state::NUM_PHRASES);
    bundle.instruments.resize(state::NUM_INSTRUMENTS);
    bundle.tables.resize(state::NUM_TABLES);
    bundle.sample_filenames.resize(16);
    return bundle;
}

// On failure the test is marked as failed and gets empty bytes, so a caller can go on without
// touching a missing value.
Bytes encode(const ProjectBinaryBundle& bundle) {
    auto encoded = encode_project_bundle(bundle);
    EXPECT_TRUE(encoded.value.has_value()) << encoded.error;
    return encoded.value.value_or(Bytes{});
}

// Appends little-endian values to an expected byte string.
struct Expect {
    Bytes bytes;
    // Takes ints so that characters and hex bytes can stand in one list; each is cut to its low
    // eight bits.
    Expect& u8s(std::initializer_list<int> values) {
        for (int v : values) {
            bytes.push_back(static_cast<std::uint8_t>(v));
        }
        return *this;
    }
    // Counts and text lengths in the file are eight bytes, lowest first: 2 is written as 02 and
    // seven zeros.
    Expect& u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
        return *this;
    }
    Expect& repeat(std::initializer_list<int> values, std::size_t times) {
        for (std::size_t i = 0; i < times; ++i) {
            u8s(values);
        }
        return *this;
    }
};

TEST(QmbCodec, EmptyBundleIs56536BytesPlusTheName) {
    // An empty text still takes its eight length bytes, so a name adds exactly its own bytes to
    // the size.
    EXPECT_EQ(encode(full_size_bundle("")).size(), 56536u);
    EXPECT_EQ(encode(full_size_bundle("CHIP_SYNTH_16")).size(), 56536u + 13u);
    EXPECT_EQ(encode(full_size_bundle("\xC3\xA9t\xC3\xA9")).size(), 56536u + 5u);  // bytes, not characters
}

// Each list has a single entry to keep the expected bytes short; the codec takes the counts from
// the data. The fields set here sit at the start or end of their records, so a shifted or missing
// field shows up in the comparison.
TEST(QmbCodec, EveryFieldIsLaidOutInFileOrder) {
    ProjectBinaryBundle bundle;
    bundle.project_name = "Ab";
    bundle.bpm = 128.5f;  // 0x43008000
    bundle.project_params = {0x80, 0x05, 6, 7, 0, 0, 1, 1};
    bundle.song_chains.resize(1);
    bundle.song_chains[0][0] = 0x05;
    bundle.chains.resize(1);
    bundle.chains[0][0] = {0x07, 0xFE};
    bundle.phrases.resize(1);
    bundle.phrases[0][0].note = 0x3C;
    bundle.phrases[0][0].instrument = 0x02;
    bundle.phrases[0][0].fx[0] = {0x12, 0x34};
    bundle.instruments.resize(1);
    bundle.instruments[0].engine = 4;
    bundle.instruments[0].modulators[3][4] = 0xAB;
    bundle.tables.resize(1);
    bundle.tables[0][0].transpose = 0x01;
    bundle.tables[0][0].velocity = 0x40;
    bundle.tables[0][0].fx[2] = {0x0E, 0x99};
    bundle.mixer[0].mute = true;
    bundle.mixer[15].solo = true;
    bundle.track_fx[1].params[11] = 0x77;
    bundle.global_fx[0] = 0x11;
    bundle.theme.rgb[7] = {1, 2, 3};
    bundle.sample_filenames = {"", "kick.wav"};

    Expect e;
    e.u64(2).u8s({'A', 'b'});
    e.u8s({0x00, 0x80, 0x00, 0x43});
    e.u8s({0x80, 0x05, 6, 7, 0, 0, 1, 1});
    e.u64(1).u8s({1, 0x05}).repeat({0}, 15);                         // song row: chain 05 on track 0
    // An optional value is a tag byte 1 followed by the value, or a lone 0. The transpose is not
    // optional, so an empty chain row is two bytes.
    e.u64(1).u8s({1, 0x07, 0xFE}).repeat({0, 0}, 15);                // chain rows
    e.u64(1).u8s({1, 0x3C, 0, 1, 0x02, 1, 0x12, 0x34, 0, 0, 0, 0});  // step 0
    // An empty step is nine bytes: three tags for note, velocity and instrument, then a command
    // tag and a value byte for each of the three effects. The value is written even when its
    // command is absent.
    e.repeat({0, 0, 0, 0, 0, 0, 0, 0, 0}, 15);
    // An instrument is 35 bytes without tags or counts, starting with the engine and ending with
    // the modulators, whose last byte is the 0xAB set above.
    e.u64(1).u8s({4, 0, 1, 0x01, 0x80, 0x40, 0x00, 0, 0xE0, 0x20, 0xC0, 0x80, 0x20, 0x18, 0x30});
    e.u8s({0x01, 0xFF, 0x04, 0x40, 0x20, 0x02, 0x60, 0x08, 0x38, 0x18, 0x03, 0x24, 0x00, 0x18, 0x01});
    e.u8s({0x02, 0x30, 0x01, 0x10, 0xAB});
    // The transpose comes first without a tag, then the optional velocity and three effects, which
    // makes an empty table row eight bytes.
    e.u64(1).u8s({0x01, 1, 0x40, 0, 0, 0, 0, 1, 0x0E, 0x99});  // table row 0
    e.repeat({0, 0, 0, 0, 0, 0, 0, 0}, 15);
    // From here to the theme the arrays have a fixed size and no count in front. Mute and solo are
    // the third and fourth bytes of a seven-byte strip.
    e.u8s({0xD8, 0x80, 1, 0, 0x10, 0x18, 0x24});  // strip 0 muted
    e.repeat({0xD8, 0x80, 0, 0, 0x10, 0x18, 0x24}, 14);
    e.u8s({0xD8, 0x80, 0, 1, 0x10, 0x18, 0x24});  // strip 15 solo
    e.u8s({0x80, 0x80, 0x80, 0x60, 0x00, 0xFF, 0xFF, 0xC0, 0xC0, 0x40, 0x30, 0x00});
    e.u8s({0x80, 0x80, 0x80, 0x60, 0x00, 0xFF, 0xFF, 0xC0, 0xC0, 0x40, 0x30, 0x77});
    e.repeat({0x80, 0x80, 0x80, 0x60, 0x00, 0xFF, 0xFF, 0xC0, 0xC0, 0x40, 0x30, 0x00}, 14);
    e.u8s({0x11, 0x60, 0x30, 0x40, 0x58, 0x38, 0x90, 0x70, 0x40, 0xE0, 0xD0, 0xFF});
    e.u8s({0x10, 0x10, 0x12, 0x1C, 0x1C, 0x20, 0x26, 0x26, 0x2C, 0xE2, 0xEA, 0xF5});
    e.u8s({0x64, 0x76, 0x8E, 0x38, 0xE5, 0xFF, 0xFF, 0xB8, 0x4D, 1, 2, 3});
    // Two names: the empty one is only its length, eight zero bytes, and the other has length 8
    // and its characters.
    e.u64(2).u64(0).u64(8).u8s({'k', 'i', 'c', 'k', '.', 'w', 'a', 'v'});

    const Bytes encoded = encode(bundle);
    EXPECT_EQ(encoded, e.bytes);
    const auto decoded = decode_project_bundle(encoded);
    ASSERT_TRUE(decoded.value) << decoded.error;
    // Encoding the decoded bundle again compares all saved fields at once, without a comparison
    // for each type.
    EXPECT_EQ(encode(*decoded.value), encoded);
    EXPECT_EQ(decoded.value->phrases[0][0].fx[0].cmd, 0x12);
    EXPECT_FALSE(decoded.value->phrases[0][0].velocity.has_value());
    EXPECT_TRUE(decoded.value->mixer[0].mute);
    EXPECT_EQ(decoded.value->sample_filenames[1], "kick.wav");
}

TEST(QmbCodec, RandomFullBundlesSurviveARoundTripAndTrailingBytesAreIgnored) {
    for (std::uint32_t round = 0; round < 5; ++round) {
        auto model = std::make_unique<state::TrackerModel>();
        test::fill_every_saved_field(*model, round);
        std::vector<std::string> names(16);
        // Each round puts its one file name in a different slot, so a name that moved to another
        // slot would change the bytes.
        names[round] = "take_" + std::to_string(round) + ".wav";
        const auto bundle = bundle_from_model(*model, names);

        Bytes encoded = encode(bundle);
        auto decoded = decode_project_bundle(encoded);
        ASSERT_TRUE(decoded.value) << decoded.error;
        EXPECT_EQ(encode(*decoded.value), encoded);
        EXPECT_EQ(decoded.value->project_name, bundle.project_name);
        EXPECT_EQ(decoded.value->bpm, bundle.bpm);

        // Kept before the extra bytes are added: the decoder must stop after the last file name,
        // and encoding its result must give these bytes without the tail.
        const Bytes plain = encoded;
        encoded.insert(encoded.end(), {0xFF, 0x02, 0x00});
        decoded = decode_project_bundle(encoded);
        ASSERT_TRUE(decoded.value) << decoded.error;
        EXPECT_EQ(encode(*decoded.value), plain);
    }
}

// The largest file the program can write: every optional byte present, every text at its longest (255
// four-byte characters and ".wav"). It is exactly the bound the reader holds a song file to.
ProjectBinaryBundle largest_bundle() {
    // 255 * 4 + 4 = 1024 bytes, the length that the test below compares with
    // MAX_STORED_TEXT_BYTES.
    std::string longest;
    for (int i = 0; i < 255; ++i) {
        longest += "\xF0\x9F\x8E\xB5";  // U+1F3B5, four bytes
    }
    longest += ".wav";
    ProjectBinaryBundle bundle = full_size_bundle(longest);
    // The value itself does not matter; being present adds one byte to each optional field.
    const state::OptByte present = std::uint8_t{0x7F};
    for (auto& row : bundle.song_chains) {
        row.fill(present);
    }
    for (auto& chain : bundle.chains) {
        chain.fill(state::ChainRow{present, 0});
    }
    for (auto& phrase : bundle.phrases) {
        // With all six optional values present a step grows from 9 to 15 bytes.
        phrase.fill(state::PhraseStep{present, present, present, {{{present, 1}, {present, 2}, {present, 3}}}});
    }
    for (auto& table : bundle.tables) {
        table.fill(state::TableRow{0, present, {{{present, 1}, {present, 2}, {present, 3}}}});
    }
    bundle.sample_filenames.assign(sampler::NUM_SAMPLE_SLOTS, longest);
    return bundle;
}

TEST(QmbCodec, TheLargestFileTheProgramWritesIsTheReadersBound) {
    const auto bundle = largest_bundle();
    ASSERT_EQ(bundle.project_name.size(), MAX_STORED_TEXT_BYTES);
    const Bytes encoded = encode(bundle);
    // An exact comparison: a new saved field or a longer text makes this fail until
    // SONG_FILE_MAX_BYTES is changed with it.
    EXPECT_EQ(encoded.size(), SONG_FILE_MAX_BYTES);
    const auto decoded = decode_project_bundle(encoded);
    ASSERT_TRUE(decoded.value) << decoded.error;
    EXPECT_EQ(encode(*decoded.value), encoded);
}

// One changed byte in a good file, and a part of the message that the decoder must give for it.
struct DamageCase {
    const char* label;
    std::size_t offset;  // where the byte is changed (ignored for truncation)
    std::uint8_t value;
    const char* error_part;
};

TEST(QmbCodec, DamagedFilesFailAsAWhole) {
    ProjectBinaryBundle bundle = full_size_bundle("Ab");
    bundle.sample_filenames[0] = "kick.wav";
    const Bytes good = encode(bundle);
    // Offsets: name 0-9, bpm 10-13, params 14-21, song count 22-29, first song cell 30.
    const std::size_t first_strip = 56536 + 2 - 136 - 340;  // mixer follows the tables
    // In first_strip, 136 is the file name list with empty names (8 + 16 * 8), and 340 is mixer,
    // track effects, global effects and theme (112 + 192 + 12 + 24). Offset + 2 is the mute byte.
    // Offsets 7, 29 and 549 are the highest bytes of a length or count, so one changed byte makes
    // the number enormous.
    const std::vector<DamageCase> cases = {
        {"bad option tag", 30, 2, "invalid option tag 2 at byte 30"},
        {"bad boolean", first_strip + 2, 7, "invalid boolean value 7"},
        {"bad UTF-8 in the name", 8, 0xFF, "invalid UTF-8"},
        {"huge name length", 7, 0x7F, "string length"},
        {"huge song row count", 29, 0xFF, "list length"},
        {"huge chain count", 30 + 512 + 7, 0x40, "list length"},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so that the damage does not add up and hide which
        // byte caused the error.
        Bytes damaged = good;
        damaged[c.offset] = c.value;
        const auto decoded = decode_project_bundle(damaged);
        EXPECT_FALSE(decoded.value.has_value()) << c.label;
        EXPECT_NE(decoded.error.find(c.error_part), std::string::npos) << c.label << ": " << decoded.error;
    }
    // The cuts fall on an empty file, inside the name's length, one byte short of the whole bpm,
    // inside the lists, and one byte before the end.
    for (const std::size_t cut :
         {std::size_t{0}, std::size_t{5}, std::size_t{13}, std::size_t{30000}, good.size() - 1}) {
        const auto decoded = decode_project_bundle(std::span(good).first(cut));
        EXPECT_FALSE(decoded.value.has_value()) << cut;
        // A cut inside a list is caught by its count already; elsewhere by the missing bytes.
        EXPECT_TRUE(decoded.error.find("unexpected end of data") != std::string::npos ||
                    decoded.error.find("list length") != std::string::npos)
            << cut << ": " << decoded.error;
    }
    // An invalid file name string fails the same way as an invalid project name.
    Bytes bad_entry = good;
    // Behind the name's eight bytes come the 15 empty names of eight bytes each, so counting back
    // from the end finds its first letter. 0xC0 can never occur in UTF-8.
    bad_entry[good.size() - 15 * 8 - 8 + 0] = 0xC0;  // first byte of "kick.wav"
    EXPECT_FALSE(decode_project_bundle(bad_entry).value.has_value());
}

TEST(QmbCodec, TextThatCouldNotBeReadBackIsNotWritten) {
    auto bundle = full_size_bundle("bad \xFF name");
    const auto encoded = encode_project_bundle(bundle);
    EXPECT_FALSE(encoded.value.has_value());
    EXPECT_FALSE(encoded.error.empty());
    // The name must be valid again here, or the second failure would not show that file names are
    // checked too.
    bundle.project_name = "ok";
    bundle.sample_filenames[3] = "\xED\xA0\x80.wav";  // an encoded surrogate is not UTF-8
    EXPECT_FALSE(encode_project_bundle(bundle).value.has_value());
}

}  // namespace
}  // namespace quillmoth::persistence
