// UTF-8 decoding by hand: names and strings from disk must be checked before they become paths or text.
#include "persistence/utf8_text.hpp"

namespace quillmoth::persistence {

// Decodes one UTF-8 sequence at a time and builds the validity check and the trimming on it. Both
// peel decoded code points off a view without copying, so a trimmed view lives only as long as the
// caller's bytes. Trimming from the back has no lead byte to start from, so it tries possible
// starts and lets the same decoder judge them. The path conversions pass bytes through without
// running this check.
std::optional<CodePoint> decode_code_point(std::string_view text) noexcept {
    if (text.empty()) {
        return std::nullopt;
    }
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        return CodePoint{lead, 1};
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        // A stray continuation byte (80 to BF) or F8 to FF cannot start a sequence.
        return std::nullopt;
    }
    if (text.size() < length) {
        return std::nullopt;
    }
    // Each continuation byte adds six low bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        value = (value << 6) | (byte(i) & 0x3F);
    }
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    // Overlong forms show only in the finished value: C0 80 gives 0, below the minimum of 0x80. F4
    // 90 80 80 gives 0x110000, past the last code point.
    if (value < minimum || surrogate || value > 0x10FFFF) {
        return std::nullopt;
    }
    return CodePoint{value, length};
}

bool is_valid_utf8(std::string_view text) noexcept {
    while (!text.empty()) {
        const auto point = decode_code_point(text);
        if (!point) {
            return false;
        }
        text.remove_prefix(point->length);
    }
    return true;
}

namespace {

// The White_Space property of Unicode.
bool is_unicode_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the code point that ends at `end`, or 0 when the bytes before it are not one.
std::size_t code_point_length_before(std::string_view text, std::size_t end, char32_t& value) noexcept {
    for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
        const auto point = decode_code_point(text.substr(end - length, length));
        // The decoder reads from the front, so the match must also fill the whole candidate: for
        // "a" and a stray 0x80, two bytes decode as "a" with length 1 and are refused.
        if (point && point->length == length) {
            value = point->value;
            return length;
        }
    }
    return 0;
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
    while (!text.empty()) {
        const auto point = decode_code_point(text);
        if (!point || !is_unicode_white_space(point->value)) {
            break;
        }
        text.remove_prefix(point->length);
    }
    while (!text.empty()) {
        char32_t value = 0;
        const std::size_t length = code_point_length_before(text, text.size(), value);
        if (length == 0 || !is_unicode_white_space(value)) {
            break;
        }
        text.remove_suffix(length);
    }
    return text;
}

std::filesystem::path path_from_utf8(std::string_view text) {
    // The char8_t string is what tells the path constructor that the bytes are UTF-8.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_from_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace quillmoth::persistence
