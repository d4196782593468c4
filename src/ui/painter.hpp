// The drawing operations every screen uses: geometry and colour types, and the abstract painter.
#pragma once

#include "state/song_records.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace quillmoth::ui {

// Logical pixels (the GUI's points), origin top-left, y down.
struct Point {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    static Rect from_size(float left, float top, float width, float height) {
        return {left, top, left + width, top + height};
    }
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    Point center() const { return {(left + right) * 0.5f, (top + bottom) * 0.5f}; }
    // Shrinks by dx on the left and right and by dy on the top and bottom (negative values grow it).
    Rect inset(float dx, float dy) const { return {left + dx, top + dy, right - dx, bottom - dy}; }
    // The overlap of two rectangles; an empty overlap has zero width or height, never a negative one.
    Rect intersect(const Rect& other) const;
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// 8-bit RGBA with premultiplied alpha: a translucent colour has its red, green and blue already scaled by
// its alpha. Opaque colours read the same either way.
struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    static constexpr Rgba opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
    static constexpr Rgba from_rgb(const state::Rgb& rgb) { return {rgb[0], rgb[1], rgb[2], 255}; }
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// fade(c, f): each of R, G, B and the opaque alpha 255 times f, plus 0.5, clamped to 0..255 and truncated,
// in 32-bit float arithmetic. fade(c, 0.1) has alpha 26, fade(c, 0.9) alpha 230.
Rgba fade(Rgba colour, float factor);

// Where the point given to Painter::text sits on the text's laid-out box.
enum class TextAnchor : std::uint8_t {
    LeftTop,
    CenterTop,
    RightTop,
    LeftCenter,
    CenterCenter,
    RightCenter,
    LeftBottom,
    CenterBottom,
    RightBottom,
};

// The box of a single line of text of the given width and height placed with its anchor at `at`.
Rect anchored_text_box(Point at, TextAnchor anchor, float width, float height);

// Text advance of the monospace face per unit of font size (DejaVu Sans Mono: advance 1233 over a line
// height of ascent 1901 + descent 483 font units). Both painters measure with it, so layout logic tested
// against the recording painter holds on screen.
inline constexpr float MONOSPACE_ADVANCE_PER_SIZE = 1233.0f / 2384.0f;

// Immediate-mode drawing for one frame. Font sizes are the monospace face's line height in logical
// pixels; a laid-out line of text is `size` high. Main thread only; nothing is kept between frames.
class Painter {
public:
    virtual ~Painter() = default;

    virtual void fill_rounded_rect(const Rect& rect, float corner_radius, Rgba fill) = 0;
    // The stroke lies inside the rectangle's edge, so a bordered box never grows past `rect`.
    virtual void stroke_rounded_rect(const Rect& rect, float corner_radius, float stroke_width, Rgba colour) = 0;
    virtual void line(Point from, Point to, float width, Rgba colour) = 0;
    // An open polyline through the points in order; fewer than two points draw nothing.
    virtual void polyline(std::span<const Point> points, float width, Rgba colour) = 0;
    // One line of UTF-8 text, never wrapped, in the monospace face.
    virtual void text(Point at, TextAnchor anchor, std::string_view text, float font_size, Rgba colour) = 0;
    // The laid-out width of one line of text, without wrapping.
    virtual float text_width(std::string_view text, float font_size) const = 0;
    // Restricts drawing to `rect` intersected with the current clip until the matching pop.
    virtual void push_clip_rect(const Rect& rect) = 0;
    virtual void pop_clip_rect() = 0;
    virtual Rect clip_rect() const = 0;
    // Asks for another frame after `seconds` even when no input arrives; the earliest request of a frame wins.
    virtual void request_repaint_after(float seconds) = 0;

    // A filled box with an optional inside border (no border when border_width <= 0).
    void rounded_rect(const Rect& rect, float corner_radius, Rgba fill, float border_width, Rgba border);
};

// Keeps a clip rectangle pushed for the lifetime of the scope.
class ClipScope {
public:
    ClipScope(Painter& painter, const Rect& rect) : painter(painter) { painter.push_clip_rect(rect); }
    ~ClipScope() { painter.pop_clip_rect(); }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    Painter& painter;
};

}  // namespace quillmoth::ui
