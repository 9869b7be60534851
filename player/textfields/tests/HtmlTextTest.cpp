// HTML text in and out of classic fields: the reader's tags, attributes, entities and
// white space into text and formats, the writer's elements back out of them, a style
// sheet's tag, class and link styles, and inline images flowing beside the lines.
#include "FieldFixture.h"

#include "player/bitmaps/JpegDecoder.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/CString.h"
#include "player/core/SParser.h"
#include "player/core/StringRep16.h"
#include "player/host/UrlRequests.h"
#include "player/textfields/StyleSheets.h"
#include "player/textfields/TextFormatRecord.h"
#include "testsupport/AppUrlStream.h"
#include "tools/swfgen/JpegEncoder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace vello {
namespace {

class HtmlTextTest : public test::FieldFixture {
protected:
    struct HeldStyle : Gelmo::GCFinalizedObject {
        TextFormatRecord record;
    };
    // A style sheet of records made by the test, by selector; the records live in the
    // collector, kept by the test.
    class TableStyleSheet final : public StyleSheetImpl {
    public:
        explicit TableStyleSheet(HtmlTextTest& test)
            : m_test(test)
        {
        }
        TextFormatRecord& style(const std::string& selector)
        {
            TextFormatRecord*& slot = m_styles[selector];
            if (!slot) {
                auto* held = m_test.keep(new (m_test.gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                                             HeldStyle());
                held->record.init(&m_test.player());
                slot = &held->record;
            }
            return *slot;
        }
        const TextFormatRecord* getStyle(const char* selector) override
        {
            m_asked += std::string(selector) + " ";
            const auto found = m_styles.find(selector);
            return found == m_styles.end() ? nullptr : found->second;
        }
        std::string m_asked;

    private:
        HtmlTextTest& m_test;
        std::map<std::string, TextFormatRecord*> m_styles;
    };

