// The three findings behind the platform label, and the label table.
#include "steam/platform_detection.hpp"

#include "steam/utf8_check.hpp"

#include <algorithm>

namespace quillmoth::steam {
namespace {

bool fex_emu_found(const ProcessEnvironment& environment, const HostFileSystem& files) {
    // FEX-EMU sets its configuration variables in the emulated process; case matters, "fex_" is not it.
    for (const std::string& name : environment.variable_names()) {
        if (name.starts_with("FEX_")) {
            return true;
        }
    }
    return files.exists(FEX_BINFMT_PATH);
}

bool compatibility_layer_found(const ProcessEnvironment& environment) {
    return is_set(environment, "STEAM_COMPAT_DATA_PATH") || is_set(environment, "PROTON_VERSION") ||
           is_set(environment, "WINEPREFIX");
}

bool steam_deck_found(const ProcessEnvironment& environment, const HostFileSystem& files) {
    if (unicode_value(environment, "SteamDeck") == "1") {
        return true;
    }
    std::optional<std::string> os_release = files.read_file(OS_RELEASE_PATH);
    if (!os_release || !is_valid_utf8(*os_release)) {
        return false;
    }
    // ASCII capitals only: the rest of the text stays as it is.
    std::transform(os_release->begin(), os_release->end(), os_release->begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return os_release->find("steamos") != std::string::npos;
}

}  // namespace

std::string detect_platform_label(const ProcessEnvironment& environment, const HostFileSystem& files) {
    const bool fex_emu = fex_emu_found(environment, files);
    const bool compatibility_layer = compatibility_layer_found(environment);
    const bool steam_deck = steam_deck_found(environment, files);
    if (fex_emu) {
        return compatibility_layer ? "VELLUMOS (ARM64 FEX-EMU + PROTON VULKAN)"
                                   : "VELLUMOS (ARM64 FEX-EMU NATIVE VULKAN)";
    }
    if (steam_deck) {
        return compatibility_layer ? "STEAM DECK (STEAMOS + PROTON VULKAN)" : "STEAM DECK (STEAMOS NATIVE VULKAN)";
    }
    return compatibility_layer ? "PROTON / WINE (VULKAN + WASAPI SHARED)" : "WINDOWS x86_64 NATIVE (VULKAN + WASAPI)";
}

}  // namespace quillmoth::steam
