// Keyboard dispatch: physical key events to held controls and model actions, and the hexadecimal key map.
#pragma once

#include <SDL_scancode.h>

#include <cstdint>
#include <optional>

struct SDL_KeyboardEvent;

namespace quillmoth::state {
class TrackerModel;
}

namespace quillmoth::input {

class InputSystem;

// One key event. Keys are identified by physical position (SDL scancodes, the USB HID key positions of
// the US layout), never by the character the active layout produces.
struct KeyEvent {
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    bool pressed = false;  // false: released
    bool repeat = false;   // an auto-repeat of a key still held
    // Ctrl or GUI (Super, Windows, Command) was held: the desktop's shortcut modifiers. Alt is not one of
    // them; it is the option control.
    bool shortcut_modifier = false;
    // Shift and Alt as the event reports them, for telling the Ctrl chords apart.
    bool shift_modifier = false;
    bool alt_modifier = false;
};

// SDL_KEYDOWN gives a press, SDL_KEYUP a release; the modifier state comes with the event.
KeyEvent key_event_from_sdl(const SDL_KeyboardEvent& event);

// 0-9 of the main row and of the keypad give 0-9, A-F give 10-15; every other key gives nothing.
std::optional<std::uint8_t> keycode_to_hex(SDL_Scancode scancode);

// Updates the held flags and runs the key's action on the model. Returns true when the caller must now
// flush the model's engine commands and the MIDI output and redraw: after every press or release of a key
// the editor uses, except a release of Y or Escape and a Y or Escape press that found nothing to act on.
// With a shortcut modifier held, a press of a letter or digit key does nothing (and returns false): no
// digit is typed and no letter command or letter control (Z, X) acts. Every other key, and every release,
// behaves as without the modifier.
[[nodiscard]] bool handle_key_event(InputSystem& input, state::TrackerModel& model, const KeyEvent& event);

}  // namespace quillmoth::input
