// ProjectBinaryBundle: the record stored in song.qmb, and its one encoder and one decoder.
#pragma once

#include "persistence/persist_result.hpp"
#include "sampler/sample_slot_data.hpp"
#include "state/song_records.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoth::persistence {

using SongRow = std::array<state::OptByte, state::NUM_TRACKS>;  // one chain number per track

// Field order is file order. The lists are variable on disk (a count, then the elements) even though
// the program always writes 32 rows, 256 chains, 256 phrases, 64 instruments, 64 tables, 16 names;
// the loader decides what to do with other lengths.
struct ProjectBinaryBundle {
    std::string project_name;
    float bpm = state::DEFAULT_BPM;
    state::ProjectParams project_params = state::DEFAULT_PROJECT_PARAMS;
    std::vector<SongRow> song_chains;
    std::vector<state::Chain> chains;
    std::vector<state::Phrase> phrases;
    std::vector<state::InstrumentSlot> instruments;
    std::vector<state::Table> tables;
    std::array<state::ChannelStrip, state::NUM_TRACKS> mixer{};
    std::array<state::TrackFxSlot, state::NUM_TRACKS> track_fx{};
    state::GlobalFxBytes global_fx = state::DEFAULT_GLOBAL_FX;
    state::ThemePalette theme{};
    std::vector<std::string> sample_filenames;  // "" for a slot without a sample
};

// The codec's name as it appears in "QMB SER ERR: " and "QMB DESER ERR: ".
inline constexpr std::string_view QMB_CODEC_NAME = "QMB";

// The longest text this program stores in the file: the project name and each sample file name are
// one file-name component each (the project folder has one character per character of the name), and
// a component holds at most 255 characters on the file systems the program runs on; a character takes
// at most 4 bytes of UTF-8, and a save may add ".wav" to a sample's name: 255 * 4 + 4 = 1024 bytes.
inline constexpr std::size_t MAX_STORED_TEXT_BYTES = 255 * 4 + 4;

// The largest song.qmb this program writes: its fixed lists with every optional byte present (a tag
// and a value, 2 bytes) and every text at MAX_STORED_TEXT_BYTES behind its 8-byte length. Reading
// refuses a longer file before decoding it, so a file that never ends cannot exhaust memory.
inline constexpr std::size_t SONG_FILE_MAX_BYTES = [] {
    constexpr std::size_t count = 8;
    constexpr std::size_t option = 2;
    constexpr std::size_t text = count + MAX_STORED_TEXT_BYTES;
    constexpr std::size_t fx_slot = option + 1;
    constexpr std::size_t channel_strip = 5 + 2;                                            // five bytes, two booleans
    return text                                                                             // project_name
           + 4 + state::PROJECT_PARAMS                                                      // bpm, project_params
           + count + state::NUM_SONG_ROWS * state::NUM_TRACKS * option                      // song_chains
           + count + state::NUM_CHAINS * state::CHAIN_ROWS * (option + 1)                   // chains
           + count + state::NUM_PHRASES * state::PHRASE_STEPS * (3 * option + 3 * fx_slot)  // phrases
           + count +
           state::NUM_INSTRUMENTS * (state::INSTRUMENT_SCALAR_FIELDS + state::NUM_MODULATORS * state::MODULATOR_BYTES) +
           count + state::NUM_TABLES * state::TABLE_ROWS * (1 + option + 3 * fx_slot)  // tables
           + state::NUM_TRACKS * (channel_strip + state::TRACK_FX_PARAMS)              // mixer, track_fx
           + state::GLOBAL_FX_PARAMS + state::THEME_COLOURS * 3                        // global_fx, theme
           + count + sampler::NUM_SAMPLE_SLOTS * text;                                 // sample_filenames
}();
static_assert(SONG_FILE_MAX_BYTES == 107224);

// Little-endian, no padding, 8-byte counts, tagged optional bytes, length-prefixed UTF-8 strings.
// Fails (error text without prefix) only on a string that is not valid UTF-8, which could not be
// read back.
Decoded<std::vector<std::uint8_t>> encode_project_bundle(const ProjectBinaryBundle& bundle);

// Reads one bundle from the start of `bytes`; trailing bytes are ignored. Every count and length is
// checked against the bytes that remain before anything is allocated, so a damaged file fails
// cleanly. Error texts carry no prefix.
Decoded<ProjectBinaryBundle> decode_project_bundle(std::span<const std::uint8_t> bytes);

}  // namespace quillmoth::persistence
