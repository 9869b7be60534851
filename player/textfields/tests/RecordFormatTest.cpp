// What a placed field takes from its DefineEditText record: the default format's font,
// height, colour and style, the layout from SWF 8, and the language of the record's
// font (which also picks the device font of a name that gives none), over movies written
// by the movie writer.
#include "player/movie/tests/TimelineFixture.h"

#include "player/textfields/RichEdit.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vello {
namespace {

using swfgen::tags::EditText;

constexpr uint16_t kFieldId = 20;

class RecordFormatTest : public test::TimelineFixture {
protected:
    // A movie of `version` with its fonts (1 bold "Bold2", 2 Shift-JIS "Jis" of language
    // 2, 3 "None" of language 0, 4 a DefineFont "Info" with bold info of language 3, 5
    // "Hans" of language 4)
    // and the field `text`; the engine of a node showing the field.
    RichEdit* fieldOf(uint8_t version, const EditText& text, bool script3 = false)
    {
        swfgen::Movie movie;
        movie.version = version;
        auto font = [](const char* name) {
            swfgen::tags::Font f;
            f.name = name;
            f.ascent = 800;
            swfgen::tags::Glyph glyph;
            glyph.code = 'a';
            glyph.advance = 512;
            f.glyphs.push_back(glyph);
            return f;
        };
        swfgen::tags::Font bold = font("Bold2");
        bold.bold = true;
        swfgen::tags::Font jis = font("Jis");
        jis.shiftJis = true;
        jis.languageCode = 2;
        swfgen::tags::Font none = font("None");
        none.languageCode = 0;
        swfgen::tags::Font info = font("Info");
        info.ascent.reset();
        info.bold = true;
        info.languageCode = 3;
        swfgen::tags::Font hans = font("Hans");
        hans.languageCode = 4;
        movie.timeline.add(swfgen::tags::defineFont2(1, bold, false));
        movie.timeline.add(swfgen::tags::defineFont2(2, jis, false));
        movie.timeline.add(swfgen::tags::defineFont2(3, none, false));
        movie.timeline.add(swfgen::tags::defineFont(4, info));
        movie.timeline.add(swfgen::tags::defineFontInfo(4, info, true));
        movie.timeline.add(swfgen::tags::defineFont2(5, hans, false));
        movie.timeline.add(swfgen::tags::defineEditText(kFieldId, text));
        movie.timeline.showFrame();
        ScriptPlayer* const loaded = load(movie.build());
        EXPECT_EQ(loaded->buildFrame(0), 0);
        loaded->actionScript3 = script3;
        SCharacter* const record = loaded->findCharacter(kFieldId);
        EXPECT_NE(record, nullptr);
        auto* node = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject());
        node->setCharacter(record);
        return keep(new (gc(), Gelmo::GCAllocFlags::ContainsPointers) RichEdit(node));
    }

    static ScriptPlayer* recordMovieOf(RichEdit* field)
    {
        return static_cast<ScriptPlayer*>(field->m_displayNode.value()->character->movie);
    }

    static EditText text(const std::function<void(EditText&)>& fill)
    {
        EditText t;
        t.bounds = {0, 2000, 0, 400};
        fill(t);
        return t;
    }
};

