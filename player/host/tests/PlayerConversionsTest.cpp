#include "player/host/CorePlayer.h"
#include "player/core/PlayerConversions.h"

#include "player/core/CString.h"
#include "player/core/StringRep16.h"
#include "player/core/VelloString.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vello;

TEST(PlayerConversions, IntegerParsingOfBothWidths)
{
    struct Case {
        const char* text;
        int radix;
        bool strict;
        bool ok;
        int32_t value;
    };
    const std::vector<Case> cases = {
        {"  -12z", 10, false, true, -12},
        {"  -12z", 10, true, false, 99},
        {"z", 10, false, false, 0},
        {"\t+ff", 16, true, true, 255},
        {"Zz", 36, true, true, 35 * 36 + 35},
        {"4294967297", 10, false, true, 1},
        {"-", 10, false, false, 99},
        {"", 10, false, false, 99},
        {"12", 1, false, false, 99},
        {"12", 37, false, false, 99},
    };
    for (const Case& c : cases) {
        int32_t value = 99;
        EXPECT_EQ(CorePlayer::parseIntRadix(c.text, value, c.radix, c.strict), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        const std::u16string wide(c.text, c.text + std::char_traits<char>::length(c.text));
        int32_t value16 = 99;
        EXPECT_EQ(parseIntRadix16(wide.c_str(), value16, c.radix, c.strict), c.ok) << c.text;
        EXPECT_EQ(value16, c.value) << c.text;
    }
    int32_t value = 0;
    EXPECT_FALSE(CorePlayer::parseIntRadix(nullptr, value, 10, false));
    EXPECT_FALSE(parseIntRadix16(nullptr, value, 10, false));
}

TEST(PlayerConversions, IntegerFormatting)
{
    struct Case {
        int32_t value;
        int radix;
        const char* text;
    };
    const std::vector<Case> cases = {
        {-255, 16, "-ff"},
        {0, 2, "0"},
        {35, 36, "z"},
        {INT32_MIN, 10, "-2147483648"},
        {INT32_MIN, 2, "-10000000000000000000000000000000"},
    };
    for (const Case& c : cases) {
        char* text = CorePlayer::intToString(c.value, c.radix);
        EXPECT_STREQ(text, c.text);
        freeCString(text);
        char16_t wide[40];
        ASSERT_TRUE(intToText16(c.value, wide, c.radix));
        EXPECT_EQ(std::u16string(wide), std::u16string(c.text, c.text + std::strlen(c.text)));
    }
    char16_t wide[40];
    EXPECT_EQ(CorePlayer::intToString(5, 1), nullptr);
    EXPECT_FALSE(intToText16(5, wide, 37));
}

TEST(PlayerConversions, NumberAndBooleanParsing)
{
    struct Case {
        const char* text;
        bool strict;
        bool ok;
        double value;
    };
    const std::vector<Case> cases = {
        {"1.5e2", true, true, 150},
        {" -.25", true, true, -0.25},
        {"2E-1", true, true, 0.2},
        {".", false, false, 0},
        {"12abc", false, true, 12},
        {"12abc", true, false, 0},
        {"0e999", true, true, 0},
        {"1e999", true, true, std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        double value = -1;
        EXPECT_EQ(parseNumber(c.text, value, c.strict), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
    }
    for (const auto& [text, truth] : std::vector<std::pair<const char*, bool>>{
             {"0", false}, {"2", true}, {"YES", true}, {"True", true}, {"no", false}, {"", false}})
        EXPECT_EQ(parseBoolText(text), truth) << text;
}

TEST(PlayerConversions, ScalingRoundingAndDigits)
{
    EXPECT_EQ(powerOfTenScale(3, 1.5), 1500);
    EXPECT_EQ(powerOfTenScale(-2, 5), 0.05);
    EXPECT_EQ(roundHalfAway(2.5), 3);
    EXPECT_EQ(roundHalfAway(-2.5), -3);
    // Out of range and NaN are tested before the conversion.
    EXPECT_EQ(roundHalfAway(1e300), INT32_MAX);
    EXPECT_EQ(roundHalfAway(-1e300), INT32_MIN);
    EXPECT_EQ(roundHalfAway(std::nan("")), 0);
    double x = 3.25;
    EXPECT_EQ(nextDigit(&x), 3);
    EXPECT_EQ(x, 2.5);
}

TEST(PlayerConversions, UnsignedConversion)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        uint32_t value;
    };
    for (const Case& c : std::vector<Case>{{-1, 4294967295u},
                                           {4294967297.5, 1},
                                           {std::nan(""), 0},
                                           {inf, 0},
                                           {-inf, 0},
                                           {-0.5, 0},
                                           {-4294967296.0, 0},
                                           {1e20, uint32_t(std::fmod(1e20, 4294967296.0))}})
        EXPECT_EQ(CorePlayer::toUint32(c.x), c.value) << c.x;
}

TEST(PlayerConversions, NameHashShiftsArithmetically)
{
    EXPECT_EQ(nameHash16(u"somelongername"), 2039333907);
    EXPECT_EQ(nameHash16(u""), 0);
    EXPECT_EQ(nameHash16(u"a"), 'a');
}

TEST(PlayerConversions, PathSeparators)
{
    struct Case {
        const char* path;
        bool dotSyntax;
        bool caseSensitive;
        int position; // -1: none
    };
    const std::vector<Case> cases = {
        {"a.b:c", false, true, 3},
        {"a.b:c", true, true, 3},
        {"tf.scroll", true, true, 2},
        {"tf.SCROLL", true, true, -1},
        {"tf.SCROLL", true, false, 2},
        {"a.maxscroll", true, true, 1},
        {"a:b.c", false, true, 3},
        {"a:b.c", true, true, 1},
        {"a.b.c", true, true, -1},
        {"abc", false, true, -1},
    };
    for (const Case& c : cases) {
        const char* found = findPathSeparator(c.path, c.dotSyntax, c.caseSensitive);
        EXPECT_EQ(found ? int(found - c.path) : -1, c.position) << c.path << " dot syntax " << c.dotSyntax;
    }
    EXPECT_EQ(findPathSeparator(nullptr, false, true), nullptr);
}

TEST(PlayerConversions, SmallTextHelpers)
{
    VelloString name;
    EXPECT_STREQ(levelName(name, 15999).c_str(), "_global");
    name.clear();
    EXPECT_STREQ(levelName(name, 0).c_str(), "_level0");

    struct Lead {
        uint8_t byte;
        int kind;
        bool lead;
    };
    for (const Lead& c : std::vector<Lead>{{0x81, 1, true}, {0xA0, 1, false}, {0xE0, 1, true}, {0xFD, 1, false},
                                           {0xA1, 2, true}, {0xFA, 2, false}, {0xFE, 3, true}, {0xA0, 3, false},
                                           {0xFE, 25, true}, {0x81, 4, false}})
        EXPECT_EQ(isLeadByte(c.byte, c.kind), c.lead) << int(c.byte) << " kind " << c.kind;

    const char* text = " \t\r\n-x";
    bool negative = false;
    EXPECT_EQ(readSign8(skipBlanks(text), negative), text + 5);
    EXPECT_TRUE(negative);
    const char* path = "a:b.c:d";
    EXPECT_EQ(findLastOf2(':', '.', path), path + 5);
    const char16_t* wide = u"a:b.c";
    EXPECT_EQ(findLastOf2_16(':', '.', wide), wide + 3);
    char16_t widened[8];
    copy8To16("\xE9z", widened);
    EXPECT_EQ(std::u16string(widened), u"\u00E9z");
    EXPECT_EQ(digitValue36(u'Z'), 35);
    EXPECT_EQ(digitValue36(u'\u0660'), -1);
}

TEST(PlayerConversions, PlayerInstallsNumberToTextForEightBitStrings)
{
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    ASSERT_TRUE(Gelmo::GCHeap::create({}));
    {
        Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
        CorePlayer player(&gc);
        EXPECT_TRUE(player.emptyString()->isEmpty());
        VelloString text;
        text.appendNumber(1e15);
        EXPECT_STREQ(text.c_str(), "1e+15");
        EXPECT_STREQ(player.findPathSeparator("a.b:c"), ":c");
    }
    setNumberToText(nullptr);
    Gelmo::GCHeap::destroy();
}

} // namespace
