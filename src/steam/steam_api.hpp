// SteamApi: the Steam client calls the Steam Input manager makes, behind which the client library sits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quillmoth::steam {

inline constexpr std::size_t MAX_CONTROLLERS = 16;
using ControllerHandles = std::array<std::uint64_t, MAX_CONTROLLERS>;

struct StickPosition {
    float x = 0.0f;  // -1 left .. +1 right
    float y = 0.0f;  // -1 down .. +1 up
};

// Event-loop thread only. Handles are the client's 64-bit values, 0 meaning invalid. Destroying the object
// shuts down whatever it started (Steam Input, then the Steam API) and releases the library.
class SteamApi {
public:
    virtual ~SteamApi() = default;

    // Makes `app_id` known to the client (SteamAppId and SteamGameId in the process environment), starts
    // the Steam API and switches it to callbacks dispatched by hand. False when the client refused; nothing
    // else may be called then.
    virtual bool init(std::uint32_t app_id) = 0;
    // Pumps the client's callbacks and frees each one; the manager acts on none of them.
    virtual void run_callbacks() = 0;
    // Fetches the Steam Input interface; false when the client offers none. The calls below need a true
    // result first.
    virtual bool open_input() = 0;

    virtual void input_init(bool explicitly_call_run_frame) = 0;  // its result is of no use to the caller
    virtual void set_input_action_manifest_file_path(const std::string& absolute_path) = 0;
    virtual void input_run_frame() = 0;
    // Fills `out` from the front; the number of controllers, at most MAX_CONTROLLERS.
    virtual std::size_t connected_controllers(ControllerHandles& out) = 0;
    virtual std::uint64_t action_set_handle(const char* name) = 0;
    virtual void activate_action_set(std::uint64_t controller, std::uint64_t action_set) = 0;
    virtual std::uint64_t digital_action_handle(const char* name) = 0;
    virtual std::uint64_t analog_action_handle(const char* name) = 0;
    virtual bool digital_action_state(std::uint64_t controller, std::uint64_t action) = 0;
    virtual StickPosition analog_action_position(std::uint64_t controller, std::uint64_t action) = 0;
    // The client's controller input type (ESteamInputType value).
    virtual std::int32_t input_type(std::uint64_t controller) = 0;
};

// Loads the client library on demand; null when it cannot be had (not installed, incomplete). An empty
// opener means Steam is never started (headless runs, tests that do not test Steam).
using SteamApiOpener = std::function<std::unique_ptr<SteamApi>()>;

}  // namespace quillmoth::steam
