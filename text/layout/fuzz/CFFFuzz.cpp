// Feeds arbitrary bytes as a font's 'CFF ' table: the open, then every glyph's font
// dictionary (the Private DICTs and local subroutines of CID-keyed fonts) and its
// CharStrings element. Every outcome must be a font or an error in the cell: no crash,
// no read outside the bytes, no leak. The seeds are the tests' kinds of tables and the
// built-in font's.
#include "text/layout/CFFFont.h"
#include "text/layout/FontSource.h"

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace cts;

// Glyphs tried per input, so each input stays quick.
constexpr uint32_t kMaxGlyphs = 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Gelmo::GCHeap::create({});
    {
        Allocator allocator = sizeClassAllocator();
        ErrorCell err = 0;
        TableReader* reader = tableReaderOverMemory(&allocator, &err, data, int64_t(size));
        CFFCursor cursor{reader, &err, 0};
        CFFFont* font = reader ? cffOpen(&allocator, &err, &cursor) : nullptr;
        if (font) {
            const uint32_t glyphs = cffGlyphCount(font) < kMaxGlyphs ? cffGlyphCount(font) : kMaxGlyphs;
            for (uint32_t glyph = 0; glyph <= glyphs; ++glyph) {
                cffSelectFontDict(font, glyph);
                cffIndexElement(font, &font->charStrings, glyph);
                err = 0;
            }
            cffClose(font);
        }
        releaseReader(reader);
    }
    Gelmo::GCHeap::destroy();
    return 0;
}
