// The program's own Steam application id, a build setting.
#pragma once

#include <cstdint>

namespace quillmoth::steam {

// The id the Steam API is started for when SteamAppId does not name one (the CMake cache variable
// QUILLMOTH_STEAM_APP_ID).
std::uint32_t configured_steam_app_id();

}  // namespace quillmoth::steam
