// Window creation, the choice between the Vulkan and OpenGL presenters, GUI set-up and the frame.
#include "main/gpu_state.hpp"

#include "main/app_version.hpp"
#include "main/fatal_error.hpp"
#include "main/opengl_presenter.hpp"
#include "main/vulkan_presenter.hpp"
#include "ui/imgui_painter.hpp"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>

#include <cassert>
#include <cstdlib>
#include <string>

namespace quillmoth::app {

namespace {

// Opens the window, picks a Vulkan or OpenGL presenter for it, and runs the GUI toolkit around the
// two until teardown. create builds the parts in dependency order and hands the object out once
// all of them work; on an earlier return the destructor clears away whatever exists so far. From
// then on handle_event feeds SDL events to the toolkit and size changes to the presenter, while
// render builds one toolkit frame and gives its draw data to the presenter. Both select the
// toolkit context first, because the toolkit works on a global current context.
SDL_Window* create_window(Uint32 backend_flag) {
    // Hidden until it can be drawn: a window whose Vulkan set-up fails is replaced by an OpenGL one
    // without ever flashing on screen.
    const Uint32 flags = backend_flag | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    const std::string title(APP_VERSION_TEXT);
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WINDOW_WIDTH,
                                          WINDOW_HEIGHT, flags);
    // A null window is passed on for create to judge: a reason to fall back for Vulkan, fatal for
    // OpenGL.
    if (window != nullptr) {
        SDL_SetWindowMinimumSize(window, WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);
    }
    return window;
}

// Maps bytes to the toolkit's 0 to 1 range: 0xD4 is 212, which becomes about 0.83.
ImVec4 opaque(const state::Rgb& rgb) {
    return {static_cast<float>(rgb[0]) / 255.0f, static_cast<float>(rgb[1]) / 255.0f,
            static_cast<float>(rgb[2]) / 255.0f, 1.0f};
}

void apply_gui_visuals() {
    // Fills the whole colour table, so it has to run before the overrides below.
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.Colors[ImGuiCol_Text] = opaque(GUI_TEXT_RGB);
    style.Colors[ImGuiCol_WindowBg] = opaque(GUI_FILL_RGB);
    style.Colors[ImGuiCol_ChildBg] = opaque(GUI_FILL_RGB);
}

}  // namespace

void prepare_video_hints() {
    // Windows: real pixels on every monitor, with window sizes given in logical (scaled) units.
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_SCALING, "1");
}

GpuState::Start GpuState::create(const char* font_path) {
    Start start;
    // The constructor is private, so make_unique cannot reach it. Each failure return destroys
    // this object, so the destructor must cope with a set-up that stopped partway.
    std::unique_ptr<GpuState> state(new GpuState());

    if (renderer_request_from(std::getenv(RENDERER_ENV_VAR)) == RendererRequest::Automatic) {
        // A window that cannot take a Vulkan surface counts as Vulkan being unavailable.
        if (SDL_Window* window = create_window(SDL_WINDOW_VULKAN)) {
            auto vulkan = VulkanPresenter::create(window);
            // Vulkan set-up has three outcomes: a fatal message ends the start without trying
            // OpenGL, a presenter is kept, and neither means falling back. The window is destroyed
            // by hand because the state does not own it yet.
            if (!vulkan.fatal_message.empty()) {
                SDL_DestroyWindow(window);
                start.fatal_message = std::move(vulkan.fatal_message);
                return start;
            }
            if (vulkan.presenter) {
                state->presenter = std::move(vulkan.presenter);
                state->sdl_window = window;
            } else {
                SDL_DestroyWindow(window);
            }
        }
    }
    if (!state->presenter) {
        // Has to precede create_window, since SDL reads the OpenGL framebuffer attributes while it
        // creates the window.
        OpenGlPresenter::request_window_framebuffer();
        state->sdl_window = create_window(SDL_WINDOW_OPENGL);
        if (state->sdl_window == nullptr) {
            start.fatal_message = fatal_message(WINDOW_CREATE_FAILED, SDL_GetError());
            return start;
        }
        auto opengl = OpenGlPresenter::create(state->sdl_window);
        // No further back end is left to try, so a missing presenter ends the start.
        if (!opengl.presenter) {
            start.fatal_message = std::move(opengl.fatal_message);
            return start;
        }
        state->presenter = std::move(opengl.presenter);
    }

    IMGUI_CHECKVERSION();
    state->gui_context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the interface keeps no state of its own, and nothing lands in the working directory
    io.LogFilename = nullptr;
    apply_gui_visuals();
    // Needs the window and the presenter in place, as the scale is computed from both.
    const float scale = state->pixels_per_point();
    state->fonts = std::make_unique<ui::MonospaceFontSet>(*io.Fonts, scale, font_path);
    // At scale 2 this is 0.5, so a font rasterised 32 pixels high takes up 16 points.
    io.FontGlobalScale = 1.0f / scale;  // fonts are rasterised in physical pixels; toolkit widgets lay out in points

    // The OpenGL branch relies on the presenter's context still being current on this thread after
    // OpenGlPresenter::create.
    const bool input_ready = state->backend() == GpuBackend::Vulkan
                                 ? ImGui_ImplSDL2_InitForVulkan(state->sdl_window)
                                 : ImGui_ImplSDL2_InitForOpenGL(state->sdl_window, SDL_GL_GetCurrentContext());
    if (!input_ready) {
        start.fatal_message = fatal_message(GPU_DEVICE_FAILED, "the GUI input adapter did not start");
        return start;
    }
    // Set only after success, so the destructor does not shut down an adapter that never started.
    state->gui_input_ready = true;
    std::string fatal;
    if (!state->presenter->init_gui_renderer(fatal)) {
        start.fatal_message = std::move(fatal);
        return start;
    }
    SDL_ShowWindow(state->sdl_window);
    // The size is read again after showing, so the surface matches the window as it now stands.
    state->apply_window_size();
    start.state = std::move(state);
    return start;
}

