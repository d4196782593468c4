// GPU set-up decisions without a GPU: renderer request, adapter and format choice, sizes, frame outcomes.
#include "main/gpu_setup_choices.hpp"
#include "main/fatal_error.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace quillmoth::app {
namespace {

// The rows show that the whole value is compared without regard to case: OpenGL matches like
// opengl, while opengl3 does not, although it begins the same way. Naming vulkan gives the same
// Automatic as an unset variable, so it forces nothing.
TEST(GpuSetupChoices, RendererRequestFromTheEnvironment) {
    const struct {
        const char* value;
        RendererRequest expected;
    } cases[] = {
        {nullptr, RendererRequest::Automatic},   {"", RendererRequest::Automatic},
        {"opengl", RendererRequest::OpenGl},     {"OpenGL", RendererRequest::OpenGl},
        {"GL", RendererRequest::OpenGl},         {"vulkan", RendererRequest::Automatic},
        {"opengl3", RendererRequest::Automatic},
    };
    for (const auto& c : cases) {
        // The null case is labelled (unset) to tell it apart from the empty string, whose label
        // prints nothing.
        EXPECT_EQ(renderer_request_from(c.value), c.expected) << (c.value ? c.value : "(unset)");
    }
}

// The result is an index into the candidate list, not a device, and an empty optional means that
// none can present. The second field of a candidate says whether it can present; it is a hard
// filter, applied before the ranking of discrete, integrated and CPU.
TEST(GpuSetupChoices, AdapterPrefersTheFastestDeviceThatCanPresent) {
    using T = AdapterCandidate;
    constexpr auto D = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    constexpr auto I = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
    constexpr auto C = VK_PHYSICAL_DEVICE_TYPE_CPU;
    const struct {
        std::vector<T> candidates;
        std::optional<std::size_t> expected;
    } cases[] = {
        {{}, std::nullopt},
        {{{C, true}}, 0},                          // software is allowed (lavapipe)
        {{{C, true}, {I, true}, {D, true}}, 2},    // high performance first
        {{{D, false}, {C, true}}, 1},              // a device that cannot present is never chosen
        {{{I, true}, {I, true}}, 0},               // equals: list order
        {{{D, false}, {I, false}}, std::nullopt},  // nothing presents: fall back to OpenGL
    };
    // Candidate lists have no short text form, so a failure names the zero-based row: case 3 is
    // the discrete device that loses to the CPU one, giving index 1.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(choose_adapter(cases[i].candidates), cases[i].expected) << "case " << i;
    }
}

// List order decides between the two 8-bit UNORM layouts, so RGBA wins when it is listed before
// BGRA. With neither in the list the first entry is taken whatever it is, as in the row that ends
// with the 10-bit format; only an empty list gives no format.
TEST(GpuSetupChoices, SurfaceFormatIsTheFirstPlainEightBitOne) {
    constexpr auto SRGB = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    const struct {
        std::vector<VkFormat> formats;
        std::optional<VkFormat> expected;
    } cases[] = {
        {{VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_B8G8R8A8_UNORM}, VK_FORMAT_B8G8R8A8_UNORM},
        {{VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM}, VK_FORMAT_R8G8B8A8_UNORM},
        {{VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM}, VK_FORMAT_B8G8R8A8_UNORM},
        {{VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_FORMAT_R8G8B8A8_SRGB}, VK_FORMAT_A2B10G10R10_UNORM_PACK32},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<VkSurfaceFormatKHR> list;
        for (VkFormat f : c.formats) {
            list.push_back({f, SRGB});
        }
        const auto chosen = choose_surface_format(list);
        // This has to be an ASSERT: going on with a chosen format but no expected one would
        // dereference an empty optional below. It also ends the test, so later rows are not tried.
        ASSERT_EQ(chosen.has_value(), c.expected.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->format, *c.expected);
            // Every entry has the same colour space, so this checks that it is handed on with the
            // format, not that it affects the choice.
            EXPECT_EQ(chosen->colorSpace, SRGB);
        }
    }
}

// Set-up raises each bad axis to one pixel, negative values included, while a later resize with a
// zero on either axis is refused and leaves the config as it was. The return value tells the
// caller whether the surface must be configured again.
TEST(GpuSetupChoices, SizesAreNeverZeroAtSetUpAndZeroSizesNeverReconfigure) {
    EXPECT_EQ(at_least_one_pixel(0, -3), (SurfaceSize{1, 1}));
    EXPECT_EQ(at_least_one_pixel(1280, 800), (SurfaceSize{1280, 800}));

    SurfaceConfig config;
    config.size = {1280, 800};
    EXPECT_FALSE(apply_resize(config, {0, 0}));  // minimised
    EXPECT_FALSE(apply_resize(config, {640, 0}));
    EXPECT_EQ(config.size, (SurfaceSize{1280, 800}));
    EXPECT_TRUE(apply_resize(config, {2560, 1600}));
    EXPECT_EQ(config.size, (SurfaceSize{2560, 1600}));
    // The test assigns neither field, so a resize must leave the config with these values. FIFO is
    // the one present mode that Vulkan requires every surface to support.
    EXPECT_EQ(config.maximum_frame_latency, 1u);
    EXPECT_EQ(config.present_mode, VK_PRESENT_MODE_FIFO_KHR);
}

