// InputSystem: the held controls shared by keyboard, gamepad and Steam Input, the routing of directions
// into the model, and the per-frame gamepad step.
#pragma once

#include "input/gamepad_service.hpp"
#include "state/song_records.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace quillmoth::state {
class TrackerModel;
}

namespace quillmoth::input {

// A stick gives a direction only beyond this deflection (strictly); inside it is the dead zone.
inline constexpr float STICK_THRESHOLD = 0.55f;

// One gamepad event reduced to what the editor uses.
struct Button {
    GamepadButton code = GamepadButton::Other;
    bool pressed = false;
};
struct StickX {
    float value = 0.0f;  // -1 left .. +1 right
};
struct StickY {
    float value = 0.0f;  // -1 down .. +1 up
};
using GamepadAction = std::variant<Button, StickX, StickY>;

// The eight held controls in the order Steam Input reads and overwrites them: shift, edit, option, play,
// up, down, left, right.
inline constexpr std::size_t NUM_HELD_FLAGS = 8;
using HeldFlags = std::array<bool, NUM_HELD_FLAGS>;

// Main thread only. The keyboard, the gamepad and Steam Input all write the same flags, so controls
// from different devices combine (the keyboard's edit key held while the pad's d-pad is pressed).
class InputSystem {
public:
    // Without a gamepad service (it could not be opened): the gamepad step does nothing.
    InputSystem() = default;
    // Takes the service; `gamepad_connected` starts as whether a gamepad is already attached.
    explicit InputSystem(std::unique_ptr<GamepadService> service);

    InputSystem(InputSystem&&) = default;
    InputSystem& operator=(InputSystem&&) = default;

    // One direction press, routed by the held controls: shift hops screens, else edit changes the value,
    // else option steps the active selection, else the cursor moves.
    void dispatch_direction(state::Direction direction, state::TrackerModel& model) const;

    // The gamepad step of a frame: drains the service, tracks connections, applies every action in order.
    // Returns whether at least one event arrived (ignored ones included), so the caller can redraw.
    bool poll_gamepad(state::TrackerModel& model);
    // Applies one action: buttons by the standard layout, sticks as one direction per outward crossing.
    void apply_gamepad_action(const GamepadAction& action, state::TrackerModel& model);

    // The controls every device shares. `repeat` marks a keyboard auto-repeat: the flag is kept but the
    // once-only action does not run again.
    // Edit: press with option held clears the cell, otherwise taps it.
    void edit_control(bool pressed, state::TrackerModel& model, bool repeat = false);
    // Option: press with edit held clears the cell.
    void option_control(bool pressed, state::TrackerModel& model, bool repeat = false);
    // Play: press toggles the transport.
    void play_control(bool pressed, state::TrackerModel& model, bool repeat = false);
    // A direction key or pad: every press (auto-repeats included) is one direction.
    void direction_control(state::Direction direction, bool pressed, state::TrackerModel& model);

    HeldFlags held_flags() const;
    void set_held_flags(const HeldFlags& flags);

    // A note an edit let the user hear, and the key (scancode) or button that holds it.
    struct HeldPreview {
        bool gamepad = false;
        int code = 0;
        std::uint8_t track = 0;
    };
    // Sends the model's entry preview, if an edit left one, held by key or button `code`.
    void take_entry_preview(state::TrackerModel& model, bool from_gamepad, int code);
    // Key or button `code` was released: the note it holds ends, as a keyboard's note-off.
    void release_entry_preview(state::TrackerModel& model, bool from_gamepad, int code);
    std::optional<HeldPreview> held_preview;

    std::unique_ptr<GamepadService> gamepad;  // null when the service could not be opened
    bool shift_held = false;
    bool edit_held = false;
    bool option_held = false;
    bool play_held = false;
    bool up_held = false;
    bool down_held = false;
    bool left_held = false;
    bool right_held = false;
    bool stick_up = false;  // the left stick is beyond the threshold in that direction
    bool stick_down = false;
    bool stick_left = false;
    bool stick_right = false;
    bool gamepad_connected = false;

private:
    void apply_button(GamepadButton code, bool pressed, state::TrackerModel& model);
    void apply_button_control(GamepadButton code, bool pressed, state::TrackerModel& model);
    bool& direction_flag(state::Direction direction);

    // Reused every frame so an idle pad costs no allocation.
    std::vector<GamepadEvent> drained_events;
    std::vector<GamepadAction> actions;
};

// Closes the delete dialog, or else the project browser; false when neither was open.
bool close_overlay(state::TrackerModel& model);

}  // namespace quillmoth::input
