#include "player/display/GraphicsGPU.h"

#include "player/bitmaps/SBitmapCore.h"

#include "render/gpu/GPURenderInterface.h"
#include "render/gpu/RawTrianglesShape.h"

namespace vello {

using render::GPUBitmapFillStyle;
using render::GPUFillStyle;
using render::GPUGradientFillStyle;
using render::GPUSolidFillStyle;
using render::GPUStrokeStyle;
using render::IGPUShapeBuilder;
using Record = GraphicsRecord;

namespace {

// Drawn where the GPU path cannot run a fill's shader.
constexpr uint32_t kShaderFillCyan = 0xFF00FFFF;

// The gradient options word.
constexpr uint32_t kFocalBits = 0x1FF;
constexpr uint32_t kLinearRGB = 0x200;
constexpr uint32_t kReflect = 0x800;
constexpr uint32_t kRepeat = 0x1000;

// The GPU path's gradient programs and spread modes.
constexpr int32_t kLinearGradient = 0;
constexpr int32_t kRadialGradient = 1;
constexpr int32_t kFocalGradient = 2;
constexpr int32_t kSpreadRepeat = 1;
constexpr int32_t kSpreadReflect = 2;

// Line flags: joins, start and end caps two bits each (values 1 and 2), the scale mode.
constexpr uint16_t kLineScaleBits = 0x06;

uint32_t alphaColour(uint16_t alphaTimes255, uint32_t rgb)
{
    return uint32_t(alphaTimes255 / 100) << 24 | (rgb & 0xFFFFFF);
}

std::unique_ptr<GPUFillStyle> solidStyle(uint32_t argb)
{
    auto style = std::make_unique<GPUSolidFillStyle>();
    style->setColor(argb);
    return style;
}

// 1 for the pair's low bit, 2 for its high bit, 0 for neither.
int32_t flagPair(uint16_t flags, uint16_t low)
{
    return flags & low ? 1 : flags & (low << 1) ? 2 : 0;
}

std::unique_ptr<GPUFillStyle> gradientStyle(const Record& record)
{
    const render::GradientStops* stops = record.gradient();
    const MATRIX* matrix = record.fillMatrix();
    if (!stops || !matrix)
        return nullptr;
    const uint32_t options = record.gradientOptions();
    // A signed 9-bit ratio in 1/256 units.
    const int32_t focal = int32_t(int16_t(uint16_t((options & kFocalBits) << 7)) >> 7);
    const bool spread = (options & (kReflect | kRepeat)) != 0;
    // A radial gradient that spreads takes the focal program, whose ramp repeats.
    const int32_t type = focal != 0 ? kFocalGradient
                         : record.linear() ? kLinearGradient
                         : spread        ? kFocalGradient
                                         : kRadialGradient;
    auto style = std::make_unique<GPUGradientFillStyle>(type);
    style->setGradientMatrix(render::matrixToFixed(*matrix));
    style->setStops(stops->count, stops->colours, stops->ratios);
    style->setSpreadMode(options & kReflect ? kSpreadReflect : options & kRepeat ? kSpreadRepeat : 0);
    style->setFocalPoint(float(focal) / 256.0f);
    style->setInterpolation((options & kLinearRGB) != 0);
    return style;
}

std::unique_ptr<GPUFillStyle> bitmapStyle(const Record& record)
{
    auto style = std::make_unique<GPUBitmapFillStyle>();
    if (const MATRIX* matrix = record.fillMatrix())
        style->setMatrix(render::matrixToFixed(*matrix));
    style->smooth = record.smoothed();
    style->repeat = !record.clipped();
    const BitmapUse* use = record.bitmapUse();
    if (SBitmapCore* core = use ? use->bitmapForDrawing() : nullptr) {
        style->bitmap = core;
        style->translucent = core->hasAlpha();
    }
    return style;
}

bool samePoint(const render::SPOINT& a, const render::SPOINT& b) { return a.x == b.x && a.y == b.y; }

// A line back to the start of an open fill.
void closeOpenFill(IGPUShapeBuilder* builder, GPUStyleCollection& c)
{
    if (c.currentFill && !samePoint(c.pen, c.start)) {
        builder->lineTo(c.start.x, c.start.y);
        c.pen = c.start;
    }
}

void beginPart(IGPUShapeBuilder* builder) { builder->beginShape(0, 0); }

// The current line's style, its own colour only without a line fill (which gives it its
// fill), selected as the newest line.
void addCurrentLine(IGPUShapeBuilder* builder, GPUStyleCollection& c)
{
    std::unique_ptr<GPUStrokeStyle> line = gpuLineStyleFromRecord(Record(const_cast<uint32_t*>(c.currentLine)),
                                                                  c.currentLineFill == nullptr);
    if (c.currentLineFill)
        line->setFill(gpuFillStyleFromRecord(Record(const_cast<uint32_t*>(c.currentLineFill))));
    c.lines.append(std::move(line));
    builder->setLineStyle(c.lines.count());
}

void addFill(IGPUShapeBuilder* builder, GPUStyleCollection& c, const uint32_t* record)
{
    c.fills.append(gpuFillStyleFromRecord(Record(const_cast<uint32_t*>(record))));
    builder->setFillStyle1(c.fills.count(), c.fillRule);
}

void closePartAndBegin(IGPUShapeBuilder* builder, GPUStyleCollection& c)
{
    GPUShapeBuilder::flushStyles(builder, c);
    beginPart(builder);
}

// ---- The commands ----

void endFill(IGPUShapeBuilder* builder, GPUStyleCollection& c)
{
    if (c.currentFill) {
        if (!samePoint(c.pen, c.start))
            builder->lineTo(c.start.x, c.start.y);
        builder->setFillStyle1(0, 1);
        c.fillEnded = true;
        c.currentFill = nullptr;
    }
    builder->moveTo(c.pen.x, c.pen.y);
    c.fillRule = 1;
}

void fillCommand(IGPUShapeBuilder* builder, GPUStyleCollection& c, const Record& record)
{
    if (record.lineFlag()) {
        if (!c.currentLine)
            return;
        c.currentLineFill = record.words();
        addCurrentLine(builder, c);
        return;
    }
    // A fill without colour ends the fill in force, as the software replay does.
    if (record.noFill()) {
        endFill(builder, c);
        return;
    }
    if (c.currentFill || c.fillEnded) {
        c.fillEnded = false;
        closePartAndBegin(builder, c);
    }
    builder->moveTo(c.start.x, c.start.y);
    addFill(builder, c, record.words());
    c.currentFill = record.words();
    if (c.currentLine)
        addCurrentLine(builder, c);
}

void moveCommand(IGPUShapeBuilder* builder, GPUStyleCollection& c, const Record& record)
{
    GPUShapeBuilder::restartPath(builder, c);
    closeOpenFill(builder, c);
    if (record.placeholder())
        return;
    if (c.currentLine && !c.currentFill) {
        closePartAndBegin(builder, c);
        GPUShapeBuilder::applyStyles(builder, c);
    }
    c.start = {record.x(), record.y()};
    builder->moveTo(c.start.x, c.start.y);
}

void lineStyleCommand(IGPUShapeBuilder* builder, GPUStyleCollection& c, const Record& record)
{
    if (c.currentLine) {
        builder->setLineStyle(0);
        c.currentLine = nullptr;
        c.currentLineFill = nullptr;
    }
    if (record.noLine())
        return;
    c.currentLine = record.words();
    addCurrentLine(builder, c);
}

void pathCommand(IGPUShapeBuilder* builder, GPUStyleCollection& c, const Record& record, const VectorDataStore* store)
{
    c.fillRule = record.winding() == 2 ? 0 : 1;
    if (!(record.continuation() && c.pathState == GPUStyleCollection::kPathAfterData)) {
        closePartAndBegin(builder, c);
        GPUShapeBuilder::applyStyles(builder, c);
    }
    if (store) {
        pathToGpuBuilder(*store, record.path(), builder, c.currentFill ? c.fills.count() : 0, c.fillRule,
                         c.currentLine ? c.lines.count() : 0, &c.pen);
    }
    c.fillRule = 1;
    c.start = c.pen;
    c.pathState = GPUStyleCollection::kPathAfterData;
}

void trianglesCommand(IGPUShapeBuilder* builder, GPUStyleCollection& c, const Record& record,
                      const VectorDataStore* store)
{
    if (!c.currentFill && !c.currentLine)
        return;
    closePartAndBegin(builder, c);
    if (c.currentLine)
        addCurrentLine(builder, c);
    const GPUBitmapFillStyle* bitmap = nullptr;
    if (c.currentFill) {
        GPUFillStyle* last = c.fills.last();
        if (!last || last->kind != GPUFillStyle::kBitmap) {
            addFill(builder, c, c.currentFill);
            last = c.fills.last();
        }
        if (last && last->kind == GPUFillStyle::kBitmap)
            bitmap = static_cast<const GPUBitmapFillStyle*>(last);
    }
    if (store) {
        if (c.currentFill && !c.currentLine && bitmap) {
            if (std::unique_ptr<render::RawTrianglesShape> shape = trianglesToRawShape(*store, record.triangles(), bitmap))
                c.shapeList->addShape(std::move(shape));
        } else {
            trianglesToGpuBuilder(*store, record.triangles(), builder, bitmap, c.currentFill != nullptr, c.fillRule,
                                  c.fills, &c.pen);
        }
    }
    c.start = c.pen;
    c.pathState = GPUStyleCollection::kPathAfterData;
}

void forgetShapeList(void* context, render::GPUCacheItem* item)
{
    static_cast<GraphicsData*>(context)->forgetShapeList(static_cast<render::GPUShapeList*>(item));
}

} // namespace

int32_t nextGPUStyleCapacity(int32_t capacity)
{
    if (capacity == 0)
        return 128;
    return capacity < 16 ? capacity * 2 : capacity * 3 / 2;
}

GPUStyleCollection::GPUStyleCollection()
{
    fills.capacity = 128;
    fills.items.reserve(128);
    lines.capacity = 128;
    lines.items.reserve(128);
}

std::unique_ptr<GPUFillStyle> gpuFillStyleFromRecord(const Record& record)
{
    switch (record.code()) {
    case Record::kSolidFill:
        return solidStyle(alphaColour(record.fillAlpha(), record.fillColour()));
    case Record::kGradientFill:
        return gradientStyle(record);
    case Record::kBitmapFill:
        return bitmapStyle(record);
    case Record::kShaderFill:
        return solidStyle(kShaderFillCyan);
    default:
        return nullptr;
    }
}

std::unique_ptr<GPUStrokeStyle> gpuLineStyleFromRecord(const Record& record, bool withColour)
{
    auto style = std::make_unique<GPUStrokeStyle>();
    const uint16_t flags = record.lineFlags();
    style->setWidth(record.lineWidth());
    style->setMiterLimit(record.miterFactor());
    style->join = flagPair(flags, 0x10);
    style->startCap = flagPair(flags, 0x40);
    style->endCap = flagPair(flags, 0x100);
    style->noScaleFlags = flags & kLineScaleBits;
    if (withColour)
        style->setFill(solidStyle(alphaColour(record.lineAlpha(), record.lineColour())));
    return style;
}

void GPUShapeBuilder::flushStyles(IGPUShapeBuilder* builder, GPUStyleCollection& c)
{
    closeOpenFill(builder, c);
    std::unique_ptr<render::IGPUShape> shape = builder->endShape();
    if (shape) {
        // Slot 0 (no style) first: the shape's tables grow one slot at a time.
        shape->setFillStyle(0, nullptr);
        for (int32_t i = 0; i < c.fills.count(); ++i)
            shape->setFillStyle(i + 1, std::move(c.fills.items[size_t(i)]));
        shape->setLineStyle(0, nullptr);
        for (int32_t i = 0; i < c.lines.count(); ++i)
            shape->setLineStyle(i + 1, std::move(c.lines.items[size_t(i)]));
        c.shapeList->addShape(std::move(shape));
    }
    c.fills.items.clear();
    c.lines.items.clear();
}

void GPUShapeBuilder::useFill(IGPUShapeBuilder* builder, GPUStyleCollection& c)
{
    if (c.currentFill)
        addFill(builder, c, c.currentFill);
}

void GPUShapeBuilder::useLine(IGPUShapeBuilder* builder, GPUStyleCollection& c)
{
    if (c.currentLine)
        addCurrentLine(builder, c);
}

void GPUShapeBuilder::restartPath(IGPUShapeBuilder* builder, GPUStyleCollection& c)
{
    if (c.pathState == GPUStyleCollection::kPathAfterData) {
        closePartAndBegin(builder, c);
        applyStyles(builder, c);
    }
    c.pathState = GPUStyleCollection::kPathDrawing;
}

std::unique_ptr<render::GPUShapeList> buildGPUShapeList(const GraphicsData& data, IGPUShapeBuilder* builder)
{
    if (!builder || data.commandCount() == 0)
        return nullptr;
    auto list = std::make_unique<render::GPUShapeList>();
    GPUStyleCollection c;
    c.shapeList = list.get();
    const VectorDataStore* store = data.vectorData();
    beginPart(builder);
    Record record(data.begin());
    uint32_t* const end = data.end();
    for (uint32_t i = 0; i < data.commandCount() && record.words() < end; ++i, record = record.next()) {
        switch (record.code()) {
        case Record::kSolidFill:
        case Record::kGradientFill:
        case Record::kBitmapFill:
        case Record::kShaderFill:
            fillCommand(builder, c, record);
            break;
        case Record::kMoveTo:
            moveCommand(builder, c, record);
            break;
        case Record::kLineTo:
            GPUShapeBuilder::restartPath(builder, c);
            builder->lineTo(record.x(), record.y());
            c.pen = {record.x(), record.y()};
            break;
        case Record::kCurveTo:
            GPUShapeBuilder::restartPath(builder, c);
            builder->curveTo(record.x(), record.y(), record.anchorX(), record.anchorY());
            c.pen = {record.anchorX(), record.anchorY()};
            break;
        case Record::kLineStyle:
            lineStyleCommand(builder, c, record);
            break;
        case Record::kEndFill:
            endFill(builder, c);
            break;
        case Record::kDrawPath:
            pathCommand(builder, c, record, store);
            break;
        case Record::kDrawTriangles:
            trianglesCommand(builder, c, record, store);
            break;
        default:
            break;
        }
    }
    GPUShapeBuilder::flushStyles(builder, c);
    return list;
}

void drawGraphicsGPU(GraphicsData& data, render::IGPURenderInterface* renderInterface, const MATRIX& matrix,
                     const render::Scale9Mapping* scale9, const render::ColorTransform* colour)
{
    if (!renderInterface)
        return;
    IGPUShapeBuilder* builder = renderInterface->getShapeBuilder();
    const int slot = renderInterface->isDrawingMask() ? 1 : 0;
    render::GPUShapeList* list = data.gpuShapeList(slot);
    if (!list) {
        std::unique_ptr<render::GPUShapeList> built = buildGPUShapeList(data, builder);
        if (!built)
            return;
        built->evictCallback = forgetShapeList;
        built->evictContext = &data;
        list = built.release();
        data.setGpuShapeList(slot, list);
        // The cache evicts from its oldest end and keeps the newest item.
        if (render::GPUCache* cache = renderInterface->getGPUCache())
            cache->add(list);
    }
    list->draw(renderInterface, matrix, scale9, colour);
}

} // namespace vello
