#include "player/core/StringRep16.h"

#include "player/core/CString.h"
#include "player/core/TextBuilder16.h"
#include "player/core/VelloString.h"
#include "player/host/CorePlayer.h"

#include "memory/GC.h"
#include "testsupport/ProcessHeapTest.h"
#include "vm/core/String.h"
#include "vm/core/StringTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vello;

class StringRep16Test : public test::ProcessHeapTest {
protected:
    StringRep16Test()
    {
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_player = std::make_unique<CorePlayer>(m_gc.get());
    }
    ~StringRep16Test() override
    {
        setNumberToText(nullptr);
        m_player.reset();
        m_gc.reset();
    }

    StringRep16* rep(std::u16string_view units, uint8_t codePage = StringRep16::kCodePageUnicode)
    {
        return StringRep16::create(m_gc.get(), units.data(), int32_t(units.size()), codePage);
    }
    static std::u16string unitsOf(StringRep16* s) { return std::u16string(s->buffer(), size_t(s->length())); }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<CorePlayer> m_player;
};

TEST_F(StringRep16Test, AppendsChainAndFlattenOnce)
{
    StringRep16* text = rep(u"ab");
    StringRep16::concat(text, rep(u"c"));
    StringRep16::concat(text, rep(u"d"));
    EXPECT_EQ(text->length(), 4);
    int nodes = 0;
    for (StringRep16* node = text; node; node = node->link())
        ++nodes;
    EXPECT_EQ(nodes, 3);

    EXPECT_EQ(text->charCodeAt(0), 'a');
    EXPECT_TRUE(text->isFlat());
    const char16_t* flat = text->buffer();
    EXPECT_EQ(std::u16string(flat), u"abcd");
    EXPECT_EQ(text->charCodeAt(3), 'd');
    EXPECT_EQ(text->buffer(), flat) << "a second read copies nothing";

    // An empty handle takes the appended representation itself; an empty one changes
    // nothing.
    StringRep16* handle = m_player->emptyString();
    StringRep16* other = rep(u"xy");
    StringRep16::concat(handle, other);
    EXPECT_EQ(handle, other);
    StringRep16::concat(handle, m_player->emptyString());
    EXPECT_EQ(handle, other);

    // A chain survives a collection while the stack holds its head.
    StringRep16* kept = rep(u"12");
    StringRep16::concat(kept, rep(u"34"));
    m_gc->collect();
    EXPECT_EQ(unitsOf(kept), u"1234");

    TextBuilder16 builder(1);
    builder.appendString(text);
    EXPECT_EQ(std::u16string(builder.units()), u"abcd");
}

