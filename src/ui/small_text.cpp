// Fixed-buffer text formatting.
#include "ui/small_text.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace quillmoth::ui {

SmallText::SmallText(std::string_view text) {
    std::size_t keep = std::min(text.size(), CAPACITY);
    // A cut through a multi-byte UTF-8 character would leave a broken glyph: drop its leading bytes too.
    while (keep > 0 && keep < text.size() && (static_cast<unsigned char>(text[keep]) & 0xC0u) == 0x80u) {
        --keep;
    }
    std::memcpy(buffer, text.data(), keep);
    buffer[keep] = '\0';
    length = keep;
}

SmallText small_text(const char* format, ...) {
    // A few bytes beyond the capacity let the constructor see whether the cut splits a character.
    char scratch[SmallText::CAPACITY + 8];
    std::va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    if (written <= 0) {
        return SmallText{};
    }
    return SmallText(std::string_view(scratch, std::min(static_cast<std::size_t>(written), sizeof scratch - 1)));
}

}  // namespace quillmoth::ui
