// SmallText: a short formatted text held in a fixed buffer, so labels drawn every frame never touch the heap.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillmoth::ui {

class SmallText {
public:
    static constexpr std::size_t CAPACITY = 63;  // bytes; longer texts are cut at the last whole character

    SmallText() = default;
    explicit SmallText(std::string_view text);

    std::string_view view() const { return {buffer, length}; }
    operator std::string_view() const { return view(); }

private:
    char buffer[CAPACITY + 1] = {};
    std::size_t length = 0;
};

// printf-style formatting into a SmallText; does not allocate.
SmallText small_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quillmoth::ui