GpuState::~GpuState() {
    // The shutdown calls below act on the current context, so it has to be this object's own.
    if (gui_context != nullptr) {
        ImGui::SetCurrentContext(gui_context);
    }
    // Also runs when create failed before or during init_gui_renderer, so shutdown_gui_renderer
    // must accept a renderer that did not start.
    if (presenter) {
        presenter->shutdown_gui_renderer();
    }
    if (gui_input_ready) {
        ImGui_ImplSDL2_Shutdown();
    }
    // Comes after both adapters have shut down, since they still use the context while doing so.
    if (gui_context != nullptr) {
        ImGui::DestroyContext(gui_context);
    }
    // Reset by hand because members are otherwise destroyed after this body, when the window would
    // already be gone.
    presenter.reset();
    fonts.reset();
    if (sdl_window != nullptr) {
        SDL_DestroyWindow(sdl_window);
    }
}

std::uint32_t GpuState::window_id() const { return SDL_GetWindowID(sdl_window); }

float GpuState::pixels_per_point() const {
    int logical_width = 0;
    int logical_height = 0;
    SDL_GetWindowSize(sdl_window, &logical_width, &logical_height);
    // The app:: prefix selects the free function; without it the name would find this member,
    // which takes no arguments.
    return app::pixels_per_point(logical_width, static_cast<int>(presenter->drawable_size().width));
}

void GpuState::apply_window_size() { presenter->resize(presenter->drawable_size()); }

bool GpuState::handle_event(const SDL_Event& event) {
    ImGui::SetCurrentContext(gui_context);
    // Only window events are filtered by window; other events go on to the toolkit whichever
    // window they name.
    if (event.type == SDL_WINDOWEVENT && event.window.windowID != window_id()) {
        return false;
    }
    // The toolkit's answer starts the redraw flag, so input it recognises leads to a new frame.
    bool redraw = ImGui_ImplSDL2_ProcessEvent(&event);
    if (event.type == SDL_WINDOWEVENT) {
        switch (event.window.event) {
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESIZED:
            case SDL_WINDOWEVENT_DISPLAY_CHANGED:  // a move to a screen of another scale
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_SHOWN:
                // The size comes from the presenter in physical pixels, not from the event, whose
                // numbers are logical.
                apply_window_size();
                redraw = true;
                break;
            case SDL_WINDOWEVENT_EXPOSED: redraw = true; break;
            default: break;
        }
    }
    return redraw;
}

FrameResult GpuState::render(const state::ThemePalette& palette, const GuiPass& pass,
                             const WhileRendering& while_rendering) {
    ImGui::SetCurrentContext(gui_context);
    // Leaving before NewFrame keeps NewFrame and Render paired; the pass is not called and the
    // outcome stays Skipped.
    if ((SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_MINIMIZED) != 0 || !is_drawable(surface_config().size)) {
        return {};
    }
    presenter->new_gui_frame();
    // Supplies the display size and elapsed time that ImGui::NewFrame reads, so it has to run
    // before it.
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ui::ImGuiPainter painter(*ImGui::GetBackgroundDrawList(), *fonts);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Calling an empty std::function throws; without a pass the frame still goes on to present.
    if (pass) {
        pass(painter, ui::Rect{0.0f, 0.0f, display.x, display.y});
    }
    assert(painter.clip_depth() == 0 && "a GUI pass left a clip rectangle pushed");
    // With NDEBUG the assert is gone, and this loop balances the clip stack before the draw data
    // is built.
    while (painter.clip_depth() > 0) {
        painter.pop_clip_rect();
    }
    ImGui::Render();
    FrameResult result;
    result.outcome = presenter->present(*ImGui::GetDrawData(), ui::Rgba::from_rgb(palette.rgb[0]), while_rendering);
    if (result.outcome == FrameOutcome::Presented) {
        ++presented;
    }
    // Reported whatever the outcome, so a frame that was not presented still passes on the
    // requested delay.
    result.repaint_after_seconds = painter.repaint_after();
    return result;
}

}  // namespace quillmoth::app
