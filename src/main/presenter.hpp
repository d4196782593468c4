// The per-back-end half of the window's GPU state: surface, device, GUI renderer and the frame's submission.
#pragma once

#include "main/gpu_setup_choices.hpp"
#include "ui/painter.hpp"

#include <functional>
#include <memory>
#include <string>

struct ImDrawData;
struct SDL_Window;

namespace quillmoth::app {

enum class FrameOutcome : std::uint8_t {
    Presented,  // drawn and handed to the screen
    Dropped,    // the surface gave no image (outdated, lost, timeout...): nothing drawn; the next frame retries
    Skipped,    // the window has no area (minimised): nothing drawn, nothing configured
};

// Called while the GPU finishes a frame the main thread has handed over: at least once between the draw and
// the present, then again about every millisecond until the frame is done. The software rasterisers take
// tens of milliseconds per frame; input that arrives meanwhile is taken at once instead of after the
// present. It must not touch the GPU state (no resize, no second frame).
using WhileRendering = std::function<void()>;

// A back end's set-up either gives a presenter, or none with an empty message (try the next back end),
// or none with a fatal message (the program cannot continue).
template <typename T>
struct PresenterStart {
    std::unique_ptr<T> presenter;
    std::string fatal_message;
};

// Main thread only. Created by GpuState, which owns the window and the GUI context around it.
class Presenter {
public:
    virtual ~Presenter() = default;

    virtual GpuBackend backend() const = 0;
    virtual const SurfaceConfig& surface_config() const = 0;
    // The window's drawing area in physical pixels, as the back end sees it.
    virtual SurfaceSize drawable_size() const = 0;

    // After the GUI context exists and its fonts are added: creates the GUI renderer and uploads the font
    // atlas. False with `fatal` filled when the renderer cannot be made.
    virtual bool init_gui_renderer(std::string& fatal) = 0;
    // Before the GUI context is destroyed.
    virtual void shutdown_gui_renderer() = 0;
    // Starts the renderer's half of a GUI frame.
    virtual void new_gui_frame() = 0;

    // Stores a new physical size and reconfigures the surface; a zero side changes nothing.
    virtual void resize(SurfaceSize size) = 0;
    // Clears to `clear` (opaque), draws the GUI's tessellated shapes and presents; `while_rendering` (when
    // set) runs while the GPU works on the frame, before the present.
    virtual FrameOutcome present(ImDrawData& draw_data, ui::Rgba clear, const WhileRendering& while_rendering) = 0;
};

}  // namespace quillmoth::app
