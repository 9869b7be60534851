// Text format records over fields: the common format of a range, applying a format to a
// range with its conversions and relayout, and the format of new text.
#include "player/textfields/TextFormatRecord.h"

#include "player/core/CString.h"
#include "player/core/StringRep16.h"
#include "player/textfields/tests/FieldFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vello {
namespace {

class TextFormatRecordTest : public test::FieldFixture {
protected:
    struct Held : Gelmo::GCFinalizedObject {
        TextFormatRecord record;
    };

    // A record with nothing set, kept alive by the collector's view of the test.
    TextFormatRecord& record()
    {
        auto* held = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) Held());
        held->record.init(&player());
        return held->record;
    }

    // "aabb\naabb": "bb" of each line bold and 24 points; the second paragraph's left
    // margin `secondMargin` twips, the first's 200.
    RichEdit* twoRunField(int32_t secondMargin)
    {
        RichEdit* const f = field(8, {'a', 'b', '\n'});
        EParaFormat first;
        first.m_leftMargin = 200;
        setText(f, "aabb\n", first);
        EParaFormat second;
        second.m_leftMargin = secondMargin;
        const auto secondPara = uint16_t(f->internParaFormat(second));
        CTECharFormat bold = formatWithTabUnit(10);
        bold.m_styleFlags |= ECharFormat::kBold;
        bold.m_size = -480;
        const auto boldFormat = uint16_t(f->internCharFormat(bold));
        const EChar a = f->line(0)->at(0);
        for (char c : std::string("aabb")) {
            const EChar record{uint16_t(c), a.charFormat, secondPara};
            f->line(1)->insertChars(f->line(1)->length(), &record, 1, false);
        }
        for (int32_t lineIndex : {0, 1}) {
            for (int32_t k : {2, 3})
                f->line(lineIndex)->chars()[k].charFormat = boldFormat;
        }
        return f;
    }

    static std::string utf8(StringRep16* text)
    {
        char* const bytes = text ? text->toUTF8CString() : nullptr;
        std::string result = bytes ? bytes : "";
        freeCString(bytes);
        return result;
    }

    StringRep16* rep(const std::string& text) { return StringRep16::fromCString(player(), text.c_str(), 8); }
};

TEST_F(TextFormatRecordTest, ARangeReportsOnlyWhatItsCharactersAgreeOn)
{
    constexpr uint32_t kAll = TextFormatRecord::kCharAttributes | TextFormatRecord::kParaAttributes;
    const struct {
        const char* name;
        int32_t secondMargin;
        int32_t begin, end;
        uint32_t mask;
    } cases[] = {
        {"inside one run", 200, 0, 2, kAll},
        {"over two sizes and weights", 200, 1, 3, kAll & ~(TextFormatRecord::kSize | TextFormatRecord::kBold)},
        {"two paragraphs with equal margins", 200, 0, 2 + 5, kAll & ~(TextFormatRecord::kSize | TextFormatRecord::kBold)},
        {"inside the second paragraph", 400, 5, 6, kAll},
        {"two paragraphs with different margins", 400, 4, 6, kAll & ~TextFormatRecord::kLeftMargin},
        {"an end beyond the text is cut", 200, 7, 100, kAll},
        {"a begin beyond the text reads nothing", 200, 20, 30, 0},
        {"an inverted range reads nothing", 200, 3, 1, 0},
    };
    for (const auto& c : cases) {
        RichEdit* const f = twoRunField(c.secondMargin);
        TextFormatRecord& r = record();
        r.getRangeFormat(*f, c.begin, c.end);
        EXPECT_EQ(r.m_setMask, c.mask) << c.name << " [" << c.begin << ", " << c.end << ")";
        if (r.isSet(TextFormatRecord::kFont)) {
            EXPECT_EQ(utf8(r.m_font.value()), "f") << c.name;
        }
        if (r.isSet(TextFormatRecord::kLeftMargin)) {
            EXPECT_EQ(r.m_leftMargin, c.begin >= 5 ? c.secondMargin / 20 : 10) << c.name;
        }
    }
    TextFormatRecord& inRun = record();
    inRun.getRangeFormat(*twoRunField(200), 2, 4);
    EXPECT_EQ(inRun.m_size, 24);
    EXPECT_EQ(inRun.m_bold, 1);
    EXPECT_EQ(inRun.m_color, 0) << "the low 24 bits of 0xff000000";
}

