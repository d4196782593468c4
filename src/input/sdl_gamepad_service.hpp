// SdlGamepadService: the gamepad service on SDL2's game-controller layer (standard-layout mapping).
#pragma once

#include "input/gamepad_service.hpp"

#include <SDL_events.h>
#include <SDL_gamecontroller.h>

#include <memory>
#include <utility>
#include <vector>

namespace quillmoth::input {

// Main thread only (the thread that pumps SDL's events).
//
// SDL has one event queue for the window and the pads. drain_events takes the controller events still
// in that queue; an event loop that polls SDL's queue itself must hand each event it takes to
// offer_event first (or leave the controller range SDL_CONTROLLERAXISMOTION..SDL_FINGERDOWN-1 in the
// queue), or the pad's presses never reach the gamepad step.
class SdlGamepadService final : public GamepadService {
public:
    // Starts SDL's game-controller subsystem and opens every gamepad already attached; null when SDL
    // refuses (the program then runs without gamepads).
    static std::unique_ptr<SdlGamepadService> open();

    SdlGamepadService(const SdlGamepadService&) = delete;
    SdlGamepadService& operator=(const SdlGamepadService&) = delete;
    ~SdlGamepadService() override;

    bool any_connected() const override;
    // Pumps SDL's events, then appends what offer_event kept and every controller event left in the queue.
    void drain_events(std::vector<GamepadEvent>& out) override;

    // Keeps a controller event for the next drain (true); any other event is left to the caller (false).
    bool offer_event(const SDL_Event& event);
    static bool is_controller_event(const SDL_Event& event);

private:
    SdlGamepadService() = default;
    GamepadEvent translate(const SDL_Event& event);
    using ControllerList = std::vector<std::pair<SDL_JoystickID, SDL_GameController*>>;

    // Whether the device is open afterwards (newly or from before).
    bool open_device(int device_index);
    void close_instance(SDL_JoystickID instance);
    ControllerList::iterator find(SDL_JoystickID instance);

    ControllerList controllers;
    std::vector<GamepadEvent> offered;  // translated when offered, so opens and closes keep event order
};

}  // namespace quillmoth::input
