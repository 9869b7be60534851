// The Type 2 charstring interpreter: one glyph's program of a CFF font, with its local
// and global subroutines, becomes move, line and cubic commands in character-space 16.16
// coordinates for an outline sink, with the glyph's stem hints, its hint masks and its
// advance width. The engine's subset: the arithmetic, storage and conditional operators
// are dropped with their operands, flex is always drawn as its two curves, and the
// accented-character form of endchar fails the glyph.
//
// Limits that protect the engine from hostile programs: 10 nested subroutines, 20,000,000
// operators per glyph, 96 stems taking part in hint masks, 48 operands.
#pragma once

#include "text/layout/CFFFont.h"
#include "text/layout/GlyphRenderer.h"
#include "text/layout/GrowArray.h"

#include <cstdint>

namespace cts {

// One level of the program being read: the glyph's own or a subroutine's.
struct CharstringReader {
    TableReader* reader = nullptr;
    ErrorCell* err = nullptr;
    TableSpan span;
    const uint8_t* data = nullptr;
    const uint8_t* end = nullptr;
    const uint8_t* position = nullptr;
};

constexpr uint32_t kCharstringLevels = 11;
constexpr uint32_t kCharstringOperatorBudget = 20000000;
constexpr uint32_t kMaxHints = 96;

// A stem hint in character space; the hint map fills in the last two words once it has
// placed the stem for good.
struct StemRecord {
    uint32_t flags = 0;
    int32_t bottom = 0;
    int32_t top = 0;
    int32_t lockedBottom = 0;
    int32_t lockedTop = 0;
};

struct HintMask {
    ErrorCell* err = nullptr;
    uint32_t isSet = 0;
    // Set by a new hintmask: the hint map follows it from the next drawing command.
    uint32_t changed = 0;
    uint32_t hintCount = 0;
    uint32_t byteCount = 0;
    uint8_t bytes[kMaxHints / 8] = {};
};

// What the interpreter collects for the hint map: two lists of `StemRecord`s, the hint
// mask in force and the last counter mask.
struct HintData {
    GrowArray horizontalStems;
    GrowArray verticalStems;
    HintMask mask;
    HintMask counterMask;
};

void hintDataInit(HintData* hints, Allocator* allocator, ErrorCell* err);
void hintDataRelease(HintData* hints);

// Where the outline goes: absolute 16.16 points in character space. A move closes the
// contour before it. `hintMask` is told of each hintmask (counter 0: the map follows
// the mask from the next drawing command) and cntrmask (counter 1: a map is built at
// once over the stems the mask selects); it may be null.
struct OutlineSink {
    void (*moveTo)(OutlineSink* sink, int32_t x, int32_t y) = nullptr;
    void (*lineTo)(OutlineSink* sink, int32_t x, int32_t y) = nullptr;
    void (*curveTo)(OutlineSink* sink, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) = nullptr;
    void (*close)(OutlineSink* sink) = nullptr;
    void (*hintMask)(OutlineSink* sink, HintData* hints, uint32_t counter) = nullptr;
};


// Interprets the program `glyph` of the CharStrings INDEX; `width` receives the glyph's
// advance width in 16.16 font units. `hints` collects the glyph's stems: start each glyph
// with an empty one (`hintDataInit`). Errors go to the renderer's cell, which must be the
// cell the font was opened with.
void runCharstring(CFFFont* font, GlyphRenderer* renderer, OutlineSink* sink, HintData* hints, int32_t* width,
                   CFFElement glyph);

// Draws glyph `glyph` (glyph 0 for an id past the count) and gives its advance turned by
// the renderer's matrix: x = m00 * scale * width, y = m01 * scale * width.
void renderGlyphOutline(GlyphRenderer* renderer, uint32_t glyph, OutlineSink* sink, HintData* hints, int32_t advance[2]);

// The bias added to a subroutine number for an INDEX of `count` subroutines.
inline int32_t subroutineBias(uint32_t count)
{
    return count < 1240 ? 107 : count < 33900 ? 1131 : 32768;
}

} // namespace cts
