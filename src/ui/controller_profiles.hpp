// The controller families the mapping screen explains: per glyph profile, its name, platform and the
// control that does each job.
#pragma once

#include "steam/glyph_profile.hpp"

#include <array>
#include <string_view>

namespace quillmoth::ui {

struct ControllerProfile {
    std::string_view name;
    std::string_view platform;
    std::string_view navigation;  // moves the cursor
    std::string_view edit;        // held with a direction to change a value; pressed to drill down
    std::string_view map;         // held to show the screen map and hop between screens
    std::string_view play;
    std::string_view audition;
    std::string_view clear;
    std::string_view slice;
};

// Indexed by glyph profile (steam/glyph_profile.hpp). The desktop profile names the gamepad layer the
// program reads pads through, SDL's game controller layer.
inline constexpr std::array<ControllerProfile, steam::NUM_GLYPH_PROFILES> CONTROLLER_PROFILES = {{
    {"STEAM DECK (STEAMOS + PROTON)", "DECK / ISteamInput", "D-PAD/L-STICK", "[A]", "[L1/R1]+D-PAD", "[MENU/START]",
     "[Y]", "[X]+[A]", "[R2]"},
    {"VELLUMOS (ARM64 FEX-EMU + PROTON)", "VELLUMOS / FEX-EMU", "D-PAD/STICK", "[B/SOUTH]", "[LB/RB]+D-PAD", "[START]",
     "[X/NORTH]", "[Y]+[B]", "[RT]"},
    {"XBOX / XINPUT CONTROLLER", "XINPUT / STEAM", "D-PAD", "[A]", "[LB/RB]+D-PAD", "[START]", "[Y]", "[X]+[A]",
     "[RT]"},
    {"DUALSENSE / PLAYSTATION", "PS5 / STEAM", "D-PAD", "[CROSS]", "[L1/R1]+D-PAD", "[OPTIONS]", "[TRIANGLE]",
     "[SQ]+[CROSS]", "[R2]"},
    {"SWITCH PRO / HANDHELD", "SWITCH / STEAM", "D-PAD", "[B]", "[L/R]+D-PAD", "[PLUS]", "[X]", "[Y]+[B]", "[ZR]"},
    {"DESKTOP KEYBOARD + SDL2", "PC / KEYBOARD", "ARROWS", "[Z/ENTER]", "[SHIFT]+ARROWS", "[SPACE]", "[P]",
     "[X]+[Z]/DEL", "[O]"},
}};
static_assert(steam::GLYPH_PROFILE_DESKTOP_KEYBOARD == CONTROLLER_PROFILES.size() - 1 &&
              steam::GLYPH_PROFILE_STEAM_DECK == 0);

}  // namespace quillmoth::ui
