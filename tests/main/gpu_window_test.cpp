// The real window on a private X server, on Vulkan and on forced OpenGL 3, and its start without one.
//
// On Xvfb: title and size hints, a screenshot of the probe frame checked pixel by pixel, a resize that
// the surface follows, and a clean exit. Without X: the silent OpenGL fallback and the fatal message.
#include "main/gpu_probe_scene.hpp"
#include "main/gpu_state.hpp"

#include "support/child_process.hpp"
#include "support/window_shot.hpp"
#include "support/xvfb_server.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

namespace quillmoth::test {
namespace {

using namespace std::chrono_literals;

// Generous: a 2-core CI machine renders a frame in about 45 ms, and other tests share it.
constexpr auto START_TIMEOUT = 60s;

// Most shapes sit at fixed distances from the top left corner, so the same points serve both
// 1280x800 and 960x600. The size matters for the corner marker, the points beside it and the far
// background sample. A new fixed point must lie inside the smaller window too.
void expect_probe_frame(const WindowShot& shot, float width, float height) {
    namespace p = probe;
    const Pixel bg = pixel_of(p::BACKGROUND);
    // Points on both sides of an edge pin it to the pixel: blue at x 139 and background at 140 put
    // the clip edge between them, and yellow at 40 and 41 with red at 42 makes the border two
    // pixels wide.
    const struct {
        float x, y;
        Pixel expected;
        const char* what;
    } points[] = {
        {10, 10, bg, "clear colour"},
        {width - 200, height / 2, bg, "clear colour far from the shapes"},
        {40, 40, bg, "rounded corner of the red box"},
        {40, 90, pixel_of(p::YELLOW), "border, outer pixel (inside the edge)"},
        {41, 90, pixel_of(p::YELLOW), "border, inner pixel"},
        {42, 90, pixel_of(p::RED), "red box just inside its border"},
        {140, 90, pixel_of(p::RED), "red box centre"},
        {240, 90, bg, "just right of the red box"},
        {279, 90, bg, "just left of the green box"},
        {380, 90, pixel_of(p::GREEN), "green box centre"},
        {90, 260, pixel_of(p::BLUE), "blue box inside its clip"},
        {139, 260, pixel_of(p::BLUE), "blue box, last clipped-in column"},
        {140, 260, bg, "blue box clipped away"},
        {300, 260, bg, "blue box clipped away, far"},
        {200, 319, pixel_of(p::CYAN), "line, top row"},
        {200, 321, pixel_of(p::CYAN), "line, bottom row"},
        {200, 317, bg, "above the line"},
        {width - p::MARKER_INSET - p::MARKER_SIZE / 2, height - p::MARKER_INSET - p::MARKER_SIZE / 2,
         pixel_of(p::MAGENTA), "corner marker follows the window size"},
        {width - p::MARKER_INSET / 2, height - p::MARKER_INSET / 2, bg, "beyond the corner marker"},
    };
    // Failures here do not stop the loop, so one run lists every point that is wrong. The
    // tolerance of 1 leaves room for rounding differences between the backends.
    for (const auto& pt : points) {
        const Pixel got = shot.at(pt.x, pt.y);
        EXPECT_TRUE(near(got, pt.expected, 1)) << pt.what << " at (" << pt.x << ", " << pt.y << "): got "
                                               << text_of(got) << ", expected " << text_of(pt.expected);
    }
    // Premultiplied half white over the background: 128 + c x 127 / 255 per channel.
    const Pixel half = shot.at(620, 90);
    // The factors 26, 43 and 60 are the background's channels written out, so they must change
    // along with it. Adding 0.5 makes the cast round to nearest, which gives 141, 149 and 158.
    const Pixel expected_half = {static_cast<std::uint8_t>(128 + 26 * 127 / 255.0 + 0.5),
                                 static_cast<std::uint8_t>(128 + 43 * 127 / 255.0 + 0.5),
                                 static_cast<std::uint8_t>(128 + 60 * 127 / 255.0 + 0.5)};
    EXPECT_TRUE(near(half, expected_half, 2))
        << "translucent box " << text_of(half) << " vs " << text_of(expected_half);

    // Text: solid glyph pixels inside its laid-out box, plain background around it.
    const float text_width = 14 * p::TEXT_SIZE * ui::MONOSPACE_ADVANCE_PER_SIZE;
    int solid = 0;
    int plain = 0;
    for (int y = 0; y < static_cast<int>(p::TEXT_SIZE); ++y) {
        for (int x = 0; x < static_cast<int>(text_width); ++x) {
            const Pixel px = shot.at(p::TEXT_AT.x + x, p::TEXT_AT.y + y);
            // White is matched loosely and the background exactly. Blended pixels at glyph edges
            // may count as neither, so the two sums need not add up to the area.
            solid += near(px, pixel_of(p::WHITE), 24) ? 1 : 0;
            plain += px == bg ? 1 : 0;
        }
    }
    // The casts repeat the loop bounds, so this is exactly the number of pixels sampled.
    const int area = static_cast<int>(p::TEXT_SIZE) * static_cast<int>(text_width);
    // The two limits work together: missing text fails the first, and a solid block fails the
    // second.
    EXPECT_GT(solid, 150) << "text pixels in the text box";
    EXPECT_GT(plain, area / 2) << "text is glyphs, not a filled block";
    // Forty samples along the middle of the text row, starting 8 pixels past the box, catch text
    // that runs wider than its layout.
    for (int x = 0; x < 200; x += 5) {
        EXPECT_EQ(shot.at(p::TEXT_AT.x + text_width + 8 + x, p::TEXT_AT.y + p::TEXT_SIZE / 2), bg)
            << "right of the text";
    }
}

// The name also becomes part of the test name and the screenshot file name, so it must be unique
// and use only letters, digits and underscores.
struct BackendCase {
    const char* name;
    std::optional<std::string> renderer_env;
    const char* expected_backend;
};

// Test names and logs show the case's name, not its bytes.
void PrintTo(const BackendCase& c, std::ostream* out) { *out << c.name; }

class GpuWindowOnXvfb : public ::testing::TestWithParam<BackendCase> {};

// The probe's output lines set the pace. READY comes after two presented frames, so the window can
// then be inspected by its id; a FRAME line confirms the resize before the second screenshot.
TEST_P(GpuWindowOnXvfb, DrawsTitlesAndFollowsAResize) {
    const BackendCase& backend = GetParam();
    // Declaration order matters: locals are destroyed in reverse, so the probe goes before its
    // runtime directory and the X server, even when an ASSERT returns early.
    XvfbServer x;
    ASSERT_TRUE(x.running()) << x.failure();
    TempDir runtime;
    // SDL_VIDEODRIVER is cleared so that a setting from the caller's shell cannot choose another
    // driver than X11.
    const EnvChanges env = {{"DISPLAY", x.display()},
                            {"XDG_RUNTIME_DIR", runtime.path().string()},
                            {"SDL_VIDEODRIVER", std::nullopt},
                            {app::RENDERER_ENV_VAR, backend.renderer_env}};
    ChildProcess probe({QM_GPU_WINDOW_PROBE}, env);
    ASSERT_TRUE(probe.started());
    const auto ready = probe.read_line(START_TIMEOUT);
    ASSERT_TRUE(ready.has_value()) << "no READY from the probe; stderr:\n" << probe.stderr_text();
    std::istringstream words(*ready);
    std::string tag, window_id, backend_name, size;
    words >> tag >> window_id >> backend_name >> size;
    ASSERT_EQ(tag, "READY") << *ready;
    EXPECT_EQ(backend_name, backend.expected_backend);
    EXPECT_EQ(size, "1280x800");

    const auto props =
        run_command({"xprop", "-display", x.display(), "-id", window_id, "_NET_WM_NAME", "WM_NAME", "WM_NORMAL_HINTS"});
    ASSERT_EQ(props.exit_status, 0);
    EXPECT_NE(props.output.find("_NET_WM_NAME(UTF8_STRING) = \"Quillmoth v0.9.0-beta.7\""), std::string::npos)
        << props.output;
    EXPECT_NE(props.output.find("program specified minimum size: 640 by 400"), std::string::npos) << props.output;

    const auto info = run_command({"xwininfo", "-display", x.display(), "-id", window_id});
    ASSERT_EQ(info.exit_status, 0);
    EXPECT_EQ(number_after(info.output, "Width:"), 1280);
    EXPECT_EQ(number_after(info.output, "Height:"), 800);
    // The position is read once and used for both screenshots, which relies on the resize leaving
    // the upper left corner where it is.
    const int origin_x = number_after(info.output, "Absolute upper-left X:");
    const int origin_y = number_after(info.output, "Absolute upper-left Y:");

    const Pixel magenta = pixel_of(probe::MAGENTA);
    const auto marker_at = [&](float w, float h) {
        // The inner lambda copies w and h because they are parameters of marker_at and end when it
        // returns. The marker's place depends on the size, so a frame still showing the old layout
        // does not satisfy the check.
        return [=](const WindowShot& s) {
            return near(s.at(10, 10), pixel_of(probe::BACKGROUND), 1) &&
                   near(s.at(w - probe::MARKER_INSET - 20, h - probe::MARKER_INSET - 20), magenta, 1);
        };
    };
    // One file per backend; the shot after the resize reuses the same path.
    const std::string png = screenshot_path(std::string("gpu_window_") + backend.name);
    const auto shot = shoot_until(x.display(), png, origin_x, origin_y, marker_at(1280, 800));
    ASSERT_TRUE(shot.has_value()) << "no screenshot";
    expect_probe_frame(*shot, 1280, 800);

    // A resize reconfigures the surface; the next presented frame has the new size and layout.
    ASSERT_EQ(run_command({"xdotool", "windowsize", window_id, "960", "600"}, {{"DISPLAY", x.display()}}).exit_status,
              0);
    // Lines for other sizes may come first and are skipped. The loop ends at the exact size or
    // when a read yields no line, and the timeout applies to each read, not to the whole wait.
    std::optional<std::string> frame;
    do {
        frame = probe.read_line(START_TIMEOUT);
    } while (frame && *frame != "FRAME 960x600");
    ASSERT_TRUE(frame.has_value()) << "no frame at the new size; stderr:\n" << probe.stderr_text();
    // A presented frame may reach the screen a little after its line is printed, so this waits for
    // the new layout too.
    const auto resized = shoot_until(x.display(), png, origin_x, origin_y, marker_at(960, 600));
    ASSERT_TRUE(resized.has_value());
    expect_probe_frame(*resized, 960, 600);

    probe.send_signal(SIGTERM);  // SDL turns it into a quit request
    const auto status = probe.wait_exit(30s);
    ASSERT_TRUE(status.has_value()) << "probe did not exit";
    EXPECT_EQ(*status, 0) << probe.stderr_text();
}

// The last argument names the cases vulkan and opengl instead of 0 and 1, so a single backend can
// be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Backends, GpuWindowOnXvfb,
                         ::testing::Values(BackendCase{"vulkan", std::nullopt, "vulkan"},
                                           BackendCase{"opengl", std::string("opengl"), "opengl"}),
                         [](const auto& info) { return std::string(info.param.name); });

// No renderer is requested here, so reaching opengl shows that the automatic choice falls back by
// itself. The window id is 0 because the window does not belong to X11.
TEST(GpuWindowWithoutX, FallsBackToOpenGlWhenVulkanHasNoSurface) {
    // The offscreen video driver offers OpenGL through EGL but no Vulkan surface.
    TempDir runtime;
    ChildProcess probe({QM_GPU_WINDOW_PROBE}, {{"SDL_VIDEODRIVER", "offscreen"},
                                               {"DISPLAY", std::nullopt},
                                               {"WAYLAND_DISPLAY", std::nullopt},
                                               {"XDG_RUNTIME_DIR", runtime.path().string()},
                                               {app::RENDERER_ENV_VAR, std::nullopt}});
    const auto ready = probe.read_line(START_TIMEOUT);
    ASSERT_TRUE(ready.has_value()) << probe.stderr_text();
    // A search limited to position 0 is a check for the start of the line.
    EXPECT_EQ(ready->rfind("READY 0 opengl 1280x800", 0), 0u) << *ready;
    probe.send_signal(SIGTERM);
    const auto status = probe.wait_exit(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    // The fallback is silent (graphics drivers may still log their own lines).
    EXPECT_EQ(probe.stderr_text().find("Failed"), std::string::npos) << probe.stderr_text();
}

// No signal is sent: the probe has to end by itself with status 1. Only the start of the message
// is fixed, since the rest is SDL's own text.
TEST(GpuWindowWithoutX, NoWindowIsFatalWithItsMessage) {
    // The dummy video driver can make neither a Vulkan nor an OpenGL window.
    TempDir runtime;
    ChildProcess probe(
        {QM_GPU_WINDOW_PROBE},
        {{"SDL_VIDEODRIVER", "dummy"}, {"DISPLAY", std::nullopt}, {"XDG_RUNTIME_DIR", runtime.path().string()}});
    const auto status = probe.wait_exit(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    const std::string err = probe.stderr_text();
    EXPECT_EQ(err.rfind("Failed to create Quillmoth window: ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
    // Together with the newline at the end, a count of one means that nothing else was logged.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line";
}

}  // namespace
}  // namespace quillmoth::test
