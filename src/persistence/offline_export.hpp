// The offline export: master mix, 16 stems and a MIDI file of the song, rendered by a private engine.
#pragma once

#include "state/tracker_model.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace quillmoth::persistence {

struct ExportReport {
    std::filesystem::path export_dir;
    std::filesystem::path master_path;
    std::array<std::filesystem::path, state::NUM_TRACKS> stem_paths;
    std::filesystem::path midi_path;
    std::uint64_t frames = 0;
    float seconds = 0.0f;  // frames / 48000
};

// The report, or the error text of the first failure.
struct ExportResult {
    std::optional<ExportReport> report;
    std::string error;
    bool ok() const noexcept { return report.has_value(); }
};

// Renders `song_rows` rows (limited to 1..8) of the model's song from row 0 into
// <root>/<FOLDER>/exports/: master_mix.wav, 01_Track01.wav .. 16_Track16.wav (stereo 16-bit 48 kHz) and
// song.mid. A private engine at 48000 Hz with rings of its own is built for it; the live engine is not
// touched. Each file is written as "<name>.tmp" beside its name and renamed over it once complete, so a
// link planted at either name is replaced, never followed. Errors: "MKDIR EXPORT ERR: ", the WAV
// writer's texts, "MIDI SAVE ERR: ". Files completed before a failure stay. Main thread; synchronous;
// never throws.
ExportResult export_offline_bundle(const state::TrackerModel& model, const std::filesystem::path& root,
                                   std::uint32_t song_rows);

// Interleaved stereo samples (left, right, ...) as a 16-bit PCM WAV at 48 kHz, created or replaced
// through a temporary beside it (as Pcm16WavWriter does); the folder must exist. An odd last sample is completed with a silent right side. "WAV CREATE ERR: ",
// "WAV WRITE ERR: " or "WAV FINALIZE ERR: " with the cause, nullopt on success.
std::optional<std::string> write_stereo_wav_48k(const std::filesystem::path& path, std::span<const float> interleaved);

}  // namespace quillmoth::persistence
