// OpenGL 3 context, vertical sync, and the per-frame clear, GUI draw and buffer swap.
#include "main/opengl_presenter.hpp"

#include "main/fatal_error.hpp"
#include "main/gpu_state.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace quillmoth::app {

namespace {

// Apple offers version 3 only as a forward-compatible core profile of at least 3.2.
#if defined(__APPLE__)
constexpr int GL_MAJOR = 3, GL_MINOR = 2;
constexpr const char* GLSL_VERSION = "#version 150";
#else
constexpr int GL_MAJOR = 3, GL_MINOR = 0;
constexpr const char* GLSL_VERSION = "#version 130";
#endif

// How long one look at a frame the GPU is still drawing waits before the main thread takes its input.
constexpr GLuint64 RENDER_POLL_NS = 1'000'000;
// A software rasteriser shades and bins the vertices on the calling thread, and validates its state for
// every draw command (tens of microseconds each): a full window takes tens of milliseconds. The frame is handed
// over in parts of at most this many indices and commands, with the input taken between them. Same
// triangles, same order, same state: the same pixels.
constexpr unsigned int PART_INDICES = 6'000;
constexpr int PART_COMMANDS = 32;

// The major number at the start of GL_VERSION ("4.5 (Compatibility Profile) Mesa ..."); 0 when unreadable.
int gl_major_version() {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return text == nullptr ? 0 : std::atoi(text);
}

// Draws `draw_data` as the GUI renderer would, in parts: each part is a copy of one list's commands, the
// longer commands split at triangle boundaries, drawn from the list's own buffers (lent, not copied).
void draw_in_parts(ImDrawData& draw_data, const std::function<void()>& between_parts) {
    for (int n = 0; n < draw_data.CmdListsCount; ++n) {
        ImDrawList& list = *draw_data.CmdLists[n];
        ImDrawList part(list._Data);
        part.VtxBuffer.swap(list.VtxBuffer);
        part.IdxBuffer.swap(list.IdxBuffer);
        ImDrawList* parts[] = {&part};
        ImDrawData one = draw_data;
        one.CmdListsCount = 1;
        one.CmdLists = parts;
        one.TotalVtxCount = part.VtxBuffer.Size;
        one.TotalIdxCount = part.IdxBuffer.Size;
        unsigned int in_part = 0;
        const auto hand_over = [&] {
            ImGui_ImplOpenGL3_RenderDrawData(&one);
            part.CmdBuffer.resize(0);
            in_part = 0;
            between_parts();
        };
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback != nullptr) {
                part.CmdBuffer.push_back(cmd);
                if (part.CmdBuffer.Size >= PART_COMMANDS) {
                    hand_over();
                }
                continue;
            }
            ImDrawCmd rest = cmd;
            while (rest.ElemCount > 0) {
                const unsigned int room = PART_INDICES - in_part;
                ImDrawCmd piece = rest;
                piece.ElemCount = std::min(rest.ElemCount, room - room % 3);
                part.CmdBuffer.push_back(piece);
                in_part += piece.ElemCount;
                rest.IdxOffset += piece.ElemCount;
                rest.ElemCount -= piece.ElemCount;
                if (PART_INDICES - in_part < 3 || part.CmdBuffer.Size >= PART_COMMANDS) {
                    hand_over();
                }
            }
        }
        if (!part.CmdBuffer.empty()) {
            ImGui_ImplOpenGL3_RenderDrawData(&one);
        }
        part.VtxBuffer.swap(list.VtxBuffer);
        part.IdxBuffer.swap(list.IdxBuffer);
    }
}

}  // namespace

void OpenGlPresenter::request_window_framebuffer() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, GL_MAJOR);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, GL_MINOR);
#if defined(__APPLE__)
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
#endif
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // No alpha channel: on a compositing desktop a window with one can turn see-through.
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 0);
}

