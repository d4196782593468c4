// The configured application id, taken from the build.
#include "steam/steam_app_id.hpp"

#ifndef QUILLMOTH_STEAM_APP_ID
#error "QUILLMOTH_STEAM_APP_ID must be defined by the build (the program's Steam application id)"
#endif

namespace quillmoth::steam {

static_assert(QUILLMOTH_STEAM_APP_ID >= 0 && QUILLMOTH_STEAM_APP_ID <= 0xFFFFFFFFLL,
              "a Steam application id is an unsigned 32-bit number");

std::uint32_t configured_steam_app_id() { return static_cast<std::uint32_t>(QUILLMOTH_STEAM_APP_ID); }

}  // namespace quillmoth::steam
