// Vulkan set-up, surface configuration and the per-frame acquire, record, submit and present.
#include "main/vulkan_presenter.hpp"

#include "main/fatal_error.hpp"
#include "main/gpu_state.hpp"

#include <SDL.h>
#include <SDL_vulkan.h>
#include <imgui.h>
#include <imgui_impl_vulkan.h>

#include <algorithm>
#include <cstring>

namespace quillmoth::app {

namespace {

// A frame that cannot get an image within a second is dropped rather than freezing the interface.
constexpr std::uint64_t ACQUIRE_TIMEOUT_NS = 1'000'000'000;
// How long one look at a frame the GPU is still drawing waits before the main thread takes its input.
constexpr std::uint64_t RENDER_POLL_NS = 1'000'000;

// The names are C strings held in different places, so their text is compared and not their
// pointers.
bool has_extension(const std::vector<VkExtensionProperties>& list, const char* name) {
    return std::any_of(list.begin(), list.end(),
                       [name](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

// Vulkan's usual pair of calls: the first asks for the count, the second fills the list. The
// second call may write fewer entries than were announced, so the list is cut to the count it
// reports; otherwise blank entries would remain at the end.
std::vector<VkExtensionProperties> instance_extensions() {
    std::uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> list(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, list.data());
    list.resize(count);
    return list;
}

std::vector<VkExtensionProperties> device_extensions(VkPhysicalDevice device) {
    std::uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> list(count);
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, list.data());
    list.resize(count);
    return list;
}

// The first queue family that both draws and presents to the surface.
std::optional<std::uint32_t> graphics_present_family(VkPhysicalDevice device, VkSurfaceKHR surface) {
    std::uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
    for (std::uint32_t i = 0; i < count; ++i) {
        VkBool32 presents = VK_FALSE;
        // One family must do both jobs because a single queue draws and presents, and the
        // swapchain images are created for exclusive use by one family. A failed support query
        // counts as no support.
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0 &&
            vkGetPhysicalDeviceSurfaceSupportKHR(device, i, surface, &presents) == VK_SUCCESS && presents) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

// Builds the presenter in the order Vulkan needs: instance, surface, adapter, device, then the
// objects that depend on the surface format. A stop before the device step returns neither a
// presenter nor a message; from the device step on, a failure carries a fatal message. The
// presenter is handed over only after the last step, and on an early return its destructor
// releases what had been made so far.
PresenterStart<VulkanPresenter> VulkanPresenter::create(SDL_Window* window) {
    PresenterStart<VulkanPresenter> start;
    std::unique_ptr<VulkanPresenter> p(new VulkanPresenter(window));
    if (!p->create_instance()) {
        return start;
    }
    if (SDL_Vulkan_CreateSurface(window, p->instance, &p->surface) != SDL_TRUE) {
        // The handle is reset so that the destructor hands Vulkan a null surface and not whatever
        // the failed call left there.
        p->surface = VK_NULL_HANDLE;
        return start;
    }
    if (!p->choose_physical_device()) {
        return start;
    }
    if (auto fatal = p->create_device(); !fatal.empty()) {
        start.fatal_message = std::move(fatal);
        return start;
    }
    if (auto fatal = p->choose_format_and_configure(); !fatal.empty()) {
        start.fatal_message = std::move(fatal);
        return start;
    }
    start.presenter = std::move(p);
    return start;
}

bool VulkanPresenter::create_instance() {
    unsigned int sdl_count = 0;
    // SDL names the surface extensions this window's platform needs; without them no surface could
    // be made from the instance. The first call only counts them, the second fills in pointers to
    // SDL's own strings.
    if (SDL_Vulkan_GetInstanceExtensions(window, &sdl_count, nullptr) != SDL_TRUE) {
        return false;
    }
    std::vector<const char*> names(sdl_count);
    SDL_Vulkan_GetInstanceExtensions(window, &sdl_count, names.data());

    const auto available = instance_extensions();
    const bool debug_utils = has_extension(available, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    if (debug_utils) {
        names.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);  // only to give our objects readable names
    }
    VkInstanceCreateFlags flags = 0;
    // Layered implementations (Vulkan over Metal) are listed only when the instance asks for them.
    if (has_extension(available, VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME)) {
        names.push_back(VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME);
        flags |= VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR;
    }

    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "Quillmoth";
    app.applicationVersion = VK_MAKE_VERSION(0, 9, 0);
    app.pEngineName = "Quillmoth";
    app.apiVersion = VK_API_VERSION_1_0;

    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.flags = flags;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<std::uint32_t>(names.size());
    info.ppEnabledExtensionNames = names.data();
    // The names vector and the application record are only pointed to by the create information,
    // so both must live until this call returns.
    if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) {
        instance = VK_NULL_HANDLE;
        return false;
    }
    if (debug_utils) {
        // An extension function has to be looked up through the instance. If the lookup gives
        // null, name_object does nothing and the presenter works without names.
        set_object_name = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
            vkGetInstanceProcAddr(instance, "vkSetDebugUtilsObjectNameEXT"));
    }
    return true;
}

// Picks the GPU and the queue family for everything that follows. The candidates and families are
// filled in the same order as the devices, so the one chosen index is valid in all three lists.
// The surface must exist already, because whether a family can present depends on it.
bool VulkanPresenter::choose_physical_device() {
    std::uint32_t count = 0;
    if (vkEnumeratePhysicalDevices(instance, &count, nullptr) != VK_SUCCESS || count == 0) {
        return false;
    }
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    devices.resize(count);

    std::vector<AdapterCandidate> candidates;
    std::vector<std::uint32_t> families;
    for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceProperties props{};
        vkGetPhysicalDeviceProperties(d, &props);
        const auto family = graphics_present_family(d, surface);
        const bool swapchains = has_extension(device_extensions(d), VK_KHR_SWAPCHAIN_EXTENSION_NAME);
        // An adapter is usable only with both a suitable queue family and the swapchain extension.
        candidates.push_back({props.deviceType, family.has_value() && swapchains});
        // The 0 only keeps the lists aligned for an adapter without a suitable family; its
        // candidate is already marked unusable.
        families.push_back(family.value_or(0));
    }
    const auto chosen = choose_adapter(candidates);
    if (!chosen) {
        return false;
    }
    adapter = devices[*chosen];
    queue_family = families[*chosen];
    // A portability implementation must have its subset extension enabled on the device.
    needs_portability_subset = has_extension(device_extensions(adapter), "VK_KHR_portability_subset");
    return true;
}

// Like the other set-up steps that return a string, it gives an empty one for success and a fatal
// message otherwise. It makes one queue, which serves the font upload, the frames and the
// presenting.
std::string VulkanPresenter::create_device() {
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{};
    queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue_info.queueFamilyIndex = queue_family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;

    std::vector<const char*> extensions = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    if (needs_portability_subset) {
        extensions.push_back("VK_KHR_portability_subset");
    }
    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue_info;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    // No optional features: the GUI needs nothing beyond the core limits.
    if (const VkResult r = vkCreateDevice(adapter, &info, nullptr, &device); r != VK_SUCCESS) {
        // A null device tells the destructor to skip the objects that belong to the device and go
        // straight to the surface and the instance.
        device = VK_NULL_HANDLE;
        return fatal_message(GPU_DEVICE_FAILED, vk_result_text(r));
    }
    vkGetDeviceQueue(device, queue_family, 0, &queue);
    name_object(VK_OBJECT_TYPE_DEVICE, reinterpret_cast<std::uint64_t>(device), "quillmoth_device");
    return {};
}

// The order matters: the render pass needs the chosen format, and the framebuffers made by
// configure_surface need the render pass. The format and the alpha mode are settled once here and
// reused whenever the swapchain is replaced.
std::string VulkanPresenter::choose_format_and_configure() {
    int w = 0;
    int h = 0;
    SDL_Vulkan_GetDrawableSize(window, &w, &h);
    config.size = at_least_one_pixel(w, h);

    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(adapter, surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    // With no formats reported the list stays empty and the chooser decides; no choice ends the
    // set-up with its own message.
    if (count > 0) {
        vkGetPhysicalDeviceSurfaceFormatsKHR(adapter, surface, &count, formats.data());
        formats.resize(count);
    }
    const auto format = choose_surface_format(formats);
    if (!format) {
        return std::string(NO_SURFACE_FORMATS);
    }
    surface_format = *format;
    config.format = format->format;
    config.present_mode = VK_PRESENT_MODE_FIFO_KHR;  // every surface supports it; it waits for vertical sync
    config.maximum_frame_latency = 1;

    VkSurfaceCapabilitiesKHR caps{};
    // These capabilities serve the checks on usage and alpha. configure_surface asks again,
    // because the extent they report changes with the window.
    if (const VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(adapter, surface, &caps); r != VK_SUCCESS) {
        return fatal_message(SURFACE_NOT_SUPPORTED, vk_result_text(r));
    }
    if ((caps.supportedUsageFlags & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) == 0) {
        return fatal_message(SURFACE_NOT_SUPPORTED, "no render-attachment usage");
    }
    composite_alpha = choose_composite_alpha(caps.supportedCompositeAlpha);

    if (auto fatal = create_render_pass(); !fatal.empty()) {
        return fatal;
    }
    if (auto fatal = create_frame_objects(); !fatal.empty()) {
        return fatal;
    }
    if (const VkResult r = configure_surface(); r != VK_SUCCESS) {
        return fatal_message(SURFACE_NOT_SUPPORTED, vk_result_text(r));
    }
    return {};
}

// Describes a pass with a single colour target. It depends on the format but not on the size, so
// it outlives each swapchain, and the GUI renderer can keep using the pass it was started with.
std::string VulkanPresenter::create_render_pass() {
    VkAttachmentDescription colour{};
    colour.format = surface_format.format;
    colour.samples = VK_SAMPLE_COUNT_1_BIT;
    colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Undefined lets the driver discard the old contents of the image, which costs nothing as the
    // pass clears it anyway. The final layout makes the pass itself turn the image into one that
    // can be presented, so no separate barrier is recorded.
    colour.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    colour.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    VkAttachmentReference colour_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour_ref;
    // The image arrives from the acquire semaphore, waited on at the colour-output stage.
    VkSubpassDependency dependency{};
    // Without this dependency the layout change at the start of the pass could run before the
    // semaphore wait, while the presentation engine may still be reading the image.
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo pass_info{};
    pass_info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    pass_info.attachmentCount = 1;
    pass_info.pAttachments = &colour;
    pass_info.subpassCount = 1;
    pass_info.pSubpasses = &subpass;
    pass_info.dependencyCount = 1;
    pass_info.pDependencies = &dependency;
    if (const VkResult r = vkCreateRenderPass(device, &pass_info, nullptr, &render_pass); r != VK_SUCCESS) {
        render_pass = VK_NULL_HANDLE;
        return fatal_message(GPU_DEVICE_FAILED, vk_result_text(r));
    }
    return {};
}

// Makes a single command buffer, fence and acquire semaphore, so one frame at a time can be in
// flight. Each creation runs only if the previous ones succeeded, and the first error is the one
// reported; whatever was made by then is left for the destructor.
std::string VulkanPresenter::create_frame_objects() {
    VkCommandPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // The pool does not allow its buffers to be reset one by one, which is why the recording code
    // resets the whole pool first.
    pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool_info.queueFamilyIndex = queue_family;
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkFenceCreateInfo fence_info{};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fence_info.flags = VK_FENCE_CREATE_SIGNALED_BIT;  // the first frame has nothing to wait for
    VkSemaphoreCreateInfo sem_info{};
    sem_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkResult r = vkCreateCommandPool(device, &pool_info, nullptr, &command_pool);
    if (r == VK_SUCCESS) {
        alloc.commandPool = command_pool;
        r = vkAllocateCommandBuffers(device, &alloc, &command_buffer);
    }
    if (r == VK_SUCCESS) {
        r = vkCreateFence(device, &fence_info, nullptr, &frame_fence);
    }
    if (r == VK_SUCCESS) {
        r = vkCreateSemaphore(device, &sem_info, nullptr, &image_acquired);
    }
    if (r != VK_SUCCESS) {
        return fatal_message(GPU_DEVICE_FAILED, vk_result_text(r));
    }
    name_object(VK_OBJECT_TYPE_COMMAND_BUFFER, reinterpret_cast<std::uint64_t>(command_buffer),
                "quillmoth_frame_encoder");
    return {};
}

// Builds the swapchain for the size in config, along with a view and a framebuffer for each image.
// It serves both the first set-up and later replacements. VK_SUCCESS can also mean that nothing
// was built because there is no area to draw on, so present checks for a swapchain and
// framebuffers itself.
VkResult VulkanPresenter::configure_surface() {
    if (!is_drawable(config.size)) {
        return VK_SUCCESS;
    }
    // The last frame may still be using the framebuffers and views that are destroyed below.
    vkDeviceWaitIdle(device);
    VkSurfaceCapabilitiesKHR caps{};
    if (const VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(adapter, surface, &caps); r != VK_SUCCESS) {
        return r;
    }
    const VkExtent2D wanted = swapchain_extent(config.size, caps);
    if (wanted.width == 0 || wanted.height == 0) {
        return VK_SUCCESS;  // no area right now (minimised); the old swapchain stays until a real size
    }

    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = surface;
    info.minImageCount = swapchain_image_count(caps);
    info.imageFormat = surface_format.format;
    info.imageColorSpace = surface_format.colorSpace;
    info.imageExtent = wanted;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = composite_alpha;
    info.presentMode = config.present_mode;
    info.clipped = VK_TRUE;
    // Handing over the old swapchain lets the driver reuse its resources. It is destroyed only
    // after the new one has been created, and on the first set-up the handle is simply null.
    info.oldSwapchain = swapchain;
    VkSwapchainKHR fresh = VK_NULL_HANDLE;
    if (const VkResult r = vkCreateSwapchainKHR(device, &info, nullptr, &fresh); r != VK_SUCCESS) {
        return r;
    }
    // The views and framebuffers refer to images owned by the old swapchain, so they go before it.
    destroy_swapchain_views();
    if (swapchain != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(device, swapchain, nullptr);
    }
    swapchain = fresh;
    extent = wanted;
    // Records the size actually used, which the surface's limits can make different from the one
    // asked for.
    config.size = {wanted.width, wanted.height};

    std::uint32_t count = 0;
    // The count is asked for because the driver may create more images than the minimum requested.
    vkGetSwapchainImagesKHR(device, swapchain, &count, nullptr);
    std::vector<VkImage> images(count);
    vkGetSwapchainImagesKHR(device, swapchain, &count, images.data());
    for (VkImage image : images) {
        VkImageViewCreateInfo view_info{};
        view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view_info.image = image;
        view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view_info.format = surface_format.format;
        view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView view = VK_NULL_HANDLE;
        if (const VkResult r = vkCreateImageView(device, &view_info, nullptr, &view); r != VK_SUCCESS) {
            return r;
        }
        // Stored before the framebuffer is attempted, so a failure there still leaves the view
        // where destroy_swapchain_views finds it. Both lists follow the order of the images, which
        // lets present use the acquired index directly.
        image_views.push_back(view);
        VkFramebufferCreateInfo fb_info{};
        fb_info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        fb_info.renderPass = render_pass;
        fb_info.attachmentCount = 1;
        fb_info.pAttachments = &view;
        fb_info.width = extent.width;
        fb_info.height = extent.height;
        fb_info.layers = 1;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        if (const VkResult r = vkCreateFramebuffer(device, &fb_info, nullptr, &framebuffer); r != VK_SUCCESS) {
            return r;
        }
        framebuffers.push_back(framebuffer);
    }
    VkSemaphoreCreateInfo sem_info{};
    sem_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    // There is one semaphore per image because a present may hold on to its semaphore until that
    // image is acquired again. The list only grows: going from two images to three adds one, and
    // going back to two keeps all three.
    while (render_done.size() < images.size()) {
        VkSemaphore s = VK_NULL_HANDLE;
        if (const VkResult r = vkCreateSemaphore(device, &sem_info, nullptr, &s); r != VK_SUCCESS) {
            return r;
        }
        render_done.push_back(s);
    }
    return VK_SUCCESS;
}

// Replaces a lost surface and all that was built on it. The swapchain has to go before its
// surface, and the new surface is made for the same instance, adapter and queue family. The lost
// flag is cleared only at the very end, so after a failure the next present tries again.
bool VulkanPresenter::recreate_surface() {
    vkDeviceWaitIdle(device);
    destroy_swapchain_views();
    if (swapchain != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(device, swapchain, nullptr);
        swapchain = VK_NULL_HANDLE;
    }
    if (surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(instance, surface, nullptr);
        surface = VK_NULL_HANDLE;
    }
    if (SDL_Vulkan_CreateSurface(window, instance, &surface) != SDL_TRUE) {
        surface = VK_NULL_HANDLE;
        return false;
    }
    VkBool32 presents = VK_FALSE;
    // Support belongs to a particular surface, so the new one is asked afresh. If the query fails,
    // the flag keeps its false value and the surface is refused.
    vkGetPhysicalDeviceSurfaceSupportKHR(adapter, queue_family, surface, &presents);
    if (!presents || configure_surface() != VK_SUCCESS) {
        return false;
    }
    surface_lost = false;
    return true;
}

// Framebuffers go before the views they refer to. Clearing the lists makes a second call harmless
// and lets configure_surface fill them from the start. The caller must have waited for the device,
// since a running frame may use these objects.
void VulkanPresenter::destroy_swapchain_views() {
    for (VkFramebuffer fb : framebuffers) {
        vkDestroyFramebuffer(device, fb, nullptr);
    }
    for (VkImageView v : image_views) {
        vkDestroyImageView(device, v, nullptr);
    }
    framebuffers.clear();
    image_views.clear();
}

// Takes the handle as a 64-bit number because the Vulkan record holds any type of object that way;
// the type argument must therefore match the handle.
void VulkanPresenter::name_object(VkObjectType type, std::uint64_t handle, const char* name) {
    if (set_object_name == nullptr) {
        return;
    }
    VkDebugUtilsObjectNameInfoEXT info{};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT;
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = name;
    set_object_name(device, &info);
}

// Gives pixels, which on a high-density display differ from the window's own units. The clamp
// comes before the cast, as -1 would otherwise become 4294967295. A width or height of zero is
// passed on as it is.
SurfaceSize VulkanPresenter::drawable_size() const {
    int w = 0;
    int h = 0;
    SDL_Vulkan_GetDrawableSize(window, &w, &h);
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

// Starts ImGui's Vulkan backend on the objects made by create, so it has to run after it. On
// failure it fills in the message and returns false.
bool VulkanPresenter::init_gui_renderer(std::string& fatal) {
    // The GUI samples one texture per draw command; a handful of descriptor sets covers the font atlas
    // and any texture the interface may add.
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 16};
    VkDescriptorPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // ImGui's backend frees its descriptor sets one at a time, which a pool allows only with this
    // flag.
    pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pool.maxSets = 16;
    pool.poolSizeCount = 1;
    pool.pPoolSizes = &size;
    if (const VkResult r = vkCreateDescriptorPool(device, &pool, nullptr, &descriptor_pool); r != VK_SUCCESS) {
        descriptor_pool = VK_NULL_HANDLE;
        fatal = fatal_message(GPU_DEVICE_FAILED, vk_result_text(r));
        return false;
    }

    ImGui_ImplVulkan_InitInfo info{};
    info.Instance = instance;
    info.PhysicalDevice = adapter;
    info.Device = device;
    info.QueueFamily = queue_family;
    info.Queue = queue;
    info.PipelineCache = VK_NULL_HANDLE;
    info.DescriptorPool = descriptor_pool;
    info.Subpass = 0;
    info.MinImageCount = 2;
    // ImGui expects at least two images and no fewer than the minimum given above. The maximum
    // covers a swapchain that has no views yet: zero views give 2, three give 3.
    info.ImageCount = std::max<std::uint32_t>(2, static_cast<std::uint32_t>(image_views.size()));
    info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    if (!ImGui_ImplVulkan_Init(&info, render_pass)) {
        fatal = fatal_message(GPU_DEVICE_FAILED, "the GUI renderer did not start");
        return false;
    }
    // Set before the fonts are uploaded, so that a failed upload still has the backend shut down.
    gui_renderer_ready = true;
    if (!upload_fonts()) {
        fatal = fatal_message(GPU_DEVICE_FAILED, "the GUI font texture could not be uploaded");
        return false;
    }
    return true;
}

// Records the font copy into the command buffer the frames use, so it first waits for the frame
// fence and resets the pool.
bool VulkanPresenter::upload_fonts() {
    vkWaitForFences(device, 1, &frame_fence, VK_TRUE, UINT64_MAX);
    vkResetCommandPool(device, command_pool, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkBeginCommandBuffer(command_buffer, &begin) != VK_SUCCESS ||
        !ImGui_ImplVulkan_CreateFontsTexture(command_buffer) || vkEndCommandBuffer(command_buffer) != VK_SUCCESS) {
        return false;
    }
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &command_buffer;
    // Submitted without a fence: the frame fence stays signalled, so the next present does not
    // wait for something that will not come. Waiting for the idle queue takes its place.
    if (vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE) != VK_SUCCESS || vkQueueWaitIdle(queue) != VK_SUCCESS) {
        return false;
    }
    // The upload buffers may be released only now, after the GPU has finished copying from them.
    ImGui_ImplVulkan_DestroyFontUploadObjects();
    return true;
}

// Can be called more than once, and the destructor calls it as well; the flag keeps the backend
// from being shut down twice. The wait comes first because the GPU may still be drawing from the
// backend's buffers.
void VulkanPresenter::shutdown_gui_renderer() {
    if (device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(device);
    }
    if (gui_renderer_ready) {
        ImGui_ImplVulkan_Shutdown();
        gui_renderer_ready = false;
    }
}

void VulkanPresenter::new_gui_frame() { ImGui_ImplVulkan_NewFrame(); }

void VulkanPresenter::resize(SurfaceSize size) {
    // The swapchain is rebuilt only when the new size calls for it. A lost surface is just noted
    // here, and the next present replaces it before drawing.
    if (apply_resize(config, size)) {
        if (configure_surface() == VK_ERROR_SURFACE_LOST_KHR) {
            surface_lost = true;
        }
    }
}

// Draws one frame and hands it to the screen: wait for the previous frame, acquire an image,
// record, submit, wait with the callback if there is one, present. Skipped means there is nothing
// to draw on, Dropped that this frame was given up, and Presented that the image was passed to the
// present call.
FrameOutcome VulkanPresenter::present(ImDrawData& draw_data, ui::Rgba clear, const WhileRendering& while_rendering) {
    if (surface_lost && !recreate_surface()) {
        return FrameOutcome::Dropped;
    }
    if (!is_drawable(config.size) || swapchain == VK_NULL_HANDLE || framebuffers.empty()) {
        return FrameOutcome::Skipped;
    }
    // The command buffer and the acquire semaphore are shared by all frames, so the previous frame
    // must be finished before either is used again.
    vkWaitForFences(device, 1, &frame_fence, VK_TRUE, UINT64_MAX);

    std::uint32_t index = 0;
    const VkResult acquired =
        vkAcquireNextImageKHR(device, swapchain, ACQUIRE_TIMEOUT_NS, image_acquired, VK_NULL_HANDLE, &index);
    const AcquireAction action = acquire_action(acquired);
    switch (action) {
        // The returns in this switch leave the fence signalled, as nothing has been submitted. The
        // next present therefore passes its wait at once.
        case AcquireAction::ReconfigureAndDrop: configure_surface(); return FrameOutcome::Dropped;
        case AcquireAction::RecreateAndDrop:
            surface_lost = true;
            recreate_surface();
            return FrameOutcome::Dropped;
        case AcquireAction::Drop: return FrameOutcome::Dropped;
        case AcquireAction::Draw:
        // Both cases go on to draw the acquired image. The second one reconfigures only after
        // presenting, further down.
        case AcquireAction::DrawThenReconfigure: break;
    }

    vkResetCommandPool(device, command_pool, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(command_buffer, &begin);
    VkClearValue clear_value{};
    // The target is unsigned-normalised, so byte / 255 comes back as the same byte.
    clear_value.color.float32[0] = static_cast<float>(clear.r) / 255.0f;
    clear_value.color.float32[1] = static_cast<float>(clear.g) / 255.0f;
    clear_value.color.float32[2] = static_cast<float>(clear.b) / 255.0f;
    clear_value.color.float32[3] = 1.0f;
    VkRenderPassBeginInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = render_pass;
    pass.framebuffer = framebuffers[index];
    pass.renderArea.extent = extent;
    pass.clearValueCount = 1;
    pass.pClearValues = &clear_value;
    vkCmdBeginRenderPass(command_buffer, &pass, VK_SUBPASS_CONTENTS_INLINE);
    ImGui_ImplVulkan_RenderDrawData(&draw_data, command_buffer);
    vkCmdEndRenderPass(command_buffer);
    vkEndCommandBuffer(command_buffer);

    // Only the writing of colour waits for the image; earlier stages, such as vertex work, may
    // start before it is available.
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &image_acquired;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &command_buffer;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &render_done[index];
    // Reset just before the submit that will signal it. Done any earlier, a dropped frame would
    // leave the fence unsignalled and the next present would wait forever.
    vkResetFences(device, 1, &frame_fence);
    if (vkQueueSubmit(queue, 1, &submit, frame_fence) != VK_SUCCESS) {
        // Nothing will signal the fence or consume the acquire semaphore: replace both so the next frame
        // neither waits forever nor reuses a signalled semaphore.
        vkDeviceWaitIdle(device);
        vkDestroyFence(device, frame_fence, nullptr);
        vkDestroySemaphore(device, image_acquired, nullptr);
        VkFenceCreateInfo fence_info{};
        fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        fence_info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        VkSemaphoreCreateInfo sem_info{};
        sem_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
        vkCreateFence(device, &fence_info, nullptr, &frame_fence);
        vkCreateSemaphore(device, &sem_info, nullptr, &image_acquired);
        return FrameOutcome::Dropped;
    }
    // A software implementation's present waits for the whole frame to be rasterised: the main thread
    // waits here instead, in short steps, taking its input between them.
    if (while_rendering) {
        // Called once before the first wait, so input is taken even if the frame finishes
        // immediately. The loop goes on only while the wait times out; an error ends it too. The
        // image index and the swapchain are used again below, so the callback must not have the
        // surface reconfigured.
        while_rendering();
        while (vkWaitForFences(device, 1, &frame_fence, VK_TRUE, RENDER_POLL_NS) == VK_TIMEOUT) {
            while_rendering();
        }
    }

    VkPresentInfoKHR present_info{};
    present_info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present_info.waitSemaphoreCount = 1;
    // Presenting waits for the semaphore the submit signals, so without a callback the image can
    // be queued here while the GPU is still drawing it.
    present_info.pWaitSemaphores = &render_done[index];
    present_info.swapchainCount = 1;
    present_info.pSwapchains = &swapchain;
    present_info.pImageIndices = &index;
    // The acquire and the present can each ask for a reconfigure, and either is enough. A surface
    // lost at this point is left to the next present.
    const AcquireAction after = acquire_action(vkQueuePresentKHR(queue, &present_info));
    // A suboptimal image is still shown; the surface is configured afresh once it has been handed over, as the
    // images of a replaced swapchain must not be drawn into again.
    if (after == AcquireAction::RecreateAndDrop) {
        surface_lost = true;
    } else if (action == AcquireAction::DrawThenReconfigure || after == AcquireAction::DrawThenReconfigure ||
               after == AcquireAction::ReconfigureAndDrop) {
        configure_surface();
    }
    return FrameOutcome::Presented;
}

// Tears down in reverse order of dependence. The GUI backend goes first because it still holds
// descriptor sets from the pool destroyed below.
VulkanPresenter::~VulkanPresenter() {
    shutdown_gui_renderer();
    // Every vkDestroy* call ignores a null handle, so a set-up that stopped half-way tears down the same way.
    if (device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(device);
        destroy_swapchain_views();
        for (VkSemaphore s : render_done) {
            vkDestroySemaphore(device, s, nullptr);
        }
        vkDestroySwapchainKHR(device, swapchain, nullptr);
        vkDestroyDescriptorPool(device, descriptor_pool, nullptr);
        vkDestroySemaphore(device, image_acquired, nullptr);
        vkDestroyFence(device, frame_fence, nullptr);
        // Destroying the pool also frees the command buffer allocated from it.
        vkDestroyCommandPool(device, command_pool, nullptr);
        vkDestroyRenderPass(device, render_pass, nullptr);
        vkDestroyDevice(device, nullptr);
    }
    if (instance != VK_NULL_HANDLE) {
        // The surface belongs to the instance and not to the device, so it goes after the
        // swapchain built on it and before the instance.
        vkDestroySurfaceKHR(instance, surface, nullptr);
        vkDestroyInstance(instance, nullptr);
    }
}

}  // namespace quillmoth::app
