// BootStateToml: state.toml, the last saved project folder and every cursor, as 25 flat TOML keys.
#pragma once

#include "persistence/persist_result.hpp"
#include "state/song_records.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmoth::persistence {

// The largest state.toml worth reading. The longest this program writes is about 1.2 kB (the folder
// path "projects/" with a 255-character folder name, the longest screen name, every cursor at 20
// digits); 8 KiB also holds a folder path edited by hand to the 4096 bytes a path may have.
inline constexpr std::size_t STATE_TOML_MAX_BYTES = 8192;

// Values as stored; the clamps to each cursor's range are applied when they reach the model.
struct BootStateToml {
    std::string last_project_dir;  // projects root joined with the folder name, e.g. "projects/SONG_01"
    state::ScreenId active_screen = state::ScreenId::Song;
    std::size_t active_track = 0;
    std::uint8_t active_chain = 0;
    std::uint8_t active_phrase = 0;
    std::uint8_t active_instrument = 0;
    std::uint8_t active_table = 0;
    std::size_t song_cursor_row = 0;
    std::size_t song_cursor_track = 0;
    std::size_t chain_cursor_row = 0;
    std::size_t chain_cursor_col = 0;
    std::size_t phrase_cursor_step = 0;
    std::size_t phrase_cursor_col = 0;
    std::size_t inst_cursor_row = 0;
    std::size_t mod_cursor_row = 0;
    std::size_t mod_cursor_col = 0;
    std::size_t table_cursor_row = 0;
    std::size_t table_cursor_col = 0;
    std::size_t mixer_cursor_track = 0;
    std::size_t mixer_cursor_row = 0;
    std::size_t track_fx_cursor_row = 0;
    std::size_t global_fx_cursor_row = 0;
    std::size_t project_cursor_row = 0;
    std::size_t theme_cursor_row = 0;
    std::size_t theme_cursor_col = 0;
};

// One `key = value` line per key, in the order of BootStateToml's fields. Fails (error text without prefix) when
// the folder path is not valid UTF-8, which TOML cannot hold.
Decoded<std::string> render_boot_state_toml(const BootStateToml& state);

// Every key is required; bytes must be 0-255, words non-negative, the screen one of the exact
// variant names. Unknown keys are ignored. Error texts carry no prefix.
Decoded<BootStateToml> parse_boot_state_toml(std::string_view text);

}  // namespace quillmoth::persistence
