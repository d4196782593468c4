// FakeSteamApiControl: the test's hold on the stand-in Steam client library (fake_steam_api.c). It opens
// the same file the manager will load, so both reach one copy of the fake's state, and keeps it loaded
// across managers.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmoth::test {

class FakeSteamApiControl {
public:
    struct Controller {
        std::uint64_t handle = 0;
        int input_type = 0;  // ESteamInputType value
    };

    // Opens the library and resets it: start accepted, Steam Input available, no controller, nothing
    // pressed, empty log.
    explicit FakeSteamApiControl(std::string library_path) : path(std::move(library_path)) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            throw std::runtime_error("cannot load the fake Steam library " + path + ": " + dlerror());
        }
        resolve("fake_steam_reset", reset_fn);
        resolve("fake_steam_clear_log", clear_log_fn);
        resolve("fake_steam_log", log_fn);
        resolve("fake_steam_set_init_result", set_init_result_fn);
        resolve("fake_steam_set_input_available", set_input_available_fn);
        resolve("fake_steam_set_controllers", set_controllers_fn);
        resolve("fake_steam_set_pressed", set_pressed_fn);
        resolve("fake_steam_set_stick", set_stick_fn);
        resolve("fake_steam_queue_callbacks", queue_callbacks_fn);
        resolve("fake_steam_pending_callbacks", pending_callbacks_fn);
        reset_fn();
    }
    ~FakeSteamApiControl() { dlclose(handle); }
    FakeSteamApiControl(const FakeSteamApiControl&) = delete;
    FakeSteamApiControl& operator=(const FakeSteamApiControl&) = delete;

    const std::string& library_path() const { return path; }

    // Every call since the last reset or clear_log, one line each.
    std::string log() const { return log_fn(); }
    void clear_log() { clear_log_fn(); }

    void set_init_result(int result) { set_init_result_fn(result); }  // ESteamAPIInitResult: 0 accepts
    void set_input_available(bool available) { set_input_available_fn(available); }
    void set_controllers(const std::vector<Controller>& controllers) {
        std::vector<std::uint64_t> handles;
        std::vector<int> types;
        for (const Controller& c : controllers) {
            handles.push_back(c.handle);
            types.push_back(c.input_type);
        }
        set_controllers_fn(handles.data(), types.data(), static_cast<int>(controllers.size()));
    }
    // Exactly the digital actions named, separated by spaces, are pressed ("edit opt"); all others released.
    void set_pressed(const std::string& actions) { set_pressed_fn(actions.c_str()); }
    void set_stick(float x, float y) { set_stick_fn(x, y); }
    void queue_callbacks(int count) { queue_callbacks_fn(count); }
    int pending_callbacks() const { return pending_callbacks_fn(); }

private:
    template <typename Fn>
    void resolve(const char* name, Fn& out) {
        out = reinterpret_cast<Fn>(dlsym(handle, name));
        if (out == nullptr) {
            throw std::runtime_error(std::string("the fake Steam library lacks ") + name);
        }
    }

    std::string path;
    void* handle = nullptr;
    void (*reset_fn)() = nullptr;
    void (*clear_log_fn)() = nullptr;
    const char* (*log_fn)() = nullptr;
    void (*set_init_result_fn)(int) = nullptr;
    void (*set_input_available_fn)(bool) = nullptr;
    void (*set_controllers_fn)(const std::uint64_t*, const int*, int) = nullptr;
    void (*set_pressed_fn)(const char*) = nullptr;
    void (*set_stick_fn)(float, float) = nullptr;
    void (*queue_callbacks_fn)(int) = nullptr;
    int (*pending_callbacks_fn)() = nullptr;
};

}  // namespace quillmoth::test
