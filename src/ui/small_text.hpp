// Texts formatted into fixed buffers, so labels drawn every frame never touch the heap: SmallText for
// numbers and short labels, LineText for a line that carries a project name.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillmoth::ui {

// How many bytes of `text` a buffer of `capacity` keeps: all of it when it fits, otherwise as many as fit
// without splitting a UTF-8 character.
std::size_t whole_character_bytes(std::string_view text, std::size_t capacity);

template <std::size_t Capacity>
class FixedText {
public:
    static constexpr std::size_t CAPACITY = Capacity;  // bytes; longer texts are cut at the last whole character

    FixedText() = default;
    explicit FixedText(std::string_view text) {
        length = whole_character_bytes(text, CAPACITY);
        for (std::size_t i = 0; i < length; ++i) {
            buffer[i] = text[i];
        }
        buffer[length] = '\0';
    }

    std::string_view view() const { return {buffer, length}; }
    operator std::string_view() const { return view(); }

private:
    char buffer[CAPACITY + 1] = {};
    std::size_t length = 0;
};

using SmallText = FixedText<63>;

// The longest project name a project folder can be made for: a folder name keeps one character per
// character of the name, the file systems allow 255 bytes for it, and a name character takes up to four
// UTF-8 bytes. The list shows folder names, which are shorter still.
inline constexpr std::size_t LONGEST_PROJECT_NAME_BYTES = 255 * 4;
// Room for such a name with the longest fixed text drawn around it ("PROJECT SETTINGS & OFFLINE EXPORT
// [ACTIVE: ...]", an entry's position and "[ACTIVE PROJECT]" mark).
using LineText = FixedText<LONGEST_PROJECT_NAME_BYTES + 64>;

// printf-style formatting into a fixed text; neither allocates.
SmallText small_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
LineText line_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quillmoth::ui
