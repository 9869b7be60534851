// Shape-builder commands from arbitrary bytes (ShapeCommands.h): moves, lines and curves
// anywhere in the 32-bit range, style changes under mask mode and rule overrides, shapes
// begun over unfinished ones; every finished shape is swept into trapezoids, and its line
// records get their stroke geometry, stored and per draw. Each shape is then drawn with a
// style in every slot at the run's matrix and at a few zooms of it: every index handed
// to a draw must name a vertex of its arrays. All of it must finish within the run's
// time and memory.
#include "render/gpu/GPUStyles.h"
#include "render/gpu/fuzz/ShapeCommands.h"
#include "render/gpu/tests/RecordingRenderInterface.h"
#include "render/gpu/triangulation/TriangulationShapeBuilder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using namespace render;
using namespace render::Triangulation;

// Enough for any crossing pattern the sweep meets, few enough for the run's time limit.
constexpr int32_t kMaxCommands = 1024;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_position >= m_size; }
    uint8_t byte() { return done() ? 0 : m_data[m_position++]; }
    int32_t bytes(int32_t count)
    {
        uint32_t v = 0;
        for (int32_t i = 0; i < count; ++i)
            v |= uint32_t(byte()) << (8 * i);
        // Sign-extend from the width read.
        const int32_t shift = 32 - 8 * count;
        return int32_t(v << shift) >> shift;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

SPOINT readPoint(Reader& reader, uint8_t coding, const SPOINT& pen)
{
    switch (coding) {
    case fuzz::kDelta8:
        return {int32_t(uint32_t(pen.x) + uint32_t(reader.bytes(1))), int32_t(uint32_t(pen.y) + uint32_t(reader.bytes(1)))};
    case fuzz::kDelta16:
        return {int32_t(uint32_t(pen.x) + uint32_t(reader.bytes(2))), int32_t(uint32_t(pen.y) + uint32_t(reader.bytes(2)))};
    case fuzz::kAbsolute16: {
        const int32_t x = reader.bytes(2);
        return {x, reader.bytes(2)};
    }
    default: {
        const int32_t x = reader.bytes(4);
        return {x, reader.bytes(4)};
    }
    }
}

struct Drawing {
    TriangulationStrokeParameters stroke;
    float level = 1;
    float scale = 0.05f;
    TriangulationLinearMap matrix;
    TriangulationLinearMap inverse;
};

Drawing readDrawing(uint8_t stroke, uint8_t scale)
{
    Drawing d;
    d.stroke.startCap = stroke % 3;
    d.stroke.endCap = (stroke >> 2) % 3;
    d.stroke.join = (stroke >> 4) % 3;
    d.stroke.miterLimit = 1 + float(stroke >> 6);
    d.stroke.width = float((scale & 31) * 97);
    d.level = float(1u << (scale >> 5));
    const float k = 0.05f * float(1 + (scale >> 6));
    d.scale = k;
    d.matrix = {k, k * 0.3f, -k * 0.2f, k};
    const float det = d.matrix.a * d.matrix.d - d.matrix.b * d.matrix.c;
    d.inverse = {d.matrix.d / det, -d.matrix.b / det, -d.matrix.c / det, d.matrix.a / det};
    return d;
}

MATRIX drawingMatrix(const Drawing& drawing, float zoom)
{
    MATRIX m;
    m.flags = MATRIX::kFloatForm;
    m._fp = {drawing.matrix.a * zoom, drawing.matrix.b * zoom, drawing.matrix.c * zoom, drawing.matrix.d * zoom};
    return m;
}

void drawShape(TriangulationShape& shape, const Drawing& drawing)
{
    for (int32_t i = 1; i < shape.getFillStyleCount(); ++i)
        shape.setFillStyle(i, std::make_unique<GPUSolidFillStyle>());
    for (int32_t i = 1; i < shape.getLineStyleCount(); ++i) {
        auto style = std::make_unique<GPUStrokeStyle>();
        style->width = drawing.stroke.width;
        style->startCap = drawing.stroke.startCap;
        style->endCap = drawing.stroke.endCap;
        style->join = drawing.stroke.join;
        style->miterLimit = drawing.stroke.miterLimit;
        style->noScaleFlags = uint32_t(i % 4) * 2;
        style->setFill(std::make_unique<GPUSolidFillStyle>());
        shape.setLineStyle(i, std::move(style));
    }
    render::test::RecordingRenderInterface ri;
    ri.coordinateScale = 1;
    for (float zoom : {1.0f, 3.0f, 0.25f, 1000.0f, 0.0f}) {
        ri.reset();
        shape.draw(&ri, drawingMatrix(drawing, zoom), nullptr);
        for (const auto& call : ri.calls) {
            for (uint16_t index : call.indices) {
                if (index >= call.vertexCount)
                    __builtin_trap();
            }
        }
    }
}

void useShape(std::unique_ptr<IGPUShape> built, const Drawing& drawing)
{
    if (!built)
        return;
    auto& shape = static_cast<TriangulationShape&>(*built);
    drawShape(shape, drawing);
    volatile size_t sink = shape.getMemorySize();
    for (const auto& batch : shape.fillBatches())
        sink = sink + batch->trapezoids.size();
    for (const auto& record : shape.lineRecords()) {
        if (!record)
            continue;
        for (bool hairline : {true, false})
            record->tessellate(drawing.stroke, drawing.level, hairline);
        TriangulationScreenGeometry geometry;
        record->addSquareCapsAndMiters(drawing.stroke, drawing.scale, drawing.matrix, drawing.inverse, geometry);
        sink = sink + geometry.indexes.size();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    Reader reader(data, size);
    const uint8_t fills = reader.byte();
    const uint8_t lines = reader.byte();
    const uint8_t mode = reader.byte();
    const Drawing drawing = readDrawing(reader.byte(), reader.byte());

    TriangulationShapeBuilder builder;
    builder.setMaskMode(mode & fuzz::kMaskMode);
    builder.setFillRuleOverride(mode & fuzz::kRuleOverride, (mode & fuzz::kOverrideEvenOdd) ? 1 : 0);
    builder.setStreamingMode(mode & fuzz::kStreaming);
    builder.beginShape(fills, lines);
    SPOINT pen;
    for (int32_t n = 0; n < kMaxCommands && !reader.done(); ++n) {
        const uint8_t op = reader.byte();
        const auto coding = uint8_t(op & fuzz::kAbsolute32);
        switch (op & 7) {
        case fuzz::kMoveTo:
            pen = readPoint(reader, coding, pen);
            builder.moveTo(pen.x, pen.y);
            break;
        case fuzz::kLineTo:
        case fuzz::kLineTo + 1:
            pen = readPoint(reader, coding, pen);
            builder.lineTo(pen.x, pen.y);
            break;
        case fuzz::kCurveTo: {
            const SPOINT control = readPoint(reader, coding, pen);
            pen = readPoint(reader, coding, pen);
            builder.curveTo(control.x, control.y, pen.x, pen.y);
            break;
        }
        case fuzz::kFillStyle0:
        case fuzz::kFillStyle1: {
            const uint8_t index = reader.byte();
            const uint8_t rule = reader.byte();
            if ((op & 7) == fuzz::kFillStyle0)
                builder.setFillStyle0(index, rule & 1);
            else
                builder.setFillStyle1(index, rule & 1);
            break;
        }
        case fuzz::kLineStyle:
            builder.setLineStyle(reader.byte());
            break;
        default: {
            if (op & fuzz::kEndFirst)
                useShape(builder.endShape(), drawing);
            const uint8_t nextFills = reader.byte();
            builder.beginShape(nextFills, reader.byte());
            pen = {};
            break;
        }
        }
    }
    useShape(builder.endShape(), drawing);
    return 0;
}
