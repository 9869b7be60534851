// The engine against FreeType on real font files found through fontconfig by family:
// DejaVu Sans (TrueType) and two faces of the Noto Sans CJK collection (CFF outlines).
// Every code point FreeType maps gives the same glyph, every glyph the same unscaled
// advances, and every pair of DejaVu Sans's Latin letters the same 'kern' value.
#include "text/layout/tests/OpenedFont.h"
#include "text/layout/tests/SystemFonts.h"

#include "text/layout/CharacterMap.h"
#include "text/layout/GlyphMetrics.h"

#include "testsupport/ProcessHeapTest.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace cts::test {
namespace {

// One face opened by both FreeType and the engine.
class OracleFace {
public:
    explicit OracleFace(FT_Library library)
        : m_library(library)
    {
    }
    ~OracleFace()
    {
        if (m_face)
            FT_Done_Face(m_face);
    }
    OracleFace(const OracleFace&) = delete;
    OracleFace& operator=(const OracleFace&) = delete;

    // Opens the family with both; false (and the test fails) when it cannot.
    bool open(const char* family)
    {
        m_file = findSystemFamily(family);
        if (m_file.path.empty()) {
            ADD_FAILURE() << "fontconfig has no family " << family;
            return false;
        }
        m_bytes = readFontFile(m_file.path);
        if (FT_New_Memory_Face(m_library, m_bytes.data(), FT_Long(m_bytes.size()), m_file.index, &m_face) != 0) {
            ADD_FAILURE() << "FreeType cannot open " << m_file.path;
            return false;
        }
        m_opened = std::make_unique<OpenedFont>(m_bytes, uint32_t(m_file.index));
        if (!m_opened->font) {
            ADD_FAILURE() << "the engine cannot open " << m_file.path << ": error " << std::hex << m_opened->err;
            return false;
        }
        return true;
    }

    void expectSameGlyphs()
    {
        FT_UInt glyph = 0;
        size_t compared = 0;
        size_t differing = 0;
        ErrorCell err = 0;
        for (FT_ULong code = FT_Get_First_Char(m_face, &glyph); glyph != 0; code = FT_Get_Next_Char(m_face, code, &glyph)) {
            const uint32_t ours = fontCharToGlyph(&err, font(), uint32_t(code));
            if (ours != glyph && ++differing <= 10)
                ADD_FAILURE() << m_file.path << ": U+" << std::hex << code << " gives " << std::dec << ours
                              << ", FreeType " << glyph;
            ++compared;
        }
        EXPECT_EQ(err, 0u);
        EXPECT_EQ(differing, 0u);
        EXPECT_GT(compared, 1000u) << m_file.path;
    }

    void expectSameAdvances(bool vertical)
    {
        const FT_Int32 flags = FT_LOAD_NO_SCALE | (vertical ? FT_LOAD_VERTICAL_LAYOUT : 0);
        size_t differing = 0;
        ErrorCell err = 0;
        for (FT_Long glyph = 0; glyph < m_face->num_glyphs; ++glyph) {
            FT_Fixed advance = 0;
            ASSERT_EQ(FT_Get_Advance(m_face, FT_UInt(glyph), flags, &advance), 0);
            const uint32_t ours = vertical ? fontVerticalAdvance(&err, font(), uint32_t(glyph))
                                           : fontAdvanceWidth(&err, font(), uint32_t(glyph));
            if (FT_Fixed(ours) != advance && ++differing <= 10)
                ADD_FAILURE() << m_file.path << (vertical ? ": vertical" : ": horizontal") << " advance of glyph "
                              << glyph << " is " << ours << ", FreeType " << advance;
        }
        EXPECT_EQ(err, 0u);
        EXPECT_EQ(differing, 0u);
    }

    Font* font() const { return m_opened->font; }
    FT_Face face() const { return m_face; }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    SystemFontFile m_file;
    std::vector<uint8_t> m_bytes;
    std::unique_ptr<OpenedFont> m_opened;
};

class FreeTypeOracleTest : public vello::test::ProcessHeapTest {
protected:
    FreeTypeOracleTest() { EXPECT_EQ(FT_Init_FreeType(&library), 0); }
    ~FreeTypeOracleTest() override { FT_Done_FreeType(library); }

    FT_Library library = nullptr;
};

TEST_F(FreeTypeOracleTest, DejaVuSansMapsAndMeasuresAsFreeTypeDoes)
{
    OracleFace dejaVu(library);
    ASSERT_TRUE(dejaVu.open("DejaVu Sans"));
    EXPECT_NE(dejaVu.font()->glyphBoxes, nullptr) << "TrueType outlines";
    dejaVu.expectSameGlyphs();
    dejaVu.expectSameAdvances(false);
}

TEST_F(FreeTypeOracleTest, DejaVuSansKernsItsLatinLettersAsFreeTypeDoes)
{
    OracleFace dejaVu(library);
    ASSERT_TRUE(dejaVu.open("DejaVu Sans"));
    Font* font = dejaVu.font();
    FT_Face face = dejaVu.face();
    ASSERT_EQ(fontHasKern(font), 1u);
    std::string letters;
    for (char c = 'A'; c <= 'Z'; ++c)
        letters += c;
    for (char c = 'a'; c <= 'z'; ++c)
        letters += c;
    ErrorCell err = 0;
    size_t kerned = 0;
    for (char left : letters) {
        for (char right : letters) {
            const FT_UInt l = FT_Get_Char_Index(face, FT_ULong(left));
            const FT_UInt r = FT_Get_Char_Index(face, FT_ULong(right));
            FT_Vector expected{};
            ASSERT_EQ(FT_Get_Kerning(face, l, r, FT_KERNING_UNSCALED, &expected), 0);
            int32_t value = 0, second = 0;
            fontKerning(&err, font, int32_t(l), int32_t(r), &value, &second);
            EXPECT_EQ(value, expected.x) << left << right;
            kerned += value != 0;
        }
    }
    EXPECT_EQ(err, 0u);
    EXPECT_GT(kerned, 50u) << "the pairs compared should include kerned ones";
}

TEST_F(FreeTypeOracleTest, TwoNotoSansCjkFacesMapAndMeasureAsFreeTypeDoes)
{
    for (const char* family : {"Noto Sans CJK JP", "Noto Sans CJK KR"}) {
        SCOPED_TRACE(family);
        OracleFace noto(library);
        ASSERT_TRUE(noto.open(family));
        EXPECT_EQ(fontHasCFF(noto.font()), 1u);
        noto.expectSameGlyphs();
        noto.expectSameAdvances(false);
        noto.expectSameAdvances(true);
    }
}

} // namespace
} // namespace cts::test
