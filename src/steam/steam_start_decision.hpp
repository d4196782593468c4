// Whether to start the Steam API at all, and the application id to start it for.
#pragma once

#include "steam/host_file_system.hpp"
#include "steam/process_environment.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmoth::steam {

// Yes when QUILLMOTH_FORCE_STEAM_INIT is "1", SteamAppId or SteamGameId is set, or a Steam client's pid
// file under HOME names a running process. Only on yes does the manager load the client library.
bool should_start_steam(const ProcessEnvironment& environment, const HostFileSystem& files);

// SteamAppId when it reads as an application id, otherwise `configured_app_id`.
std::uint32_t steam_app_id(const ProcessEnvironment& environment, std::uint32_t configured_app_id);

// A decimal unsigned 32-bit number with an optional leading '+'; none for an empty text, any other sign
// or character, or a value past 4294967295.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

}  // namespace quillmoth::steam
