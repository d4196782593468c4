// FakeGamepadService: a gamepad service that hands out the events a test queues.
#pragma once

#include "input/gamepad_service.hpp"

#include <string>
#include <vector>

namespace quillmoth::test {

// The test keeps a pointer to the fake after handing it to an InputSystem and fills `queued`; each drain
// takes everything queued so far, oldest first.
class FakeGamepadService final : public input::GamepadService {
public:
    FakeGamepadService() = default;
    // Appends "gamepad destroyed" to `teardown_log` when destroyed, for tests of teardown order.
    explicit FakeGamepadService(std::vector<std::string>& teardown_log) : teardown_log_(&teardown_log) {}
    ~FakeGamepadService() override {
        if (teardown_log_ != nullptr) {
            teardown_log_->emplace_back("gamepad destroyed");
        }
    }
    FakeGamepadService(const FakeGamepadService&) = delete;
    FakeGamepadService& operator=(const FakeGamepadService&) = delete;

    bool any_connected() const override { return connected; }
    void drain_events(std::vector<input::GamepadEvent>& out) override {
        out.insert(out.end(), queued.begin(), queued.end());
        queued.clear();
    }

    bool connected = false;
    std::vector<input::GamepadEvent> queued;

private:
    std::vector<std::string>* teardown_log_ = nullptr;
};

}  // namespace quillmoth::test
