// UTF-8 validity of the texts the Steam Input manager takes from the host (variables, files, paths).
#pragma once

#include <string_view>

namespace quillmoth::steam {

// True when `text` is well-formed UTF-8: no stray continuation bytes, overlong forms or surrogates, and
// nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace quillmoth::steam
