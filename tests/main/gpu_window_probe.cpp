// Test helper program: opens the real window and GPU state, draws the probe frame and reports on stdout.
//
// Lines written: "READY <x11 window id or 0> <backend> <width>x<height>" once two frames were presented,
// then "FRAME <width>x<height>" whenever a frame is presented at a new surface size. It ends cleanly on a
// quit request (SIGTERM or a window close) and by itself after two minutes.
#include "main/fatal_error.hpp"
#include "main/gpu_state.hpp"

#include "gpu_probe_scene.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>

namespace {

unsigned long x11_window_id(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        return static_cast<unsigned long>(info.info.x11.window);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quillmoth;
    app::prepare_video_hints();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        app::exit_with_fatal_message(app::fatal_message("Failed to initialise the window event loop", SDL_GetError()));
    }
    auto start = argc > 1 ? app::GpuState::create(argv[1]) : app::GpuState::create();
    if (!start.state) {
        SDL_Quit();
        app::exit_with_fatal_message(start.fatal_message);
    }
    app::GpuState& gpu = *start.state;
    const auto palette = test::probe::palette();

    int presented = 0;
    app::SurfaceSize reported{};
    bool redraw = true;
    const Uint32 give_up_at = SDL_GetTicks() + 120'000;
    bool running = true;
    while (running && SDL_GetTicks() < give_up_at) {
        SDL_Event event;
        // Frames are drawn on demand; until READY every turn draws.
        if (SDL_WaitEventTimeout(&event, redraw ? 1 : 50) != 0) {
            do {
                if (event.type == SDL_QUIT ||
                    (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                    running = false;
                }
                redraw = gpu.handle_event(event) || redraw;
            } while (SDL_PollEvent(&event) != 0);
        }
        if (!running || !redraw) {
            continue;
        }
        const auto frame = gpu.render(palette, test::probe::draw);
        // A dropped frame (outdated surface) is retried on the next turn.
        redraw = frame.outcome == app::FrameOutcome::Dropped || presented < 2;
        if (frame.outcome != app::FrameOutcome::Presented) {
            continue;
        }
        ++presented;
        const app::SurfaceSize size = gpu.surface_config().size;
        if (presented == 2) {
            std::printf("READY %lu %s %ux%u\n", x11_window_id(gpu.window()),
                        std::string(app::gpu_backend_name(gpu.backend())).c_str(), size.width, size.height);
            reported = size;
        } else if (presented > 2 && size != reported) {
            std::printf("FRAME %ux%u\n", size.width, size.height);
            reported = size;
        }
        std::fflush(stdout);
    }
    start.state.reset();
    SDL_Quit();
    return 0;
}
