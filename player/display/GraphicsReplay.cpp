// The replay of a drawing's command list into its owner's edges and colours: every fill
// command makes a colour that fills until the next, every line style a colour of its
// own that each stroked path paints a clone of, in command order, so that later colours
// stack above earlier ones. Fills go to the first edge builder, lines to the first
// stroker; under a scale-9 grid the first pair only measures and the second draws the
// geometry mapped through the grid.
#include "player/display/GraphicsData.h"

#include "player/bitmaps/SBitmapCore.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/Scale9Map.h"
#include "player/display/TransformBlock.h"

#include "render/software/EdgeBuilder.h"
#include "render/software/FillMatrix.h"
#include "render/software/GradientSpans.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"
#include "render/software/Stroker.h"

#include <algorithm>
#include <memory>

namespace vello {

namespace {

using render::CURVE;
using render::EdgeBuilder;
using render::RColor;
using render::SPOINT;
using render::SRECT;
using render::SStroker;
using Record = GraphicsRecord;

constexpr uint8_t kEvenOdd = 1;
constexpr uint8_t kNonZero = 2;
// Bit 3 of a line style's flags is no stroker style.
constexpr uint16_t kStrokerFlags = uint16_t(~0x8);
// Measuring every colour, drawing nothing.
constexpr uint32_t kMeasureAllMode = EdgeBuilder::kBoundsOnly | EdgeBuilder::kAllFillBounds;
// From this version on a bitmap fill fitted to a scale-9 grid is inverted in float.
constexpr int kFirstFloatFitVersion = 10;
// Line scale modes (bits 1-2 of the flags, shifted down).
constexpr int kScaleVertical = 1;
constexpr int kScaleHorizontal = 2;
constexpr int kScaleNone = 3;

MATRIX concat(MATRIX first, MATRIX then)
{
    MATRIX out;
    render::matrixConcat(&first, &then, &out);
    return out;
}

// A translation times `factor`, wrapping as the fixed-point renderer always has.
void scaleTranslation(MATRIX* m, int32_t factor)
{
    m->tx = int32_t(uint32_t(m->tx) * uint32_t(factor));
    m->ty = int32_t(uint32_t(m->ty) * uint32_t(factor));
}

int32_t sampleFactorOf(SObject* owner)
{
    render::RRaster* const raster = owner ? owner->getRaster() : nullptr;
    return raster ? std::max(raster->m_antiAlias, 1) : 1;
}

bool usesFloatMatrices(SObject* owner)
{
    DisplayHost* const player = owner ? owner->player() : nullptr;
    return player && player->useSwf8Features();
}

// From the anti-alias grid to canvas pixels.
MATRIX toPixels(const MATRIX& m, SObject* owner)
{
    const int32_t s = sampleFactorOf(owner);
    if (s == 1)
        return m;
    MATRIX shrink;
    if (usesFloatMatrices(owner))
        render::matrixSetScaleFloat(1.0f / float(s), 1.0f / float(s), &shrink);
    else
        render::matrixSetScaleFixed(0x10000 / s, 0x10000 / s, &shrink);
    return concat(m, shrink);
}

// The float form of a matrix with its translation in 16.16 units, each term in double.
struct WideMatrix {
    double a, b, c, d, tx, ty;

    static WideMatrix of(const MATRIX& m, double translationScale)
    {
        return {render::matrixGetA(m), render::matrixGetB(m), render::matrixGetC(m), render::matrixGetD(m),
                m.tx * translationScale, m.ty * translationScale};
    }
    WideMatrix then(const WideMatrix& o) const
    {
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d,
                tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
    }
    MATRIX toMatrix() const
    {
        MATRIX out;
        render::matrixIdentity(&out, render::MatrixForm::kFloat);
        out._fp = {float(a), float(b), float(c), float(d)};
        out.tx = render::sat_cast<int32_t>(tx);
        out.ty = render::sat_cast<int32_t>(ty);
        return out;
    }
};

void pushColour(SObject* owner, RColor* colour, uint32_t* order)
{
    colour->m_order = (*order)++;
    colour->m_link = owner->colors;
    owner->colors = colour;
}

RColor* newColour(SObject* owner)
{
    render::RRaster* const raster = owner->getRaster();
    return new RColor(raster, raster == nullptr);
}

// What one replay carries from command to command.
class GraphicsReplay {
public:
    enum class Kind : uint8_t {
        // Edges and colours for the rasteriser (or, measuring, colours with bounds).
        kDraw,
        // One colour for everything, for its bounds (movies below SWF 10).
        kScratchBounds,
    };

