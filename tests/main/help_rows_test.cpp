// The F1 help lists every row of the key dispatch's tables, and any key closes it.
#include "main/help_rows.hpp"
#include "input/input_system.hpp"
#include "input/key_table.hpp"
#include "input/keyboard_dispatch.hpp"
#include "input/shortcut_keys.hpp"
#include "state/tracker_model.hpp"
#include "ui/tracker_ui.hpp"

#include "support/recording_painter.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace quillmoth::app {
namespace {

// The expected texts come from the tables that the key dispatch itself uses, so a binding added
// there but not shown in the help fails here without a change to this test.
TEST(HelpOverlay, ListsEveryKeyOfTheDispatchTablesAndTheEffectCommands) {
    auto model = std::make_unique<state::TrackerModel>();
    model->help_open = true;
    ui::RecordingPainter painter{ui::Rect{0, 0, 1280, 800}};
    ui::UiFrameInputs inputs;
    inputs.help_rows = help_rows();
    ui::draw_tracker_ui(painter, ui::Rect{0, 0, 1280, 800}, *model, inputs);
    for (const auto& binding : input::key_bindings()) {
        EXPECT_TRUE(painter.find_text(binding.keys)) << binding.keys;
        EXPECT_TRUE(painter.find_text(binding.action)) << binding.action;
    }
    // For chords only the keys are looked up, not what they do.
    for (const auto& chord : input::shortcut_bindings()) {
        EXPECT_TRUE(painter.find_text(chord.keys)) << chord.keys;
    }
    // Effect commands share rows in pairs, so these strings depend on the exact spacing between
    // columns.
    EXPECT_TRUE(painter.find_text("0 ARP   1 PIT"));
    EXPECT_TRUE(painter.find_text("E REV   F KIL"));
    EXPECT_TRUE(painter.find_text("MD MODULATORS"));
}

// The phrase screen is active so that a key leaking through the overlay could leave a note behind.
// The closing press still counts as handled, yet it must change neither the phrase nor the
// held-key state.
TEST(HelpOverlay, F1OpensItAndAnyKeyClosesItWithoutActing) {
    auto model = std::make_unique<state::TrackerModel>();
    model->active_screen = state::ScreenId::Phrase;
    input::InputSystem keys;
    EXPECT_TRUE(input::handle_key_event(keys, *model, input::KeyEvent{.scancode = SDL_SCANCODE_F1, .pressed = true}));
    EXPECT_TRUE(model->help_open);
    EXPECT_TRUE(input::handle_key_event(keys, *model, input::KeyEvent{.scancode = SDL_SCANCODE_Z, .pressed = true}));
    EXPECT_FALSE(model->help_open);
    EXPECT_FALSE(model->phrases[0][0].note) << "the closing key taps nothing in";
    EXPECT_FALSE(keys.edit_held);
}

}  // namespace
}  // namespace quillmoth::app
