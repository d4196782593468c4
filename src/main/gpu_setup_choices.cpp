// GPU set-up and frame decisions that need no GPU.
#include "main/gpu_setup_choices.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

namespace quillmoth::app {

// Turns plain values, such as an environment string, window sizes and Vulkan capability
// structures, into the decisions that window set-up and each frame act on. The functions make no
// Vulkan calls and keep no state between calls; apply_resize changes the configuration its caller
// passes in, and the rest return their answer. Adapter and format choices can come back empty,
// which the caller has to handle, while the other choices fall back to a default. One VkResult can
// go two ways: acquire_action steers the frame, and vk_result_text names the code in a message.
RendererRequest renderer_request_from(const char* env_value) {
    // getenv gives null for an unset variable, and building a std::string from null is undefined,
    // so this test comes first.
    if (env_value == nullptr) {
        return RendererRequest::Automatic;
    }
    std::string value(env_value);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold for non-ASCII bytes.
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return (value == "opengl" || value == "gl") ? RendererRequest::OpenGl : RendererRequest::Automatic;
}

std::string_view gpu_backend_name(GpuBackend backend) { return backend == GpuBackend::Vulkan ? "vulkan" : "opengl"; }

namespace {

// Lower is preferred.
int performance_rank(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 0;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
        case VK_PHYSICAL_DEVICE_TYPE_CPU: return 3;
        // Unknown types rank last but stay eligible: such an adapter still wins when nothing else
        // presents.
        default: return 4;
    }
}

}  // namespace

std::optional<std::size_t> choose_adapter(std::span<const AdapterCandidate> candidates) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // Filtered before ranking, so a discrete GPU that cannot present does not beat an
        // integrated one that can.
        if (!candidates[i].presents_to_surface) {
            continue;
        }
        // Strictly less keeps the earlier of two equals: with ranks 1, 0, 0 the choice moves from
        // index 0 to 1 and stays there.
        if (!best || performance_rank(candidates[i].device_type) < performance_rank(candidates[*best].device_type)) {
            best = i;
        }
    }
    return best;
}

std::optional<VkSurfaceFormatKHR> choose_surface_format(std::span<const VkSurfaceFormatKHR> formats) {
    if (formats.empty()) {
        return std::nullopt;
    }
    for (const auto& f : formats) {
        if (f.format == VK_FORMAT_R8G8B8A8_UNORM || f.format == VK_FORMAT_B8G8R8A8_UNORM) {
            return f;
        }
    }
    // front() needs a non-empty list, which the early return above ensures.
    return formats.front();
}

SurfaceSize at_least_one_pixel(int width, int height) {
    // The maximum is taken while the values are signed; casting first would turn -1 into
    // 4294967295.
    return {static_cast<std::uint32_t>(std::max(width, 1)), static_cast<std::uint32_t>(std::max(height, 1))};
}

bool apply_resize(SurfaceConfig& config, SurfaceSize size) {
    if (!is_drawable(size)) {
        return false;
    }
    // An unchanged size is stored and answered with true as well; the test above looks at area,
    // not at a difference.
    config.size = size;
    return true;
}

float pixels_per_point(int logical_width, int drawable_width) {
    // The result is never 0 here, which matters because GpuState::create divides by it.
    if (logical_width <= 0 || drawable_width <= 0) {
        return 1.0f;
    }
    // Dividing as floats keeps fractional scales: 1920 over 1280 is 1.5, where integers would give
    // 1.
    return static_cast<float>(drawable_width) / static_cast<float>(logical_width);
}

VkExtent2D swapchain_extent(SurfaceSize wanted, const VkSurfaceCapabilitiesKHR& caps) {
    // A current extent of 0xFFFFFFFF means the surface takes whatever size the swapchain gives it.
    if (caps.currentExtent.width != std::numeric_limits<std::uint32_t>::max()) {
        return caps.currentExtent;
    }
    // Each side is clamped by itself: 5000 x 700 with limits of 1 to 4096 becomes 4096 x 700.
    return {std::clamp(wanted.width, caps.minImageExtent.width, caps.maxImageExtent.width),
            std::clamp(wanted.height, caps.minImageExtent.height, caps.maxImageExtent.height)};
}

std::uint32_t swapchain_image_count(const VkSurfaceCapabilitiesKHR& caps) {
    std::uint32_t count = std::max<std::uint32_t>(caps.minImageCount, 2);
    if (caps.maxImageCount != 0) {  // 0: no upper limit
        // The upper limit is applied last and wins over the preferred two: a maximum of 1 gives 1.
        count = std::min(count, caps.maxImageCount);
    }
    return count;
}

VkCompositeAlphaFlagBitsKHR choose_composite_alpha(VkCompositeAlphaFlagsKHR supported) {
    const VkCompositeAlphaFlagBitsKHR order[] = {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
                                                 VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                                                 VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR};
    for (auto bit : order) {
        if ((supported & bit) != 0) {
            return bit;
        }
    }
    return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

AcquireAction acquire_action(VkResult result) {
    switch (result) {
        case VK_SUCCESS: return AcquireAction::Draw;
        // Suboptimal is a success code, so an image was acquired and has to be used.
        case VK_SUBOPTIMAL_KHR: return AcquireAction::DrawThenReconfigure;
        case VK_ERROR_OUT_OF_DATE_KHR: return AcquireAction::ReconfigureAndDrop;
        case VK_ERROR_SURFACE_LOST_KHR: return AcquireAction::RecreateAndDrop;
        default: return AcquireAction::Drop;
    }
}

std::string vk_result_text(VkResult result) {
    switch (result) {
        case VK_SUCCESS: return "VK_SUCCESS";
        case VK_NOT_READY: return "VK_NOT_READY";
        case VK_TIMEOUT: return "VK_TIMEOUT";
        case VK_INCOMPLETE: return "VK_INCOMPLETE";
        case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
        case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
        case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
        case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
        case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
        case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
        case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
        case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
        case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
        case VK_ERROR_TOO_MANY_OBJECTS: return "VK_ERROR_TOO_MANY_OBJECTS";
        case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
        case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
        case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
        // Codes not listed appear by number: VK_ERROR_FORMAT_NOT_SUPPORTED becomes "VkResult -11".
        default: return "VkResult " + std::to_string(static_cast<int>(result));
    }
}

}  // namespace quillmoth::app
