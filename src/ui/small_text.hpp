// Texts formatted into fixed buffers, so labels drawn every frame never touch the heap: SmallText for numbers
// and short labels, NameText for a line that carries a name from outside (a sample file, a device, a port).
#pragma once

#include <cstddef>
#include <string_view>

namespace quillmoth::ui {

// How many bytes of `text` a buffer of `capacity` bytes keeps: all of it when it fits, otherwise as many as
// fit without splitting a UTF-8 character.
std::size_t whole_character_bytes(std::string_view text, std::size_t capacity);

template <std::size_t Capacity>
class FixedText {
public:
    static constexpr std::size_t CAPACITY = Capacity;  // bytes; longer texts are cut at the last whole character

    FixedText() = default;
    explicit FixedText(std::string_view text) : length(whole_character_bytes(text, CAPACITY)) {
        text.copy(buffer, length);
        buffer[length] = '\0';
    }

    std::string_view view() const { return {buffer, length}; }
    operator std::string_view() const { return view(); }

private:
    char buffer[CAPACITY + 1] = {};
    std::size_t length = 0;
};

using SmallText = FixedText<63>;
// A file name takes at most 255 bytes and the fixed words drawn around a name stay under 64, so a sample's
// name always fits whole; a device or port name longer than the rest is cut, far past the edge of any panel.
using NameText = FixedText<511>;

// printf-style formatting into a fixed text; neither allocates.
SmallText small_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
NameText name_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quillmoth::ui
