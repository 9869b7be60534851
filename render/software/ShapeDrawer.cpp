#include "render/software/ShapeDrawer.h"

#include "render/software/RColor.h"
#include "render/software/RRaster.h"
#include "render/software/Stroker.h"

#include <memory>
#include <utility>

namespace render {

namespace {

using Source = ShapeRecordSource;

// The end-edges offset is a byte count; one with the top bit set is damage.
constexpr uint32_t kOffsetDamage = 0x80000000u;

// The two builders and two strokers of one drawing, and whether fill and stroke are on.
// The second of each sees the scale-9-mapped geometry and is idle without a grid.
class Drawers {
public:
    Drawers(Source* source, const ShapeDrawTarget& target)
        : m_source(source)
        , m_scale9(source->hasScale9())
    {
        for (int i = 0; i < 2; ++i) {
            m_builders[i].init(target.swfVersion, target.allocator, target.settings, target.edgeList);
            strokerInit(&m_strokers[i], target.swfVersion, target.allocator, target.settings, target.edgeList, 0,
                        SStroker::kDefaultMitreLimit);
        }
        if (!m_scale9)
            return;
        // The plain pass only measures what each fill covers; the mapped pass draws and
        // measures again, and the fills are fitted from one onto the other.
        m_builders[0].mode = m_strokers[0].mode = EdgeBuilder::kMeasureMode;
        m_builders[1].mode = m_strokers[1].mode = EdgeBuilder::kMappedMode;
        const MATRIX& object = source->objectMatrix();
        if (!matrixIsPositiveScale(object)) {
            MATRIX inverse;
            matrixInvert(object, &inverse, MatrixForm::kFloat);
            matrixToFloat(&inverse);
            for (int i = 0; i < 2; ++i) {
                m_builders[i].setMatrix(inverse);
                m_strokers[i].setMatrix(inverse);
            }
            m_inverseGiven = true;
        }
    }

    int32_t passes() const { return m_scale9 ? 2 : 1; }
    bool inverseGiven() const { return m_inverseGiven; }

    void setFill(RColor* colour0, RColor* colour1, uint8_t kind)
    {
        for (EdgeBuilder& builder : m_builders)
            builder.setFill(colour0, colour1, kind);
        m_fillActive = colour0 || colour1;
    }

    void endStroke()
    {
        if (!m_strokeActive)
            return;
        for (int i = 0; i < passes(); ++i)
            strokerEndPath(&m_strokers[i]);
        m_strokeActive = false;
    }

    void beginStroke(const ShapeLineStyle& style)
    {
        for (int i = 0; i < passes(); ++i) {
            m_strokers[i].flags = style.flags;
            m_strokers[i].mitreLimit = style.mitreLimit;
            strokerBeginPath(&m_strokers[i], style.width, style.colour);
        }
        m_strokeActive = true;
    }

    void addEdge(const CURVE& plain, const CURVE& mapped)
    {
        const CURVE* curves[2] = {&plain, &mapped};
        if (m_fillActive)
            for (int i = 0; i < passes(); ++i)
                m_builders[i].addCurve(*curves[i]);
        if (m_strokeActive)
            for (int i = 0; i < passes(); ++i)
                strokerAddSegment(&m_strokers[i], *curves[i]);
    }

