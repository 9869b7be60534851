// OpenType layout against HarfBuzz on real fonts found through fontconfig: one feature at
// a time on glyph atoms from the font's own character map, every other feature HarfBuzz
// would add turned off, the same glyph ids and positions in font units.
#include "text/layout/tests/OpenedFont.h"
#include "text/layout/tests/SystemFonts.h"

#include "text/layout/CharacterMap.h"
#include "text/layout/CharacterProperties.h"
#include "text/layout/GlyphMetrics.h"
#include "text/layout/OpenTypeLayout.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>

#include <memory>
#include <string>
#include <vector>

namespace cts::test {
namespace {

constexpr uint32_t kTag(const char* t)
{
    return tableTag(t[0], t[1], t[2], t[3]);
}

struct Shaped {
    uint32_t glyph;
    int32_t xAdvance;
    int32_t xOffset;
    int32_t yOffset;
    bool operator==(const Shaped&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shaped& s)
{
    return out << "{" << s.glyph << " " << s.xAdvance << " " << s.xOffset << "," << s.yOffset << "}";
}

// Every feature HarfBuzz turns on by itself for these scripts.
const char* const kDefaultFeatures[] = {"rvrn", "ltra", "ltrm", "frac", "numr", "dnom", "rand", "trak", "abvm",
                                        "blwm", "ccmp", "locl", "mark", "mkmk", "rlig", "calt", "clig", "curs",
                                        "dist", "kern", "liga", "rclt", "vert", "vrt2"};

std::vector<Shaped> harfBuzz(const std::vector<uint8_t>& bytes, int index, const std::u32string& text, const char* feature,
                             hb_script_t script, const char* language)
{
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, unsigned(index));
    hb_font_t* font = hb_font_create(face);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()), int(text.size()), 0, int(text.size()));
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, script);
    hb_buffer_set_language(buffer, hb_language_from_string(language, -1));
    std::vector<hb_feature_t> features;
    for (const char* tag : kDefaultFeatures)
        features.push_back({hb_tag_from_string(tag, 4), 0, 0, HB_FEATURE_GLOBAL_END});
    features.push_back({hb_tag_from_string(feature, 4), 1, 0, HB_FEATURE_GLOBAL_END});
    const char* shapers[] = {"ot", nullptr};
    hb_shape_full(font, buffer, features.data(), unsigned(features.size()), shapers);
    unsigned count = 0;
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    std::vector<Shaped> out;
    for (unsigned k = 0; k < count; ++k)
        out.push_back({infos[k].codepoint, positions[k].x_advance, positions[k].x_offset, positions[k].y_offset});
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return out;
}

int32_t decodeUnit(const uint16_t* text, uint32_t* index, uint32_t)
{
    return text[(*index)++];
}

std::vector<Shaped> ours(Font* font, const std::u32string& text, const char* feature, uint32_t script, uint32_t language)
{
    Allocator allocator = sizeClassAllocator();
    ErrorCell err = 0;
    AtomStore* store = AtomStore::create(&allocator, &err);
    std::vector<uint16_t> units(text.size(), uint16_t('a'));
    store->appendText(units.data(), 0, uint32_t(units.size()), decodeUnit, 0);
    for (int32_t i = 0; i < store->count; ++i) {
        uint32_t glyph = fontCharToGlyph(&err, font, text[size_t(i)]);
        store->set_code(i, glyph);
        store->set_kind(i, kAtomGlyph);
        store->set_isMark(i, 1);
        store->set_clusterStart(i, isNonspacingMark(text[size_t(i)]) ? 0 : 1);
    }
    const uint32_t tag = tableTag(feature[0], feature[1], feature[2], feature[3]);
    int32_t end = layoutApplyFeatures(font, kTagGSUB, script, language, &tag, 1, store, 0, store->count, 0,
                                      store->count, nullptr);
    // Metrics are loaded after substitution, as the shaping side does.
    for (int32_t i = 0; i < store->count; ++i)
        store->atoms[i].advance = int32_t(fontAdvanceWidth(&err, font, store->code(i)));
    layoutApplyFeatures(font, kTagGPOS, script, language, &tag, 1, store, 0, end, 0, end, nullptr);
    EXPECT_EQ(store->error, 0u);
    std::vector<Shaped> out;
    for (int32_t i = 0; i < store->count; ++i)
        out.push_back({store->code(i), store->atoms[i].advance, store->xPlacement(i), store->yPlacement(i)});
    AtomStore::destroy(store);
    return out;
}

class HarfBuzzOracleTest : public vello::test::ProcessHeapTest {};

TEST_F(HarfBuzzOracleTest, FeaturesApplyAsHarfBuzzAppliesThem)
{
    const struct {
        const char* family;
        const char* feature;
        std::u32string text;
        hb_script_t hbScript;
        const char* hbLanguage;
        uint32_t script;
        uint32_t language;
    } cases[] = {
        {"DejaVu Sans", "kern", U"AVATAR Toy WAVE yoga Pa.", HB_SCRIPT_LATIN, "en", kTag("latn"), kTagDflt},
        {"DejaVu Sans", "liga", U"office fluffy affine", HB_SCRIPT_LATIN, "en", kTag("latn"), kTagDflt},
        {"DejaVu Sans", "mark", U"q\u0301 x\u0323 b\u0308\u0301 g\u0331", HB_SCRIPT_LATIN, "en", kTag("latn"), kTagDflt},
        {"DejaVu Sans", "mkmk", U"q\u0301\u0301 q\u0308\u0304", HB_SCRIPT_LATIN, "en", kTag("latn"), kTagDflt},
        {"Noto Sans CJK JP", "vert", U"\u3001\u3002\u300C\u6F22\u300D\u30FC\uFF08\uFF09", HB_SCRIPT_HAN, "ja",
         kTag("hani"), kTag("JAN ")},
        {"Noto Sans CJK JP", "locl", U"\u76F4\u9AA8\u89D2\u8FD4\u5203", HB_SCRIPT_HAN, "ja", kTag("hani"), kTag("JAN ")},
        {"Noto Sans CJK JP", "locl", U"\u76F4\u9AA8\u89D2\u8FD4\u5203", HB_SCRIPT_HAN, "zh-Hans", kTag("hani"),
         kTag("ZHS ")},
        {"Noto Sans CJK SC", "locl", U"\u76F4\u9AA8\u89D2\u8FD4\u5203", HB_SCRIPT_HAN, "ja", kTag("hani"), kTag("JAN ")},
    };
    for (const auto& c : cases) {
        SystemFontFile file = findSystemFamily(c.family);
        ASSERT_FALSE(file.path.empty()) << c.family;
        std::vector<uint8_t> bytes = readFontFile(file.path);
        OpenedFont opened(bytes, uint32_t(file.index));
        ASSERT_NE(opened.font, nullptr) << c.family;
        std::vector<Shaped> expected = harfBuzz(bytes, file.index, c.text, c.feature, c.hbScript, c.hbLanguage);
        std::vector<Shaped> got = ours(opened.font, c.text, c.feature, c.script, c.language);
        EXPECT_EQ(got, expected) << c.family << " " << c.feature << " " << c.hbLanguage;
    }
}

} // namespace
} // namespace cts::test
