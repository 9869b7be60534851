// A font character's embedded font through the font engine, driven by a fake engine
// that answers one fixed outline and a small character map: the face and scaler made
// once, glyphs mapped both ways, rendering and outlines under the engine's lock, and an
// outline walked as segments in twips. Without an engine, and for any font but
// DefineFont4, every lookup answers "no glyph".
#include "player/core/FontEngine.h"

#include "player/core/FontRuntime.h"
#include "player/core/SCharacter.h"

#include "memory/SystemAlloc.h"
#include "render/software/Curve.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace vello {
namespace {

// 16.16 pixels.
constexpr int32_t px(int32_t pixels)
{
    return pixels * 65536;
}

class FakeEngine : public FontEngineFace {
public:
    void* openFontFile(const uint8_t* data, int32_t length) override
    {
        ++filesOpened;
        openedLength = length;
        return data ? &m_file : nullptr;
    }
    void closeFontFile(void*) override { ++filesClosed; }
    void* createFace(void* file) override { return file == &m_file ? &m_face : nullptr; }
    void registerFace(void* face, const SCharacter* font) override { registered[face] = font; }
    void destroyFace(void*) override { ++facesDestroyed; }
    void* createScaler(void* face, void*, int32_t mode, int32_t subMode) override
    {
        ++scalersMade;
        scalerModes = {mode, subMode};
        return face == &m_face ? &m_scaler : nullptr;
    }
    void destroyScaler(void*) override { ++scalersDestroyed; }
    uint16_t glyphCount(void*) override { return 4; }
    int32_t applyDefaultSetting(void*, int32_t setting) override { return setting == 1 ? kNoError : kFailed; }
    int32_t charToGlyph(void*, uint32_t code, uint16_t* glyph) override
    {
        ++lookups;
        // Glyph 1 is both 'A' and 'a'; 'B' fails with an error; glyph 5 is past the count.
        static const std::map<uint32_t, uint16_t> map = {{'A', 1}, {'a', 1}, {'C', 2}, {'Z', 5}};
        const auto found = map.find(code);
        *glyph = found == map.end() ? 0 : found->second;
        return code == 'B' ? kFailed : kNoError;
    }
    void setRenderOptions(void*, int32_t hinting, int32_t imageKind) override { options.push_back({hinting, imageKind}); }
    int32_t renderGlyph(void*, uint16_t glyph, const MATRIX& matrix, GlyphImage* out) override
    {
        EXPECT_TRUE(locked) << "rendering runs under the lock";
        rendered = matrix;
        out->width = 7;
        return glyph == 3 ? kFailed : kNoError;
    }
    int32_t glyphOutline(void*, uint16_t, const int32_t (&coefficients)[4], GlyphOutline* out) override
    {
        EXPECT_TRUE(locked) << "outlines are made under the lock";
        asked.assign(coefficients, coefficients + 4);
        out->commands = commands.data();
        out->count = int32_t(commands.size());
        return kNoError;
    }
    void lock() override { locked = true; }
    void unlock() override { locked = false; }

    // A move, a line and a curve, then a word that ends the outline before a last line.
    std::vector<int32_t> commands = {kOutlineMoveTo, px(1), px(2), kOutlineLineTo, px(3), px(2),
                                     kOutlineCurveTo, px(3), px(4), px(1), px(4), 9, kOutlineLineTo, 0, 0};
    int filesOpened = 0;
    int filesClosed = 0;
    int facesDestroyed = 0;
    int scalersMade = 0;
    int scalersDestroyed = 0;
    int lookups = 0;
    int32_t openedLength = 0;
    std::pair<int32_t, int32_t> scalerModes;
    std::map<void*, const SCharacter*> registered;
    std::vector<std::pair<int32_t, int32_t>> options;
    std::vector<int32_t> asked;
    MATRIX rendered;
    bool locked = false;

private:
    int m_file = 0;
    int m_face = 0;
    int m_scaler = 0;
};

class FontEngineTest : public ::testing::Test {
protected:
    FontEngineTest() { installFontEngine(&engine); }
    ~FontEngineTest() override
    {
        for (SCharacter* font : fonts) {
            font->releaseFontRuntime();
            Gelmo::systemFree(font);
        }
        installFontEngine(nullptr);
    }
    // A font character of the tag given over the test's font bytes.
    SCharacter* font(uint16_t tag)
    {
        auto* const made = static_cast<SCharacter*>(Gelmo::systemAlloc(sizeof(SCharacter), Gelmo::AllocFlags::Zero));
        made->init(CharacterType::Font, uint16_t(fonts.size() + 1), tag, nullptr);
        made->data = bytes;
        made->length = sizeof bytes;
        fonts.push_back(made);
        return made;
    }

