// The key table: every key the editor answers, what it holds and does, and how the help names it.
#pragma once

#include <SDL_scancode.h>

#include <span>

namespace quillmoth::state {
class TrackerModel;
}

namespace quillmoth::input {

class InputSystem;
struct KeyEvent;

// One row of the table. The dispatch runs the first row whose `matches` takes the key; the help overlay
// and the README list the same rows, so the reference cannot drift from what the keys do.
struct KeyBinding {
    bool (*matches)(SDL_Scancode scancode) = nullptr;
    const char* keys = "";    // as the help shows it
    const char* action = "";  // as the help shows it
    // Updates the held flags and runs the action; returns whether the key counts as handled (flush and
    // redraw follow).
    bool (*handle)(InputSystem& input, state::TrackerModel& model, const KeyEvent& event) = nullptr;
};

std::span<const KeyBinding> key_bindings();

// The row for a key, or null for a key the editor does not use.
const KeyBinding* find_key_binding(SDL_Scancode scancode);

}  // namespace quillmoth::input