    RichEdit* htmlField(uint8_t version, uint32_t flags)
    {
        RichEdit* f = field(version, {'a', 'b', 'c', ' '});
        f->m_editFlags |= RichEdit::kHtml | flags;
        f->m_defaultFormat = formatWithTabUnit(10);
        return f;
    }
    static std::string utf8(RichEdit* f)
    {
        const std::unique_ptr<char, void (*)(char*)> text(f->getPlainText(0, f->m_textLength, "\n"), freeCString);
        return text ? text.get() : "";
    }
    static std::string html(RichEdit* f)
    {
        const std::unique_ptr<char, void (*)(char*)> text(f->writeHtml(0, f->m_textLength), freeCString);
        return text ? text.get() : "";
    }
    // Each run of one character format: its text and what sets it apart.
    static std::string runs(RichEdit* f)
    {
        std::string out;
        for (const auto& [begin, end] : f->getFormatRuns(0, f->m_textLength)) {
            EChar record;
            f->getCharRecord(begin, &record);
            const CTECharFormat& format = *f->getCharFormatAt(record.charFormat);
            out += "[";
            for (int32_t i = begin; i < end; ++i) {
                const uint16_t c = f->getCharCode(i);
                out += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : c == '\t' ? "\\t" : std::string(1, char(c));
            }
            out += ":" + std::to_string(-format.m_size / 20);
            if (format.m_styleFlags & ECharFormat::kBold)
                out += " b";
            if (format.m_styleFlags & ECharFormat::kItalic)
                out += " i";
            if (format.m_styleFlags & ECharFormat::kUnderline)
                out += " u";
            if ((format.m_color.argb & 0xFFFFFF) != 0) {
                char hex[16];
                std::snprintf(hex, sizeof hex, " #%06X", format.m_color.argb & 0xFFFFFF);
                out += hex;
            }
            const std::string face = format.fontName(f->getSwfVersion()).c_str();
            if (face != "f" && face != "Times New Roman")
                out += " " + face;
            if (format.m_url.length() > 0)
                out += std::string(" ->") + format.m_url.c_str();
            out += "]";
        }
        return out;
    }
    // Each paragraph's format, by its first character.
    static std::string paragraphs(RichEdit* f)
    {
        std::string out;
        for (int32_t i = 0; i < f->m_textLength; i = f->getParagraphEnd(i) + 1) {
            EChar record;
            f->getCharRecord(i, &record);
            const EParaFormat& para = *f->getParaFormatAt(record.paraFormat);
            out += "{" + std::to_string(para.m_align);
            if (para.m_bullet)
                out += " bullet";
            if (para.m_leftMargin)
                out += " left" + std::to_string(para.m_leftMargin);
            if (para.m_indent)
                out += " indent" + std::to_string(para.m_indent);
            for (int32_t stop : para.m_tabStops)
                out += " tab" + std::to_string(stop);
            out += "}";
            if (f->getParagraphEnd(i) < 0)
                break;
        }
        return out;
    }
};

TEST_F(HtmlTextTest, ReaderTurnsTagsIntoTextAndFormats)
{
    struct Case {
        const char* name;
        uint8_t version;
        uint32_t flags;
        const char* html;
        const char* text;
        const char* runs;
        const char* paragraphs;
    };
    constexpr uint32_t kMulti = RichEdit::kMultiline;
    const Case cases[] = {
        {"p align words", 8, kMulti, "<p align='right'>a</p><P ALIGN=\"Center\">b</P>", "a\nb\n", "[a\n:12][b\n:12]",
         "{1}{2}"},
        {"an unknown align is left", 8, kMulti, "<p align='middle'>a</p>", "a\n", "[a\n:12]", "{0}"},
        {"br below SWF 7 in a single-line field", 6, 0, "a<br>b", "a\nb", "[a\nb:12]", "{0}{0}"},
        {"br from SWF 7 in a single-line field", 7, 0, "a<br>b", "ab", "[ab:12]", "{0}"},
        {"br from SWF 7 in a multiline field", 7, kMulti, "a<br/>b", "a\nb", "[a\nb:12]", "{0}{0}"},
        {"sbr is a CR (which plain text drops)", 8, kMulti, "a<sbr>b", "ab", "[a\\rb:12]", "{0}{0}"},
        {"font face, colour and size", 8, 0, "<font face='Mono' color='#FF0000' size='20'>a</font>b", "ab",
         "[a:20 #FF0000 Mono][b:12]", "{0}"},
        {"a relative size adds to the current one", 8, 0, "<font size='+2'>a</font>", "a", "[a:14]", "{0}"},
        {"sizes are clamped to 127 and 1 points", 8, 0, "<font size='200'>a</font><font size='0'>b</font>", "ab",
         "[a:127][b:1]", "{0}"},
        {"a colour without # is ignored", 8, 0, "<font color='FF0000'>a</font>", "a", "[a:12]", "{0}"},
        {"a mismatched close leaves bold on", 8, 0, "<b>a<i>b</b>c</i>d", "abcd", "[a:12 b][bc:12 b i][d:12 b]",
         "{0}"},
        {"b i u nest in any case", 8, 0, "<B>a<U>b</U></B>c", "abc", "[a:12 b][b:12 b u][c:12]", "{0}"},
        {"li adds the bullet and a newline only after text", 8, kMulti, "<li>a</li><li>b</li>", "a\nb\n",
         "[a\nb\n:12]", "{0 bullet}{0 bullet}"},
        {"li after text opens a new paragraph", 8, kMulti, "c<li>a</li>", "c\na\n", "[c\n:12][a\n:12]", "{0}{0 bullet}"},
        {"textformat margins and tab stops", 8, 0, "<textformat leftmargin='10' indent='2' tabstops='30,60'>a",
         "a", "[a:12]", "{0 left200 indent40 tab30 tab60}"},
        {"tab", 8, 0, "a<tab>b", "a\tb", "[a\\tb:12]", "{0}"},
        {"entities and character numbers", 8, 0, "&amp;&#x41;&#66;&lt;", "&AB<", "[&AB<:12]", "{0}"},
        {"an unknown entity keeps its &", 8, 0, "&bogus;", "&bogus;", "[&bogus;:12]", "{0}"},
        {"an unknown tag without a style has no effect", 8, 0, "<q>a</q>b", "ab", "[ab:12]", "{0}"},
        {"a link", 8, 0, "<a href='x.html'>a</a>b", "ab", "[a:12 ->x.html][b:12]", "{0}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RichEdit* f = htmlField(c.version, c.flags);
        f->setHtmlText(c.html, true);
        std::string text = utf8(f);
        EXPECT_EQ(text, c.text);
        std::string expectedRuns = c.runs;
        // The table writes the line ends of a run as the text shows them.
        for (size_t at; (at = expectedRuns.find('\n')) != std::string::npos;)
            expectedRuns.replace(at, 1, "\\n");
        EXPECT_EQ(runs(f), expectedRuns);
        EXPECT_EQ(paragraphs(f), c.paragraphs);
    }
}

TEST_F(HtmlTextTest, CondenseWhiteFromSwf8)
{
    struct Case {
        uint8_t version;
        const char* html;
        const char* text;
    };
    const Case cases[] = {
        {8, "a <b> b</b>", "a b"},
        {8, "<p>a</p>   b", "a\nb"},
        {8, "  a \n\t c", "a c"},
        {7, "a  c", "a c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        RichEdit* f = htmlField(c.version, RichEdit::kMultiline);
        f->m_condenseWhite = true;
        f->setHtmlText(c.html, true);
        EXPECT_EQ(utf8(f), c.text);
    }
}

TEST_F(HtmlTextTest, PlainModeAndUnchangedText)
{
    RichEdit* f = htmlField(8, 0);
    f->setHtmlText("<b>a</b>", false);
    EXPECT_EQ(utf8(f), "<b>a</b>");
    f->m_editFlags &= ~RichEdit::kHtml;
    f->setHtmlText("<b>a</b>", true);
    EXPECT_EQ(utf8(f), "<b>a</b>") << "a field that is not HTML reads tags as text";

    RichEdit* g = htmlField(8, 0);
    g->setHtmlText("<b>a</b>", true);
    const std::string written = html(g);
    g->m_defaultFormat.setUrl("kept", true);
    const int32_t formats = g->charFormats().count();
    g->setHtmlText(written.c_str(), true);
    EXPECT_EQ(g->charFormats().count(), formats) << "the same HTML again changes no text";
    EXPECT_EQ(g->m_defaultFormat.m_url.length(), 0) << "but the typing link is cleared";
}

TEST_F(HtmlTextTest, WriterWritesElementsForRuns)
{
    struct Case {
        const char* name;
        uint8_t version;
        const char* html;
        const char* written;
    };
    const Case cases[] = {
        {"an empty field", 10, "", ""},
        {"one letter in the default format", 10, "a",
         "<P ALIGN=\"LEFT\"><FONT FACE=\"f\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" KERNING=\"0\">a</FONT></P>"},
        {"a bold-only change opens no FONT", 10, "a<b>b</b>",
         "<P ALIGN=\"LEFT\"><FONT FACE=\"f\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" KERNING=\"0\">a<B>b</B>"
         "</FONT></P>"},
        {"a return to an open font closes the one above", 10, "a<font size='20'>b</font>c",
         "<P ALIGN=\"LEFT\"><FONT FACE=\"f\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" KERNING=\"0\">a"
         "<FONT SIZE=\"20\">b</FONT>c</FONT></P>"},
        {"a left margin of 200 twips", 10, "<textformat leftmargin='10'>a</textformat>",
         "<TEXTFORMAT LEFTMARGIN=\"10\"><P ALIGN=\"LEFT\"><FONT FACE=\"f\" SIZE=\"12\" COLOR=\"#000000\" "
         "LETTERSPACING=\"0\" KERNING=\"0\">a</FONT></P></TEXTFORMAT>"},
        {"a bulleted paragraph in SWF 5 is a P", 5, "<li>a</li>",
         "<P ALIGN=\"LEFT\"><FONT FACE=\"\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
         "KERNING=\"0\">a</FONT></P>"},
        {"entities and a raw tab", 10, "&lt;&amp;<tab>&quot;",
         "<P ALIGN=\"LEFT\"><FONT FACE=\"f\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" KERNING=\"0\">"
         "&lt;&amp;\t&quot;</FONT></P>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RichEdit* f = htmlField(c.version, RichEdit::kMultiline);
        // Below SWF 6 the record's format (here a record without a font) is the typing
        // format, and an outline field would keep no character of it.
        if (c.version < 6)
            f->m_editFlags &= ~RichEdit::kUseOutlines;
        f->setHtmlText(c.html, true);
        EXPECT_EQ(html(f), c.written);
    }
}

TEST_F(HtmlTextTest, ImagesInLinksAreWrittenByVersion)
{
    for (const uint8_t version : {uint8_t(7), uint8_t(8)}) {
        SCOPED_TRACE(int(version));
        RichEdit* f = htmlField(version, 0);
        f->setHtmlText("<a href='u'><img src='pic' width='10' height='5'></a>", true);
        const std::string written = html(f);
        const size_t image = written.find("<IMG SRC=\"pic\" WIDTH=\"10\" HEIGHT=\"5\">");
        const size_t link = written.find("<A HREF=\"u\" TARGET=\"\">");
        ASSERT_NE(image, std::string::npos) << written;
        ASSERT_NE(link, std::string::npos) << written;
        EXPECT_EQ(version == 7, image < link) << written;
        ASSERT_NE(f->m_imageTags.value(), nullptr);
        EXPECT_TRUE(f->m_imageTags.value()->atStart);
        EXPECT_EQ(f->m_imageTags.value()->url->c_str(), std::string("u"));
    }
}

TEST_F(HtmlTextTest, ReadingTheWrittenHtmlGivesTheSameRuns)
{
    const char* const sources[] = {
        "<p align='center'><font size='20' color='#00FF00'>ab</font> <b>c<i>a</i></b></p><li>b</li>",
        "<textformat indent='3' tabstops='5'><p><a href='x' target='_top'>ab</a><u>c</u></p></textformat>",
    };
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        RichEdit* f = htmlField(10, RichEdit::kMultiline);
        f->setHtmlText(source, true);
        const std::string written = html(f);
        RichEdit* g = htmlField(10, RichEdit::kMultiline);
        g->setHtmlText(written.c_str(), true);
        EXPECT_EQ(runs(g), runs(f));
        EXPECT_EQ(paragraphs(g), paragraphs(f));
        EXPECT_EQ(html(g), written);
    }
}

TEST_F(HtmlTextTest, StyleSheetStylesTagsClassesAndLinks)
{
    TableStyleSheet sheet(*this);
    sheet.style("p").m_setMask |= TextFormatRecord::kBold;
    sheet.style("p").m_bold = 1;
    sheet.style(".big").m_setMask |= TextFormatRecord::kSize;
    sheet.style(".big").m_size = 30;
    sheet.style("a:link").m_setMask |= TextFormatRecord::kUnderline;
    sheet.style("a:link").m_underline = 1;
    sheet.style("hidden").m_display = TextFormatRecord::kNone;
    sheet.style("blk").m_setMask |= TextFormatRecord::kItalic;
    sheet.style("blk").m_italic = 1;

    RichEdit* f = htmlField(8, RichEdit::kMultiline);
    f->setStyleSheet(&sheet);
    EXPECT_TRUE(f->isLockedForEdit());
    f->setHtmlText("<p>a<span class='BIG'>b</span></p><a href='u'>c</a><hidden>gone</hidden><BLK>a</BLK>", true);
    // A styled unknown tag is a paragraph: closing it ends the line, display none or not.
    EXPECT_EQ(utf8(f), "ab\nc\na\n");
    EXPECT_EQ(runs(f), "[a:12 b][b:30 b][\\n:12 b][c:12 u ->u][\\n:12][a\\n:12 i]");
    EXPECT_NE(sheet.m_asked.find(".big "), std::string::npos) << "class names are asked lower-cased with a dot";

    // The kept source is read again with the sheet as it is now.
    sheet.style("p").m_bold = 0;
    f->reapplyStyleSheet();
    EXPECT_EQ(runs(f).substr(0, 6), "[a:12]");
    const std::unique_ptr<char, void (*)(char*)> kept(f->getHtmlText(), freeCString);
    EXPECT_EQ(std::string(kept.get()).substr(0, 3), "<p>");
}

TEST_F(HtmlTextTest, HoveringALinkAppliesItsStyleAndLeavingRestoresIt)
{
    TableStyleSheet sheet(*this);
    sheet.style("A:hover").m_setMask |= TextFormatRecord::kColor;
    sheet.style("A:hover").m_color = 0x0000FF;

    RichEdit* f = htmlField(8, 0);
    settleTextRect(f, {0, 2000, 0, 1000});
    f->setStyleSheet(&sheet);
    f->setHtmlText("<a href='u'>ab</a>c", true);
    const std::string before = runs(f);
    // Stage points are the field's own units here, before the raster's factor of 2.
    f->m_toPixels = render::MATRIX();

    // The second character of the link, in the middle of line 0 (outline units are twips).
    const render::SPOINT overB{90, 50};
    f->updateLinkHover(overB, false);
    EXPECT_EQ(f->m_anchorStyle.state, 1);
    EXPECT_EQ(f->m_anchorStyle.linkStart, 0);
    EXPECT_EQ(f->m_anchorStyle.linkEnd, 2);
    EXPECT_EQ(runs(f), "[ab:12 #0000FF ->u][c:12]");
    f->updateLinkHover(overB, true);
    EXPECT_EQ(f->m_anchorStyle.state, 2);
    EXPECT_EQ(runs(f), before) << "no A:active style: the plain link shows while pressed";
    f->leaveLinkHover();
    EXPECT_EQ(f->m_anchorStyle.state, 0);
    EXPECT_EQ(runs(f), before);
}

TEST_F(HtmlTextTest, ImagesFlowBesideTheLinesTheyOverlap)
{
    RichEdit* f = htmlField(8, RichEdit::kMultiline | RichEdit::kWordWrap);
    settleTextRect(f, {0, 4000, 0, 4000});
    f->setHtmlText("<img src='sym' width='50' height='30' hspace='5' align='right'>abc<br>abc<br>abc<br>abc<br>abc", true);
    ImageTag* const image = f->m_imageTags.value();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->alignRight, 1);
    // The image is 30 + 2 x 8 px (920 twips) high, so it stands beside the lines that
    // start above that; the lines are 280 twips.
    f->measureLine(0);
    ASSERT_EQ(f->line(0)->m_height, 280);
    const EParaFormat& para = f->paraFormatOfLine(0);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(para.rightMarginOfLine(i), (50 + 2 * 5) * 20) << i;
    EXPECT_EQ(para.rightMarginOfLine(4), 0) << "released below its bottom";
    EXPECT_EQ(para.leftMarginOfLine(0), 0);

    // A point over the image at the right edge finds it; one left of it does not.
    EXPECT_EQ(f->getImageAtPoint(render::SPOINT{3900, 100}, false), image);
    EXPECT_EQ(f->getImageAtPoint(render::SPOINT{100, 100}, false), nullptr);
}

TEST_F(HtmlTextTest, AnEditAboveAnImageWrapsTheParagraphsBesideItAnew)
{
    // The image stands beside lines 0 to 3 (2,800 twips of the 4,000 left for text); the
    // long paragraph starts on line 3, so one line beside it and the rest below. Joining
    // the first two paragraphs moves it up a line: two of its lines stand beside the image
    // now and it breaks elsewhere, though the edit never touched it.
    const std::string image = "<img src='sym' width='50' height='30' hspace='5' align='right'>";
    std::string words;
    for (int i = 0; i < 15; ++i)
        words += i ? " abc" : "abc";
    auto laidOut = [&](const std::string& text) {
        RichEdit* const f = htmlField(8, RichEdit::kMultiline | RichEdit::kWordWrap);
        settleTextRect(f, {0, 4000, 0, 4000});
        f->setHtmlText((image + text).c_str(), true);
        return f;
    };
    RichEdit* const f = laidOut("abc<br>abc<br>abc<br>" + words);
    const std::vector<std::u16string> before = lineTexts(f);
    const size_t firstEnd = utf8(f).find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    f->deleteText(int32_t(firstEnd), int32_t(firstEnd) + 1);
    const std::vector<std::u16string> after = lineTexts(f);
    EXPECT_EQ(after, lineTexts(laidOut("abcabc<br>abc<br>" + words)));
    ASSERT_GE(before.size(), 5u);
    ASSERT_GE(after.size(), 4u);
    EXPECT_NE(std::vector<std::u16string>(after.begin() + 2, after.end()),
              std::vector<std::u16string>(before.begin() + 3, before.end()))
        << "the untouched paragraph breaks anew beside the image";
}

TEST_F(HtmlTextTest, TrailingImagesStandBelowTheTextAndGrowTheBounds)
{
    RichEdit* f = htmlField(8, RichEdit::kMultiline);
    settleTextRect(f, {0, 4000, 0, 4000});
    f->setHtmlText("abc<br><img src='pic.jpg' width='10' height='100'>", true);
    ImageTag* const image = f->m_imageTags.value();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->isFile);
    f->placeTrailingImages();
    int32_t textHeight = 0;
    for (int32_t i = 0; i < f->lineCount(); ++i) {
        f->measureLine(i);
        textHeight += f->line(i)->m_height;
    }
    EXPECT_EQ(image->top, textHeight);

    f->setAutoSizeMode(1);
    const render::SRECT bounds = f->applyAutoSize();
    EXPECT_GE(bounds.ymax - bounds.ymin, (100 + 2 * 8) * 20) << "the bounds hold the image";
}

// A script-2 movie whose library exports a 40 x 20 pixel sprite as "sym", and an HTML
// field of 200 x 100 pixels placed at depth 1 of its root.
class PlacedImageTest : public test::FieldFixture {
protected:
    RichEdit* placedField()
    {
        swfgen::Movie movie;
        movie.version = 8;
        swfgen::tags::Font font;
        font.name = "f";
        font.ascent = 1000;
        font.descent = 200;
        for (uint16_t code : {' ', 'a', 'b', 'c'}) {
            swfgen::tags::Glyph glyph;
            glyph.code = code;
            glyph.advance = 512;
            font.glyphs.push_back(glyph);
        }
        movie.timeline.add(swfgen::tags::defineFont2(1, font, false));
        swfgen::Shape box;
        box.fills.push_back(swfgen::SolidFill{{10, 20, 30, 255}});
        swfgen::StyleChange start;
        start.moveTo = std::make_pair(0, 0);
        start.fill0 = 1;
        box.records = {start, swfgen::StraightEdge{800, 0}, swfgen::StraightEdge{0, 400}, swfgen::StraightEdge{-800, 0},
                       swfgen::StraightEdge{0, -400}};
        movie.timeline.add(swfgen::tags::defineShape(2, box, swfgen::ShapeVersion::Shape1));
        movie.timeline.add(swfgen::tags::defineSprite(3, 1, {swfgen::tags::placeObject(2, 1, swfgen::Matrix{}),
                                                              swfgen::tags::showFrame()}));
        movie.timeline.add(swfgen::tags::exportAssets({{3, "sym"}}));
        swfgen::tags::EditText text;
        text.bounds = {0, 4000, 0, 2000};
        text.html = true;
        text.multiline = true;
        text.wordWrap = true;
        text.fontId = 1;
        movie.timeline.add(swfgen::tags::defineEditText(4, text));
        swfgen::tags::Placement placement;
        placement.characterId = 4;
        placement.depth = 1;
        movie.timeline.add(swfgen::tags::placeObject2(placement));
        movie.timeline.showFrame();
        ScriptPlayer* const loaded = load(movie.build());
        EXPECT_EQ(loaded->buildFrame(0), 0);
        SObject* const root = rootOf(loaded);
        SObject* const node = root ? root->firstChild.value() : nullptr;
        return node ? static_cast<RichEdit*>(node->attr().textEditor.value()) : nullptr;
    }
};

TEST_F(PlacedImageTest, ALibrarySymbolIsPlacedBesideTheFieldAtItsSize)
{
    RichEdit* const f = placedField();
    ASSERT_NE(f, nullptr);
    f->setHtmlText("<img src='sym' hspace='0' vspace='0' id='pic'>abc", true);
    ImageTag* const image = f->m_imageTags.value();
    ASSERT_NE(image, nullptr);
    SObject* const clip = image->loader.value();
    ASSERT_NE(clip, nullptr) << "the exported sprite is placed";
    EXPECT_EQ(clip->parent.value(), f->m_displayNode.value()->parent.value());
    EXPECT_EQ(clip->depth, 2) << "the first depth the field's parent has free";
    EXPECT_EQ(image->width, 40);
    EXPECT_EQ(image->height, 20);
    // Left-aligned in SWF 8: at its hspace and the paragraph's margin.
    EXPECT_EQ(clip->matrix.tx, 0);

    // A missing symbol makes no image node.
    f->setHtmlText("<img src='nothing' width='5' height='5'>abc", true);
    ASSERT_NE(f->m_imageTags.value(), nullptr);
    EXPECT_EQ(f->m_imageTags.value()->loader.value(), nullptr);
}

std::string nameOf(const SObject* node)
{
    if (node->name.tag() != ScriptAtom::kString && node->name.tag() != ScriptAtom::kName)
        return "";
    char* const text = node->name.stringRep()->toUTF8CString();
    std::string name = text ? text : "";
    freeCString(text);
    return name;
}

TEST_F(PlacedImageTest, AnImageIsMaskedByAClipNamedAfterItsDepth)
{
    RichEdit* const f = placedField();
    ASSERT_NE(f, nullptr);
    f->setHtmlText("<img src='sym' hspace='0' vspace='0'>abc", true);
    ImageTag* const image = f->m_imageTags.value();
    ASSERT_NE(image, nullptr);
    SObject* const clip = image->loader.value();
    SObject* const mask = image->content.value();
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(mask, nullptr) << "a symbol is masked once placed";
    EXPECT_EQ(mask->parent.value(), clip->parent.value());
    EXPECT_EQ(mask->depth, clip->depth + 10000);
    EXPECT_EQ(nameOf(mask), "clipper-o-Depth" + std::to_string(clip->depth));
    EXPECT_EQ(clip->attr().mask.value(), mask);
    EXPECT_NE(mask->flags & kNodeIsMask, 0u);
    // The field's 200 x 100 pixel box less 3 pixels at the bottom.
    render::SRECT box;
    mask->computeBounds(&box, false, true);
    EXPECT_EQ(box.xmax - box.xmin, 4000);
    EXPECT_EQ(box.ymax - box.ymin, 2000 - 60);

    // New text takes the image and its mask off the display list.
    SObject* const parent = clip->parent.value();
    f->setHtmlText("abc", true);
    for (SObject* child = parent->firstChild.value(); child; child = child->nextSibling.value())
        EXPECT_TRUE(child == f->m_displayNode.value()) << "depth " << child->depth;
}

TEST_F(PlacedImageTest, ImagesMoveWithTheScrollAndTheFieldsBox)
{
    RichEdit* const f = placedField();
    ASSERT_NE(f, nullptr);
    f->setHtmlText("<img src='sym' align='right' hspace='0' vspace='0'>a<br>b<br>c<br>a<br>b<br>c<br>a<br>b<br>c"
                   "<br>a<br>b<br>c",
                   true);
    ImageTag* const image = f->m_imageTags.value();
    ASSERT_NE(image, nullptr);
    SObject* const clip = image->loader.value();
    ASSERT_NE(clip, nullptr);
    // Right-aligned in SWF 8: the box's width less the image's and the 4-pixel gutters.
    EXPECT_EQ(clip->matrix.tx, (200 - 40 - 4) * 20);
    const int32_t top = clip->matrix.ty;

    // Scrolled by two lines, the image goes up with the text.
    ASSERT_GT(f->calcMaxScrollV(), 2);
    f->setScrollV(2);
    f->onScrollChanged(0, nullptr);
    EXPECT_LT(clip->matrix.ty, top);
    f->setScrollV(0);
    f->onScrollChanged(0, nullptr);
    EXPECT_EQ(clip->matrix.ty, top);

    // A wider box moves it to the new right edge and masks it again at the new size.
    f->m_bounds.xmax = 6000;
    EXPECT_TRUE(f->setTextRect({40, 5960, 40, 1960}));
    EXPECT_EQ(clip->matrix.tx, (300 - 40 - 4) * 20);
    SObject* const mask = image->content.value();
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(clip->attr().mask.value(), mask);
    render::SRECT box;
    mask->computeBounds(&box, false, true);
    EXPECT_EQ(box.xmax - box.xmin, 6000);
}

// The intake's host of the file an image's request loads: it keeps the held media.
class MediaHost : public IntakeHost {
public:
    void loadMedia(ScriptPlayer&, int32_t mediaCode, const uint8_t* data, int32_t length) override
    {
        code = mediaCode;
        bytes.assign(data, data + length);
    }
    int32_t code = -1;
    test::Bytes bytes;
};

TEST_F(PlacedImageTest, AFileImageLoadsIntoItsClipAndTakesTheJpegsNaturalSize)
{
    RichEdit* const f = placedField();
    ASSERT_NE(f, nullptr);
    f->m_editFlags &= ~RichEdit::kWordWrap;
    f->setAutoSizeMode(1);
    f->setHtmlText("ab<br><img src='pic.jpg' vspace='0'>", true);
    ImageTag* const image = f->m_imageTags.value();
    ASSERT_NE(image, nullptr);
    SObject* const clip = image->loader.value();
    ASSERT_NE(clip, nullptr) << "an empty clip waits for the file";
    EXPECT_EQ(image->width, 0);

    // The field asks for the file into its empty clip, in its movie's context.
    const URLRequest* const request = player().urlRequests().queueHead();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->url, "pic.jpg");
    EXPECT_TRUE(request->hasTarget);
    EXPECT_FALSE(request->target.empty());
    EXPECT_EQ(request->flags, URLRequest::kClipTarget);
    EXPECT_EQ(request->securityContext(), context);
    EXPECT_EQ(request->next, nullptr) << "one request per file image";