    FakeEngine engine;
    const uint8_t bytes[8] = {'O', 'T', 'T', 'O', 0, 0, 0, 0};
    std::vector<SCharacter*> fonts;
};

TEST_F(FontEngineTest, OnlyADefineFont4OpensAFaceAndWithoutAnEngineNoneOpens)
{
    SCharacter* const font2 = font(48);
    EXPECT_EQ(font2->fontFace(), nullptr);
    EXPECT_EQ(font2->glyphForChar('A'), SCharacter::kNoGlyph);
    EXPECT_EQ(font2->charForGlyph(1), SCharacter::kNoGlyph);
    EXPECT_EQ(engine.filesOpened, 0);

    installFontEngine(nullptr);
    SCharacter* const alone = font(91);
    EXPECT_EQ(alone->fontFace(), nullptr) << "the interface's own answers open no file";
    EXPECT_EQ(alone->glyphForChar('A'), SCharacter::kNoGlyph);
    EXPECT_EQ(alone->charForGlyph(1), SCharacter::kNoGlyph);
    installFontEngine(&engine);

    SCharacter* const font4 = font(91);
    void* const face = font4->fontFace();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(font4->fontFace(), face);
    EXPECT_EQ(engine.filesOpened, 1) << "the file opens once";
    EXPECT_EQ(engine.openedLength, int32_t(sizeof bytes));
    EXPECT_EQ(engine.registered[face], font4);
    EXPECT_NE(font4->fontScaler(), nullptr);
    EXPECT_EQ(font4->fontScaler(), font4->fontScaler());
    EXPECT_EQ(engine.scalersMade, 1);
    EXPECT_EQ(engine.scalerModes, (std::pair{2, 1}));
    EXPECT_EQ(font4->fontRuntime->glyphCount, 4);
}

TEST_F(FontEngineTest, GlyphsMapBothWaysTheLowestCodeWinning)
{
    SCharacter* const font4 = font(91);
    const struct {
        uint32_t code;
        uint16_t glyph;
    } forward[] = {{'A', 1}, {'a', 1}, {'C', 2}, {'B', SCharacter::kNoGlyph}, {'Q', SCharacter::kNoGlyph}};
    for (const auto& c : forward)
        EXPECT_EQ(font4->glyphForChar(c.code), c.glyph) << char(c.code);
    const struct {
        uint32_t glyph;
        uint16_t code;
    } backward[] = {{1, u'A'}, {2, u'C'}, {0, SCharacter::kNoGlyph}, {3, SCharacter::kNoGlyph},
                    {4, SCharacter::kNoGlyph}, {5, SCharacter::kNoGlyph}};
    for (const auto& c : backward)
        EXPECT_EQ(font4->charForGlyph(c.glyph), c.code) << "glyph " << c.glyph;
    EXPECT_EQ(engine.lookups, 5 + 0x10000) << "the table is built once";
}

TEST_F(FontEngineTest, RenderingAndOutlinesTakeA16Point16MatrixUnderTheLock)
{
    SCharacter* const font4 = font(91);
    MATRIX matrix;
    render::matrixSetScaleFloat(2.0f, 0.5f, &matrix);
    ASSERT_TRUE(font4->prepareGlyph(1, &matrix, true, false));
    EXPECT_FALSE(render::matrixIsFloat(matrix)) << "converted in place";
    EXPECT_EQ(matrix._fixed.a, 0x20000);
    EXPECT_EQ(engine.rendered._fixed.d, 0x8000);
    EXPECT_EQ(engine.options, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {1, 3}}));
    EXPECT_EQ(font4->fontRuntime->glyphImage.width, 7);
    EXPECT_FALSE(font4->prepareGlyph(3, &matrix, false, true)) << "the engine's error";
    EXPECT_EQ(engine.options.back(), (std::pair{1, 2})) << "hinting back off";
    EXPECT_FALSE(engine.locked);

    render::matrixSetScaleFloat(2.0f, 0.5f, &matrix);
    matrix._fp.b = 0.25f;
    font4->loadGlyphOutline(1, &matrix);
    EXPECT_EQ(engine.asked, (std::vector<int32_t>{0x20000, -0x4000, 0, -0x8000})) << "the y axis flipped";
    EXPECT_FALSE(engine.locked);
}

