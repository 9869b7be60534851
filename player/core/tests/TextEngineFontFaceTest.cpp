// The font engine over the text engine: a DefineFont4 character's embedded OpenType font
// with CFF outlines mapped both ways through its character map, its glyphs rendered and
// outlined through the CFF glyph renderer and walked as segments in twips; the built-in
// font given its character record by the installed hook.
#include "player/core/TextEngineFontFace.h"

#include "player/core/FontRuntime.h"
#include "player/core/SCharacter.h"

#include "memory/SystemAlloc.h"
#include "render/software/Curve.h"
#include "testsupport/ProcessHeapTest.h"
#include "text/layout/CoreServices.h"
#include "text/layout/Font.h"
#include "text/layout/tests/CFFWriter.h"
#include "text/layout/tests/RendererFonts.h"
#include "tools/swfgen/OpenTypeWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace vello {
namespace {

// Glyph 1: x 100 to 200, y 0 to 700 in a 1000-unit font; glyph 2 empty.
std::vector<uint8_t> embeddedFont()
{
    using namespace cts::test;
    CFFTableSpec spec;
    spec.charstrings = {Bytes{14}, csArgs({500, 100, 0}) + op(21) + csArgs({100, 0, 0, 700, -100, 0}) + op(5) + op(14),
                        Bytes{14}};
    return openTypeWithCFF(cffTable(spec), 3);
}

class TextEngineFontFaceTest : public test::ProcessHeapTest {
protected:
    TextEngineFontFaceTest() { installTextEngineFonts(); }
    ~TextEngineFontFaceTest() override
    {
        for (SCharacter* font : fonts) {
            font->releaseFontRuntime();
            Gelmo::systemFree(font);
        }
        installFontEngine(nullptr);
        cts::CoreServices::setGlyphRecordHooks({});
    }
    SCharacter* font()
    {
        auto* const made = static_cast<SCharacter*>(Gelmo::systemAlloc(sizeof(SCharacter), Gelmo::AllocFlags::Zero));
        made->init(CharacterType::Font, uint16_t(fonts.size() + 1), SCharacter::kDefineFont4Tag, nullptr);
        made->data = bytes.data();
        made->length = int32_t(bytes.size());
        fonts.push_back(made);
        return made;
    }

    std::vector<uint8_t> bytes = embeddedFont();
    std::vector<SCharacter*> fonts;
};

TEST_F(TextEngineFontFaceTest, AnEmbeddedFontMapsBothWaysAndDrawsItsGlyphs)
{
    SCharacter* const font4 = font();
    ASSERT_NE(font4->fontFace(), nullptr);
    EXPECT_EQ(cts::fontClientData(static_cast<cts::Font*>(font4->fontFace())), font4);
    EXPECT_EQ(font4->glyphForChar('A'), 1);
    EXPECT_EQ(font4->glyphForChar('a'), 1);
    EXPECT_EQ(font4->glyphForChar('B'), 2);
    EXPECT_EQ(font4->glyphForChar('Q'), SCharacter::kNoGlyph);
    EXPECT_EQ(font4->charForGlyph(1), u'A') << "the lowest code wins";
    EXPECT_EQ(font4->charForGlyph(2), u'B');
    EXPECT_EQ(font4->charForGlyph(0), SCharacter::kNoGlyph);
    EXPECT_EQ(font4->fontRuntime->glyphCount, 3);

    // 10 pixels a em at (3, 4): the stem covers x 4 to 5.
    MATRIX matrix;
    render::matrixSetScaleFloat(10.0f, 10.0f, &matrix);
    matrix.tx = 3 << 16;
    matrix.ty = 4 << 16;
    ASSERT_TRUE(font4->prepareGlyph(1, &matrix, false, false));
    const GlyphImage& image = font4->fontRuntime->glyphImage;
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(image.originX, 3) << "darkened a little past x 4 on both sides";
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.originY, 4);
    EXPECT_EQ(image.height, 8) << "the top raised by darkening";
    EXPECT_EQ(image.rowBytes, 3);
    EXPECT_EQ(image.pixels[image.rowBytes * 4 + 1], 255);
    EXPECT_FALSE(font4->prepareGlyph(7, &matrix, false, false)) << "a glyph past the count";
    ASSERT_TRUE(font4->prepareGlyph(1, &matrix, true, true));
    EXPECT_EQ(font4->fontRuntime->glyphImage.rowBytes, 3 * font4->fontRuntime->glyphImage.width) << "subpixel samples";

