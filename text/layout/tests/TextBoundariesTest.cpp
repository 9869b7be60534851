// Walking text: UTF-16 decoding, line-break opportunities and word boundaries.
#include "text/layout/TextBoundaries.h"

#include "text/layout/CharacterProperties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cts {
namespace {

struct ClassedText {
    std::vector<uint32_t> classes;
    BreakClassSource source() const
    {
        return {this, [](const void* self, uint32_t at) { return static_cast<const ClassedText*>(self)->classes[at]; }};
    }
};

ClassedText lineClasses(const std::u16string& text)
{
    ClassedText t;
    for (char16_t c : text)
        t.classes.push_back(lineBreakClass(c));
    return t;
}

ClassedText wordClasses(const std::u16string& text)
{
    ClassedText t;
    for (char16_t c : text)
        t.classes.push_back(wordBreakClass(c));
    return t;
}

TEST(TextBoundaries, DecodesUtf16AndFlagsMalformedUnits)
{
    const struct {
        const char* what;
        std::u16string text;
        std::vector<int32_t> expected;
    } cases[] = {
        {"plain", u"ab", {'a', 'b', -1}},
        {"a pair", u"\xD83D\xDE00x", {0x1F600, 'x', -1}},
        {"high at the end", u"a\xD800", {'a', -2, -1}},
        {"lone low", u"\xDC00x", {-2, 'x', -1}},
        {"high before a non-surrogate", u"\xD800x", {-2, 'x', -1}},
        {"lows after an unpaired one go with it", u"\xDC00\xDC01\xDC02x", {-2, 'x', -1}},
        {"empty", u"", {-1}},
    };
    for (const auto& c : cases) {
        std::vector<int32_t> got;
        uint32_t index = 0;
        const auto* units = reinterpret_cast<const uint16_t*>(c.text.data());
        for (;;) {
            int32_t cp = nextCodePoint(units, &index, static_cast<uint32_t>(c.text.size()));
            got.push_back(cp);
            if (cp == -1)
                break;
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// Every break of the text, as "position kind" pairs.
std::vector<std::pair<uint32_t, uint32_t>> allLineBreaks(const std::u16string& text)
{
    ClassedText t = lineClasses(text);
    std::vector<std::pair<uint32_t, uint32_t>> breaks;
    uint32_t end = static_cast<uint32_t>(text.size());
    for (uint32_t at = 0; at < end;) {
        LineBreakResult b = nextLineBreak(at, end, t.source());
        breaks.emplace_back(b.position, b.kind);
        if (b.position <= at)
            break;
        at = b.position;
    }
    return breaks;
}

TEST(TextBoundaries, FindsLineBreaksByThePairTable)
{
    using Breaks = std::vector<std::pair<uint32_t, uint32_t>>;
    const struct {
        const char* what;
        std::u16string text;
        Breaks expected;
    } cases[] = {
        {"after the spaces that follow a word", u"word  next", {{6, 2}, {10, 1}}},
        {"mandatory after CR LF, together", u"ab\r\ncd", {{4, 1}, {6, 1}}},
        {"none before CR", u"ab\rcd", {{3, 1}, {5, 1}}},
        {"mandatory after LF", u"a\nb", {{2, 1}, {3, 1}}},
        {"a leading space joins only what never breaks after spaces", u" ab", {{1, 2}, {3, 1}}},
        {"a leading space holds a closing bracket", u" )", {{2, 1}}},
        {"no break before a closing bracket", u"(a) b", {{4, 2}, {5, 1}}},
        {"between ideographs", u"\u4E00\u4E01", {{1, 2}, {2, 1}}},
        {"a combining mark stays with its base", u"a\u0301 b", {{3, 2}, {4, 1}}},
        {"after a hyphen", u"ab-cd", {{3, 2}, {5, 1}}},
        {"numbers with a point hold", u"3.14 x", {{5, 2}, {6, 1}}},
        {"Hangul syllables break", u"\uAC00\uAC01", {{1, 2}, {2, 1}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(allLineBreaks(c.text), c.expected) << c.what;
}

std::vector<uint32_t> allWordBoundaries(const std::u16string& text)
{
    ClassedText t = wordClasses(text);
    std::vector<uint32_t> bounds;
    uint32_t end = static_cast<uint32_t>(text.size());
    for (uint32_t at = 0; at < end;) {
        uint32_t b = nextWordBoundary(at, end, t.source());
        bounds.push_back(b);
        if (b <= at)
            break;
        at = b;
    }
    return bounds;
}

TEST(TextBoundaries, FindsWordBoundariesByTheStateTable)
{
    const struct {
        const char* what;
        std::u16string text;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"an apostrophe between letters", u"can't", {5}},
        {"a point between digits", u"3.14", {4}},
        {"a full stop ends a word", u"word.", {4, 5}},
        {"a full stop before a space", u"end. x", {3, 4, 5, 6}},
        {"letters and digits join", u"a1b2", {4}},
        {"spaces are words of their own", u"a b", {1, 2, 3}},
        {"katakana hold together", u"\u30A2\u30A4a", {2, 3}},
        {"CR LF together", u"a\r\nb", {1, 3, 4}},
        {"two stops do not join", u"a..b", {1, 2, 3, 4}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(allWordBoundaries(c.text), c.expected) << c.what;
}

} // namespace
} // namespace cts
