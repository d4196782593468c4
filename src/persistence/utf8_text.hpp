// UTF-8 checks shared by the file formats and the project library: validity, code points, trimming.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmoth::persistence {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text) noexcept;

struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;  // bytes taken from the text, at least 1
};
// The code point that starts `text` (non-empty). A malformed sequence yields nullopt for its first byte,
// so callers can treat each bad byte as one character.
std::optional<CodePoint> decode_code_point(std::string_view text) noexcept;

// `text` without the Unicode white space at both ends.
std::string_view trim_unicode_white_space(std::string_view text) noexcept;

}  // namespace quillmoth::persistence
