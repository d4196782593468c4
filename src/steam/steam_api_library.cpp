// SteamApiLibrary: every SteamApi call forwarded to the flat C function the loader resolved for it.
#include "steam/steam_api_library.hpp"

#include "steam/dynamic_library.hpp"
#include "steam/steam_flat_api.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <string>
#include <utility>

namespace quillmoth::steam {
namespace {

// Loads the Steam client library, resolves its flat C functions into one table of pointers and
// forwards the SteamApi calls through it. An object is handed out only when the whole table is
// filled, so the methods call through it without null checks. The calls need an order: init, then
// open_input, then input_init and the other Steam Input calls, which pass on the interface pointer
// open_input stored. Two flags record what was started, and the destructor undoes just that before
// the library is closed.
struct FlatFunctions {
    flat::InitFlatFn init_flat = nullptr;
    flat::VoidFn manual_dispatch_init = nullptr;
    flat::GetSteamPipeFn get_steam_pipe = nullptr;
    flat::RunFrameOnPipeFn manual_dispatch_run_frame = nullptr;
    flat::GetNextCallbackFn manual_dispatch_get_next_callback = nullptr;
    flat::RunFrameOnPipeFn manual_dispatch_free_last_callback = nullptr;
    flat::VoidFn shutdown = nullptr;
    flat::SteamInputAccessorFn steam_input = nullptr;
    flat::InputInitFn input_init = nullptr;
    flat::InputShutdownFn input_shutdown = nullptr;
    flat::SetManifestPathFn set_manifest_path = nullptr;
    flat::InputRunFrameFn input_run_frame = nullptr;
    flat::GetConnectedControllersFn get_connected_controllers = nullptr;
    flat::GetHandleByNameFn get_action_set_handle = nullptr;
    flat::ActivateActionSetFn activate_action_set = nullptr;
    flat::GetHandleByNameFn get_digital_action_handle = nullptr;
    flat::GetDigitalActionDataFn get_digital_action_data = nullptr;
    flat::GetHandleByNameFn get_analog_action_handle = nullptr;
    flat::GetAnalogActionDataFn get_analog_action_data = nullptr;
    flat::GetInputTypeFn get_input_type = nullptr;
};

// Fn is deduced from the field passed as `out`, and the cast is unchecked: the field's declared
// type must match the real signature of the symbol called `name`. A failed lookup leaves null in
// `out`.
template <typename Fn>
bool resolve(const DynamicLibrary& library, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(library.symbol(name));
    return out != nullptr;
}

// The chain stops at the first missing symbol and leaves the later fields null, so the table is
// usable only after true. A field added to FlatFunctions needs its own line here, or it stays null
// and the first call through it crashes.
bool resolve_all(const DynamicLibrary& library, FlatFunctions& f) {
    return resolve(library, "SteamAPI_InitFlat", f.init_flat) &&
           resolve(library, "SteamAPI_ManualDispatch_Init", f.manual_dispatch_init) &&
           resolve(library, "SteamAPI_GetHSteamPipe", f.get_steam_pipe) &&
           resolve(library, "SteamAPI_ManualDispatch_RunFrame", f.manual_dispatch_run_frame) &&
           resolve(library, "SteamAPI_ManualDispatch_GetNextCallback", f.manual_dispatch_get_next_callback) &&
           resolve(library, "SteamAPI_ManualDispatch_FreeLastCallback", f.manual_dispatch_free_last_callback) &&
           resolve(library, "SteamAPI_Shutdown", f.shutdown) &&
           resolve(library, "SteamAPI_SteamInput_v006", f.steam_input) &&
           resolve(library, "SteamAPI_ISteamInput_Init", f.input_init) &&
           resolve(library, "SteamAPI_ISteamInput_Shutdown", f.input_shutdown) &&
           resolve(library, "SteamAPI_ISteamInput_SetInputActionManifestFilePath", f.set_manifest_path) &&
           resolve(library, "SteamAPI_ISteamInput_RunFrame", f.input_run_frame) &&
           resolve(library, "SteamAPI_ISteamInput_GetConnectedControllers", f.get_connected_controllers) &&
           resolve(library, "SteamAPI_ISteamInput_GetActionSetHandle", f.get_action_set_handle) &&
           resolve(library, "SteamAPI_ISteamInput_ActivateActionSet", f.activate_action_set) &&
           resolve(library, "SteamAPI_ISteamInput_GetDigitalActionHandle", f.get_digital_action_handle) &&
           resolve(library, "SteamAPI_ISteamInput_GetDigitalActionData", f.get_digital_action_data) &&
           resolve(library, "SteamAPI_ISteamInput_GetAnalogActionHandle", f.get_analog_action_handle) &&
           resolve(library, "SteamAPI_ISteamInput_GetAnalogActionData", f.get_analog_action_data) &&
           resolve(library, "SteamAPI_ISteamInput_GetInputTypeForHandle", f.get_input_type);
}

// The client reads the application id from the process environment when it starts.
void set_process_variable(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    // The 1 replaces a value inherited from the launching process. setenv copies the text, so
    // `value` need not outlive the call.
    setenv(name, value.c_str(), 1);
#endif
}

class SteamApiLibrary final : public SteamApi {
public:
    SteamApiLibrary(DynamicLibrary loaded, const FlatFunctions& functions) : library(std::move(loaded)), f(functions) {}
    SteamApiLibrary(const SteamApiLibrary&) = delete;
    SteamApiLibrary& operator=(const SteamApiLibrary&) = delete;

