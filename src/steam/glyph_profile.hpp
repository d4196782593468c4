// Glyph profiles: which controller family's button names the mapping screen shows, and how the platform
// label and the connected controller's type choose one.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillmoth::steam {

// Indices into the mapping screen's profile table.
inline constexpr std::uint8_t GLYPH_PROFILE_STEAM_DECK = 0;
inline constexpr std::uint8_t GLYPH_PROFILE_VELLUMOS_FEX = 1;  // ARM64 handheld running x86-64 code through FEX-EMU
inline constexpr std::uint8_t GLYPH_PROFILE_XBOX = 2;
inline constexpr std::uint8_t GLYPH_PROFILE_PLAYSTATION = 3;
inline constexpr std::uint8_t GLYPH_PROFILE_SWITCH = 4;
inline constexpr std::uint8_t GLYPH_PROFILE_DESKTOP_KEYBOARD = 5;
inline constexpr std::uint8_t NUM_GLYPH_PROFILES = 6;

// The profile a platform label starts with: "FEX-EMU" -> 1, else "STEAMOS" or "STEAM DECK" -> 0, else 5.
std::uint8_t default_glyph_profile(std::string_view platform_label);

// The profile of a Steam Input controller type (ESteamInputType value); types without a family of their
// own (Steam controllers, the Deck, touch, unknown and future values) get the Steam Deck profile.
std::uint8_t glyph_profile_for_input_type(std::int32_t input_type);

// The neighbouring profile, wrapping: forward 5 -> 0, backward 0 -> 5.
std::uint8_t step_glyph_profile(std::uint8_t profile, bool forward);

}  // namespace quillmoth::steam
