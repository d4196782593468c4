// The real SteamApi: the Steam client library loaded at run time and called through our flat declarations.
#pragma once

#include "steam/steam_api.hpp"

#include <filesystem>
#include <memory>

namespace quillmoth::steam {

// The platform's name of the client library, found through the system's library search.
#ifdef _WIN32
inline constexpr const char* STEAM_API_LIBRARY_NAME = "steam_api64.dll";
#else
inline constexpr const char* STEAM_API_LIBRARY_NAME = "libsteam_api.so";
#endif

// Loads the library at `path` and resolves every function the manager uses. Null when the library cannot
// be loaded or lacks one of them: without the whole set there is no link, just as after a refused start.
std::unique_ptr<SteamApi> open_steam_api_library(const std::filesystem::path& path);

// The opener the program hands the manager: the platform's library by its usual name.
SteamApiOpener steam_api_library_opener();

}  // namespace quillmoth::steam
