// The layout movie's fields placed headless in SWF 7, 8 and 9: each field's lines, line
// metrics and character positions against this test's own layout of its text from the
// font's advances as the font file gives them (words kept whole while they fit, the
// spaces after a break on the line, lines ending at paragraph ends); and a larger size
// applied to a placed field through a text format record.
#include "player/movie/tests/TimelineFixture.h"

#include "player/textfields/RichEdit.h"
#include "player/textfields/TextFormatRecord.h"
#include "tools/swfgen/GlyphSource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

// A font's layout as the writer made it: advances in its em square, and its metrics.
struct FontModel {
    int64_t em = 1024;
    std::map<char16_t, int64_t> advances;
    int64_t ascent = 0;
    int64_t descent = 0;
};

FontModel modelOf(const std::string& name, int64_t em)
{
    const swfgen::GlyphSource source(std::string(TARMO_FONT_DIR) + "/DejaVuSans.ttf");
    const swfgen::tags::Font font = source.font(name, " .abcdefghijklmnopqrstuvwxyz", int(em), true);
    FontModel model;
    model.em = em;
    for (const swfgen::tags::Glyph& glyph : font.glyphs)
        model.advances[char16_t(glyph.code)] = glyph.advance;
    model.ascent = font.ascent.value_or(0);
    model.descent = font.descent;
    return model;
}

struct Expected {
    const char* name;
    int32_t depth;
    int32_t widthPx;
    int32_t heightPx;
    bool wrap;
    const char* fontName;
    const FontModel* font;
    int64_t heightTwips;
};

class LayoutMovieTest : public test::TimelineFixture {
protected:
    // The placed field at `depth` of the movie's first frame, holding its record's text, laid out in a
    // text rectangle inside its 2-pixel gutter, its format `fontName` at `height` twips.
    RichEdit* placedField(ScriptPlayer* movie, int32_t depth, const char* fontName, int32_t height)
    {
        RichEdit* field = nullptr;
        for (SObject* child = rootOf(movie)->firstChild.value(); child; child = child->nextSibling.value()) {
            if (child->depth == depth)
                field = static_cast<RichEdit*>(child->attr().textEditor.value());
        }
        if (!field)
            return nullptr;
        // The record's font and height, read into the default format when it was placed.
        EXPECT_EQ(field->m_defaultFormat.m_size, -height);
        EXPECT_STREQ(field->m_defaultFormat.fontName(field->getSwfVersion()).c_str(), fontName);
        // The bounds inside the gutter, in twips as outline fields lay out: what the
        // device matrix gives a field once its bounds are known.
        field->setTextRect({40, field->m_bounds.xmax - 40, 40, field->m_bounds.ymax - 40});
        field->relayoutFrom(0, 0);
        return field;
    }

    static std::vector<std::u16string> lineTexts(RichEdit* field)
    {
        std::vector<std::u16string> texts;
        for (int32_t i = 0; i < field->lineCount(); ++i) {
            std::u16string text;
            for (int32_t k = 0; k < field->line(i)->length(); ++k)
                text += char16_t(field->line(i)->at(k).code);
            texts.push_back(text);
        }
        return texts;
    }
};

// One character's advance at the field's height: truncated per glyph, as glyphs are
// placed; line ends have none.
int64_t widthOf(const Expected& e, char16_t c)
{
    const auto found = e.font->advances.find(c);
    return found == e.font->advances.end() ? 0 : e.heightTwips * found->second / e.font->em;
}

int64_t widthOf(const Expected& e, const std::u16string& text)
{
    int64_t width = 0;
    for (char16_t c : text)
        width += widthOf(e, c);
    return width;
}

// The lines of `text` in a line `limit` twips wide: each paragraph end ends a line; with
// wrap, a line takes the most words that fit (the spaces after them too) and the rest of a
// paragraph when all of it fits.
std::vector<std::u16string> expectedLines(const Expected& e, const std::u16string& text, int64_t limit)
{
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        const bool ended = end != std::u16string::npos;
        const std::u16string body = text.substr(start, ended ? end - start : std::u16string::npos);
        const std::u16string lineEnd = ended ? u"\n" : u"";
        size_t at = 0;
        while (e.wrap && widthOf(e, body.substr(at)) >= limit) {
            size_t cut = std::u16string::npos;
            for (size_t p = body.find(u' ', at); p != std::u16string::npos; p = body.find(u' ', p + 1)) {
                if (widthOf(e, body.substr(at, p - at)) > limit)
                    break;
                cut = p;
            }
            if (cut == std::u16string::npos)
                break;
            while (cut < body.size() && body[cut] == u' ')
                ++cut;
            lines.push_back(body.substr(at, cut - at));
            at = cut;
        }
        lines.push_back(body.substr(at) + lineEnd);
        if (!ended)
            break;
        start = end + 1;
    }
    return lines;
}

