// OpenGL 3 presentation of the window: the fallback when Vulkan is unavailable or not wanted.
#pragma once

#include "main/presenter.hpp"

namespace quillmoth::app {

class OpenGlPresenter final : public Presenter {
public:
    // Before the window is created: an 8-bit RGB, non-sRGB, double-buffered framebuffer without depth or
    // multisampling, and a version 3 context.
    static void request_window_framebuffer();
    // The window must have been created with SDL_WINDOW_OPENGL after request_window_framebuffer. Any
    // failure is fatal: there is no back end after this one.
    static PresenterStart<OpenGlPresenter> create(SDL_Window* window);
    ~OpenGlPresenter() override;
    OpenGlPresenter(const OpenGlPresenter&) = delete;
    OpenGlPresenter& operator=(const OpenGlPresenter&) = delete;

    GpuBackend backend() const override { return GpuBackend::OpenGl; }
    const SurfaceConfig& surface_config() const override { return config; }
    SurfaceSize drawable_size() const override;
    bool init_gui_renderer(std::string& fatal) override;
    void shutdown_gui_renderer() override;
    void new_gui_frame() override;
    void resize(SurfaceSize size) override;
    FrameOutcome present(ImDrawData& draw_data, ui::Rgba clear, const WhileRendering& while_rendering) override;

private:
    explicit OpenGlPresenter(SDL_Window* window) : window(window) {}
    // Hands what was drawn so far to the rasteriser and waits until it is done, running `while_rendering`
    // once and then about every millisecond until then.
    void finish_with_input(const WhileRendering& while_rendering);

    SDL_Window* window = nullptr;
    void* context = nullptr;  // SDL_GLContext
    SurfaceConfig config;
    bool gui_renderer_ready = false;
    // GL 3.2 fences (ARB_sync), loaded at start-up; null where the driver has none: the swap then waits.
    void* fence_sync = nullptr;        // PFNGLFENCESYNCPROC
    void* client_wait_sync = nullptr;  // PFNGLCLIENTWAITSYNCPROC
    void* delete_sync = nullptr;       // PFNGLDELETESYNCPROC
};

}  // namespace quillmoth::app
