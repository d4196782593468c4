// SteamInputManager: the Steam Input link of the first connected controller, and the glyph profile the
// mapping screen shows.
#pragma once

#include "steam/glyph_profile.hpp"
#include "steam/host_file_system.hpp"
#include "steam/process_environment.hpp"
#include "steam/steam_api.hpp"
#include "steam/steam_app_id.hpp"
#include "steam/steam_input_actions.hpp"
#include "steam/steam_input_poll.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quillmoth::steam {

struct HardwareVerificationReport {
    std::string platform_label;  // the platform detection's label; matched by substring, never shown
};

// Event-loop thread only; move-only. Steam is started, if at all, by the constructor; a link that does
// not come up then never does (no retry), and without one the manager only keeps the glyph profile.
// Polls allocate nothing.
class SteamInputManager {
public:
    // Passive, and reads nothing: no link, an empty label and the desktop keyboard profile.
    SteamInputManager() = default;
    // Writes the action manifest into the working directory when nothing stands there yet (failure
    // ignored), detects the platform, then starts Steam when the start rules say a client is expected:
    // opens the library through `open_steam_api` (empty: never started), starts the API for SteamAppId's
    // id or `configured_app_id`, registers the manifest, takes the action handles and activates the
    // action set on the first connected controller. A library that is missing or refuses to start leaves
    // the manager without a link, silently.
    SteamInputManager(const ProcessEnvironment& environment, HostFileSystem& files,
                      const SteamApiOpener& open_steam_api,
                      std::uint32_t configured_app_id = configured_steam_app_id());

    SteamInputManager(SteamInputManager&&) noexcept = default;
    SteamInputManager& operator=(SteamInputManager&&) noexcept = default;
    SteamInputManager(const SteamInputManager&) = delete;
    SteamInputManager& operator=(const SteamInputManager&) = delete;
    ~SteamInputManager() = default;  // releases the Steam API with the link

    // Once per event-loop pass, after sync_gamepad_fallback_state. With a connected controller, overwrites
    // `held` (shift, edit, opt, play, up, down, left, right) from its actions and reports what was newly
    // pressed; the caller hands the record to the model when has_events is set. Without a link or a
    // controller: the empty record, `held` untouched.
    SteamInputPoll poll_events(HeldControls& held);

    // The user steps the glyph profile (forward: 0 -> 1 ... 5 -> 0); from then on it is never changed
    // automatically.
    void cycle_glyph_profile(bool forward);

    // Once per event-loop pass with whether a gamepad is connected. Without a link, while the user has not
    // chosen a profile and the profile is the desktop keyboard one: a connected gamepad switches it to the
    // handheld profile of the platform (1 on FEX-EMU, else 0).
    void sync_gamepad_fallback_state(bool gamepad_connected);

    std::uint8_t glyph_profile() const { return glyph_profile_; }  // 0..5, the mapping screen's profile row
    bool profile_chosen_by_user() const { return profile_chosen_by_user_; }
    const HardwareVerificationReport& report() const { return report_; }
    bool has_steam_link() const { return steam_link.has_value(); }

private:
    struct SteamLink {
        HeldControls previous_held{};  // the held flags of the last poll
        std::unique_ptr<SteamApi> client;
        std::uint64_t action_set = 0;
        std::array<std::uint64_t, NUM_DIGITAL_ACTIONS> digital_actions{};
        std::uint64_t navigate_stick = 0;
        std::array<bool, 5> previous_one_shots{};  // preview_note, step_slice, new_project, save_project, export_audio
    };

    void start_steam(std::unique_ptr<SteamApi> client, const ProcessEnvironment& environment, HostFileSystem& files,
                     std::uint32_t configured_app_id);

    HardwareVerificationReport report_;
    std::optional<SteamLink> steam_link;
    bool profile_chosen_by_user_ = false;
    std::uint8_t glyph_profile_ = GLYPH_PROFILE_DESKTOP_KEYBOARD;
};

}  // namespace quillmoth::steam
