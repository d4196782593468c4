// The rows of the key table and the actions behind them.
#include "input/key_table.hpp"

#include "input/input_system.hpp"
#include "input/keyboard_dispatch.hpp"
#include "state/tracker_model.hpp"

namespace quillmoth::input {

using state::Direction;
using state::TrackerModel;

namespace {

// Maps physical keys to actions through an ordered table whose rows pair a matcher with a handler.
// find_key_binding returns the first row that takes a scancode, and the dispatcher then calls its
// handler with the input system, the model and the event. Handlers for held controls pass presses
// and releases to the InputSystem, whose flags the gamepad shares; the others act on the model
// directly. The returned bool says whether the key was handled, even if nothing ran, as on most
// releases.
template <SDL_Scancode... Keys>
bool any_of(SDL_Scancode scancode) {
    return ((scancode == Keys) || ...);
}

// True for the first press only, so actions guarded by it do not run again while the key stays
// down.
bool once(const KeyEvent& e) { return e.pressed && !e.repeat; }

bool hold_shift(InputSystem& input, TrackerModel&, const KeyEvent& e) {
    input.shift_held = e.pressed;
    return true;
}
// The repeat mark goes along so that a held key keeps the edit flag set without tapping the cell
// again.
bool edit(InputSystem& input, TrackerModel& m, const KeyEvent& e) {
    input.edit_control(e.pressed, m, e.repeat);
    return true;
}
bool option(InputSystem& input, TrackerModel& m, const KeyEvent& e) {
    input.option_control(e.pressed, m, e.repeat);
    return true;
}
bool play(InputSystem& input, TrackerModel& m, const KeyEvent& e) {
    input.play_control(e.pressed, m, e.repeat);
    return true;
}
// Right is the fallback for every other scancode, which works because the arrow row matches just
// the four arrow keys.
Direction arrow_direction(SDL_Scancode scancode) {
    switch (scancode) {
        case SDL_SCANCODE_UP: return Direction::Up;
        case SDL_SCANCODE_DOWN: return Direction::Down;
        case SDL_SCANCODE_LEFT: return Direction::Left;
        default: return Direction::Right;
    }
}
// No repeat mark is passed on, so each auto-repeat counts as another step and a held arrow keeps
// moving.
bool arrow(InputSystem& input, TrackerModel& m, const KeyEvent& e) {
    input.direction_control(arrow_direction(e.scancode), e.pressed, m);
    return true;
}
bool clear(InputSystem&, TrackerModel& m, const KeyEvent& e) {
    // Tests the press alone and not once, so auto-repeats clear again.
    if (e.pressed)
        m.clear_cell();
    return true;
}
bool glyphs(InputSystem&, TrackerModel& m, const KeyEvent& e) {
    if (once(e))
        m.cycle_glyph_profile(+1);
    return true;
}
bool slice(InputSystem&, TrackerModel& m, const KeyEvent& e) {
    if (once(e))
        m.auto_slice_sampler_to_phrase();
    return true;
}
// Three cases: a fresh press starts the note, the release ends it, and an auto-repeat falls
// through both tests, so holding the key does not retrigger it.
bool midi_note(InputSystem&, TrackerModel& m, const KeyEvent& e) {
    if (once(e)) {
        m.trigger_virtual_midi_input();
    } else if (!e.pressed) {
        m.release_virtual_midi_input();
    }
    return true;
}
bool new_project(InputSystem&, TrackerModel& m, const KeyEvent& e) {
    if (once(e)) {
        // With the delete dialog open, the press only dismisses it; creating a project then takes
        // a second press.
        if (m.delete_dialog_open) {
            m.delete_dialog_open = false;
        } else {
            m.create_new_project();
        }
    }
    return true;
}
bool preview_slice(InputSystem&, TrackerModel& m, const KeyEvent& e) {
    if (once(e))
        m.trigger_instrument_preview(true);
    return true;
}
// Reads the shared held flag and not the event's own shift modifier, so a gamepad bumper held down
// also selects the slice.
bool preview(InputSystem& input, TrackerModel& m, const KeyEvent& e) {
    if (once(e))
        m.trigger_instrument_preview(input.shift_held);
    return true;
}
bool record(InputSystem&, TrackerModel& m, const KeyEvent& e) {
    if (once(e))
        m.toggle_mic_recording();
    return true;
}
bool save(InputSystem&, TrackerModel& m, const KeyEvent& e) {
    if (once(e))
        m.save_project();
    return true;
}
// Both branches need a fresh press, and shift decides between them. Repeats and releases start
// nothing but still count as handled.
bool export_song(InputSystem& input, TrackerModel& m, const KeyEvent& e) {
    if (once(e) && input.shift_held)
        m.start_song_render();  // the whole song, in the background
    else if (once(e))
        m.run_offline_export();
    return true;
}
bool confirm_delete(InputSystem&, TrackerModel& m, const KeyEvent& e) {
    // Without the dialog Y is an ordinary unused key.
    if (e.pressed && m.delete_dialog_open) {
        // A repeat arriving while the dialog is open is taken without confirming a second time.
        if (once(e))
            m.confirm_delete_project();
        return true;
    }
    return false;
}
// One fresh press closes one layer: with the dialog and the browser both open, the first closes
// the dialog and the second the browser. Repeats in between are swallowed, so holding the key does
// not close both.
bool escape(InputSystem&, TrackerModel& m, const KeyEvent& e) {
    if (e.pressed && (m.delete_dialog_open || m.browser_open)) {
        if (once(e))
            close_overlay(m);
        return true;
    }
    return false;
}
// Only opens the overlay; the dispatcher closes it before any row is consulted. When F1 itself
// closes the help, its auto-repeats do arrive here, and the fresh-press test keeps them from
// opening it again.
bool help(InputSystem&, TrackerModel& m, const KeyEvent& e) {
    if (once(e))
        m.help_open = true;
    return e.pressed;
}
// Matching through the same conversion that type_digit uses keeps the row and its handler agreed
// on which keys are digits.
bool is_hex_key(SDL_Scancode scancode) { return keycode_to_hex(scancode).has_value(); }
bool type_digit(InputSystem& input, TrackerModel& m, const KeyEvent& e) {
    // Digits type only with shift and option released, so a held modifier never writes a cell by accident.
    if (e.pressed && !input.shift_held && !input.option_held) {
        // The dereference relies on the row's matcher having found a value for this scancode. C
        // types 12 and keypad 7 types 7, and auto-repeats type the digit again.
        m.input_hex_nibble(*keycode_to_hex(e.scancode));
    }
    return true;
}

// The letters A-F come last: no command uses them, so they always reach the digits.
const KeyBinding KEY_BINDINGS[] = {
    {any_of<SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT>, "Shift", "SHIFT: hold; with an arrow hop screens", hold_shift},
    {any_of<SDL_SCANCODE_Z, SDL_SCANCODE_RETURN>, "Z / Enter",
     "EDIT: tap fills the cell; hold + arrow changes the value", edit},
    {any_of<SDL_SCANCODE_X, SDL_SCANCODE_LALT, SDL_SCANCODE_RALT>, "X / Alt",
     "OPTION: hold + arrow steps the chain, phrase, instrument or table; + EDIT clears", option},
    {any_of<SDL_SCANCODE_SPACE>, "Space", "PLAY: start or stop from the song cursor's row", play},
    {any_of<SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT>, "Arrows", "move the cursor",
     arrow},
    {any_of<SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_DELETE>, "Backspace / Delete", "clear the cell", clear},
    {any_of<SDL_SCANCODE_G>, "G", "next controller's button names", glyphs},
    {any_of<SDL_SCANCODE_L>, "L", "slice the instrument's sample across the active phrase", slice},
    {any_of<SDL_SCANCODE_M>, "M", "a simulated MIDI keyboard note", midi_note},
    {any_of<SDL_SCANCODE_N>, "N", "new project (saves first); closes the delete dialog", new_project},
    {any_of<SDL_SCANCODE_O>, "O", "preview the next slice", preview_slice},
    {any_of<SDL_SCANCODE_P>, "P", "preview the instrument (Shift: a slice)", preview},
    {any_of<SDL_SCANCODE_R>, "R", "start or stop a microphone take", record},
    {any_of<SDL_SCANCODE_S>, "S", "save the project", save},
    {any_of<SDL_SCANCODE_W>, "W", "export the song (saves first); Shift: render the whole song", export_song},
    {any_of<SDL_SCANCODE_Y>, "Y", "delete dialog: delete the project", confirm_delete},
    {any_of<SDL_SCANCODE_ESCAPE>, "Escape", "close the delete dialog or the project browser", escape},
    {any_of<SDL_SCANCODE_F1>, "F1", "this help; any key closes it", help},
    {is_hex_key, "0-9, A-F", "type a value as two hexadecimal digits", type_digit},
};

}  // namespace

std::span<const KeyBinding> key_bindings() { return KEY_BINDINGS; }

// The first match wins, so a new command row on a letter from A to F, placed above the digits row,
// would take that letter away from typing.
const KeyBinding* find_key_binding(SDL_Scancode scancode) {
    for (const KeyBinding& binding : key_bindings()) {
        if (binding.matches(scancode)) {
            // The loop binds by reference, so this points into the static table itself and stays
            // valid after the call.
            return &binding;
        }
    }
    return nullptr;
}

}  // namespace quillmoth::input
