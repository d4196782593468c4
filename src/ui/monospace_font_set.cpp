// Loads the monospace face at the baked sizes, or the toolkit's built-in font when the face is missing.
#include "ui/monospace_font_set.hpp"

#include <imgui.h>

#include <fstream>
#include <iterator>

namespace quillmoth::ui {

namespace {

// The toolkit asserts on a font file it cannot parse, so a file that is not TrueType is refused here.
bool looks_like_truetype(const std::vector<unsigned char>& bytes) {
    if (bytes.size() < 12) {
        return false;
    }
    const bool version_one = bytes[0] == 0x00 && bytes[1] == 0x01 && bytes[2] == 0x00 && bytes[3] == 0x00;
    const bool apple_true = bytes[0] == 't' && bytes[1] == 'r' && bytes[2] == 'u' && bytes[3] == 'e';
    return version_one || apple_true;
}

std::vector<unsigned char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

MonospaceFontSet::MonospaceFontSet(ImFontAtlas& atlas, float pixels_per_point, const std::string& ttf_path)
    : ttf_bytes(read_file(ttf_path)) {
    const float scale = pixels_per_point > 0.0f ? pixels_per_point : 1.0f;
    if (!looks_like_truetype(ttf_bytes)) {
        ttf_bytes.clear();
        builtin = true;
        ImFontConfig config;
        config.SizePixels = 13.0f * scale;  // the built-in face is drawn for 13 pixels
        ImFont* font = atlas.AddFontDefault(&config);
        fonts.fill(font);
        return;
    }
    for (std::size_t i = 0; i < BAKED_FONT_SIZES.size(); ++i) {
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;  // the bytes live in this set
        fonts[i] = atlas.AddFontFromMemoryTTF(ttf_bytes.data(), static_cast<int>(ttf_bytes.size()),
                                              BAKED_FONT_SIZES[i] * scale, &config);
    }
}

ImFont* MonospaceFontSet::font_for_size(float size) const {
    for (std::size_t i = 0; i < BAKED_FONT_SIZES.size(); ++i) {
        if (BAKED_FONT_SIZES[i] >= size) {
            return fonts[i];
        }
    }
    return fonts.back();
}

}  // namespace quillmoth::ui
