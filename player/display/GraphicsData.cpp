#include "player/display/GraphicsData.h"

#include "player/display/Surface.h"

#include "render/gpu/GPUCache.h"
#include "render/software/Curve.h"

#include "memory/SystemAlloc.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vello {

namespace {

using render::SRECT;
using Record = GraphicsRecord;

constexpr int32_t kMaxGradientEntries = 16;
constexpr int32_t kMaxThickness = 255;
constexpr int32_t kTwipsPerPixel = 20;
constexpr int32_t kMaxAlpha = 25500;
// Line flags.
constexpr uint16_t kMiterJoin = 0x20;
constexpr uint16_t kScaleModeMask = 0x6;
constexpr uint16_t kScaleModeNone = 0x6;
// Commands of a path, and the trailing move that closes it for the walks.
constexpr int32_t kTrailingMove = kPathMove;
// From this version on lines and curves grow the bounds by half their line's width, and
// curves bound by their extremes rather than their control points.
constexpr int kFirstExactBoundsVersion = 8;

// A percentage as alpha × 255 (0 to 25,500), truncated; out of range is clamped and not a
// number is 0.
uint16_t storedAlpha(float percent)
{
    if (!(percent >= 0))
        return 0;
    if (percent > 100)
        return kMaxAlpha;
    return uint16_t(percent * 255.0f);
}

// Pixels to twips in single precision, saturated to the 32-bit range (not a number is 0).
float twips(double pixels)
{
    const double value = pixels * kTwipsPerPixel;
    if (value != value)
        return 0;
    constexpr double kLimit = 2147483647.0;
    return float(std::clamp(value, -kLimit, kLimit));
}

// A texture coordinate in single precision, kept to the float range.
float textureValue(double value)
{
    if (value != value)
        return 0;
    constexpr double kLimit = std::numeric_limits<float>::max();
    return float(std::clamp(value, -kLimit, kLimit));
}

template <class T>
T* ownedCopy(const T& value)
{
    auto* copy = static_cast<T*>(Gelmo::systemAlloc(sizeof(T)));
    std::memcpy(static_cast<void*>(copy), &value, sizeof(T));
    return copy;
}

// Frees the blocks a record owns.
void freeOwned(const Record& record)
{
    switch (record.code()) {
    case Record::kGradientFill:
        Gelmo::systemFree(record.fillMatrix());
        Gelmo::systemFree(record.gradient());
        break;
    case Record::kBitmapFill:
        Gelmo::systemFree(record.fillMatrix());
        if (BitmapUse* use = record.bitmapUse()) {
            BitmapUse::releaseEntry(use);
            Gelmo::systemFree(use);
        }
        break;
    case Record::kShaderFill:
        Gelmo::systemFree(record.fillMatrix());
        if (DrawingShader* shader = record.shader())
            shader->release();
        delete record.interpreters();
        break;
    default:
        break;
    }
}

// A copy of `record` in `image` owning blocks of its own, for a list drawn by `owner`.
void duplicateOwned(const Record& record, uint32_t* image, SObject* owner)
{
    std::memcpy(image, record.words(), sizeof(uint32_t) * record.length());
    Record copy(image);
    switch (record.code()) {
    case Record::kGradientFill:
        copy.setPointer(2, ownedCopy(*record.fillMatrix()));
        copy.setPointer(2 + Record::kPointerWords, ownedCopy(*record.gradient()));
        break;
    case Record::kBitmapFill: {
        copy.setPointer(2, ownedCopy(*record.fillMatrix()));
        auto* use = static_cast<BitmapUse*>(Gelmo::systemAlloc(sizeof(BitmapUse), Gelmo::AllocFlags::Zero));
        const BitmapUse* from = record.bitmapUse();
        BitmapUse::initEntry(use, from ? from->m_bitmap : nullptr, owner, nullptr);
        copy.setPointer(2 + Record::kPointerWords, use);
        break;
    }
    case Record::kShaderFill:
        copy.setPointer(2, ownedCopy(*record.fillMatrix()));
        if (DrawingShader* shader = record.shader())
            shader->addRef();
        copy.setInterpreters(nullptr);
        break;
    default:
        break;
    }
}

void uniteInto(const SRECT& rect, SRECT* into)
{
    render::rectUnion(*into, rect, into);
}

} // namespace

