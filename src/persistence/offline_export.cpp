// The offline export: a private engine fed like the live one, rendered in one pass into 17 WAVs and a MIDI file.
#include "persistence/offline_export.hpp"

#include "audio/audio_engine_core.hpp"
#include "persistence/export_song_midi.hpp"
#include "persistence/offline_engine.hpp"
#include "persistence/offline_export_pcm16.hpp"
#include "persistence/project_library.hpp"
#include "persistence/utf8_text.hpp"
#include "persistence/whole_file.hpp"
#include "sampler/pcm16_wav_writer.hpp"
#include "sampler/sample_upload_chunk.hpp"
#include "sampler/wav_io.hpp"
#include "state/engine_rings.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace quillmoth::persistence {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t EXPORT_SAMPLE_RATE = 48000;
// The rings nothing reads during the export are emptied after every block of 512 frames.
constexpr std::uint64_t DRAIN_INTERVAL_FRAMES = 512;
// The render goes to the files in blocks, so memory stays the same for a 4-second and an 11-minute export.
// A block of every track's frames stays within a core's second-level cache until it is converted.
constexpr std::size_t BLOCK_FRAMES = 2048;
constexpr std::size_t FILE_COUNT = EXPORT_FILE_COUNT;
// Each file is written in pieces of this many frames (64 KiB): fewer, larger writes cost the system less
// per byte than one per block.
constexpr std::size_t WRITE_FRAMES = 16384;

std::string stem_file_name(std::size_t track) {
    char name[32];
    std::snprintf(name, sizeof name, "%02zu_Track%02zu.wav", track + 1, track + 1);
    return name;
}

// Blocks in flight between the render and the file writer: the render may run this many blocks ahead,
// which covers the creation of the 17 files.
constexpr std::size_t BLOCK_SLOTS = 8;

// The files' side of the export, on a thread of its own so that the render never waits for the disk:
// it creates the master and the 16 stems, each as a temporary beside its name, while the first blocks
// render, then appends each block in order (converted to 16 bits, clamped to -1..1, and written in
// larger pieces), and when the render is over completes each file and renames it over its name (so the old export stays whole until then, and a link
// planted at a name is replaced, never written through). The first failure stops it; slot_for
// then returns nullptr and finish reports it; the temporaries not yet renamed are removed. Main thread,
// apart from its own thread.
class ExportFileWriter {
public:
    // `frames`: how many frames each file will hold, so that their space is reserved at once.
    ExportFileWriter(const std::array<fs::path, FILE_COUNT>& paths, std::uint64_t frames)
        : paths_(paths), frames_(frames) {
        for (auto& slot : slots_) {
            slot.resize(BLOCK_FRAMES);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~ExportFileWriter() { (void)finish(); }
    ExportFileWriter(const ExportFileWriter&) = delete;
    ExportFileWriter& operator=(const ExportFileWriter&) = delete;

    // The buffer for block `index` (blocks are numbered from 0 and published in order), as soon as the
    // block that used it before is converted; nullptr once writing has failed.
    std::span<audio::RenderedFrame> slot_for(std::size_t index) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return error_.has_value() || written_ + BLOCK_SLOTS > index; });
        return error_ ? std::span<audio::RenderedFrame>() : std::span(slots_[index % BLOCK_SLOTS]);
    }
    // Hands over the next block, whose first `frames` frames hold the render.
    void publish(std::size_t frames) {
        {
            const std::lock_guard lock(mutex_);
            slot_frames_[published_ % BLOCK_SLOTS] = frames;
            ++published_;
        }
        changed_.notify_all();
    }
    // Waits until every published block is written and the files are complete: the first error, or
    // nullopt.
    std::optional<std::string> finish() {
        {
            const std::lock_guard lock(mutex_);
            rendering_ = false;
        }
        changed_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
        return error_;
    }

private:
    void run() {
        std::array<sampler::Pcm16WavWriter, FILE_COUNT> writers;
        for (std::size_t i = 0; i < FILE_COUNT; ++i) {
            if (auto error = writers[i].create(paths_[i], 2, sampler::WavDurability::RenamedUnsynced, frames_)) {
                return fail(std::move(*error));
            }
        }
        // Straight from the render to 16 bits: the conversion's clamp is the export's clamp.
        std::array<std::vector<short>, FILE_COUNT> pcm;
        std::array<short*, FILE_COUNT> pcm_at{};
        for (auto& buffer : pcm) {
            buffer.resize(2 * WRITE_FRAMES);
        }
        std::size_t buffered = 0;  // frames in `pcm` not yet written
        const auto write_buffered = [&]() -> std::optional<std::string> {
            for (std::size_t i = 0; i < FILE_COUNT; ++i) {
                if (auto error = writers[i].append_pcm16(std::span<const short>(pcm[i]).first(2 * buffered))) {
                    return error;
                }
            }
            buffered = 0;
            return std::nullopt;
        };
        for (std::size_t block = 0;; ++block) {
            std::size_t frames = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return published_ > block || !rendering_; });
                if (published_ <= block) {
                    break;
                }
                frames = slot_frames_[block % BLOCK_SLOTS];
            }
            const std::span<const audio::RenderedFrame> slot =
                std::span<const audio::RenderedFrame>(slots_[block % BLOCK_SLOTS]).first(frames);
            std::optional<std::string> error;
            for (std::size_t done = 0; done < frames && !error;) {
                const std::size_t piece = std::min(frames - done, WRITE_FRAMES - buffered);
                for (std::size_t i = 0; i < FILE_COUNT; ++i) {
                    pcm_at[i] = pcm[i].data() + 2 * buffered;
                }
                convert_frames_to_pcm16(slot.subspan(done, piece), pcm_at);
                done += piece;
                buffered += piece;
                if (buffered == WRITE_FRAMES) {
                    error = write_buffered();
                }
            }
            if (error) {
                return fail(std::move(*error));
            }
            {
                const std::lock_guard lock(mutex_);
                ++written_;
            }
            changed_.notify_all();
        }
        if (auto error = write_buffered()) {
            return fail(std::move(*error));
        }
        for (auto& writer : writers) {
            if (auto error = writer.finish()) {
                return fail(std::move(*error));
            }
        }
    }

    void fail(std::string error) {
        {
            const std::lock_guard lock(mutex_);
            error_ = std::move(error);
        }
        changed_.notify_all();
    }

    const std::array<fs::path, FILE_COUNT> paths_;
    const std::uint64_t frames_;
    std::array<std::vector<audio::RenderedFrame>, BLOCK_SLOTS> slots_;
    std::array<std::size_t, BLOCK_SLOTS> slot_frames_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t published_ = 0;  // blocks handed over
    std::size_t written_ = 0;    // blocks converted for every file: their slots are free again
    bool rendering_ = true;      // false once finish is called: no more blocks come
    std::optional<std::string> error_;
    std::thread thread_;  // last: it starts once everything above is built
};

}  // namespace

