// Choosing a glyph's cutoffs: the cutoff table a font resolves to (the movie's own
// tables first, then the built-in ones by name, then by the font's kind), the entry
// interpolated for the glyph's size and colour, and the movie-side setters that replace
// a font's table and make its fonts resolve again.
#pragma once

#include "player/core/VelloString.h"
#include "player/glyphs/CSMTables.h"
#include "render/software/Geometry.h"

#include <cstdint>

namespace vello {
class DisplayMovie;
class SObject;
class ScriptAtom;
struct SCharacter;
}

namespace saffron {

class CSMSettings;

// The table for a font named `name`: for a DefineFont4 font the built-in "Arial";
// else, with the font's style bits, the movie's and then the built-in table of the name
// and style, then of the name in the normal style; failing all, the built-in table of
// the font's kind (1 "Arial", 2 "Arial Black", 0 "Courier New", else "default").
// `movie` may be null (no tables of its own).
CSMTable* tableForFont(const CSMTables& builtin, const vello::DisplayMovie* movie, const vello::VelloString& name,
                       const vello::SCharacter* font);

// The font's table: the one it resolved before while that table lives, else resolved
// now by `tableForFont` and kept by the font.
CSMTable* fontTable(const CSMTables& builtin, const vello::DisplayMovie* movie, const vello::VelloString& name,
                    vello::SCharacter* font);

// 1 (light) when 30 red + 59 green + 11 blue exceeds 20,000, else 0 (dark).
int32_t colorTypeOf(render::SRGB colour);

// The cutoffs of one glyph of `size` pixels in `colour` from the font's table: the
// entries of the colour's type bracketing the size (those of the other type when it has
// none; the default entry when neither has any), interpolated and adjusted by the text's
// sharpness and thickness. `builtin` is the renderer's set (null: the table alone).
CSMEntry selectCutoffs(const CSMTable& table, const vello::SObject* object, const CSMTables* builtin,
                       render::SRGB colour, float size, const CSMSettings* settings);

// Makes the font of `name` and `style` in `movie` resolve its table again at its next
// drawing; the font found, or null when the movie has none of that name.
vello::SCharacter* resetFontTable(vello::DisplayMovie* movie, const char* name, int32_t style);

// The older script engine's `TextRenderer.setAdvancedAntiAliasingTable`: the movie's
// table of `name` and `style` emptied (or made), then one entry of `colorType` appended
// for each object element of the array-like `table` from its "fontSize",
// "insideCutoff" and "outsideCutoff" members (absent ones keep the defaults); the
// movie's root is marked changed.
void setAdvancedAntiAliasingTableFromObjects(vello::DisplayMovie* movie, const vello::VelloString& name, int32_t style,
                                             int32_t colorType, const vello::ScriptAtom& table);

} // namespace saffron
