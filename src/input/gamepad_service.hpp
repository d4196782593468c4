// The gamepad service the input system polls: its event record and the small interface behind which the
// platform layer (SDL game controllers) or a test fake sits.
#pragma once

#include <cstdint>
#include <vector>

namespace quillmoth::input {

// Buttons of the standard gamepad layout. Face buttons are named by position, not by their printed
// label, so a pad whose labels are swapped still puts "edit" under the thumb's bottom button.
enum class GamepadButton : std::uint16_t {
    South = 0,
    East = 1,
    West = 2,
    North = 3,
    Select = 4,
    Guide = 5,
    Start = 6,
    LeftStickPress = 7,
    RightStickPress = 8,
    LeftBumper = 9,
    RightBumper = 10,
    DPadUp = 11,
    DPadDown = 12,
    DPadLeft = 13,
    DPadRight = 14,
    Other = 0xFFFF,  // paddles, share/capture, touchpad clicks...: nothing the editor uses
};

enum class GamepadAxis : std::uint8_t { LeftX, LeftY, Other };

enum class GamepadEventKind : std::uint8_t {
    ButtonPressed,
    ButtonReleased,
    AxisChanged,
    Connected,
    Disconnected,
    Other,  // remaps, touchpad, sensors, battery...: counted as activity, otherwise ignored
};

struct GamepadEvent {
    GamepadEventKind kind = GamepadEventKind::Other;
    GamepadButton button = GamepadButton::Other;  // ButtonPressed / ButtonReleased
    GamepadAxis axis = GamepadAxis::Other;        // AxisChanged
    // AxisChanged: -1..+1 with right and up positive (a service whose device reports "down" as positive
    // flips the vertical axes itself).
    float value = 0.0f;
    // Disconnected: whether another gamepad is still connected once this one has gone.
    bool any_still_connected = false;
};

// Main thread only. Implementations may allocate; nothing here is on the audio path.
class GamepadService {
public:
    virtual ~GamepadService() = default;
    // Whether at least one gamepad is connected right now.
    virtual bool any_connected() const = 0;
    // Appends every event that arrived since the last call, oldest first, to `out`.
    virtual void drain_events(std::vector<GamepadEvent>& out) = 0;
};

}  // namespace quillmoth::input
