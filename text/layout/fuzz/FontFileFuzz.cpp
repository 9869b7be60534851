// Feeds arbitrary bytes as a font file through the memory source and its header, the
// font load of every face (plain and with a bold italic request), character and variant
// lookups, metrics, device widths, vertical origins, glyph boxes, baselines and kerning.
// Every outcome must be a font or an error in the cell: no crash, no read outside the
// bytes, no leak. The seeds are the tests' kinds of hand-built fonts and the built-in font.
#include "text/layout/CharacterMap.h"
#include "text/layout/Font.h"
#include "text/layout/FontSource.h"
#include "text/layout/GlyphMetrics.h"

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace cts;

// Faces, glyphs and code points tried per input, so each input stays quick.
constexpr uint32_t kMaxFaces = 4;
constexpr uint32_t kGlyphs = 48;

const uint32_t kCodes[] = {0x0, 0x20, 0x41, 0x61, 0x7F, 0x80, 0xE9, 0xFF, 0x100, 0x17F, 0x3000, 0x4E00,
                           0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF, 0xFFFFFFFF};
const uint32_t kSelectors[] = {0xFE00, 0xFE0F, 0xE0100, 0};

void exercise(Font* font, const uint8_t* data, size_t size)
{
    ErrorCell err = 0;
    for (uint32_t code : kCodes) {
        fontCharToGlyph(&err, font, code);
        for (uint32_t selector : kSelectors)
            fontVariantGlyph(&err, font, code, selector);
    }
    // Code points taken from the input reach the subtables' other windows too.
    for (size_t i = 0; i + 3 < size && i < 64; i += 4) {
        const uint32_t code = uint32_t(data[i]) << 24 | uint32_t(data[i + 1]) << 16 | uint32_t(data[i + 2]) << 8 | data[i + 3];
        fontCharToGlyph(&err, font, code);
        fontCharToGlyph(&err, font, code & 0x1FFFFF);
    }
    for (uint32_t glyph = 0; glyph < kGlyphs; ++glyph) {
        const uint32_t g = glyph < kGlyphs - 2 ? glyph : (glyph == kGlyphs - 2 ? 0xFFFF : 0xFFFFFFFF);
        fontAdvanceWidth(&err, font, g);
        fontAdvanceAtSize(&err, font, g, 12);
        fontAdvanceAtSize(&err, font, g, 0);
        fontVerticalAdvance(&err, font, g);
        fontVerticalOrigin(&err, font, g);
        if (font->glyphBoxes) {
            int32_t box[4];
            glyphBoundingBox(&err, font->glyphBoxes, font->indexToLocFormat != 0, g, &box[0], &box[1], &box[2], &box[3]);
        }
        int32_t kern = 0, second = 0;
        fontKerning(&err, font, int32_t(g), int32_t(glyph * 7 % kGlyphs), &kern, &second);
        fontKerning(&err, font, -1, int32_t(g), &kern, &second);
        err = 0;
    }
    for (uint32_t index = 0; index < 7; ++index) {
        fontBaseline(&err, font, index, 0);
        fontBaseline(&err, font, index, 1);
    }
    fontBaselines(&err, font);
    int32_t a, b, c, d;
    fontSyntheticBoldOffsets(font, &a, &b);
    fontBoundingBox(font, &a, &b, &c, &d);
    fontPurgeTables(font);
    // After a purge the readers fetch their bytes again.
    fontCharToGlyph(&err, font, 0x41);
    fontAdvanceWidth(&err, font, 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!Gelmo::GCHeap::instance())
        Gelmo::GCHeap::create({});
    if (size > UINT32_MAX)
        return 0;
    // A copy of its own, so that reads past it are caught.
    const std::vector<uint8_t> bytes(data, data + size);
    Allocator allocator = sizeClassAllocator();
    ErrorCell err = 0;
    uint32_t fontCount = 0;
    FontSource* source = fontSourceFromMemory(&allocator, &err, bytes.data(), uint32_t(bytes.size()), 0, &fontCount);
    if (!source)
        return 0;
    for (uint32_t face = 0; face < fontCount && face < kMaxFaces; ++face) {
        for (bool styled : {false, true}) {
            ErrorCell openErr = 0;
            const FontStyleRequest request{nullptr, 0, 1, 1};
            Font* font = fontOpenStyled(&allocator, &openErr, source, face, styled ? &request : nullptr);
            if (font) {
                exercise(font, bytes.data(), bytes.size());
                fontClose(font);
            }
        }
    }
    // A face past the count must fail cleanly.
    ErrorCell pastErr = 0;
    fontClose(fontOpen(&allocator, &pastErr, source, fontCount + 1));
    source->destroy(source);
    return 0;
}
