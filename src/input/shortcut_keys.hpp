// The shortcut chords: Ctrl (or Super) with a letter, for undo, redo, copy, paste and clone.
#pragma once

#include <SDL_scancode.h>

#include <span>

namespace quillmoth::state {
class TrackerModel;
}

namespace quillmoth::input {

struct KeyEvent;

// Which modifiers besides Ctrl the chord needs; a chord matches only with exactly these.
enum class ChordModifiers : unsigned char { None, Shift, Alt };

struct ShortcutBinding {
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    ChordModifiers with = ChordModifiers::None;
    const char* keys = "";    // as the help shows it
    const char* action = "";  // as the help shows it
    void (*run)(state::TrackerModel& model) = nullptr;
};

// Every chord the dispatch answers, in the order the help lists them.
std::span<const ShortcutBinding> shortcut_bindings();

// The binding a press with Ctrl or Super held selects, or null.
const ShortcutBinding* find_shortcut(const KeyEvent& event);

}  // namespace quillmoth::input
