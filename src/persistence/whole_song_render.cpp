// The whole-song render: a private engine played from a song row until every track has left its last
// row, then the tail, written as it renders; the MIDI file is built from the events the engine fired.
#include "persistence/whole_song_render.hpp"

#include "audio/audio_engine_core.hpp"
#include "dsp/loudness_meter.hpp"
#include "files/staged_file.hpp"
#include "persistence/export_song_midi.hpp"
#include "persistence/offline_engine.hpp"
#include "persistence/sha256.hpp"
#include "persistence/standard_midi_file.hpp"
#include "sampler/pcm16_wav_writer.hpp"
#include "sampler/sample_upload_chunk.hpp"
#include "state/engine_rings.hpp"
#include "state/tracker_model.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace quillmoth::persistence {
namespace {

namespace fs = std::filesystem;
using state::NUM_SONG_ROWS;
using state::NUM_TRACKS;

constexpr std::uint64_t DRAIN_INTERVAL_FRAMES = 512;
constexpr std::size_t BLOCK_FRAMES = 4096;
constexpr double PROGRESS_INTERVAL_SECONDS = 0.1;
constexpr float WAV_ZERO = 1.0f / 32767.0f;  // below this a sample converts to 0

static_assert(std::tuple_size_v<audio::SendTap> == NUM_TRACKS);

// Collects what the engine fires without allocating inside the render: a fixed buffer emptied after
// every frame.
class EventRecorder final : public audio::EngineEventObserver {
public:
    void engine_event(const audio::FiredEngineEvent& event) noexcept override {
        if (count_ < pending_.size()) {
            pending_[count_++] = event;
        }
    }
    bool pending() const noexcept { return count_ != 0; }
    void collect(std::vector<audio::FiredEngineEvent>& out) {
        out.insert(out.end(), pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count_));
        count_ = 0;
    }

private:
    // A frame fires at most a program, a note-off and a note-on and four controllers on each track.
    std::array<audio::FiredEngineEvent, 256> pending_{};
    std::size_t count_ = 0;
};

std::string stem_file_name(std::size_t track) {
    char name[32];
    std::snprintf(name, sizeof name, "%02zu_Track%02zu.wav", track + 1, track + 1);
    return name;
}

// A chain no song cell names, emptied in the private engine: a track that has ended is pointed at it
// in every row, so it moves on silently instead of going back to the first row of its column.
std::optional<std::uint8_t> unused_chain(const audio::SongMirror& song) {
    std::array<bool, state::NUM_CHAINS> used{};
    for (const auto& row : song.song) {
        for (const auto& cell : row) {
            if (cell) {
                used[*cell] = true;
            }
        }
    }
    for (std::size_t c = state::NUM_CHAINS; c-- > 0;) {
        if (!used[c]) {
            return static_cast<std::uint8_t>(c);
        }
    }
    return std::nullopt;
}

// Whether the coming step boundary takes track k off the last row of its song: the advance leaves the
// row (its chain has no further phrase, or a HOP or the phrase's end moves on) and the row after it is
// beyond the track's end.
bool leaves_last_row(const audio::AudioEngineCore& engine, std::size_t k, std::uint32_t end_row) {
    const audio::TrackSequence& track = engine.track(k);
    const state::TrackPlayhead& ph = track.playhead;
    const auto cell = engine.song().song[ph.song_row][k];
    if (!cell) {
        return true;
    }
    const state::Chain& chain = engine.song().chains[*cell];
    const auto next_step = (ph.step + 1) % state::PHRASE_STEPS;
    const bool has_next_chain_row = ph.chain_row + 1u < state::CHAIN_ROWS && chain[ph.chain_row + 1].phrase;
    const bool stays = !track.hop_pending && chain[ph.chain_row].phrase && next_step != 0;
    return !stays && !has_next_chain_row && ph.song_row + 1u >= end_row;
}

// Written like the WAVs, through a temporary renamed over the name, and like them not flushed to the disk
// first: the render can be made again at any time, so it is not held up by the sync.
std::optional<std::string> write_render_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    const files::CreatedFile file = files::create_staged_file(path);
    if (file.descriptor < 0) {
        return file.error;
    }
    if (auto error = files::write_all(file.descriptor, bytes)) {
        files::close_unsynced(file.descriptor);
        files::discard_staged_file(path);
        return error;
    }
    files::close_unsynced(file.descriptor);
    return files::commit_staged_file(path);
}

float frame_peak(const std::array<float, 2>& pair) { return std::max(std::fabs(pair[0]), std::fabs(pair[1])); }

// Blocks in flight between the render and the files: the render may run this many ahead of the disk.
constexpr std::size_t BLOCK_SLOTS = 8;