std::optional<std::string> write_stereo_wav_48k(const std::filesystem::path& path, std::span<const float> interleaved) {
    sampler::Pcm16WavWriter writer;
    if (auto error = writer.create(path, 2, sampler::WavDurability::RenamedUnsynced)) {
        return error;
    }
    const std::size_t whole = interleaved.size() & ~std::size_t{1};
    if (auto error = writer.append(interleaved.first(whole))) {
        return error;
    }
    if (whole < interleaved.size()) {
        const std::array<float, 2> last = {interleaved.back(), 0.0f};
        if (auto error = writer.append(last)) {
            return error;
        }
    }
    return writer.finish();
}

ExportResult export_offline_bundle(const state::TrackerModel& model, const std::filesystem::path& root,
                                   std::uint32_t song_rows) {
    ExportReport report;
    report.export_dir = root / path_from_utf8(project_folder_name(model.project_name)) / "exports";
    std::error_code mkdir_error;
    fs::create_directories(report.export_dir, mkdir_error);
    if (mkdir_error) {
        return {std::nullopt, "MKDIR EXPORT ERR: " + mkdir_error.message()};
    }
    report.master_path = report.export_dir / "master_mix.wav";
    for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
        report.stem_paths[t] = report.export_dir / stem_file_name(t);
    }
    report.midi_path = report.export_dir / "song.mid";
    report.frames = export_frame_count(song_rows, model.project_params, model.bpm);
    report.seconds = static_cast<float>(report.frames) / static_cast<float>(EXPORT_SAMPLE_RATE);

    // The files are created, and the MIDI file written and synced beside its final name, while the
    // engine is set up and renders; the MIDI file takes its name only once every WAV is written.
    std::array<fs::path, FILE_COUNT> wav_paths;
    wav_paths[0] = report.master_path;
    std::copy(report.stem_paths.begin(), report.stem_paths.end(), wav_paths.begin() + 1);
    ExportFileWriter files(wav_paths, report.frames);
    auto midi_staged =
        std::async(std::launch::async, [path = report.midi_path, bytes = encode_export_midi(model, song_rows)] {
            return stage_whole_file(path, bytes);
        });

    auto engine = std::make_unique<OfflineEngine>(EXPORT_SAMPLE_RATE);
    for (std::size_t slot = 0; slot < sampler::NUM_SAMPLE_SLOTS; ++slot) {
        engine->upload(static_cast<std::uint8_t>(slot), model.sample_slots[slot].samples);
    }
    engine->finish_uploads();
    std::vector<state::EngineCommand> sync;
    model.append_full_audio_sync(sync);
    for (const auto& command : sync) {
        engine->send(command);
    }
    engine->send(state::Transport{.start_row = 0, .playing = true});

    std::uint64_t frame = 0;
    for (std::size_t block = 0; frame < report.frames; ++block) {
        const std::span<audio::RenderedFrame> slot = files.slot_for(block);
        if (slot.empty()) {
            break;  // the writer failed; finish says why
        }
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK_FRAMES, report.frames - frame));
        for (std::size_t i = 0; i < count;) {
            const std::size_t piece = std::min<std::size_t>(DRAIN_INTERVAL_FRAMES, count - i);
            engine->render_block(slot.subspan(i, piece));
            engine->discard_telemetry_and_midi();
            i += piece;
            frame += piece;
        }
        files.publish(count);
    }
    const auto wav_error = files.finish();
    const auto midi_error = midi_staged.get();
    engine.reset();
    if (wav_error) {
        discard_staged_file(report.midi_path);
        return {std::nullopt, *wav_error};
    }
    if (midi_error) {
        return {std::nullopt, "MIDI SAVE ERR: " + *midi_error};
    }
    if (auto error = commit_staged_file(report.midi_path)) {
        return {std::nullopt, "MIDI SAVE ERR: " + *error};
    }
    return {std::move(report), {}};
}

}  // namespace quillmoth::persistence
