// Fixed-buffer text formatting.
#include "ui/small_text.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace quillmoth::ui {

std::size_t whole_character_bytes(std::string_view text, std::size_t capacity) {
    std::size_t keep = std::min(text.size(), capacity);
    // A cut through a multi-byte UTF-8 character would leave a broken glyph: drop its leading bytes too.
    while (keep > 0 && keep < text.size() && (static_cast<unsigned char>(text[keep]) & 0xC0u) == 0x80u) {
        --keep;
    }
    return keep;
}

namespace {

template <typename Text>
Text format_text(const char* format, std::va_list args) {
    // A few bytes beyond the capacity let the cut see whether it splits a character.
    char scratch[Text::CAPACITY + 8];
    const int written = std::vsnprintf(scratch, sizeof scratch, format, args);
    if (written <= 0) {
        return Text{};
    }
    return Text(std::string_view(scratch, std::min(static_cast<std::size_t>(written), sizeof scratch - 1)));
}

}  // namespace

SmallText small_text(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    SmallText text = format_text<SmallText>(format, args);
    va_end(args);
    return text;
}

NameText name_text(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    NameText text = format_text<NameText>(format, args);
    va_end(args);
    return text;
}

}  // namespace quillmoth::ui