TEST_F(RecordFormatTest, TheDefaultFormatComesFromTheRecord)
{
    struct Case {
        const char* name;
        uint8_t version;
        EditText record;
        bool script3;
        const char* fontName;
        int32_t size;
        uint32_t style;
        uint32_t color;
    };
    const Case cases[] = {
        {"no font and no class", 8, text([](EditText&) {}), false, "Times New Roman", -240, 0, 0xff000000},
        {"no font, a colour", 8, text([](EditText& t) { t.textColor = swfgen::Rgba{255, 0, 0, 255}; }), false,
         "Times New Roman", -240, 0, 0xffff0000},
        {"a bold font at 400", 8, text([](EditText& t) {
             t.fontId = 1;
             t.fontHeight = 400;
         }),
         false, "Bold2", -400, ECharFormat::kBold, 0xff000000},
        {"a missing font keeps the size and the name", 8, text([](EditText& t) {
             t.fontId = 9;
             t.fontHeight = 400;
         }),
         false, "kept", -400, 0x100, 0xff000000},
        {"an HTML field takes no bold from its font", 8, text([](EditText& t) {
             t.fontId = 1;
             t.html = true;
         }),
         false, "Bold2", -240, 0, 0xff000000},
        {"a Shift-JIS font sets the double-byte bit also in HTML", 8, text([](EditText& t) {
             t.fontId = 2;
             t.html = true;
         }),
         false, "Jis", -240, ECharFormat::kDoubleByteBreaks, 0xff000000},
        {"a DefineFont takes its name and style from its info", 6, text([](EditText& t) { t.fontId = 4; }), false,
         "Info", -240, ECharFormat::kBold, 0xff000000},
        {"an unknown font class keeps colour and size and raises nothing", 9, text([](EditText& t) {
             t.fontClass = "NoSuchFont";
             t.fontHeight = 300;
             t.textColor = swfgen::Rgba{0, 128, 0, 255};
         }),
         true, "kept", -300, 0x100, 0xff008000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RichEdit* const field = fieldOf(c.version, c.record, c.script3);
        CTECharFormat format;
        format.setFontName("kept", c.version);
        format.m_styleFlags = 0x100;
        format.setUrl("http://x", true);
        field->readRecordFormat(format, nullptr);
        EXPECT_STREQ(format.fontName(c.version).c_str(), c.fontName);
        EXPECT_EQ(format.m_size, c.size);
        EXPECT_EQ(format.m_styleFlags & ~ECharFormat::kMetricsResolved, c.style);
        EXPECT_EQ(format.m_color.argb, c.color);
        EXPECT_STREQ(format.m_url.c_str(), "") << "the link is emptied";
        // Construction resolves the field's default format the same way.
        EXPECT_EQ(field->m_defaultFormat.m_size, c.size);
        EXPECT_EQ(field->m_defaultFormat.m_color.argb, c.color);
    }
}

TEST_F(RecordFormatTest, TheLayoutIsReadFromSwf8AsUnsignedIndentAndSignedLeading)
{
    const EditText record = text([](EditText& t) {
        t.align = 2;
        t.leftMargin = 40;
        t.rightMargin = 60;
        t.indent = 0xFFFF;
        t.leading = -1;
        t.maxLength = 12;
    });
    for (const uint8_t version : {uint8_t(7), uint8_t(8)}) {
        SCOPED_TRACE("SWF " + std::to_string(version));
        RichEdit* const field = fieldOf(version, record);
        CTECharFormat format;
        EParaFormat para;
        para.m_indent = 7;
        field->readRecordFormat(format, &para);
        if (version >= 8) {
            EXPECT_EQ(para.m_align, 2);
            EXPECT_EQ(para.m_leftMargin, 40);
            EXPECT_EQ(para.m_rightMargin, 60);
            EXPECT_EQ(para.m_indent, 65535);
            EXPECT_EQ(para.m_leading, -1);
        } else {
            EXPECT_EQ(para.m_indent, 7) << "left to construction";
        }
    }
}

TEST_F(RecordFormatTest, TheFontLanguageComesFromTheRecordsFont)
{
    struct Case {
        const char* name;
        uint8_t version;
        std::optional<uint16_t> fontId;
        int32_t language;
    };
    const Case cases[] = {
        {"a Latin font", 8, 1, 1},
        {"a Japanese font", 8, 2, 2},
        {"a font of no language: the double-byte rules", 8, 3, 0},
        {"a DefineFont's info", 8, 4, 3},
        {"no font", 8, std::nullopt, 1},
        {"a missing font", 8, 9, 1},
        {"below SWF 6 a Shift-JIS font is Japanese", 5, 2, 2},
        {"below SWF 6 another font is Latin", 5, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RichEdit* const field = fieldOf(c.version, text([&c](EditText& t) { t.fontId = c.fontId; }));
        EXPECT_EQ(field->unicodeBreaking(), c.language);
    }
}

TEST_F(RecordFormatTest, ADeviceFontNameThatGivesNoFamilyFallsBackByTheRecordFontsLanguage)
{
    // From SWF 6 a name must be UTF-8: these bytes are not, and name no family.
    struct Case {
        const char* name;
        uint16_t fontId;
        const char* family;
    };
    const Case cases[] = {
        // The Shift-JIS names of the first choice give no font: the second is taken.
        {"Japanese", 2, "Noto Sans CJK JP"},
        {"Korean", 4, "Noto Sans CJK KR"},
        {"simplified Chinese", 5, "Noto Sans CJK SC"},
        {"Latin", 1, "DejaVu Serif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RichEdit* const field = fieldOf(6, text([&c](EditText& t) { t.fontId = c.fontId; }));
        CTECharFormat format;
        format.init("\x83\x53\x83", 120, 0, render::SRGB{0xff000000}, 6);
        const platform::Ref<platform::Font> font = format.platformFont(nullptr, field, 6);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->familyName(), c.family);
    }
}

TEST_F(RecordFormatTest, AFontWhoseDataIsNotLoadedYetMarksTheFontsAndSetsNoName)
{
    RichEdit* const field = fieldOf(8, text([](EditText& t) { t.fontId = 1; }));
    SCharacter* const font = recordMovieOf(field)->findCharacter(1);
    ASSERT_NE(font, nullptr);
    const uint8_t* const data = font->data;
    font->data = nullptr;
    const int32_t marks = player().render().fontsChangedMarks();
    CTECharFormat format;
    format.setFontName("kept", 8);
    field->readRecordFormat(format, nullptr);
    EXPECT_STREQ(format.fontName(8).c_str(), "kept");
    EXPECT_EQ(field->unicodeBreaking(), 1);
    EXPECT_EQ(player().render().fontsChangedMarks(), marks + 2);
    font->data = data;
}

} // namespace
} // namespace vello
