// The model's whole-project actions: start-up, save, new, reset, browse, delete, export, mic recording.
#include "state/tracker_model.hpp"

#include "sampler/default_sample_bank.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace quillmoth::state {
namespace {

constexpr std::size_t SONG_NUMBER_CANDIDATES = 255;  // SONG_01 .. SONG_255
constexpr std::uint32_t EXPORT_SONG_ROWS = 2;

// The sampler a microphone take becomes.
constexpr std::uint8_t MIC_CHOSEN_SLOT_MIN_PARAM_B = 0x20;  // from slot 2 on, the instrument's slot takes it
constexpr std::uint8_t MIC_DEFAULT_SLOT = 3;
constexpr std::uint8_t ONE_SHOT_PLAY_MODE = 0x00;
constexpr std::uint8_t WHOLE_SAMPLE_LENGTH = 0xFF;
constexpr std::uint8_t UNSHIFTED_PITCH = 0x80;

// The store of a model built without one: nothing saved, nothing to list, every file action refused.
class NoProjectStore final : public ProjectStore {
public:
    bool has_boot_state() override { return false; }
    ProjectStoreResult restore_boot_state(TrackerModel&) override { return refused(); }
    ProjectStoreResult save_project(const TrackerModel&) override { return refused(); }
    ProjectStoreResult load_project(TrackerModel&, std::string_view) override { return refused(); }
    std::vector<std::string> list_projects() override { return {}; }
    ProjectStoreResult delete_project(std::string_view) override { return refused(); }
    ProjectStoreResult export_song(const TrackerModel&, std::uint32_t) override { return refused(); }
    std::filesystem::path samples_folder(const TrackerModel&) override { return {}; }

private:
    static ProjectStoreResult refused() { return {false, "NO PROJECT STORE"}; }
};

// The status `text` led by what the user must not miss whatever follows (a store's notice of a damaged
// file kept under another name, a save that failed before an export), or `text` alone.
std::string led_by(const std::string& lead, const std::string& text) {
    return lead.empty() ? text : lead + " | " + text;
}

// save_project, with the outcome kept for actions that must not claim a save that failed.
ProjectStoreResult save_into_library(TrackerModel& model, ProjectStore& store) {
    auto saved = store.save_project(model);
    if (!saved.ok) {
        model.status_line = led_by(saved.notice, "SAVE ERR: " + saved.text);
        return saved;
    }
    model.refresh_project_list();
    model.status_line = led_by(saved.notice, saved.text);
    model.sample_status = model.status_line;
    return saved;
}

// refresh_project_list points the selection at the current project; while browsing it must stay on
// the folder the user has moved to, or every step would start again from the current project.
void refresh_keeping_selection(TrackerModel& model) {
    std::optional<std::string> selected;
    if (model.selected_project < model.project_list.size()) {
        selected = model.project_list[model.selected_project];
    }
    model.refresh_project_list();
    if (selected) {
        const auto found = std::find(model.project_list.begin(), model.project_list.end(), *selected);
        if (found != model.project_list.end()) {
            model.selected_project = static_cast<std::size_t>(found - model.project_list.begin());
        }
    }
}

std::string song_name(std::uint8_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "SONG_%02u", static_cast<unsigned>(number));
    return text;
}

}  // namespace

ProjectStore& TrackerModel::projects() {
    static NoProjectStore none;  // keeps no state, so one serves every model
    return project_store_ ? *project_store_ : none;
}

TrackerModel TrackerModel::load_or_default(ModelServices services, FirstStart first_start) {
    // make_default, except that a session restored in full replaces every slot, so the factory audio is
    // loaded only for a start that keeps it: without a boot state, or when the restore fails (which
    // leaves the model untouched). The factory files are written where missing on every start.
    TrackerModel model(std::move(services));
    sampler::write_missing_default_wav_files(std::filesystem::path(SAMPLES_FOLDER));
    ProjectStore& store = model.projects();
    const bool boot_state = store.has_boot_state();
    if (!boot_state) {
        model.load_factory_samples();
    }
    model.populate_default_arrangement();
    model.queue_full_audio_sync();
    if (!boot_state && first_start == FirstStart::LeaveFilesAlone) {
        model.status_line.clear();
    } else if (!boot_state) {
        // The first-start text promises the files exist, so a failed save reports itself instead. A song
        // the folder already held (state.toml lost) is kept under another name, and the notice says where.
        const auto saved = store.save_project(model);
        model.status_line =
            led_by(saved.notice, saved.ok ? "INITIALIZED projects/CHIP_SYNTH_16/ (song.qmb + project.json + state.toml)"
                                          : "SAVE ERR: " + saved.text);
    } else {
        const auto restored = store.restore_boot_state(model);
        if (!restored.ok) {
            model.load_factory_samples();
        }
        model.status_line = restored.ok ? restored.text : "RESTORE FALLBACK (" + restored.text + ")";
    }
    model.refresh_project_list();
    model.reset_history();
    return model;
}

