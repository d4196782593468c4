// Screenshots of one window on a private X server: pixels in window coordinates, waiting for a frame.
#pragma once

#include "state/song_records.hpp"
#include "support/xvfb_server.hpp"
#include "ui/painter.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillmoth::test {

using Pixel = std::array<std::uint8_t, 3>;

inline Pixel pixel_of(ui::Rgba c) { return {c.r, c.g, c.b}; }
inline Pixel pixel_of(const state::Rgb& c) { return {c[0], c[1], c[2]}; }
// Every channel within `tolerance`.
bool near(const Pixel& a, const Pixel& b, int tolerance);
// The largest channel difference.
int channel_distance(const Pixel& a, const Pixel& b);
std::string text_of(const Pixel& p);  // "(r,g,b)"

// A number after `label` in command output ("Absolute upper-left X:  160"); -1 when absent.
int number_after(const std::string& text, const std::string& label);

// build/tests/screenshots/<name>.png, the folder created: kept for a person to look at.
std::string screenshot_path(const std::string& name);

// Window-relative pixels of a screenshot of the whole screen.
struct WindowShot {
    RgbImage image;
    int origin_x = 0;
    int origin_y = 0;
    Pixel at(float x, float y) const {
        return image.at(origin_x + static_cast<int>(x), origin_y + static_cast<int>(y));
    }
};

// Screenshots until `ready` holds (a compositor-free X server shows a frame as soon as it is presented,
// but the program may still be drawing it), at most for `timeout`; the last one taken either way.
std::optional<WindowShot> shoot_until(const std::string& display, const std::string& png, int origin_x, int origin_y,
                                      const std::function<bool(const WindowShot&)>& ready,
                                      std::chrono::seconds timeout = std::chrono::seconds(20));

}  // namespace quillmoth::test
