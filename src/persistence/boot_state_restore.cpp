// Restoring the last session: nothing in the model changes until the state file and the song file
// have both been read and decoded.
#include "persistence/boot_state_restore.hpp"

#include "persistence/project_bundle.hpp"
#include "persistence/project_library.hpp"
#include "persistence/utf8_text.hpp"
#include "persistence/whole_file.hpp"
#include "state/screen_table.hpp"

namespace quillmoth::persistence {

// Restores a session in stages: the state file is read, checked as UTF-8 and parsed, then the
// project folder it names is read, and each stage returns at once on failure. Only after the last
// of them is the model written, the project first and the navigation second, so the cursors from
// the file have the last word. The failure paths also record which file was at fault in the shared
// DamagedFiles.
void apply_boot_state_navigation(state::TrackerModel& model, const BootStateToml& boot) {
    model.active_screen = boot.active_screen;
    model.active_track = boot.active_track;
    model.active_chain = boot.active_chain;
    model.active_phrase = boot.active_phrase;
    model.active_instrument = boot.active_instrument;
    model.active_table = boot.active_table;
    model.song_cursor_row = boot.song_cursor_row;
    model.song_cursor_track = boot.song_cursor_track;
    model.chain_cursor_row = boot.chain_cursor_row;
    model.chain_cursor_col = boot.chain_cursor_col;
    model.phrase_cursor_step = boot.phrase_cursor_step;
    model.phrase_cursor_col = boot.phrase_cursor_col;
    model.inst_cursor_row = boot.inst_cursor_row;
    model.mod_cursor_row = boot.mod_cursor_row;
    model.mod_cursor_col = boot.mod_cursor_col;
    model.table_cursor_row = boot.table_cursor_row;
    model.table_cursor_col = boot.table_cursor_col;
    model.mixer_cursor_track = boot.mixer_cursor_track;
    model.mixer_cursor_row = boot.mixer_cursor_row;
    model.track_fx_cursor_row = boot.track_fx_cursor_row;
    model.global_fx_cursor_row = boot.global_fx_cursor_row;
    model.project_cursor_row = boot.project_cursor_row;
    model.theme_cursor_row = boot.theme_cursor_row;
    model.theme_cursor_col = boot.theme_cursor_col;
    // The file may hold any number; the screens index their records with these.
    state::keep_cursors_in_range(model);
}

PersistResult load_project_from_state_toml(state::TrackerModel& model, const std::filesystem::path& state_path,
                                           DamagedFiles& damaged) {
    // Covers failures of the state file itself; a song that cannot be read is noted under its own
    // path further down.
    const auto state_failure = [&](std::string text) {
        damaged.note_failed_load(state_path);
        return PersistResult::failure(std::move(text));
    };
    const auto bytes = read_whole_file(state_path, STATE_TOML_MAX_BYTES);
    if (!bytes.value) {
        return state_failure("READ STATE.TOML ERR: " + bytes.error);
    }
    const std::string text(bytes.value->begin(), bytes.value->end());
    if (!is_valid_utf8(text)) {
        return state_failure("READ STATE.TOML ERR: the file is not valid UTF-8");
    }
    const auto boot = parse_boot_state_toml(text);
    if (!boot.value) {
        return state_failure("PARSE STATE.TOML ERR: " + boot.error);
    }
    const std::filesystem::path project_folder = path_from_utf8(boot.value->last_project_dir);
    auto bundle = read_project_bundle(project_folder);
    if (!bundle.value) {
        // The state file was sound at this point, so the song file is noted instead, and the
        // bundle's error text passes through without a prefix added here.
        damaged.note_failed_load(project_folder / SONG_FILE_NAME);
        return PersistResult::failure(bundle.error);
    }
    // From here on keep_earlier_song leaves this file under its own name, because it finds it
    // among the songs in use.
    damaged.note_song_in_use(project_folder / SONG_FILE_NAME);

    // The bundle is moved from and must not be read again after this call.
    apply_project_bundle(model, std::move(*bundle.value), project_folder);
    apply_boot_state_navigation(model, *boot.value);
    // Commands queued for the previous session are dropped before the resync is requested;
    // clearing afterwards could discard the resync as well.
    model.pending_commands.clear();
    model.queue_full_audio_sync();
    // The text is built from the updated model, so it names the screen as it stands after the
    // range limits.
    return PersistResult::success("RESTORED " + model.project_name + " FROM " +
                                  utf8_from_path(project_folder / SONG_FILE_NAME) +
                                  " (SCREEN: " + std::string(state::screen_header(model.active_screen)) + ")");
}

}  // namespace quillmoth::persistence
