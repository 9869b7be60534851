// Reading static text back into characters through its fonts' code tables, and the text
// snapshot of a container over swfgen movies: ranges and line breaks, the fonts a text
// can and cannot be read with, the snapshot's path, item order and range services.
#include "player/movie/tests/TimelineFixture.h"
#include "player/display/tests/StaticTextMovie.h"

#include "player/core/StringRep16.h"
#include "player/display/TextSnapshot.h"

#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vello {
namespace {

using test::glyphRecord;
using test::placeAt;
using test::squareFont;

// The fonts: glyphs 0-7 are "ABCDabcx" in each. A DefineFont2 with wide codes, a
// DefineFont3, a DefineFont2 with one-byte codes, and a DefineFont with its code table
// in a DefineFontInfo2.
constexpr uint16_t kWide = 1;
constexpr uint16_t kFont3 = 2;
constexpr uint16_t kNarrow = 3;
constexpr uint16_t kInfo = 4;
const std::u16string kCodes = u"ABCDabcx";
// Glyph indices of the codes.
constexpr uint32_t A = 0, B = 1, C = 2, D = 3, a = 4, b = 5, c = 6, x = 7;

std::string narrow(const char16_t* units)
{
    std::string out;
    for (; units && *units; ++units)
        out += *units < 0x80 ? char(*units) : '?';
    return out;
}

std::string narrow(StringRep16* text)
{
    return text ? narrow(text->buffer()) : "<null>";
}

class TextSnapshotTest : public test::TimelineFixture {
protected:
    // The container: a sprite named "box" on the root holding the texts given (named
    // "t1", "t2", ... at depths 1, 2, ...), then `extra` tags of its frame.
    SObject* box(const std::vector<std::vector<swfgen::TextRecord>>& texts, const std::vector<swfgen::Tag>& extra = {})
    {
        swfgen::Movie movie;
        movie.version = 10;
        fonts(movie);
        test::addTextSprite(movie, texts, true, extra);
        return firstChildOfRoot(movie);
    }
    // The container `levels` sprites below the root: each sprite holds the next at depth
    // 1 (named "s"), the innermost the one text.
    SObject* nested(int32_t levels, const std::vector<swfgen::TextRecord>& records)
    {
        swfgen::Movie movie;
        movie.version = 10;
        fonts(movie);
        std::vector<swfgen::Tag> inside;
        test::defineTexts(movie, {records}, true, &inside);
        uint16_t id = 100;
        for (int32_t level = 0; level < levels; ++level, ++id) {
            inside.push_back(swfgen::tags::showFrame());
            movie.timeline.add(swfgen::tags::defineSprite(id, 1, inside));
            inside = {placeAt(id, 1, "s")};
        }
        movie.timeline.add(inside.front());
        movie.timeline.showFrame();
        SObject* node = firstChildOfRoot(movie);
        for (int32_t level = 1; level < levels && node; ++level)
            node = node->firstChild.value();
        return node;
    }
    static SObject* text(SObject* container, int32_t depth) { return test::childAtDepth(container, depth); }
    // The text's characters first to last, or nullopt when it cannot be read.
    static std::optional<std::string> read(SObject* node, int32_t first, int32_t last, const char16_t* lineBreak,
                                           bool* hasLineBreaks = nullptr)
    {
        char16_t* units = nullptr;
        if (!node->staticTextContent(first, last, lineBreak, &units, hasLineBreaks)) {
            EXPECT_EQ(units, nullptr);
            return std::nullopt;
        }
        const std::string out = narrow(units);
        Gelmo::systemFree(units);
        return out;
    }
    TextSnapshot* snapshot(SObject* container, bool byName = true)
    {
        TextSnapshot* const shot = TextSnapshot::create(&player(), container, byName, m_root);
        return shot ? keep(shot) : nullptr;
    }

