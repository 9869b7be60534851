// Device-font names and the locale fallback lists: the family table, character groups,
// the installed lists and the order in which the iterator asks for fonts.
#include "text/layout/FallbackTable.h"

#include "text/layout/CharacterProperties.h"
#include "text/layout/CoreServices.h"
#include "text/layout/FamilyNames.h"
#include "text/layout/Locale.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cts {
namespace {

TEST(FamilyNames, FamiliesNameTheirStyledFaces)
{
    const struct {
        const char* family;
        bool bold;
        bool italic;
        const char* expected;
    } cases[] = {
        {"Arial", true, true, "Arial-BoldItalicMT"},
        {"Arial", false, false, "ArialMT"},
        {"Arial", false, true, "Arial-ItalicMT"},
        {"Heiti TC", false, true, nullptr},
        {"Heiti TC", true, false, "STHeitiTC-Medium"},
        {"American Typewriter", false, false, "AmericanTypewriter"},
        {"Verdana", true, true, "Verdana-BoldItalic"},
        {"Trebuchet MS", true, true, "Trebuchet-BoldItalic"},
        {"arial", false, false, nullptr},
        {"Arial ", false, false, nullptr},
        {"Ari", false, false, nullptr},
        {"", false, false, nullptr},
    };
    for (const auto& c : cases) {
        const char* got = lookupPostScriptName(c.family, c.bold, c.italic);
        EXPECT_EQ(got ? std::string(got) : std::string("(none)"), c.expected ? c.expected : "(none)")
            << c.family << " " << c.bold << c.italic;
    }
    EXPECT_STREQ(postScriptNameOrFamily("Heiti TC", false, true), "Heiti TC");
    EXPECT_STREQ(postScriptNameOrFamily("Georgia", true, false), "Georgia-Bold");
}

TEST(FallbackTable, CharactersFallIntoTheirGroups)
{
    const struct {
        uint32_t cp;
        uint32_t group;
    } cases[] = {{'A', 0}, {0x36F, 0}, {0x3B1, 1}, {0x416, 2}, {0x5D0, 5}, {0x627, 6}, {0xFB50, 6},
                 {0xE01, 20}, {0xE81, 21}, {0x2014, 44}, {0x2122, 45}, {0x2192, 46}, {0x2211, 47},
                 {0x2440, 48}, {0x2E80, 52}, {0x2F00, 53}, {0x3001, 55}, {0xFF01, 55}, {0x3042, 56},
                 {0x30A2, 56}, {0x3105, 57}, {0x3190, 58}, {0x2460, 60}, {0x4E00, 61}, {0xF900, 61},
                 {0x20000, 96}, {0x10FFFF, 96}, {0x0530, kCharGroupNone}, {0xAC00, kCharGroupNone}};
    for (const auto& c : cases)
        EXPECT_EQ(charGroup(c.cp), c.group) << std::hex << c.cp;
}

// Records every name the iterator asks the services for; no font exists.
struct RequestLog {
    std::vector<std::string> names;
};

RequestLog* g_log = nullptr;

Font* recordRequest(DeviceFontCache*, ErrorCell*, const uint16_t* name, uint32_t count, bool, bool)
{
    std::string text;
    for (uint32_t i = 0; i < count; ++i)
        text.push_back(static_cast<char>(name[i]));
    g_log->names.push_back(text);
    return nullptr;
}

class FallbackTableTest : public vello::test::ProcessHeapTest {
protected:
    void SetUp() override
    {
        vello::test::ProcessHeapTest::SetUp();
        m_allocator = sizeClassAllocator();
        m_services.fontRequest = recordRequest;
        g_log = &m_log;
        m_table = FallbackTable::create(&m_allocator, &m_err, &m_services);
        ASSERT_NE(m_table, nullptr);
        installFallbacks(m_table, &m_err);
        ASSERT_EQ(m_err, 0u);
    }
    void TearDown() override
    {
        FallbackTable::destroy(m_table);
        g_log = nullptr;
        vello::test::ProcessHeapTest::TearDown();
    }

    std::vector<std::string> asked(uint32_t cp, const char* locale)
    {
        m_log.names.clear();
        FallbackIterator* it = FallbackIterator::open(m_table, scriptCode(cp), cp, findLocale(locale), &m_err);
        EXPECT_NE(it, nullptr);
        while (it && it->hasMore())
            EXPECT_EQ(it->next(&m_err), nullptr);
        FallbackIterator::close(it);
        return m_log.names;
    }

    Allocator m_allocator{};
    ErrorCell m_err = 0;
    CoreServices m_services;
    RequestLog m_log;
    FallbackTable* m_table = nullptr;
};

using Names = std::vector<std::string>;
const char* const kHiragino = "Hiragino Kaku Gothic ProN";
const char* const kTimes = "Times New Roman";

TEST_F(FallbackTableTest, TheIteratorWalksTheLocaleChainOverScriptThenGroup)
{
    const struct {
        const char* what;
        uint32_t cp;
        const char* locale;
        Names expected;
    } cases[] = {
        {"an ideograph in Japanese", 0x4E00, "ja",
         {kHiragino, "Heiti J", kTimes, "Heiti TC", "Heiti SC", kHiragino}},
        {"an ideograph in Taiwan", 0x4E00, "zh_TW", {"Heiti TC", kTimes, "Heiti TC", "Heiti SC", kHiragino}},
        {"an ideograph in an unlisted locale", 0x4E00, "fr", {kTimes, "Heiti TC", "Heiti SC", kHiragino}},
        {"Latin by script, then by group", 'A', "en", {kTimes, kTimes}},
        {"Thai", 0xE01, "th", {"Thonburi", "Arial Unicode MS", "Thonburi", "Arial Unicode MS"}},
        {"Hangul by script only", 0xAC00, "ko", {"AppleGothic", kTimes}},
        {"Arabic appends the wide font", 0x627, "ar", {kTimes, kTimes, "Arial Unicode MS"}},
        {"Bopomofo in mainland China", 0x3105, "zh_CN", {"Heiti SC", "Heiti TC"}},
        {"Korean punctuation", 0x2014, "ko",
         {"AppleGothic", "Heiti K", kTimes, "Heiti TC", "Heiti SC", kHiragino, "Arial Unicode MS"}},
        {"a character no list covers", 0x0531, "hy", {"Arial Unicode MS"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(asked(c.cp, c.locale), c.expected) << c.what;
    EXPECT_EQ(m_err, 0u);
}

TEST_F(FallbackTableTest, NodesAreNewestFirstAndEntriesInOrder)
{
    const LocaleRecord* french = findLocale("fr");
    m_table->addForScript(&m_err, kScriptLatin, french, "One");
    m_table->addForScript(&m_err, kScriptLatin, french, "Two");
    m_table->addForScript(&m_err, 200, french, "Ignored");
    ASSERT_EQ(m_err, 0u);
    const FallbackNode* head = m_table->byScript[kScriptLatin];
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->locale, french);
    ASSERT_NE(head->entries, nullptr);
    EXPECT_EQ(head->entries->length, 3u);
    ASSERT_NE(head->entries->next, nullptr);
    EXPECT_EQ(head->entries->next->next, nullptr);
    EXPECT_EQ(asked('A', "fr"), (Names{"One", "Two", kTimes, kTimes}));
}

} // namespace
} // namespace cts
