// A private X server for tests that open real windows, and screenshots of it.
#pragma once

#include "support/child_process.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmoth::test {

// Starts Xvfb on a free display of its own choosing (-displayfd), 24-bit, with key auto-repeat off, and
// stops it at destruction. Check running() before use; failure() tells why it did not start.
class XvfbServer {
public:
    explicit XvfbServer(int width = 1600, int height = 1000);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return !display_name.empty(); }
    const std::string& display() const { return display_name; }  // ":N"
    std::string failure() const;

private:
    std::unique_ptr<ChildProcess> server;
    std::string display_name;
};

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel

    std::array<std::uint8_t, 3> at(int x, int y) const {
        const auto i =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// The whole screen of `display`, grabbed with ImageMagick's `import -window root` into `png_path` (kept for
// a person to look at) and read back through a PPM conversion. None when a step fails.
std::optional<RgbImage> take_screenshot(const std::string& display, const std::string& png_path);

}  // namespace quillmoth::test
