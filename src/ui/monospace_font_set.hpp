// The monospace face baked into the GUI font atlas at the sizes the screens use, and the pick per size.
#pragma once

#include <array>
#include <string>
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace quillmoth::ui {

// Debian's fonts-dejavu-core puts the face here.
inline constexpr const char* MONOSPACE_FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Line heights baked into the atlas, in logical points. The screens ask for 7.5 to 24; any size is drawn by
// scaling the nearest baked size at or above it, which keeps glyphs sharp (scaling down, by at most a
// fifth).
inline constexpr std::array<float, 8> BAKED_FONT_SIZES = {8.0f, 10.0f, 12.0f, 14.0f, 16.0f, 19.0f, 22.0f, 26.0f};

class MonospaceFontSet {
public:
    // Adds the face at every baked size to `atlas`, rasterised at `pixels_per_point` times the size so
    // text stays crisp on high-density screens. When the file is missing or is no TrueType font, the GUI
    // toolkit's built-in font is used at every size instead. Call before the atlas is built; the set must
    // outlive the atlas (the atlas reads the font bytes it holds).
    MonospaceFontSet(ImFontAtlas& atlas, float pixels_per_point, const std::string& ttf_path = MONOSPACE_FONT_PATH);
    MonospaceFontSet(const MonospaceFontSet&) = delete;
    MonospaceFontSet& operator=(const MonospaceFontSet&) = delete;

    // The font to draw `size` logical points with (pass `size` itself to the draw call).
    ImFont* font_for_size(float size) const;
    bool uses_builtin_font() const { return builtin; }

private:
    std::vector<unsigned char> ttf_bytes;
    std::array<ImFont*, BAKED_FONT_SIZES.size()> fonts{};
    bool builtin = false;
};

}  // namespace quillmoth::ui