    SObject* m_root = nullptr;

private:
    static void fonts(swfgen::Movie& movie)
    {
        movie.timeline.add(swfgen::tags::defineFont2(kWide, squareFont("sans", kCodes, 1024), false));
        movie.timeline.add(swfgen::tags::defineFont2(kFont3, squareFont("fine", kCodes, 20480), true));
        swfgen::tags::Font oneByte = squareFont("narrow", kCodes, 1024);
        oneByte.wideCodes = false;
        movie.timeline.add(swfgen::tags::defineFont2(kNarrow, oneByte, false));
        const swfgen::tags::Font info = squareFont("info", kCodes, 1024, false);
        movie.timeline.add(swfgen::tags::defineFont(kInfo, info));
        movie.timeline.add(swfgen::tags::defineFontInfo(kInfo, info, true));
    }
    SObject* firstChildOfRoot(const swfgen::Movie& movie)
    {
        ScriptPlayer* const loaded = load(movie.build());
        EXPECT_EQ(loaded->buildFrame(0), 0);
        m_root = rootOf(loaded);
        return m_root ? m_root->firstChild.value() : nullptr;
    }
};

// "AB" on a line at y 400, "CD" on the next at y 1000 (height 400).
std::vector<swfgen::TextRecord> twoLines(uint16_t font = kWide)
{
    return {glyphRecord(font, 400, 0, 400, {A, B}, 200), glyphRecord(std::nullopt, 0, 0, 1000, {C, D}, 200)};
}

TEST_F(TextSnapshotTest, StaticTextReadsBackThroughItsFontsCodeTables)
{
    SObject* const container = box({
        twoLines(),
        // The second record on the first one's line: 400 + 400 is not below 600.
        {glyphRecord(kWide, 400, 0, 400, {A, B}, 200), glyphRecord(std::nullopt, 0, 800, 600, {C, D}, 200)},
        twoLines(kNarrow),
        twoLines(kInfo),
        twoLines(kFont3),
    });
    struct Case {
        const char* what;
        int32_t depth;
        int32_t first;
        int32_t last;
        const char16_t* lineBreak;
        std::optional<std::string> text;
        bool hasLineBreaks;
    };
    const Case cases[] = {
        {"the whole text with a line break", 1, 0, 0x7fffffff, u"\n", "AB\nCD", true},
        {"the whole text without", 1, 0, 0x7fffffff, nullptr, "ABCD", false},
        {"a range holding a line break reads whole", 1, 1, 2, u"\n", "B\nC", true},
        {"a range ending at a line's end takes its break", 1, 0, 1, u"\n", "AB\n", true},
        {"a range starting on a line takes no break before it", 1, 2, 3, u"\n", "CD", true},
        {"a longer line break", 1, 0, 3, u"<br>", "AB<br>CD", true},
        {"two records on one baseline", 2, 0, 0x7fffffff, u"\n", "ABCD", false},
        {"last beyond the text reads to its end", 2, 1, 100, nullptr, "BCD", false},
        {"first beyond the text reads its last character", 2, 10, 20, nullptr, "D", false},
        {"last below first reads the first", 2, 2, 0, nullptr, "C", false},
        {"one-byte codes through the code page", 3, 0, 0x7fffffff, u"\n", "AB\nCD", true},
        {"a DefineFont's code table in its DefineFontInfo2", 4, 0, 0x7fffffff, nullptr, "ABCD", false},
        {"a DefineFont3", 5, 1, 2, nullptr, "BC", false},
    };
    for (const Case& c : cases) {
        bool hasLineBreaks = !c.hasLineBreaks;
        EXPECT_EQ(read(text(container, c.depth), c.first, c.last, c.lineBreak, &hasLineBreaks), c.text) << c.what;
        EXPECT_EQ(hasLineBreaks, c.hasLineBreaks) << c.what;
    }
}

TEST_F(TextSnapshotTest, FontsATextCannotBeReadWith)
{
    SObject* const container = box({
        {glyphRecord(9, 400, 0, 400, {A}, 200)},
        {glyphRecord(kWide, 400, 0, 400, {A, 4000}, 200)},
        twoLines(kFont3),
        {glyphRecord(std::nullopt, 0, 0, 400, {A}, 200)},
        {},
    });
    EXPECT_EQ(read(text(container, 1), 0, 9, nullptr), std::nullopt) << "a sprite is no font";
    EXPECT_EQ(read(text(container, 2), 0, 0, nullptr), "A") << "glyph 4000 lies outside the range";
    EXPECT_EQ(read(text(container, 2), 0, 1, nullptr), std::nullopt) << "and past the font's data";
    EXPECT_EQ(read(text(container, 4), 0, 0, nullptr), std::nullopt) << "glyphs before any font";
    EXPECT_EQ(read(text(container, 5), 0, 0x7fffffff, nullptr), "") << "no glyphs read as no text";
    EXPECT_FALSE(player().life().m_playbackAborted);

    // A DefineFont3 whose glyph data is missing although its length is not 0.
    SCharacter* const font3 = text(container, 3)->character->movie->findCharacter(kFont3);
    font3->data = nullptr;
    EXPECT_EQ(read(text(container, 3), 0, 3, nullptr), std::nullopt);
    EXPECT_TRUE(player().life().m_playbackAborted);
    EXPECT_EQ(snapshot(container), nullptr) << "and no snapshot of the container";
}

TEST_F(TextSnapshotTest, SnapshotsJoinTheTextsInTabOrderAlongAPathOfAtMost32Levels)
{
    SObject* const ordered = box({{glyphRecord(kWide, 400, 0, 400, {A, B}, 200)},
                                  {glyphRecord(kWide, 400, 0, 400, {C, D}, 200)}},
                                 {swfgen::tags::setTabIndex(1, 5), swfgen::tags::setTabIndex(2, 2)});
    TextSnapshot* shot = snapshot(ordered);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(narrow(shot->text()), "CDAB") << "tab index 2 before 5, whatever the depths";
    EXPECT_EQ(shot->charCount(), 4);
    ASSERT_EQ(shot->items().size(), 2u);
    EXPECT_EQ(shot->items()[0].name, "t2");
    EXPECT_EQ(shot->levelCount(), 1);
    EXPECT_EQ(shot->resolveSprite(&player()), ordered);
    EXPECT_EQ(shot->staticTextAt(&player(), ordered, 0), text(ordered, 2));
    TextSnapshot* const byDepth = snapshot(ordered, false);
    ASSERT_NE(byDepth, nullptr);
    EXPECT_EQ(byDepth->resolveSprite(&player()), ordered);
    EXPECT_EQ(byDepth->staticTextAt(&player(), ordered, 1), text(ordered, 1));

    for (const auto& [levels, made] : {std::pair{32, true}, std::pair{33, false}}) {
        SObject* const deep = nested(levels, {glyphRecord(kWide, 400, 0, 400, {x}, 200)});
        ASSERT_NE(deep, nullptr) << levels;
        shot = snapshot(deep);
        EXPECT_EQ(shot != nullptr, made) << levels << " levels below the root";
        if (shot) {
            EXPECT_EQ(shot->levelCount(), levels);
            EXPECT_EQ(shot->resolveSprite(&player()), deep);
            EXPECT_EQ(narrow(shot->text()), "x");
        }
    }
    EXPECT_EQ(TextSnapshot::create(&player(), text(ordered, 1), true, m_root), nullptr) << "a text is no container";
}

TEST_F(TextSnapshotTest, RangesSearchesAndSelections)
{
    TextSnapshot* const empty = snapshot(box({}));
    ASSERT_NE(empty, nullptr);
    TextSnapshot* const four = snapshot(box({{glyphRecord(kWide, 400, 0, 400, {A, B, C, D}, 200)}}));
    ASSERT_NE(four, nullptr);
    TextSnapshot* const xabc = snapshot(box({{glyphRecord(kWide, 400, 0, 400, {x, a, b, c}, 200)}}));
    ASSERT_NE(xabc, nullptr);
    SObject* const container = box({twoLines(), {glyphRecord(kWide, 400, 0, 400, {x, a, b, c}, 200)}});
    TextSnapshot* const shot = snapshot(container);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(narrow(shot->text()), "ABCDxabc");

    struct Range {
        const char* what;
        int32_t start;
        int32_t end;
        int32_t clampedStart;
        int32_t clampedEnd;
    };
    const Range ranges[] = {
        {"end below start on 8 characters", 5, 2, 5, 5},
        {"past the end", 6, 40, 6, 7},
        {"before the start", -3, -1, 0, 0},
    };
    for (const Range& r : ranges) {
        int32_t start = r.start;
        int32_t end = r.end;
        shot->clampRange(&start, &end);
        EXPECT_EQ(start, r.clampedStart) << r.what;
        EXPECT_EQ(end, r.clampedEnd) << r.what;
    }
    int32_t start = 5;
    int32_t end = 2;
    empty->clampRange(&start, &end);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1) << "no characters";
    start = 5;
    end = 2;
    four->clampRange(&start, &end);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 3) << "(5, 2) on 4 characters";

    EXPECT_EQ(shot->findText(0, u"", true), -1) << "an empty pattern";
    EXPECT_EQ(xabc->findText(0, u"ABC", false), 1) << "case-insensitive ABC in xabc";
    EXPECT_EQ(xabc->findText(0, u"ABC", true), -1);
    EXPECT_EQ(shot->findText(0, u"ABC", false), 0);
    EXPECT_EQ(shot->findText(1, u"ABC", false), 5);
    EXPECT_EQ(shot->findText(8, u"c", true), -1) << "a start outside the text";
    EXPECT_EQ(empty->findText(0, u"A", true), -1) << "an empty text";

    EXPECT_EQ(narrow(shot->getText(&player(), 2, 5, false)), "CDxa");
    EXPECT_EQ(narrow(shot->getText(&player(), 1, 5, true)), "B\nCD\nxa") << "each part read with its line breaks";
    EXPECT_EQ(narrow(shot->getText(&player(), 6, 100, false)), "bc");

    text(container, 1)->setTextSelectionRange(4, 3, 3, true);
    text(container, 2)->setTextSelectionRange(4, 1, 2, true);
    EXPECT_TRUE(text(container, 2)->textRangeSelected(0, 1));
    EXPECT_FALSE(text(container, 2)->textRangeSelected(3, 3));
    EXPECT_FALSE(text(container, 2)->textRangeValid(2, 4)) << "past the selection's count";
    EXPECT_FALSE(text(container, 2)->textRangeValid(2, 1));
    EXPECT_EQ(narrow(shot->getSelectedText(&player(), false)), "Dab");
    EXPECT_EQ(narrow(shot->getSelectedText(&player(), true)), "D\nab");

    // A new snapshot clears the selections; destroying one drops them too.
    TextSnapshot* const again = TextSnapshot::create(&player(), container, true, m_root);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(text(container, 2)->attr().textSelection.get(), nullptr);
    text(container, 1)->setTextSelectionRange(4, 0, 0, true);
    again->destroy(&player());
    EXPECT_EQ(text(container, 1)->attr().textSelection.get(), nullptr);
}

} // namespace
} // namespace vello
