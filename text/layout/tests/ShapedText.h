// Text for the shaping tests: a store of code points analysed as a paragraph, every atom
// given one font, size and locale, and the shaped result read back.
#pragma once

#include "text/layout/AtomStore.h"
#include "text/layout/Font.h"
#include "text/layout/Locale.h"
#include "text/layout/ParagraphAnalysis.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace cts::test {

inline int32_t decodePlaceholder(const uint16_t* text, uint32_t* index, uint32_t)
{
    return text[(*index)++];
}

// Null with the error in `err` when the store cannot be made.
inline AtomStore* analysedStore(Allocator* allocator, ErrorCell* err, const std::u32string& text, Font* font,
                                int32_t fontSize, const char* locale = "en", uint32_t paragraphLevel = 0)
{
    AtomStore* store = AtomStore::create(allocator, err);
    if (!store)
        return nullptr;
    std::vector<uint16_t> units(text.size(), uint16_t('a'));
    store->appendText(units.data(), 0, uint32_t(units.size()), decodePlaceholder, 0);
    for (int32_t i = 0; i < store->count; ++i) {
        store->set_code(i, text[size_t(i)]);
        store->atoms[i].font = font;
        store->atoms[i].fontSize = fontSize;
        store->atoms[i].locale = findLocale(locale);
    }
    analyzeParagraph(store, 0, store->count, paragraphLevel);
    return store;
}

struct ShapedGlyph {
    uint32_t glyph;
    int32_t advance;
    bool operator==(const ShapedGlyph&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ShapedGlyph& g)
{
    return out << "{" << g.glyph << " " << g.advance << "}";
}

inline std::vector<ShapedGlyph> shapedGlyphs(const AtomStore* store)
{
    std::vector<ShapedGlyph> out;
    for (int32_t i = 0; i < store->count; ++i)
        out.push_back({store->code(i), store->atoms[i].advance});
    return out;
}

inline std::vector<uint32_t> codes(const AtomStore* store)
{
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < store->count; ++i)
        out.push_back(store->code(i));
    return out;
}

} // namespace cts::test