    // Under a scale-9 grid, each bitmap and gradient colour made since `before` is
    // mapped from its plain bounds onto its mapped bounds; every colour is finished.
    void finishColours(RColor* before)
    {
        if (!m_scale9)
            return;
        for (RColor* colour = *m_source->colourList(); colour && colour != before; colour = colour->m_link) {
            const SRECT& plain = colour->m_bounds[RColor::kFillBounds];
            const SRECT& mapped = colour->m_bounds[RColor::kSecondBounds];
            const bool fitted = colour->m_kind == RColor::kBitmap || colour->m_kind == RColor::kGradient;
            if (fitted && !rectIsEmpty(plain) && !rectIsEmpty(mapped)) {
                MATRIX fit;
                matrixMapRectToRect(plain, mapped, &fit, MatrixForm::kFloat);
                m_source->finishColour(colour, &fit, !m_inverseGiven);
            } else {
                m_source->finishColour(colour, nullptr, false);
            }
        }
    }

private:
    Source* m_source;
    bool m_scale9;
    bool m_inverseGiven = false;
    bool m_fillActive = false;
    bool m_strokeActive = false;
    EdgeBuilder m_builders[2];
    SStroker m_strokers[2];
};

uint8_t edgeKind(const RColor* colour1, bool winding)
{
    if (colour1)
        return 0;
    return winding ? 2 : 1;
}

// The style arrays a record brought in follow the drawing's rules as the first ones do:
// a mask paints one clip colour, and skipped strokes have no colour.
void resetNewStyles(Source* source, const ShapeDrawTarget& target, bool skipStrokes)
{
    if (target.clipLayer)
        source->resetStyles(true);
    else if (skipStrokes)
        source->resetStyles(false);
}

// 64-bit product shifted down by 16 with bit 15 added: the nearest value, halves up.
int32_t morphCoordinate(int32_t a, int32_t b, int64_t ratio)
{
    const int64_t product = ratio * (int64_t(b) - a);
    return wrapAdd(a, static_cast<int32_t>((product >> 16) + ((product >> 15) & 1)));
}

SPOINT morphPoint(const SPOINT& a, const SPOINT& b, int64_t ratio)
{
    return {morphCoordinate(a.x, b.x, ratio), morphCoordinate(a.y, b.y, ratio)};
}

CURVE morphCurve(const CURVE& start, const CURVE& end, int64_t ratio)
{
    CURVE out;
    out.anchor1 = morphPoint(start.anchor1, end.anchor1, ratio);
    out.control = morphPoint(start.control, end.control, ratio);
    out.anchor2 = morphPoint(start.anchor2, end.anchor2, ratio);
    out.isLine = start.isLine && end.isLine;
    return out;
}

} // namespace

RColor* createClipColour(RRaster* raster, RColor** list)
{
    auto* colour = new RColor(raster, raster == nullptr);
    colour->setKind(RColor::kClip);
    colour->m_blend = 1;
    colour->m_order = 0;
    colour->m_link = *list;
    colour->m_shapeLink = *list;
    *list = colour;
    if (raster && raster->m_canvas)
        colour->prepare();
    return colour;
}

void buildShapeEdges(Source* source, const ShapeDrawTarget& target, bool parseStyles, bool skipStrokes)
{
    Drawers drawers(source, target);
    RColor* const before = *source->colourList();
    if (parseStyles) {
        if (!source->readStyleArrays())
            return;
        if (skipStrokes)
            source->resetStyles(false);
        else if (target.clipLayer)
            source->resetStyles(true);
    } else {
        source->readIndexWidths();
    }
    const bool winding = source->nonZeroWinding();
    CURVE plain;
    CURVE mapped;
    for (;;) {
        const int32_t record = source->nextRecord(&plain, &mapped);
        if (record == Source::kEnd || source->failed()) {
            drawers.endStroke();
            break;
        }
        if (record == Source::kEdge) {
            drawers.addEdge(plain, mapped);
            continue;
        }
        if (record & Source::kNewStyles)
            resetNewStyles(source, target, skipStrokes);
        if (record & (Source::kFill0 | Source::kFill1)) {
            RColor* colour0 = source->fillColour(source->fill0Index());
            RColor* colour1 = source->fillColour(source->fill1Index());
            if (!colour0 && colour1)
                std::swap(colour0, colour1);
            drawers.setFill(colour0, colour1, edgeKind(colour1, winding));
        }
        if (record & (Source::kMoveTo | Source::kLine)) {
            drawers.endStroke();
            const ShapeLineStyle style = source->lineStyle(source->lineIndex());
            if (style.colour && !skipStrokes)
                drawers.beginStroke(style);
        }
    }
    drawers.finishColours(before);
    source->finishRecords();
}

void buildMorphShapeEdges(Source* source, const ShapeDrawTarget& target)
{
    Drawers drawers(source, target);
    RColor* const before = *source->colourList();
    const int64_t remaining = source->dataLength();
    const uint32_t offset = source->readEndEdgesOffset();
    if ((offset & kOffsetDamage) || int64_t(offset) + 4 > remaining || source->failed()) {
        source->markBadData();
        return;
    }
    std::unique_ptr<Source> end = source->openEndEdges(offset);
    end->readIndexWidths();
    if (!source->readMorphStyleArrays(static_cast<int32_t>(offset))) {
        source->finishRecords();
        return;
    }
    if (target.clipLayer)
        source->resetStyles(true);
    const bool winding = source->nonZeroWinding();
    const int64_t ratio = source->ratio();
    CURVE plain;
    CURVE mapped;
    CURVE endPlain;
    CURVE endMapped;
    for (;;) {
        const int32_t record = source->nextRecord(&plain, &mapped);
        if (record == Source::kEnd || source->failed()) {
            drawers.endStroke();
            break;
        }
        if (record == Source::kEdge) {
            // The end shape has the same edges; a move between them is passed over.
            int32_t endRecord = end->nextRecord(&endPlain, &endMapped);
            if (!end->failed() && endRecord != Source::kEdge)
                endRecord = end->nextRecord(&endPlain, &endMapped);
            if (end->failed() || endRecord != Source::kEdge) {
                source->setFailed();
                drawers.endStroke();
                break;
            }
            drawers.addEdge(morphCurve(plain, endPlain, ratio), morphCurve(mapped, endMapped, ratio));
            continue;
        }
        if (record & Source::kNewStyles)
            resetNewStyles(source, target, false);
        if (record & (Source::kFill0 | Source::kFill1)) {
            RColor* colour0 = source->fillColour(source->fill0Index());
            RColor* colour1 = source->fillColour(source->fill1Index());
            if (colour0 == colour1)
                colour1 = nullptr;
            // An edge must carry its colour in place 0 (the rasteriser ends a shape at
            // an edge without one), so a lone right-hand fill moves up.
            if (!colour0 && colour1)
                std::swap(colour0, colour1);
            drawers.setFill(colour0, colour1, edgeKind(colour1, winding));
        }
        if (record & (Source::kMoveTo | Source::kLine)) {
            drawers.endStroke();
            const ShapeLineStyle style = source->lineStyle(source->lineIndex());
            if (style.colour && style.width != 0)
                drawers.beginStroke(style);
        }
    }
    drawers.finishColours(before);
    source->finishRecords();
}

} // namespace render
