// The offline export: a private engine fed like the live one, rendered in one pass into 17 WAVs and a MIDI file.
#include "persistence/offline_export.hpp"

#include "audio/audio_engine_core.hpp"
#include "audio/engine_rings.hpp"
#include "dsp/denormal_guard.hpp"
#include "persistence/export_song_midi.hpp"
#include "persistence/project_library.hpp"
#include "persistence/standard_midi_file.hpp"
#include "persistence/utf8_text.hpp"
#include "sampler/pcm16_wav_writer.hpp"
#include "sampler/sample_upload_chunk.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <future>
#include <span>
#include <system_error>
#include <vector>

namespace quillmoth::persistence {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t EXPORT_SAMPLE_RATE = 48000;
// A frame is rendered whenever fewer places than this stay free in a ring: one frame applies up to 64
// chunks and every waiting command, so nothing pushed is ever refused.
constexpr std::size_t RING_HEADROOM = 64;
// The rings nothing reads during the export are emptied after every 512th frame.
constexpr std::uint64_t DRAIN_INTERVAL_FRAMES = 512;
// The render goes to the files in blocks, so memory stays the same for a 4-second and an 11-minute export.
constexpr std::size_t BLOCK_FRAMES = 4096;
constexpr std::size_t FILE_COUNT = 1 + state::NUM_TRACKS;

// The engine with its rings, and the few things the export does with it.
class PrivateEngine {
public:
    PrivateEngine()
        : rings_(audio::make_engine_rings(audio::OFFLINE_RING_CAPACITIES)),
          engine_(EXPORT_SAMPLE_RATE, std::move(rings_.engine)) {}

    audio::RenderedFrame render() noexcept { return engine_.render_stereo_frame_with_stems(); }

    void upload(std::uint8_t slot, std::span<const float> samples) {
        for (std::size_t i = 0; i < sampler::upload_chunk_count(samples.size()); ++i) {
            const auto chunk = sampler::make_upload_chunk(slot, samples, i);
            while (!rings_.host.sample_chunks.push(chunk)) {
                (void)render();
            }
            if (rings_.host.sample_chunks.write_available() < RING_HEADROOM) {
                (void)render();
            }
        }
    }

    void send(const audio::EngineCommand& command) {
        while (!rings_.host.commands.push(command)) {
            (void)render();
        }
        if (rings_.host.commands.write_available() < RING_HEADROOM) {
            (void)render();
        }
    }

    void discard_telemetry_and_midi() noexcept {
        while (rings_.host.telemetry.pop(telemetry_scratch_)) {
        }
        while (rings_.host.midi_out.pop()) {
        }
    }

private:
    audio::EngineRings rings_;
    audio::AudioEngineCore engine_;
    audio::AudioTelemetry telemetry_scratch_{};
};

std::string stem_file_name(std::size_t track) {
    char name[32];
    std::snprintf(name, sizeof name, "%02zu_Track%02zu.wav", track + 1, track + 1);
    return name;
}

// The master then the 16 stems, interleaved stereo, one block of frames at a time, each sample clamped
// to -1..1. Sized once; `frames` says how much of it holds the current block.
struct BlockBuffers {
    std::array<std::vector<float>, FILE_COUNT> samples;
    std::size_t frames = 0;

    explicit BlockBuffers(std::size_t capacity_frames) {
        for (auto& buffer : samples) {
            buffer.resize(capacity_frames * 2);
        }
    }
    void put(const audio::RenderedFrame& frame) noexcept {
        const std::size_t at = 2 * frames++;
        const auto store = [at](std::vector<float>& out, const std::array<float, 2>& pair) {
            out[at] = std::clamp(pair[0], -1.0f, 1.0f);
            out[at + 1] = std::clamp(pair[1], -1.0f, 1.0f);
        };
        store(samples[0], frame.master);
        for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
            store(samples[t + 1], frame.stems[t]);
        }
    }
    std::span<const float> file(std::size_t index) const noexcept {
        return std::span<const float>(samples[index]).first(2 * frames);
    }
};

}  // namespace

std::optional<std::string> write_stereo_wav_48k(const std::filesystem::path& path, std::span<const float> interleaved) {
    sampler::Pcm16WavWriter writer;
    if (auto error = writer.create(path, 2)) {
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

    dsp::disable_denormals();
    auto engine = std::make_unique<PrivateEngine>();
    for (std::size_t slot = 0; slot < sampler::NUM_SAMPLE_SLOTS; ++slot) {
        engine->upload(static_cast<std::uint8_t>(slot), model.sample_slots[slot].samples);
    }
    std::vector<audio::EngineCommand> sync;
    model.append_full_audio_sync(sync);
    for (const auto& command : sync) {
        engine->send(command);
    }
    engine->send(audio::Transport{.start_row = 0, .playing = true});

    std::array<sampler::Pcm16WavWriter, FILE_COUNT> writers;
    for (std::size_t i = 0; i < FILE_COUNT; ++i) {
        if (auto error = writers[i].create(i == 0 ? report.master_path : report.stem_paths[i - 1], 2)) {
            return {std::nullopt, *error};
        }
    }
    // While one block renders, the previous one is converted and written on a helper thread: the files
    // then cost next to nothing of the export's time. The pending write is always finished (or waited
    // for by its future) before its buffers or the writers go.
    std::array<BlockBuffers, 2> blocks{BlockBuffers(BLOCK_FRAMES), BlockBuffers(BLOCK_FRAMES)};
    std::future<std::optional<std::string>> writing;
    std::size_t current = 0;
    for (std::uint64_t start = 0; start < report.frames; start += BLOCK_FRAMES) {
        const std::uint64_t end = std::min<std::uint64_t>(start + BLOCK_FRAMES, report.frames);
        BlockBuffers& block = blocks[current];
        block.frames = 0;
        for (std::uint64_t frame = start; frame < end; ++frame) {
            block.put(engine->render());
            if (frame % DRAIN_INTERVAL_FRAMES == 0) {
                engine->discard_telemetry_and_midi();
            }
        }
        if (writing.valid()) {
            if (auto error = writing.get()) {
                return {std::nullopt, *error};
            }
        }
        writing = std::async([&writers, &block]() -> std::optional<std::string> {
            for (std::size_t i = 0; i < FILE_COUNT; ++i) {
                if (auto error = writers[i].append(block.file(i))) {
                    return error;
                }
            }
            return std::nullopt;
        });
        current ^= 1;
    }
    if (writing.valid()) {
        if (auto error = writing.get()) {
            return {std::nullopt, *error};
        }
    }
    for (auto& writer : writers) {
        if (auto error = writer.finish()) {
            return {std::nullopt, *error};
        }
    }
    engine.reset();

    if (auto error = write_standard_midi_file(report.midi_path, encode_export_midi(model, song_rows))) {
        return {std::nullopt, "MIDI SAVE ERR: " + *error};
    }
    return {std::move(report), {}};
}

}  // namespace quillmoth::persistence
