// ProjectBinaryBundle: the record stored in song.qmb, and its one encoder and one decoder.
#pragma once

#include "persistence/persist_result.hpp"
#include "state/song_records.hpp"

#include <array>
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

// Little-endian, no padding, 8-byte counts, tagged optional bytes, length-prefixed UTF-8 strings.
// Fails (error text without prefix) only on a string that is not valid UTF-8, which could not be
// read back.
Decoded<std::vector<std::uint8_t>> encode_project_bundle(const ProjectBinaryBundle& bundle);

// Reads one bundle from the start of `bytes`; trailing bytes are ignored. Every count and length is
// checked against the bytes that remain before anything is allocated, so a damaged file fails
// cleanly. Error texts carry no prefix.
Decoded<ProjectBinaryBundle> decode_project_bundle(std::span<const std::uint8_t> bytes);

}  // namespace quillmoth::persistence
