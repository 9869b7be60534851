#include "StringTestSupport.h"

#include "vm/core/StringHolders.h"

namespace ovrik {
namespace {

using StringHolders = test::StringTest;

TEST_F(StringHolders, Utf8CopiesCountTheirBytes)
{
    struct Case {
        const char* name;
        String* s;
        const char* bytes;
        int32_t length;
        bool sevenBit;
    };
    const Case cases[] = {
        {"ASCII", latin1("abc"), "abc", 3, true},
        {"8-bit units from 128 take two bytes", latin1("a\xE9\xFF"), "a\xC3\xA9\xC3\xBF", 5, false},
        {"16-bit ASCII", wide(u"ab"), "ab", 2, true},
        {"three-byte unit", wide(u"\u4E2D"), "\xE4\xB8\xAD", 3, false},
        {"surrogate pair is one four-byte sequence", wide(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80", 4, false},
        {"unpaired surrogate keeps its three bytes", wide(u"\xD83D!"), "\xED\xA0\xBD!", 4, false},
        {"dependent String", latin1("xyz")->substring(strings(), 1, 3), "yz", 2, true},
    };
    for (const Case& c : cases) {
        const Utf8StringHolder holder(c.s);
        EXPECT_EQ(holder.length(), c.length) << c.name;
        EXPECT_STREQ(holder.c_str(), c.bytes) << c.name;
        EXPECT_EQ(holder.isSevenBit(), c.sevenBit) << c.name;
    }
}

TEST_F(StringHolders, EmptyAndNullStrings)
{
    const Utf8StringHolder empty1(strings().emptyString());
    const Utf8StringHolder empty2(latin1("abc")->substring(strings(), 1, 1));
    EXPECT_EQ(empty1.length(), 0);
    EXPECT_STREQ(empty1.c_str(), "");
    // The empty text is one shared text.
    EXPECT_EQ(empty1.c_str(), empty2.c_str());

    const Utf8StringHolder none(nullptr);
    EXPECT_EQ(none.c_str(), nullptr);
    EXPECT_EQ(none.length(), 0);

    const Utf16StringHolder wideNone(nullptr);
    EXPECT_EQ(wideNone.units(), nullptr);
    const Utf16StringHolder wideEmpty(strings().emptyString());
    EXPECT_EQ(wideEmpty.length(), 0);
    EXPECT_EQ(wideEmpty.units()[0], u'\0');
}

TEST_F(StringHolders, Utf16CopiesAreTerminated)
{
    const Utf16StringHolder narrow(latin1("caf\xE9"));
    EXPECT_EQ(narrow.length(), 4);
    EXPECT_EQ(std::u16string(narrow.units()), u"caf\u00E9");
    const Utf16StringHolder wideCopy(wide(u"\u4E2D\xD83D\xDE00"));
    EXPECT_EQ(wideCopy.length(), 3);
    EXPECT_EQ(std::u16string(wideCopy.units()), u"\u4E2D\xD83D\xDE00");
}

} // namespace
} // namespace ovrik