    // The file, served by the in-memory stream, is held whole as a JPEG.
    const swfgen::Image pixels = swfgen::makePattern("checker", 30, 60, {200, 30, 30, 255}, {30, 30, 200, 255});
    const test::Bytes jpeg = swfgen::encodeJpeg(pixels, swfgen::JpegOptions{});
    MediaHost media;
    auto* const file = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                                ScriptPlayer(&player()));
    file->host = &media;
    file->securityContext = context;
    AppUrlStream(jpeg).deliver(*file, 100);
    ASSERT_EQ(media.code, 1) << "a JPEG";
    ASSERT_EQ(media.bytes, jpeg);

    // Its header gives the natural size, which the 0 x 0 image takes: the text relays out
    // and the auto-size bounds grow to hold it. The player's media loader does not decode
    // into clips yet, so the test hands the size over as that loader will.
    SParser reader;
    reader.attach(media.bytes.data(), 0, int32_t(media.bytes.size()), media.bytes.size());
    JpegDecoder* const decoder = createJpegDecoder();
    bool retry = false;
    ASSERT_TRUE(decoder->open(reader, &retry));
    SBitmapCore header;
    ASSERT_TRUE(decoder->readHeaderInto(&header));
    destroyJpegDecoder(decoder);
    const render::SRECT before = f->applyAutoSize();
    f->onImageLoaded(clip, header.m_width, header.m_height);
    EXPECT_EQ(image->width, 30);
    EXPECT_EQ(image->height, 60);
    EXPECT_TRUE(image->attached);
    EXPECT_TRUE(f->m_boundsChanged);
    const render::SRECT after = f->applyAutoSize();
    EXPECT_GE(after.ymax - after.ymin, 60 * 20) << "the bounds hold the arrived image";
    EXPECT_GT(after.ymax, before.ymax);
    EXPECT_NE(image->content.value(), nullptr) << "a file is masked once it arrived";
    EXPECT_EQ(clip->attr().mask.value(), image->content.value());
}

