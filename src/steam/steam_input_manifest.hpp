// The Steam Input action manifest: the file that declares the tracker's actions to Steam.
#pragma once

#include <string>

namespace quillmoth::steam {

// Written into the working directory.
inline constexpr const char* STEAM_INPUT_MANIFEST_FILE_NAME = "steam_input_manifest.vdf";

// The manifest in KeyValues text: keys and values quoted, one tab per nesting level, every line ended by
// a line feed.
std::string steam_input_manifest_text();

}  // namespace quillmoth::steam
