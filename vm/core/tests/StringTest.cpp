#include "StringTestSupport.h"

#include "vm/core/PrintWriter.h"

#include "memory/GCRoot.h"

#include <limits>

namespace ovrik {
namespace {

using test::u16;
using test::unitsOf;
using StringOps = test::StringTest;

TEST_F(StringOps, SubstringClampsAndSharesTheMaster)
{
    String* s = latin1("hello world");
    struct Case {
        int32_t start;
        int32_t end;
        const char* expected;
    };
    const Case cases[] = {
        {0, 5, "hello"},
        {6, 11, "world"},
        {-3, 2, "he"},   // start clamped to 0
        {9, 99, "ld"},   // end clamped to the length
        {4, 4, ""},
        {7, 3, ""},      // start after end
        {11, 20, ""},
        {-5, -1, ""},
    };
    for (const Case& c : cases) {
        String* sub = s->substring(strings(), c.start, c.end);
        EXPECT_EQ(unitsOf(sub), u16(c.expected)) << c.start << ".." << c.end;
        if (sub->length() > 1) {
            EXPECT_TRUE(sub->isDependent()) << c.start << ".." << c.end;
            EXPECT_EQ(sub->getMasterString(), s) << c.start << ".." << c.end;
        }
    }
    EXPECT_EQ(s->substring(strings(), 0, 11), s);
    EXPECT_EQ(s->substring(strings(), -1, 99), s);
    EXPECT_EQ(s->substring(strings(), 3, 3), strings().emptyString());

    // One unit below 128 comes from the one-character table; others are dependent.
    EXPECT_EQ(s->substring(strings(), 1, 2), strings().oneCharString(u'e'));
    String* w = wide(u"\u4E2Dx");
    String* han = w->substring(strings(), 0, 1);
    EXPECT_TRUE(han->isDependent());
    EXPECT_EQ(unitsOf(han), u"\u4E2D");
    EXPECT_EQ(w->substring(strings(), 1, 2), strings().oneCharString(u'x'));

    // A substring of a dependent String depends on the first master.
    String* world = s->substring(strings(), 6, 11);
    String* orl = world->substring(strings(), 1, 4);
    EXPECT_EQ(orl->getMasterString(), s);
    EXPECT_EQ(unitsOf(orl), u"orl");
}

TEST_F(StringOps, SearchThroughStrings)
{
    String* s = latin1("abcabc");
    String* bc = latin1("bc");
    String* empty = strings().emptyString();
    String* wideBc = wide(u"bc");
    struct Case {
        const char* name;
        int32_t got;
        int32_t expected;
    };
    const Case cases[] = {
        {"indexOf from 0", s->indexOf(bc, 0), 1},
        {"indexOf from 2", s->indexOf(bc, 2), 4},
        {"indexOf past the last", s->indexOf(bc, 5), -1},
        {"indexOf from -1", s->indexOf(bc, -1), 1},
        {"indexOf of a 16-bit pattern", s->indexOf(wideBc, 0), 1},
        {"indexOf empty from 4", s->indexOf(empty, 4), 4},
        {"indexOf empty from 9", s->indexOf(empty, 9), 6},
        {"lastIndexOf to the end", s->lastIndexOf(bc), 4},
        {"lastIndexOf from 3", s->lastIndexOf(bc, 3), 1},
        {"lastIndexOf from 0", s->lastIndexOf(bc, 0), -1},
        {"lastIndexOf from -1", s->lastIndexOf(bc, -1), -1},
        {"indexOfLatin1 in range", s->indexOfLatin1("ca", 0, 6), 2},
        {"indexOfLatin1 cut by the end", s->indexOfLatin1("ca", 0, 3), -1},
        {"indexOfCharCode", s->indexOfCharCode(u'c', 3, 6), 5},
        {"indexOfCharCode absent", s->indexOfCharCode(u'z'), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;

    EXPECT_TRUE(s->matchesLatin1("cab", 3, 2));
    EXPECT_FALSE(s->matchesLatin1("cab", 3, 4));
    EXPECT_TRUE(s->matchesLatin1IgnoreCase("CAB", -1, 2));
    EXPECT_FALSE(s->matchesLatin1IgnoreCase("", 0, 6));
}

TEST_F(StringOps, EqualityAndComparison)
{
    String* abc = latin1("abc");
    String* wideAbc = wide(u"abc");
    EXPECT_TRUE(abc->equals(wideAbc));
    EXPECT_TRUE(wideAbc->equals(abc));
    EXPECT_FALSE(abc->equals(nullptr));
    EXPECT_TRUE(abc->equalsLatin1("abc"));
    EXPECT_TRUE(abc->equalsLatin1("abcdef", 3));
    EXPECT_FALSE(abc->equalsLatin1("ab"));

    String* abd = latin1("abd");
    String* ab = latin1("ab");
    String* xabcx = latin1("xabcx");
    struct Case {
        const char* name;
        int32_t got;
        int32_t expected;
    };
    const Case cases[] = {
        {"same object", abc->compare(*abc), 0},
        {"equal units, other width", abc->compare(*wideAbc), 0},
        {"other orders after", abc->compare(*abd), 1},
        {"other orders before", abd->compare(*abc), -1},
        {"other is a proper prefix", abc->compare(*ab), -1},
        {"this is a proper prefix", ab->compare(*abc), 1},
        {"other is empty", abc->compare(*strings().emptyString()), -1},
        {"both empty", strings().emptyString()->compare(*strings().emptyString()), 0},
        {"range of other equals", abc->compare(*xabcx, 1, 3), 0},
        {"range of other to its end", latin1("bcx")->compare(*xabcx, 2), 0},
        {"range runs short", abc->compare(*xabcx, 3, 3), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST_F(StringOps, ConcatenationWithNullAndEmpty)
{
    String* a = latin1("a");
    String* empty = strings().emptyString();
    struct Case {
        const char* name;
        String* left;
        String* right;
        const char16_t* expected;
    };
    const Case cases[] = {
        {"null left", nullptr, a, u"nulla"},
        {"null right", a, nullptr, u"anull"},
        {"both null", nullptr, nullptr, u"nullnull"},
        {"empty left", empty, a, u"a"},
        {"empty right", a, empty, u"a"},
        {"both empty", empty, empty, u""},
        {"8-bit and 16-bit", a, wide(u"\u4E2D"), u"a\u4E2D"},
        {"16-bit and 8-bit", wide(u"\u4E2D"), a, u"\u4E2Da"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unitsOf(String::append(strings(), c.left, c.right)), c.expected) << c.name;

    // An empty operand gives the other operand itself.
    EXPECT_EQ(String::append(strings(), empty, a), a);
    EXPECT_EQ(String::append(strings(), a, empty), a);
    EXPECT_EQ(String::append(strings(), a, UnitText()), a);
    EXPECT_EQ(unitsOf(String::append(strings(), nullptr, UnitText::latin1("!"))), u"null!");
}

TEST_F(StringOps, AppendExtendsSpareRoomOnlyAtTheUsedEnd)
{
    String* ab = String::createWithCapacity(gc(), "ab", 2, String::Width::k8, true, 16);
    String* abc = String::append(strings(), ab, latin1("c"));
    // The new String reads the same buffer, after the left operand's units.
    EXPECT_EQ(abc->getMasterString(), ab);
    EXPECT_EQ(abc->text().units8(), ab->text().units8());
    EXPECT_EQ(unitsOf(abc), u"abc");
    EXPECT_EQ(unitsOf(ab), u"ab");

    // "ab" no longer ends at the used end: a second append to it must not overwrite "c".
    String* abd = String::append(strings(), ab, latin1("d"));
    EXPECT_NE(abd->text().units8(), ab->text().units8());
    EXPECT_EQ(unitsOf(abd), u"abd");
    EXPECT_EQ(unitsOf(abc), u"abc");

    // The String that does end there keeps extending the same buffer.
    String* abcd = String::append(strings(), abc, latin1("d"));
    EXPECT_EQ(abcd->getMasterString(), ab);
    EXPECT_EQ(unitsOf(abcd), u"abcd");

    // 16-bit units cannot go into an 8-bit buffer; Latin-1 ones can.
    String* wider = String::append(strings(), abcd, wide(u"\u4E2D"));
    EXPECT_TRUE(wider->isWide());
    EXPECT_FALSE(wider->isDependent());
    EXPECT_EQ(unitsOf(wider), u"abcd\u4E2D");
    String* latinTail = String::append(strings(), abcd, wide(u"\u00E9"));
    EXPECT_EQ(latinTail->getMasterString(), ab);
    EXPECT_EQ(unitsOf(latinTail), u"abcd\u00E9");
    EXPECT_FALSE(latinTail->isKnownSevenBit());
    EXPECT_TRUE(abcd->isKnownSevenBit());

    // A repeated append stays correct through many buffers.
    String* s = strings().emptyString();
    std::u16string expected;
    for (int i = 0; i < 1000; ++i) {
        const char16_t unit = char16_t(u'a' + i % 26);
        s = String::append(strings(), s, strings().oneCharString(unit));
        expected += unit;
    }
    EXPECT_EQ(unitsOf(s), expected);
}

TEST_F(StringOps, CaseMappingKeepsTheStringWhenNothingChanges)
{
    String* lower = latin1("abc");
    EXPECT_EQ(lower->toLowerCase(), lower);
    EXPECT_EQ(strings().emptyString()->toUpperCase(), strings().emptyString());
    EXPECT_EQ(unitsOf(lower->toUpperCase()), u"ABC");
    EXPECT_EQ(unitsOf(latin1("MiXeD 1")->toLowerCase()), u"mixed 1");

    // U+00FF upper-cases beyond 8 bits; U+00B5 stays.
    String* yDiaeresis = latin1("\xFF\xB5");
    String* upper = yDiaeresis->toUpperCase();
    EXPECT_TRUE(upper->isWide());
    EXPECT_EQ(unitsOf(upper), u"\u0178\u00B5");
    EXPECT_EQ(unitsOf(wide(u"\u0410\u0411")->toLowerCase()), u"\u0430\u0431");
}

TEST_F(StringOps, IndexRecognitionCachesItsAnswers)
{
    struct Case {
        const char* text;
        bool index;
        uint32_t value;
        bool smallInt;
    };
    const Case cases[] = {
        {"0", true, 0, true},
        {"00", false, 0, false},
        {"01", false, 0, false},
        {"268435455", true, 268435455, true},
        {"268435456", true, 268435456, false},
        {"4294967294", true, 4294967294u, false},
        {"4294967295", false, 0, false},
        {"-1", false, 0, false},
        {"", false, 0, false},
    };
    for (const Case& c : cases) {
        // Twice: the second answer comes from the flags.
        String* s = strings().newStringLatin1(c.text);
        for (int round = 0; round < 2; ++round) {
            uint32_t value = 0;
            EXPECT_EQ(s->parseArrayIndex(value), c.index) << c.text << " round " << round;
            if (c.index) {
                EXPECT_EQ(value, c.value) << c.text << " round " << round;
            }
            const Atom a = s->toSmallIntAtom();
            EXPECT_EQ(a != 0, c.smallInt) << c.text << " round " << round;
            if (c.smallInt) {
                EXPECT_EQ(atomGetInt(a), int32_t(c.value)) << c.text << " round " << round;
            }
        }
    }

    // A dependent String answers the same without caching a value in its master word.
    String* holder = latin1("x12345");
    String* digits = holder->substring(strings(), 1, 6);
    uint32_t value = 0;
    EXPECT_TRUE(digits->parseArrayIndex(value));
    EXPECT_EQ(value, 12345u);
    EXPECT_EQ(atomGetInt(digits->toSmallIntAtom()), 12345);
    EXPECT_EQ(digits->getMasterString(), holder);
    EXPECT_EQ(digits->flags() & (String::kIsArrayIndex | String::kIsSmallInt), 0u);
}

TEST_F(StringOps, MakeIndependentCopiesAndLetsTheMasterGo)
{
    String* master = latin1("master text");
    String* sub = master->substring(strings(), 7, 11);
    ASSERT_TRUE(sub->isDependent());
    sub->makeIndependent();
    EXPECT_FALSE(sub->isDependent());
    EXPECT_EQ(sub->getMasterString(), nullptr);
    EXPECT_EQ(unitsOf(sub), u"text");
    EXPECT_EQ(Gelmo::GC::getGC(sub->text().units8()), gc());
    EXPECT_NE(gc()->findObjectStart(sub->text().units8()), gc()->findObjectStart(master->text().units8()));
}

// Makes a dependent String whose master nothing else refers to.
__attribute__((noinline)) String* dependentOfFreshMaster(StringTable& strings)
{
    String* master = strings.newStringLatin1("only the dependent holds its master");
    return master->substring(strings, 5, 18);
}

TEST_F(StringOps, ADependentKeepsItsMasterThroughACollection)
{
    String* sub = dependentOfFreshMaster(strings());
    Gelmo::GCRoot root(gc(), &sub, sizeof sub);
    test::collectWithCleanStack(gc());
    String* master = sub->getMasterString();
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(gc()->findObjectStart(master), master);
    EXPECT_NE(gc()->findObjectStart(master->text().units8()), nullptr);
    EXPECT_EQ(unitsOf(sub), u"the dependent");
}

TEST_F(StringOps, SizesThatCannotBeRepresentedAbortAsTooLarge)
{
    struct Case {
        const char* name;
        int32_t length;
        String::Width width;
        int32_t extra;
    };
    const Case cases[] = {
        {"negative length", -1, String::Width::k8, 0},
        {"negative extra", 1, String::Width::k8, -1},
        {"16-bit bytes beyond 32 bits", std::numeric_limits<int32_t>::max(), String::Width::k16, 2},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(String::createWithCapacity(gc(), nullptr, c.length, c.width, false, c.extra),
                     "Implementation limit exceeded: attempting to allocate too-large object")
            << c.name;
    }
}

TEST_F(StringOps, PrintWritesUtf8AndNull)
{
    StringBuffer sb;
    String::print(wide(u"\u00E9\u4E2D"), sb);
    String::print(nullptr, sb);
    EXPECT_EQ(sb.view(), "\xC3\xA9\xE4\xB8\xAD(null)");
}

} // namespace
} // namespace ovrik