TEST_F(PlacedImageTest, ASizedFileImageScalesItsArrivedContentIntoItsBox)
{
    RichEdit* const f = placedField();
    ASSERT_NE(f, nullptr);
    f->setHtmlText("<img src='pic.jpg' width='20' height='30'>abc", true);
    ImageTag* const image = f->m_imageTags.value();
    ASSERT_NE(image, nullptr);
    SObject* const clip = image->loader.value();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(image->content.value(), nullptr) << "a file is masked once it arrived";
    f->onImageLoaded(clip, 40, 60);
    EXPECT_EQ(image->width, 20);
    EXPECT_EQ(image->height, 30);
    ASSERT_NE(image->content.value(), nullptr);
    EXPECT_EQ(clip->attr().mask.value(), image->content.value());
    EXPECT_EQ(clip->xScale, 50) << "20 of 40 pixels";
    EXPECT_EQ(clip->yScale, 50) << "30 of 60 pixels";
}

TEST_F(HtmlTextTest, HorizontalScrollStepIsAQuarterOfTheTextWidth)
{
    RichEdit* f = htmlField(8, 0);
    f->m_textRect = {0, 400, 0, 100};
    EXPECT_EQ(f->hScrollStep(), 100);
    f->m_textRect = {0, 40, 0, 100};
    EXPECT_EQ(f->hScrollStep(), 16);
}

} // namespace
} // namespace vello
