// The system's fonts by family, the user's languages, and the bitmap context's fills
// under its transform and clip.
#include "platform/BitmapContext.h"
#include "platform/Font.h"
#include "platform/FontFace_p.h"
#include "platform/SystemInfo.h"
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace platform {
namespace {

TEST(FontTest, AFamilyIsFoundOnlyByItsOwnNameIgnoringCase)
{
    const Ref<Font> sans = Font::named("dejavu sans", 12);
    ASSERT_TRUE(sans);
    EXPECT_EQ(sans->familyName(), "DejaVu Sans");
    EXPECT_FALSE(sans->isBold());
    EXPECT_GT(sans->ascender(), 0);
    EXPECT_LT(sans->descender(), 0);
    EXPECT_EQ(sans->unitsPerEm(), 2048);
    EXPECT_NE(sans->glyphForCharacter('A'), 0u);
    EXPECT_EQ(sans->glyphForCharacter(0x3042), 0u);
    EXPECT_GT(sans->unhintedAdvance(sans->glyphForCharacter('A')), 0);
    EXPECT_EQ(sans->description(), "<Font \"DejaVu Sans\" Book 12pt>");

    const Ref<Font> both = Font::named("DejaVu Serif", 12, true, true);
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->isBold());
    EXPECT_TRUE(both->isItalic());

    EXPECT_FALSE(Font::named("Helvetica", 12)) << "the nearest match is another family";
    EXPECT_FALSE(Font::named("\xc3\x28", 12)) << "not UTF-8";
    EXPECT_FALSE(Font::named("", 12));
    EXPECT_EQ(Font::systemFont(9)->familyName(), Font::kSystemFamily);

    const std::vector<std::string> families = FontCatalog::familyNames();
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
    EXPECT_NE(std::find(families.begin(), families.end(), "Noto Sans CJK JP"), families.end());
    const std::vector<std::string> kana = FontCatalog::fallbackFamilies(0x3042, "ja");
    ASSERT_FALSE(kana.empty());
    EXPECT_EQ(kana.front(), "Noto Sans CJK JP");
}

TEST(FontTest, SfntFontsAreFoundByPostScriptNameThenFamilyThenStandIn)
{
    const struct {
        const char* name;
        bool bold;
        bool italic;
        const char* family;
        const char* style;
    } cases[] = {
        {"DejaVuSans-BoldOblique", false, false, "DejaVu Sans", "Bold Oblique"},
        {"dejavusans-bold", false, false, "DejaVu Sans", "Bold"},
        {"DejaVu Serif", true, false, "DejaVu Serif", "Bold"},
        {"Times New Roman", false, false, "DejaVu Serif", "Book"},
        {"Courier New", false, true, "DejaVu Sans Mono", "Oblique"},
        {"Heiti TC", false, false, "Noto Sans CJK TC", "Regular"},
        {"Hiragino Kaku Gothic ProN", false, false, "Noto Sans CJK JP", "Regular"},
        {"AppleGothic", false, false, "Noto Sans CJK KR", "Regular"},
        {"Arial", true, true, "DejaVu Sans", "Bold Oblique"},
    };
    for (const auto& c : cases) {
        const Ref<SfntFont> font = SfntFont::named(c.name, c.bold, c.italic);
        ASSERT_TRUE(font) << c.name;
        EXPECT_EQ(font->familyName(), c.family) << c.name;
        EXPECT_EQ(font->styleName(), c.style) << c.name;
    }
    for (const char* missing : {"", "No Such Family", "\xc3\x28", "DejaVu Sans:bold", "/usr/share/fonts"})
        EXPECT_FALSE(SfntFont::named(missing)) << missing;

    const Ref<SfntFont> sans = SfntFont::named("DejaVu Sans");
    ASSERT_TRUE(sans);
    const std::vector<uint32_t> tags = sans->tableTags();
    const uint32_t head = 'h' << 24 | 'e' << 16 | 'a' << 8 | 'd';
    EXPECT_NE(std::find(tags.begin(), tags.end(), head), tags.end());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(sans->copyTable(head, bytes));
    ASSERT_EQ(bytes.size(), 54u);
    EXPECT_EQ(bytes[12] << 24 | bytes[13] << 16 | bytes[14] << 8 | bytes[15], 0x5F0F3CF5) << "the magic number";
    EXPECT_FALSE(sans->copyTable('z' << 24 | 'z' << 16 | 'z' << 8 | 'z', bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST(FontTest, AnSfntFaceDrawsAsItsOwnFileWithTheSyntheticStyleAsked)
{
    const Ref<SfntFont> bold = SfntFont::named("DejaVu Sans", true, false);
    ASSERT_TRUE(bold);
    const Ref<Font> drawn = Font::ofSfntFace(*bold, 12, false, false);
    ASSERT_TRUE(drawn);
    const Ref<Font> named = Font::named("DejaVu Sans", 12, true, false);
    EXPECT_EQ(drawn->face(), named->face()) << "the very face the family gives in that style";
    EXPECT_TRUE(drawn->isBold());
    EXPECT_FALSE(drawn->isItalic());

    const Ref<SfntFont> upright = SfntFont::named("Heiti TC", false, true);
    ASSERT_TRUE(upright);
    const Ref<Font> slanted = Font::ofSfntFace(*upright, 12, false, true);
    ASSERT_TRUE(slanted);
    EXPECT_EQ(slanted->familyName(), "Noto Sans CJK TC");
    EXPECT_TRUE(slanted->isItalic());
    EXPECT_TRUE(slanted->face()->slanted) << "a face without italic is slanted when asked";
    EXPECT_FALSE(Font::ofSfntFace(*upright, 12, false, false)->face()->slanted);
}

TEST(FontTest, WellFormedUtf8Only)
{
    EXPECT_TRUE(isValidUtf8("plain \xE3\x81\x82 \xF0\x9F\x98\x80"));
    for (const char* bad : {"\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE3\x81",
                            "\xF8\x88\x80\x80\x80"})
        EXPECT_FALSE(isValidUtf8(bad)) << bad;
}

TEST(FontTest, PreferredLanguagesComeFromTheLocale)
{
    EXPECT_EQ(languageTagOfLocale("ja_JP.UTF-8"), "ja-JP");
    EXPECT_EQ(languageTagOfLocale("sr_RS@latin"), "sr-RS");
    EXPECT_EQ(languageTagOfLocale("C"), "");
    EXPECT_EQ(languageTagOfLocale("POSIX"), "");

    const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : names)
        unsetenv(name);
    EXPECT_EQ(preferredLanguages(), std::vector<std::string>{"en"});
    setenv("LANG", "C", 1);
    EXPECT_EQ(preferredLanguages(), std::vector<std::string>{"en"});
    setenv("LANG", "de_DE.UTF-8", 1);
    setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
    EXPECT_EQ(preferredLanguages(), std::vector<std::string>{"ja-JP"});
    setenv("LANGUAGE", "zh_TW:fr", 1);
    EXPECT_EQ(preferredLanguages(), (std::vector<std::string>{"zh-TW", "fr"}));
    for (const char* name : names)
        unsetenv(name);
}

TEST(FontTest, FillsStayInsideTheClipAndStatesRestoreInOrder)
{
    const Ref<BitmapContext> context = BitmapContext::createWithOwnRows(16, 16, 8, 64, 0x2006, 16);
    ASSERT_TRUE(context);
    const auto alpha = [&](int x, int yFromTop) { return context->pixels()[yFromTop * 64 + x * 4 + 3]; };
    context->saveState();
    context->clipToRect(makeRect(0, 0, 8, 8));
    context->translate(2, 2);
    context->setFillColor({0, 0, 1, 1});
    context->fillRect(makeRect(0, 0, 10, 10));
    context->restoreState();
    // y-up: the clip is the bottom-left quarter, the fill starts at (2, 2).
    EXPECT_EQ(alpha(2, 13), 255);
    EXPECT_EQ(alpha(7, 8), 255);
    EXPECT_EQ(alpha(8, 13), 0) << "outside the clip";
    EXPECT_EQ(alpha(2, 7), 0);
    EXPECT_EQ(alpha(1, 13), 0);
    EXPECT_EQ(context->clipBounds(), makeRect(0, 0, 16, 16)) << "restored";
    EXPECT_TRUE(context->transform().isIdentity());
    context->restoreState();

    // Half a pixel covered is half the colour.
    context->setFillColor({1, 0, 0, 1});
    context->fillRect(makeRect(12, 0, 0.5, 1));
    EXPECT_NEAR(alpha(12, 15), 128, 2);
}

} // namespace
} // namespace platform
