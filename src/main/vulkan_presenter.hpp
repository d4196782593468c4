// Vulkan presentation of the window: instance, surface, adapter, device, swapchain and the GUI renderer.
#pragma once

#include "main/presenter.hpp"

#include <vulkan/vulkan.h>

#include <vector>

namespace quillmoth::app {

class VulkanPresenter final : public Presenter {
public:
    // The window must have been created with SDL_WINDOW_VULKAN. No presenter and no message when Vulkan
    // gives no instance, surface or adapter: the caller falls back. A device, format or configuration
    // failure after an adapter was found is fatal.
    static PresenterStart<VulkanPresenter> create(SDL_Window* window);
    ~VulkanPresenter() override;
    VulkanPresenter(const VulkanPresenter&) = delete;
    VulkanPresenter& operator=(const VulkanPresenter&) = delete;

    GpuBackend backend() const override { return GpuBackend::Vulkan; }
    const SurfaceConfig& surface_config() const override { return config; }
    SurfaceSize drawable_size() const override;
    bool init_gui_renderer(std::string& fatal) override;
    void shutdown_gui_renderer() override;
    void new_gui_frame() override;
    void resize(SurfaceSize size) override;
    FrameOutcome present(ImDrawData& draw_data, ui::Rgba clear, const WhileRendering& while_rendering) override;

private:
    explicit VulkanPresenter(SDL_Window* window) : window(window) {}
    bool create_instance();
    bool choose_physical_device();
    std::string create_device();
    std::string choose_format_and_configure();
    std::string create_render_pass();
    std::string create_frame_objects();  // command pool and buffer, frame fence, acquire semaphore
    VkResult configure_surface();
    bool recreate_surface();
    void destroy_swapchain_views();
    void name_object(VkObjectType type, std::uint64_t handle, const char* name);
    bool upload_fonts();

    SDL_Window* window = nullptr;
    VkInstance instance = VK_NULL_HANDLE;
    PFN_vkSetDebugUtilsObjectNameEXT set_object_name = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPhysicalDevice adapter = VK_NULL_HANDLE;
    std::uint32_t queue_family = 0;
    bool needs_portability_subset = false;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;

    SurfaceConfig config;
    VkSurfaceFormatKHR surface_format{};
    VkCompositeAlphaFlagBitsKHR composite_alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkExtent2D extent{};
    std::vector<VkImageView> image_views;
    std::vector<VkFramebuffer> framebuffers;
    std::vector<VkSemaphore> render_done;  // one per swapchain image: presentation may still wait on the last one

    // One frame in flight: the fence is waited on before the next frame records.
    VkCommandPool command_pool = VK_NULL_HANDLE;
    VkCommandBuffer command_buffer = VK_NULL_HANDLE;
    VkFence frame_fence = VK_NULL_HANDLE;
    VkSemaphore image_acquired = VK_NULL_HANDLE;

    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
    bool gui_renderer_ready = false;
    bool surface_lost = false;
};

}  // namespace quillmoth::app
