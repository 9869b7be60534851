// A field's text as lines of character records: edits of a line, positions, extraction,
// the line array's growth, tab stops, the restrict set and code-page text.
#include "player/movie/tests/TimelineFixture.h"

#include "player/textfields/RichEdit.h"
#include "player/textfields/TextStorage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

std::vector<EChar> records(const std::u16string& text, uint16_t format = 0)
{
    std::vector<EChar> out;
    for (char16_t c : text)
        out.push_back({static_cast<uint16_t>(c), format, 0});
    return out;
}

std::u16string lineText(const ELine& line)
{
    std::u16string text;
    for (int32_t i = 0; i < line.length(); ++i)
        text += static_cast<char16_t>(line.at(i).code);
    return text;
}

std::u16string units(const uint16_t* text)
{
    std::u16string out;
    for (; text && *text; ++text)
        out += static_cast<char16_t>(*text);
    return out;
}

class TextStorageTest : public test::TimelineFixture {
protected:
    RichEdit* field() { return keep(new (gc(), Gelmo::GCAllocFlags::ContainsPointers) RichEdit(nullptr, nullptr)); }
    // A field whose lines hold `lines`, as layout would leave them.
    RichEdit* fieldOf(const std::vector<std::u16string>& lines)
    {
        RichEdit* const engine = field();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                EXPECT_TRUE(engine->insertLine(static_cast<int32_t>(i)));
            }
            const std::vector<EChar> chars = records(lines[i]);
            engine->line(static_cast<int32_t>(i))->insertChars(0, chars.data(), static_cast<int32_t>(chars.size()), false);
        }
        return engine;
    }
};

TEST_F(TextStorageTest, AFieldStartsWithOneEmptyLineAndTheArrayGrowsByDoublingThenBy256)
{
    RichEdit* const engine = field();
    EXPECT_EQ(engine->lineCount(), 1);
    EXPECT_EQ(engine->lineCapacity(), 8);
    EXPECT_EQ(engine->getLineLength(0), 0);
    std::vector<int32_t> capacities;
    while (engine->lineCount() < 700) {
        const int32_t before = engine->lineCapacity();
        ASSERT_TRUE(engine->insertLine(engine->lineCount()));
        if (engine->lineCapacity() != before)
            capacities.push_back(engine->lineCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{16, 32, 64, 128, 256, 512, 768}));
}

TEST_F(TextStorageTest, LinesInsertOvertypeAndDeleteAndKeepTheTextLength)
{
    RichEdit* const engine = fieldOf({u"ab\n", u"cd"});
    EXPECT_EQ(engine->m_textLength, 5);
    ELine& first = *engine->line(0);
    const std::vector<EChar> xy = records(u"xy");
    first.insertChars(2, xy.data(), 2, true);
    EXPECT_EQ(lineText(first), u"abxy\n") << "the line end is never overtyped";
    first.insertChars(0, xy.data(), 1, true);
    EXPECT_EQ(lineText(first), u"xbxy\n");
    first.insertChars(99, xy.data(), 2, true);
    EXPECT_EQ(lineText(first), u"xbxy\nxy") << "past the end: appended";
    EXPECT_EQ(engine->m_textLength, 9);
    first.deleteChars(4, 10);
    EXPECT_EQ(lineText(first), u"xbxy");
    first.deleteChars(-1, 1);
    first.deleteChars(4, 1);
    EXPECT_EQ(engine->m_textLength, 6);

    // A long line shrinks its block once it drops below half its length.
    const std::vector<EChar> many = records(std::u16string(300, u'm'));
    first.insertChars(0, many.data(), 300, false);
    const int32_t grown = first.capacity();
    first.deleteChars(0, 250);
    EXPECT_LT(first.capacity(), grown);
    EXPECT_EQ(first.length(), 54);
    EXPECT_EQ(engine->m_textLength, 56);
}

TEST_F(TextStorageTest, PositionsMapIndexesToLinesAndParagraphs)
{
    {
        RichEdit* const engine = fieldOf({u"abc\n"});
        int32_t line = -1, offset = -1;
        engine->findLine(4, &line, &offset);
        EXPECT_EQ(line, 1) << "after the line end: the empty line after it";
        EXPECT_EQ(offset, 0);
    }
    RichEdit* const engine = fieldOf({u"one ", u"two\n", u"three"});
    struct Case {
        int32_t index, line, offset;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{5, 1, 1}, Case{8, 2, 0}, Case{13, 2, 5}, Case{99, 2, 5}}) {
        int32_t line = -1, offset = -1;
        engine->findLine(c.index, &line, &offset);
        EXPECT_EQ(line, c.line) << "index " << c.index;
        EXPECT_EQ(offset, c.offset) << "index " << c.index;
    }
    EXPECT_EQ(engine->charsBeforeLine(2), 8);
    EXPECT_EQ(engine->charsBeforeLine(3), -1);
    EXPECT_EQ(engine->lineOffsetToIndex(1, 9), 7) << "kept before the line end";
    EXPECT_EQ(engine->lineOffsetToIndex(-1, 3), 0);
    EXPECT_EQ(engine->getLineIndexOfChar(7), 1);
    EXPECT_EQ(engine->getLineIndexOfChar(13), -1);
    EXPECT_EQ(engine->getParagraphStart(6), 0) << "a wrapped line continues its paragraph";
    EXPECT_EQ(engine->getParagraphStart(10), 8);
    EXPECT_EQ(engine->getParagraphEnd(2), 7);
    EXPECT_EQ(engine->getParagraphEnd(9), 13);
    EXPECT_EQ(engine->getParagraphLength(3), 8);
    EXPECT_EQ(engine->getParagraphStart(14), -1);
    EXPECT_EQ(engine->getCharCode(4), u't');
    EXPECT_EQ(engine->getCharCode(13), 0);
}