// ---- The stand-ins ----

render::ShaderJob* DrawingShader::createInterpreters(bool)
{
    return nullptr;
}

// ---- The record ----

GraphicsRecord GraphicsRecord::make(uint32_t* image, uint8_t code)
{
    std::memset(image, 0, sizeof(uint32_t) * kMaxWords);
    GraphicsRecord record(image);
    record.setByte(0, code);
    record.setByte(1, lengthOf(code));
    return record;
}

// ---- The list ----

void GraphicsData::init(SObject* owner)
{
    destroy();
    m_owner = owner;
    m_gpuCachePresent = 0;
    m_begin = m_last = m_limit = nullptr;
    m_count = 0;
    m_notify = true;
    m_miterFlag = false;
    clear(true);
}

int32_t GraphicsData::ownerVersion() const
{
    return m_owner ? m_owner->swfVersion() : 10;
}

void GraphicsData::notifyOwner()
{
    if (!m_owner)
        return;
    // Marking the node changed drops its edges and colours as well.
    m_owner->setModified(kNodeChanged);
    if (m_owner->wantsCacheSurface() && m_owner->attr().cacheSurface->active)
        m_owner->attr().cacheSurface->invalidateWhole();
}

VectorDataStore* GraphicsData::vectorStore()
{
    if (!m_vectorData) {
        m_vectorData = std::make_unique<VectorDataStore>();
        vectorDataCreate(m_vectorData.get(), this);
    }
    return m_vectorData.get();
}

uint32_t* GraphicsData::reserve(uint32_t words)
{
    uint32_t* const at = end();
    if (m_begin && uint64_t(at - m_begin) + words <= capacity())
        return at;
    const uint32_t used = uint32_t(at - m_begin);
    const uint32_t grown = m_begin ? std::max<uint32_t>(capacity() + capacity() / 2, used + words) : kFirstCapacity;
    auto* buffer = static_cast<uint32_t*>(Gelmo::systemAlloc(sizeof(uint32_t) * size_t(grown)));
    if (used)
        std::memcpy(buffer, m_begin, sizeof(uint32_t) * used);
    if (m_last)
        m_last = buffer + (m_last - m_begin);
    Gelmo::systemFree(m_begin);
    m_begin = buffer;
    m_limit = buffer + grown;
    return buffer + used;
}

void GraphicsData::addCommand(const uint32_t* image)
{
    const uint8_t code = Record(const_cast<uint32_t*>(image)).code();
    TARMO_ASSERT(code < Record::kCodeCount);
    const uint8_t length = Record::lengthOf(code);
    uint32_t* const at = reserve(length);
    std::memcpy(at, image, sizeof(uint32_t) * length);
    Record record(at);
    record.setByte(1, length);
    m_last = at;
    trackCommand(record);
    ++m_count;
    if (m_notify)
        notifyOwner();
    if (ownerVersion() < kFirstExactBoundsVersion)
        m_geometryBounds = m_strokeBounds;
    if (m_largestMiter >= 1)
        m_miterFlag = true;
}

void GraphicsData::uniteSegment(const render::CURVE& segment, bool tight)
{
    SRECT bounds;
    if (tight)
        render::curveTightBounds(&bounds, segment);
    else
        render::curveControlBounds(&bounds, segment);
    if (ownerVersion() >= kFirstExactBoundsVersion) {
        uniteInto(bounds, &m_geometryBounds);
        render::rectInflate(strokeMargin(m_width, m_miterFactor), &bounds);
    } else {
        render::rectInflate(m_width, &bounds);
    }
    uniteInto(bounds, &m_strokeBounds);
}

