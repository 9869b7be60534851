// Whole shaping against HarfBuzz on real fonts found through fontconfig: sample strings
// go through `mapAndShape` and through `hb_shape` with the features our shaper requests
// for the run (HarfBuzz's own extras turned off), at a font size of one em so that both
// sides speak font units, and give the same glyph ids and advances in logical order.
#include "text/layout/GlyphMapping.h"

#include "text/layout/tests/OpenedFont.h"
#include "text/layout/tests/ShapedText.h"
#include "text/layout/tests/SystemFonts.h"

#include "text/layout/CharacterProperties.h"
#include "text/layout/Font.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <string>
#include <vector>

namespace cts::test {
namespace {

struct Sample {
    const char* name;
    const char* family;
    std::u32string text;
    hb_script_t hbScript;
    const char* hbLanguage;
    const char* locale;
    bool rightToLeft;
    bool vertical;
    // HarfBuzz features our shaper does not request for the run, and ones it requests
    // that HarfBuzz would leave off.
    std::vector<const char*> off;
    std::vector<const char*> on;
    // Where the shapers' orders differ: our expected glyphs instead of HarfBuzz's (vertical
    // rows take the horizontal glyphs of the characters we turn sideways). Joiners inside
    // Indic syllables are not compared: we take them out into joiner states, where
    // HarfBuzz keeps them as glyphs the font's lookups may match. Nor is HarfBuzz's
    // normalisation ours (a letter and mark composed where the font has the composite,
    // Hebrew points reordered): the samples keep clear of it.
    std::vector<ShapedGlyph> expected;
};

std::vector<ShapedGlyph> harfBuzz(const std::vector<uint8_t>& bytes, int index, const Sample& s)
{
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, unsigned(index));
    hb_font_t* font = hb_font_create(face);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(s.text.data()), int(s.text.size()), 0,
                        int(s.text.size()));
    hb_buffer_set_direction(buffer, s.vertical      ? HB_DIRECTION_TTB
                                    : s.rightToLeft ? HB_DIRECTION_RTL
                                                    : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, s.hbScript);
    hb_buffer_set_language(buffer, hb_language_from_string(s.hbLanguage, -1));
    std::vector<hb_feature_t> features;
    for (const char* tag : s.off)
        features.push_back({hb_tag_from_string(tag, 4), 0, 0, HB_FEATURE_GLOBAL_END});
    for (const char* tag : s.on)
        features.push_back({hb_tag_from_string(tag, 4), 1, 0, HB_FEATURE_GLOBAL_END});
    const char* shapers[] = {"ot", nullptr};
    hb_shape_full(font, buffer, features.data(), unsigned(features.size()), shapers);
    unsigned count = 0;
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    std::vector<ShapedGlyph> out;
    for (unsigned k = 0; k < count; ++k)
        out.push_back({infos[k].codepoint, s.vertical ? -positions[k].y_advance : positions[k].x_advance});
    if (s.rightToLeft)
        std::reverse(out.begin(), out.end());
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return out;
}

class ShapingOracleTest : public vello::test::ProcessHeapTest {};

// What every shaper requests nowhere, or HarfBuzz adds by itself.
#define CTS_HB_EXTRAS "rvrn", "ltra", "ltrm", "rtla", "rtlm", "frac", "numr", "dnom", "rand", "trak", "rclt"

