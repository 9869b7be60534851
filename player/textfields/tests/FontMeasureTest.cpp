// What the device reads of a field's embedded font: the font found for a format, its
// metrics at the format's size, glyph indexes by code and a font cut short.
#include "player/movie/tests/TimelineFixture.h"

#include "player/core/HashTable.h"
#include "player/display/TextGlyphs.h"
#include "player/textfields/EDevice.h"
#include "player/textfields/RichEdit.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace vello {
namespace {

class FontMeasureTest : public test::TimelineFixture {
protected:
    // A movie of version 8 with the fonts "f2" (DefineFont2) and "f3" (DefineFont3), both
    // of ascent 1000 and descent 200 in their own units, with glyphs for "a", "b" and
    // U+4E00 (narrow codes: "n2", without it); the wide ones kern "ab".
    ScriptPlayer* fontMovie(uint8_t version = 8, int16_t advance = 512, bool smallText = false)
    {
        swfgen::Movie movie;
        movie.version = version;
        uint16_t id = 1;
        for (const char* name : {"f2", "f3", "n2"}) {
            swfgen::tags::Font font;
            font.name = name;
            font.ascent = 1000;
            font.descent = 200;
            font.wideCodes = name[0] != 'n';
            font.smallText = smallText;
            if (font.wideCodes)
                font.kerning = {{'a', 'b', -50}};
            for (uint16_t code : {uint16_t('a'), uint16_t('b'), uint16_t(0x4e00)}) {
                if (font.wideCodes || code < 256) {
                    swfgen::tags::Glyph glyph;
                    glyph.code = code;
                    glyph.advance = advance;
                    font.glyphs.push_back(glyph);
                }
            }
            movie.timeline.add(swfgen::tags::defineFont2(id++, font, std::string(name) == "f3"));
        }
        movie.timeline.showFrame();
        ScriptPlayer* const loaded = load(movie.build());
        EXPECT_EQ(loaded->buildFrame(0), 0);
        return loaded;
    }
    // An embedded-font field on a node of the movie's timeline.
    RichEdit* fieldIn(ScriptPlayer* movie)
    {
        auto* node = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject());
        node->setCharacter(nullptr);
        auto* timeline = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                                  ScriptThread(&player()));
        timeline->player = movie;
        node->setTimeline(timeline);
        auto* field = keep(new (gc(), Gelmo::GCAllocFlags::ContainsPointers) RichEdit(node));
        field->m_editFlags |= RichEdit::kUseOutlines;
        return field;
    }
    static CTECharFormat formatOf(const char* font)
    {
        CTECharFormat format;
        format.init(font, -240, 0, render::SRGB{0xff000000}, 8);
        return format;
    }
};

TEST_F(FontMeasureTest, MetricsComeFromTheFontsAscentAndDescentInItsEm)
{
    RichEdit* const field = fieldIn(fontMovie());
    CTEDevice& device = field->device();
    device.beginDraw(nullptr);
    ASSERT_EQ(device.mode(), EDevice::kEmbeddedFonts);
    const struct {
        const char* font;
        int32_t ascent, descent, tabUnit;
    } cases[] = {{"f2", 234, 46, 140}, {"f3", 11, 2, 6}, {"none", 0, 0, 0}};
    for (const auto& c : cases) {
        CTECharFormat format = formatOf(c.font);
        format.resolve(device, 8);
        EXPECT_EQ(format.m_ascent, c.ascent) << c.font;
        EXPECT_EQ(format.m_descent, c.descent) << c.font;
        EXPECT_EQ(format.m_tabUnit, c.tabUnit) << c.font;
        EXPECT_TRUE(format.m_styleFlags & ECharFormat::kMetricsResolved) << c.font;
        format.m_ascent = 99;
        format.resolve(device, 8);
        EXPECT_EQ(format.m_ascent, 99) << c.font << ": resolved once";
    }
    device.endDraw();
}

