#include "player/core/CString.h"
#include "player/core/CharsetTable.h"
#include "player/core/VelloFileString.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vello {
namespace {

struct CFree {
    void operator()(char* text) const { freeCString(text); }
};
using Heap = std::unique_ptr<char, CFree>;

std::string take(char* text)
{
    Heap owned(text);
    return owned ? std::string(owned.get()) : std::string("<null>");
}

TEST(VelloFileStringTest, EmptyPathSharesTheEmptyTextUntilItIsWritten)
{
    VelloFileString path;
    path.setUTF8("");
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(path.usesSharedEmpty());
    char* buffer = path.mutableUTF8();
    EXPECT_FALSE(path.usesSharedEmpty()) << "the writable buffer is private";
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], '\0');
    VelloFileString other;
    EXPECT_NE(buffer, other.utf8());
    EXPECT_TRUE(other.usesSharedEmpty());
}

TEST(VelloFileStringTest, AppendPathComponentAddsOneSeparator)
{
    struct Case {
        const char* base;
        const char* expected;
    };
    for (const Case& c : {Case{"a", "a/b"}, Case{"a/", "a/b"}, Case{"", "/b"}}) {
        VelloFileString path(c.base);
        path.appendPathComponent("b");
        EXPECT_STREQ(path.utf8(), c.expected) << c.base;
    }
}

TEST(VelloFileStringTest, SplitPathCutsAtTheLastSeparator)
{
    struct Case {
        const char* path;
        bool split;
        const char* head;
        const char* name;
    };
    for (const Case& c : {Case{"dir/sub/file.txt", true, "dir/sub", "file.txt"},
                          Case{"file.txt", false, "file.txt", "file.txt"}, Case{"/a", true, "", "a"}}) {
        VelloFileString path(c.path);
        VelloFileString name;
        EXPECT_EQ(path.splitPath(&name), c.split) << c.path;
        EXPECT_STREQ(path.utf8(), c.head) << c.path;
        EXPECT_STREQ(name.utf8(), c.name) << c.path;
    }
}

TEST(VelloFileStringTest, EightBitPathConvertsAndALaterUTF8AssignmentDropsIt)
{
    VelloFileString path;
    path.setMBCS("caf\x8e/x");  // Mac OS Roman e-acute
    EXPECT_FALSE(path.utf8IsSource());
    EXPECT_STREQ(path.utf8(), "caf\xc3\xa9/x");
    EXPECT_STREQ(path.mbcs(), "caf\x8e/x");
    path.setUTF8("plain");
    EXPECT_TRUE(path.utf8IsSource());
    EXPECT_FALSE(path.hasMBCS());
    EXPECT_STREQ(path.mbcs(), "plain");

    // A UTF-8 path made the other way round answers its 8-bit and UTF-16 forms.
    VelloFileString utf8("caf\xc3\xa9");
    EXPECT_STREQ(utf8.mbcs(), "caf\x8e");
    EXPECT_EQ(std::u16string(utf8.utf16()), u"caf\u00e9");
    VelloFileString copy(utf8);
    EXPECT_TRUE(copy == utf8);
    EXPECT_STREQ(copy.mbcs(), "caf\x8e");

    // Appending keeps the source encoding of the path appended to.
    path.setMBCS("dir");
    path.appendPathComponent(VelloFileString("caf\xc3\xa9"));
    EXPECT_FALSE(path.utf8IsSource());
    EXPECT_STREQ(path.mbcs(), "dir/caf\x8e");
    EXPECT_STREQ(path.utf8(), "dir/caf\xc3\xa9");
}

TEST(VelloFileStringTest, EnsureTrailingCharIgnoresNonPositiveCharacters)
{
    VelloFileString path("a");
    EXPECT_FALSE(path.ensureTrailingChar('\0'));
    EXPECT_FALSE(path.ensureTrailingChar('\xC3'));
    EXPECT_STREQ(path.utf8(), "a");
    EXPECT_TRUE(path.ensureTrailingChar('/'));
    EXPECT_FALSE(path.ensureTrailingChar('/'));
    EXPECT_STREQ(path.utf8(), "a/");
    VelloFileString empty;
    EXPECT_TRUE(empty.ensureTrailingChar('/'));
    EXPECT_STREQ(empty.utf8(), "/");
}

TEST(VelloFileStringTest, SetUTF16StoresUTF8)
{
    VelloFileString path;
    path.setUTF16(u"d\u00e9j\u00e0");
    EXPECT_STREQ(path.utf8(), "d\xc3\xa9j\xc3\xa0");
    path.setUTF16(u"");
    EXPECT_TRUE(path.isEmpty());
}

TEST(TextConvertersTest, VersionRulesOfLoadedText)
{
    const char* roman = "caf\x8e";  // Mac OS Roman bytes, not valid UTF-8
    const char* utf8 = "caf\xc3\xa9";
    EXPECT_EQ(take(toUTF8ForVersion(roman, 5, 6, false)), roman) << "copied below SWF 6";
    EXPECT_EQ(take(toUTF8ForVersion(roman, 6, 6, false)), utf8);
    EXPECT_EQ(take(fromUTF8ForVersion(utf8, 5, false)), roman) << "converted at SWF 5";
    EXPECT_EQ(take(fromUTF8ForVersion(utf8, 6, false)), utf8);
    EXPECT_EQ(toUTF8ForVersion(nullptr, 6, 6, false), nullptr);
    EXPECT_EQ(fromUTF8ForVersion(nullptr, 5, false), nullptr);

    struct Case {
        const char* text;
        int version;
        bool useCodePage;
        std::string expected;
    };
    for (const Case& c : {Case{"plain", 9, true, "plain"}, Case{roman, 5, false, roman}, Case{roman, 9, true, utf8},
                          Case{utf8, 9, false, utf8}}) {
        EXPECT_EQ(take(textToUTF8UseCodepage(c.text, c.version, c.useCodePage)), c.expected)
            << c.version << " " << c.useCodePage;
    }
    EXPECT_EQ(take(textToUTF8UseCodepage(nullptr, 9, false)), "");
    const char units[] = {0, 'A', 0, 'B', 0, 0};
    EXPECT_EQ(take(convertToUTF8(units, 1, false)), "AB");
}

TEST(CharsetTableTest, NamesMapToCodePagesWithoutCase)
{
    CharacterSetHandler handler;
    struct Case {
        const char* name;
        intptr_t codePage;
    };
    for (const Case& c : {Case{"UTF-8", 65001}, Case{"Shift_JIS", 932}, Case{"WINDOWS-1252", 1252}, Case{"utf8", -1},
                          Case{"macintosh", 10000}}) {
        EXPECT_EQ(handler.lookupOrMinusOne(c.name), c.codePage) << c.name;
    }
    EXPECT_EQ(lookupOrMinusOne(nullptr, "utf-8"), -1);
    EXPECT_EQ(handler.table()->numItems(), 458);
    EXPECT_EQ(handler.table()->size(), 960);
    EXPECT_STREQ(handler.findKeyForValue(65001), "unicode-1-1-utf-8");
    EXPECT_EQ(handler.findKeyForValue(99), nullptr);

    std::unique_ptr<VarHashTable> holder;
    destroyCharsetTable(holder);
    createCharsetTable(holder);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(lookupOrMinusOne(holder.get(), "Big5"), 950);
    destroyCharsetTable(holder);
    EXPECT_EQ(holder, nullptr);
}

} // namespace
} // namespace vello
