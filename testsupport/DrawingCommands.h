// A node's drawing command list as text, one line per command, for the tests of the
// drawing natives and of the compiled drawing interface that read back what a script's
// calls recorded:
//
//   fill RRGGBB aN [mark]                       solid fill, alpha x 255, the all-ones mark
//   gradient linear|radial [line] oX M stops    options word in hex, then R:AARRGGBB each
//   bitmap [line] [clip] [smooth] M
//   move X Y | line X Y | curve CX CY AX AY     twips
//   style wN aN cRRGGBB fX mN [none]            width in twips, alpha, colour, line flags
//                                               in hex, miter factor, no line
//   end
//   path wN [cont] commands C,... coords V,...  the command's range of the vector data
//   triangles cN vertices V,... indices I,... uvt U,...
//
// and a matrix M as fixed(a,b,c,d,tx,ty) (16.16 integers) or float(a,b,c,d,tx,ty).
#pragma once

#include "player/display/GraphicsData.h"
#include "player/display/VectorData.h"

#include "render/software/Geometry.h"
#include "render/software/RColor.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

inline std::string drawingMatrixText(const render::MATRIX& m)
{
    char text[160];
    if (m.flags & render::MATRIX::kFloatForm)
        std::snprintf(text, sizeof text, "float(%g,%g,%g,%g,%d,%d)", double(m._fp.a), double(m._fp.b),
                      double(m._fp.c), double(m._fp.d), m.tx, m.ty);
    else
        std::snprintf(text, sizeof text, "fixed(%d,%d,%d,%d,%d,%d)", m._fixed.a, m._fixed.b, m._fixed.c, m._fixed.d,
                      m.tx, m.ty);
    return text;
}

template <class T>
std::string drawingValuesText(const vello::VectorArray<T>& values, uint32_t first, uint32_t end)
{
    std::string text;
    for (uint32_t i = first; i < end && i < values.count; ++i) {
        char value[32];
        std::snprintf(value, sizeof value, "%g", double(values.data[i]));
        text += (i == first ? "" : ",") + std::string(value);
    }
    return text;
}

inline std::string drawingCommandText(const vello::GraphicsData& list, const vello::GraphicsRecord& record)
{
    using Record = vello::GraphicsRecord;
    char text[256];
    switch (record.code()) {
    case Record::kSolidFill:
        std::snprintf(text, sizeof text, "fill %06x a%u%s", record.fillColour(), unsigned(record.fillAlpha()),
                      record.noFill() ? " mark" : "");
        return text;
    case Record::kGradientFill: {
        std::snprintf(text, sizeof text, "gradient %s%s o%x ", record.linear() ? "linear" : "radial",
                      record.lineFlag() ? " line" : "", record.gradientOptions());
        std::string out = text + drawingMatrixText(*record.fillMatrix());
        const render::GradientStops& stops = *record.gradient();
        for (int i = 0; i < stops.count; ++i) {
            std::snprintf(text, sizeof text, " %u:%08x", unsigned(stops.ratios[i]), stops.colours[i]);
            out += text;
        }
        return out;
    }
    case Record::kBitmapFill:
        return std::string("bitmap") + (record.lineFlag() ? " line" : "") + (record.clipped() ? " clip" : "")
               + (record.smoothed() ? " smooth" : "") + " " + drawingMatrixText(*record.fillMatrix());
    case Record::kMoveTo:
        std::snprintf(text, sizeof text, "move %d %d", record.x(), record.y());
        return text;
    case Record::kLineTo:
        std::snprintf(text, sizeof text, "line %d %d", record.x(), record.y());
        return text;
    case Record::kCurveTo:
        std::snprintf(text, sizeof text, "curve %d %d %d %d", record.x(), record.y(), record.anchorX(),
                      record.anchorY());
        return text;
    case Record::kLineStyle:
        std::snprintf(text, sizeof text, "style w%u a%u c%06x f%x m%u%s", unsigned(record.lineWidth()),
                      unsigned(record.lineAlpha()), record.lineColour(), unsigned(record.lineFlags()),
                      unsigned(record.miterFactor()), record.noLine() ? " none" : "");
        return text;
    case Record::kEndFill:
        return "end";
    case Record::kDrawPath: {
        const vello::PathRange range = record.path();
        const vello::VectorDataStore& store = *list.vectorData();
        std::snprintf(text, sizeof text, "path w%d%s commands ", record.winding(),
                      record.continuation() ? " cont" : "");
        return text + drawingValuesText(store.ints, range.commandFirst, range.commandEnd) + " coords "
               + drawingValuesText(store.coords, range.coordFirst, range.coordEnd);
    }
    case Record::kDrawTriangles: {
        const vello::TriangleRange range = record.triangles();
        const vello::VectorDataStore& store = *list.vectorData();
        std::snprintf(text, sizeof text, "triangles c%d vertices ", range.culling);
        return text + drawingValuesText(store.coords, range.vertexFirst, range.vertexEnd) + " indices "
               + drawingValuesText(store.ints, range.indexFirst, range.indexEnd) + " uvt "
               + drawingValuesText(store.uvt, range.uvtFirst, range.uvtEnd);
    }
    default:
        std::snprintf(text, sizeof text, "code %u", unsigned(record.code()));
        return text;
    }
}

// Every command of `list` in order; none for a null list.
inline std::vector<std::string> drawingCommands(const vello::GraphicsData* list)
{
    std::vector<std::string> lines;
    if (!list)
        return lines;
    for (uint32_t* at = list->begin(); list->commandCount() && at < list->end();
         at = vello::GraphicsRecord(at).next().words())
        lines.push_back(drawingCommandText(*list, vello::GraphicsRecord(at)));
    return lines;
}

} // namespace testsupport
