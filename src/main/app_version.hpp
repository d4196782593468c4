// The program's name and version as shown to the user.
#pragma once

#include <string_view>

namespace quillmoth {

// "Quillmoth v{project version}{pre-release}", from the build's one statement of the version.
inline constexpr std::string_view APP_VERSION_TEXT = QM_APP_VERSION_TEXT;

}  // namespace quillmoth