TEST_F(TextStorageTest, TextComesOutWithItsLineEndsAndFormatRuns)
{
    RichEdit* const engine = fieldOf({u"a\rb\n", u"c"});
    const uint16_t cr[] = {13, 0};
    EXPECT_EQ(units(engine->getText(0, 5, cr).get()), u"ab\rc");
    EXPECT_EQ(units(engine->getText(0, 5, nullptr).get()), u"ab\nc");
    EXPECT_EQ(units(engine->getText(3, 3, nullptr).get()), u"");

    RichEdit* const breaks = fieldOf({u"ab\n\n", u"\n"});
    EXPECT_EQ(units(breaks->getLineText(0).get()), u"ab\r") << "two line ends become one CR";
    EXPECT_EQ(units(breaks->getLineText(1).get()), u"\n") << "a line's first character stays";
    EXPECT_EQ(breaks->getLineText(2), nullptr);

    RichEdit* const runs = fieldOf({u"aab"});
    runs->line(0)->chars()[2].charFormat = 1;
    EXPECT_EQ(runs->getFormatRuns(0, 3), (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {2, 3}}));
    const std::vector<EChar> over = records(u"XY");
    std::vector<EChar> terminated = over;
    terminated.push_back({});
    runs->overwriteRecords(1, terminated.data());
    EXPECT_EQ(lineText(*runs->line(0)), u"aXY");
    EXPECT_EQ(runs->extractRecords(2, 2), nullptr);
    const std::unique_ptr<EChar[]> extracted = runs->extractRecords(1, 3);
    ASSERT_NE(extracted, nullptr);
    EXPECT_EQ(extracted[0].code, u'X');
    EXPECT_EQ(extracted[2].code, 0) << "terminated";
}

TEST_F(TextStorageTest, TabStopsReadTheirListAndWriteItBack)
{
    const struct {
        const char* text;
        std::vector<int32_t> stops;
        const char* written;
    } cases[] = {{"10,,30", {10, 0, 30}, "10,0,30"}, {"abc", {0}, "0"}, {"", {}, ""}, {" 4 0 ,2", {40, 2}, "40,2"}};
    for (const auto& c : cases) {
        EParaFormat format;
        format.parseTabStops(c.text);
        EXPECT_EQ(format.m_tabStops, c.stops) << c.text;
        VelloString out;
        format.writeTabStops(out);
        EXPECT_STREQ(out.c_str(), c.written) << c.text;
    }
    EParaFormat a;
    EParaFormat b;
    const int32_t stops[] = {5, 6};
    a.setTabStops(stops, 2);
    EXPECT_FALSE(a.equalTabStops(b));
    b.parseTabStops("5,6");
    EXPECT_TRUE(a.equalTabStops(b));
    a.setTabStops(nullptr, 3);
    EXPECT_TRUE(a.m_tabStops.empty());
}

TEST(RestrictSetTest, RestrictTextsAllowWhatTheyName)
{
    const struct {
        std::u16string text;
        std::u16string allowed;
        std::u16string refused;
    } cases[] = {
        {u"^0-9", u"aZ-.", u"0569"},
        {u"a-c", u"abc", u"dA0"},
        {u"\\-x", u"-x", u"ay"},
        {u"a-z^m", u"alz", u"mM"},
    };
    for (const auto& c : cases) {
        RestrictSet set;
        set.parse(reinterpret_cast<const uint16_t*>(c.text.c_str()), true, 0);
        for (char16_t code : c.allowed)
            EXPECT_TRUE(set.allows(code)) << "allowed " << char(code);
        for (char16_t code : c.refused)
            EXPECT_FALSE(set.allows(code)) << "refused " << char(code);
    }
    RestrictSet none;
    const uint16_t empty[] = {0};
    none.parse(empty, true, 0);
    EXPECT_FALSE(none.allows('a')) << "an active set without bits allows nothing typed";
    none.parse(empty, false, 0);
    EXPECT_TRUE(none.allows('a')) << "an inactive set restricts nothing";
}

TEST(CodePageTextTest, LeadBytesJoinTheirTrailAndALastLeadByteIsDropped)
{
    auto lead = [](uint8_t byte) { return byte >= 0x81 && byte <= 0x9f; };
    const uint8_t bytes[] = {'a', 0x82, 0xa0, 'b', 0x83};
    const std::unique_ptr<uint16_t[]> stored = codePageToUnits(bytes, 5, +lead);
    EXPECT_EQ(units(stored.get()), (std::u16string{u'a', char16_t(0x82a0), u'b'}));
    EXPECT_EQ(unitsLength(stored.get()), 3);
    const std::unique_ptr<char[]> back = unitsToCodePage(stored.get(), 0, 3);
    EXPECT_EQ(std::string(back.get()), std::string("a\x82\xa0" "b"));
}

} // namespace
} // namespace vello
