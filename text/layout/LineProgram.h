// A created line in compact form: a byte code with an operand array listing, in visual
// order, the line's clusters (x extents, character indexes, word-boundary flags), its
// glyphs (font, size, colour, render flags, rotation, position), its graphics and its
// embedded runs (which carry nested programs). Registers are encoded only when they
// change and a repeated move reuses the previous operand. Readers walk it through the
// iterator or the visitor. Operands are 64 bits wide so that a font instance or a nested
// program fits in one.
#pragma once

#include "text/layout/AtomStore.h"

#include <cstdint>

namespace cts {

struct LineProgram {
    Allocator* allocator = nullptr;
    int32_t ascent = 0;
    int32_t descent = 0;
    // Ends with opcode 0.
    uint8_t* code = nullptr;
    int32_t codeCount = 0;
    int64_t* operands = nullptr;
    int32_t operandCount = 0;

    // Frees nested programs, the arrays and the record; null is ignored.
    static void destroy(Allocator* allocator, LineProgram* program);
};

enum LineOpcode : uint8_t {
    kOpEnd = 0,
    kOpCharCount = 1,
    kOpWordLeftOn = 2,
    kOpWordLeftOff = 3,
    kOpWordRightOn = 4,
    kOpWordRightOff = 5,
    kOpXLeft = 6,
    kOpCharStart = 7,
    kOpXCenter = 8,
    kOpXRight = 9,
    kOpCharEnd = 10,
    kOpLevel = 11,
    kOpFont = 12,
    kOpSize = 13,
    kOpRotation = 14,
    kOpRenderFlags = 15,
    kOpColour = 16,
    kOpMove = 17,
    kOpMoveAgain = 18,
    kOpShift = 19,
    kOpShiftAgain = 20,
    kOpRise = 21,
    kOpRiseAgain = 22,
    kOpGlyph = 23,
    kOpGraphic = 24,
    kOpEmbeddedRun = 25,
    kOpCluster = 26,
    kOpClusterGlyph = 27,
    // 28-255: a new cluster, then glyph opcode − 28.
    kOpClusterShortGlyph = 28,
};
constexpr uint32_t kShortGlyphLimit = 228;

enum LineItemKind : uint32_t {
    kItemGlyph = 0,
    kItemGraphic = 1,
    kItemEmbeddedRun = 2,
    kItemCluster = 3,
};

// Values by kind: glyph {font, glyph id, size, colour, render flags, x, y, rotation};
// graphic {index, colour, render flags, x, y, rotation}; embedded run {program, x, y,
// rotation}; cluster {xLeft, xCenter, xRight, char start, char end, word left, word
// right, level}.
struct LineItem {
    uint32_t kind = 0;
    int64_t values[8] = {};
};

// Builds the program of atoms first to end - 1 (the group's or line's baselines give
// ascent and descent); null with kind 1 in the store's cell.
LineProgram* buildLineProgram(AtomStore* store, int32_t first, int32_t end, uint32_t paragraphLevel,
                              const int32_t* metrics);

enum LineItemMask : uint32_t {
    kMaskGlyphs = 1,
    kMaskGraphics = 2,
    kMaskEmbeddedRuns = 4,
    kMaskClusters = 8,
};

struct LineProgramIterator {
    const LineProgram* program = nullptr;
    uint32_t mask = 0;
    Allocator* allocator = nullptr;
    ErrorCell* err = nullptr;
    int32_t pc = 0;
    int32_t operand = 0;
    int64_t registers[20] = {};
    bool clusterOpen = false;
    bool ended = false;
    // Up to two items wait: a cluster and the glyph that starts the next one.
    LineItem pending[2];
    int32_t pendingCount = 0;
    int32_t pendingFirst = 0;

    // Null with kind 1 in `err`.
    static LineProgramIterator* open(const LineProgram* program, uint32_t mask, Allocator* allocator, ErrorCell* err);
    bool hasNext();
    // Kind 18 in the cell and false when nothing is left.
    bool next(LineItem* item);
    static void close(LineProgramIterator* iterator);
};

// Non-zero from a callback stops the walk.
struct LineProgramVisitor {
    void* context = nullptr;
    int (*glyph)(void* context, const LineItem& item) = nullptr;
    int (*graphic)(void* context, const LineItem& item) = nullptr;
    int (*embeddedRun)(void* context, const LineItem& item) = nullptr;
    int (*cluster)(void* context, const LineItem& item) = nullptr;
};
void visitLineProgram(const LineProgram* program, const LineProgramVisitor& visitor);

} // namespace cts
