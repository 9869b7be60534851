// Feeds arbitrary 'GSUB', 'GPOS' and 'GDEF' bytes, in a font with a character map, to the
// layout engine: feature selection, lookup collection and every handler over a run of
// glyph atoms with a fuzzed feature list and a filter that refuses now and then, then
// the presence and script queries and the ligature carets. Every outcome must be a
// result or an error in the cell: no crash, no read outside the tables, no leak. The
// seeds are the tests' tables (fuzz/make_layout_seeds.cpp).
#include "text/layout/fuzz/OpenTypeLayoutInput.h"
#include "text/layout/tests/FontWriter.h"

#include "text/layout/AtomStore.h"
#include "text/layout/Font.h"
#include "text/layout/FontSource.h"
#include "text/layout/OpenTypeLayout.h"

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace cts;

struct Refuser : LayoutFilterRecord {
    uint32_t calls = 0;
    Refuser()
    {
        filter = [](LayoutFilterRecord* self, AtomStore*, const int32_t*, int32_t, const uint32_t*, uint32_t) -> uint32_t {
            return ++static_cast<Refuser*>(self)->calls % 7 != 0;
        };
    }
};

int32_t decodeUnit(const uint16_t* text, uint32_t* index, uint32_t)
{
    return text[(*index)++];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!Gelmo::GCHeap::instance())
        Gelmo::GCHeap::create({});
    fuzz::LayoutInput input;
    if (!fuzz::parseLayoutInput(data, size, &input))
        return 0;
    test::Tables tables = test::minimalTables();
    const char* tags[] = {"GSUB", "GPOS", "GDEF"};
    for (int k = 0; k < 3; ++k)
        if (!input.tables[k].empty())
            tables[tags[k]].data = input.tables[k];
    if (input.flags & 4) {
        tables["loca"] = test::Bytes().u16(0).u16(0);
        tables["glyf"] = test::Bytes().zeros(2);
    }
    const std::vector<uint8_t> bytes = test::sfnt(tables);
    Allocator allocator = sizeClassAllocator();
    ErrorCell err = 0;
    FontSource* source = fontSourceFromMemory(&allocator, &err, bytes.data(), uint32_t(bytes.size()), 0, nullptr);
    if (!source)
        return 0;
    Font* font = fontOpen(&allocator, &err, source, 0);
    if (font) {
        const uint32_t scripts[][2] = {{tableTag('l', 'a', 't', 'n'), tableTag('d', 'f', 'l', 't')},
                                       {tableTag('k', 'a', 'n', 'a'), tableTag('J', 'A', 'N', ' ')}};
        for (const auto& [script, language] : scripts) {
            for (uint32_t table : {kTagGSUB, kTagGPOS}) {
                AtomStore* store = AtomStore::create(&allocator, &err);
                if (!store)
                    break;
                std::vector<uint16_t> text(input.glyphs.size() + 2, uint16_t('a'));
                store->appendText(text.data(), 0, uint32_t(text.size()), decodeUnit, 0);
                for (int32_t i = 0; i < store->count; ++i) {
                    store->set_code(i, i == 0 || i + 1 == store->count ? 1 : input.glyphs[size_t(i - 1)]);
                    store->set_kind(i, kAtomGlyph);
                    store->set_bidiLevel(i, input.flags & 1);
                    store->set_clusterStart(i, (input.flags & 2) ? 1 : i % 3 == 0);
                    store->atoms[i].advance = 500;
                }
                Refuser refuser;
                layoutApplyFeatures(font, table, script, language, input.features.data(),
                                    uint32_t(input.features.size()), store, 0, store->count, store->count > 0 ? 1 : 0,
                                    store->count > 0 ? store->count - 1 : 0, (input.flags & 8) ? &refuser : nullptr);
                ErrorCell queryErr = 0;
                layoutHasLookups(font, &queryErr, table, script, language, input.features.data(),
                                 uint32_t(input.features.size()));
                fontHasScript(&queryErr, font, table == kTagGSUB, script);
                AtomStore::destroy(store);
            }
        }
        for (uint32_t glyph : input.glyphs) {
            ErrorCell caretErr = 0;
            int32_t carets[4];
            fontLigatureCarets(&caretErr, font, glyph, carets, 4);
        }
        fontClose(font);
    }
    source->destroy(source);
    return 0;
}
