// The Ctrl chords and what each runs on the model.
#include "input/shortcut_keys.hpp"

#include "input/keyboard_dispatch.hpp"
#include "state/tracker_model.hpp"

#include <array>

namespace quillmoth::input {

using state::ClipScope;
using state::TrackerModel;

namespace {

// Turns a Ctrl chord into a model operation through one constant table. find_shortcut picks the
// row and leaves running it to the caller, so a lookup changes nothing. shortcut_bindings exposes
// the same rows, with their help texts, in table order; the table is static, so the pointer and
// the span stay valid.
constexpr auto SHIFT = ChordModifiers::Shift;
constexpr auto ALT = ChordModifiers::Alt;
constexpr auto NONE = ChordModifiers::None;

// The size is written out: a row too many fails to compile, but a row removed without lowering it
// leaves a default entry whose run is null.
const std::array<ShortcutBinding, 10> SHORTCUTS = {{
    {SDL_SCANCODE_Z, NONE, "Ctrl+Z", "undo the last change to the song", [](TrackerModel& m) { m.undo(); }},
    {SDL_SCANCODE_Z, SHIFT, "Ctrl+Shift+Z", "redo", [](TrackerModel& m) { m.redo(); }},
    {SDL_SCANCODE_Y, NONE, "Ctrl+Y", "redo", [](TrackerModel& m) { m.redo(); }},
    {SDL_SCANCODE_C, NONE, "Ctrl+C", "copy the cell", [](TrackerModel& m) { m.copy_selection(ClipScope::Cell); }},
    {SDL_SCANCODE_V, NONE, "Ctrl+V", "paste the cell", [](TrackerModel& m) { m.paste_selection(ClipScope::Cell); }},
    {SDL_SCANCODE_C, SHIFT, "Ctrl+Shift+C", "copy the row (song row, chain row, phrase step, table row)",
     [](TrackerModel& m) { m.copy_selection(ClipScope::Row); }},
    {SDL_SCANCODE_V, SHIFT, "Ctrl+Shift+V", "paste the row",
     [](TrackerModel& m) { m.paste_selection(ClipScope::Row); }},
    {SDL_SCANCODE_C, ALT, "Ctrl+Alt+C", "copy the whole chain, phrase, table or instrument",
     [](TrackerModel& m) { m.copy_selection(ClipScope::Record); }},
    {SDL_SCANCODE_V, ALT, "Ctrl+Alt+V", "paste the whole record",
     [](TrackerModel& m) { m.paste_selection(ClipScope::Record); }},
    {SDL_SCANCODE_D, NONE, "Ctrl+D", "clone the chain or phrase under the cursor into the first unused number",
     [](TrackerModel& m) { m.clone_under_cursor(); }},
}};

}  // namespace

std::span<const ShortcutBinding> shortcut_bindings() { return SHORTCUTS; }

const ShortcutBinding* find_shortcut(const KeyEvent& event) {
    if (!event.shortcut_modifier) {
        return nullptr;
    }
    const ChordModifiers with = event.shift_modifier ? SHIFT : event.alt_modifier ? ALT : NONE;
    // Without this test Shift would win above, and Ctrl+Shift+Alt+C would copy the row as
    // Ctrl+Shift+C does.
    if (event.shift_modifier && event.alt_modifier) {
        return nullptr;
    }
    // The modifier must match too, so Ctrl+Alt+Z selects nothing.
    for (const auto& binding : SHORTCUTS) {
        if (binding.scancode == event.scancode && binding.with == with) {
            return &binding;
        }
    }
    return nullptr;
}

}  // namespace quillmoth::input
