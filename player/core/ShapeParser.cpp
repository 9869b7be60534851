#include "player/core/ShapeParser.h"

#include "player/core/ScriptPlayer.h"
#include "render/software/RColor.h"

#include "memory/SystemAlloc.h"

namespace vello {

ShapeParser::ShapeParser(ScriptPlayer* movie, void* drawTarget, const uint8_t* data, int32_t start, int32_t length,
                         size_t dataSize, const MATRIX& shapeMatrix)
    : matrix(shapeMatrix), target(drawTarget), player(movie), fills(m_fillRoom), lines(m_lineRoom)
{
    cxform = ColorTransform{};
    render::matrixTransformPoint(matrix, point, &devicePoint);
    attach(data, start, length, dataSize);
    if ((start < 0 || (length >= 0 && length < start)) && movie && movie->host)
        movie->host->invalidData = true;
}

ShapeParser::~ShapeParser()
{
    if (!fillsInline())
        Gelmo::systemFree(fills);
    if (!linesInline())
        Gelmo::systemFree(lines);
    if (target) {
        std::vector<render::RColor*> list;
        list.swap(colours);
        for (render::RColor* colour : list)
            delete colour;
    }
}

void ShapeParser::mapPoint(const SPOINT& in, SPOINT* out) const
{
    render::matrixTransformPoint(matrix, in, out);
}

} // namespace vello
