#include "vm/core/PrintWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace ovrik {
namespace {

TEST(PrintWriter, WritesEachKindOfValue)
{
    StringBuffer sb;
    sb.writeCString("n=");
    sb.writeInt(-42);
    sb.writeChar(' ');
    sb.writeInt(std::numeric_limits<int64_t>::min());
    sb.writeChar(' ');
    sb.writeUInt(std::numeric_limits<uint64_t>::max());
    sb.writeChar(' ');
    sb.writeHexAddress(0xdeadbeef);
    sb.writeChar(' ');
    sb.writeHexAddress(0);
    sb.writeChar(' ');
    sb.writeCString(nullptr);
    sb.writeChar(0xE9);
    sb.writeChar(0x1F600);
    EXPECT_EQ(sb.view(), "n=-42 -9223372036854775808 18446744073709551615 0xdeadbeef 0x0 (null)\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(sb.c_str()[sb.length()], '\0');
}

TEST(PrintWriter, UnitsAreWrittenAsUtf8)
{
    StringBuffer sb;
    sb.writeUnits(UnitText::latin1("caf\xE9 "));
    const std::u16string wide = u"\u4E2D\xD83D\xDE00";
    sb.writeUnits(UnitText::wide(wide));
    EXPECT_EQ(sb.view(), "caf\xC3\xA9 \xE4\xB8\xAD\xF0\x9F\x98\x80");
}

TEST(PrintWriter, LongTextsKeepSurrogatePairsWhole)
{
    // Pairs straddle every internal piece boundary once the text is long enough.
    std::u16string wide = u"x";
    std::string expected = "x";
    for (int i = 0; i < 1000; ++i) {
        wide += u"\xD83D\xDE00";
        expected += "\xF0\x9F\x98\x80";
    }
    StringBuffer sb;
    sb.writeUnits(UnitText::wide(wide));
    EXPECT_EQ(sb.view(), expected);
}

TEST(PrintWriter, FormatSubstitutesPlaceholders)
{
    const UnitText one = UnitText::latin1("A");
    const std::u16string wide = u"\u4E2D";
    const UnitText two = UnitText::wide(wide);
    struct Case {
        const char* format;
        const UnitText* a1;
        const UnitText* a2;
        const UnitText* a3;
        const char* expected;
    };
    const Case cases[] = {
        {"%1-%2-%3", &one, &two, &one, "A-\xE4\xB8\xAD-A"},
        {"[%1][%2]", &one, nullptr, nullptr, "[A][]"}, // a null argument writes nothing
        {"%3%3", nullptr, nullptr, &one, "AA"},
        {"100% %4 %0 %", &one, &one, &one, "100% %4 %0 %"},
        {"", &one, nullptr, nullptr, ""},
        {"no placeholders", nullptr, nullptr, nullptr, "no placeholders"},
        {"%%1", &one, nullptr, nullptr, "%A"},
    };
    for (const Case& c : cases) {
        StringBuffer sb;
        sb.formatUnits(c.format, c.a1, c.a2, c.a3);
        EXPECT_EQ(sb.view(), c.expected) << c.format;
    }
}

TEST(PrintWriter, WithoutAStreamWritesAreDropped)
{
    PrintWriter pw;
    pw.writeCString("nothing");
    pw.writeInt(7);
    StringOutputStream out;
    pw.setOutputStream(&out);
    pw.writeCString("kept");
    EXPECT_EQ(out.view(), "kept");
}

} // namespace
} // namespace ovrik