TEST_F(FontEngineTest, AnOutlineWalksAsSegmentsInTwips)
{
    SCharacter* const font4 = font(91);
    render::CURVE segment;
    EXPECT_EQ(font4->nextPathSegment(nullptr, &segment), SCharacter::kPathEnd) << "no outline loaded";
    MATRIX identity;
    font4->loadGlyphOutline(1, &identity);
    MATRIX shift;
    shift.tx = 100;
    ASSERT_EQ(font4->nextPathSegment(&shift, &segment), SCharacter::kPathMove);
    EXPECT_EQ(segment.anchor2.x, 120);
    EXPECT_EQ(segment.anchor2.y, 40);
    ASSERT_EQ(font4->nextPathSegment(nullptr, &segment), SCharacter::kPathSegment);
    EXPECT_EQ(segment.isLine, 1);
    EXPECT_EQ(segment.anchor1.x, 120) << "from the moved-to point";
    EXPECT_EQ(segment.anchor2.x, 60);
    EXPECT_EQ(segment.control.x, 90) << "a line's control is its midpoint";
    EXPECT_EQ(segment.control.y, 40);
    ASSERT_EQ(font4->nextPathSegment(nullptr, &segment), SCharacter::kPathSegment);
    EXPECT_EQ(segment.isLine, 0);
    EXPECT_EQ(segment.anchor1.x, 60);
    EXPECT_EQ(segment.control.x, 60);
    EXPECT_EQ(segment.control.y, 80);
    EXPECT_EQ(segment.anchor2.x, 20);
    EXPECT_EQ(segment.anchor2.y, 80);
    EXPECT_EQ(font4->nextPathSegment(nullptr, &segment), SCharacter::kPathEnd) << "an unknown word ends it";
    EXPECT_EQ(font4->nextPathSegment(nullptr, &segment), SCharacter::kPathEnd);

    // Half a pixel rounds up: ((v >> 8) x 20 + 128) >> 8.
    engine.commands = {kOutlineMoveTo, 0x8000, -0x8000, kOutlineLineTo, px(1)};
    font4->loadGlyphOutline(1, &identity);
    ASSERT_EQ(font4->nextPathSegment(nullptr, &segment), SCharacter::kPathMove);
    EXPECT_EQ(segment.anchor2.x, 10);
    EXPECT_EQ(segment.anchor2.y, -10);
    EXPECT_EQ(font4->nextPathSegment(nullptr, &segment), SCharacter::kPathEnd) << "a line cut short";
}

TEST_F(FontEngineTest, TheReleaseGivesBackWhatTheEngineMade)
{
    SCharacter* const font4 = font(91);
    ASSERT_EQ(font4->charForGlyph(1), u'A');
    font4->releaseFontRuntime();
    EXPECT_EQ(font4->fontRuntime.get(), nullptr);
    EXPECT_EQ(engine.scalersDestroyed, 1);
    EXPECT_EQ(engine.facesDestroyed, 1);
    EXPECT_EQ(engine.filesClosed, 1);
}

} // namespace
} // namespace vello