void GraphicsData::trackCommand(const Record& record)
{
    switch (record.code()) {
    case Record::kMoveTo:
        m_point = {record.x(), record.y()};
        break;
    case Record::kLineTo: {
        const render::SPOINT end{record.x(), record.y()};
        render::CURVE segment;
        render::curveSetLine(&segment, m_point, end);
        uniteSegment(segment, false);
        m_point = end;
        break;
    }
    case Record::kCurveTo: {
        const render::SPOINT end{record.anchorX(), record.anchorY()};
        render::CURVE segment;
        render::curveSet(&segment, m_point, {record.x(), record.y()}, end);
        uniteSegment(segment, ownerVersion() >= kFirstExactBoundsVersion);
        m_point = end;
        break;
    }
    case Record::kLineStyle: {
        m_width = record.lineWidth();
        m_miterFactor = record.miterFactor();
        const uint16_t mode = record.lineFlags() & kScaleModeMask;
        if (mode != 0)
            m_nonNormalScale = true;
        if (mode != kScaleModeNone)
            m_scalingLine = true;
        break;
    }
    case Record::kDrawPath:
    case Record::kDrawTriangles: {
        if (!m_vectorData)
            break;
        SRECT geometry;
        SRECT strokes;
        render::rectSetEmpty(&geometry);
        render::rectSetEmpty(&strokes);
        if (record.code() == Record::kDrawPath)
            pathBounds(*m_vectorData, record.path(), m_width, m_miterFactor, &geometry, &strokes);
        else
            pathPointBounds(*m_vectorData, record.triangles(), m_width, m_miterFactor, &geometry, &strokes);
        uniteInto(geometry, &m_geometryBounds);
        uniteInto(strokes, &m_strokeBounds);
        break;
    }
    default:
        break;
    }
}

// ---- The appenders ----

void GraphicsData::beginFill(uint32_t colour, float alphaPercent, bool noFill)
{
    uint32_t image[Record::kMaxWords];
    Record record = Record::make(image, Record::kSolidFill);
    record.setByte(4, noFill);
    record.setHalf(6, storedAlpha(alphaPercent));
    record.setWord(2, colour & 0xffffff);
    addCommand(image);
}

void GraphicsData::beginGradientFill(bool linear, int32_t count, const uint32_t* colours, float* alphaPercents,
                                     const int32_t* ratios, MATRIX matrix, bool noFill, uint32_t options,
                                     bool lineFlag)
{
    if (count < 0 || count > kMaxGradientEntries)
        return;
    for (int32_t i = 0; i < count; ++i)
        if (uint32_t(ratios[i]) > 255)
            return;
    uint8_t ratioBytes[kMaxGradientEntries];
    double alphas[kMaxGradientEntries];
    for (int32_t i = 0; i < count; ++i) {
        float& alpha = alphaPercents[i];
        alpha = alpha >= 0 ? std::min(alpha, 100.0f) : 0.0f;
        alphas[i] = alpha;
        ratioBytes[i] = uint8_t(ratios[i]);
    }
    render::GradientStops stops;
    render::packGradientStops(&stops, count, ratioBytes, colours, alphas);

    uint32_t image[Record::kMaxWords];
    Record record = Record::make(image, Record::kGradientFill);
    record.setByte(4, noFill);
    record.setByte(5, lineFlag);
    record.setHalf(6, linear ? 1 : 0);
    record.setPointer(2, ownedCopy(matrix));
    record.setPointer(2 + Record::kPointerWords, ownedCopy(stops));
    record.setWord(2 + 2 * Record::kPointerWords, options);
    addCommand(image);
}

void GraphicsData::beginBitmapFill(BitmapUse* use, const MATRIX& matrix, bool clipped, bool smoothed, bool lineFlag)
{
    uint32_t image[Record::kMaxWords];
    Record record = Record::make(image, Record::kBitmapFill);
    record.setByte(4, 1);
    record.setByte(5, lineFlag);
    record.setByte(6, clipped);
    record.setByte(7, smoothed);
    record.setPointer(2, ownedCopy(matrix));
    record.setPointer(2 + Record::kPointerWords, use);
    addCommand(image);
}

