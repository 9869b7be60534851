// The East Asian justifier over Noto Sans CJK lines: its classes and width classes, the
// spacing records of class pairs as the line fitter applies them, hanging, and the three
// styles' choice between the fitting and the overflowing break.
#include "text/layout/EastAsianJustifier.h"

#include "text/layout/tests/LineText.h"
#include "text/layout/tests/OpenedFont.h"
#include "text/layout/tests/SystemFonts.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace cts::test {
namespace {

constexpr int32_t kPixel = 2048;
constexpr int32_t kSize = 20 * kPixel;

class EastAsianJustifierTest : public vello::test::ProcessHeapTest {
protected:
    void SetUp() override
    {
        const SystemFontFile file = findSystemFamily("Noto Sans CJK JP");
        ASSERT_FALSE(file.path.empty()) << "fontconfig has no Noto Sans CJK JP";
        m_font = std::make_unique<OpenedFont>(readFontFile(file.path), uint32_t(file.index));
        ASSERT_TRUE(m_font->font);
    }
    std::unique_ptr<LineParagraph> paragraph(const std::u16string& text, uint32_t rotation = kRotationNone)
    {
        ParagraphOptions options;
        options.locale = "ja";
        options.eastAsian = true;
        options.rotation = rotation;
        auto made = std::make_unique<LineParagraph>(m_font->font, kSize, text, options);
        EXPECT_TRUE(made->store && made->justifier);
        return made;
    }

