// Project folders on disk: the save order, the sample file rules, and applying a loaded bundle.
#include "persistence/project_bundle.hpp"

#include "persistence/project_library.hpp"
#include "persistence/utf8_text.hpp"
#include "persistence/whole_file.hpp"
#include "sampler/wav_io.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <system_error>

namespace quillmoth::persistence {
namespace fs = std::filesystem;
namespace {

std::span<const std::uint8_t> text_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string codec_error(std::string_view kind, const std::string& error) {
    return std::string(QMB_CODEC_NAME) + " " + std::string(kind) + " ERR: " + error;
}

// Anything at the path counts, even a dangling link: an existing sample file is never rewritten,
// and nothing is ever written through a link.
bool something_exists_at(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

// Stores slot audio that is not in the folder yet: a byte copy of its source file when that still
// exists, else the audio itself as 16-bit WAV. Failures leave the file missing and are not reported.
void store_sample_file(const sampler::SampleSlotData& slot, const fs::path& destination) {
    if (something_exists_at(destination)) {
        return;
    }
    std::error_code error;
    if (!slot.source_path.empty() && fs::exists(slot.source_path, error)) {
        fs::copy_file(slot.source_path, destination, fs::copy_options::none, error);
        return;
    }
    (void)sampler::save_wav_48k(destination, slot.samples);
}

}  // namespace

std::string sample_file_name(const sampler::SampleSlotData& slot) {
    if (slot.samples.empty() || slot.name.empty()) {
        return {};
    }
    std::string name = slot.name.ends_with(".wav") ? slot.name : slot.name + ".wav";
    // A name with a separator or ".." would put the file outside the samples folder, and loading
    // refuses such entries anyway.
    return is_plain_file_name(name) ? name : std::string{};
}

std::size_t count_active_tracks(const state::SongGrid& song) {
    std::size_t active = 0;
    for (std::size_t track = 0; track < state::NUM_TRACKS; ++track) {
        const bool used =
            std::any_of(song.begin(), song.end(), [&](const auto& row) { return row[track].has_value(); });
        active += used ? 1 : 0;
    }
    return active;
}

ProjectBinaryBundle bundle_from_model(const state::TrackerModel& model, std::vector<std::string> sample_filenames) {
    ProjectBinaryBundle bundle;
    bundle.project_name = model.project_name;
    bundle.bpm = model.bpm;
    bundle.project_params = model.project_params;
    bundle.song_chains.assign(model.song_chains.begin(), model.song_chains.end());
    bundle.chains.assign(model.chains.begin(), model.chains.end());
    bundle.phrases.assign(model.phrases.begin(), model.phrases.end());
    bundle.instruments.assign(model.instruments.begin(), model.instruments.end());
    bundle.tables.assign(model.tables.begin(), model.tables.end());
    bundle.mixer = model.mixer;
    bundle.track_fx = model.track_fx;
    bundle.global_fx = model.global_fx;
    bundle.theme = model.theme;
    bundle.sample_filenames = std::move(sample_filenames);
    return bundle;
}

ProjectJsonMetadata json_metadata_from_model(const state::TrackerModel& model,
                                             const std::vector<std::string>& sample_filenames) {
    ProjectJsonMetadata metadata;
    metadata.title = model.project_name;
    metadata.bpm = model.bpm;
    metadata.groove_even = model.project_params[2];
    metadata.groove_odd = model.project_params[3];
    metadata.active_tracks = static_cast<int>(count_active_tracks(model.song_chains));
    for (const auto& name : sample_filenames) {
        if (!name.empty()) {
            metadata.sample_files.push_back(name);
        }
    }
    return metadata;
}

BootStateToml boot_state_from_model(const state::TrackerModel& model, std::string last_project_dir) {
    BootStateToml boot;
    boot.last_project_dir = std::move(last_project_dir);
    boot.active_screen = model.active_screen;
    boot.active_track = model.active_track;
    boot.active_chain = model.active_chain;
    boot.active_phrase = model.active_phrase;
    boot.active_instrument = model.active_instrument;
    boot.active_table = model.active_table;
    boot.song_cursor_row = model.song_cursor_row;
    boot.song_cursor_track = model.song_cursor_track;
    boot.chain_cursor_row = model.chain_cursor_row;
    boot.chain_cursor_col = model.chain_cursor_col;
    boot.phrase_cursor_step = model.phrase_cursor_step;
    boot.phrase_cursor_col = model.phrase_cursor_col;
    boot.inst_cursor_row = model.inst_cursor_row;
    boot.mod_cursor_row = model.mod_cursor_row;
    boot.mod_cursor_col = model.mod_cursor_col;
    boot.table_cursor_row = model.table_cursor_row;
    boot.table_cursor_col = model.table_cursor_col;
    boot.mixer_cursor_track = model.mixer_cursor_track;
    boot.mixer_cursor_row = model.mixer_cursor_row;
    boot.track_fx_cursor_row = model.track_fx_cursor_row;
    boot.global_fx_cursor_row = model.global_fx_cursor_row;
    boot.project_cursor_row = model.project_cursor_row;
    boot.theme_cursor_row = model.theme_cursor_row;
    boot.theme_cursor_col = model.theme_cursor_col;
    return boot;
}

PersistResult save_project_bundle(const state::TrackerModel& model, const fs::path& root, const fs::path& state_path,
                                  DamagedFiles& damaged) {
    std::string notices;
    const auto failure = [&](std::string text) {
        auto result = PersistResult::failure(std::move(text));
        result.notice = notices;
        return result;
    };
    // Each file is written and synced beside its name first; a damaged file this run could not load, or a
    // song it never loaded, moves aside only once its replacement is safely on the disk, just before the
    // rename.
    const auto add_notice = [&](const std::string& notice) {
        if (!notice.empty()) {
            notices += (notices.empty() ? "" : " + ") + notice;
        }
    };
    const auto replace = [&](const fs::path& path, std::span<const std::uint8_t> bytes, std::string_view error_prefix,
                             bool song = false) -> std::optional<std::string> {
        if (const auto failed = stage_whole_file(path, bytes)) {
            return std::string(error_prefix) + *failed;
        }
        auto kept = damaged.move_aside(path);
        if (kept.value && song) {
            add_notice(*kept.value);
            kept = damaged.keep_earlier_song(path);
        }
        if (!kept.value) {
            discard_staged_file(path);
            return kept.error;
        }
        add_notice(*kept.value);
        if (const auto failed = commit_staged_file(path)) {
            return std::string(error_prefix) + *failed;
        }
        if (song) {
            damaged.note_song_in_use(path);
        }
        return std::nullopt;
    };

    const fs::path folder = root / project_folder_name(model.project_name);
    const fs::path samples = folder / PROJECT_SAMPLES_FOLDER;
    std::error_code error;
    fs::create_directories(samples, error);
    if (error) {
        return failure("MKDIR ERR: " + error.message());
    }

    std::vector<std::string> file_names;
    for (const auto& slot : model.sample_slots) {
        std::string name = sample_file_name(slot);
        if (!name.empty()) {
            store_sample_file(slot, samples / path_from_utf8(name));
        }
        file_names.push_back(std::move(name));
    }

    const auto encoded = encode_project_bundle(bundle_from_model(model, file_names));
    if (!encoded.value) {
        return failure(codec_error("SER", encoded.error));
    }
    if (auto failed = replace(folder / SONG_FILE_NAME, *encoded.value, "WRITE QMB ERR: ", true)) {
        return failure(std::move(*failed));
    }

    const auto json = render_project_json(json_metadata_from_model(model, file_names));
    if (!json.value) {
        return failure("JSON SER ERR: " + json.error);
    }
    if (auto failed = replace(folder / PROJECT_JSON_FILE_NAME, text_bytes(*json.value), "WRITE JSON ERR: ")) {
        return failure(std::move(*failed));
    }

    const auto toml = render_boot_state_toml(boot_state_from_model(model, utf8_from_path(folder)));
    if (!toml.value) {
        return failure("TOML SER ERR: " + toml.error);
    }
    if (auto failed = replace(state_path, text_bytes(*toml.value), "WRITE STATE.TOML ERR: ")) {
        return failure(std::move(*failed));
    }

    auto result =
        PersistResult::success("SAVED BUNDLE: " + utf8_from_path(folder) + "/ (song.qmb " +
                               std::to_string(encoded.value->size()) + "B + project.json + samples/ + state.toml)");
    result.notice = notices;
    return result;
}

Decoded<ProjectBinaryBundle> read_project_bundle(const fs::path& project_folder) {
    const auto bytes = read_whole_file(project_folder / SONG_FILE_NAME, SONG_FILE_MAX_BYTES);
    if (!bytes.value) {
        return Decoded<ProjectBinaryBundle>::fail("READ SONG.QMB ERR: " + bytes.error);
    }
    auto decoded = decode_project_bundle(*bytes.value);
    if (!decoded.value) {
        return Decoded<ProjectBinaryBundle>::fail(codec_error("DESER", decoded.error));
    }
    return decoded;
}

void apply_project_bundle(state::TrackerModel& model, ProjectBinaryBundle bundle, const fs::path& project_folder) {
    model.project_name = std::move(bundle.project_name);
    // A damaged tempo that is not a number would stall the sequencer; it loads as the default.
    model.bpm = std::isnan(bundle.bpm) ? state::DEFAULT_BPM : std::clamp(bundle.bpm, state::MIN_BPM, state::MAX_BPM);
    model.project_params = bundle.project_params;
    model.mixer = bundle.mixer;
    model.track_fx = bundle.track_fx;
    model.global_fx = bundle.global_fx;
    model.theme = bundle.theme;

    model.song_chains = {};
    std::copy_n(bundle.song_chains.begin(), std::min(bundle.song_chains.size(), state::NUM_SONG_ROWS),
                model.song_chains.begin());
    // A list of another length cannot be a song this program wrote: the model keeps its own.
    if (bundle.chains.size() == state::NUM_CHAINS) {
        std::copy(bundle.chains.begin(), bundle.chains.end(), model.chains.begin());
    }
    if (bundle.phrases.size() == state::NUM_PHRASES) {
        std::copy(bundle.phrases.begin(), bundle.phrases.end(), model.phrases.begin());
    }
    if (bundle.instruments.size() == state::NUM_INSTRUMENTS) {
        std::copy(bundle.instruments.begin(), bundle.instruments.end(), model.instruments.begin());
    }
    if (bundle.tables.size() == state::NUM_TABLES) {
        std::copy(bundle.tables.begin(), bundle.tables.end(), model.tables.begin());
    }

    // Every slot becomes the loaded project's: the sample its song names, or empty where it names none
    // (it had none when saved) or one that cannot be loaded. Audio of the project before must not stay
    // in a slot, to be played as this project's and saved into it. A slot that held audio and is empty
    // now is queued too, which empties it in the engine.
    model.pending_uploads.clear();
    const fs::path samples = project_folder / PROJECT_SAMPLES_FOLDER;
    const std::size_t listed = std::min(bundle.sample_filenames.size(), sampler::NUM_SAMPLE_SLOTS);
    for (std::size_t i = 0; i < sampler::NUM_SAMPLE_SLOTS; ++i) {
        const bool held_audio = !model.sample_slots[i].samples.empty();
        model.sample_slots[i] = sampler::SampleSlotData{};
        auto* entry = i < listed ? &bundle.sample_filenames[i] : nullptr;
        // Only plain names: a song file may name files inside its own samples folder and nowhere else.
        if (entry && !entry->empty() && is_plain_file_name(*entry)) {
            const fs::path path = samples / path_from_utf8(*entry);
            auto loaded = sampler::load_wav_resampled_48k(path);
            if (loaded.ok()) {
                model.sample_slots[i] =
                    sampler::SampleSlotData::from_samples(std::move(*entry), path, std::move(loaded.samples));
            }
        }
        if (held_audio || !model.sample_slots[i].samples.empty()) {
            model.pending_uploads.push_back(static_cast<std::uint8_t>(i));
        }
    }
}

PersistResult load_project_by_name(state::TrackerModel& model, const fs::path& root, const fs::path& state_path,
                                   std::string_view folder, DamagedFiles& damaged) {
    const fs::path project_folder = root / path_from_utf8(folder);
    if (!is_plain_file_name(folder)) {
        return PersistResult::failure("READ SONG.QMB ERR: not a project folder name: " + std::string(folder));
    }
    auto bundle = read_project_bundle(project_folder);
    if (!bundle.value) {
        damaged.note_failed_load(project_folder / SONG_FILE_NAME);
        return PersistResult::failure(bundle.error);
    }
    damaged.note_song_in_use(project_folder / SONG_FILE_NAME);
    apply_project_bundle(model, std::move(*bundle.value), project_folder);
    model.pending_commands.clear();
    model.queue_full_audio_sync();
    // Normalises the files and makes this the project the next start reopens.
    const auto saved = save_project_bundle(model, root, state_path, damaged);
    auto result = PersistResult::success("LOADED PROJECT [" + model.project_name + "] FROM " +
                                         utf8_from_path(project_folder / SONG_FILE_NAME));
    result.notice = saved.notice;
    return result;
}

}  // namespace quillmoth::persistence