TEST_F(LayoutMovieTest, PlacedFieldsLayOutAsTheirFontsAdvancesSay)
{
    const FontModel sans = modelOf("sans", 1024);
    const FontModel sans3 = modelOf("sans3", 20480);
    const Expected fields[] = {
        {"narrow", 1, 70, 200, true, "sans", &sans, 240},
        {"wide", 2, 160, 200, true, "sans", &sans, 240},
        {"large", 3, 230, 200, true, "sans3", &sans3, 400},
        {"unwrapped", 4, 120, 60, false, "sans", &sans, 240},
    };
    const struct {
        int32_t version;
        const char* path;
    } movies[] = {{7, TARMO_LAYOUT_MOVIE_7}, {8, TARMO_LAYOUT_MOVIE_8}, {9, TARMO_LAYOUT_MOVIE_9}};
    for (const auto& m : movies) {
        ScriptPlayer* const movie = loadFile(m.path);
        player().version().setRootSwfVersion(m.version);
        ASSERT_EQ(movie->buildFrame(0), 0) << m.path;
        for (const Expected& e : fields) {
            const std::string name = std::string(e.name) + " in SWF " + std::to_string(m.version);
            RichEdit* const field = placedField(movie, e.depth, e.fontName, int32_t(e.heightTwips));
            ASSERT_NE(field, nullptr) << name;
            ASSERT_EQ(field->getSwfVersion(), m.version) << name;
            const render::SRECT inset{40, e.widthPx * 20 - 40, 40, e.heightPx * 20 - 40};
            ASSERT_EQ(field->m_textRect.xmax, inset.xmax) << name;

            // The record's text, which the field took when it was placed.
            std::u16string text;
            for (const std::u16string& line : lineTexts(field))
                text += line;
            const std::vector<std::u16string> lines = expectedLines(e, text, inset.xmax - inset.xmin);
            ASSERT_EQ(lineTexts(field), lines) << name;
            EXPECT_GT(lines.size(), e.wrap ? 3u : 1u) << name << ": the field really breaks";

            const int64_t ascent = e.heightTwips * e.font->ascent / e.font->em;
            const int64_t descent = e.heightTwips * e.font->descent / e.font->em;
            for (int32_t i = 0; i < field->lineCount(); ++i) {
                field->measureLine(i);
                const ELine& l = *field->line(i);
                EXPECT_EQ(l.m_ascent, ascent) << name << " line " << i;
                EXPECT_EQ(l.m_descent, descent) << name << " line " << i;
                EXPECT_EQ(l.m_height, ascent + descent) << name << " line " << i;
                int64_t x = inset.xmin;
                for (int32_t k = 0; k <= l.length(); ++k) {
                    int32_t right = 0;
                    EXPECT_EQ(field->getCharX(i, k, &right, false), double(x)) << name << " line " << i << " at " << k;
                    EXPECT_EQ(right, inset.xmin + widthOf(e, lines[size_t(i)])) << name << " line " << i;
                    if (k < l.length())
                        x += widthOf(e, char16_t(l.at(k).code));
                }
            }
        }
    }
}

TEST_F(LayoutMovieTest, AFormatAppliedToAPlacedFieldRelaysIt)
{
    struct Held : Gelmo::GCFinalizedObject {
        TextFormatRecord record;
    };
    for (const char* path : {TARMO_LAYOUT_MOVIE_7, TARMO_LAYOUT_MOVIE_8, TARMO_LAYOUT_MOVIE_9}) {
        ScriptPlayer* const movie = loadFile(path);
        ASSERT_EQ(movie->buildFrame(0), 0) << path;
        RichEdit* const field = placedField(movie, 1, "sans", 240);
        ASSERT_NE(field, nullptr) << path;
        const int32_t before = field->lineCount();
        auto* held = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) Held());
        TextFormatRecord& bigger = held->record;
        bigger.init(&player());
        bigger.m_size = 18;
        bigger.m_setMask = TextFormatRecord::kSize;
        bigger.setRangeFormat(*field, 0, field->m_textLength);
        EXPECT_GT(field->lineCount(), before) << path << ": the whole text relaid at the larger size";
        const int32_t grown = field->lineCount();
        const int32_t formats = field->charFormats().count();
        bigger.setRangeFormat(*field, 0, field->m_textLength);
        EXPECT_EQ(field->lineCount(), grown) << path;
        EXPECT_EQ(field->charFormats().count(), formats) << path << ": the second apply finds its format";
        for (int32_t i = 0; i + 1 < field->lineCount(); ++i) {
            EXPECT_LE(field->measureRange(i, field->getLineLength(i) - 1, true), 1320.0) << path << " line " << i;
        }
    }
}

} // namespace
} // namespace vello
