// Line fitting over real fonts: breaks, hanging spaces, justification modes, tab stops,
// the French spaces and Thai letter spacing of the space justifier, and the badness of
// fit states.
#include "text/layout/LineFitting.h"

#include "text/layout/tests/LineText.h"
#include "text/layout/tests/OpenedFont.h"
#include "text/layout/tests/SystemFonts.h"

#include "text/layout/GlyphMapping.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace cts::test {
namespace {

constexpr int32_t kPixel = 2048;

class LineFittingTest : public vello::test::ProcessHeapTest {
protected:
    std::unique_ptr<OpenedFont> open(const char* family)
    {
        const SystemFontFile file = findSystemFamily(family);
        EXPECT_FALSE(file.path.empty()) << family;
        return std::make_unique<OpenedFont>(readFontFile(file.path), uint32_t(file.index));
    }
};

int32_t width(const AtomStore* s, int32_t first, int32_t end)
{
    return measureWidth(s, first, end);
}

struct TabContext {
    int32_t stop;
    int32_t alignment;
};

bool oneStop(void* context, int32_t position, TabStop* stop)
{
    const auto* c = static_cast<const TabContext*>(context);
    if (position >= c->stop)
        return false;
    stop->position = c->stop;
    stop->alignment = c->alignment;
    return true;
}

// The token's character index in the text the probe was made for.
struct ProbeContext {
    std::u16string text;
};

bool dotProbe(void* context, uint32_t charIndex)
{
    const auto* c = static_cast<const ProbeContext*>(context);
    return charIndex < c->text.size() && c->text[charIndex] == u'.';
}

TEST_F(LineFittingTest, LinesBreakHangAndStretchAsTheJustifierSays)
{
    auto latin = open("DejaVu Sans");
    auto cjk = open("Noto Sans CJK JP");
    ASSERT_TRUE(latin->font && cjk->font);
    struct Case {
        const char* name;
        Font* font;
        std::u16string text;
        const char* locale;
        int32_t widthPixels;
        bool fitSomething;
        int32_t mode;
        std::function<void(LineParagraph&, const LineFitResult&)> check;
    };
    const int32_t size = 20 * kPixel;
    const Case cases[] = {
        {"a word wider than the line breaks at its last fitting cluster", latin->font, u"abcdefghijklmnop", "en", 50,
         false, kJustifyNone,
         [](LineParagraph& p, const LineFitResult& r) {
             ASSERT_GT(r.breakIndex, 0);
             ASSERT_LT(r.breakIndex, 16);
             EXPECT_EQ(p.store->breakClass(r.breakIndex), kBreakNever) << "an emergency break";
             EXPECT_LE(width(p.store, 0, r.breakIndex), 50 * kPixel);
             EXPECT_GT(width(p.store, 0, r.breakIndex + 1), 50 * kPixel);
         }},
        {"fit-something keeps a first cluster wider than the line", latin->font, u"WWW", "en", 5, true, kJustifyNone,
         [](LineParagraph&, const LineFitResult& r) { EXPECT_EQ(r.breakIndex, 1); }},
        {"without fit-something nothing fits", latin->font, u"WWW", "en", 5, false, kJustifyNone,
         [](LineParagraph&, const LineFitResult& r) { EXPECT_EQ(r.breakIndex, 0); }},
        {"trailing spaces hang in the break index, not the content end", latin->font, u"ab    cd", "en", 30, false,
         kJustifyNone,
         [](LineParagraph& p, const LineFitResult& r) {
             EXPECT_EQ(r.breakIndex, 6);
             EXPECT_EQ(r.contentEnd, 2);
             EXPECT_EQ(r.width, width(p.store, 0, 2));
             EXPECT_TRUE(p.store->lineEnd(6));
         }},
        {"mode 1 leaves the paragraph's last line as it is", latin->font, u"ab cd", "en", 300, false,
         kJustifyAllButLast,
         [](LineParagraph&, const LineFitResult& r) {
             EXPECT_EQ(r.breakIndex, 5);
             EXPECT_EQ(r.width, r.naturalWidth);
         }},
        {"mode 2 stretches the last line to the width", latin->font, u"ab cd", "en", 300, false, kJustifyAll,
         [](LineParagraph& p, const LineFitResult& r) {
             EXPECT_NEAR(r.width, 300 * kPixel, 8);
             EXPECT_LT(r.naturalWidth, 100 * kPixel);
             // The space stretches to one and a half of its width before the letters,
             // which share the rest alike.
             EXPECT_NEAR(p.store->atoms[2].justifyExtra - p.store->atoms[0].justifyExtra,
                         p.store->atoms[2].advance / 2, 1);
             EXPECT_EQ(p.store->atoms[0].justifyExtra, p.store->atoms[3].justifyExtra);
         }},
        {"mode 1 stretches a line that is not the last", latin->font, u"aaa bbb ccc ddd eee fff", "en", 70, false,
         kJustifyAllButLast,
         [](LineParagraph&, const LineFitResult& r) {
             EXPECT_LT(r.breakIndex, 23);
             EXPECT_NEAR(r.width, 70 * kPixel, 8);
         }},
        {"ideographs break between each other", cjk->font, u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8",
         "ja", 70, false, kJustifyNone,
         [](LineParagraph& p, const LineFitResult& r) {
             EXPECT_EQ(r.breakIndex, 3);
             EXPECT_EQ(p.store->breakClass(3), kBreakAllowedHere);
             EXPECT_EQ(r.width, 60 * kPixel);
         }},
        {"in French a space before ! keeps half its width and does not break", latin->font, u"aa bb !", "fr", 60,
         false, kJustifyNone,
         [](LineParagraph& p, const LineFitResult& r) {
             EXPECT_EQ(p.store->justifyClass(5), kJustifyFrenchSpace);
             EXPECT_EQ(p.store->breakClass(6), kBreakNever);
             EXPECT_EQ(r.breakIndex, 3) << "the line breaks before 'bb', not before '!'";
             LineFitResult rest;
             ASSERT_TRUE(p.nextLine(300 * kPixel, &rest));
             EXPECT_EQ(p.store->atoms[5].advance + p.store->atoms[5].justifyExtra,
                       (p.store->atoms[5].advance + 1) / 2);
         }},
        {"Thai under the space justifier stretches between letters up to an em", latin->font,
         u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A", "th", 300, false, kJustifyAll,
         [size](LineParagraph& p, const LineFitResult& r) {
             EXPECT_EQ(r.breakIndex, p.count);
             EXPECT_GT(r.width, r.naturalWidth);
             int32_t gaps = 0;
             for (int32_t i = 0; i < r.breakIndex; ++i) {
                 const int32_t extra = p.store->atoms[i].justifyExtra + p.store->leadingSpace(i);
                 EXPECT_LE(p.store->atoms[i].justifyExtra, size) << i;
                 EXPECT_LE(p.store->leadingSpace(i), size) << i;
                 gaps += extra > 0;
             }
             EXPECT_GT(gaps, 3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParagraphOptions options;
        options.locale = c.locale;
        LineParagraph p(c.font, size, c.text, options);
        ASSERT_TRUE(p.store && p.justifier);
        p.justifier->mode = c.mode;
        LineFitResult r;
        p.count = fitLine(p.store, 0, p.count, 0, c.widthPixels * kPixel, c.fitSomething, p.justifier, nullptr,
                          nullptr, nullptr, &r);
        p.next = r.breakIndex;
        ASSERT_EQ(p.store->error, 0u);
        c.check(p, r);
    }
}

TEST_F(LineFittingTest, TabsGoToTheirStops)
{
    auto latin = open("DejaVu Sans");
    ASSERT_TRUE(latin->font);
    const int32_t size = 20 * kPixel;
    struct Case {
        const char* name;
        std::u16string text;
        TabContext stop;
        bool defaults;
        // The atom whose position is pinned, and where: its left edge, or its centre.
        int32_t atom;
        bool centre;
        int32_t expected;
    };
    const Case cases[] = {
        {"without stops a tab goes to the next multiple of 48 pixels", u"a\tb", {}, true, 2, false, 48 * kPixel},
        {"a second tab goes to the multiple after it", u"a\tb\tc", {}, true, 4, false, 96 * kPixel},
        {"a centre tab centres what follows on the stop", u"a\tbcd", {100 * kPixel, kTabCentre}, false, -1, true,
         100 * kPixel},
        {"an end tab ends what follows at the stop", u"a\tbcd", {100 * kPixel, kTabEnd}, false, 5, false,
         100 * kPixel},
        {"a decimal tab centres its token on the stop", u"a\t12.3", {100 * kPixel, kTabDecimal}, false, 4, true,
         100 * kPixel},
        {"a decimal tab without its token acts as an end tab", u"a\t123", {100 * kPixel, kTabDecimal}, false, 5,
         false, 100 * kPixel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineParagraph p(latin->font, size, c.text);
        ASSERT_TRUE(p.store);
        p.justifier->mode = kJustifyNone;
        TabContext context = c.stop;
        TabResolver tabs;
        tabs.context = &context;
        tabs.next = c.defaults ? defaultTabStops : oneStop;
        ProbeContext probeContext{c.text};
        DecimalProbe probe;
        probe.context = &probeContext;
        probe.startsToken = dotProbe;
        LineFitResult r;
        p.count = fitLine(p.store, 0, p.count, 0, 300 * kPixel, false, p.justifier, &tabs, &probe, nullptr, &r);
        EXPECT_TRUE(r.hasTab);
        EXPECT_EQ(r.breakIndex, p.count);
        int32_t at = 0;
        if (c.atom < 0) {
            // The centre of everything after the tab.
            at = width(p.store, 0, 2) + width(p.store, 2, p.count) / 2;
        } else {
            at = width(p.store, 0, c.atom);
            if (c.centre)
                at += p.store->atoms[c.atom].advance / 2;
        }
        EXPECT_NEAR(at, c.expected, 2);
    }
}

TEST_F(LineFittingTest, BadnessCountsEvenPrioritiesAndSaturatesWhenNoneIsEnough)
{
    struct Case {
        const char* name;
        int64_t natural;
        int64_t shrink0, shrink1, shrink2;
        int64_t stretch0;
        int32_t width;
        int32_t expected;
    };
    const Case cases[] = {
        {"exact", 100, 0, 0, 0, 0, 100, 0},
        {"half of the first priority's shrink", 100, 100, 0, 0, 0, 50, 1024},
        {"odd priorities are not counted", 100, 20, 1000, 100, 0, 30, 2048 + 1024},
        {"an unshrinkable state", 100, 0, 0, 0, 0, 50, kBadnessUnshrinkable},
        {"an unstretchable state", 100, 0, 0, 0, 0, 150, kBadnessUnstretchable},
        {"stretch", 100, 0, 0, 0, 200, 150, 512},
    };
    for (const Case& c : cases) {
        FitState s;
        s.naturalWidth = c.natural;
        s.shrink[0] = c.shrink0;
        s.shrink[1] = c.shrink1;
        s.shrink[2] = c.shrink2;
        s.stretch[0] = c.stretch0;
        EXPECT_EQ(adjustmentBadness(&s, c.width), c.expected) << c.name;
    }
}

TEST_F(LineFittingTest, SpaceJustifierRecordsFollowTheLocaleAndTheSetters)
{
    Allocator allocator = sizeClassAllocator();
    ErrorCell err = 0;
    struct Case {
        const char* locale;
        uint8_t french;
        int32_t letterMax;
    };
    for (const Case& c : {Case{"fr", 1, 0}, Case{"th", 0, 2048}, Case{"lo", 0, 2048}, Case{"en", 0, 0}}) {
        Justifier* j = createSpaceJustifier(&allocator, &err, findLocale(c.locale));
        ASSERT_TRUE(j);
        EXPECT_EQ(j->mode, kJustifyAllButLast);
        EXPECT_EQ(j->style, c.french) << c.locale;
        EXPECT_EQ(j->pairSpacing(j, 0, 0, 1)->max, c.letterMax) << c.locale;
        EXPECT_EQ(j->pairSpacing(j, 0, kJustifyTab, 1), nullptr);
        EXPECT_EQ(j->pairSpacing(j, kJustifyFixedSpace, 0, 0), nullptr);
        EXPECT_TRUE(j->isHanging(j, kJustifySpace) && j->isHanging(j, kJustifyLineBreak));
        EXPECT_FALSE(j->isHanging(j, kJustifyOther) || j->isHanging(j, kJustifyTab));
        setSpacingRow(j, 1, 100, 200, 300);
        setLetterSpacing(j, 0, 0, 2048);
        const SpacingRecord* space = j->classSpacing(j, kJustifySpace);
        EXPECT_EQ(space->min, 100);
        EXPECT_EQ(space->optimum, 200);
        EXPECT_EQ(space->max, 300);
        EXPECT_EQ(space->shrinkPriority, 0);
        EXPECT_EQ(j->classSpacing(j, kJustifyFixedSpace)->shrinkPriority, 1);
        EXPECT_EQ(j->pairSpacing(j, 0, 0, 0)->max, 2048);
        EXPECT_EQ(j->pairSpacing(j, 0, 0, 0)->stretchPriority, 2);
        releaseJustifier(j);
    }
}

} // namespace
} // namespace cts::test

namespace cts::test {
namespace {

// A provider that offers one split: the atoms of another paragraph for a range of
// characters.
struct OneSplit {
    HyphenationCandidate candidate;
    bool offered = false;
    int opened = 0;
    int released = 0;
};

HyphenationIterator* openSplit(void* context, ErrorCell*, uint32_t, uint32_t)
{
    auto* s = static_cast<OneSplit*>(context);
    ++s->opened;
    s->offered = false;
    return reinterpret_cast<HyphenationIterator*>(s);
}

bool nextSplit(HyphenationIterator* it)
{
    auto* s = reinterpret_cast<OneSplit*>(it);
    const bool more = !s->offered;
    s->offered = true;
    return more;
}

bool splitCandidate(HyphenationIterator* it, HyphenationCandidate* out)
{
    *out = reinterpret_cast<OneSplit*>(it)->candidate;
    return true;
}

void releaseSplit(HyphenationIterator* it, AtomStore*)
{
    ++reinterpret_cast<OneSplit*>(it)->released;
}

TEST_F(LineFittingTest, AHyphenationSplitEndsTheLineAndIsUndoneWhenTheLineIsFittedAgain)
{
    auto latin = open("DejaVu Sans");
    ASSERT_TRUE(latin->font);
    const int32_t size = 20 * kPixel;
    LineParagraph p(latin->font, size, u"aa wonderful");
    LineParagraph piece(latin->font, size, u"wonder-");
    ASSERT_TRUE(p.store && piece.store);
    // The piece stands for characters 3 to 8 of the paragraph.
    for (int32_t b = 0; b <= piece.count; ++b)
        piece.store->set_charIndex(b, 3 + uint32_t(std::min(b, 6)));
    const int32_t lineWidth = width(p.store, 0, 3) + width(piece.store, 0, piece.count) + 10;
    ASSERT_LT(lineWidth, width(p.store, 0, p.count));
    OneSplit split;
    split.candidate = {piece.store, 0, piece.count, 3, 9};
    HyphenationProvider provider;
    provider.context = &split;
    provider.open = openSplit;
    provider.next = nextSplit;
    provider.candidate = splitCandidate;
    provider.release = releaseSplit;
    LineFitResult r;
    const int32_t before = p.count;
    p.count = fitLine(p.store, 0, p.count, 0, lineWidth, false, p.justifier, nullptr, nullptr, &provider, &r);
    ASSERT_EQ(p.store->error, 0u);
    EXPECT_EQ(split.opened, 1);
    EXPECT_EQ(split.released, 1);
    EXPECT_TRUE(r.hyphenated);
    EXPECT_EQ(r.breakIndex, 10) << "'aa ' and 'wonder-'";
    EXPECT_EQ(p.count, before + 1);
    EXPECT_EQ(r.width, width(p.store, 0, 10));
    // Fitting the line again with room for all of it puts the replaced atoms back.
    p.count = fitLine(p.store, 0, p.count, 0, 300 * kPixel, false, p.justifier, nullptr, nullptr, nullptr, &r);
    EXPECT_EQ(p.count, before);
    EXPECT_FALSE(r.hyphenated);
    EXPECT_EQ(r.breakIndex, before);
}

} // namespace
} // namespace cts::test