TEST_F(StringRep16Test, CharacterCodesAndComparisons)
{
    StringRep16* unicode = rep(u"abc");
    StringRep16* legacy = rep(u"abc", StringRep16::kCodePageMultiByte);
    EXPECT_TRUE(std::isnan(unicode->charCodeAt(5)));
    EXPECT_EQ(legacy->charCodeAt(5), 0);
    EXPECT_TRUE(std::isnan(legacy->charCodeAt(-1)));
    EXPECT_EQ(rep(u"\uFFFF")->charCodeAt(0), 65535);

    StringRep16* empty = m_player->emptyString();
    struct Case {
        const char* name;
        StringRep16* a;
        StringRep16* b;
        int sign;
    };
    const std::vector<Case> cases = {
        {"empty against non-empty", empty, unicode, 1},
        {"non-empty against empty", unicode, empty, -1},
        {"both empty", empty, rep(u""), 0},
        {"ASCII texts of different code pages", unicode, legacy, 0},
        {"non-ASCII texts of different code pages", rep(u"\u00E9"), rep(u"\u00E9", 1), 1},
        {"same code page orders by units", rep(u"ab"), rep(u"ac"), -1},
        {"against null: the length", unicode, nullptr, 1},
    };
    for (const Case& c : cases) {
        const int result = StringRep16::compare(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.name;
    }
    EXPECT_TRUE(StringRep16::equals(unicode, legacy));

    EXPECT_EQ(StringRep16::compareWithUnits(unicode, u"abc", 1), 0);
    EXPECT_EQ(StringRep16::compareWithUnits(unicode, nullptr, 0), -1);
    EXPECT_EQ(StringRep16::compareWithUnits(unicode, unicode->buffer(), 0), 0);
    EXPECT_EQ(StringRep16::compareWithUnits(rep(u"\u00E9"), u"\u00E9", 1), 1);
}

TEST_F(StringRep16Test, SearchesPrefixesAndSubstrings)
{
    EXPECT_EQ(StringRep16::indexOfUnit(rep(u"a=b"), u'=', 0), 1);
    EXPECT_EQ(StringRep16::indexOfUnit(rep(u"ab="), u'=', 0), -1);
    EXPECT_EQ(StringRep16::indexOfUnit(rep(u"a=b=c"), u'=', 2), 1);

    struct Prefix {
        const char16_t* text;
        const char* prefix;
        bool agrees;
    };
    for (const Prefix& c : std::vector<Prefix>{{u"ab", "abc", true},
                                               {u"abc", "ab", true},
                                               {u"ax", "ab", false},
                                               {u"\u00E9", "\xE9", false}})
        EXPECT_EQ(StringRep16::agreesWithPrefix(rep(c.text), c.prefix), c.agrees) << c.prefix;

    StringRep16* hello = rep(u"hello");
    struct Sub {
        int32_t start;
        int32_t end;
        std::u16string units;
    };
    for (const Sub& c : std::vector<Sub>{{1, 3, u"el"}, {2, -1, u"llo"}, {3, 3, u""}, {5, -1, u""}, {4, 2, u""},
                                         {-1, 2, u""}, {3, 99, u"lo"}}) {
        StringRep16* sub = StringRep16::substring(*m_player, hello, c.start, c.end);
        EXPECT_EQ(unitsOf(sub), c.units) << c.start << ".." << c.end;
        if (c.units.empty()) {
            EXPECT_EQ(sub, m_player->emptyString());
        }
    }

    EXPECT_TRUE(StringRep16::substringEquals(hello, 1, 3, rep(u"el")));
    EXPECT_FALSE(StringRep16::substringEquals(hello, 1, 3, rep(u"ex")));
    EXPECT_TRUE(StringRep16::substringEquals(hello, 2, -1, rep(u"llo")));
    EXPECT_TRUE(StringRep16::substringEquals(hello, 2, 2, m_player->emptyString()));
    EXPECT_FALSE(StringRep16::substringEquals(hello, 2, 2, rep(u"l")));
    // With a code page on one side the pieces compare as texts: ASCII still agrees.
    EXPECT_TRUE(StringRep16::substringEquals(hello, 0, 2, rep(u"he", 1)));
    EXPECT_FALSE(StringRep16::substringEquals(rep(u"\u00E9t\u00E9"), 0, 1, rep(u"\u00E9", 1)));
}

TEST_F(StringRep16Test, FromCStringFollowsTheSwfVersion)
{
    StringRep16* old = StringRep16::fromCString(*m_player, "\xC3\xA9", 5);
    EXPECT_EQ(unitsOf(old), u"\x00C3\x00A9");
    EXPECT_EQ(old->codePage(), 1);
    char* back = old->toCString();
    EXPECT_STREQ(back, "\xC3\xA9");
    freeCString(back);

    StringRep16* modern = StringRep16::fromCString(*m_player, "\xC3\xA9", 6);
    EXPECT_EQ(unitsOf(modern), u"\u00E9");
    EXPECT_EQ(modern->codePage(), 0);
    char* utf8 = modern->toCString();
    EXPECT_STREQ(utf8, "\xC3\xA9");
    freeCString(utf8);

    // A truncated final sequence is dropped; a long text takes the heap area.
    EXPECT_EQ(unitsOf(StringRep16::fromCString(*m_player, "ab\xE2\x82", 6)), u"ab");
    const std::string longText = std::string(300, 'x') + "\xE4\xB8\xAD";
    EXPECT_EQ(unitsOf(StringRep16::fromCString(*m_player, longText.c_str(), 8)),
              std::u16string(300, u'x') + u"\u4E2D");
    EXPECT_EQ(StringRep16::fromCString(*m_player, "", 8), m_player->emptyString());
    EXPECT_EQ(StringRep16::fromCString(*m_player, nullptr, 8), m_player->emptyString());

    EXPECT_EQ(StringRep16::fromUTF16(*m_player, u"abc", 2, 5)->codePage(), 1);
    EXPECT_EQ(unitsOf(StringRep16::fromUTF16(*m_player, u"abc", 2, 5)), u"ab");
    EXPECT_EQ(unitsOf(StringRep16::fromUTF16(*m_player, u"abc", 6)), u"abc");

    ovrik::StringTable strings(m_gc.get());
    EXPECT_EQ(unitsOf(StringRep16::fromString(*m_player, strings.newStringUTF16(u"x\u4E2D"))), u"x\u4E2D");
    EXPECT_EQ(StringRep16::fromString(*m_player, nullptr), m_player->emptyString());
    EXPECT_EQ(StringRep16::fromString(*m_player, strings.emptyString()), m_player->emptyString());
}

TEST_F(StringRep16Test, CaseConversionAndCachedUtf8)
{
    StringRep16* mixed = rep(u"AbC\u00C9\u0416Z", 1);
    StringRep16* lower = StringRep16::toLowerCase(mixed);
    EXPECT_EQ(unitsOf(lower), u"abc\u00E9\u0436z");
    EXPECT_EQ(lower->codePage(), 1);
    EXPECT_EQ(unitsOf(mixed), u"AbC\u00C9\u0416Z") << "the source is unchanged";
    EXPECT_EQ(unitsOf(StringRep16::toUpperCase(lower)), u"ABC\u00C9\u0416Z");
    EXPECT_EQ(StringRep16::toLowerCase(m_player->emptyString()), m_player->emptyString());

    StringRep16* text = rep(u"\u00E9t\u00E9");
    char* first = text->toUTF8CString();
    char* second = text->toUTF8CString();
    EXPECT_STREQ(first, "\xC3\xA9t\xC3\xA9");
    EXPECT_STREQ(second, first);
    EXPECT_NE(second, first) << "each request is a new copy";
    freeCString(first);
    freeCString(second);
    EXPECT_EQ(m_player->emptyString()->toUTF8CString(), nullptr);
    EXPECT_EQ(m_player->emptyString()->toCString(), nullptr);
}

} // namespace
