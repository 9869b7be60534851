// The engine's side of line creation: the text-block natives prepare a paragraph
// (`analyzeParagraph`), shape it once (`classifyForJustifier`, `resolveRotation`,
// `mapAndShape`), then cut lines from the shaped store in order, each from the previous
// line's break index: `fitLine` decides the line's range, `computeLineBaselines` and
// `positionAtoms` place its atoms vertically, and the line's glyph program is built when
// the line object first needs it. Line widths come in as ⌊pixels × 2048 + 0.5⌋.
#pragma once

#include "text/layout/AtomStore.h"

#include <cstdint>

namespace cts {

struct Font;

// Six baselines (ideographic top, centre, bottom, roman, ascent, descent) relative to the
// dominant one, then the line's ascent and descent.
struct LineBaselines {
    int32_t values[8] = {};
};
constexpr int32_t kLineAscent = 6;
constexpr int32_t kLineDescent = 7;

// A requested width in pixels as the fitter takes it.
int32_t lineWidthFromPixels(double pixels);

// The font's baselines at `fontSize`, the dominant one at 0; all 0 without a font.
void computeLineBaselines(ErrorCell* err, const Font* font, int32_t fontSize, uint32_t dominantBaseline,
                          uint32_t vertical, LineBaselines* baselines);
// The `y` of every atom first to end - 1, recursing into groups with their own baselines
// (a group's `groupMetrics`).
void positionAtoms(AtomStore* store, int32_t first, int32_t end, const int32_t* baselines);

} // namespace cts
