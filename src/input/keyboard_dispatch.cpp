// Key events into the key table: the overlay and the Ctrl chords first, then the key's row, and the note an edit lets the user hear.
#include "input/keyboard_dispatch.hpp"

#include "input/input_system.hpp"
#include "input/key_table.hpp"
#include "input/shortcut_keys.hpp"
#include "state/tracker_model.hpp"

#include <SDL_events.h>

namespace quillmoth::input {

using state::TrackerModel;

namespace {

// The keys that type a character: main-row and keypad digits and the letters. SDL numbers each of the
// three groups without gaps.
bool is_letter_or_digit(SDL_Scancode scancode) {
    return (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) ||
           (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) ||
           (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0);
}

bool dispatch_key(InputSystem& input, TrackerModel& model, const KeyEvent& event);

}  // namespace

KeyEvent key_event_from_sdl(const SDL_KeyboardEvent& event) {
    return KeyEvent{.scancode = event.keysym.scancode,
                    .pressed = event.type == SDL_KEYDOWN,
                    .repeat = event.repeat != 0,
                    .shortcut_modifier = (event.keysym.mod & (KMOD_CTRL | KMOD_GUI)) != 0,
                    .shift_modifier = (event.keysym.mod & KMOD_SHIFT) != 0,
                    .alt_modifier = (event.keysym.mod & KMOD_ALT) != 0};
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
    if (!event.pressed) {
        input.release_entry_preview(model, false, static_cast<int>(event.scancode));
    }
    // Only a note this key's edit offers is heard, never one an earlier path left behind.
    model.entry_preview.reset();
    const bool handled = dispatch_key(input, model, event);
    if (event.pressed) {
        input.take_entry_preview(model, false, static_cast<int>(event.scancode));
    }
    return handled;
}

namespace {

bool dispatch_key(InputSystem& input, TrackerModel& model, const KeyEvent& event) {
    const bool pressed = event.pressed;
    // Once-only actions run on a fresh press; repeat actions on every press, auto-repeats included.
    const bool once = pressed && !event.repeat;

    // The help overlay takes the press of any key to close it; releases still reach their controls.
    if (pressed && model.help_open) {
        if (once)
            model.help_open = false;
        return true;
    }
    if (pressed && event.shortcut_modifier) {
        if (const ShortcutBinding* shortcut = find_shortcut(event)) {
            if (once)
                shortcut->run(model);
            return true;
        }
    }

    // Ctrl+C, Ctrl+S or Super+L is a desktop shortcut the hand reaches for out of habit: it must not
    // write a note-off, save or slice. Releases still go through, so a control or note held before the
    // modifier went down is let go as usual.
    if (pressed && event.shortcut_modifier && is_letter_or_digit(event.scancode)) {
        return false;
    }

    const KeyBinding* binding = find_key_binding(event.scancode);
    return binding != nullptr && binding->handle(input, model, event);
}

}  // namespace

}  // namespace quillmoth::input