void GraphicsData::moveTo(int32_t x, int32_t y, bool placeholder)
{
    uint32_t image[Record::kMaxWords];
    Record record = Record::make(image, Record::kMoveTo);
    record.setByte(2, placeholder);
    record.setWord(1, uint32_t(x));
    record.setWord(2, uint32_t(y));
    addCommand(image);
}

void GraphicsData::lineTo(int32_t x, int32_t y, bool updatePoint)
{
    uint32_t image[Record::kMaxWords];
    Record record = Record::make(image, Record::kLineTo);
    record.setByte(3, updatePoint);
    record.setWord(1, uint32_t(x));
    record.setWord(2, uint32_t(y));
    addCommand(image);
    releaseGpuCache();
}

void GraphicsData::curveTo(int32_t controlX, int32_t controlY, int32_t anchorX, int32_t anchorY)
{
    uint32_t image[Record::kMaxWords];
    Record record = Record::make(image, Record::kCurveTo);
    record.setWord(1, uint32_t(controlX));
    record.setWord(2, uint32_t(controlY));
    record.setWord(3, uint32_t(anchorX));
    record.setWord(4, uint32_t(anchorY));
    addCommand(image);
    releaseGpuCache();
}

void GraphicsData::endFill()
{
    uint32_t image[Record::kMaxWords];
    Record::make(image, Record::kEndFill);
    addCommand(image);
}

void GraphicsData::lineStyle(int32_t thickness, uint32_t colour, float alphaPercent, bool noLine, uint16_t lineFlags,
                             int32_t miterLimit)
{
    const int32_t width = thickness < 0 ? 0 : thickness > kMaxThickness ? kMaxThickness * kTwipsPerPixel
                                                                          : thickness * kTwipsPerPixel;
    const uint16_t miter = (lineFlags & kMiterJoin) ? uint16_t(std::clamp(miterLimit, 256, 65535)) : 0;
    m_largestMiter = std::max(m_largestMiter, miter);
    uint32_t image[Record::kMaxWords];
    Record record = Record::make(image, Record::kLineStyle);
    record.setByte(2, noLine);
    record.setHalf(4, miter);
    record.setHalf(6, lineFlags);
    record.setHalf(8, uint32_t(width));
    record.setHalf(10, storedAlpha(alphaPercent));
    record.setWord(3, colour & 0xffffff);
    addCommand(image);
}

void GraphicsData::appendPath(const PathRange& range, int32_t winding)
{
    const bool continues = m_last && Record(m_last).code() == Record::kDrawPath && Record(m_last).winding() == winding;
    if (!continues)
        moveTo(0, 0, true);
    uint32_t image[Record::kMaxWords];
    Record record = Record::make(image, Record::kDrawPath);
    record.setWord(1, range.commandFirst);
    record.setWord(2, range.commandEnd);
    record.setWord(3, range.coordFirst);
    record.setWord(4, range.coordEnd);
    record.setWord(5, uint32_t(winding));
    record.setWord(6, continues ? 1 : 0);
    addCommand(image);
}

void GraphicsData::drawPath(const int32_t* commands, uint32_t commandCount, const double* coordinates,
                            uint32_t coordinateCount, int32_t winding)
{
    if (coordinateCount < 2 || commandCount < 1)
        return;
    VectorDataStore* const store = vectorStore();
    PathRange range;
    int32_t* const codes = vectorDataAppendInts(store, commandCount + 1, &range.commandFirst, &range.commandEnd);
    std::memcpy(codes, commands, sizeof(int32_t) * commandCount);
    codes[commandCount] = kTrailingMove;
    float* const values = vectorDataAppendCoords(store, coordinateCount + 2, &range.coordFirst, &range.coordEnd);
    for (uint32_t i = 0; i < coordinateCount; ++i)
        values[i] = twips(coordinates[i]);
    values[coordinateCount] = values[coordinateCount + 1] = 0;
    appendPath(range, winding);
    releaseGpuCache();
}

