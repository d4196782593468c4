// Screen hops with their drill-down side effects, cursor moves inside a screen and the quick selection change.
#include "state/screen_map.hpp"
#include "state/tracker_model.hpp"

#include <algorithm>

namespace quillmoth::state {

namespace {

// Cursors stop at their ends; nothing wraps.
template <typename Index>
void step_clamped(Index& value, int delta, int max) {
    value = static_cast<Index>(std::clamp(static_cast<int>(value) + delta, 0, max));
}

int vertical_delta(Direction direction) {
    return direction == Direction::Up ? -1 : direction == Direction::Down ? 1 : 0;
}

int horizontal_delta(Direction direction) {
    return direction == Direction::Left ? -1 : direction == Direction::Right ? 1 : 0;
}

bool is_vertical(Direction direction) { return direction == Direction::Up || direction == Direction::Down; }

}  // namespace

void TrackerModel::navigate_screen(Direction direction) {
    if (delete_dialog_open || browser_open) {
        return;
    }
    hex_entry_pending = false;
    const auto target = neighbors(active_screen).toward(direction);
    if (!target) {
        return;
    }

    if (*target == ScreenId::Project) {
        refresh_project_list();
    }
    switch (active_screen) {
        case ScreenId::Mixer:
            if (*target == ScreenId::Song || *target == ScreenId::TrackFx) {
                active_track = song_cursor_track = mixer_cursor_track;
            }
            break;
        case ScreenId::Song:
            if (*target == ScreenId::Mixer) {
                mixer_cursor_track = song_cursor_track;
            } else if (*target == ScreenId::Chain) {
                active_track = song_cursor_track;
                // An empty cell keeps the previous selection, so the chain screen shows what was active.
                if (const auto chain = song_chains[song_cursor_row][song_cursor_track]) {
                    active_chain = *chain;
                }
            }
            break;
        case ScreenId::TrackFx:
            if (*target == ScreenId::Mixer) {
                mixer_cursor_track = active_track;
            }
            break;
        case ScreenId::Chain:
            if (*target == ScreenId::Phrase) {
                if (const auto phrase = chains[active_chain][chain_cursor_row].phrase) {
                    active_phrase = *phrase;
                }
            }
            break;
        case ScreenId::Phrase:
            if (*target == ScreenId::Instrument) {
                if (const auto instrument = phrases[active_phrase][phrase_cursor_step].instrument) {
                    active_instrument = static_cast<std::uint8_t>(*instrument % NUM_INSTRUMENTS);
                }
            }
            break;
        case ScreenId::Instrument:
            if (*target == ScreenId::Table) {
                active_table = active_instrument;  // instrument n uses table n
            }
            break;
        default: break;
    }
    active_screen = *target;
}

void TrackerModel::move_cursor(Direction direction) {
    hex_entry_pending = false;
    switch (active_screen) {
        case ScreenId::Project:
            if (delete_dialog_open) {
                if (direction == Direction::Left) {
                    delete_choice = 0;
                } else if (direction == Direction::Right) {
                    delete_choice = 1;
                } else {
                    delete_choice = delete_choice == 0 ? 1 : 0;
                }
            } else if (browser_open) {
                switch (direction) {
                    case Direction::Up: cycle_project_slot(-1); break;
                    case Direction::Down: cycle_project_slot(+1); break;
                    case Direction::Left: browser_open = false; break;
                    case Direction::Right: load_selected_project(); break;
                }
            } else if (is_vertical(direction)) {
                step_clamped(project_cursor_row, vertical_delta(direction), 12);
            } else {
                edit_step(horizontal_delta(direction));
            }
            return;
        case ScreenId::GlobalFx:
            if (is_vertical(direction)) {
                step_clamped(global_fx_cursor_row, vertical_delta(direction), GLOBAL_FX_PARAMS - 1);
            } else {
                edit_step(horizontal_delta(direction));
            }
            return;
        case ScreenId::Mapping:
            if (is_vertical(direction)) {
                step_clamped(mapping_cursor_row, vertical_delta(direction), 11);
            } else {
                cycle_glyph_profile(horizontal_delta(direction));
            }
            return;
        default: step_cursor(direction); return;
    }
}

// The grid screens: one field per axis, moved by one and stopped at the range ends.
void TrackerModel::step_cursor(Direction direction) {
    const int dv = vertical_delta(direction);
    const int dh = horizontal_delta(direction);
    switch (active_screen) {
        case ScreenId::Theme:
            step_clamped(theme_cursor_row, dv, THEME_COLOURS);  // one past the colours: the reset row
            step_clamped(theme_cursor_col, dh, 2);
            break;
        case ScreenId::Mixer:
            step_clamped(mixer_cursor_row, dv, 5);
            step_clamped(mixer_cursor_track, dh, NUM_TRACKS - 1);
            // The mixer, song and track-effects screens share one track selection.
            if (dh != 0) {
                active_track = song_cursor_track = mixer_cursor_track;
            }
            break;
        case ScreenId::Song:
            step_clamped(song_cursor_row, dv, NUM_SONG_ROWS - 1);
            step_clamped(song_cursor_track, dh, NUM_TRACKS - 1);
            if (dh != 0) {
                active_track = mixer_cursor_track = song_cursor_track;
            }
            break;
        case ScreenId::Chain:
            step_clamped(chain_cursor_row, dv, CHAIN_ROWS - 1);
            step_clamped(chain_cursor_col, dh, 1);
            break;
        case ScreenId::Phrase:
            step_clamped(phrase_cursor_step, dv, PHRASE_STEPS - 1);
            step_clamped(phrase_cursor_col, dh, 8);
            break;
        case ScreenId::Instrument:
            step_clamped(inst_cursor_row, dv, INSTRUMENT_SCALAR_FIELDS - 1);
            step_clamped(active_instrument, dh, NUM_INSTRUMENTS - 1);
            break;
        case ScreenId::Table:
            step_clamped(table_cursor_row, dv, TABLE_ROWS - 1);
            step_clamped(table_cursor_col, dh, 7);
            break;
        case ScreenId::TrackFx:
            step_clamped(track_fx_cursor_row, dv, TRACK_FX_PARAMS - 1);
            step_clamped(active_track, dh, NUM_TRACKS - 1);
            if (dh != 0) {
                song_cursor_track = mixer_cursor_track = active_track;
            }
            break;
        case ScreenId::Modulators:
            step_clamped(mod_cursor_row, dv, NUM_MODULATORS - 1);
            step_clamped(mod_cursor_col, dh, MODULATOR_BYTES - 1);
            break;
        default: break;
    }
}

void TrackerModel::opt_direction(Direction direction) {
    hex_entry_pending = false;
    const int delta = direction == Direction::Up     ? 16
                      : direction == Direction::Down ? -16
                                                     : horizontal_delta(direction);
    switch (active_screen) {
        case ScreenId::Chain: step_clamped(active_chain, delta, NUM_CHAINS - 1); break;
        case ScreenId::Phrase: step_clamped(active_phrase, delta, NUM_PHRASES - 1); break;
        case ScreenId::Instrument:
        case ScreenId::Modulators: step_clamped(active_instrument, delta, NUM_INSTRUMENTS - 1); break;
        case ScreenId::Table: step_clamped(active_table, delta, NUM_TABLES - 1); break;
        default: break;
    }
}

}  // namespace quillmoth::state