TEST_F(FontMeasureTest, GlyphIndexesAreFoundByCodeAndAMissingCodeIsMarked)
{
    RichEdit* const field = fieldIn(fontMovie());
    CTEDevice& device = field->device();
    const EChar run[] = {{'b', 0, 0}, {0x4e00, 0, 0}, {'z', 0, 0}, {'a', 0, 0}};
    const struct {
        const char* font;
        uint16_t expected[4];
    } cases[] = {{"f2", {1, 2, 0xffff, 0}}, {"n2", {1, 0xffff, 0xffff, 0}}};
    for (const auto& c : cases) {
        CTECharFormat format = formatOf(c.font);
        format.selectOnDevice(device, 8);
        const std::unique_ptr<uint16_t[]> indexes = device.currentGlyphIndexes(run, 4);
        ASSERT_NE(indexes, nullptr) << c.font;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(indexes[i], c.expected[i]) << c.font << " character " << i;
        HashTable* const kerning = device.currentKerningTable();
        HashTable::Word adjustment = 0;
        const bool kerns = kerning && kerning->lookup((HashTable::Word('a') << 16) | 'b', &adjustment);
        EXPECT_EQ(kerns, c.font[0] == 'f') << c.font;
    }
    EXPECT_EQ(device.glyphIndexes(formatOf("none"), run, 4), nullptr);
    EXPECT_EQ(device.glyphIndexes(formatOf("f2"), run, 0), nullptr);
    EXPECT_EQ(glyphIndexForChar(nullptr, 0, 'a'), 0xffff);

    // A font cut inside its code table keeps the glyphs before the cut.
    int32_t table = 0;
    SCharacter* const font = device.findEmbeddedFont(formatOf("f2"), &table);
    ASSERT_NE(font, nullptr);
    EXPECT_GT(table, 0);
    const int32_t whole = font->length;
    font->length = table + 3;
    EXPECT_EQ(glyphIndexForChar(font, table, 'a'), 0);
    EXPECT_EQ(glyphIndexForChar(font, table, 'b'), 0xffff) << "its code lies past the data";
    EXPECT_EQ(glyphIndexForChar(font, table, 0x4e00), 0xffff);
    font->length = whole;
}

TEST_F(FontMeasureTest, RunsMeasureTheirAdvancesAtTheFormatsHeight)
{
    const EChar ab[] = {{'a', 0, 0}, {'b', 0, 0}};
    const EChar missing[] = {{'z', 0, 0}};
    struct Case {
        const char* name;
        uint8_t version;
        int16_t advance;
        bool smallText;
        bool kerning;
        double width;
        int32_t lastKern;
    };
    const Case cases[] = {
        {"plain", 8, 512, false, false, 240, 77},
        {"small text from SWF 7", 7, 500, true, false, 240, 77},
        {"small text below SWF 7", 6, 500, true, false, 234, 77},
        {"kerning from SWF 8", 8, 512, false, true, 108 + 120, 77},
        {"no kerning below SWF 8", 7, 512, false, true, 240, 77},
    };
    for (const Case& c : cases) {
        RichEdit* const field = fieldIn(fontMovie(c.version, c.advance, c.smallText));
        CTEDevice& device = field->device();
        device.beginDraw(nullptr);
        CTECharFormat format = formatOf("f2");
        if (c.kerning)
            format.m_styleFlags |= ECharFormat::kKerning;
        format.selectOnDevice(device, c.version);
        int32_t lastKern = 77;
        EXPECT_EQ(device.measureRun(ab, 2, &lastKern, 0), c.width) << c.name;
        EXPECT_EQ(lastKern, c.version >= 8 && c.kerning ? 0 : c.lastKern) << c.name << ": nothing follows";
        EXPECT_EQ(device.measureRun(missing, 1, nullptr, 0), 0) << c.name << ": a missing glyph adds nothing";
        if (c.kerning && c.version >= 8) {
            EXPECT_EQ(device.measureRun(ab, 1, &lastKern, 'b'), 108) << c.name;
            EXPECT_EQ(lastKern, 50 * 240 / 1024) << c.name << ": the kerning with what follows, negated";
        }
        device.endDraw();
    }
}

// A glyph renderer whose every placement has the transform given, recording where it
// was asked to place glyphs.
struct PlacingRenderer final : StaticTextRenderer {
    int32_t gridFit = 1;
    float transform[6] = {2, 0, 3, 0, 0.25f, 0};
    std::vector<float> placedAt;
    std::vector<float> drawnAt;
    float scale() const override { return 1; }
    bool drawGlyph(SCharacter*, uint32_t, uint32_t, int32_t, float x, float) override
    {
        drawnAt.push_back(x);
        return true;
    }
    int32_t gridFitType() const override { return gridFit; }
    bool placeGlyph(SCharacter*, uint32_t, int32_t, float x, float, float out[6]) override
    {
        placedAt.push_back(x);
        std::copy(std::begin(transform), std::end(transform), out);
        return true;
    }
    void reserveGlyphs(int32_t count) override { reserved += count; }
    void flushGlyphs() override { ++flushes; }
    int32_t reserved = 0;
    int32_t flushes = 0;
};