    ~SteamApiLibrary() override {
        if (input_started) {
            // Asks the accessor again rather than using `input`, which a later failed open_input
            // may have set to null.
            if (void* self = f.steam_input()) {
                f.input_shutdown(self);
            }
        }
        if (api_started) {
            f.shutdown();
        }
    }

    bool init(std::uint32_t app_id) override {
        const std::string id = std::to_string(app_id);
        set_process_variable("SteamAppId", id);
        set_process_variable("SteamGameId", id);
        flat::ErrorMessage error{};
        if (f.init_flat(&error) != flat::INIT_RESULT_OK) {
            return false;  // the error text is the client's; a refused start is not reported to the user
        }
        // Set only past the refusal check, so the destructor calls f.shutdown just for a start
        // that succeeded.
        api_started = true;
        f.manual_dispatch_init();
        pipe = f.get_steam_pipe();
        return true;
    }

    void run_callbacks() override {
        f.manual_dispatch_run_frame(pipe);
        flat::CallbackMessage message{};
        // Each message has to be freed before the next is fetched; the loop ends once the pipe has
        // none left.
        while (f.manual_dispatch_get_next_callback(pipe, &message)) {
            f.manual_dispatch_free_last_callback(pipe);
        }
    }

    bool open_input() override {
        // Every call overwrites the stored pointer, so a failed one also takes away an interface
        // obtained earlier.
        input = f.steam_input();
        return input != nullptr;
    }

    void input_init(bool explicitly_call_run_frame) override {
        f.input_init(self(), explicitly_call_run_frame);
        // Set whatever the client returned, so the destructor attempts the matching shutdown in
        // either case.
        input_started = true;
    }
    void set_input_action_manifest_file_path(const std::string& absolute_path) override {
        f.set_manifest_path(self(), absolute_path.c_str());
    }
    void input_run_frame() override { f.input_run_frame(self(), false); }

    std::size_t connected_controllers(ControllerHandles& out) override {
        // The client writes straight into the caller's array, which therefore needs room for all
        // 16 entries it may fill.
        const int count = f.get_connected_controllers(self(), out.data());
        // Clamped while still signed: -1 becomes 0 instead of a huge size, and 20 would become 16,
        // so the result is a valid bound for reading `out`.
        return static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(MAX_CONTROLLERS)));
    }

    std::uint64_t action_set_handle(const char* name) override { return f.get_action_set_handle(self(), name); }
    void activate_action_set(std::uint64_t controller, std::uint64_t action_set) override {
        f.activate_action_set(self(), controller, action_set);
    }
    std::uint64_t digital_action_handle(const char* name) override { return f.get_digital_action_handle(self(), name); }
    std::uint64_t analog_action_handle(const char* name) override { return f.get_analog_action_handle(self(), name); }

    bool digital_action_state(std::uint64_t controller, std::uint64_t action) override {
        const flat::DigitalActionData data = f.get_digital_action_data(self(), controller, action);
        return data.state;
    }
    StickPosition analog_action_position(std::uint64_t controller, std::uint64_t action) override {
        // The record arrives as a whole copy; x and y pass through unchanged, while mode and
        // active are not handed on.
        const flat::AnalogActionData data = f.get_analog_action_data(self(), controller, action);
        return StickPosition{data.x, data.y};
    }
    std::int32_t input_type(std::uint64_t controller) override { return f.get_input_type(self(), controller); }

private:
    // The assert checks the call order in debug builds only; with NDEBUG, keeping that order is up
    // to the caller.
    void* self() const {
        assert(input != nullptr && "open_input must succeed before any Steam Input call");
        return input;
    }

    DynamicLibrary library;  // declared first: closed only after the destructor has shut the client down
    // These addresses point into `library` and are valid only while it stays loaded.
    FlatFunctions f;
    void* input = nullptr;  // the ISteamInput interface from the last open_input
    // Stays 0 until init succeeds; run_callbacks passes it on unchecked.
    flat::SteamPipe pipe = 0;
    bool api_started = false;
    bool input_started = false;
};

}  // namespace

std::unique_ptr<SteamApi> open_steam_api_library(const std::filesystem::path& path) {
    std::optional<DynamicLibrary> library = DynamicLibrary::open(path);
    if (!library) {
        return nullptr;
    }
    FlatFunctions functions;
    // On failure the optional still owns the library and closes it on return.
    if (!resolve_all(*library, functions)) {
        return nullptr;
    }
    // The move empties the local handle, so the new object is the sole owner and the library is
    // closed once.
    return std::make_unique<SteamApiLibrary>(std::move(*library), functions);
}

SteamApiOpener steam_api_library_opener() {
    // Nothing is loaded until the opener is called, and each call makes a new attempt with its own
    // object.
    return [] { return open_steam_api_library(STEAM_API_LIBRARY_NAME); };
}

}  // namespace quillmoth::steam
