#include "player/core/MultiByte.h"
#include "player/core/Text16.h"
#include "player/core/TextBuilder16.h"

#include "player/core/CString.h"

#include "testsupport/ProcessHeapTest.h"
#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Gelmo;

namespace {

using namespace vello;

using Text16 = test::ProcessHeapTest;

TEST_F(Text16, BuilderGrowsBeforeStoringAndStaysTerminated)
{
    TextBuilder16 builder(4);
    builder.appendUnits(u"abc", 3);
    EXPECT_EQ(builder.capacity(), 4);
    builder.appendUnit(u'd');
    EXPECT_EQ(builder.capacity(), 8);
    EXPECT_EQ(std::u16string(builder.units()), u"abcd");

    // Capacity 0 grows on the first append, and the unit keeps a NUL after it.
    TextBuilder16 empty(0);
    empty.appendUnit(u'x');
    EXPECT_GE(empty.capacity(), 2);
    EXPECT_EQ(std::u16string(empty.units()), u"x");

    // n + twice the capacity.
    TextBuilder16 many(2);
    many.appendUnits(u"hello", 5);
    EXPECT_EQ(many.capacity(), 9);
    EXPECT_EQ(std::u16string(many.units()), u"hello");
    TextBuilder16 none(0);
    none.appendUnits(u"ab", 2);
    EXPECT_EQ(std::u16string(none.units()), u"ab");
}

TEST_F(Text16, ComparisonsAndCaseFolding)
{
    EXPECT_EQ(stringLength16(u"abc"), 3);
    EXPECT_LT(compareUnits16(u"ab", u"abc"), 0);
    EXPECT_EQ(compareUnits16(u"\uFFFF", u"a"), 0xFFFF - 'a');
    EXPECT_EQ(compareUnits16N(u"abx", u"aby", 2), 0);
    EXPECT_EQ(compareUnits16N(u"a", u"b", 0), 0);
    EXPECT_EQ(compareUnitsNoCase16N(u"\u00C9A", u"\u00E9a", 2), 0);
    EXPECT_NE(compareUnitsNoCase16N(u"ab", u"AC", 2), 0);

    char16_t copy[8];
    copyUnits16(copy, u"xyz");
    EXPECT_EQ(std::u16string(copy), u"xyz");

    struct Ascii {
        const char16_t* text;
        int32_t count;
        bool ascii;
    };
    for (const Ascii& c : std::vector<Ascii>{{u"ab\u00E9", -1, false},
                                             {u"ab\u00E9", 2, true},
                                             {u"\u00E9", 0, true},
                                             {u"\u00E9", -2, true},
                                             {nullptr, 5, true}})
        EXPECT_EQ(isAsciiOnly16(c.text, c.count), c.ascii) << c.count;
    EXPECT_TRUE(isAsciiOnly("abc"));
    EXPECT_FALSE(isAsciiOnly("a\xE9"));
    EXPECT_TRUE(isAsciiOnly(nullptr));

    char16_t text[] = u"A\u00C9\u0416z";
    toLowerUnits16(text, 3);
    EXPECT_EQ(std::u16string(text), u"a\u00E9\u0436z");
    toUpperUnits16(text, 4);
    EXPECT_EQ(std::u16string(text), u"A\u00C9\u0416Z");
}

TEST_F(Text16, LegacyMultiByteText)
{
    struct Case {
        const char* name;
        std::string bytes;
        int kind;
        std::u16string units;
    };
    const std::vector<Case> cases = {
        {"Shift-JIS lead and trail make one unit", "a\x82\xA0z", 1, u"a\x82A0z"},
        {"a byte outside the lead range stays", "\xC3\xA9", 1, u"\x00C3\x00A9"},
        {"a lead byte at the end stays one unit", "a\x82", 1, u"a\x0082"},
        {"no double-byte page", "\x82\xA0", 0, u"\x0082\x00A0"},
    };
    for (const Case& c : cases) {
        char16_t* units = multiByteToUnits(c.bytes.c_str(), c.kind, -1);
        EXPECT_EQ(std::u16string(units), c.units) << c.name;
        char* back = unitsToMultiByte(units, 0, int32_t(c.units.size()), 1);
        EXPECT_EQ(std::string(back), c.bytes) << c.name;
        freeCString(back);
        systemFree(units);
    }
    char16_t* counted = multiByteToUnits("ab\x82\xA0", 1, 3);
    EXPECT_EQ(std::u16string(counted), u"ab\x0082");
    systemFree(counted);
    char* middle = unitsToMultiByte(u"a\x3042z", 1, 1, 1);
    EXPECT_STREQ(middle, "\x30\x42");
    freeCString(middle);
}

} // namespace