void TrackerModel::save_project() { (void)save_into_library(*this, projects()); }

void TrackerModel::create_new_project() {
    // A blank song replaces this one only once this one is safely on disk.
    const auto saved = save_into_library(*this, projects());
    if (saved.ok) {
        reset_to_blank_project();
        status_line = led_by(saved.notice, status_line);
    }
}

void TrackerModel::reset_default_project() {
    song_chains = {};
    chains = {};
    phrases = {};
    tables = {};
    instruments = {};
    mixer = {};
    track_fx = {};
    theme = ThemePalette{};
    populate_default_arrangement();
    pending_commands.clear();
    queue_full_audio_sync();
    // One step: undo brings the song back as it was before the reset (in memory; the save below stays).
    record_edit_step();
    // A failed save keeps its "SAVE ERR: ..." text rather than a message claiming it was saved.
    const auto saved = save_into_library(*this, projects());
    if (saved.ok) {
        status_line = led_by(saved.notice, "RESET TO DEFAULT 4-TRACK GROOVE & SAVED BUNDLE");
    }
}

void TrackerModel::reset_to_blank_project() {
    refresh_project_list();
    std::optional<std::string> chosen;
    for (std::size_t tried = 0; tried < SONG_NUMBER_CANDIDATES && !chosen; ++tried) {
        std::string candidate = song_name(next_song_number);
        next_song_number = next_song_number >= 255 ? 1 : static_cast<std::uint8_t>(next_song_number + 1);
        if (std::find(project_list.begin(), project_list.end(), candidate) == project_list.end()) {
            chosen = std::move(candidate);
        }
    }
    if (!chosen) {
        status_line = "NEW PROJECT ERR: ALL 255 SONG NAMES IN USE";
        return;
    }

    project_name = *chosen;
    transport_playing = false;
    song_chains = {};
    song_chains[0][0] = std::uint8_t{0x00};
    chains = {};
    chains[0][0] = ChainRow{std::uint8_t{0x00}, 0x00};
    phrases = {};
    tables = {};
    mixer = {};
    track_fx = {};
    active_track = 0;
    song_cursor_row = 0;
    song_cursor_track = 0;
    chain_cursor_row = 0;
    phrase_cursor_step = 0;
    active_chain = 0x00;
    active_phrase = 0x00;
    pending_commands.clear();
    queue_full_audio_sync();
    reset_history();

    const auto saved = save_into_library(*this, projects());
    refresh_project_list();
    if (saved.ok) {
        status_line = led_by(saved.notice, "CREATED NEW BLANK PROJECT [" + project_name + "] IN projects/" +
                                               project_name + "/ (T01 C00->P00 READY)");
        sample_status = status_line;
    }
}

void TrackerModel::refresh_project_list() {
    auto names = projects().list_projects();
    // The current project is always offered, even before its first save.
    if (std::find(names.begin(), names.end(), project_name) == names.end()) {
        names.push_back(project_name);
        std::sort(names.begin(), names.end());
    }
    project_list = std::move(names);
    const auto current = std::find(project_list.begin(), project_list.end(), project_name);
    if (current != project_list.end()) {
        selected_project = static_cast<std::size_t>(current - project_list.begin());
    } else {
        selected_project = std::min(selected_project, project_list.empty() ? 0 : project_list.size() - 1);
    }
}

void TrackerModel::cycle_project_slot(int step) {
    refresh_keeping_selection(*this);
    if (project_list.empty()) {
        return;
    }
    const auto count = static_cast<long long>(project_list.size());
    const long long moved = (static_cast<long long>(selected_project) + step) % count;
    selected_project = static_cast<std::size_t>(moved < 0 ? moved + count : moved);
    status_line = "SELECTED PROJECT [" + project_list[selected_project] + "]";
}

void TrackerModel::load_selected_project() {
    if (project_list.empty()) {
        refresh_project_list();
    }
    if (selected_project >= project_list.size()) {
        return;
    }
    const std::string folder = project_list[selected_project];
    const auto loaded = projects().load_project(*this, folder);
    if (!loaded.ok) {
        status_line = "LOAD ERR: " + loaded.text;
        return;
    }
    browser_open = false;
    reset_history();
    refresh_project_list();
    status_line = led_by(loaded.notice, loaded.text);
    sample_status = status_line;
}

