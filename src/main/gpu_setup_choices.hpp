// The GPU set-up and frame decisions that need no GPU: back end, adapter, format, size, acquire outcome.
#pragma once

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmoth::app {

// QUILLMOTH_RENDERER=opengl (or gl, any case) skips Vulkan and opens the OpenGL 3 renderer directly: for
// tests and for machines whose Vulkan driver misbehaves. Unset, empty or any other value: Vulkan first.
inline constexpr const char* RENDERER_ENV_VAR = "QUILLMOTH_RENDERER";
enum class RendererRequest : std::uint8_t { Automatic, OpenGl };
RendererRequest renderer_request_from(const char* env_value);

enum class GpuBackend : std::uint8_t { Vulkan, OpenGl };
std::string_view gpu_backend_name(GpuBackend backend);  // "vulkan", "opengl"

// What the adapter choice needs to know of one physical device.
struct AdapterCandidate {
    VkPhysicalDeviceType device_type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
    bool presents_to_surface = false;  // a graphics queue that can present to the window, and swapchains
};
// High-performance preference: discrete, then integrated, virtual, CPU (software is allowed, never
// forced), other; the first of equals in list order. None when no candidate can present.
std::optional<std::size_t> choose_adapter(std::span<const AdapterCandidate> candidates);

// The first 8-bit RGBA or BGRA unsigned-normalised (non-sRGB) format in list order, else the first
// entry; none only for an empty list. GUI colour bytes then reach the screen unchanged.
std::optional<VkSurfaceFormatKHR> choose_surface_format(std::span<const VkSurfaceFormatKHR> formats);

// A surface size in physical pixels.
struct SurfaceSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const SurfaceSize&, const SurfaceSize&) = default;
};
// The set-up size: each side raised to at least 1 (a window may report 0 while it appears).
SurfaceSize at_least_one_pixel(int width, int height);
// Frames are drawn, and surfaces configured, only for a non-zero size.
inline bool is_drawable(SurfaceSize size) { return size.width > 0 && size.height > 0; }

// The surface configuration in use. Its size changes on resize; everything else is fixed at set-up.
struct SurfaceConfig {
    VkFormat format = VK_FORMAT_UNDEFINED;
    SurfaceSize size;
    VkPresentModeKHR present_mode = VK_PRESENT_MODE_FIFO_KHR;  // vertical sync
    std::uint32_t maximum_frame_latency = 1;                   // at most one frame queued
};
// A resize or scale change to `size` (physical pixels): stores it and answers whether the surface must be
// configured again. A zero side (a minimised window) leaves the configuration untouched.
bool apply_resize(SurfaceConfig& config, SurfaceSize size);

// Physical pixels per logical point from the two sizes of the window; 1 when the logical size is unknown.
float pixels_per_point(int logical_width, int drawable_width);

// The swapchain extent for a wanted size: the surface's own current extent when it fixes one, else the
// wanted size clamped to the surface's limits. Zero when the surface currently has no area.
VkExtent2D swapchain_extent(SurfaceSize wanted, const VkSurfaceCapabilitiesKHR& caps);
// One frame of latency: two images (one on screen, one being drawn) unless the surface needs more.
std::uint32_t swapchain_image_count(const VkSurfaceCapabilitiesKHR& caps);
// Opaque when the surface allows it, otherwise the first composite mode it supports.
VkCompositeAlphaFlagBitsKHR choose_composite_alpha(VkCompositeAlphaFlagsKHR supported);

// What a frame does after asking for the next surface image.
enum class AcquireAction : std::uint8_t {
    Draw,                 // success
    DrawThenReconfigure,  // suboptimal: the acquired image is still drawn and presented
    ReconfigureAndDrop,   // outdated: configure again, draw nothing this frame
    RecreateAndDrop,      // surface lost: a lost surface cannot be configured again; make a new one
    Drop,                 // timeout, not ready or any other error: draw nothing, change nothing
};
AcquireAction acquire_action(VkResult result);

// "VK_ERROR_OUT_OF_DATE_KHR" and the like, for fatal messages.
std::string vk_result_text(VkResult result);

}  // namespace quillmoth::app