    GraphicsReplay(const GraphicsData& list, const TransformBlock& state, bool noPrepare, bool noStrokes,
                   const Scale9Map* scale9, bool measure, Kind kind);
    ~GraphicsReplay();
    GraphicsReplay(const GraphicsReplay&) = delete;
    GraphicsReplay& operator=(const GraphicsReplay&) = delete;

    void run();
    const SRECT& scratchBounds() const { return m_scratch->m_bounds[RColor::kFillBounds]; }

private:
    int passes() const { return m_scale9 ? 2 : 1; }
    bool scratch() const { return m_kind == Kind::kScratchBounds; }
    // Colours are prepared as they are made (under a grid they wait for their fit).
    bool prepareNow() const { return !m_noPrepare && !m_scale9; }

    void fillCommand(const Record& record);
    void setUpFill(const Record& record, RColor* colour);
    void useFill(RColor* colour);
    void moveCommand(const Record& record);
    void lineStyleCommand(const Record& record);
    void endFillCommand();
    void drawPathCommand(const Record& record);
    void drawTrianglesCommand(const Record& record);

    void addGraphicsSegment(uint8_t code, const int32_t* coordinates, bool updatePoint);
    // Back to the sub-path's start when a fill is open: a line like any other, stroked
    // too, that leaves the current point.
    void closeFill();
    void endCurrentFill();
    void endStroke();
    RColor* cloneLine();
    RColor* clone(RColor* colour);
    void setStrokerStyle(RColor* colour);
    PathTargets targets(bool fill, bool line);
    SPOINT throughGrid(const SPOINT& p) const;
    SPOINT throughMatrix(const SPOINT& p) const;

    const GraphicsData& m_list;
    const TransformBlock& m_state;
    SObject* const m_owner;
    const Scale9Map* const m_scale9;
    const bool m_noPrepare;
    const bool m_noStrokes;
    const bool m_clipLayer;
    const Kind m_kind;
    render::EdgeTargetSettings m_localSettings;
    EdgeBuilder m_builders[2];
    SStroker m_strokers[2];
    RColor* const m_before;
    uint32_t m_order = 0;

    // Path state: the current point in device space and through the grid, the sub-path's
    // start in the commands' space.
    SPOINT m_point;
    SPOINT m_mappedPoint;
    SPOINT m_start;
    bool m_hasEdges = false;
    bool m_closed = true;
    bool m_fillActive = false;
    RColor* m_fill = nullptr;
    // A timeline mask fills with one clip colour.
    RColor* m_clipColour = nullptr;

    // Line state.
    int32_t m_widths[2] = {};
    uint16_t m_miter = 0;
    uint16_t m_lineFlags = 0;
    bool m_lineActive = false;
    bool m_strokeBegun = false;
    std::unique_ptr<RColor> m_lineColour;
    // The colours of the last draw path, which a continuing one paints with.
    RColor* m_pathFill = nullptr;
    RColor* m_pathLine = nullptr;

