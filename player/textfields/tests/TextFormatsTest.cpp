// Character and paragraph formats: equality, cuts, copies, the margins of a line and the
// interning tables.
#include "player/textfields/TextFormats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace vello {
namespace {

CTECharFormat regular()
{
    CTECharFormat format;
    format.init("Sans", -240, ECharFormat::kBold, render::SRGB{0xff112233}, 8);
    format.setTarget("_blank");
    format.setUrl("http://example.org/", true);
    return format;
}

TEST(TextFormatsTest, CharacterFormatsCompareWhatTheyShowNotWhatWasMeasured)
{
    struct Case {
        const char* name;
        std::function<void(CTECharFormat&)> change;
        bool equal;
    };
    const Case cases[] = {
        {"metrics", [](CTECharFormat& f) { f.m_ascent = 12, f.m_descent = 3, f.m_tabUnit = 7; }, true},
        {"resolved bit", [](CTECharFormat& f) { f.m_styleFlags |= ECharFormat::kMetricsResolved; }, true},
        {"target case", [](CTECharFormat& f) { f.setTarget("_BLANK"); }, true},
        {"size", [](CTECharFormat& f) { f.m_size = -260; }, false},
        {"style", [](CTECharFormat& f) { f.m_styleFlags |= ECharFormat::kItalic; }, false},
        {"colour alpha", [](CTECharFormat& f) { f.m_color.argb = 0x80112233; }, false},
        {"letter spacing", [](CTECharFormat& f) { f.m_letterSpacing = 20; }, false},
        {"url case", [](CTECharFormat& f) { f.setUrl("HTTP://example.org/", true); }, false},
        {"target", [](CTECharFormat& f) { f.setTarget("_self"); }, false},
        {"font name", [](CTECharFormat& f) { f.setFontName("Serif", 8); }, false},
        {"font name slot", [](CTECharFormat& f) { f.setFontName("Sans", 5); }, false},
        {"second name", [](CTECharFormat& f) { f.m_auxName.assignCString("x"); }, false},
    };
    const CTECharFormat base = regular();
    for (const Case& c : cases) {
        CTECharFormat changed = base;
        c.change(changed);
        EXPECT_EQ(changed.equals(base), c.equal) << c.name;
        EXPECT_EQ(base.equals(changed), c.equal) << c.name;
    }
}

TEST(TextFormatsTest, NamesLinksAndTargetsAreCutOnCharacterBoundaries)
{
    const std::string url200(200, 'u');
    CTECharFormat format;
    format.setUrl(url200.c_str(), false);
    EXPECT_EQ(format.m_url.length(), 128) << "SWF 7: cut";
    format.setUrl(url200.c_str(), true);
    EXPECT_EQ(format.m_url.length(), 200) << "SWF 8: whole";

    const std::string target40(40, 't');
    format.setTarget(target40.c_str());
    EXPECT_EQ(std::string(format.m_target), std::string(31, 't'));

    // "é" is two bytes: at 127 and 128 it straddles the 128-byte cut.
    const std::string straddling = std::string(127, 'a') + "\xc3\xa9" + "b";
    format.setFontName(straddling.c_str(), 8);
    EXPECT_EQ(std::string(format.m_fontName.c_str()), std::string(127, 'a'));
    EXPECT_EQ(format.m_fontNameNative.length(), 0);
    format.setUrl(straddling.c_str(), false);
    EXPECT_EQ(format.m_url.length(), 127);
    const std::string target = std::string(30, 'a') + "\xe2\x82\xac";
    format.setTarget(target.c_str());
    EXPECT_EQ(std::string(format.m_target), std::string(30, 'a')) << "a three-byte character goes whole";
    format.setFontName(straddling.c_str(), 5);
    EXPECT_EQ(format.m_fontNameNative.length(), 128) << "native code-page names are cut by bytes";
    EXPECT_EQ(format.m_fontName.length(), 0);
}

TEST(TextFormatsTest, SettersForgetTheMetricsAndCopiesKeepThem)
{
    CTECharFormat format = regular();
    format.m_ascent = 10;
    format.m_styleFlags |= ECharFormat::kMetricsResolved;
    const CTECharFormat copy = format;
    EXPECT_EQ(copy.m_ascent, 10);
    EXPECT_TRUE(copy.m_styleFlags & ECharFormat::kMetricsResolved);
    EXPECT_STREQ(copy.m_target, "_blank");
    EXPECT_STREQ(copy.m_url.c_str(), "http://example.org/");
    format.setTarget("x");
    EXPECT_EQ(format.m_ascent, -1);
    EXPECT_FALSE(format.m_styleFlags & ECharFormat::kMetricsResolved);

    CTECharFormat fresh;
    EXPECT_EQ(fresh.m_color.argb, 0xff000000u);
    EXPECT_EQ(fresh.m_size, -1);
    EXPECT_EQ(fresh.m_ascent, -1);
    fresh.init("Mono", -200, ECharFormat::kUnderline, render::SRGB{0xff00ff00}, 6);
    EXPECT_STREQ(fresh.m_fontName.c_str(), "Mono");
    EXPECT_STREQ(fresh.fontName(6).c_str(), "Mono");
    EXPECT_EQ(fresh.m_size, -200);
    EXPECT_EQ(fresh.m_styleFlags, ECharFormat::kUnderline);
}

TEST(TextFormatsTest, ParagraphFormatsCompareTheirLayoutAndGiveEachLineItsMargins)
{
    EParaFormat base;
    EXPECT_TRUE(base.isDefault());
    EXPECT_EQ(base.lineCount(), 1u);
    EParaFormat named = base;
    named.m_auxName.assignCString("style");
    EXPECT_TRUE(named == base) << "the second name is not compared";
    EXPECT_TRUE(named.isDefault());
    EParaFormat copy;
    copy = named;
    EXPECT_EQ(copy.m_auxName.length(), 0) << "nor copied";

    struct Case {
        const char* name;
        std::function<void(EParaFormat&)> change;
    };
    const Case differing[] = {
        {"align", [](EParaFormat& f) { f.m_align = EParaFormat::kJustify; }},
        {"left", [](EParaFormat& f) { f.m_leftMargin = 20; }},
        {"right", [](EParaFormat& f) { f.m_rightMargin = 20; }},
        {"indent", [](EParaFormat& f) { f.m_indent = -20; }},
        {"block indent", [](EParaFormat& f) { f.m_blockIndent = 20; }},
        {"leading", [](EParaFormat& f) { f.m_leading = -2; }},
        {"bullet", [](EParaFormat& f) { f.m_bullet = true; }},
        {"tabs", [](EParaFormat& f) { f.m_tabStops = {10, 30}; }},
        {"inset", [](EParaFormat& f) { f.setLeftInset(0, 100); }},
    };
    for (const Case& c : differing) {
        EParaFormat changed = base;
        c.change(changed);
        EXPECT_FALSE(changed == base) << c.name;
        EParaFormat assigned;
        assigned = changed;
        EXPECT_TRUE(assigned == changed) << c.name << ": assignment copies it";
    }

    EParaFormat margins;
    margins.m_leftMargin = 200;
    margins.m_rightMargin = 50;
    margins.setLeftInset(2, 400);
    margins.setLeftInset(3, 100);
    margins.setRightInset(2, 80);
    EXPECT_EQ(margins.lineCount(), 12u) << "a line beyond the arrays grows them by ten";
    EXPECT_FALSE(margins.isDefault());
    const struct {
        uint32_t line;
        int32_t left;
        int32_t right;
    } lines[] = {{0, 200, 50}, {2, 400, 80}, {3, 200, 50}, {40, 200, 50}};
    for (const auto& l : lines) {
        EXPECT_EQ(margins.leftMarginOfLine(l.line), l.left) << "line " << l.line;
        EXPECT_EQ(margins.rightMarginOfLine(l.line), l.right) << "line " << l.line;
    }
    margins.resizeInsets(1);
    EXPECT_EQ(margins.leftMarginOfLine(2), 200);
    EXPECT_EQ(margins.lineCount(), 1u);
}

TEST(TextFormatsTest, InterningKeepsOneEntryAndIndexesSurviveGrowth)
{
    FormatTable<CTECharFormat> table;
    const int32_t expectedCapacity[] = {1, 2, 4, 4, 8};
    for (int32_t i = 0; i < 5; ++i) {
        CTECharFormat format = regular();
        format.m_size = -20 * (i + 1);
        EXPECT_EQ(table.intern(format), i);
        EXPECT_EQ(table.capacity(), expectedCapacity[i]) << "after " << i + 1;
        for (int32_t j = 0; j <= i; ++j)
            EXPECT_EQ(table.at(j)->m_size, -20 * (j + 1)) << "entry " << j << " after " << i + 1;
    }
    CTECharFormat again = regular();
    again.m_size = -60;
    again.m_ascent = 5;
    EXPECT_EQ(table.intern(again), 2) << "equal up to its metrics";
    EXPECT_EQ(table.count(), 5);
    EXPECT_EQ(table.at(5), nullptr);

    FormatTable<EParaFormat> paragraphs;
    EParaFormat para;
    EXPECT_EQ(paragraphs.intern(para), 0);
    para.m_auxName.assignCString("only the name differs");
    EXPECT_EQ(paragraphs.intern(para), 0);
    para.m_indent = 40;
    EXPECT_EQ(paragraphs.intern(para), 1);
    EXPECT_EQ(paragraphs.count(), 2);
}

} // namespace
} // namespace vello
