// The movie's cutoff tables: lookup by name and style, with the bold-italic table
// standing in for bold and italic requests, and replacement of a font's entries.
#include "player/glyphs/CSMTables.h"

#include <gtest/gtest.h>

namespace saffron {
namespace {

CSMEntry entry(float size, int32_t colorType)
{
    CSMEntry e;
    e.size = size;
    e.colorType = colorType;
    return e;
}

TEST(CSMTables, ANewEntryHoldsTheDefaults)
{
    const CSMEntry e;
    EXPECT_EQ(e.size, 16.0f);
    EXPECT_EQ(e.colorType, 0);
    EXPECT_EQ(e.insideCutoff, 0.5f);
    EXPECT_EQ(e.outsideCutoff, -0.56f);
    EXPECT_EQ(e.unit, 1.0f);
    EXPECT_EQ(e.inside, 0.0f);
    EXPECT_EQ(e.outside, 0.0f);
}

TEST(CSMTables, FindMatchesNameAndStyleAndFallsBackToBoldItalic)
{
    CSMTables set;
    EXPECT_EQ(set.find("Arial", kStyleNormal), nullptr) << "an empty set finds nothing";
    CSMTable* const bold = set.emptyTableFor("Arial", kStyleBold);
    CSMTable* const boldItalic = set.emptyTableFor("Georgia", kStyleBoldItalic);
    struct Case {
        const char* name;
        int32_t style;
        CSMTable* expected;
    };
    const Case cases[] = {
        {"Arial", kStyleBold, bold},
        {"Arial", kStyleNormal, nullptr},
        {"arial", kStyleBold, nullptr},
        {"Georgia", kStyleBold, boldItalic},
        {"Georgia", kStyleItalic, boldItalic},
        {"Georgia", kStyleBoldItalic, boldItalic},
        {"Georgia", kStyleNormal, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(set.find(c.name, c.style), c.expected) << c.name << " style " << c.style;
}

TEST(CSMTables, AFontGivenTwiceKeepsOneTableWithTheNewEntries)
{
    CSMTables set;
    CSMTable* const first = set.emptyTableFor("Verdana", kStyleNormal);
    first->append(entry(10, 0));
    first->append(entry(20, 1));
    CSMTable* const again = set.emptyTableFor("Verdana", kStyleNormal);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(again->entries().empty()) << "entries of both colour types go";
    again->append(entry(12, 1));
    ASSERT_EQ(set.tables().size(), 1u);
    ASSERT_EQ(again->entries().size(), 1u);
    EXPECT_EQ(again->entries()[0].size, 12.0f);
    set.emptyTableFor("Verdana", kStyleItalic);
    EXPECT_EQ(set.tables().size(), 2u) << "another style is another table";
}

} // namespace
} // namespace saffron
