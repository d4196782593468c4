// A painter that draws and keeps nothing, so an allocation counter around a drawing counts only the
// drawing's own allocations.
#pragma once

#include "ui/painter.hpp"

#include <span>
#include <string_view>

namespace quillmoth::test {

class DiscardingPainter final : public ui::Painter {
public:
    void fill_rounded_rect(const ui::Rect&, float, ui::Rgba) override {}
    void stroke_rounded_rect(const ui::Rect&, float, float, ui::Rgba) override {}
    void line(ui::Point, ui::Point, float, ui::Rgba) override {}
    void polyline(std::span<const ui::Point>, float, ui::Rgba) override {}
    void text(ui::Point, ui::TextAnchor, std::string_view, float, ui::Rgba) override {}
    float text_width(std::string_view text, float font_size) const override {
        return static_cast<float>(text.size()) * font_size * ui::MONOSPACE_ADVANCE_PER_SIZE;
    }
    void push_clip_rect(const ui::Rect&) override {}
    void pop_clip_rect() override {}
    ui::Rect clip_rect() const override { return {}; }
    void request_repaint_after(float) override {}
};

}  // namespace quillmoth::test
