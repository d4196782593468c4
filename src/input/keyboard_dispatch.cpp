// The key table: which held control each key maintains and what a press or release does to the model.
#include "input/keyboard_dispatch.hpp"

#include "input/input_system.hpp"
#include "state/tracker_model.hpp"

#include <SDL_events.h>

namespace quillmoth::input {

using state::Direction;
using state::TrackerModel;

namespace {

// The keys that type a character: main-row and keypad digits and the letters. SDL numbers each of the
// three groups without gaps.
bool is_letter_or_digit(SDL_Scancode scancode) {
    return (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) ||
           (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) ||
           (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0);
}

}  // namespace

KeyEvent key_event_from_sdl(const SDL_KeyboardEvent& event) {
    return KeyEvent{.scancode = event.keysym.scancode,
                    .pressed = event.type == SDL_KEYDOWN,
                    .repeat = event.repeat != 0,
                    .shortcut_modifier = (event.keysym.mod & (KMOD_CTRL | KMOD_GUI)) != 0};
}

std::optional<std::uint8_t> keycode_to_hex(SDL_Scancode scancode) {
    // SDL numbers the main row 1..9 then 0, and the keypad the same way, so 0 is handled apart.
    if (scancode == SDL_SCANCODE_0 || scancode == SDL_SCANCODE_KP_0)
        return 0;
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
        return static_cast<std::uint8_t>(1 + (scancode - SDL_SCANCODE_1));
    }
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
        return static_cast<std::uint8_t>(1 + (scancode - SDL_SCANCODE_KP_1));
    }
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_F) {
        return static_cast<std::uint8_t>(10 + (scancode - SDL_SCANCODE_A));
    }
    return std::nullopt;
}

bool handle_key_event(InputSystem& input, TrackerModel& model, const KeyEvent& event) {
    const bool pressed = event.pressed;
    // Once-only actions run on a fresh press; repeat actions on every press, auto-repeats included.
    const bool once = pressed && !event.repeat;

    // Ctrl+C, Ctrl+S or Super+L is a desktop shortcut the hand reaches for out of habit: it must not
    // write a note-off, save or slice. Releases still go through, so a control or note held before the
    // modifier went down is let go as usual.
    if (pressed && event.shortcut_modifier && is_letter_or_digit(event.scancode)) {
        return false;
    }

    switch (event.scancode) {
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT: input.shift_held = pressed; return true;
        case SDL_SCANCODE_Z:
        case SDL_SCANCODE_RETURN: input.edit_control(pressed, model, event.repeat); return true;
        case SDL_SCANCODE_X:
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT: input.option_control(pressed, model, event.repeat); return true;
        case SDL_SCANCODE_SPACE: input.play_control(pressed, model, event.repeat); return true;
        case SDL_SCANCODE_UP: input.direction_control(Direction::Up, pressed, model); return true;
        case SDL_SCANCODE_DOWN: input.direction_control(Direction::Down, pressed, model); return true;
        case SDL_SCANCODE_LEFT: input.direction_control(Direction::Left, pressed, model); return true;
        case SDL_SCANCODE_RIGHT: input.direction_control(Direction::Right, pressed, model); return true;
        case SDL_SCANCODE_BACKSPACE:
        case SDL_SCANCODE_DELETE:
            if (pressed)
                model.clear_cell();
            return true;
        case SDL_SCANCODE_G:
            if (once)
                model.cycle_glyph_profile(+1);
            return true;
        case SDL_SCANCODE_L:
            if (once)
                model.auto_slice_sampler_to_phrase();
            return true;
        case SDL_SCANCODE_M:
            if (once) {
                model.trigger_virtual_midi_input();
            } else if (!pressed) {
                model.release_virtual_midi_input();
            }
            return true;
        case SDL_SCANCODE_N:
            if (once) {
                if (model.delete_dialog_open) {
                    model.delete_dialog_open = false;
                } else {
                    model.create_new_project();
                }
            }
            return true;
        case SDL_SCANCODE_O:
            if (once)
                model.trigger_instrument_preview(true);
            return true;
        case SDL_SCANCODE_P:
            if (once)
                model.trigger_instrument_preview(input.shift_held);
            return true;
        case SDL_SCANCODE_R:
            if (once)
                model.toggle_mic_recording();
            return true;
        case SDL_SCANCODE_S:
            if (once)
                model.save_project();
            return true;
        case SDL_SCANCODE_W:
            if (once)
                model.run_offline_export();
            return true;
        case SDL_SCANCODE_Y:
            // Without the dialog Y is an ordinary unused key.
            if (pressed && model.delete_dialog_open) {
                if (once)
                    model.confirm_delete_project();
                return true;
            }
            return false;
        case SDL_SCANCODE_ESCAPE:
            if (pressed && (model.delete_dialog_open || model.browser_open)) {
                if (once)
                    close_overlay(model);
                return true;
            }
            return false;
        default: break;
    }

    const auto digit = keycode_to_hex(event.scancode);
    if (!digit) {
        return false;
    }
    // Digits type only with shift and option released, so a held modifier never writes a cell by accident.
    if (pressed && !input.shift_held && !input.option_held) {
        model.input_hex_nibble(*digit);
    }
    return true;
}

}  // namespace quillmoth::input