// Runs `job(slot, frames)` for every published block, in order, on a thread of its own, so that the
// render never waits for the disk; the first error stops it.
class OrderedWorker {
public:
    using Job = std::function<std::optional<std::string>(std::size_t slot, std::size_t frames)>;
    explicit OrderedWorker(Job job) : job_(std::move(job)), thread_([this] { run(); }) {}
    ~OrderedWorker() { (void)finish(); }
    OrderedWorker(const OrderedWorker&) = delete;
    OrderedWorker& operator=(const OrderedWorker&) = delete;

    // The slot for block `index` once the block that used it before is done; nothing after an error.
    std::optional<std::size_t> slot_for(std::size_t index) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return error_.has_value() || done_ + BLOCK_SLOTS > index; });
        return error_ ? std::nullopt : std::optional<std::size_t>(index % BLOCK_SLOTS);
    }
    void publish(std::size_t frames) {
        {
            const std::lock_guard lock(mutex_);
            frames_[published_ % BLOCK_SLOTS] = frames;
            ++published_;
        }
        changed_.notify_all();
    }
    // Waits for every published block: the first error, or nothing.
    std::optional<std::string> finish() {
        {
            const std::lock_guard lock(mutex_);
            open_ = false;
        }
        changed_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
        return error_;
    }

private:
    void run() {
        for (std::size_t block = 0;; ++block) {
            std::size_t frames = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return published_ > block || !open_; });
                if (published_ <= block) {
                    return;
                }
                frames = frames_[block % BLOCK_SLOTS];
            }
            auto error = job_(block % BLOCK_SLOTS, frames);
            {
                const std::lock_guard lock(mutex_);
                error_ = std::move(error);
                ++done_;
            }
            changed_.notify_all();
            if (error_) {
                return;
            }
        }
    }

    Job job_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<std::size_t, BLOCK_SLOTS> frames_{};
    std::size_t published_ = 0;
    std::size_t done_ = 0;
    bool open_ = true;
    std::optional<std::string> error_;
    std::thread thread_;  // last: it starts once everything above is built
};

// A file of the render with its running figures.
struct OutputFile {
    fs::path path;
    std::unique_ptr<sampler::Pcm16WavWriter> writer;  // none: not written
    float peak = 0.0f;
    std::uint64_t clipped = 0;
    bool audible = false;  // a sample that does not convert to 0
    // Blocks being filled by the render or on their way to the file.
    std::array<std::vector<float>, BLOCK_SLOTS> blocks;

    // The figures of a block just filled.
    void measure(std::span<const float> samples) noexcept {
        float block_peak = 0.0f;
        std::uint64_t over = 0;
        for (const float v : samples) {
            const float a = std::fabs(v);
            block_peak = std::max(block_peak, a);
            over += a > 1.0f ? 1 : 0;
        }
        peak = std::max(peak, block_peak);
        audible = audible || block_peak >= WAV_ZERO;
        clipped += over;
    }
};

std::string program_track_name(std::size_t track, const state::InstrumentSlot& instrument) {
    char name[16];
    std::snprintf(name, sizeof name, "T%02zu ", track + 1);
    return name + std::string(state::ENGINE_NAMES[static_cast<std::size_t>(state::engine_kind_of(instrument.engine))]);
}

// The MIDI program a track's instrument stands for: a MIDI OUT instrument's own program change, else
// the instrument's number.
std::optional<std::uint8_t> midi_program(std::uint8_t instrument, const state::InstrumentSlot& slot) {
    if (state::engine_kind_of(slot.engine) == state::InstrumentEngineKind::MidiOut) {
        return slot.param_b < 128 ? std::optional<std::uint8_t>(slot.param_b) : std::nullopt;
    }
    return instrument;
}

// The time signature that makes one bar of the file one phrase (16 steps) where the groove allows it.
std::pair<std::uint8_t, std::uint8_t> phrase_time_signature(std::uint8_t even, std::uint8_t odd) {
    const unsigned phrase_ticks = 8u * (std::max<unsigned>(even, 1) + std::max<unsigned>(odd, 1));
    if (phrase_ticks % 24 == 0) {
        return {static_cast<std::uint8_t>(phrase_ticks / 24), 2};  // quarters
    }
    if (phrase_ticks % 12 == 0) {
        return {static_cast<std::uint8_t>(phrase_ticks / 12), 3};  // eighths
    }
    return {4, 2};
}

struct MidiBuild {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint64_t> note_on_frames;
    std::array<std::string, NUM_TRACKS> names;
};

