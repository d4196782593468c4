// UTF-8 checks shared by the file formats and the project library: validity, code points, trimming.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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

// Paths and the UTF-8 texts that name them in files and status lines. A plain std::string would be
// read in the local code page on Windows; these conversions mean the same on every platform.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_from_path(const std::filesystem::path& path);

}  // namespace quillmoth::persistence
