// The two mappings into glyph profiles and the cycling order.
#include "steam/glyph_profile.hpp"

namespace quillmoth::steam {

std::uint8_t default_glyph_profile(std::string_view platform_label) {
    if (platform_label.find("FEX-EMU") != std::string_view::npos) {
        return GLYPH_PROFILE_VELLUMOS_FEX;
    }
    if (platform_label.find("STEAMOS") != std::string_view::npos ||
        platform_label.find("STEAM DECK") != std::string_view::npos) {
        return GLYPH_PROFILE_STEAM_DECK;
    }
    return GLYPH_PROFILE_DESKTOP_KEYBOARD;
}

std::uint8_t glyph_profile_for_input_type(std::int32_t input_type) {
    // ESteamInputType values.
    switch (input_type) {
        case 2:  // XBox360Controller
        case 3:  // XBoxOneController
        case 4:  // GenericGamepad
            return GLYPH_PROFILE_XBOX;
        case 5:   // PS4Controller
        case 12:  // PS3Controller
        case 13:  // PS5Controller
            return GLYPH_PROFILE_PLAYSTATION;
        case 8:   // SwitchJoyConPair
        case 9:   // SwitchJoyConSingle
        case 10:  // SwitchProController
            return GLYPH_PROFILE_SWITCH;
        default:  // Unknown, SteamController, AppleMFi, Android, MobileTouch, SteamDeckController, anything newer
            return GLYPH_PROFILE_STEAM_DECK;
    }
}

std::uint8_t step_glyph_profile(std::uint8_t profile, bool forward) {
    const int step = forward ? 1 : NUM_GLYPH_PROFILES - 1;
    return static_cast<std::uint8_t>((profile + step) % NUM_GLYPH_PROFILES);
}

}  // namespace quillmoth::steam