    std::unique_ptr<OpenedFont> m_font;
};

LineFitResult fit(LineParagraph& p, int32_t mode, int32_t widthPixels)
{
    p.justifier->mode = mode;
    LineFitResult r;
    p.count = fitLine(p.store, 0, p.count, 0, widthPixels * kPixel, false, p.justifier, nullptr, nullptr, nullptr, &r);
    EXPECT_EQ(p.store->error, 0u);
    return r;
}

constexpr int32_t kEm = kSize;

TEST_F(EastAsianJustifierTest, ClassPairsCarryTheirSpacingRecords)
{
    struct Case {
        const char* name;
        std::u16string text;
        int32_t mode;
        int32_t widthPixels;
        std::function<void(LineParagraph&, const LineFitResult&)> check;
        uint8_t style = kEastAsianPushInKinsoku;
    };
    const Case cases[] = {
        {"an ideographic full stop loses its right half and gets it back before an ideograph",
         u"\u65E5\u3002\u65E5", kJustifyNone, 300,
         [](LineParagraph& p, const LineFitResult& r) {
             EXPECT_EQ(p.store->justifyClass(1), 13u);
             EXPECT_EQ(p.store->eastAsianWidth(1), 2u);
             EXPECT_EQ(p.store->atoms[1].advance, kEm / 2);
             const SpacingRecord* record = p.justifier->pairSpacing(p.justifier, 13, 25, 0);
             ASSERT_NE(record, nullptr);
             EXPECT_EQ(record->shrinkPriority, 0);
             EXPECT_EQ(record->min, 0);
             EXPECT_EQ(record->optimum, 1024);
             // At the optimum the stop and the next ideograph are one em apart again.
             EXPECT_EQ(p.store->atoms[1].advance + p.store->atoms[1].justifyExtra, kEm);
             EXPECT_EQ(r.width, 3 * kEm);
         }},
        {"shrinking at priority 0 takes from the full stop's half em", u"\u65E5\u3002\u65E5", kJustifyAll, 55,
         [](LineParagraph& p, const LineFitResult& r) {
             EXPECT_EQ(r.breakIndex, 3);
             EXPECT_EQ(r.width, 55 * kPixel);
             EXPECT_EQ(p.store->atoms[1].justifyExtra, kEm / 4);
         },
         kEastAsianLeastAdjustment},
        {"an ideographic comma carries record 6, shrinking at priority 2", u"\u65E5\u3001\u65E5", kJustifyNone, 300,
         [](LineParagraph& p, const LineFitResult&) {
             EXPECT_EQ(p.store->justifyClass(1), 11u);
             const SpacingRecord* record = p.justifier->pairSpacing(p.justifier, 11, 25, 0);
             ASSERT_NE(record, nullptr);
             EXPECT_EQ(record->shrinkPriority, 2);
             EXPECT_EQ(record->optimum, 1024);
             EXPECT_EQ(p.store->atoms[1].justifyExtra, kEm / 2);
         }},
        {"two ideographs: no space at the optimum, up to an em when stretched", u"\u65E5\u65E5", kJustifyAll, 50,
         [](LineParagraph& p, const LineFitResult& r) {
             const SpacingRecord* record = p.justifier->pairSpacing(p.justifier, 25, 25, 0);
             ASSERT_NE(record, nullptr);
             EXPECT_EQ(record->optimum, 0);
             EXPECT_EQ(record->max, 2048);
             EXPECT_EQ(r.width, 50 * kPixel);
             EXPECT_EQ(p.store->atoms[0].justifyExtra + p.store->atoms[1].justifyExtra, 10 * kPixel);
         }},
        {"an opening corner bracket after an ideograph carries record 7 on its leading side",
         u"\u65E5\u300C\u65E5", kJustifyNone, 300,
         [](LineParagraph& p, const LineFitResult&) {
             EXPECT_EQ(p.store->justifyClass(1), 5u);
             EXPECT_EQ(p.store->eastAsianWidth(1), 0u);
             const SpacingRecord* record = p.justifier->pairSpacing(p.justifier, 5, 25, 1);
             ASSERT_NE(record, nullptr);
             EXPECT_EQ(record->shrinkPriority, 3);
             EXPECT_EQ(p.justifier->pairSpacing(p.justifier, 25, 5, 0), nullptr);
             EXPECT_EQ(p.store->leadingSpace(1), kEm / 2);
             EXPECT_EQ(p.store->atoms[0].justifyExtra, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = paragraph(c.text);
        p->justifier->style = c.style;
        const LineFitResult r = fit(*p, c.mode, c.widthPixels);
        c.check(*p, r);
    }
}

TEST_F(EastAsianJustifierTest, ClassesFollowTheOrientationAndTheCluster)
{
    struct Case {
        const char* name;
        std::u16string text;
        uint32_t rotation;
        int32_t atom;
        uint32_t justifyClass;
        uint32_t widthClass;
        bool hangs;
    };
    const Case cases[] = {
        {"a Latin letter in vertical text is like an ideograph", u"A\uFE35", kRotationQuarter, 0, 25, 3, false},
        {"a Latin letter in horizontal text is Western", u"A\uFE35", kRotationNone, 0, 28, 3, false},
        {"a digit in vertical text is like an ideograph", u"7", kRotationThreeQuarter, 0, 25, 3, false},
        {"a vertical opening parenthesis takes class 6 and width class 0", u"A\uFE35", kRotationQuarter, 1, 6, 0,
         false},
        {"the same form in horizontal text is unlisted", u"A\uFE35", kRotationNone, 1, 25, 3, false},
        {"a space hangs", u"\u65E5 \u65E5", kRotationNone, 1, 29, 3, true},
        {"a space with a combining mark is Western and does not hang", u"\u65E5 \u0301\u65E5", kRotationNone, 1, 28,
         3, false},
        {"the ideographic space hangs", u"\u65E5\u3000", kRotationNone, 1, 21, 3, true},
        {"a line feed hangs", u"\u65E5\n", kRotationNone, 1, 2, 3, true},
        {"a tab is class 1", u"\t", kRotationNone, 0, 1, 3, false},
        {"a fullwidth colon is half width only across the line", u"\uFF1A", kRotationNone, 0, 16, 1, false},
        {"a fullwidth colon in vertical text", u"\uFF1A", kRotationQuarter, 0, 25, 3, false},
        {"a small kana", u"\u3083", kRotationNone, 0, 22, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = paragraph(c.text, c.rotation);
        EXPECT_EQ(p->store->justifyClass(c.atom), c.justifyClass);
        EXPECT_EQ(p->store->eastAsianWidth(c.atom), c.widthClass);
        EXPECT_EQ(p->justifier->isHanging(p->justifier, p->store->justifyClass(c.atom)), c.hangs);
    }
    EXPECT_EQ(eastAsianClass(0x10FFFF, false), 28u);
    EXPECT_EQ(eastAsianClass(0x10FFFF, true), 25u);
    EXPECT_EQ(eastAsianClass(0x2FFFD, false), 25u);
    EXPECT_EQ(eastAsianClass(0xFEFF, true), 0u);
    // Either side of the search windows' edges (128 and 256).
    const struct {
        uint32_t cp;
        uint32_t justifyClass;
    } horizontal[] = {{0x7E, 28}, {0x7F, 28}, {0x84, 28}, {0x85, 2}, {0xA0, 29}, {0xAD, 0},
                      {0xFF, 28}, {0x100, 28}, {0x3A1, 28}, {0x3A2, 25}, {0x3000, 21}, {0xFFFD, 28}};
    for (const auto& c : horizontal)
        EXPECT_EQ(eastAsianClass(c.cp, false), c.justifyClass) << std::hex << c.cp;
}

TEST_F(EastAsianJustifierTest, StylesChooseBetweenTheFittingAndTheOverflowingBreak)
{
    const int32_t width = 100 * kPixel;
    FitState fitting;
    fitting.naturalWidth = width - 1000;
    fitting.stretch[0] = 1000;
    fitting.stretch[2] = 100000;
    FitState overflowing;
    overflowing.naturalWidth = width + 100;
    overflowing.shrink[0] = 1000;
    FitState unshrinkable;
    unshrinkable.naturalWidth = width + 100;
    struct Case {
        const char* name;
        std::u16string text;
        uint8_t style;
        const FitState* overflow;
        bool keepsFitting;
    };
    const Case cases[] = {
        {"push-out-only keeps the fitting break", u"\u65E5\u65E5\u3002", kEastAsianPushOutOnly, &overflowing, true},
        {"least adjustment takes the less bad break", u"\u65E5\u65E5\u65E5", kEastAsianLeastAdjustment, &overflowing,
         false},
        {"least adjustment keeps the fitting break when the other cannot shrink", u"\u65E5\u65E5\u65E5",
         kEastAsianLeastAdjustment, &unshrinkable, true},
        {"push-in pulls a full stop back onto the line", u"\u65E5\u65E5\u3002", kEastAsianPushInKinsoku,
         &overflowing, false},
        {"push-in keeps the fitting break between ideographs", u"\u65E5\u65E5\u65E5", kEastAsianPushInKinsoku,
         &overflowing, true},
        {"push-in keeps it when the overflowing line cannot shrink", u"\u65E5\u65E5\u3002", kEastAsianPushInKinsoku,
         &unshrinkable, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = paragraph(c.text);
        p->justifier->style = c.style;
        EXPECT_EQ(p->justifier->keepFitting(p->justifier, &fitting, 2, c.overflow, 3, width, p->store),
                  c.keepsFitting);
    }
}

} // namespace
} // namespace cts::test
