// Held controls, direction routing and the gamepad step of the input system.
#include "input/input_system.hpp"

#include "state/tracker_model.hpp"

#include <utility>

namespace quillmoth::input {

using state::Direction;
using state::TrackerModel;

// Turns gamepad events and the control presses shared with the keyboard into calls on the tracker
// model. Each frame poll_gamepad drains the service, reduces the events to button and stick
// actions and applies them in order. Buttons set held flags or run model actions, while d-pad,
// stick and arrow keys all end in dispatch_direction, which reads the flags set by earlier
// presses, so order matters. A note offered by an edit is queued on the press and ended when the
// same button or key is released.
InputSystem::InputSystem(std::unique_ptr<GamepadService> service)
    : gamepad(std::move(service)), gamepad_connected(gamepad && gamepad->any_connected()) {}

// The tests run in order of priority, so with shift and edit both held a direction hops screens
// and leaves the value alone.
void InputSystem::dispatch_direction(Direction direction, TrackerModel& model) const {
    if (shift_held) {
        model.navigate_screen(direction);
    } else if (edit_held) {
        model.edit_direction(direction);
    } else if (option_held) {
        model.opt_direction(direction);
    } else {
        model.move_cursor(direction);
    }
}

bool InputSystem::poll_gamepad(TrackerModel& model) {
    if (!gamepad) {
        return false;
    }
    // The service appends to the buffer, so last frame's events must go first or they would be
    // applied again.
    drained_events.clear();
    gamepad->drain_events(drained_events);

    // Connections are settled while taking the events, before any action runs, as the events came.
    actions.clear();
    for (const GamepadEvent& event : drained_events) {
        switch (event.kind) {
            case GamepadEventKind::ButtonPressed: actions.emplace_back(Button{event.button, true}); break;
            case GamepadEventKind::ButtonReleased: actions.emplace_back(Button{event.button, false}); break;
            case GamepadEventKind::AxisChanged:
                if (event.axis == GamepadAxis::LeftX) {
                    actions.emplace_back(StickX{event.value});
                } else if (event.axis == GamepadAxis::LeftY) {
                    actions.emplace_back(StickY{event.value});
                }
                break;
            case GamepadEventKind::Connected: gamepad_connected = true; break;
            // One pad of two leaving keeps the flag true. Since events are taken in order, a
            // disconnect followed by a reconnect in the same batch also ends as connected.
            case GamepadEventKind::Disconnected: gamepad_connected = event.any_still_connected; break;
            case GamepadEventKind::Other: break;
        }
    }
    for (const GamepadAction& action : actions) {
        apply_gamepad_action(action, model);
    }
    actions.clear();
    return !drained_events.empty();
}

// The stick flags hold the side of the threshold seen last, so a direction fires only when its
// flag turns from false to true. For x values 0.3, 0.7, 0.9, 0.4, 0.7 the cursor gets Right at the
// first 0.7, nothing at 0.9, and Right again at the last 0.7, because 0.4 cleared the flag.
void InputSystem::apply_gamepad_action(const GamepadAction& action, TrackerModel& model) {
    // The stick has no auto-repeat: only the crossing from inside the dead zone to beyond it counts.
    if (const auto* x = std::get_if<StickX>(&action)) {
        const bool left = x->value < -STICK_THRESHOLD;
        const bool right = x->value > STICK_THRESHOLD;
        if (left && !stick_left)
            dispatch_direction(Direction::Left, model);
        if (right && !stick_right)
            dispatch_direction(Direction::Right, model);
        // Stored only after both tests, which need the previous state. A jump from -0.8 straight
        // to 0.8 clears left and fires Right in the same call.
        stick_left = left;
        stick_right = right;
    } else if (const auto* y = std::get_if<StickY>(&action)) {
        const bool up = y->value > STICK_THRESHOLD;
        const bool down = y->value < -STICK_THRESHOLD;
        if (up && !stick_up)
            dispatch_direction(Direction::Up, model);
        if (down && !stick_down)
            dispatch_direction(Direction::Down, model);
        stick_up = up;
        stick_down = down;
    } else if (const auto* button = std::get_if<Button>(&action)) {
        apply_button(button->code, button->pressed, model);
    }
}

// A release ends the note its button holds before the control changes. A press runs its control
// first and then picks up whatever note that control left in the model.
void InputSystem::apply_button(GamepadButton code, bool pressed, TrackerModel& model) {
    if (!pressed) {
        release_entry_preview(model, true, static_cast<int>(code));
    }
    // Shift (a bumper or Select) with a stick click: undo (left) and redo (right). Stick clicks do
    // nothing else, and Shift keeps them from firing when a stick is pushed hard while navigating.
    if (pressed && shift_held && code == GamepadButton::LeftStickPress) {
        model.undo();
        return;
    }
    if (pressed && shift_held && code == GamepadButton::RightStickPress) {
        model.redo();
        return;
    }
    // Drops a preview left by something else, so that the note taken below can only come from this
    // button's own control.
    model.entry_preview.reset();
    apply_button_control(code, pressed, model);
    if (pressed) {
        take_entry_preview(model, true, static_cast<int>(code));
    }
}

// Gets both presses and releases: the held controls need the two, while East and North act on the
// press alone.
void InputSystem::apply_button_control(GamepadButton code, bool pressed, TrackerModel& model) {
    switch (code) {
        case GamepadButton::South: edit_control(pressed, model); break;
        case GamepadButton::West: option_control(pressed, model); break;
        case GamepadButton::East:
            // Back out of an overlay first; only with nothing open is it the slice audition.
            if (pressed && !close_overlay(model))
                model.trigger_instrument_preview(true);
            break;
        // The shift flag picks the slice audition here, so North with shift held makes the same
        // call as East with no overlay open.
        case GamepadButton::North:
            if (pressed)
                model.trigger_instrument_preview(shift_held);
            break;
        case GamepadButton::LeftBumper:
        case GamepadButton::RightBumper:
        case GamepadButton::Select: shift_held = pressed; break;
        case GamepadButton::Start: play_control(pressed, model); break;
        case GamepadButton::DPadUp: direction_control(Direction::Up, pressed, model); break;
        case GamepadButton::DPadDown: direction_control(Direction::Down, pressed, model); break;
        case GamepadButton::DPadLeft: direction_control(Direction::Left, pressed, model); break;
        case GamepadButton::DPadRight: direction_control(Direction::Right, pressed, model); break;
        default: break;
    }
}

void InputSystem::edit_control(bool pressed, TrackerModel& model, bool repeat) {
    // Written before the early return, so a release clears the flag and an auto-repeat keeps it
    // set.
    edit_held = pressed;
    if (!pressed || repeat)
        return;
    if (option_held) {
        model.clear_cell();
    } else {
        model.tap_edit();
    }
}

// Mirrors the test in edit_control, so the two keys clear the cell in either order. With edit
// pressed first, its tap has already run by the time option clears the cell; with option first, no
// tap happens.
void InputSystem::option_control(bool pressed, TrackerModel& model, bool repeat) {
    option_held = pressed;
    if (pressed && !repeat && edit_held)
        model.clear_cell();
}

void InputSystem::play_control(bool pressed, TrackerModel& model, bool repeat) {
    play_held = pressed;
    if (pressed && !repeat)
        model.toggle_transport();
}

void InputSystem::direction_control(Direction direction, bool pressed, TrackerModel& model) {
    // The flag only records that the direction is down; dispatch_direction chooses the action from
    // shift, edit and option.
    direction_flag(direction) = pressed;
    if (pressed)
        dispatch_direction(direction, model);
}

bool& InputSystem::direction_flag(Direction direction) {
    switch (direction) {
        case Direction::Up: return up_held;
        case Direction::Down: return down_held;
        case Direction::Left: return left_held;
        case Direction::Right: break;
    }
    // Right leaves the switch to reach this return, which also gives a value outside the four
    // directions a valid reference.
    return right_held;
}

HeldFlags InputSystem::held_flags() const {
    return {shift_held, edit_held, option_held, play_held, up_held, down_held, left_held, right_held};
}

// The indexes must match the order in held_flags. Only the flags change: no action runs and no
// held note ends, but the next direction is routed by the new values.
void InputSystem::set_held_flags(const HeldFlags& flags) {
    shift_held = flags[0];
    edit_held = flags[1];
    option_held = flags[2];
    play_held = flags[3];
    up_held = flags[4];
    down_held = flags[5];
    left_held = flags[6];
    right_held = flags[7];
}

void InputSystem::take_entry_preview(TrackerModel& model, bool from_gamepad, int code) {
    if (!model.entry_preview) {
        return;
    }
    // The command is queued and its track noted before the reset below, which destroys the preview
    // both are read from.
    model.pending_commands.emplace_back(*model.entry_preview);
    held_preview = HeldPreview{.gamepad = from_gamepad, .code = code, .track = model.entry_preview->track};
    model.entry_preview.reset();
}

void InputSystem::release_entry_preview(TrackerModel& model, bool from_gamepad, int code) {
    // Device and code must both match, because the numbers overlap: the Select button is 4 and so
    // is the scancode of the A key. Without the device test, releasing one could end a note held
    // by the other.
    if (held_preview && held_preview->gamepad == from_gamepad && held_preview->code == code) {
        model.pending_commands.emplace_back(state::PreviewNoteOff{.track = held_preview->track});
        held_preview.reset();
    }
}

// Closes one layer per call, the dialog before the browser, so with both open it takes two calls.
// The East button relies on false to know that it may audition a slice instead.
bool close_overlay(TrackerModel& model) {
    if (model.delete_dialog_open) {
        model.delete_dialog_open = false;
        return true;
    }
    if (model.browser_open) {
        model.browser_open = false;
        return true;
    }
    return false;
}

}  // namespace quillmoth::input
