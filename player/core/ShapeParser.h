// The reader of a shape's records: a parser over a character's stored bytes with the
// style tables and pen state its edge reader keeps. The shape readers complete it.
#pragma once

#include "player/core/SParser.h"

#include <cstdint>
#include <vector>

namespace render {
class RColor;
}

namespace vello {

using render::SPOINT;

class ScriptPlayer;

class ShapeParser : public SParser {
public:
    // Style records until the shape readers bring their own.
    struct FillStyle {
        render::RColor* color = nullptr;
    };
    struct LineStyle {
        render::RColor* color = nullptr;
        uint16_t width = 0;
        uint16_t miterLimit = 0;
        uint32_t flags = 0;
    };
    static constexpr int32_t kInlineFills = 255;
    static constexpr int32_t kInlineLines = 127;
    // A coordinate not set yet.
    static constexpr int32_t kUnsetCoordinate = 0x7ffffff;

    // Reads `length` bytes at data (negative: unbounded) from `start`. A start outside a
    // bounded range raises the player's invalid-data flag; the guarded reads then fail.
    ShapeParser(ScriptPlayer* movie, void* target, const uint8_t* data, int32_t start, int32_t length,
                size_t dataSize, const MATRIX& matrix);
    ~ShapeParser();

    // A point in shape space mapped into device space through `matrix`.
    void mapPoint(const SPOINT& in, SPOINT* out) const;

    bool fillsInline() const { return fills == m_fillRoom; }
    bool linesInline() const { return lines == m_lineRoom; }

    // The colours made for the shape, destroyed with the parser when it draws to a target.
    std::vector<render::RColor*> colours;
    MATRIX matrix;
    ColorTransform cxform;
    void* target = nullptr;
    ScriptPlayer* player = nullptr;
    FillStyle* fills = nullptr;
    LineStyle* lines = nullptr;
    int32_t fillCount = 0;
    int32_t lineCount = 0;
    bool prepareFills = true;
    SPOINT point{0, 0};
    SPOINT devicePoint{0, 0};
    SPOINT secondPoint{kUnsetCoordinate, kUnsetCoordinate};

private:
    FillStyle m_fillRoom[kInlineFills + 1];
    LineStyle m_lineRoom[kInlineLines + 1];
};

} // namespace vello
