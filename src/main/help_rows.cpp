// The help's rows: every row of the key table and of the chord table, in their order, and the gamepad.
#include "main/help_rows.hpp"

#include "input/key_table.hpp"
#include "input/shortcut_keys.hpp"

#include <vector>

namespace quillmoth::app {

namespace {

// The pad's buttons (InputSystem::apply_button) in the words of the key rows above them.
constexpr ui::HelpRow GAMEPAD_ROWS[] = {
    {"Pad: South / West", "EDIT / OPTION"},
    {"Pad: bumpers, Select", "SHIFT"},
    {"Pad: Start", "PLAY"},
    {"Pad: North / East", "preview (East: a slice; closes a dialog)"},
    {"Pad: Shift + L3 / R3", "undo / redo (a stick click)"},
};

std::vector<ui::HelpRow> build() {
    std::vector<ui::HelpRow> rows;
    for (const auto& binding : input::key_bindings()) {
        rows.push_back({binding.keys, binding.action});
    }
    for (const auto& chord : input::shortcut_bindings()) {
        rows.push_back({chord.keys, chord.action});
    }
    rows.insert(rows.end(), std::begin(GAMEPAD_ROWS), std::end(GAMEPAD_ROWS));
    return rows;
}

}  // namespace

std::span<const ui::HelpRow> help_rows() {
    static const std::vector<ui::HelpRow> rows = build();
    return rows;
}

}  // namespace quillmoth::app