// Format 1: the tempo track, then one named track per song track on its own channel, every event at
// the tick nearest the frame it fired at (at the file's own tempo).
MidiBuild build_song_midi(const std::vector<audio::FiredEngineEvent>& events, const audio::SongMirror& song,
                          std::array<std::uint8_t, NUM_TRACKS> start_instruments, std::uint64_t start_frame,
                          std::uint64_t total_frames, float bpm, std::uint8_t even, std::uint8_t odd,
                          const std::string& project) {
    MidiBuild build;
    const std::uint32_t tempo = export_tempo_microseconds(bpm);
    const double ticks_per_frame = 1e6 / static_cast<double>(RENDER_SAMPLE_RATE) / tempo * RENDER_MIDI_DIVISION;
    const auto tick_of = [&](std::uint64_t song_frame) {
        return static_cast<std::uint64_t>(std::llround(static_cast<double>(song_frame) * ticks_per_frame));
    };
    std::vector<SmfTrack> tracks(1 + NUM_TRACKS);
    const auto [numerator, denominator] = phrase_time_signature(even, odd);
    tracks[0].meta_event(0, 0x03, {reinterpret_cast<const std::uint8_t*>(project.data()), project.size()});
    tracks[0].set_tempo(0, tempo);
    tracks[0].time_signature(0, numerator, denominator, 24, 8);

    // The engine each track first sounds a note with names it.
    std::array<std::uint8_t, NUM_TRACKS> current = start_instruments;
    std::array<std::optional<std::uint8_t>, NUM_TRACKS> naming{};
    for (const auto& e : events) {
        if (e.kind == audio::FiredEngineEvent::Kind::Program) {
            current[e.track] = e.key;
        } else if (e.kind == audio::FiredEngineEvent::Kind::NoteOn && !naming[e.track]) {
            naming[e.track] = current[e.track];
        }
    }
    std::array<std::uint64_t, NUM_TRACKS> last_tick{};
    std::array<std::optional<std::uint8_t>, NUM_TRACKS> sounding{};
    std::array<std::optional<std::uint8_t>, NUM_TRACKS> program{};
    for (std::size_t t = 0; t < NUM_TRACKS; ++t) {
        build.names[t] = program_track_name(t, song.instruments[naming[t].value_or(start_instruments[t])]);
        const std::string& name = build.names[t];
        tracks[1 + t].meta_event(0, 0x03, {reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
    }
    const auto delta = [&](std::size_t t, std::uint64_t tick) {
        const auto d = static_cast<std::uint32_t>(std::min<std::uint64_t>(tick - last_tick[t], 0x0FFFFFFF));
        last_tick[t] = tick;
        return d;
    };
    for (const auto& e : events) {
        if (e.frame < start_frame) {
            continue;
        }
        const std::size_t t = e.track;
        const auto channel = static_cast<std::uint8_t>(t);
        const std::uint64_t tick = tick_of(e.frame - start_frame);
        SmfTrack& track = tracks[1 + t];
        switch (e.kind) {
            case audio::FiredEngineEvent::Kind::Program:
                if (const auto p = midi_program(e.key, song.instruments[e.key % state::NUM_INSTRUMENTS]);
                    p && p != program[t]) {
                    track.program_change(delta(t, tick), channel, *p);
                    program[t] = p;
                }
                break;
            case audio::FiredEngineEvent::Kind::Controller:
                track.control_change(delta(t, tick), channel, e.key, e.value);
                break;
            case audio::FiredEngineEvent::Kind::NoteOn:
            case audio::FiredEngineEvent::Kind::NoteOff:
                // The voice is monophonic: a new note ends the one before it.
                if (sounding[t]) {
                    track.note_off(delta(t, tick), channel, *sounding[t], 0);
                    sounding[t].reset();
                }
                if (e.kind == audio::FiredEngineEvent::Kind::NoteOn) {
                    track.note_on(delta(t, tick), channel, e.key, e.value);
                    sounding[t] = e.key;
                    build.note_on_frames.push_back(e.frame - start_frame);
                }
                break;
        }
    }
    const std::uint64_t end_tick = tick_of(total_frames);
    for (std::size_t t = 0; t < NUM_TRACKS; ++t) {
        const std::uint64_t tick = std::max(end_tick, last_tick[t]);
        if (sounding[t]) {
            tracks[1 + t].note_off(delta(t, tick), static_cast<std::uint8_t>(t), *sounding[t], 0);
        }
        tracks[1 + t].end_of_track(delta(t, tick));
    }
    tracks[0].end_of_track(static_cast<std::uint32_t>(std::min<std::uint64_t>(end_tick, 0x0FFFFFFF)));
    build.bytes = encode_standard_midi_file(1, RENDER_MIDI_DIVISION, tracks);
    return build;
}

double peak_dbfs(float peak) { return peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -INFINITY; }

nlohmann::json dbfs_json(float peak) {
    return peak > 0.0f ? nlohmann::json(std::round(peak_dbfs(peak) * 100.0) / 100.0) : nlohmann::json(nullptr);
}

std::string stem_choice_name(StemChoice choice) {
    switch (choice) {
        case StemChoice::All: return "all";
        case StemChoice::Sounding: return "sounding";
        case StemChoice::None: return "none";
    }
    return "all";
}

std::string manifest_text(const RenderReport& r, const RenderSource& source, const RenderOptions& options) {
    nlohmann::json stems = nlohmann::json::array();
    for (const RenderedStem& stem : r.stems) {
        stems.push_back({{"track", stem.track + 1},
                         {"name", stem.name},
                         {"file", stem.path ? nlohmann::json(stem.path->filename().string()) : nlohmann::json(nullptr)},
                         {"peak", stem.peak},
                         {"peak_dbfs", dbfs_json(stem.peak)},
                         {"silent", stem.silent},
                         {"clipped_samples", stem.clipped},
                         {"sha256", stem.path ? nlohmann::json(stem.sha256) : nlohmann::json(nullptr)}});
    }
    const nlohmann::json manifest = {
        {"project", source.project_name},
        {"song_rows", {{"from", r.from_row}, {"rendered", r.rows}}},
        {"tempo_bpm", r.bpm},
        {"groove", {{"even_step_ticks", r.even_step_ticks}, {"odd_step_ticks", r.odd_step_ticks}}},
        {"sample_rate", RENDER_SAMPLE_RATE},
        {"frames", r.frames},
        {"song_frames", r.song_frames},
        {"tail_frames", r.tail_frames},
        {"seconds", static_cast<double>(r.frames) / RENDER_SAMPLE_RATE},
        {"stems_written", stem_choice_name(options.stems)},
        {"sends_in_stems", options.sends_in_stems},
        {"master",
         {{"file", r.master_path.filename().string()},
          {"peak", r.master_peak},
          {"peak_dbfs", dbfs_json(r.master_peak)},
          {"integrated_lufs", r.lufs ? nlohmann::json(std::round(*r.lufs * 100.0) / 100.0) : nlohmann::json(nullptr)},
          {"limiter_max_difference", r.limiter_difference},
          {"sha256", r.master_sha256}}},
        {"clipped_samples", r.clipped},
        {"stems", stems},
        {"midi",
         {{"file", r.midi_path.filename().string()}, {"division", RENDER_MIDI_DIVISION}, {"sha256", r.midi_sha256}}},
    };
    return manifest.dump(2) + "\n";
}

}  // namespace

RenderSource render_source_of(const state::TrackerModel& model) {
    RenderSource source;
    source.project_name = model.project_name;
    source.bpm = model.bpm;
    source.even_step_ticks = model.project_params[2];
    source.odd_step_ticks = model.project_params[3];
    model.append_full_audio_sync(source.sync);
    for (std::size_t slot = 0; slot < sampler::NUM_SAMPLE_SLOTS; ++slot) {
        source.samples[slot] = model.sample_slots[slot].samples;
    }
    return source;
}

RenderResult render_whole_song(const RenderSource& source, const std::filesystem::path& out_dir,
                               const RenderOptions& options, const RenderCallbacks& callbacks) {
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    RenderReport report;
    report.out_dir = out_dir;
    std::error_code mkdir_error;
    fs::create_directories(out_dir, mkdir_error);
    if (mkdir_error) {
        return {std::nullopt, "MKDIR RENDER ERR: " + mkdir_error.message()};
    }
    report.master_path = out_dir / "master_mix.wav";
    report.midi_path = out_dir / "song.mid";
    report.manifest_path = out_dir / "render.json";

    auto engine = std::make_unique<OfflineEngine>(RENDER_SAMPLE_RATE);
    audio::AudioEngineCore& core = engine->core();
    for (std::size_t slot = 0; slot < sampler::NUM_SAMPLE_SLOTS; ++slot) {
        engine->upload(static_cast<std::uint8_t>(slot), source.samples[slot]);
    }
    engine->finish_uploads();
    for (const auto& command : source.sync) {
        engine->send(command);
    }
    engine->settle();

    // Where each track's song ends: the first row from the start without a chain, or the rows asked for.
    const std::uint8_t from = static_cast<std::uint8_t>(std::min<std::uint32_t>(options.from_row, NUM_SONG_ROWS - 1));
    const std::uint32_t limit = std::min<std::uint32_t>(NUM_SONG_ROWS, from + options.rows.value_or(NUM_SONG_ROWS));
    std::array<std::uint32_t, NUM_TRACKS> end_row{};
    std::array<bool, NUM_TRACKS> ended{};
    for (std::size_t k = 0; k < NUM_TRACKS; ++k) {
        std::uint32_t r = from;
        while (r < limit && core.song().song[r][k]) {
            ++r;
        }
        end_row[k] = r;
        ended[k] = r == from;
        report.rows = std::max(report.rows, r - from);
    }
    report.from_row = from;
    report.bpm = core.bpm();
    report.even_step_ticks = std::max<std::uint8_t>(source.even_step_ticks, 1);
    report.odd_step_ticks = std::max<std::uint8_t>(source.odd_step_ticks, 1);

    const auto silent_chain = unused_chain(core.song());
    if (silent_chain) {
        for (std::uint8_t row = 0; row < state::CHAIN_ROWS; ++row) {
            engine->send(state::SetChainRow{.chain = *silent_chain, .row = row, .value = state::ChainRow{}});
        }
    }
    // A track that has ended moves on silently: every cell of its column names the empty chain (or
    // none, in a song that uses every chain). Row 0 keeps a chain so that the engine never takes the
    // song for an empty one and plays its built-in figure.
    const auto end_track_commands = [&](std::size_t k, auto&& push) {
        for (std::uint8_t row = 0; row < NUM_SONG_ROWS; ++row) {
            push(state::SetSongCell{.row = row, .track = static_cast<std::uint8_t>(k), .chain = silent_chain});
        }
    };
    for (std::size_t k = 0; k < NUM_TRACKS; ++k) {
        if (ended[k]) {
            end_track_commands(k, [&](const state::EngineCommand& c) { engine->send(c); });
        }
    }
    const auto& first_row = core.song().song[0];
    engine->settle();
    if (silent_chain && std::none_of(first_row.begin(), first_row.end(), [](const auto& c) { return c.has_value(); })) {
        engine->send(state::SetSongCell{.row = 0, .track = NUM_TRACKS - 1, .chain = silent_chain});
    }
    const bool song_sounds = report.rows > 0;
    if (song_sounds) {
        engine->send(state::Transport{.start_row = from, .playing = true});
    } else {
        engine->settle();
    }
    engine->discard_telemetry_and_midi();

    EventRecorder recorder;
    audio::SendTap send_tap{};
    core.set_event_observer(&recorder);
    core.set_send_tap(&send_tap);
    std::vector<audio::FiredEngineEvent> events;
    std::array<std::uint8_t, NUM_TRACKS> start_instruments{};
    for (std::size_t k = 0; k < NUM_TRACKS; ++k) {
        start_instruments[k] = core.track(k).instrument;
    }
    const std::uint64_t start_frame = core.frames_rendered();

    // The files: created now, each as a temporary that takes its name when complete.
    std::array<OutputFile, 1 + NUM_TRACKS> files;
    files[0].path = report.master_path;
    for (std::size_t t = 0; t < NUM_TRACKS; ++t) {
        files[1 + t].path = out_dir / stem_file_name(t);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (auto& block : files[i].blocks) {
            block.resize(2 * BLOCK_FRAMES);
        }
        if (i > 0 && options.stems == StemChoice::None) {
            continue;
        }
        files[i].writer = std::make_unique<sampler::Pcm16WavWriter>();
        if (auto error = files[i].writer->create(files[i].path, 2, sampler::WavDurability::RenamedUnsynced)) {
            return {std::nullopt, *error};
        }
    }
    dsp::LoudnessMeter loudness;
    std::array<std::vector<float>, BLOCK_SLOTS> pre_limiter;
    for (auto& block : pre_limiter) {
        block.resize(2 * BLOCK_FRAMES);
    }
    // The figures are taken on the way to the files, beside the render.
    OrderedWorker writing([&](std::size_t side, std::size_t count) -> std::optional<std::string> {
        const std::span<const float> master = std::span<const float>(files[0].blocks[side]).first(2 * count);
        const std::span<const float> before = std::span<const float>(pre_limiter[side]).first(2 * count);
        for (std::size_t i = 0; i < master.size(); i += 2) {
            loudness.add(master[i], master[i + 1]);
        }
        float difference = report.limiter_difference;
        for (std::size_t i = 0; i < master.size(); ++i) {
            difference = std::max(difference, std::fabs(master[i] - before[i]));
        }
        report.limiter_difference = difference;
        for (auto& file : files) {
            file.measure(std::span<const float>(file.blocks[side]).first(2 * count));
            if (file.writer) {
                if (auto error = file.writer->append(std::span<const float>(file.blocks[side]).first(2 * count))) {
                    return error;
                }
            }
        }
        return std::nullopt;
    });
    std::size_t block_index = 0;

    // Each sounding track's own send effects: a copy of the engine's, silent until the track first
    // sounds, kept in step by the idle copy that runs on silence.
    std::unique_ptr<dsp_mixer::GlobalFxProcessor> idle_fx;
    std::array<std::unique_ptr<dsp_mixer::GlobalFxProcessor>, NUM_TRACKS> track_fx;
    if (options.sends_in_stems) {
        idle_fx = std::make_unique<dsp_mixer::GlobalFxProcessor>(core.global_fx());
    }

    const auto max_tail_frames = static_cast<std::uint64_t>(std::max(0.0, options.tail_seconds) * RENDER_SAMPLE_RATE);
    bool song_over = !song_sounds;
    std::uint64_t frame = 0;
    std::uint64_t quiet_frames = 0;
    double next_progress = 0.0;
    std::uint32_t row_reached = 0;
    bool cancelled = false;
    bool finished = false;

    std::uint32_t reported_row = 0;
    bool reported_tail = false;
    const auto progress = [&](bool last) {
        if (!callbacks.progress) {
            return;
        }
        const double wall = elapsed();
        // A new row and the start of the tail are always told, however fast they come; in between the
        // figures are refreshed a few times a second.
        const std::uint32_t row_now = std::min(row_reached, report.rows);
        const bool news = row_now != reported_row || song_over != reported_tail;
        if (!last && !news && wall < next_progress) {
            return;
        }
        reported_row = row_now;
        reported_tail = song_over;
        next_progress = wall + PROGRESS_INTERVAL_SECONDS;
        RenderProgress p;
        p.frames = frame;
        p.rows_total = report.rows;
        p.row = std::min(row_reached, report.rows);
        p.in_tail = song_over;
        p.done = last;
        p.elapsed_seconds = wall;
        const double rendered = static_cast<double>(frame) / RENDER_SAMPLE_RATE;
        p.realtime_factor = wall > 0.0 ? rendered / wall : 0.0;
        if (last) {
            p.seconds_left = 0.0;
        } else if (!song_over && p.row > 0) {
            // The rows still to come at the pace of those rendered (the current one half done), then at
            // most the whole tail.
            const double done = (p.row - 0.5) / report.rows;
            p.seconds_left = wall / done - wall;
            if (p.realtime_factor > 0.0) {
                p.seconds_left += options.tail_seconds / p.realtime_factor;
            }
        } else if (p.realtime_factor > 0.0) {
            const double tail_done = static_cast<double>(report.tail_frames) / RENDER_SAMPLE_RATE;
            p.seconds_left = std::max(options.tail_seconds - tail_done, 0.0) / p.realtime_factor;
        }
        callbacks.progress(p);
    };

    while (!finished) {
        if (callbacks.cancel != nullptr && callbacks.cancel->load(std::memory_order_relaxed)) {
            cancelled = true;
            break;
        }
        const auto slot = writing.slot_for(block_index);
        if (!slot) {
            break;  // the files failed; finish says why
        }
        const std::size_t side = *slot;
        std::size_t count = 0;
        for (; count < BLOCK_FRAMES; ++count) {
            if (!song_over && core.next_frame_starts_step()) {
                bool all_ended = true;
                for (std::size_t k = 0; k < NUM_TRACKS; ++k) {
                    if (!ended[k] && leaves_last_row(core, k, end_row[k])) {
                        ended[k] = true;
                        end_track_commands(k, [&](const state::EngineCommand& c) { (void)engine->push(c); });
                    }
                    all_ended = all_ended && ended[k];
                }
                if (all_ended) {
                    // The song is over: the transport stops before the step that would follow it, so the
                    // notes still sounding are released into the tail.
                    (void)engine->push(state::Transport{.start_row = from, .playing = false});
                    song_over = true;
                    report.song_frames = frame;
                }
            }
            if (song_over && (report.tail_frames >= max_tail_frames)) {
                finished = true;
                break;
            }
            const audio::RenderedFrame rendered = engine->render();
            if (recorder.pending()) {
                recorder.collect(events);
            }
            if (frame % DRAIN_INTERVAL_FRAMES == 0) {
                engine->discard_telemetry_and_midi();
            }
            if (!song_over && frame % 64 == 0) {
                for (std::size_t k = 0; k < NUM_TRACKS; ++k) {
                    if (!ended[k]) {
                        row_reached = std::max<std::uint32_t>(row_reached, core.track(k).playhead.song_row - from + 1u);
                    }
                }
            }
            const dsp_mixer::GlobalFxProcessor& fx = core.global_fx();
            const float level = fx.settings().master_volume * 0.34f;
            const dsp_mixer::StereoFrame before_limiter = fx.pre_limiter();
            pre_limiter[side][2 * count] = before_limiter.left;
            pre_limiter[side][2 * count + 1] = before_limiter.right;
            files[0].blocks[side][2 * count] = rendered.master[0];
            files[0].blocks[side][2 * count + 1] = rendered.master[1];
            for (std::size_t t = 0; t < NUM_TRACKS; ++t) {
                const std::array<float, 2>& out = rendered.stems[t];
                float left = out[0] * level;
                float right = out[1] * level;
                if (idle_fx) {
                    if (!track_fx[t] && (out[0] != 0.0f || out[1] != 0.0f)) {
                        track_fx[t] = std::make_unique<dsp_mixer::GlobalFxProcessor>(*idle_fx);
                    }
                    if (track_fx[t]) {
                        const audio::TrackSendLevels sends = send_tap[t];
                        dsp_mixer::MixerBuses buses;
                        // As the engine builds its buses: a track that fed nothing has a zero stem.
                        buses.chorus = {out[0] * sends.chorus, out[1] * sends.chorus};
                        buses.delay = {out[0] * sends.delay, out[1] * sends.delay};
                        buses.reverb = {out[0] * sends.reverb, out[1] * sends.reverb};
                        (void)track_fx[t]->process(buses);
                        const dsp_mixer::StereoFrame wet = track_fx[t]->pre_limiter();
                        left += wet.left;
                        right += wet.right;
                    }
                }
                files[1 + t].blocks[side][2 * count] = left;
                files[1 + t].blocks[side][2 * count + 1] = right;
            }
            if (idle_fx) {
                (void)idle_fx->process(dsp_mixer::MixerBuses{});
            }
            ++frame;
            if (song_over) {
                ++report.tail_frames;
                float loudest = std::max(frame_peak(rendered.master),
                                         std::max(std::fabs(before_limiter.left), std::fabs(before_limiter.right)));
                for (std::size_t t = 0; t < NUM_TRACKS; ++t) {
                    loudest = std::max({loudest, std::fabs(files[1 + t].blocks[side][2 * count]),
                                        std::fabs(files[1 + t].blocks[side][2 * count + 1])});
                }
                quiet_frames = loudest < RENDER_SILENCE_LEVEL ? quiet_frames + 1 : 0;
                if (quiet_frames >= RENDER_SILENCE_FRAMES) {
                    // Quiet long enough; but an echo may still be on its way in the effect lines.
                    float held = fx.line_peak();
                    for (const auto& own : track_fx) {
                        if (own) {
                            held = std::max(held, own->line_peak());
                        }
                    }
                    if (held < RENDER_SILENCE_LEVEL) {
                        ++count;
                        finished = true;
                        break;
                    }
                    quiet_frames = 0;
                }
            }
        }
        if (count > 0) {
            RenderBlock block;
            block.frames = count;
            block.master = std::span<const float>(files[0].blocks[side]).first(2 * count);
            block.pre_limiter = std::span<const float>(pre_limiter[side]).first(2 * count);
            for (std::size_t t = 0; t < NUM_TRACKS; ++t) {
                block.stems[t] = std::span<const float>(files[1 + t].blocks[side]).first(2 * count);
            }
            if (callbacks.block) {
                callbacks.block(block);
            }
            writing.publish(count);
            ++block_index;
        }
        progress(false);
    }
    core.set_event_observer(nullptr);
    core.set_send_tap(nullptr);
    if (auto error = writing.finish()) {
        return {std::nullopt, *error};
    }
    if (cancelled) {
        return {std::nullopt, "RENDER CANCELLED"};
    }
    if (!song_sounds) {
        report.song_frames = 0;
    }
    report.frames = frame;
    report.master_peak = files[0].peak;
    report.lufs = loudness.integrated_lufs();
    report.clipped = files[0].clipped;

    // The files take their names; a stem left out leaves no older file of its name behind.
    for (std::size_t i = 0; i < files.size(); ++i) {
        OutputFile& file = files[i];
        const bool keep =
            i == 0 || options.stems == StemChoice::All || (options.stems == StemChoice::Sounding && file.audible);
        if (i > 0) {
            RenderedStem& stem = report.stems[i - 1];
            stem.track = i - 1;
            stem.peak = file.peak;
            stem.silent = !file.audible;
            stem.clipped = file.clipped;
        }
        if (!keep) {
            file.writer.reset();
            std::error_code ignored;
            fs::remove(file.path, ignored);
            continue;
        }
        if (i > 0) {
            report.stems[i - 1].path = file.path;
            report.clipped += file.clipped;
        }
    }
    // Completing a file and renaming it over an older one takes the system a while (the old file's pages
    // go), so the files are completed side by side.
    {
        std::vector<std::future<std::optional<std::string>>> finishing;
        for (OutputFile& file : files) {
            if (file.writer) {
                finishing.push_back(std::async(std::launch::async, [&file] { return file.writer->finish(); }));
            }
        }
        std::optional<std::string> first_error;
        for (auto& finished : finishing) {
            if (auto error = finished.get(); error && !first_error) {
                first_error = std::move(error);
            }
        }
        if (first_error) {
            return {std::nullopt, *first_error};
        }
    }

    std::vector<audio::FiredEngineEvent> recorded;
    recorded.swap(events);
    const MidiBuild midi =
        build_song_midi(recorded, core.song(), start_instruments, start_frame, report.frames, report.bpm,
                        report.even_step_ticks, report.odd_step_ticks, source.project_name);
    for (std::size_t t = 0; t < NUM_TRACKS; ++t) {
        report.stems[t].name = midi.names[t];
    }
    report.note_on_frames = midi.note_on_frames;
    if (auto error = write_render_file(report.midi_path, midi.bytes)) {
        return {std::nullopt, "MIDI SAVE ERR: " + *error};
    }
    engine.reset();

    // The hashes, a few files at a time.
    std::vector<std::pair<const fs::path*, std::string*>> to_hash = {{&report.master_path, &report.master_sha256},
                                                                     {&report.midi_path, &report.midi_sha256}};
    for (RenderedStem& stem : report.stems) {
        if (stem.path) {
            to_hash.emplace_back(&*stem.path, &stem.sha256);
        }
    }
    std::atomic<std::size_t> next_hash{0};
    const auto hash_files = [&] {
        for (std::size_t i = next_hash++; i < to_hash.size(); i = next_hash++) {
            *to_hash[i].second = sha256_of_file(*to_hash[i].first).value_or("");
        }
    };
    {
        std::vector<std::future<void>> hashers;
        const unsigned helpers = std::clamp(std::thread::hardware_concurrency(), 2u, 8u) - 1;
        for (unsigned i = 0; i < helpers && i + 1 < to_hash.size(); ++i) {
            hashers.push_back(std::async(std::launch::async, hash_files));
        }
        hash_files();
    }
    const std::string manifest = manifest_text(report, source, options);
    if (auto error = write_render_file(report.manifest_path,
                                       {reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size()})) {
        return {std::nullopt, "MANIFEST SAVE ERR: " + *error};
    }
    report.render_seconds = elapsed();
    progress(true);
    return {std::move(report), {}};
}

std::string render_summary(const RenderReport& r) {
    char line[256];
    std::string text;
    const double seconds = static_cast<double>(r.frames) / RENDER_SAMPLE_RATE;
    std::snprintf(line, sizeof line,
                  "LENGTH %d:%05.2f (%llu frames at %u Hz): %u song rows from row %02X, then %.2f s of tail\n",
                  static_cast<int>(seconds / 60), std::fmod(seconds, 60.0), static_cast<unsigned long long>(r.frames),
                  RENDER_SAMPLE_RATE, r.rows, r.from_row, static_cast<double>(r.tail_frames) / RENDER_SAMPLE_RATE);
    text += line;
    if (r.master_peak > 0.0f) {
        std::snprintf(line, sizeof line, "PEAK %.2f dBFS", peak_dbfs(r.master_peak));
    } else {
        std::snprintf(line, sizeof line, "PEAK SILENT");
    }
    text += line;
    if (r.lufs) {
        std::snprintf(line, sizeof line, " | LOUDNESS %.1f LUFS integrated", *r.lufs);
    } else {
        std::snprintf(line, sizeof line, " | LOUDNESS - (too quiet or too short to measure)");
    }
    text += line;
    std::snprintf(line, sizeof line, " | CLIPPED %llu samples\n", static_cast<unsigned long long>(r.clipped));
    text += line;
    std::size_t written = 2;  // master and MIDI file
    for (const auto& stem : r.stems) {
        written += stem.path ? 1 : 0;
    }
    std::snprintf(line, sizeof line, "FILES %zu in %s:", written + 1, r.out_dir.string().c_str());
    text += line;
    // Appended piece by piece: GCC 12 at -O3 warns falsely about " " + a string.
    const auto name = [&text](const std::filesystem::path& path) {
        text.append(1, ' ').append(path.filename().string());
    };
    name(r.master_path);
    for (const auto& stem : r.stems) {
        if (stem.path) {
            name(*stem.path);
        }
    }
    name(r.midi_path);
    name(r.manifest_path);
    text += '\n';
    return text;
}

}  // namespace quillmoth::persistence