void GraphicsData::drawTriangles(const double* vertices, uint32_t vertexCount, const int32_t* indexes,
                                 uint32_t indexCount, const double* uvt, uint32_t uvtCount, int32_t culling)
{
    VectorDataStore* const store = vectorStore();
    TriangleRange range;
    range.culling = culling;
    float* const values = vectorDataAppendCoords(store, vertexCount, &range.vertexFirst, &range.vertexEnd);
    for (uint32_t i = 0; i < vertexCount; ++i)
        values[i] = twips(vertices[i]);
    int32_t* const indices = vectorDataAppendInts(store, indexCount, &range.indexFirst, &range.indexEnd);
    if (indexCount)
        std::memcpy(indices, indexes, sizeof(int32_t) * indexCount);
    float* const texture = vectorDataAppendUvt(store, uvtCount, &range.uvtFirst, &range.uvtEnd);
    for (uint32_t i = 0; i < uvtCount; ++i)
        texture[i] = textureValue(uvt[i]);
    moveTo(0, 0, true);
    uint32_t image[Record::kMaxWords];
    Record record = Record::make(image, Record::kDrawTriangles);
    record.setWord(1, range.vertexFirst);
    record.setWord(2, range.vertexEnd);
    record.setWord(3, range.indexFirst);
    record.setWord(4, range.indexEnd);
    record.setWord(5, range.uvtFirst);
    record.setWord(6, range.uvtEnd);
    record.setWord(7, uint32_t(culling));
    addCommand(image);
    releaseGpuCache();
}

// ---- Clearing, copying, destruction ----

void GraphicsData::clear(bool notify)
{
    for (uint32_t* at = m_begin; m_count && at < end(); at = Record(at).next().words())
        freeOwned(Record(at));
    m_count = 0;
    m_last = nullptr;
    if (m_vectorData)
        vectorDataClear(m_vectorData.get());
    render::rectSetEmpty(&m_strokeBounds);
    render::rectSetEmpty(&m_geometryBounds);
    m_miterFlag = false;
    if (notify)
        notifyOwner();
    m_point = {0, 0};
    m_width = 0;
    m_miterFactor = 0;
    m_largestMiter = 0;
    m_nonNormalScale = false;
    m_scalingLine = false;
    releaseGpuCache();
}

void GraphicsData::destroy()
{
    clear(false);
    Gelmo::systemFree(m_begin);
    m_begin = m_last = m_limit = nullptr;
    m_vectorData.reset();
}

GraphicsData* GraphicsData::copy(const GraphicsData& source, SObject* owner)
{
    auto* list = new GraphicsData(owner);
    if (source.m_vectorData) {
        list->m_vectorData = vectorDataClone(*source.m_vectorData);
        list->m_vectorData->owner = list;
    }
    // Re-appended line styles do not raise the largest mitre factor: it comes along, so
    // that the copy measures its mitres as the source does.
    list->m_largestMiter = source.m_largestMiter;
    uint32_t image[Record::kMaxWords];
    for (uint32_t* at = source.m_begin; source.m_count && at < source.end(); at = Record(at).next().words()) {
        duplicateOwned(Record(at), image, owner);
        list->addCommand(image);
    }
    return list;
}

void GraphicsData::releaseGpuCache()
{
    if (!m_gpuCachePresent)
        return;
    // Each list leaves the GPU cache as it goes.
    for (render::GPUShapeList*& list : m_gpuCache) {
        delete list;
        list = nullptr;
    }
    m_gpuCachePresent = 0;
}

void GraphicsData::setGpuShapeList(int slot, render::GPUShapeList* list)
{
    m_gpuCache[slot] = list;
    m_gpuCachePresent = 1;
}

void GraphicsData::forgetShapeList(const render::GPUShapeList* list)
{
    for (render::GPUShapeList*& held : m_gpuCache) {
        if (held == list) {
            held = nullptr;
            return;
        }
    }
}

} // namespace vello
