#include "vm/core/UnitText.h"

#include <gtest/gtest.h>

#include <string>

namespace ovrik {
namespace {

// Every algorithm is run over each pairing of widths, so 8-bit and 16-bit texts with the
// same units must give the same answers.
struct WidthPair {
    bool textWide;
    bool patternWide;
};
constexpr WidthPair kWidthPairs[] = {{false, false}, {false, true}, {true, false}, {true, true}};

// Keeps the 16-bit copy alive for the view.
struct Text {
    std::string narrow;
    std::u16string wide;
    bool isWide;
    Text(const char* s, bool w)
        : narrow(s), isWide(w)
    {
        for (const char c : narrow)
            wide += char16_t(uint8_t(c));
    }
    UnitText view() const { return isWide ? UnitText::wide(wide) : UnitText::latin1(narrow); }
};

std::string describe(const char* text, const char* pattern, int32_t start, WidthPair w)
{
    return std::string("\"") + text + "\" / \"" + pattern + "\" from " + std::to_string(start) +
           (w.textWide ? " wide" : " narrow") + (w.patternWide ? "/wide" : "/narrow");
}

struct SearchCase {
    const char* text;
    const char* pattern;
    int32_t start;
    int32_t expected;
};

TEST(UnitTextSearch, IndexOfEdges)
{
    const SearchCase cases[] = {
        {"hello", "l", 0, 2},
        {"hello", "l", 3, 3},
        {"hello", "l", 4, -1},
        {"hello", "lo", 0, 3},
        {"hello", "hello", 0, 0},
        {"hello", "hello!", 0, -1},
        {"hello", "h", -5, 0},  // a negative start counts as 0
        {"hello", "", 0, 0},
        {"hello", "", 3, 3},
        {"hello", "", 9, 5},    // an empty pattern: min(start, length)
        {"hello", "", -1, 0},
        {"", "", 0, 0},
        {"", "a", 0, -1},
        {"hello", "o", 5, -1},
        {"aaab", "aab", 0, 1},  // a partial match restarts one unit on
        {"abc", "c", 2, 2},
    };
    for (const WidthPair w : kWidthPairs) {
        for (const SearchCase& c : cases) {
            const Text text(c.text, w.textWide);
            const Text pattern(c.pattern, w.patternWide);
            EXPECT_EQ(indexOfUnits(text.view(), pattern.view(), c.start), c.expected)
                << describe(c.text, c.pattern, c.start, w);
        }
    }
}

TEST(UnitTextSearch, LastIndexOfEdges)
{
    const SearchCase cases[] = {
        {"hello", "l", 5, 3},
        {"hello", "l", 2, 2},
        {"hello", "l", 1, -1},
        {"hello", "hello", 0, 0},
        {"hello", "hello", 99, 0},
        {"hello", "lo", 99, 3},
        {"hello", "h", -1, -1}, // a negative start answers -1
        {"hello", "", -1, -1},
        {"hello", "", 2, 2},
        {"hello", "", 99, 5},
        {"", "a", 0, -1},
        {"ab", "abc", 5, -1},
        {"abab", "ab", 3, 2},
    };
    for (const WidthPair w : kWidthPairs) {
        for (const SearchCase& c : cases) {
            const Text text(c.text, w.textWide);
            const Text pattern(c.pattern, w.patternWide);
            EXPECT_EQ(lastIndexOfUnits(text.view(), pattern.view(), c.start), c.expected)
                << describe(c.text, c.pattern, c.start, w);
        }
    }
}

TEST(UnitTextSearch, RangesAndSingleUnits)
{
    const UnitText pi = UnitText::latin1("xml version a b");
    EXPECT_EQ(indexOfUnit(pi, u' ', 0, pi.length()), 3);
    EXPECT_EQ(indexOfUnit(pi, u' ', 4, pi.length()), 11);
    EXPECT_EQ(indexOfUnit(pi, u' ', 4, 11), -1);
    EXPECT_EQ(indexOfUnit(pi, u' ', -3, 99), 3);
    EXPECT_EQ(indexOfUnit(pi, 0x4E2D, 0, pi.length()), -1);

    EXPECT_EQ(indexOfUnitsIn(pi, UnitText::latin1("a b"), 0, pi.length()), 12);
    EXPECT_EQ(indexOfUnitsIn(pi, UnitText::latin1("a b"), 0, 14), -1); // must lie wholly inside
    EXPECT_EQ(indexOfUnitsIn(pi, UnitText::latin1(""), 5, 9), 5);
    EXPECT_EQ(indexOfUnitsIn(pi, UnitText::latin1("x"), 9, 5), -1);
}

TEST(UnitTextCompare, OrderEqualityAndMixedWidths)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"", "", 0},
        {"abc", "abc", 0},
        {"abc", "abd", -1},
        {"abd", "abc", 1},
        {"ab", "abc", -1}, // a proper prefix first
        {"abc", "ab", 1},
        {"", "a", -1},
        {"B", "a", -1},    // by unit value, not by letter
    };
    for (const WidthPair w : kWidthPairs) {
        for (const Case& c : cases) {
            const Text a(c.a, w.textWide);
            const Text b(c.b, w.patternWide);
            const int32_t r = compareUnits(a.view(), b.view());
            EXPECT_EQ((r > 0) - (r < 0), c.sign) << describe(c.a, c.b, 0, w);
            EXPECT_EQ(equalUnits(a.view(), b.view()), c.sign == 0) << describe(c.a, c.b, 0, w);
        }
    }
    // Units above 255 order after every 8-bit unit.
    const std::u16string wide = u"a\u4E2D";
    EXPECT_LT(compareUnits(UnitText::latin1("a\xFF"), UnitText::wide(wide)), 0);
}

TEST(UnitTextMatch, ExactAndIgnoringCase)
{
    struct Case {
        const char* text;
        const char* pattern;
        int32_t pos;
        bool exact;
        bool ignoringCase;
    };
    const Case cases[] = {
        {"<></>", "<>", 0, true, true},
        {"<></>", "</>", 2, true, true},
        {"<></>", "</>", 3, false, false},  // runs past the end
        {"Hello", "hello", 0, false, true},
        {"xHELLO", "hello", 1, false, true},
        {"abc", "", 3, true, false},        // at the end: no case-blind match
        {"abc", "", 1, true, true},
        {"abc", "a", -1, false, false},
        {"stra\xDF" "e", "STRA\xDF" "E", 0, false, true},
    };
    for (const WidthPair w : kWidthPairs) {
        for (const Case& c : cases) {
            const Text text(c.text, w.textWide);
            const Text pattern(c.pattern, w.patternWide);
            EXPECT_EQ(matchesAt(text.view(), pattern.view(), c.pos), c.exact) << describe(c.text, c.pattern, c.pos, w);
            EXPECT_EQ(matchesAtIgnoreCase(text.view(), pattern.view(), c.pos), c.ignoringCase)
                << describe(c.text, c.pattern, c.pos, w);
        }
    }
}

} // namespace
} // namespace ovrik
