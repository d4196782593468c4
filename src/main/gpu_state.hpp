// The window, its GPU presentation (Vulkan, or OpenGL 3 as the fallback) and the GUI toolkit around it.
#pragma once

#include "main/gpu_setup_choices.hpp"
#include "main/presenter.hpp"
#include "state/song_records.hpp"
#include "ui/monospace_font_set.hpp"
#include "ui/painter.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct ImGuiContext;
struct SDL_Window;
using SDL_Event = union SDL_Event;

namespace quillmoth::app {

// Fatal set-up messages; each is followed by ": " and the platform's error text when there is one.
inline constexpr std::string_view WINDOW_CREATE_FAILED = "Failed to create Quillmoth window";
inline constexpr std::string_view GPU_SURFACE_FAILED = "Failed to create the GPU surface";
inline constexpr std::string_view GPU_ADAPTER_NOT_FOUND = "Failed to find a suitable GPU adapter";
inline constexpr std::string_view GPU_DEVICE_FAILED = "Failed to obtain the GPU device";
inline constexpr std::string_view NO_SURFACE_FORMATS = "No supported surface texture formats found";
inline constexpr std::string_view SURFACE_NOT_SUPPORTED = "Surface is not supported by adapter";

inline constexpr int WINDOW_WIDTH = 1280;  // logical pixels
inline constexpr int WINDOW_HEIGHT = 800;
inline constexpr int WINDOW_MIN_WIDTH = 640;
inline constexpr int WINDOW_MIN_HEIGHT = 400;

// GUI colours where the interface paints nothing itself.
inline constexpr state::Rgb GUI_TEXT_RGB = {0xD4, 0xDE, 0xEC};
inline constexpr state::Rgb GUI_FILL_RGB = {0x0A, 0x0C, 0x10};

// The body of one GUI pass: draws the whole window through the painter into `area`, the central area in
// logical pixels (the window's full logical size). Main thread; called once per drawn frame.
using GuiPass = std::function<void(ui::Painter& painter, const ui::Rect& area)>;

struct FrameResult {
    FrameOutcome outcome = FrameOutcome::Skipped;
    // The earliest delay the pass asked for another frame after (Painter::request_repaint_after), if any.
    std::optional<float> repaint_after_seconds;
};

// Set the platform hints the window needs (high-DPI awareness) before SDL_Init(SDL_INIT_VIDEO).
void prepare_video_hints();

// Owns the window and everything that draws into it. Created once, after SDL's video subsystem is
// initialised; lives until teardown. Main thread only.
class GpuState {
public:
    struct Start {
        std::unique_ptr<GpuState> state;
        std::string fatal_message;  // set exactly when `state` is null: end the program with it
    };
    // Creates the window (title APP_VERSION_TEXT, 1280 x 800 logical, minimum 640 x 400, resizable,
    // high-DPI aware) and the GPU state. Vulkan first; when Vulkan gives no window, instance, surface or
    // adapter, OpenGL 3 (directly when QUILLMOTH_RENDERER asks for it). Blocks until the GPU is ready; the
    // window is shown once it can be drawn. Fonts come from `font_path` (the built-in font when missing).
    static Start create(const char* font_path = ui::MONOSPACE_FONT_PATH);
    ~GpuState();
    GpuState(const GpuState&) = delete;
    GpuState& operator=(const GpuState&) = delete;

    // Every window event goes here first: it feeds the GUI input adapter, and a resize, a display
    // (scale) change or a restore reconfigures the surface (never for a zero size). Events of other
    // windows are ignored. True when the window should be redrawn.
    bool handle_event(const SDL_Event& event);

    // Draws one frame: runs `pass` through an ImGui painter, clears to palette entry 0 ("BACKGROUND"),
    // draws the GUI and presents. Skipped while the window has no area. Outdated or lost surfaces are
    // reconfigured and the frame dropped; the next call draws normally. `while_rendering` (when set) runs
    // while the GPU works on the frame, before the present: at least once for every frame drawn.
    FrameResult render(const state::ThemePalette& palette, const GuiPass& pass,
                       const WhileRendering& while_rendering = {});

    GpuBackend backend() const { return presenter->backend(); }
    const SurfaceConfig& surface_config() const { return presenter->surface_config(); }
    SDL_Window* window() const { return sdl_window; }
    std::uint32_t window_id() const;
    float pixels_per_point() const;
    bool uses_builtin_font() const { return fonts->uses_builtin_font(); }
    // Frames handed to the screen since the window was made.
    std::uint64_t frames_presented() const { return presented; }

private:
    GpuState() = default;
    void apply_window_size();

    // Teardown runs against declaration order by hand in the destructor: the GUI renderer needs the
    // device, the GUI context needs the fonts, and everything needs the window.
    std::unique_ptr<Presenter> presenter;
    ImGuiContext* gui_context = nullptr;
    bool gui_input_ready = false;  // the toolkit's window-input adapter (SDL events in, cursor shape out)
    std::unique_ptr<ui::MonospaceFontSet> fonts;
    SDL_Window* sdl_window = nullptr;
    std::uint64_t presented = 0;
};

}  // namespace quillmoth::app
