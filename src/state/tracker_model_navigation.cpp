// Screen hops with their drill-down side effects, cursor moves inside a screen and the quick selection change.
#include "state/screen_map.hpp"
#include "state/screen_table.hpp"
#include "state/tracker_model.hpp"

#include <algorithm>

namespace quillmoth::state {

namespace {

// Cursors stop at their ends (0 and count - 1); nothing wraps.
template <typename Index>
void step_clamped(Index& value, int delta, std::size_t count) {
    // The sum is made in int so that stepping below 0 goes negative and is clamped, where an
    // unsigned index would wrap. With a count of 128, 120 + 16 gives 127 and 5 - 16 gives 0. The
    // count must be at least 1, as std::clamp needs its low bound not to exceed the high one.
    value = static_cast<Index>(std::clamp(static_cast<int>(value) + delta, 0, static_cast<int>(count) - 1));
}

// Up is negative because row 0 is the first row. Sideways directions give 0.
int vertical_delta(Direction direction) {
    return direction == Direction::Up ? -1 : direction == Direction::Down ? 1 : 0;
}

int horizontal_delta(Direction direction) {
    return direction == Direction::Left ? -1 : direction == Direction::Right ? 1 : 0;
}

bool is_vertical(Direction direction) { return direction == Direction::Up || direction == Direction::Down; }

// Option + Up / Down page through the selection by sixteen.
constexpr int SELECTION_PAGE = 16;

// While the delete dialog is open the directions pick its button; while the browser is open they step
// through the saved projects, close the browser or load the selection.
void move_in_project_dialog(TrackerModel& m, Direction direction) {
    // Tested first, so the delete dialog takes the directions even if the browser is open as well.
    if (m.delete_dialog_open) {
        if (direction == Direction::Left) {
            m.delete_choice = 0;
        } else if (direction == Direction::Right) {
            m.delete_choice = 1;
        } else {
            // With two choices, Up and Down both switch to the other one.
            m.delete_choice = m.delete_choice == 0 ? 1 : 0;
        }
        return;
    }
    switch (direction) {
        case Direction::Up: m.cycle_project_slot(-1); break;
        case Direction::Down: m.cycle_project_slot(+1); break;
        case Direction::Left: m.browser_open = false; break;
        case Direction::Right: m.load_selected_project(); break;
    }
}

}  // namespace

// Carries the cursor of the screen being left into the selection of the screen being entered, then
// switches. An open dialog or browser blocks the hop.
void TrackerModel::navigate_screen(Direction direction) {
    if (delete_dialog_open || browser_open) {
        return;
    }
    // Dropped before the neighbour is looked up, so a hop towards a side with no screen ends a
    // pending hex entry too.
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
                // The song cursor, the mixer cursor and the active track are set together, so the
                // next screen opens on the strip that was selected.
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
                // A chain row without a phrase leaves the active phrase as it was.
                if (const auto phrase = chains[active_chain][chain_cursor_row].phrase) {
                    active_phrase = *phrase;
                }
            }
            break;
        case ScreenId::Phrase:
            if (*target == ScreenId::Instrument) {
                if (const auto instrument = phrases[active_phrase][phrase_cursor_step].instrument) {
                    // The step may hold a number beyond the last instrument; the modulo keeps the
                    // selection a valid index.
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
    // Switched last, because the cases above depend on the screen being left.
    active_screen = *target;
}

// Up and Down always move the row; what Left and Right do is chosen by the screen's table entry.
// The fields are pointers to members, so one routine serves every screen.
void TrackerModel::move_cursor(Direction direction) {
    hex_entry_pending = false;
    if (active_screen == ScreenId::Project && (delete_dialog_open || browser_open)) {
        move_in_project_dialog(*this, direction);
        return;
    }
    const ScreenTable& table = screen_table(active_screen);
    if (is_vertical(direction)) {
        step_clamped(this->*table.rows.field, vertical_delta(direction), table.rows.count);
        return;
    }
    const int delta = horizontal_delta(direction);
    switch (table.sideways) {
        case Sideways::Column:
            step_clamped(this->*table.columns.field, delta, table.columns.count);
            if (table.shares_track) {
                // On screens whose columns are tracks, the other track cursors follow at once, not
                // only at the next hop.
                active_track = song_cursor_track = mixer_cursor_track = this->*table.columns.field;
            }
            break;
        // The selection field is used here without a null test, so a table entry that chooses this
        // mode must name one.
        case Sideways::Selection: step_clamped(this->*table.selection.field, delta, table.selection.count); break;
        case Sideways::EditValue: edit_step(delta); break;
        case Sideways::GlyphProfile: cycle_glyph_profile(delta); break;
    }
}

// Pages the screen's selection directly, without moving the cursor. Up adds here, whereas in
// move_cursor it goes towards row 0: from 0x20, Up gives 0x30 and Right gives 0x21, if the count
// allows.
void TrackerModel::opt_direction(Direction direction) {
    hex_entry_pending = false;
    const SelectionAxis& selection = screen_table(active_screen).selection;
    // Screens with nothing to select have a null field, which must be caught before it is
    // dereferenced below.
    if (selection.field == nullptr) {
        return;
    }
    const int delta = direction == Direction::Up     ? SELECTION_PAGE
                      : direction == Direction::Down ? -SELECTION_PAGE
                                                     : horizontal_delta(direction);
    step_clamped(this->*selection.field, delta, selection.count);
}

}  // namespace quillmoth::state