TEST_F(TextFormatRecordTest, ApplyingConvertsIntoTheFieldsFormats)
{
    const std::string url200(200, 'u');
    const std::string target40(40, 't');
    struct Case {
        const char* name;
        uint8_t version;
        std::function<void(TextFormatRecord&)> set;
        std::function<void(const CTECharFormat&, const TextFormatRecord& readBack)> check;
    };
    const Case cases[] = {
        {"size 0 is one point", 8, [](TextFormatRecord& r) { r.m_size = 0, r.m_setMask = TextFormatRecord::kSize; },
         [](const CTECharFormat& f, const TextFormatRecord& back) {
             EXPECT_EQ(f.m_size, -20);
             EXPECT_EQ(back.m_size, 1);
         }},
        {"size 500 is 127 points", 8, [](TextFormatRecord& r) { r.m_size = 500, r.m_setMask = TextFormatRecord::kSize; },
         [](const CTECharFormat& f, const TextFormatRecord& back) {
             EXPECT_EQ(f.m_size, -2540);
             EXPECT_EQ(back.m_size, 127);
         }},
        {"letter spacing to the even twip", 8,
         [](TextFormatRecord& r) { r.m_letterSpacing = 0.125, r.m_setMask = TextFormatRecord::kLetterSpacing; },
         [](const CTECharFormat& f, const TextFormatRecord& back) {
             EXPECT_EQ(f.m_letterSpacing, 2);
             EXPECT_DOUBLE_EQ(back.m_letterSpacing, 0.1);
         }},
        {"colour with its alpha", 8, [](TextFormatRecord& r) { r.m_color = 0x123456, r.m_setMask = TextFormatRecord::kColor; },
         [](const CTECharFormat& f, const TextFormatRecord& back) {
             EXPECT_EQ(f.m_color.argb, 0xFF123456u);
             EXPECT_EQ(back.m_color, 0x123456);
         }},
        {"a target keeps 31 bytes", 8,
         [&](TextFormatRecord& r) { r.m_target = rep(target40), r.m_setMask = TextFormatRecord::kTarget; },
         [&](const CTECharFormat& f, const TextFormatRecord& back) {
             EXPECT_EQ(std::string(f.m_target), target40.substr(0, 31));
             EXPECT_EQ(utf8(back.m_target.value()), target40.substr(0, 31));
         }},
        {"a URL keeps 128 bytes in SWF 7", 7,
         [&](TextFormatRecord& r) { r.m_url = rep(url200), r.m_setMask = TextFormatRecord::kUrl; },
         [&](const CTECharFormat& f, const TextFormatRecord&) { EXPECT_EQ(std::string(f.m_url.c_str()), url200.substr(0, 128)); }},
        {"a URL keeps its length from SWF 8", 8,
         [&](TextFormatRecord& r) { r.m_url = rep(url200), r.m_setMask = TextFormatRecord::kUrl; },
         [&](const CTECharFormat& f, const TextFormatRecord&) { EXPECT_EQ(std::string(f.m_url.c_str()), url200); }},
        {"a null URL stores an empty one from SWF 7", 7,
         [](TextFormatRecord& r) { r.m_url = nullptr, r.m_setMask = TextFormatRecord::kUrl; },
         [](const CTECharFormat& f, const TextFormatRecord&) { EXPECT_EQ(f.m_url.length(), 0); }},
        {"a null URL leaves the link below SWF 7", 6,
         [](TextFormatRecord& r) { r.m_url = nullptr, r.m_setMask = TextFormatRecord::kUrl; },
         [](const CTECharFormat& f, const TextFormatRecord&) { EXPECT_STREQ(f.m_url.c_str(), "old"); }},
        {"a font name stops at the first markup character", 8,
         [](TextFormatRecord& r) { r.setFontName(u"Ar<ial", 6); },
         [&](const CTECharFormat& f, const TextFormatRecord& back) {
             EXPECT_STREQ(f.m_fontName.c_str(), "Ar");
             EXPECT_EQ(utf8(back.m_font.value()), "Ar");
         }},
    };
    for (const Case& c : cases) {
        RichEdit* const f = field(c.version, {'a'});
        setText(f, "aaa", EParaFormat());
        f->getCharFormatAt(0)->setUrl("old", true);
        TextFormatRecord& r = record();
        c.set(r);
        r.setRangeFormat(*f, 0, 3);
        const CTECharFormat* const applied = f->getCharFormatAt(f->line(0)->at(1).charFormat);
        ASSERT_NE(applied, nullptr) << c.name;
        TextFormatRecord& back = record();
        back.getRangeFormat(*f, 0, 3);
        SCOPED_TRACE(c.name);
        c.check(*applied, back);
    }

    TextFormatRecord& r = record();
    const std::u16string seventy(70, u'n');
    r.setFontName(seventy.c_str(), 70);
    EXPECT_EQ(r.m_font.value()->length(), 64);
    std::u16string paired(63, u'n');
    paired += u"\U0001F600";
    r.setFontName(paired.c_str(), int32_t(paired.size()));
    EXPECT_EQ(r.m_font.value()->length(), 63) << "a pair is kept whole or not at all";
    r.setFontName(u"\tname", 5);
    EXPECT_EQ(r.m_font.value()->length(), 0);
    EXPECT_TRUE(r.isSet(TextFormatRecord::kFont)) << "an empty name is still set";
}