TEST_F(FontMeasureTest, RenderedGlyphsMeasureInFloatsAndPixelFittedOnesAsTheirPlacementGives)
{
    // Glyph 0 ("a") and grid-fit spaces keep their plain width; the others under pixel
    // fit become w x 3 / 2 + 0.25 x 20 = 185 twips at 120.
    const EChar bb[] = {{'b', 0, 0}, {'b', 0, 0}};
    const EChar ab[] = {{'a', 0, 0}, {'b', 0, 0}};
    struct Case {
        const char* name;
        int32_t gridFit;
        const EChar* chars;
        bool kerning;
        double width;
        std::vector<float> placedAt;
        float secondDrawnAt;
    };
    const Case cases[] = {
        {"pixel fit", 1, bb, false, 370, {100, 285}, 285},
        {"glyph 0 is never fitted", 1, ab, false, 120 + 185, {220}, 220},
        {"subpixel keeps the plain widths", 2, bb, false, 240, {}, 220},
        {"kerning stays fractional", 2, ab, true, 240.0 * 462 / 1024 + 120, {}, 100 + 240.0f * 462 / 1024},
    };
    for (const Case& c : cases) {
        RichEdit* const field = fieldIn(fontMovie(8));
        CTEDevice& device = field->device();
        device.beginDraw(nullptr);
        CTECharFormat format = formatOf("f2");
        if (c.kerning)
            format.m_styleFlags |= ECharFormat::kKerning;
        format.selectOnDevice(device, 8);
        PlacingRenderer renderer;
        renderer.gridFit = c.gridFit;
        device.setGlyphRenderer(&renderer);
        EXPECT_DOUBLE_EQ(device.measureRun(c.chars, 2, nullptr, 0, 100), c.width) << c.name;
        EXPECT_EQ(renderer.placedAt, c.placedAt) << c.name;
        // Drawn, the glyphs advance as they measured.
        device.drawRun(100, 0, c.chars, 2, render::SRGB{0xff000000}, 0);
        EXPECT_EQ(renderer.drawnAt, (std::vector<float>{100, c.secondDrawnAt})) << c.name;
        EXPECT_EQ(renderer.reserved, 2) << c.name << ": room for the run's glyphs first";
        EXPECT_EQ(renderer.flushes, 1) << c.name << ": the run's batch goes out after it";
        device.setGlyphRenderer(nullptr);
        EXPECT_EQ(device.measureRun(c.chars, 2, nullptr, 0, 100), c.kerning ? 228 : 240)
            << c.name << ": outlines measure in whole twips";
        device.endDraw();
    }
}

TEST_F(FontMeasureTest, ALineTakesTheTallestFormatsMetricsAndItsParagraphsLeading)
{
    for (uint8_t version : {uint8_t(7), uint8_t(8)}) {
        RichEdit* const field = fieldIn(fontMovie(version));
        const int32_t f2 = field->internCharFormat(formatOf("f2"));
        const int32_t f3 = field->internCharFormat(formatOf("f3"));
        EParaFormat tight;
        tight.m_leading = -300;
        const int32_t para = field->internParaFormat(tight);
        const EChar text[] = {{'a', uint16_t(f3), uint16_t(para)}, {'b', uint16_t(f2), uint16_t(para)}};
        ASSERT_TRUE(field->insertLine(1));
        field->line(0)->insertChars(0, text, 2, false);
        field->m_defaultFormat = formatOf("f3");
        field->m_defaultParaFormat.m_leading = 40;

        field->measureLine(0);
        const ELine& first = *field->line(0);
        EXPECT_EQ(first.m_ascent, 234) << "the taller font";
        EXPECT_EQ(first.m_descent, 46);
        EXPECT_EQ(first.m_leading, -300);
        EXPECT_EQ(first.m_height, version >= 8 ? 0 : 280 - 300) << "a negative height is 0 from SWF 8";
        field->measureLine(1);
        const ELine& empty = *field->line(1);
        EXPECT_EQ(empty.m_ascent, 11) << "an empty line measures the default format";
        EXPECT_EQ(empty.m_height, 11 + 2 + 40);

        field->invalidateMetrics();
        EXPECT_FALSE(first.metricsValid());
        EXPECT_EQ(field->getCharFormatAt(f2)->m_ascent, -1);
    }
}

TEST_F(FontMeasureTest, ANodeLessFieldFindsNoEmbeddedFont)
{
    auto* field = keep(new (gc(), Gelmo::GCAllocFlags::ContainsPointers) RichEdit(nullptr, nullptr));
    int32_t table = 7;
    EXPECT_EQ(field->device().findEmbeddedFont(formatOf("f2"), &table), nullptr);
    EXPECT_EQ(table, 0);
    const EChar ascii[] = {{'a', 0, 0}, {'~', 0, 0}};
    const EChar wide[] = {{'a', 0, 0}, {0xe9, 0, 0}};
    EXPECT_TRUE(isAsciiRun(ascii, 2));
    EXPECT_FALSE(isAsciiRun(wide, 2));
    EXPECT_TRUE(isAsciiRun(nullptr, 3));
    const std::unique_ptr<uint16_t[]> copied = copyRunChars(wide, 2);
    EXPECT_EQ(copied[1], 0xe9);
    EXPECT_EQ(copied[2], 0);
    for (uint16_t space : {0x20, 0xa0, 0x2005, 0x3000, 0xfeff})
        EXPECT_TRUE(isGridFitSpace(space)) << space;
    EXPECT_FALSE(isGridFitSpace('a'));
}

} // namespace
} // namespace vello
