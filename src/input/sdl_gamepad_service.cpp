// SDL2 game controllers as the input system's gamepad service: opening, hot-plug and event translation.
#include "input/sdl_gamepad_service.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>

namespace quillmoth::input {
namespace {

// Everything from the first controller event up to the touch events is the controller range (newer SDL
// versions add kinds inside it).
constexpr Uint32 FIRST_CONTROLLER_EVENT = SDL_CONTROLLERAXISMOTION;
constexpr Uint32 LAST_CONTROLLER_EVENT = SDL_FINGERDOWN - 1;

GamepadButton button_of(Uint8 sdl_button) {
    // SDL names the face buttons after the Xbox pad, by position: A bottom, B right, X left, Y top.
    switch (sdl_button) {
        case SDL_CONTROLLER_BUTTON_A: return GamepadButton::South;
        case SDL_CONTROLLER_BUTTON_B: return GamepadButton::East;
        case SDL_CONTROLLER_BUTTON_X: return GamepadButton::West;
        case SDL_CONTROLLER_BUTTON_Y: return GamepadButton::North;
        case SDL_CONTROLLER_BUTTON_BACK: return GamepadButton::Select;
        case SDL_CONTROLLER_BUTTON_GUIDE: return GamepadButton::Guide;
        case SDL_CONTROLLER_BUTTON_START: return GamepadButton::Start;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK: return GamepadButton::LeftStickPress;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return GamepadButton::RightStickPress;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return GamepadButton::LeftBumper;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return GamepadButton::RightBumper;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return GamepadButton::DPadUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return GamepadButton::DPadDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return GamepadButton::DPadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return GamepadButton::DPadRight;
        default: return GamepadButton::Other;
    }
}

// SDL's axes run -32768..32767; both ends map to exactly -1 and +1.
float unit_axis(Sint16 raw) {
    return raw >= 0 ? static_cast<float>(raw) / 32767.0f : static_cast<float>(raw) / 32768.0f;
}

}  // namespace

std::unique_ptr<SdlGamepadService> SdlGamepadService::open() {
    // Face buttons go by position: without this SDL reports Nintendo pads by their printed labels, which
    // would swap edit and the audition button.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        return nullptr;
    }
    std::unique_ptr<SdlGamepadService> service(new SdlGamepadService());
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_IsGameController(i))
            service->open_device(i);
    }
    return service;
}

SdlGamepadService::~SdlGamepadService() {
    // SDL_Quit from elsewhere has already freed every open controller; closing them again would touch
    // freed memory.
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) {
        return;
    }
    for (const auto& entry : controllers) {
        SDL_GameControllerClose(entry.second);
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool SdlGamepadService::any_connected() const { return !controllers.empty(); }

void SdlGamepadService::drain_events(std::vector<GamepadEvent>& out) {
    // Events offered by the loop were taken from the queue earlier than anything still in it.
    out.insert(out.end(), offered.begin(), offered.end());
    offered.clear();

    SDL_PumpEvents();
    std::array<SDL_Event, 32> batch{};
    for (;;) {
        const int taken = SDL_PeepEvents(batch.data(), static_cast<int>(batch.size()), SDL_GETEVENT,
                                         FIRST_CONTROLLER_EVENT, LAST_CONTROLLER_EVENT);
        if (taken <= 0)
            break;
        for (int i = 0; i < taken; ++i) {
            out.push_back(translate(batch[static_cast<std::size_t>(i)]));
        }
    }
}

bool SdlGamepadService::offer_event(const SDL_Event& event) {
    if (!is_controller_event(event)) {
        return false;
    }
    offered.push_back(translate(event));
    return true;
}

bool SdlGamepadService::is_controller_event(const SDL_Event& event) {
    return event.type >= FIRST_CONTROLLER_EVENT && event.type <= LAST_CONTROLLER_EVENT;
}

GamepadEvent SdlGamepadService::translate(const SDL_Event& event) {
    GamepadEvent out;
    switch (event.type) {
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            out.kind = event.type == SDL_CONTROLLERBUTTONDOWN ? GamepadEventKind::ButtonPressed
                                                              : GamepadEventKind::ButtonReleased;
            out.button = button_of(event.cbutton.button);
            break;
        case SDL_CONTROLLERAXISMOTION:
            out.kind = GamepadEventKind::AxisChanged;
            if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
                out.axis = GamepadAxis::LeftX;
                out.value = unit_axis(event.caxis.value);
            } else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
                // SDL's vertical axis grows downward; ours grows upward.
                out.axis = GamepadAxis::LeftY;
                out.value = -unit_axis(event.caxis.value);
            }
            break;
        case SDL_CONTROLLERDEVICEADDED:
            // `which` is a device index here; the controller only sends events once it is open.
            if (open_device(event.cdevice.which))
                out.kind = GamepadEventKind::Connected;
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            // `which` is an instance id here.
            close_instance(event.cdevice.which);
            out.kind = GamepadEventKind::Disconnected;
            out.any_still_connected = !controllers.empty();
            break;
        default: break;
    }
    return out;
}

bool SdlGamepadService::open_device(int device_index) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    if (id < 0)
        return false;
    // SDL also announces the pads opened before the first drain; opening one twice would leak a reference.
    if (find(id) != controllers.end())
        return true;
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (controller == nullptr)
        return false;
    controllers.emplace_back(id, controller);
    return true;
}

void SdlGamepadService::close_instance(SDL_JoystickID instance) {
    const auto it = find(instance);
    if (it == controllers.end())
        return;
    SDL_GameControllerClose(it->second);
    controllers.erase(it);
}

SdlGamepadService::ControllerList::iterator SdlGamepadService::find(SDL_JoystickID instance) {
    return std::find_if(controllers.begin(), controllers.end(),
                        [instance](const auto& entry) { return entry.first == instance; });
}

}  // namespace quillmoth::input
