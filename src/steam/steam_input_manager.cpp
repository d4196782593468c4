// Building the manager (manifest, platform, Steam start) and turning controller actions into a poll record.
#include "steam/steam_input_manager.hpp"

#include "steam/glyph_profile.hpp"
#include "steam/platform_detection.hpp"
#include "steam/steam_input_manifest.hpp"
#include "steam/steam_start_decision.hpp"
#include "steam/utf8_check.hpp"

#include <utility>

namespace quillmoth::steam {
namespace {

// The stick counts as a direction only strictly beyond this deflection, as the gamepad's stick does.
constexpr float STICK_DIRECTION_THRESHOLD = 0.55f;

// The direction codes, by the priority a poll gives newly pressed directions: right, left, down, up.
constexpr std::uint8_t DIRECTION_UP = 0;
constexpr std::uint8_t DIRECTION_DOWN = 1;
constexpr std::uint8_t DIRECTION_LEFT = 2;
constexpr std::uint8_t DIRECTION_RIGHT = 3;

// The one-shot actions in the order they are read, with the poll field each one sets.
struct OneShot {
    DigitalAction action;
    bool SteamInputPoll::*field;
};
constexpr std::array<OneShot, 5> ONE_SHOTS = {{
    {ACTION_PREVIEW_NOTE, &SteamInputPoll::preview_pressed},
    {ACTION_STEP_SLICE, &SteamInputPoll::step_slice_pressed},
    {ACTION_NEW_PROJECT, &SteamInputPoll::new_project_pressed},
    {ACTION_SAVE_PROJECT, &SteamInputPoll::save_project_pressed},
    {ACTION_EXPORT_AUDIO, &SteamInputPoll::export_audio_pressed},
}};

std::uint8_t newly_pressed_direction(const HeldControls& newly) {
    if (newly[HELD_RIGHT]) {
        return DIRECTION_RIGHT;
    }
    if (newly[HELD_LEFT]) {
        return DIRECTION_LEFT;
    }
    if (newly[HELD_DOWN]) {
        return DIRECTION_DOWN;
    }
    if (newly[HELD_UP]) {
        return DIRECTION_UP;
    }
    return NO_DIRECTION;
}

}  // namespace

SteamInputManager::SteamInputManager(const ProcessEnvironment& environment, HostFileSystem& files,
                                     const SteamApiOpener& open_steam_api, std::uint32_t configured_app_id) {
    // A file already there is the user's (or an edited one): it is used as it is, never rewritten.
    files.create_new_file(STEAM_INPUT_MANIFEST_FILE_NAME, steam_input_manifest_text());

    report_.platform_label = detect_platform_label(environment, files);
    glyph_profile_ = default_glyph_profile(report_.platform_label);

    if (open_steam_api && should_start_steam(environment, files)) {
        if (std::unique_ptr<SteamApi> client = open_steam_api()) {
            start_steam(std::move(client), environment, files, configured_app_id);
        }
    }
}

void SteamInputManager::start_steam(std::unique_ptr<SteamApi> client, const ProcessEnvironment& environment,
                                    HostFileSystem& files, std::uint32_t configured_app_id) {
    // Without the Steam Input interface there is nothing to call it on: treated like a refused start,
    // and dropping the client shuts the API down again.
    if (!client->init(steam_app_id(environment, configured_app_id)) || !client->open_input()) {
        return;
    }
    // The program runs Steam Input's frame itself, once per poll.
    client->input_init(true);
    // Steam wants an absolute path; one it could not read as text is not worth passing.
    const std::optional<std::string> manifest_path = files.canonical_path(STEAM_INPUT_MANIFEST_FILE_NAME);
    if (manifest_path && is_valid_utf8(*manifest_path)) {
        client->set_input_action_manifest_file_path(*manifest_path);
    }

    client->input_run_frame();
    SteamLink link;
    link.action_set = client->action_set_handle(ACTION_SET_NAME);
    for (std::size_t i = 0; i < NUM_DIGITAL_ACTIONS; ++i) {
        link.digital_actions[i] = client->digital_action_handle(DIGITAL_ACTIONS[i].name);
    }
    link.navigate_stick = client->analog_action_handle(NAVIGATE_STICK_ACTION);

    // Without a controller yet the profile stays the platform's default.
    ControllerHandles controllers{};
    if (client->connected_controllers(controllers) > 0) {
        client->activate_action_set(controllers[0], link.action_set);
        glyph_profile_ = glyph_profile_for_input_type(client->input_type(controllers[0]));
    }
    link.client = std::move(client);
    steam_link = std::move(link);
}

SteamInputPoll SteamInputManager::poll_events(HeldControls& held) {
    SteamInputPoll poll;
    if (!steam_link) {
        return poll;
    }
    SteamLink& link = *steam_link;
    SteamApi& client = *link.client;
    client.run_callbacks();
    if (!client.open_input()) {
        return poll;
    }
    client.input_run_frame();
    ControllerHandles controllers{};
    if (client.connected_controllers(controllers) == 0) {
        return poll;  // held flags and the previous states stay as they are until a controller returns
    }
    // Every poll: a controller that connects later, or reconnects, gets the action set at once.
    const std::uint64_t controller = controllers[0];
    client.activate_action_set(controller, link.action_set);
    if (!profile_chosen_by_user_) {
        glyph_profile_ = glyph_profile_for_input_type(client.input_type(controller));
    }

    const auto digital = [&](DigitalAction action) {
        return client.digital_action_state(controller, link.digital_actions[action]);
    };
    const bool edit = digital(ACTION_EDIT);
    const bool opt = digital(ACTION_OPT);
    const bool shift = digital(ACTION_SHIFT);
    const bool play = digital(ACTION_PLAY);
    const StickPosition stick = client.analog_action_position(controller, link.navigate_stick);
    const bool up = digital(ACTION_UP) || stick.y > STICK_DIRECTION_THRESHOLD;
    const bool down = digital(ACTION_DOWN) || stick.y < -STICK_DIRECTION_THRESHOLD;
    const bool left = digital(ACTION_LEFT) || stick.x < -STICK_DIRECTION_THRESHOLD;
    const bool right = digital(ACTION_RIGHT) || stick.x > STICK_DIRECTION_THRESHOLD;

    const HeldControls now = {shift, edit, opt, play, up, down, left, right};
    held = now;
    HeldControls newly{};
    for (std::size_t i = 0; i < NUM_HELD_CONTROLS; ++i) {
        newly[i] = now[i] && !link.previous_held[i];
    }

    poll.play_pressed = newly[HELD_PLAY];
    if (edit) {
        if (newly[HELD_EDIT]) {
            poll.clear_chord = opt;
            poll.edit_pressed = !opt;
        } else if (newly[HELD_OPT]) {
            poll.clear_chord = true;
        }
    }
    const std::uint8_t direction = newly_pressed_direction(newly);
    if (shift) {
        poll.shift_direction = direction;
    } else if (edit) {
        poll.edit_direction = direction;
    } else if (opt) {
        poll.opt_direction = direction;
    } else {
        poll.plain_direction = direction;
    }
    poll.has_events = direction != NO_DIRECTION || poll.play_pressed || poll.edit_pressed || poll.clear_chord;

    for (std::size_t i = 0; i < ONE_SHOTS.size(); ++i) {
        const bool pressed = digital(ONE_SHOTS[i].action);
        if (pressed && !link.previous_one_shots[i]) {
            poll.*ONE_SHOTS[i].field = true;
            poll.has_events = true;
            if (ONE_SHOTS[i].action == ACTION_PREVIEW_NOTE) {
                poll.preview_with_shift = shift;
            }
        }
        link.previous_one_shots[i] = pressed;
    }
    link.previous_held = now;
    return poll;
}

void SteamInputManager::cycle_glyph_profile(bool forward) {
    profile_chosen_by_user_ = true;
    glyph_profile_ = step_glyph_profile(glyph_profile_, forward);
}

void SteamInputManager::sync_gamepad_fallback_state(bool gamepad_connected) {
    if (profile_chosen_by_user_ || steam_link || !gamepad_connected ||
        glyph_profile_ != GLYPH_PROFILE_DESKTOP_KEYBOARD) {
        return;
    }
    glyph_profile_ = report_.platform_label.find("FEX-EMU") != std::string::npos ? GLYPH_PROFILE_VELLUMOS_FEX
                                                                                 : GLYPH_PROFILE_STEAM_DECK;
}

}  // namespace quillmoth::steam
