// Steam Input into the model: the glyph profile the user steps, and the events of one controller poll.
#include "state/tracker_model.hpp"

#include <optional>

namespace quillmoth::state {

namespace {

// A poll's direction code is the model's Direction value; anything else (NO_DIRECTION) is none.
std::optional<Direction> direction_of(std::uint8_t code) {
    if (code > static_cast<std::uint8_t>(Direction::Right)) {
        return std::nullopt;
    }
    return static_cast<Direction>(code);
}

}  // namespace

void TrackerModel::cycle_glyph_profile(int step) { steam_input.cycle_glyph_profile(step >= 1); }

void TrackerModel::apply_steam_input_poll(const steam::SteamInputPoll& poll) {
    if (poll.play_pressed) {
        toggle_transport();
    }
    // The chord is the edit press made with option held: it clears, exactly as on the keyboard.
    if (poll.clear_chord) {
        clear_cell();
    } else if (poll.edit_pressed) {
        tap_edit();
    }
    // The edit tap above works on the cell the cursor was on when the buttons went down, before any move.
    if (const auto direction = direction_of(poll.shift_direction)) {
        navigate_screen(*direction);
    } else if (const auto edit = direction_of(poll.edit_direction)) {
        edit_direction(*edit);
    } else if (const auto option = direction_of(poll.opt_direction)) {
        opt_direction(*option);
    } else if (const auto plain = direction_of(poll.plain_direction)) {
        move_cursor(*plain);
    }
    if (poll.preview_pressed) {
        trigger_instrument_preview(poll.preview_with_shift);
    }
    if (poll.step_slice_pressed) {
        trigger_instrument_preview(true);
    }
    if (poll.new_project_pressed) {
        create_new_project();
    }
    if (poll.save_project_pressed) {
        save_project();
    }
    if (poll.export_audio_pressed) {
        run_offline_export();
    }
}

}  // namespace quillmoth::state