    // The outline at 10 pixels, y down, in twips: the move to (100, 0) units, then lines.
    MATRIX scale;
    render::matrixSetScaleFloat(10.0f, 10.0f, &scale);
    font4->loadGlyphOutline(1, &scale);
    render::CURVE segment;
    ASSERT_EQ(font4->nextPathSegment(nullptr, &segment), SCharacter::kPathMove);
    EXPECT_EQ(segment.anchor2.x, 20);
    EXPECT_EQ(segment.anchor2.y, 0);
    std::vector<render::SPOINT> ends;
    while (font4->nextPathSegment(nullptr, &segment) == SCharacter::kPathSegment)
        ends.push_back(segment.anchor2);
    ASSERT_EQ(ends.size(), 4u);
    EXPECT_EQ(ends[0].x, 40);
    EXPECT_EQ(ends[1].y, -140) << "up is negative";
    EXPECT_EQ(ends[3].x, 20);
    EXPECT_EQ(ends[3].y, 0);

    font4->loadGlyphOutline(2, &scale);
    EXPECT_EQ(font4->nextPathSegment(nullptr, &segment), SCharacter::kPathEnd) << "an empty glyph";
}

TEST_F(TextEngineFontFaceTest, AFontTheMovieWriterMakesDrawsThroughTheEngine)
{
    bytes = swfgen::cffOpenTypeFont(TARMO_SWFGEN_FONT_DIR "/DejaVuSans.ttf", "ba", "DejaVuSans", false, false);
    SCharacter* const font4 = font();
    EXPECT_EQ(font4->glyphForChar('a'), 1);
    EXPECT_EQ(font4->glyphForChar('b'), 2);
    EXPECT_EQ(font4->glyphForChar('c'), SCharacter::kNoGlyph);
    EXPECT_EQ(font4->charForGlyph(2), u'b');
    MATRIX matrix;
    render::matrixSetScaleFloat(20.0f, 20.0f, &matrix);
    ASSERT_TRUE(font4->prepareGlyph(1, &matrix, false, true));
    EXPECT_GE(font4->fontRuntime->glyphImage.width, 9) << "an 'a' of 20 pixels";
    font4->loadGlyphOutline(1, &matrix);
    render::CURVE segment;
    int moves = 0, segments = 0;
    for (int32_t step; (step = font4->nextPathSegment(nullptr, &segment)) != SCharacter::kPathEnd;)
        ++(step == SCharacter::kPathMove ? moves : segments);
    EXPECT_EQ(moves, 2) << "the bowl and the outside";
    EXPECT_GT(segments, 10);
}

TEST_F(TextEngineFontFaceTest, TheBuiltinFontGetsItsCharacterRecord)
{
    Gelmo::PlatformCriticalSection section;
    Gelmo::PlatformCondition condition;
    bool busy = false;
    cts::CoreServices* services = cts::CoreServices::make(nullptr, cts::EngineLock{&section, &condition, &busy}, nullptr);
    cts::ErrorCell err = 0;
    cts::Font* builtin = services->getBuiltinFont(&err);
    ASSERT_NE(builtin, nullptr);
    auto* record = static_cast<SCharacter*>(services->builtinGlyphRecord);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(cts::fontClientData(builtin), record);
    EXPECT_EQ(record->type, CharacterType::Font);
    EXPECT_EQ(record->fontFace(), builtin);
    EXPECT_NE(record->fontScaler(), nullptr) << "the built-in font has CFF outlines";
    EXPECT_EQ(record->glyphForChar('A'), SCharacter::kNoGlyph) << "every character falls to its one glyph, 0";
    MATRIX matrix;
    render::matrixSetScaleFloat(12.0f, 12.0f, &matrix);
    ASSERT_TRUE(record->prepareGlyph(0, &matrix, false, true));
    EXPECT_GT(record->fontRuntime->glyphImage.width, 4) << "the last-resort box";
    cts::CoreServices::destroy(services);
}

} // namespace
} // namespace vello
