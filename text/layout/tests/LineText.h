// A paragraph for the line tests, the line fuzzer and the line benchmark: UTF-16 text in
// one font, size and locale, prepared and shaped in the order the text-block natives use
// (analysis, justifier classes, rotation, glyph mapping and shaping), with kerning and
// ligatures on or off for the whole paragraph. Needs the process heap.
#pragma once

#include "text/layout/AtomStore.h"
#include "text/layout/EastAsianJustifier.h"
#include "text/layout/GlyphMapping.h"
#include "text/layout/LineFitting.h"
#include "text/layout/Locale.h"
#include "text/layout/ParagraphAnalysis.h"
#include "text/layout/TextBoundaries.h"

#include <cstdint>
#include <string>

namespace cts::test {

struct ParagraphOptions {
    const char* locale = "en";
    uint32_t paragraphLevel = 0;
    bool kerning = false;
    bool ligatures = false;
    int32_t tracking = 0;
    // The East Asian justifier instead of the space justifier.
    bool eastAsian = false;
    // Every atom's rotation before the justifier classifies it.
    uint32_t rotation = kRotationNone;
};

class LineParagraph {
public:
    LineParagraph(Font* font, int32_t fontSize, const std::u16string& text, const ParagraphOptions& options = {})
        : m_options(options)
    {
        store = AtomStore::create(&allocator, &err);
        const LocaleRecord* locale = findLocale(options.locale);
        justifier = options.eastAsian ? createEastAsianJustifier(&allocator, &err, locale)
                                      : createSpaceJustifier(&allocator, &err, locale);
        if (!store || !justifier)
            return;
        store->appendText(reinterpret_cast<const uint16_t*>(text.data()), 0, uint32_t(text.size()), nextCodePoint, 0);
        for (int32_t i = 0; i < store->count; ++i) {
            store->atoms[i].font = font;
            store->atoms[i].fontSize = fontSize;
            store->atoms[i].locale = locale;
            store->set_rotation(i, options.rotation);
            if (options.tracking) {
                store->set_trackingLeft(i, options.tracking);
                store->set_trackingRight(i, options.tracking);
            }
        }
        for (int32_t b = 0; b <= store->count; ++b) {
            store->set_kerning(b, options.kerning ? kKerningOn : kKerningOff);
            store->set_ligatureLevel(b, options.ligatures ? kLigatureCommon : kLigatureNone);
        }
        analyzeParagraph(store, 0, store->count, options.paragraphLevel);
        classifyForJustifier(store, 0, store->count, justifier);
        resolveRotation(store, 0, store->count, 0, 0);
        count = mapAndShape(store, 0, store->count, nullptr, 0);
    }
    ~LineParagraph()
    {
        AtomStore::destroy(store);
        releaseJustifier(justifier);
    }
    LineParagraph(const LineParagraph&) = delete;
    LineParagraph& operator=(const LineParagraph&) = delete;

    // Fits the next line from the last one's break; false when the paragraph is done.
    bool nextLine(int32_t width, LineFitResult* result, const TabResolver* tabs = nullptr,
                  const DecimalProbe* probe = nullptr, bool fitSomething = true)
    {
        if (next >= count)
            return false;
        count = fitLine(store, next, count, m_options.paragraphLevel, width, fitSomething, justifier, tabs, probe,
                        nullptr, result);
        if (result->breakIndex <= next)
            return false;
        next = result->breakIndex;
        return true;
    }

    Allocator allocator = sizeClassAllocator();
    ErrorCell err = 0;
    AtomStore* store = nullptr;
    Justifier* justifier = nullptr;
    int32_t count = 0;
    int32_t next = 0;

private:
    ParagraphOptions m_options;
};

// Tab stops every 48 pixels from the line's origin, as the natives give without stops.
inline bool defaultTabStops(void*, int32_t position, TabStop* stop)
{
    constexpr int32_t step = 48 * 2048;
    stop->position = (position / step + 1) * step;
    stop->alignment = kTabStart;
    return true;
}

} // namespace cts::test
