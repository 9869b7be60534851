// Feeds arbitrary 'GSUB', 'GPOS' and 'GDEF' bytes, in a font with a character map, to the
// layout engine: feature selection, lookup collection and every handler over a run of
// glyph atoms with a fuzzed feature list and a filter that refuses now and then, then
// the presence and script queries and the ligature carets; then the glyph values, read as
// text in the block of a script code of each shaper and of one code the input chooses,
// go through case mapping, analysis and whole shaping with that script on the same font. Every outcome must be a
// result or an error in the cell: no crash, no read outside the tables, no leak. The
// seeds are the tests' tables (fuzz/make_layout_seeds.cpp).
#include "text/layout/fuzz/OpenTypeLayoutInput.h"
#include "text/layout/tests/FontWriter.h"

#include "text/layout/AtomStore.h"
#include "text/layout/Font.h"
#include "text/layout/FontSource.h"
#include "text/layout/GlyphMapping.h"
#include "text/layout/OpenTypeLayout.h"
#include "text/layout/ParagraphAnalysis.h"
#include "text/layout/Shapers.h"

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

// A code point in the block of the script's shaper for the small values, the value itself
// for the others.
uint32_t textFor(uint32_t script, uint32_t value)
{
    if (value >= 0x80)
        return value;
    switch (script) {
    case 4: return 0x0980 + value;
    case 14: return 0x0900 + value;
    case 21: return 0x0A80 + value;
    case 22: return 0x0A00 + value;
    case 33: return 0x0C80 + value;
    case 38: return 0x0D00 + value;
    case 43: return 0x0B00 + value;
    case 49: return 0x0D80 + value;
    case 55: return 0x0B80 + value;
    case 56: return 0x0C00 + value;
    default: break;
    }
    static const uint32_t bases[kShaperCount] = {0x0000, 0x0600, 0x0590, 0x0900, 0x1780, 0x0E00, 0x0F00};
    return bases[shaperIndex(script)] + value;
}

// Each input shapes with one script code of every shaper and with one code of all 128
// that the input chooses, so that the corpus reaches every code at a useful speed.
void shapeEveryScript(Allocator* allocator, Font* font, const fuzz::LayoutInput& input)
{
    static const uint32_t indicScripts[] = {4, 14, 21, 22, 33, 38, 43, 49, 55, 56};
    const uint32_t choice = input.glyphs.empty() ? 0 : input.glyphs[0] ^ input.flags;
    const uint32_t scripts[] = {35, 1, 26, indicScripts[choice % 10], 32, (choice & 1) ? 34u : 60u, 61, choice & 127};
    for (uint32_t script : scripts) {
        ErrorCell err = 0;
        AtomStore* store = AtomStore::create(allocator, &err);
        if (!store)
            return;
        std::vector<uint16_t> text(input.glyphs.size(), uint16_t('a'));
        store->appendText(text.data(), 0, uint32_t(text.size()), decodeUnit, 0);
        for (int32_t i = 0; i < store->count; ++i) {
            const uint32_t value = input.glyphs[size_t(i)];
            store->set_code(i, textFor(script, value & 0x7FFF));
            store->atoms[i].font = font;
            store->atoms[i].fontSize = 12 * 2048;
            store->set_rotation(i, (value & 0x8000) ? kRotationAutomatic : kRotationNone);
            store->set_digitCase(i, (value >> 8) & 3);
            store->set_typographicCase(i, (value >> 10) & 3);
            store->set_eastAsianWidth(i, (value >> 12) & 3);
        }
        const int32_t cased = applyCaseTransform(store, 0, store->count, (input.flags >> 4) & 3);
        analyzeParagraph(store, 0, cased, input.flags & 1);
        for (int32_t i = 0; i < store->count; ++i) {
            store->set_script(i, script);
            if ((input.flags & 2) && (i & 1))
                store->set_breakClass(i, kBreakNever);
        }
        resolveRotation(store, 0, store->count, kRotationQuarter, kRotationNone);
        mapAndShape(store, 0, store->count, nullptr, (input.flags & 64) ? 96 * 2048 : 0);
        AtomStore::destroy(store);
    }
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
    // Letters and the blocks of the shaped scripts map to the small glyph ids the tables'
    // coverages name ('A' and 'B' stay glyphs 1 and 2).
    std::vector<test::Segment> segments = {{0x41, 0x5A, 1 - 0x41}};
    for (uint32_t base : {0x0590u, 0x0600u, 0x0900u, 0x0980u, 0x0A00u, 0x0A80u, 0x0B00u, 0x0B80u, 0x0C00u, 0x0C80u,
                          0x0D00u, 0x0D80u, 0x0E00u, 0x0E80u, 0x0F00u, 0x1780u, 0x3000u, 0x4E00u})
        segments.push_back({base, base + (base == 0x0590 ? 0x6F : 0x7F), 1 - int32_t(base)});
    tables["cmap"] = test::cmapTable({{3, 1, test::cmapFormat4(segments)}});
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
        shapeEveryScript(&allocator, font, input);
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