PresenterStart<OpenGlPresenter> OpenGlPresenter::create(SDL_Window* window) {
    PresenterStart<OpenGlPresenter> start;
    std::unique_ptr<OpenGlPresenter> p(new OpenGlPresenter(window));
    p->context = SDL_GL_CreateContext(window);
    if (p->context == nullptr) {
        // The context is this back end's adapter and device in one: without it no GPU can draw.
        start.fatal_message = fatal_message(GPU_ADAPTER_NOT_FOUND, SDL_GetError());
        return start;
    }
    if (SDL_GL_MakeCurrent(window, p->context) != 0) {
        start.fatal_message = fatal_message(GPU_SURFACE_FAILED, SDL_GetError());
        return start;
    }
    if (const int major = gl_major_version(); major < 3) {
        start.fatal_message = fatal_message(
            GPU_ADAPTER_NOT_FOUND, "OpenGL 3.0 or newer is needed, the driver offers " + std::to_string(major));
        return start;
    }
    // Vertical sync; a driver that refuses it still draws, only without pacing.
    SDL_GL_SetSwapInterval(1);
    if (SDL_GL_ExtensionSupported("GL_ARB_sync") == SDL_TRUE) {
        p->fence_sync = SDL_GL_GetProcAddress("glFenceSync");
        p->client_wait_sync = SDL_GL_GetProcAddress("glClientWaitSync");
        p->delete_sync = SDL_GL_GetProcAddress("glDeleteSync");
    }
    p->config.format = VK_FORMAT_R8G8B8A8_UNORM;  // the default framebuffer asked for above
    p->config.present_mode = VK_PRESENT_MODE_FIFO_KHR;
    p->config.maximum_frame_latency = 1;
    const SurfaceSize size = p->drawable_size();
    p->config.size = at_least_one_pixel(static_cast<int>(size.width), static_cast<int>(size.height));
    start.presenter = std::move(p);
    return start;
}

SurfaceSize OpenGlPresenter::drawable_size() const {
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

bool OpenGlPresenter::init_gui_renderer(std::string& fatal) {
    if (!ImGui_ImplOpenGL3_Init(GLSL_VERSION)) {
        fatal = fatal_message(GPU_DEVICE_FAILED, "the GUI renderer did not start");
        return false;
    }
    gui_renderer_ready = true;
    return true;
}

void OpenGlPresenter::shutdown_gui_renderer() {
    if (gui_renderer_ready) {
        ImGui_ImplOpenGL3_Shutdown();
        gui_renderer_ready = false;
    }
}

void OpenGlPresenter::new_gui_frame() { ImGui_ImplOpenGL3_NewFrame(); }

void OpenGlPresenter::resize(SurfaceSize size) {
    // The default framebuffer follows the window by itself; the stored size sets the viewport.
    apply_resize(config, size);
}

FrameOutcome OpenGlPresenter::present(ImDrawData& draw_data, ui::Rgba clear, const WhileRendering& while_rendering) {
    if (!is_drawable(config.size)) {
        return FrameOutcome::Skipped;
    }
    glViewport(0, 0, static_cast<GLsizei>(config.size.width), static_cast<GLsizei>(config.size.height));
    glClearColor(static_cast<float>(clear.r) / 255.0f, static_cast<float>(clear.g) / 255.0f,
                 static_cast<float>(clear.b) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (while_rendering) {
        // The renderer sets its state up afresh for every part, and the software rasteriser then first
        // finishes what the frame drew so far: that wait is taken here, with the input between its steps.
        draw_in_parts(draw_data, [this, &while_rendering] { finish_with_input(while_rendering); });
        finish_with_input(while_rendering);
    } else {
        ImGui_ImplOpenGL3_RenderDrawData(&draw_data);
    }
    SDL_GL_SwapWindow(window);
    return FrameOutcome::Presented;
}

void OpenGlPresenter::finish_with_input(const WhileRendering& while_rendering) {
    GLsync drawn = nullptr;
    if (fence_sync != nullptr && client_wait_sync != nullptr && delete_sync != nullptr) {
        drawn = reinterpret_cast<PFNGLFENCESYNCPROC>(fence_sync)(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
    glFlush();  // the rasteriser starts on what was drawn while the input is taken
    while_rendering();
    if (drawn != nullptr) {
        const auto client_wait = reinterpret_cast<PFNGLCLIENTWAITSYNCPROC>(client_wait_sync);
        while (client_wait(drawn, 0, RENDER_POLL_NS) == GL_TIMEOUT_EXPIRED) {
            while_rendering();
        }
        reinterpret_cast<PFNGLDELETESYNCPROC>(delete_sync)(drawn);
    }
}

OpenGlPresenter::~OpenGlPresenter() {
    shutdown_gui_renderer();
    if (context != nullptr) {
        SDL_GL_DeleteContext(context);
    }
}

}  // namespace quillmoth::app
