// Restoring the last session: nothing in the model changes until the state file and the song file
// have both been read and decoded.
#include "persistence/boot_state_restore.hpp"

#include "persistence/project_bundle.hpp"
#include "persistence/project_library.hpp"
#include "persistence/utf8_text.hpp"
#include "persistence/whole_file.hpp"

#include <algorithm>

namespace quillmoth::persistence {

void apply_boot_state_navigation(state::TrackerModel& model, const BootStateToml& boot) {
    const auto at_most = [](std::size_t value, std::size_t limit) { return std::min(value, limit); };
    model.active_screen = boot.active_screen;
    model.active_track = at_most(boot.active_track, 15);
    model.active_chain = boot.active_chain;
    model.active_phrase = boot.active_phrase;
    model.active_instrument = std::min<std::uint8_t>(boot.active_instrument, 63);
    model.active_table = std::min<std::uint8_t>(boot.active_table, 63);
    model.song_cursor_row = at_most(boot.song_cursor_row, 31);
    model.song_cursor_track = at_most(boot.song_cursor_track, 15);
    model.chain_cursor_row = at_most(boot.chain_cursor_row, 15);
    model.chain_cursor_col = boot.chain_cursor_col == 0 ? 0 : 1;
    model.phrase_cursor_step = at_most(boot.phrase_cursor_step, 15);
    model.phrase_cursor_col = at_most(boot.phrase_cursor_col, 8);
    model.inst_cursor_row = at_most(boot.inst_cursor_row, 14);
    model.mod_cursor_row = at_most(boot.mod_cursor_row, 3);
    model.mod_cursor_col = at_most(boot.mod_cursor_col, 4);
    model.table_cursor_row = at_most(boot.table_cursor_row, 15);
    model.table_cursor_col = at_most(boot.table_cursor_col, 7);
    model.mixer_cursor_track = at_most(boot.mixer_cursor_track, 15);
    model.mixer_cursor_row = at_most(boot.mixer_cursor_row, 5);
    model.track_fx_cursor_row = at_most(boot.track_fx_cursor_row, 11);
    model.global_fx_cursor_row = at_most(boot.global_fx_cursor_row, 11);
    model.project_cursor_row = at_most(boot.project_cursor_row, 12);
    model.theme_cursor_row = at_most(boot.theme_cursor_row, 8);
    model.theme_cursor_col = at_most(boot.theme_cursor_col, 2);
}

PersistResult load_project_from_state_toml(state::TrackerModel& model, const std::filesystem::path& state_path) {
    const auto bytes = read_whole_file(state_path);
    if (!bytes.value) {
        return PersistResult::failure("READ STATE.TOML ERR: " + bytes.error);
    }
    const std::string text(bytes.value->begin(), bytes.value->end());
    if (!is_valid_utf8(text)) {
        return PersistResult::failure("READ STATE.TOML ERR: the file is not valid UTF-8");
    }
    const auto boot = parse_boot_state_toml(text);
    if (!boot.value) {
        return PersistResult::failure("PARSE STATE.TOML ERR: " + boot.error);
    }
    const std::filesystem::path project_folder = path_from_utf8(boot.value->last_project_dir);
    auto bundle = read_project_bundle(project_folder);
    if (!bundle.value) {
        return PersistResult::failure(bundle.error);
    }

    apply_project_bundle(model, std::move(*bundle.value), project_folder);
    apply_boot_state_navigation(model, *boot.value);
    model.pending_commands.clear();
    model.queue_full_audio_sync();
    return PersistResult::success("RESTORED " + model.project_name + " FROM " +
                                  utf8_from_path(project_folder / SONG_FILE_NAME) +
                                  " (SCREEN: " + std::string(state::screen_header(model.active_screen)) + ")");
}

}  // namespace quillmoth::persistence