void TrackerModel::prompt_delete_project() {
    refresh_keeping_selection(*this);
    delete_target = selected_project < project_list.size() ? project_list[selected_project] : project_name;
    delete_choice = 0;
    delete_dialog_open = true;
}

void TrackerModel::confirm_delete_project() {
    delete_dialog_open = false;
    if (delete_target.empty()) {
        return;
    }
    const bool deleting_active = delete_target == project_name;
    const auto deleted = projects().delete_project(delete_target);
    if (!deleted.ok) {
        status_line = "DELETE ERR: " + deleted.text;
        return;
    }
    status_line = deleted.text;
    reset_history();
    refresh_project_list();
    if (deleting_active) {
        reset_to_blank_project();
    } else {
        selected_project = std::min(selected_project, project_list.empty() ? 0 : project_list.size() - 1);
    }
}

void TrackerModel::run_offline_export() { (void)run_offline_export(EXPORT_SONG_ROWS); }

bool TrackerModel::run_offline_export(std::uint32_t song_rows) {
    // A failed save does not stop the export, which renders the model as it is in memory; the status
    // names both, so a finished export never hides a song that is not on the disk.
    const auto saved = save_into_library(*this, projects());
    const std::string save_text = saved.ok ? saved.notice : led_by(saved.notice, "SAVE ERR: " + saved.text);
    const auto exported = projects().export_song(*this, song_rows);
    if (!exported.ok) {
        status_line = led_by(save_text, "EXPORT ERR: " + exported.text);
        return false;
    }
    status_line = led_by(save_text, exported.text);
    sample_status = status_line;
    return saved.ok;
}

void TrackerModel::start_song_render() {
    const auto started = projects().start_song_render(*this);
    status_line = started.ok ? started.text : "RENDER ERR: " + started.text;
}

bool TrackerModel::poll_song_render() {
    const auto news = projects().poll_song_render();
    if (!news) {
        return false;
    }
    status_line = news->ok ? news->text : "RENDER ERR: " + news->text;
    return true;
}

void TrackerModel::toggle_mic_recording() {
    if (!mic.recording()) {
        mic.start_recording();
        sample_status = "RECORDING LIVE MIC... (SPEAK/PLAY NOW | PRESS [R] TO STOP & SAVE .WAV)";
        return;
    }
    // The project may hold takes that ./samples no longer does; a save keeps those files, so a take
    // numbered like one of them would lose its audio to the old one.
    auto take = mic.finish_recording(std::filesystem::path(SAMPLES_FOLDER), projects().samples_folder(*this));
    if (!take.ok()) {
        sample_status = "MIC REC ERR: " + take.error;
        return;
    }
    InstrumentSlot& instrument = instruments[active_instrument];
    // An instrument pointing at slot 0 or 1 (the factory breaks) records into slot 3 instead, so a take
    // never replaces them.
    const std::uint8_t target =
        instrument.param_b >= MIC_CHOSEN_SLOT_MIN_PARAM_B ? instrument.param_b / 16 : MIC_DEFAULT_SLOT;
    const std::string name = take.slot->name;
    const double seconds =
        static_cast<double>(take.slot->samples.size()) / static_cast<double>(sampler::SAMPLE_RATE_HZ);
    // The slot's audio is not in the history's shadow, so the step names it: undo puts the old audio back.
    std::vector<RecordChange> slot_change(1);
    slot_change[0].kind = RecordKind::SampleSlot;
    slot_change[0].index = target;
    slot_change[0].before = std::make_shared<const sampler::SampleSlotData>(sample_slots[target]);
    sample_slots[target] = std::move(*take.slot);
    slot_change[0].after = std::make_shared<const sampler::SampleSlotData>(sample_slots[target]);
    pending_uploads.push_back(target);

    // A one-shot of the whole take at its own pitch.
    instrument.engine = static_cast<std::uint8_t>(InstrumentEngineKind::Sampler);
    instrument.param_a = ONE_SHOT_PLAY_MODE;
    instrument.param_b = static_cast<std::uint8_t>(target * 16);
    instrument.param_c = WHOLE_SAMPLE_LENGTH;
    instrument.param_d = UNSHIFTED_PITCH;
    instrument.modulators[0] = SAMPLER_ENV1;
    queue(state::SetInstrument{.slot = active_instrument, .value = instrument});
    (void)history_.record(*this, std::move(slot_change));

    char figures[48];
    std::snprintf(figures, sizeof figures, " (%.2fs @ 48kHz) -> SLOT %02X", seconds, static_cast<unsigned>(target));
    sample_status = "SAVED " + std::string(SAMPLES_FOLDER) + "/" + name + figures;
}

}  // namespace quillmoth::state