TEST_F(TextFormatRecordTest, ApplyingOneFormatTwiceLeavesBothTablesAsTheyWere)
{
    RichEdit* const f = twoRunField(400);
    TextFormatRecord& r = record();
    r.m_size = 18;
    r.m_leftMargin = 3;
    r.m_setMask = TextFormatRecord::kSize | TextFormatRecord::kLeftMargin;
    r.setRangeFormat(*f, 1, 7);
    const int32_t charCount = f->charFormats().count();
    const int32_t paraCount = f->paraFormats().count();
    EXPECT_GT(charCount, 2);
    r.setRangeFormat(*f, 1, 7);
    EXPECT_EQ(f->charFormats().count(), charCount);
    EXPECT_EQ(f->paraFormats().count(), paraCount);
    TextFormatRecord& back = record();
    back.getRangeFormat(*f, 1, 7);
    EXPECT_EQ(back.m_size, 18);
    EXPECT_EQ(back.m_leftMargin, 3);
    EXPECT_FALSE(back.isSet(TextFormatRecord::kBold)) << "the weights stay as they were";
}

TEST_F(TextFormatRecordTest, ApplyingRelaysAsTheFieldsVersionDoes)
{
    // The first paragraph's twelve characters of 120 twips fit the 2000-twip line; at
    // twice the size they do not. The second paragraph, twenty characters stuffed on one
    // line by hand, shows whether the relayout went on to the end.
    const std::u16string stuffed(20, u'a');
    const struct {
        uint8_t version;
        uint32_t bit;
        bool toTheEnd;
    } cases[] = {
        {9, TextFormatRecord::kSize, true},
        {8, TextFormatRecord::kSize, true},
        {8, TextFormatRecord::kBold, false},
        {7, TextFormatRecord::kSize, true},
        {7, TextFormatRecord::kBold, true},
        {6, TextFormatRecord::kSize, false},
    };
    for (const auto& c : cases) {
        RichEdit* const f = field(c.version, {'a', ' ', '\n'});
        f->m_editFlags |= RichEdit::kWordWrap;
        setText(f, "aaaa aaaa aa\na", EParaFormat());
        f->relayoutFrom(0, 0);
        const EChar a = f->line(1)->at(0);
        for (size_t i = 1; i < stuffed.size(); ++i)
            f->line(1)->insertChars(0, &a, 1, false);
        ASSERT_EQ(lineTexts(f), (std::vector<std::u16string>{u"aaaa aaaa aa\n", stuffed})) << int(c.version);
        TextFormatRecord& r = record();
        r.m_size = 24;
        r.m_bold = 1;
        r.m_setMask = c.bit;
        r.setRangeFormat(*f, 0, 12);
        const std::string name = "SWF " + std::to_string(c.version) + " bit " + std::to_string(c.bit);
        const std::vector<std::u16string> lines = lineTexts(f);
        const size_t firstParagraph = c.bit == TextFormatRecord::kSize ? 2 : 1;
        ASSERT_GT(lines.size(), firstParagraph) << name;
        EXPECT_EQ(lines[firstParagraph - 1].back(), u'\n') << name;
        if (firstParagraph == 2) {
            EXPECT_EQ(lines[0], u"aaaa ") << name;
        }
        EXPECT_EQ(lines.size() > firstParagraph + 1, c.toTheEnd) << name << ": the stuffed paragraph";
        EXPECT_EQ(f->m_textLength, 33) << name;
    }
}

TEST_F(TextFormatRecordTest, TheFormatOfNewTextIsReadWholeAndSetWithoutTheCaret)
{
    RichEdit* const f = field(8, {'a'});
    f->m_defaultFormat = formatWithTabUnit(10);
    f->m_defaultParaFormat.m_leftMargin = 100;
    f->m_defaultParaFormat.setTabStops(std::vector<int32_t>{4, 8}.data(), 2);
    TextFormatRecord& r = record();
    r.getNewTextFormat(*f);
    EXPECT_EQ(r.m_setMask, 0x6FFFFu) << "every attribute, with no bit for display";
    EXPECT_EQ(r.m_size, 12);
    EXPECT_EQ(r.m_leftMargin, 5);
    ASSERT_EQ(r.tabStopCount(), 2);
    EXPECT_EQ(r.tabStops()[1], 8);

    f->m_defaultFormatFromCaret = true;
    TextFormatRecord& change = record();
    change.m_bold = 1;
    change.m_align = EParaFormat::kCenter;
    change.m_setMask = TextFormatRecord::kBold | TextFormatRecord::kAlign;
    change.setNewTextFormat(*f);
    EXPECT_FALSE(f->m_defaultFormatFromCaret) << "a selection change keeps the format set";
    EXPECT_TRUE(f->m_defaultFormat.m_styleFlags & ECharFormat::kBold);
    EXPECT_EQ(f->m_defaultFormat.m_size, -240) << "what is not set stays";
    EXPECT_EQ(f->m_defaultParaFormat.m_align, EParaFormat::kCenter);
    EXPECT_EQ(f->m_defaultParaFormat.m_leftMargin, 100);
}

} // namespace
} // namespace vello