TEST_F(ShapingOracleTest, ShapedRunsMatchHarfBuzz)
{
    const Sample samples[] = {
        {"Latin ligatures and kerning", "DejaVu Sans", U"office fluffy AVATAR Toy WAVE yoga", HB_SCRIPT_LATIN, "en",
         "en", false, false, {CTS_HB_EXTRAS, "calt", "curs", "abvm", "blwm", "dist"}, {}, {}},
        {"Arabic lam-alef and marks", "DejaVu Sans",
         U"\u0644\u0627 \u0628\u0650\u0633\u0652\u0645\u0650 \u0633\u0644\u0627\u0645 \u0643\u062A\u0628",
         HB_SCRIPT_ARABIC, "ar", "ar", true, false,
         {CTS_HB_EXTRAS, "stch", "fin2", "fin3", "med2", "abvm", "blwm", "dist"}, {"cswh"}, {}},
        {"Devanagari virama, reph, pre-base vowel sign and nukta", "Lohit Devanagari",
         U"\u0915\u094D\u0937 \u0930\u094D\u0915 \u0915\u093F \u0915\u093C \u0928\u092E\u0938\u094D\u0924\u0947 "
         U"\u0938\u094D\u0924\u094D\u0930\u0940",
         HB_SCRIPT_DEVANAGARI, "hi", "hi", false, false,
         {CTS_HB_EXTRAS, "calt", "liga", "rlig", "curs", "mkmk"}, {}, {}},
        {"Devanagari conjuncts, half forms, rakar and signs, one syllable's sign kept from the next's",
         "Lohit Devanagari",
         U"\u0930\u094D\u0915\u093F \u0930\u094D\u0915\u0940 \u0915\u094D\u0924 \u0926\u094D\u0927 \u0936\u094D\u0930 "
         U"\u091C\u094D\u091E \u0939\u093F\u0928\u094D\u0926\u0940 \u0915\u094D\u0937\u093F \u0924\u094D\u0930\u093F "
         U"\u0915\u0902 \u0915\u0941\u0902 \u0930\u0941 \u0926\u094D\u0935 \u0924\u094D\u0930\u093F\u0915\u0902",
         HB_SCRIPT_DEVANAGARI, "hi", "hi", false, false,
         {CTS_HB_EXTRAS, "calt", "liga", "rlig", "curs", "mkmk"}, {}, {}},
        {"Hebrew letters and points", "DejaVu Sans", U"\u05E9\u05B8\u05DC\u05B9\u05DD \u05D0\u05B7\u05D1",
         HB_SCRIPT_HEBREW, "he", "he", true, false, {CTS_HB_EXTRAS, "calt", "curs", "abvm", "blwm", "dist"}, {}, {}},
        {"Arabic words, alef-madda and shadda", "DejaVu Sans",
         U"\u0627\u0644\u0639\u0631\u0628\u064A\u0629 \u0645\u0631\u062D\u0628\u0627 \u0644\u0622 \u0644\u0625 "
         U"\u0628\u064F\u0651",
         HB_SCRIPT_ARABIC, "ar", "ar", true, false,
         {CTS_HB_EXTRAS, "stch", "fin2", "fin3", "med2", "abvm", "blwm", "dist"}, {"cswh"}, {}},
        {"Japanese ideographs", "Noto Sans CJK JP", U"\u65E5\u672C\u8A9E\u76F4\u9AA8\u89D2\u8FD4\u5203",
         HB_SCRIPT_HAN, "ja", "ja", false, false, {CTS_HB_EXTRAS, "calt", "kern", "curs", "dist"}, {}, {}},
        {"Japanese kana and punctuation", "Noto Sans CJK JP", U"\u306E\u30C6\u30AD\u30B9\u30C8\u3001\u3002\u30FC",
         HB_SCRIPT_HIRAGANA, "ja", "ja", false, false, {CTS_HB_EXTRAS, "calt", "kern", "curs", "dist"}, {}, {}},
        {"Japanese vertical, brackets sideways as we turn them", "Noto Sans CJK JP",
         U"\u76F4\u9AA8\u3001\u3002\u300C\u6F22\u300D\uFF08\uFF09", HB_SCRIPT_HAN, "ja", "ja", false, true,
         {CTS_HB_EXTRAS, "calt", "kern", "vkrn", "vrt2", "curs", "dist"}, {}, {}},
        {"Simplified Chinese", "Noto Sans CJK SC", U"\u76F4\u9AA8\u89D2\u8FD4\u5203\uFF0C\u3002", HB_SCRIPT_HAN,
         "zh-cn", "zh_CN", false, false, {CTS_HB_EXTRAS, "calt", "kern", "curs", "dist"}, {}, {}},
        {"Simplified Chinese forms of the Japanese face by locale", "Noto Sans CJK JP",
         U"\u76F4\u9AA8\u89D2\u8FD4\u5203", HB_SCRIPT_HAN, "zh-cn", "zh_CN", false, false,
         {CTS_HB_EXTRAS, "calt", "kern", "curs", "dist"}, {}, {}},
        {"Simplified Chinese vertical, brackets sideways as we turn them", "Noto Sans CJK SC",
         U"\u76F4\u9AA8\u89D2\uFF0C\u3002\u300C\u5203\u300D",
         HB_SCRIPT_HAN, "zh-cn", "zh_CN", false, true, {CTS_HB_EXTRAS, "calt", "kern", "vkrn", "vrt2", "curs", "dist"},
         {}, {}},
    };
    Allocator allocator = sizeClassAllocator();
    for (const Sample& s : samples) {
        SystemFontFile file = findSystemFamily(s.family);
        ASSERT_FALSE(file.path.empty()) << s.family;
        std::vector<uint8_t> bytes = readFontFile(file.path);
        OpenedFont opened(bytes, uint32_t(file.index));
        ASSERT_NE(opened.font, nullptr) << s.family;
        ErrorCell err = 0;
        AtomStore* store = analysedStore(&allocator, &err, s.text, opened.font, int32_t(fontUnitsPerEm(opened.font)),
                                         s.locale, s.rightToLeft ? 1 : 0);
        ASSERT_NE(store, nullptr);
        if (s.vertical) {
            for (int32_t i = 0; i < store->count; ++i)
                store->set_rotation(i, kRotationAutomatic);
            resolveRotation(store, 0, store->count, kRotationQuarter, kRotationNone);
        }
        const int32_t end = mapAndShape(store, 0, store->count, nullptr, 0);
        EXPECT_EQ(store->error, 0u) << s.name;
        EXPECT_EQ(end, store->count) << s.name;
        std::vector<ShapedGlyph> expected = s.expected.empty() ? harfBuzz(bytes, file.index, s) : s.expected;
        if (s.vertical && s.expected.empty()) {
            // Here the orders differ: characters that are not upright in vertical text
            // lie sideways on the line with their horizontal glyphs and advances, where
            // HarfBuzz gives every character its vertical form.
            Sample horizontal = s;
            horizontal.vertical = false;
            const std::vector<ShapedGlyph> sideways = harfBuzz(bytes, file.index, horizontal);
            ASSERT_EQ(sideways.size(), s.text.size()) << s.name;
            ASSERT_EQ(expected.size(), s.text.size()) << s.name;
            for (size_t i = 0; i < s.text.size(); ++i)
                if (!isUprightInVertical(s.text[i]))
                    expected[i] = sideways[i];
        }
        const std::vector<ShapedGlyph> got = shapedGlyphs(store);
        size_t differ = 0;
        while (differ < got.size() && differ < expected.size() && got[differ] == expected[differ])
            ++differ;
        EXPECT_EQ(got, expected) << s.name << ": from glyph " << differ << " on, "
                                 << ::testing::PrintToString(std::vector<ShapedGlyph>(
                                        got.begin() + std::ptrdiff_t(std::min(differ, got.size())), got.end()))
                                 << " against "
                                 << ::testing::PrintToString(std::vector<ShapedGlyph>(
                                        expected.begin() + std::ptrdiff_t(std::min(differ, expected.size())),
                                        expected.end()));
        AtomStore::destroy(store);
    }
}

#undef CTS_HB_EXTRAS

} // namespace
} // namespace cts::test
