// A FreeType face as the fonts share it and the drawing context reads it: the face of one
// file, and the synthetic bold and slant fontconfig asks for where the family lacks them.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct FontFace {
    FontFace(FT_Face face, bool embolden, const FT_Matrix* slant);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // The outline of `glyph` in font units, with the synthetic style applied, in the
    // face's glyph slot (valid until the next load); null when the glyph has none.
    FT_Outline* loadOutline(uint32_t glyph) const;

    FT_Face face;
    bool embolden;
    bool slanted;
    FT_Matrix slant;
};

// The process's FreeType library (made on first use).
FT_Library freeTypeLibrary();

} // namespace platform