    // Kind::kScratchBounds: the one colour.
    std::unique_ptr<RColor> m_scratch;
};

GraphicsReplay::GraphicsReplay(const GraphicsData& list, const TransformBlock& state, bool noPrepare, bool noStrokes,
                               const Scale9Map* scale9, bool measure, Kind kind)
    : m_list(list)
    , m_state(state)
    , m_owner(list.owner())
    , m_scale9(scale9)
    , m_noPrepare(noPrepare)
    , m_noStrokes(noStrokes || list.owner()->attr().clipDepth != 0)
    , m_clipLayer(list.owner()->attr().clipDepth != 0)
    , m_kind(kind)
    , m_before(list.owner()->colors)
{
    if (m_scale9)
        m_mappedPoint = throughGrid({0, 0});
    m_point = throughMatrix({0, 0});

    DisplayHost* const player = m_owner->player();
    DisplayList* const displayList = m_owner->getDisplayList();
    render::EdgeTargetSettings* settings = displayList ? &displayList->edgeSettings : &m_localSettings;
    settings->sampleFactor = sampleFactorOf(m_owner);
    const int32_t version = player ? player->version().currentSwfVersion() : 10;
    render::EdgeAllocator* const allocator = player ? &player->m_edgeAllocator : nullptr;
    for (int i = 0; i < 2; ++i) {
        render::strokerInit(&m_strokers[i], version, allocator, settings, &m_owner->edges, 0, 0);
        m_builders[i].init(version, allocator, settings, &m_owner->edges);
    }
    if (scratch()) {
        // A gradient colour, so that the measuring builder gathers its bounds.
        m_scratch = std::make_unique<RColor>(nullptr, true);
        m_scratch->setKind(RColor::kGradient);
        m_scratch->m_colour = render::RPixel{0, 0, 0, 255};
    } else {
        m_lineColour = std::make_unique<RColor>(m_owner->getRaster(), m_owner->getRaster() == nullptr);
    }
    if (m_scale9) {
        m_builders[0].mode = m_strokers[0].mode = EdgeBuilder::kMeasureMode;
        m_builders[1].mode = m_strokers[1].mode = EdgeBuilder::kMappedMode;
    }
    if (measure)
        m_builders[0].mode = m_strokers[0].mode = kMeasureAllMode;
    if (scratch())
        m_builders[0].mode = m_strokers[0].mode = EdgeBuilder::kMeasureMode;
}

GraphicsReplay::~GraphicsReplay() = default;

SPOINT GraphicsReplay::throughGrid(const SPOINT& p) const
{
    SPOINT out;
    m_scale9->mapPoint(p, &out);
    return out;
}

SPOINT GraphicsReplay::throughMatrix(const SPOINT& p) const
{
    SPOINT out;
    render::matrixTransformPoint(m_state.matrix, p, &out);
    return out;
}

void GraphicsReplay::run()
{
    for (Record record(m_list.begin()); m_list.commandCount() && record.words() < m_list.end();
         record = record.next()) {
        const uint8_t code = record.code();
        if (scratch() && code > Record::kShaderFill)
            continue;
        switch (code) {
        case Record::kSolidFill:
        case Record::kGradientFill:
        case Record::kBitmapFill:
        case Record::kShaderFill:
            fillCommand(record);
            break;
        case Record::kMoveTo:
            moveCommand(record);
            break;
        case Record::kLineTo:
        case Record::kCurveTo: {
            const bool curve = code == Record::kCurveTo;
            // A line's record ends after its end point.
            const int32_t coordinates[4] = {record.x(), record.y(), curve ? record.anchorX() : 0,
                                            curve ? record.anchorY() : 0};
            addGraphicsSegment(code, coordinates, curve || record.updatesPoint());
            break;
        }
        case Record::kLineStyle:
            lineStyleCommand(record);
            break;
        case Record::kEndFill:
            endFillCommand();
            break;
        case Record::kDrawPath:
            drawPathCommand(record);
            break;
        case Record::kDrawTriangles:
            drawTrianglesCommand(record);
            break;
        default:
            break;
        }
    }
    closeFill();
    endStroke();
    if (m_scale9 && !scratch())
        fixScale9FillMatrices(m_owner, m_before, m_state, !m_noPrepare);
}

void GraphicsReplay::fillCommand(const Record& record)
{
    const bool line = record.lineFlag();
    if (!line) {
        closeFill();
        endCurrentFill();
    }
    if (record.noFill())
        return;
    if (line && (record.code() == Record::kSolidFill || record.code() == Record::kGradientFill))
        endStroke();
    if (scratch()) {
        if (!line)
            useFill(m_scratch.get());
        return;
    }
    if (!line && m_clipLayer) {
        // What a mask fills with does not matter, only where: one clip colour for all.
        if (!m_clipColour) {
            m_clipColour = newColour(m_owner);
            m_clipColour->setKind(RColor::kClip);
            m_clipColour->m_blend = 1;
            pushColour(m_owner, m_clipColour, &m_order);
            if (!m_noPrepare)
                m_clipColour->prepare();
        }
        useFill(m_clipColour);
        return;
    }
    RColor* const colour = line ? m_lineColour.get() : newColour(m_owner);
    setUpFill(record, colour);
    if (line)
        return;
    pushColour(m_owner, colour, &m_order);
    useFill(colour);
    if (prepareNow())
        colour->prepare();
}

void GraphicsReplay::setUpFill(const Record& record, RColor* colour)
{
    const render::ColorTransform& transform = m_state.colorTransform;
    switch (record.code()) {
    case Record::kShaderFill: {
        colour->setSolid(0, nullptr);
        DrawingShader* const shader = record.shader();
        if (!shader)
            return;
        render::ShaderJob* job = record.interpreters();
        if (!job) {
            job = shader->createInterpreters(true);
            // The interpreters belong to the command from now on.
            Record(record.words()).setInterpreters(job);
        }
        colour->setShader(transform, *record.fillMatrix(), job);
        if (!m_scale9)
            setGraphicsBitmapMatrix(colour, m_owner, m_state, nullptr);
        return;
    }
    case Record::kBitmapFill: {
        colour->setSolid(0, nullptr);
        const BitmapUse* const use = record.bitmapUse();
        SBitmapCore* const bitmap = use ? use->bitmapForDrawing() : nullptr;
        colour->setBitmap(transform, bitmap, *record.fillMatrix(), record.clipped(), record.smoothed());
        if (colour->m_kind == RColor::kBitmap && !m_scale9)
            setGraphicsBitmapMatrix(colour, m_owner, m_state, nullptr);
        return;
    }
    case Record::kGradientFill: {
        const uint32_t options = record.gradientOptions();
        colour->setGradient(transform, record.linear(), uint8_t(options >> 9), int32_t(options & 0x1ff),
                            *record.fillMatrix(), *record.gradient());
        if (!m_scale9)
            setGraphicsGradientMatrix(colour, m_owner, m_state, nullptr);
        return;
    }
    default: {
        const uint32_t alpha = record.fillAlpha() / 100;
        colour->setSolid(alpha << 24 | record.fillColour(), &transform);
        return;
    }
    }
}

void GraphicsReplay::useFill(RColor* colour)
{
    m_fill = colour;
    for (EdgeBuilder& builder : m_builders)
        builder.setFill(colour, nullptr, kEvenOdd);
    m_fillActive = true;
}

void GraphicsReplay::endCurrentFill()
{
    for (EdgeBuilder& builder : m_builders)
        builder.setFill(nullptr, nullptr, 0);
    m_fill = nullptr;
    m_fillActive = false;
}

void GraphicsReplay::closeFill()
{
    if (!m_fillActive || m_closed)
        return;
    const bool begun = m_strokeBegun;
    // Measured, the closing line counts as part of any line drawn, without a path of
    // its own.
    if (scratch())
        m_strokeBegun = m_lineActive;
    const int32_t coordinates[2] = {m_start.x, m_start.y};
    addGraphicsSegment(Record::kLineTo, coordinates, false);
    if (scratch())
        m_strokeBegun = begun;
}

void GraphicsReplay::endStroke()
{
    if (!m_strokeBegun)
        return;
    for (int i = 0; i < passes(); ++i)
        render::strokerEndPath(&m_strokers[i]);
    m_strokeBegun = false;
}

void GraphicsReplay::moveCommand(const Record& record)
{
    if (m_fillActive) {
        if (m_hasEdges)
            closeFill();
        m_hasEdges = false;
    }
    endStroke();
    if (record.placeholder())
        return;
    const SPOINT p{record.x(), record.y()};
    if (m_scale9)
        m_mappedPoint = throughGrid(p);
    m_point = throughMatrix(p);
    m_start = p;
}

void GraphicsReplay::lineStyleCommand(const Record& record)
{
    endStroke();
    m_lineActive = false;
    if (record.noLine() || m_noStrokes)
        return;
    m_lineFlags = record.lineFlags();
    const int32_t width = record.lineWidth();
    setGraphicsLineWidth(m_scale9, width, m_lineFlags, m_state, m_owner, m_widths);
    // Measured below SWF 10, a line that keeps its width keeps it in twips.
    if (scratch() && !m_scale9 && ((m_lineFlags >> 1) & 3) == kScaleNone)
        m_widths[0] = m_widths[1] = width;
    m_lineActive = true;
    m_miter = record.miterFactor();
    if (!scratch())
        m_lineColour->setSolid((uint32_t(record.lineAlpha()) / 100) << 24 | record.lineColour(),
                               &m_state.colorTransform);
}

void GraphicsReplay::endFillCommand()
{
    if (m_fillActive && !m_closed) {
        if (m_hasEdges)
            closeFill();
        else
            m_closed = true;
    }
    m_hasEdges = false;
    endCurrentFill();
}

RColor* GraphicsReplay::clone(RColor* colour)
{
    // A mask keeps cutting with its one clip colour.
    if (colour == m_clipColour)
        return colour;
    return cloneGraphicsColour(m_owner, *colour, prepareNow(), &m_order);
}

RColor* GraphicsReplay::cloneLine()
{
    return scratch() ? m_scratch.get() : clone(m_lineColour.get());
}

void GraphicsReplay::setStrokerStyle(RColor* colour)
{
    for (SStroker& stroker : m_strokers) {
        stroker.setFill(colour, nullptr, kNonZero);
        stroker.flags = m_lineFlags & kStrokerFlags;
        stroker.mitreLimit = m_miter;
    }
}

PathTargets GraphicsReplay::targets(bool fill, bool line)
{
    PathTargets out;
    for (int i = 0; i < passes(); ++i) {
        out.fill[i] = fill ? &m_builders[i] : nullptr;
        out.stroke[i] = line ? &m_strokers[i] : nullptr;
        out.width[i] = m_widths[i];
    }
    return out;
}

void GraphicsReplay::addGraphicsSegment(uint8_t code, const int32_t* coordinates, bool updatePoint)
{
    const bool curve = code == Record::kCurveTo;
    SPOINT control;
    SPOINT mappedControl;
    SPOINT end{coordinates[0], coordinates[1]};
    if (curve) {
        if (m_scale9)
            mappedControl = throughGrid(end);
        control = throughMatrix(end);
        end = {coordinates[2], coordinates[3]};
    }
    m_closed = end.x == m_start.x && end.y == m_start.y;
    const SPOINT mappedEnd = m_scale9 ? throughGrid(end) : SPOINT{};
    const SPOINT deviceEnd = throughMatrix(end);

    CURVE segments[2];
    if (curve) {
        render::curveSet(&segments[0], m_point, control, deviceEnd);
        render::curveSet(&segments[1], m_mappedPoint, mappedControl, mappedEnd);
    } else {
        render::curveSetLine(&segments[0], m_point, deviceEnd);
        render::curveSetLine(&segments[1], m_mappedPoint, mappedEnd);
    }
    if (m_lineActive) {
        if (!m_strokeBegun) {
            RColor* const line = cloneLine();
            setStrokerStyle(line);
            for (int i = 0; i < passes(); ++i)
                render::strokerBeginPath(&m_strokers[i], m_widths[i], line);
            m_strokeBegun = true;
        }
        for (int i = 0; i < passes(); ++i)
            render::strokerAddSegment(&m_strokers[i], segments[i]);
    }
    if (m_fillActive) {
        for (int i = 0; i < passes(); ++i)
            m_builders[i].addCurve(segments[i]);
        m_hasEdges = true;
    }
    if (updatePoint) {
        m_point = deviceEnd;
        m_mappedPoint = mappedEnd;
    }
}

void GraphicsReplay::drawPathCommand(const Record& record)
{
    const VectorDataStore* const store = m_list.vectorData();
    m_strokeBegun = false;
    if (!store)
        return;
    if (!record.continuation()) {
        m_pathFill = m_pathLine = nullptr;
        if (m_fillActive) {
            if (prepareNow())
                m_fill->prepare();
            m_pathFill = clone(m_fill);
            m_fill = clone(m_fill);
        }
        if (m_lineActive)
            m_pathLine = cloneLine();
    }
    RColor* const fill = m_fillActive ? m_pathFill : nullptr;
    RColor* const line = m_lineActive ? m_pathLine : nullptr;
    setStrokerStyle(line);
    const uint8_t winding = record.winding() == kNonZero ? kNonZero : kEvenOdd;
    for (EdgeBuilder& builder : m_builders)
        builder.setFill(fill, nullptr, winding);

    MATRIX matrix = m_state.matrix;
    render::matrixToFloat(&matrix);
    PathPen pen;
    pen.device = {float(m_point.x), float(m_point.y)};
    pen.mapped = {float(m_mappedPoint.x), float(m_mappedPoint.y)};
    pathToBuilders(*store, record.path(), matrix, m_scale9, targets(fill != nullptr, line != nullptr), &pen);
    m_point = {render::rintEven(pen.device.x), render::rintEven(pen.device.y)};
    m_mappedPoint = {render::rintEven(pen.mapped.x), render::rintEven(pen.mapped.y)};

    setStrokerStyle(nullptr);
    for (EdgeBuilder& builder : m_builders)
        builder.setFill(m_fillActive ? m_fill : nullptr, nullptr, m_fillActive ? kEvenOdd : 0);
}

void GraphicsReplay::drawTrianglesCommand(const Record& record)
{
    const VectorDataStore* const store = m_list.vectorData();
    if (!store || (!m_fillActive && !m_lineActive))
        return;
    RColor* const line = m_lineActive ? cloneLine() : nullptr;
    setStrokerStyle(line);
    TriangleDrawing drawing;
    drawing.owner = m_owner;
    drawing.order = &m_order;
    drawing.prepare = prepareNow();
    drawing.fill = m_fillActive ? m_fill : nullptr;
    drawing.sampleFactor = sampleFactorOf(m_owner);
    MATRIX matrix = m_state.matrix;
    render::matrixToFloat(&matrix);
    trianglesToBuilders(*store, record.triangles(), matrix, m_scale9, targets(m_fillActive, line != nullptr), drawing);
    if (line)
        line->m_order = m_order++;
    setStrokerStyle(nullptr);
    m_strokeBegun = false;
    if (m_fillActive) {
        if (prepareNow())
            m_fill->prepare();
        useFill(clone(m_fill));
    }
}

} // namespace

// ---- The replay's entries ----

void buildGraphicsEdges(const GraphicsData& list, const TransformBlock& state, bool noPrepare, bool noStrokes,
                        const Scale9Map* scale9, bool measure)
{
    if (!list.owner())
        return;
    GraphicsReplay replay(list, state, noPrepare, noStrokes, scale9, measure, GraphicsReplay::Kind::kDraw);
    replay.run();
}

void measureGraphicsBounds(const GraphicsData& list, const TransformBlock& state, SRECT* out)
{
    render::rectSetEmpty(out);
    if (!list.owner())
        return;
    GraphicsReplay replay(list, state, true, false, nullptr, false, GraphicsReplay::Kind::kScratchBounds);
    replay.run();
    *out = replay.scratchBounds();
}

RColor* cloneGraphicsColour(SObject* owner, const RColor& colour, bool prepare, uint32_t* order)
{
    RColor* const copy = newColour(owner);
    // A copied preparation would be released twice: the copy is prepared afresh, which
    // also takes a bitmap's half-size level again from its device matrix.
    copy->copyFillFrom(colour);
    pushColour(owner, copy, order);
    if (prepare)
        copy->prepare();
    return copy;
}

void setGraphicsLineWidth(const Scale9Map* scale9, int32_t width, uint16_t lineFlags, const TransformBlock& state,
                          SObject* owner, int32_t out[2])
{
    const MATRIX& m = state.matrix;
    if (scale9) {
        out[0] = render::matrixScaleLength(m, width);
        out[1] = scale9->mapLength(width);
        return;
    }
    SPOINT reach;
    switch ((lineFlags >> 1) & 3) {
    case kScaleVertical:
        render::matrixTransformVector(m, {width, width}, &reach);
        out[0] = std::max(reach.x, 1);
        break;
    case kScaleHorizontal:
        render::matrixTransformVector(m, {width, width}, &reach);
        out[0] = std::max(reach.y, 1);
        break;
    case kScaleNone:
        out[0] = std::max(int32_t(int64_t(width) * sampleFactorOf(owner) / 20), 1);
        break;
    default:
        out[0] = render::matrixScaleLength(m, width);
        break;
    }
    out[1] = out[0];
}

void setGraphicsGradientMatrix(RColor* colour, SObject* owner, const TransformBlock& state, const MATRIX* extra)
{
    render::GradientFillRecord* const record = colour->gradientRecord();
    if (!record)
        return;
    MATRIX gradient = record->matrix;
    // Reflected and repeated ramps keep their period of 255 steps.
    const int32_t spread = (record->flags >> 2) & 3;
    scaleTranslation(&gradient, spread == 1 || spread == 2 ? 255 : 256);
    MATRIX device = state.matrix;
    scaleTranslation(&device, 256);
    MATRIX after;
    if (extra) {
        after = *extra;
        scaleTranslation(&after, 256);
    }
    const auto invert = [&](MATRIX* out) {
        MATRIX combined = concat(gradient, device);
        if (extra)
            combined = concat(combined, after);
        combined = toPixels(combined, owner);
        return render::matrixInvert(combined, out,
                                    render::matrixIsFloat(combined) ? render::MatrixForm::kFloat
                                                                    : render::MatrixForm::kFixed);
    };
    MATRIX inverse;
    if (!invert(&inverse)) {
        // A gradient flattened to a line still paints its ramp across it.
        if (record->type == render::kGradientLinear && render::matrixGetD(gradient) == 0) {
            render::matrixSetD(&gradient, 1.0);
            invert(&inverse);
        } else if (record->type != render::kGradientLinear && render::matrixGetB(gradient) == 0
                   && render::matrixGetC(gradient) == 0) {
            if (render::matrixGetA(gradient) == 0)
                render::matrixSetA(&gradient, 1e-06);
            if (render::matrixGetD(gradient) == 0)
                render::matrixSetD(&gradient, 1e-06);
            invert(&inverse);
        }
    }
    render::prepareFillInverse(&inverse);
    record->matrix = inverse;
}

void setGraphicsBitmapMatrix(RColor* colour, SObject* owner, const TransformBlock& state, const MATRIX* extra)
{
    MATRIX* target = nullptr;
    MATRIX fill;
    if (render::BitmapFillRecord* bitmap = colour->bitmapRecord()) {
        fill = bitmap->matrix;
        target = &bitmap->matrix;
    } else if (render::ShaderFillRecord* shader = colour->shaderRecord()) {
        fill = shader->matrix;
        target = &shader->inverse;
    } else {
        return;
    }
    const int32_t s = sampleFactorOf(owner);
    const render::MatrixForm form = render::matrixFormFor(usesFloatMatrices(owner));
    MATRIX inverse;
    if (!extra) {
        render::computeFillMatrix(state.matrix, fill, s, &inverse, form);
    } else if (owner->swfVersion() < kFirstFloatFitVersion) {
        render::computeFillMatrix(state.matrix, concat(fill, *extra), s, &inverse, form);
    } else {
        // The fill, the node, the fit and the grid in float, translations in 16.16.
        const double grid = 1.0 / s;
        const WideMatrix whole = WideMatrix::of(fill, 65536.0)
                                     .then(WideMatrix::of(state.matrix, 65536.0))
                                     .then(WideMatrix::of(*extra, 65536.0))
                                     .then({grid, 0, 0, grid, 0, 0});
        render::invertFillMatrixFloat(whole.toMatrix(), &inverse);
    }
    render::prepareFillInverse(&inverse);
    *target = inverse;
}

void fixScale9FillMatrices(SObject* owner, RColor* before, const TransformBlock& state, bool prepare)
{
    for (RColor* colour = owner->colors; colour && colour != before; colour = colour->m_link) {
        const SRECT& plain = colour->m_bounds[RColor::kFillBounds];
        const SRECT& mapped = colour->m_bounds[RColor::kSecondBounds];
        MATRIX fit;
        const MATRIX* extra = nullptr;
        if (!render::rectIsEmpty(plain) && !render::rectIsEmpty(mapped)) {
            render::matrixMapRectToRect(plain, mapped, &fit, render::MatrixForm::kFloat);
            extra = &fit;
        }
        switch (colour->m_kind) {
        case RColor::kGradient:
            setGraphicsGradientMatrix(colour, owner, state, extra);
            break;
        case RColor::kBitmap:
            setGraphicsBitmapMatrix(colour, owner, state, extra);
            break;
        case RColor::kShader:
            setGraphicsBitmapMatrix(colour, owner, state, nullptr);
            break;
        default:
            break;
        }
        if (prepare)
            colour->prepare();
    }
}

} // namespace vello
