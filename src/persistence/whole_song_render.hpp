// The whole-song render: the song from a row until it ends, its tail, the master, stems that add up to it
// and a MIDI file recorded from what the engine played, with a manifest beside them.
#pragma once

#include "sampler/sample_slot_data.hpp"
#include "state/engine_command.hpp"
#include "state/song_records.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillmoth::state {
class TrackerModel;
}

namespace quillmoth::persistence {

inline constexpr std::uint32_t RENDER_SAMPLE_RATE = 48000;
inline constexpr double DEFAULT_RENDER_TAIL_SECONDS = 10.0;
inline constexpr std::uint16_t RENDER_MIDI_DIVISION = 960;
// The tail ends once everything has stayed below -96 dBFS for 100 ms.
inline constexpr float RENDER_SILENCE_LEVEL = 1.5848932e-5f;  // -96 dBFS
inline constexpr std::uint32_t RENDER_SILENCE_FRAMES = 4800;

enum class StemChoice { All, Sounding, None };

struct RenderOptions {
    std::uint8_t from_row = 0;            // 0..31
    std::optional<std::uint32_t> rows{};  // none: until the song ends; else at most this many rows
    double tail_seconds = DEFAULT_RENDER_TAIL_SECONDS;
    StemChoice stems = StemChoice::All;
    bool sends_in_stems = false;  // each stem carries its own share of the chorus, delay and reverb returns
};

// What the render needs of a project, taken on the main thread so that the render can run on another.
struct RenderSource {
    std::string project_name;
    float bpm = 120.0f;
    std::uint8_t even_step_ticks = 6;
    std::uint8_t odd_step_ticks = 6;
    std::vector<state::EngineCommand> sync;  // the full resynchronisation of the project
    std::array<std::vector<float>, sampler::NUM_SAMPLE_SLOTS> samples{};
};
RenderSource render_source_of(const state::TrackerModel& model);

struct RenderProgress {
    std::uint64_t frames = 0;      // rendered so far, song and tail
    std::uint32_t row = 0;         // song rows reached (1-based while the song plays)
    std::uint32_t rows_total = 0;  // song rows the render covers
    bool in_tail = false;
    double elapsed_seconds = 0.0;  // wall clock
    double realtime_factor = 0.0;  // seconds rendered per second of wall clock
    double seconds_left = 0.0;     // an estimate
    bool done = false;             // the last report, once every file is written
};

struct RenderedStem {
    std::size_t track = 0;                      // 0..15
    std::string name;                           // "T01 WAVE": the track and the engine of its first instrument
    std::optional<std::filesystem::path> path;  // none when left out
    float peak = 0.0f;
    bool silent = true;  // every sample 16-bit zero
    std::uint64_t clipped = 0;
    std::string sha256;
};

struct RenderReport {
    std::filesystem::path out_dir;
    std::filesystem::path master_path;
    std::filesystem::path midi_path;
    std::filesystem::path manifest_path;
    std::array<RenderedStem, state::NUM_TRACKS> stems{};
    std::string master_sha256;
    std::string midi_sha256;
    std::uint32_t from_row = 0;
    std::uint32_t rows = 0;  // song rows the song covered from `from_row`
    float bpm = 120.0f;
    std::uint8_t even_step_ticks = 6;
    std::uint8_t odd_step_ticks = 6;
    std::uint64_t frames = 0;       // the files' length
    std::uint64_t song_frames = 0;  // up to the end of the song
    std::uint64_t tail_frames = 0;
    float master_peak = 0.0f;
    std::optional<double> lufs;  // integrated loudness of the master
    std::uint64_t clipped = 0;   // samples beyond full scale in the master and the written stems
    // The largest difference between the master and the master before its limiter (the sum of the stems
    // with --sends-in-stems).
    float limiter_difference = 0.0f;
    std::vector<std::uint64_t> note_on_frames;  // every recorded note-on, song frames, in order
    double render_seconds = 0.0;
};

struct RenderResult {
    std::optional<RenderReport> report;
    std::string error;
    bool ok() const noexcept { return report.has_value(); }
};

// One block of the render as it goes to the files, before the 16-bit conversion: interleaved stereo of
// `frames` frames each. For tests and figures.
struct RenderBlock {
    std::size_t frames = 0;
    std::span<const float> master;
    std::span<const float> pre_limiter;
    std::array<std::span<const float>, state::NUM_TRACKS> stems;
};

struct RenderCallbacks {
    std::function<void(const RenderProgress&)> progress{};  // about ten times a second, and at the end
    std::function<void(const RenderBlock&)> block{};
    const std::atomic<bool>* cancel = nullptr;  // true: stop, "RENDER CANCELLED"
};

// Renders the song into `out_dir` (created with its parents): master_mix.wav, the stems
// 01_Track01.wav .. 16_Track16.wav as chosen (stereo, 16-bit, 48 kHz; a stem left out also removes an
// older file of its name), song.mid and render.json. A private engine with rings of its own, no device;
// any thread. Errors: "MKDIR RENDER ERR: ", the WAV writer's texts, "MIDI SAVE ERR: ",
// "MANIFEST SAVE ERR: ", "RENDER CANCELLED". Never throws.
RenderResult render_whole_song(const RenderSource& source, const std::filesystem::path& out_dir,
                               const RenderOptions& options, const RenderCallbacks& callbacks = {});

// The summary lines: length, peak, loudness, clipped samples, the limiter's share, and the files.
std::string render_summary(const RenderReport& report);

}  // namespace quillmoth::persistence
