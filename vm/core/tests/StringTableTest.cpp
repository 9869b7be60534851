#include "StringTestSupport.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/PrintWriter.h"

#include "memory/GCRoot.h"

#include <cmath>
#include <limits>
#include <string>

namespace ovrik {
namespace {

using test::u16;
using test::unitsOf;
using StringTableTest = test::StringTest;

TEST_F(StringTableTest, Utf8TextTakesTheNarrowestWidth)
{
    struct Case {
        const char* name;
        std::string bytes;
        Utf8Decoding decoding;
        bool made;
        std::u16string units;
        bool wide;
    };
    const Case cases[] = {
        {"ASCII", "abc", Utf8Decoding::Strict, true, u"abc", false},
        {"U+00E9 stored 8-bit", "caf\xC3\xA9", Utf8Decoding::Strict, true, u"caf\u00E9", false},
        {"U+4E2D stored 16-bit", "\xE4\xB8\xAD", Utf8Decoding::Strict, true, u"\u4E2D", true},
        {"surrogate pair", "\xF0\x9F\x98\x80", Utf8Decoding::Strict, true, u"\xD83D\xDE00", true},
        {"invalid, strict", "a\xFF", Utf8Decoding::Strict, false, u"", false},
        {"invalid, lenient", "a\xFF", Utf8Decoding::Lenient, true, u"a\u00FF", false},
        {"truncated, strict", "\xE4\xB8", Utf8Decoding::Strict, false, u"", false},
        {"truncated, lenient", "\xE4\xB8", Utf8Decoding::Lenient, true, u"\u00E4\u00B8", false},
        {"overlong, strict", "\xC0\x80", Utf8Decoding::Strict, false, u"", false},
    };
    for (const Case& c : cases) {
        String* s = strings().newStringUTF8(c.bytes.data(), int32_t(c.bytes.size()), c.decoding);
        ASSERT_EQ(s != nullptr, c.made) << c.name;
        if (!s)
            continue;
        EXPECT_EQ(unitsOf(s), c.units) << c.name;
        EXPECT_EQ(s->isWide(), c.wide) << c.name;
        // Interning the text (seven-bit text takes a path of its own) gives a String
        // of the same units and kind.
        String* interned = strings().internStringUTF8(c.bytes.data(), int32_t(c.bytes.size()), c.decoding);
        ASSERT_NE(interned, nullptr) << c.name;
        EXPECT_TRUE(interned->isInterned()) << c.name;
        EXPECT_EQ(unitsOf(interned), c.units) << c.name;
        EXPECT_EQ(interned->isWide(), c.wide) << c.name;
        EXPECT_EQ(interned->isKnownSevenBit(), s->isKnownSevenBit()) << c.name;
        EXPECT_EQ(strings().internStringUTF16(c.units.data(), int32_t(c.units.size())), interned) << c.name;
    }
    // -1 reads up to the first zero byte; a null text is the empty String.
    EXPECT_EQ(unitsOf(strings().newStringUTF8("ab\0cd", -1)), u"ab");
    EXPECT_EQ(strings().newStringUTF8(nullptr), strings().emptyString());
    EXPECT_TRUE(strings().newStringUTF8("7-bit")->isKnownSevenBit());
}

TEST_F(StringTableTest, Utf16TextNarrowsWhenItCan)
{
    String* narrow = strings().newStringUTF16(u"caf\u00E9");
    EXPECT_FALSE(narrow->isWide());
    EXPECT_EQ(unitsOf(narrow), u"caf\u00E9");
    String* wide = strings().newStringUTF16(u"\u0100", 1);
    EXPECT_TRUE(wide->isWide());

    const char16_t bigEndianAb[] = {0x6100, 0x6200};
    EXPECT_EQ(unitsOf(strings().newStringUTF16WithOrder(false, bigEndianAb, 2)), u"ab");
    const char16_t littleEndianAb[] = {u'a', u'b'};
    EXPECT_EQ(unitsOf(strings().newStringUTF16WithOrder(true, littleEndianAb, 2)), u"ab");
    EXPECT_EQ(strings().newStringUTF16WithOrder(true, littleEndianAb, 0), strings().emptyString());
}

TEST_F(StringTableTest, StaticTextIsNotCopied)
{
    static const char kText[] = "static text";
    String* s = strings().newStaticStringLatin1(kText);
    EXPECT_EQ(reinterpret_cast<const char*>(s->text().units8()), kText);
    EXPECT_TRUE(s->hasStaticBuffer());
    EXPECT_EQ(s->length(), 11);
}

TEST_F(StringTableTest, EightAndSixteenBitTextInternToOneObject)
{
    String* narrow = latin1("abc");
    String* wide = String::createWithCapacity(gc(), u"abc", 3, String::Width::k16, false, 0);
    String* first = strings().internString(narrow);
    EXPECT_EQ(first, narrow);
    EXPECT_TRUE(narrow->isInterned());
    EXPECT_EQ(strings().internString(wide), narrow);
    EXPECT_FALSE(wide->isInterned());
    EXPECT_EQ(strings().internStringLatin1("abc"), narrow);
    EXPECT_EQ(strings().internStringUTF16(u"abc"), narrow);
    EXPECT_EQ(strings().internStringUTF8("abc"), narrow);
    EXPECT_EQ(strings().findString(UnitText::latin1("abc")), narrow);
    EXPECT_EQ(strings().findStringUTF8("abc"), narrow);
    EXPECT_EQ(strings().internConstantString("abc"), narrow);
}

TEST_F(StringTableTest, InterningADependentStringMakesThatObjectIndependent)
{
    String* master = latin1("the quick fox");
    String* quick = master->substring(strings(), 4, 9);
    ASSERT_EQ(quick->getMasterString(), master);
    EXPECT_EQ(strings().internString(quick), quick);
    EXPECT_TRUE(quick->isInterned());
    EXPECT_FALSE(quick->isDependent());
    EXPECT_EQ(quick->getMasterString(), nullptr);
    // Its units now lie in a buffer of its own, outside the master's.
    const void* ownBuffer = gc()->findObjectStart(quick->text().units8());
    EXPECT_NE(ownBuffer, nullptr);
    EXPECT_NE(ownBuffer, gc()->findObjectStart(master->text().units8()));
    EXPECT_EQ(unitsOf(quick), u"quick");
    EXPECT_EQ(strings().internStringLatin1("quick"), quick);
}

TEST_F(StringTableTest, InternedNumbersAtomsAndRanges)
{
    EXPECT_EQ(unitsOf(strings().internUint32(4294967295u)), u"4294967295");
    EXPECT_EQ(strings().internUint32(7), strings().oneCharString(u'7'));
    EXPECT_EQ(strings().internUint32(123), strings().internStringLatin1("123"));
    EXPECT_EQ(unitsOf(strings().internInt(std::numeric_limits<int32_t>::min())), u"-2147483648");

    struct Case {
        const char* name;
        Atom atom;
        const char* expected;
    };
    const Case cases[] = {
        {"null object", nullObjectAtom, "null"},
        {"null string", nullStringAtom, "null"},
        {"undefined", undefinedAtom, "undefined"},
        {"true", trueAtom, "true"},
        {"false", falseAtom, "false"},
        {"int", makeIntAtom(-42), "-42"},
        {"double", allocDoubleAtom(gc(), 0.5), "0.5"},
        {"integral double", allocDoubleAtom(gc(), 1e21), "1e+21"},
        {"negative zero", allocDoubleAtom(gc(), -0.0), "0"},
        {"NaN", allocDoubleAtom(gc(), std::nan("")), "NaN"},
        {"string", stringAtom(latin1("name")), "name"},
    };
    for (const Case& c : cases) {
        String* s = strings().internAtom(c.atom);
        EXPECT_TRUE(s->isInterned()) << c.name;
        EXPECT_EQ(unitsOf(s), u16(c.expected)) << c.name;
        EXPECT_EQ(s, strings().internStringLatin1(c.expected)) << c.name;
    }

    String* text = latin1("prefix.name");
    String* name = strings().internSubstring(text, 7, 11);
    EXPECT_EQ(unitsOf(name), u"name");
    EXPECT_FALSE(name->isDependent());
    EXPECT_EQ(strings().internSubstring(text, 7, 99), name);
    EXPECT_EQ(strings().internSubstring(text, 5, 2), strings().emptyString());
}

TEST_F(StringTableTest, FindNeverCreates)
{
    const uint32_t live = strings().liveCount();
    EXPECT_EQ(strings().findStringUTF8("never interned"), nullptr);
    EXPECT_EQ(strings().findStringUTF8("\xE4\xB8\xAD"), nullptr);
    EXPECT_EQ(strings().liveCount(), live);
    String* han = strings().internStringUTF8("\xE4\xB8\xAD");
    EXPECT_EQ(strings().findStringUTF8("\xE4\xB8\xAD"), han);
    EXPECT_EQ(strings().liveCount(), live + 1);
    // Strict decoding refuses what lenient decoding reads as Latin-1.
    EXPECT_EQ(strings().internStringUTF8("\xFF", -1, Utf8Decoding::Strict), nullptr);
    EXPECT_EQ(unitsOf(strings().internStringUTF8("\xFF")), u"\u00FF");
}

TEST_F(StringTableTest, ConstantsAreInternedAndShared)
{
    EXPECT_EQ(strings().emptyString()->length(), 0);
    EXPECT_TRUE(strings().emptyString()->isInterned());
    EXPECT_EQ(strings().internStringLatin1(""), strings().emptyString());
    EXPECT_EQ(strings().internConstantString("null"), strings().nullString());
    for (char16_t unit = 0; unit < StringTable::kOneCharStrings; ++unit) {
        String* s = strings().oneCharString(unit);
        ASSERT_EQ(s->length(), 1) << int(unit);
        EXPECT_EQ(s->charCodeAt(0), unit) << int(unit);
        EXPECT_TRUE(s->isInterned()) << int(unit);
    }
    EXPECT_EQ(strings().internStringUTF16(u"A"), strings().oneCharString(u'A'));
    EXPECT_EQ(strings().uintToString(5), strings().oneCharString(u'5'));
    EXPECT_EQ(unitsOf(strings().intToString(-17)), u"-17");
    EXPECT_EQ(unitsOf(strings().doubleToString(2.5)), u"2.5");
}

// Interns a String in a frame of its own, so that no word of the test's frames points
// at it.
__attribute__((noinline)) void internUnreferenced(StringTable& strings, const char* text)
{
    strings.internString(strings.newStringLatin1(text));
}

TEST_F(StringTableTest, UnreferencedInternedStringsAreDroppedAtCollection)
{
    const uint32_t constants = strings().liveCount();
    internUnreferenced(strings(), "transient one");
    internUnreferenced(strings(), "transient two");
    // Held through a root: it must stay interned.
    String* kept = strings().internStringLatin1("kept by a root");
    Gelmo::GCRoot root(gc(), &kept, sizeof kept);
    EXPECT_EQ(strings().liveCount(), constants + 3);

    test::collectWithCleanStack(gc());

    EXPECT_EQ(strings().liveCount(), constants + 1);
    EXPECT_EQ(strings().deletedCount(), 2u);
    EXPECT_EQ(strings().findString(UnitText::latin1("transient one")), nullptr);
    EXPECT_EQ(strings().internStringLatin1("kept by a root"), kept);
    // The constants survive whatever refers to them.
    EXPECT_EQ(unitsOf(strings().nullString()), u"null");
    EXPECT_EQ(strings().findString(UnitText::latin1("z")), strings().oneCharString(u'z'));

    // Interned again, the text probes the same chain and takes a deleted slot on it
    // instead of using up an empty one.
    String* again = strings().internStringLatin1("transient one");
    EXPECT_EQ(unitsOf(again), u"transient one");
    EXPECT_EQ(strings().liveCount() + strings().deletedCount(), constants + 3);
}

// Makes Strings in a frame of their own and answers only weak references to them.
struct ReapSubjects {
    Gelmo::GCWeakRef* unreferenced;
    Gelmo::GCWeakRef* interned;
    Gelmo::GCWeakRef* masterOfHeld;
};
__attribute__((noinline)) ReapSubjects makeReapSubjects(StringTable& strings, String** held)
{
    Gelmo::GC* gc = strings.gc();
    String* unreferenced = strings.newStringLatin1("nobody holds this");
    String* interned = strings.internStringLatin1("only the table holds this");
    String* master = strings.newStringLatin1("a master kept by its dependent");
    *held = master->substring(strings, 2, 8);
    return {gc->weakRefFor(unreferenced), gc->weakRefFor(interned), gc->weakRefFor(master)};
}

// Read a weak reference's String in a frame of their own, so that the test's frame
// keeps no copy of its address.
__attribute__((noinline)) uint32_t refCountOf(Gelmo::GCWeakRef* ref)
{
    return static_cast<String*>(ref->get())->refCount();
}

__attribute__((noinline)) bool isAlive(Gelmo::GCWeakRef* ref)
{
    return ref->get() != nullptr;
}

TEST_F(StringTableTest, ReapsFreeUncountedStringsOnly)
{
    String* held = nullptr;
    Gelmo::GCRoot root(gc(), &held, sizeof held);
    const ReapSubjects subjects = makeReapSubjects(strings(), &held);
    EXPECT_EQ(refCountOf(subjects.masterOfHeld), 1u); // the dependent's
    EXPECT_EQ(refCountOf(subjects.interned), 1u);     // the table's

    test::reapWithCleanStack(gc());

    EXPECT_FALSE(isAlive(subjects.unreferenced));
    EXPECT_TRUE(isAlive(subjects.interned));
    EXPECT_TRUE(isAlive(subjects.masterOfHeld));
    EXPECT_EQ(test::unitsOf(held), u"master");

    // Once the dependent has its own units, nothing counts the master any more.
    held->makeIndependent();
    EXPECT_EQ(refCountOf(subjects.masterOfHeld), 0u);
    test::reapWithCleanStack(gc());
    EXPECT_FALSE(isAlive(subjects.masterOfHeld));
    EXPECT_EQ(test::unitsOf(held), u"master");
}

TEST_F(StringTableTest, TheTableGrowsAndKeepsEveryEntry)
{
    const uint32_t initialCapacity = strings().capacity();
    std::vector<String*> interned;
    for (uint32_t i = 0; i < initialCapacity * 2; ++i)
        interned.push_back(strings().internUint32(1000 + i));
    EXPECT_GT(strings().capacity(), initialCapacity);
    for (uint32_t i = 0; i < interned.size(); ++i)
        ASSERT_EQ(strings().internUint32(1000 + i), interned[i]) << i;
    Gelmo::GCRoot root(gc(), interned.data(), interned.size() * sizeof(String*));
    test::collectWithCleanStack(gc());
    for (uint32_t i = 0; i < interned.size(); ++i)
        ASSERT_EQ(strings().findString(interned[i]->text()), interned[i]) << i;
}

TEST_F(StringTableTest, ChurnThroughManyCollectionsKeepsTheTableSound)
{
    // Enough garbage to run the collector many times while the table keeps changing.
    String* held = strings().internStringLatin1("held throughout");
    Gelmo::GCRoot root(gc(), &held, sizeof held);
    char text[32];
    for (int i = 0; i < 200000; ++i) {
        const int length = snprintf(text, sizeof text, "churn%d", i);
        String* s = strings().internStringLatin1(text, length);
        ASSERT_EQ(s->length(), length) << text;
        ASSERT_TRUE(s->equalsLatin1(text, length)) << text;
    }
    EXPECT_EQ(strings().internStringLatin1("held throughout"), held);
    EXPECT_LT(strings().liveCount(), 200000u);
}

TEST_F(StringTableTest, OutputStreamTextBecomesAString)
{
    StringBuffer sb;
    sb.writeCString("caf");
    sb.writeChar(0xE9);
    String* s = sb.stream().toString(strings());
    EXPECT_EQ(unitsOf(s), u"caf\u00E9");
    EXPECT_FALSE(s->isWide());
}

TEST_F(StringTableTest, FormatPWithStringsAndANullArgument)
{
    String* name = latin1("x");
    String* type = strings().newStringUTF8("\xE4\xB8\xAD");
    struct Case {
        const char* format;
        String* a1;
        String* a2;
        String* a3;
        const char* expected;
    };
    const Case cases[] = {
        {"Type %1 is not %2.", name, type, nullptr, "Type x is not \xE4\xB8\xAD."},
        {"Type %1 is not %2.", name, nullptr, nullptr, "Type x is not ."},
        {"%3/%2/%1", nullptr, nullptr, name, "x//"},
    };
    for (const Case& c : cases) {
        StringBuffer sb;
        sb.formatP(c.format, c.a1, c.a2, c.a3);
        EXPECT_EQ(sb.view(), c.expected) << c.format;
    }
    StringBuffer sb;
    sb.writeString(nullptr);
    EXPECT_EQ(sb.view(), "(null)");
}

} // namespace
} // namespace ovrik