// The scale is the second size divided by the first: 1600 / 1280 = 1.25. A zero on either side
// gives 1, which avoids both a division by zero and a scale of zero.
TEST(GpuSetupChoices, PixelsPerPointFromTheTwoWindowSizes) {
    EXPECT_FLOAT_EQ(pixels_per_point(1280, 1280), 1.0f);
    EXPECT_FLOAT_EQ(pixels_per_point(1280, 2560), 2.0f);
    EXPECT_FLOAT_EQ(pixels_per_point(1280, 1600), 1.25f);
    EXPECT_FLOAT_EQ(pixels_per_point(0, 800), 1.0f);  // not known yet
    EXPECT_FLOAT_EQ(pixels_per_point(800, 0), 1.0f);
}

TEST(GpuSetupChoices, SwapchainExtentAndImageCount) {
    VkSurfaceCapabilitiesKHR caps{};
    caps.minImageExtent = {1, 1};
    caps.maxImageExtent = {4096, 4096};
    caps.currentExtent = {900, 600};  // the window decides (X11, Windows)
    EXPECT_EQ(swapchain_extent({1280, 800}, caps).width, 900u);
    EXPECT_EQ(swapchain_extent({1280, 800}, caps).height, 600u);
    // Vulkan reserves the largest 32-bit value in both fields to say that the surface takes its
    // size from the swapchain. Only then does the wanted size count, clamped to the limits: 8000
    // becomes 4096.
    caps.currentExtent = {std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max()};
    EXPECT_EQ(swapchain_extent({1280, 800}, caps).width, 1280u);  // the swapchain decides (Wayland)
    EXPECT_EQ(swapchain_extent({8000, 800}, caps).width, 4096u);
    caps.currentExtent = {0, 0};  // minimised
    // The zero extent comes back unchanged, not raised to minImageExtent, so a caller can
    // recognise a minimised window by it.
    EXPECT_EQ(swapchain_extent({1280, 800}, caps).width, 0u);

    // Two images are wanted, raised to the minimum and then capped by the maximum: {3, 0} gives 3
    // and {1, 1} gives 1. In Vulkan a maximum of 0 means no limit, so it must not be used as a
    // cap.
    const struct { std::uint32_t min, max, expected; } counts[] = {{1, 0, 2}, {2, 8, 2}, {3, 0, 3}, {1, 1, 1}};
    for (const auto& c : counts) {
        caps.minImageCount = c.min;
        caps.maxImageCount = c.max;
        EXPECT_EQ(swapchain_image_count(caps), c.expected) << c.min << ".." << c.max;
    }
}

// The argument is a mask of supported modes and the result is a single bit from it. The order
// among modes other than opaque is not pinned here.
TEST(GpuSetupChoices, CompositeAlphaPrefersOpaque) {
    EXPECT_EQ(choose_composite_alpha(VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR | VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR),
              VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
    EXPECT_EQ(choose_composite_alpha(VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR), VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR);
    EXPECT_EQ(choose_composite_alpha(VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR),
              VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR);
}

// A suboptimal result still delivers an image, so that frame is drawn before the swapchain is
// rebuilt. Out of date and surface lost deliver none, so the frame is dropped, and they differ in
// what is rebuilt: the configuration or the surface itself.
TEST(GpuSetupChoices, WhatAFrameDoesAfterAskingForAnImage) {
    const struct {
        VkResult result;
        AcquireAction expected;
    } cases[] = {
        {VK_SUCCESS, AcquireAction::Draw},
        {VK_SUBOPTIMAL_KHR, AcquireAction::DrawThenReconfigure},
        {VK_ERROR_OUT_OF_DATE_KHR, AcquireAction::ReconfigureAndDrop},
        {VK_ERROR_SURFACE_LOST_KHR, AcquireAction::RecreateAndDrop},
        {VK_TIMEOUT, AcquireAction::Drop},
        {VK_NOT_READY, AcquireAction::Drop},
        {VK_ERROR_DEVICE_LOST, AcquireAction::Drop},
        {VK_ERROR_VALIDATION_FAILED_EXT, AcquireAction::Drop},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(acquire_action(c.result), c.expected) << vk_result_text(c.result);
    }
}

TEST(GpuSetupChoices, FatalMessagesCarryThePlatformError) {
    EXPECT_EQ(fatal_message("Failed to create Quillmoth window", "No available video device"),
              "Failed to create Quillmoth window: No available video device");
    // Without a platform error the separator goes too, so the message does not end in a colon.
    EXPECT_EQ(fatal_message("No supported surface texture formats found", ""),
              "No supported surface texture formats found");
    EXPECT_EQ(vk_result_text(VK_ERROR_INITIALIZATION_FAILED), "VK_ERROR_INITIALIZATION_FAILED");
    EXPECT_EQ(vk_result_text(static_cast<VkResult>(-12345)), "VkResult -12345");
}

}  // namespace
}  // namespace quillmoth::app
