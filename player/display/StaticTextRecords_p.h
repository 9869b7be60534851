// The reader of a static text's definition (DefineText, DefineText2: the text matrix,
// the two bit counts, then text records up to a zero flags byte), which drawing, the
// glyph walk and the text reading share. Every read is bounded by the character's data.
#pragma once

#include "player/core/SCharacter.h"
#include "player/core/SParser.h"

#include <algorithm>
#include <cstdint>

namespace vello::detail {

// Definition tags whose records the readers take differently.
constexpr uint16_t kDefineFontTag = 10;
constexpr uint16_t kDefineText2Tag = 33;
constexpr uint16_t kDefineFont2Tag = 48;
constexpr uint16_t kDefineFont3Tag = 75;
constexpr uint16_t kDefineFont4Tag = SCharacter::kDefineFont4Tag;

// A font's EM square: DefineFont3 outlines are 20 times finer.
inline int32_t emSquareOf(const SCharacter* font)
{
    return font && font->tagCode == kDefineFont3Tag ? 20480 : 1024;
}

// A glyph's placement in its text: the font scale (height over the EM square, float
// with the SWF 8 feature set, else 16.16) with the pen position as translation.
inline MATRIX glyphPlacement(int32_t height, int32_t em, bool floatForm, int32_t x, int32_t y)
{
    MATRIX placement;
    if (floatForm) {
        const float scale = float(height) / float(em);
        render::matrixSetScaleFloat(scale, scale, &placement);
    } else {
        const int32_t scale = (65536 / em) * height;
        render::matrixSetScaleFixed(scale, scale, &placement);
    }
    placement.tx = x;
    placement.ty = y;
    return placement;
}

class StaticTextRecords {
public:
    // Bits of a record's flags byte.
    static constexpr uint8_t kHasFont = 0x8;
    static constexpr uint8_t kHasColour = 0x4;
    static constexpr uint8_t kHasY = 0x2;
    static constexpr uint8_t kHasX = 0x1;
    // Bit counts past this are damaged data.
    static constexpr int32_t kMaxBits = 32;

    // The definition's matrix and bit counts; false when the character holds no data.
    bool open(const SCharacter& text)
    {
        if (!text.data || text.length <= 0 || !text.hasData())
            return false;
        m_reader.attach(text.data, 0, text.length, size_t(text.length));
        m_reader.getMatrixGuarded(textMatrix);
        glyphBits = m_reader.getByteGuarded();
        advanceBits = m_reader.getByteGuarded();
        withAlpha = text.tagCode == kDefineText2Tag;
        return true;
    }
    bool bitsDamaged() const { return glyphBits > kMaxBits || advanceBits > kMaxBits; }

    // The next record's fields up to its glyph count; false at the end byte or when the
    // data ran out. Fields a record does not carry keep the previous record's values.
    bool nextRecord()
    {
        flags = m_reader.getByteGuarded();
        if (flags == 0 || m_reader.readPastEnd())
            return false;
        if (flags & kHasFont)
            fontId = m_reader.getWordGuarded();
        if (flags & kHasColour)
            m_reader.getColor(colour, withAlpha);
        if (flags & kHasX)
            x = int16_t(m_reader.getWordGuarded());
        if (flags & kHasY)
            y = int16_t(m_reader.getWordGuarded());
        if (flags & kHasFont)
            height = m_reader.getWordGuarded();
        glyphCount = m_reader.getByteGuarded();
        m_reader.initBits();
        return true;
    }
    // Whether the record's glyph entries lie inside the data (right after `nextRecord`).
    bool glyphsFit() const
    {
        return int64_t(m_reader.pos()) + (int64_t(glyphCount) * (glyphBits + advanceBits) + 7) / 8 <= m_reader.tagEnd();
    }
    // One glyph entry of the record. Bits past the data read as zeros.
    void readGlyph(uint32_t* index, int32_t* advance)
    {
        *index = m_reader.getBits(glyphBits);
        *advance = m_reader.getSBits(advanceBits);
    }
    // Past the record's glyph entries, without reading them: where they start.
    int32_t skipGlyphs()
    {
        m_reader.alignToByte();
        const int32_t start = m_reader.pos();
        const int64_t next = m_reader.pos() + (int64_t(glyphCount) * (glyphBits + advanceBits) + 7) / 8;
        // One byte past the end stands for any position beyond it.
        m_reader.setPos(int32_t(std::min<int64_t>(next, int64_t(m_reader.tagEnd()) + 1)));
        return start;
    }
    // Back to a byte after the record's glyphs.
    void endRecord() { m_reader.alignToByte(); }
    // A byte read failed.
    bool readFailed() const { return m_reader.readPastEnd(); }
    // A byte read failed or the glyphs ran past the data (after `endRecord` or
    // `skipGlyphs`: while glyph bits are read the reader runs ahead of them).
    bool pastEnd() const { return m_reader.readPastEnd() || m_reader.pos() > m_reader.tagEnd(); }
    // Back to glyph entries `skipGlyphs` passed over.
    void seek(int32_t position)
    {
        m_reader.setPos(position);
        m_reader.initBits();
    }

    MATRIX textMatrix;
    int32_t glyphBits = 0;
    int32_t advanceBits = 0;
    bool withAlpha = false;
    // The record just read.
    uint8_t flags = 0;
    uint16_t fontId = 0;
    render::SRGB colour;
    int32_t x = 0;
    int32_t y = 0;
    int32_t height = 0;
    int32_t glyphCount = 0;

private:
    SParser m_reader;
};

} // namespace vello::detail
