// The SDL gamepad service against SDL's virtual joystick: hot-plug, buttons and stick reach the model.
#include "input/sdl_gamepad_service.hpp"
#include "input/input_system.hpp"
#include "state/screen_map.hpp"
#include "state/tracker_model.hpp"

#include <gtest/gtest.h>
#include <SDL.h>

#include <cstdlib>
#include <memory>

namespace quillmoth::input {
namespace {

using state::TrackerModel;

// A hidden window on SDL's dummy video driver, as in the running program: with a window present SDL
// drops pad events while unfocused unless background events are allowed.
class SdlVirtualPad : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("pad test", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        auto service = SdlGamepadService::open();
        ASSERT_NE(service, nullptr) << SDL_GetError();
        if (service->any_connected())
            GTEST_SKIP() << "a real gamepad is attached";
        input = InputSystem(std::move(service));
    }
    void TearDown() override {
        if (pad != nullptr)
            SDL_JoystickClose(pad);
        input = InputSystem();
        if (window != nullptr)
            SDL_DestroyWindow(window);
        SDL_Quit();
    }

    int attach() {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        pad = SDL_JoystickOpen(index);
        EXPECT_NE(pad, nullptr) << SDL_GetError();
        return index;
    }
    // The virtual device is sampled when SDL pumps: each state change needs its own poll.
    void button(SDL_GameControllerButton b, bool down) {
        ASSERT_EQ(SDL_JoystickSetVirtualButton(pad, b, down ? 1 : 0), 0) << SDL_GetError();
        EXPECT_TRUE(input.poll_gamepad(*model));
    }
    void tap(SDL_GameControllerButton b) {
        button(b, true);
        button(b, false);
    }
    void axis(SDL_GameControllerAxis a, Sint16 value) {
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(pad, a, value), 0) << SDL_GetError();
        EXPECT_TRUE(input.poll_gamepad(*model));
    }

    SDL_Window* window = nullptr;
    SDL_Joystick* pad = nullptr;
    InputSystem input;
    std::unique_ptr<TrackerModel> model = std::make_unique<TrackerModel>();
};

TEST_F(SdlVirtualPad, ButtonsStickAndHotPlugReachTheModel) {
    EXPECT_FALSE(input.gamepad_connected);
    const int index = attach();
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(input.poll_gamepad(*model));
    EXPECT_TRUE(input.gamepad_connected);
    while (input.poll_gamepad(*model)) {
    }  // the opening state report (triggers at rest) is activity, not input

    tap(SDL_CONTROLLER_BUTTON_START);
    EXPECT_TRUE(model->transport_playing);

    // Stick: right is positive on SDL's and our horizontal axis, down is positive only on SDL's.
    axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    axis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
    EXPECT_TRUE(input.stick_down);
    EXPECT_EQ(model->song_cursor_track, 1u);
    EXPECT_EQ(model->song_cursor_row, 1u);
    axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    EXPECT_EQ(model->song_cursor_row, 0u);
    axis(SDL_CONTROLLER_AXIS_LEFTY, 0);

    // Face buttons by position: A (bottom) is edit, X (left) is option; together they clear.
    model->last_value = 0x2B;
    tap(SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(model->song_chains[0][1], state::OptByte{0x2B});
    button(SDL_CONTROLLER_BUTTON_X, true);
    EXPECT_TRUE(input.option_held);
    tap(SDL_CONTROLLER_BUTTON_A);
    button(SDL_CONTROLLER_BUTTON_X, false);
    EXPECT_FALSE(model->song_chains[0][1].has_value());

    // A bumper is shift: the d-pad then hops screens.
    button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    EXPECT_TRUE(input.shift_held);
    tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
    EXPECT_FALSE(input.shift_held);
    EXPECT_EQ(model->active_screen, state::neighbors(state::ScreenId::Song).right.value());

    SDL_JoystickClose(pad);
    pad = nullptr;
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
    EXPECT_TRUE(input.poll_gamepad(*model));
    EXPECT_FALSE(input.gamepad_connected);
    EXPECT_FALSE(input.poll_gamepad(*model));
}

TEST_F(SdlVirtualPad, EventsTakenByTheWindowLoopAreHandedOver) {
    auto& service = static_cast<SdlGamepadService&>(*input.gamepad);
    // The window loop polls SDL's queue before the gamepad step, as the running program does.
    const auto window_loop = [&service] {
        int handed = 0;
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            if (service.offer_event(event))
                ++handed;
        }
        return handed;
    };
    attach();
    ASSERT_NE(pad, nullptr);
    EXPECT_GE(window_loop(), 1);  // the connection
    ASSERT_EQ(SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_START, 1), 0) << SDL_GetError();
    EXPECT_GE(window_loop(), 1);  // the Start press

    EXPECT_TRUE(input.poll_gamepad(*model));
    EXPECT_TRUE(input.gamepad_connected);
    EXPECT_TRUE(model->transport_playing);
}

}  // namespace
}  // namespace quillmoth::input
