// SteamInputPoll: what one Steam Input poll hands the model, and the held-control flags it overwrites.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillmoth::steam {

// The eight held controls the poll overwrites while a controller is connected, in this order (the same
// order as the input system's held flags).
enum HeldControl : std::size_t {
    HELD_SHIFT = 0,
    HELD_EDIT = 1,
    HELD_OPT = 2,
    HELD_PLAY = 3,
    HELD_UP = 4,
    HELD_DOWN = 5,
    HELD_LEFT = 6,
    HELD_RIGHT = 7,
    NUM_HELD_CONTROLS = 8,
};
using HeldControls = std::array<bool, NUM_HELD_CONTROLS>;

// Direction codes are the model's: 0 up, 1 down, 2 left, 3 right.
inline constexpr std::uint8_t NO_DIRECTION = 255;

// The empty record (the default) has every flag false and every direction NO_DIRECTION. At most one of
// the four direction fields holds a direction.
struct SteamInputPoll {
    bool has_events = false;          // any field below carries an event
    bool play_pressed = false;        // "play" newly pressed
    bool edit_pressed = false;        // "edit" newly pressed while "opt" is not held
    bool clear_chord = false;         // "edit" newly pressed with "opt" held, or "opt" newly pressed with "edit" held
    bool preview_pressed = false;     // "preview_note" newly pressed
    bool preview_with_shift = false;  // shift held at that press; meaningful only with preview_pressed
    bool step_slice_pressed = false;
    bool new_project_pressed = false;
    bool save_project_pressed = false;
    bool export_audio_pressed = false;
    std::uint8_t shift_direction = NO_DIRECTION;  // newly pressed with shift held
    std::uint8_t edit_direction = NO_DIRECTION;   // with edit held and shift not
    std::uint8_t opt_direction = NO_DIRECTION;    // with opt held and neither shift nor edit
    std::uint8_t plain_direction = NO_DIRECTION;  // with none of the three held
};

}  // namespace quillmoth::steam
