// The program's name and version as shown to the user.
#pragma once

#include <string_view>

namespace quillmoth {

inline constexpr std::string_view APP_VERSION_TEXT = "Quillmoth v0.9.0-beta.7";

}  // namespace quillmoth
