// The BitmapData natives that work on whole areas: fills and generators, copies from
// another BitmapData, colour work, the hit tests, the comparison and the drawing. Each
// checks the receiver, then its null arguments in order, then the source; converts the
// rectangles (rounded, ties to even) and points (truncated, saturated); calls the store;
// and reports the area it was asked to change, unclipped.
#include "api/display/BitmapDataObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/display/DisplayObject.h"
#include "api/display/FilterObjects.h"
#include "api/display/GeometryObject.h"
#include "player/bitmaps/PixelSource.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/display/SObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/script3/Script3Host.h"
#include "net/http/security/SecurityContext.h"

#include "render/software/Canvas.h"
#include "render/software/PixelSpans.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"

#include <algorithm>
#include <array>
#include <vector>

namespace ovrik {

namespace {

constexpr uint32_t kOpaqueAlpha = 0xff000000u;
constexpr uint32_t kMaxThreshold = 255;
constexpr uint32_t kMaxOctaves = 255;
constexpr uint32_t kPaletteEntries = 256;
// The last SWF version whose pixelDissolve fills with the colour as given.
constexpr int kLastStraightDissolveVersion = 9;
// The blend mode that draws as if none were given.
constexpr int32_t kNormalBlend = 1;
// What drawing a bitmap into bitmap data renders with: it has neither a display list
// nor a stage quality of its own.
constexpr int32_t kBitmapDrawRasterScale = 2;
// The refusal of the draw walk names content no policy file granted.
constexpr int32_t kNoPolicyFileReason = 4;
constexpr int32_t kHistogramChannels = 4;
constexpr int32_t kHistogramLevels = 256;

uint32_t premultiplied(uint32_t color)
{
    return render::scaleArgb(color | kOpaqueAlpha, color >> 24);
}

render::SPOINT pointOf(const PointObject* point)
{
    return render::SPOINT{render::sat_cast<int32_t>(point->m_slots.x), render::sat_cast<int32_t>(point->m_slots.y)};
}

render::SRECT rectOf(const RectangleObject* rectangle)
{
    render::SRECT rect;
    return rectFromRectangleObject(rect, rectangle);
}

[[noreturn]] void throwWrongType(BitmapDataObject* object, const char* typeName)
{
    AvmCore* const core = object->core();
    object->toplevel()->throwArgumentError(errors::kParameterWrongType, core->internConstantString("0"),
                                           core->internConstantString(typeName));
}

// The checks of the copy-type natives after the receiver's: the source, its rectangle and
// the destination point, each not null, in that order.
void checkCopyArguments(PlayerToplevel* toplevel, BitmapDataObject* source, RectangleObject* sourceRect,
                        PointObject* destPoint)
{
    toplevel->checkNull(source, "sourceBitmapData");
    toplevel->checkNull(sourceRect, "sourceRect");
    toplevel->checkNull(destPoint, "destPoint");
}

// The test of a threshold operation's name, compared as interned strings;
// ArgumentError ParameterWrongType ("0", "Operation") for another text.
vello::SBitmapCore::ThresholdOperation thresholdOperationOf(BitmapDataObject* object, String* operation)
{
    using Operation = vello::SBitmapCore::ThresholdOperation;
    static constexpr struct {
        const char* text;
        Operation code;
    } kOperations[] = {
        {"<", Operation::kLess},          {">", Operation::kGreater},         {"==", Operation::kEqual},
        {"!=", Operation::kNotEqual},     {"<=", Operation::kLessOrEqual},    {">=", Operation::kGreaterOrEqual},
    };
    AvmCore* const core = object->core();
    String* const interned = core->internString(operation);
    for (const auto& entry : kOperations) {
        if (interned == core->internConstantString(entry.text))
            return entry.code;
    }
    throwWrongType(object, "Operation");
}

// The unclipped rectangle a copy of `sourceRect` to `destPoint` writes.
render::SRECT destinationOf(const render::SRECT& sourceRect, render::SPOINT destPoint)
{
    return vello::rectAtPoint(destPoint, sourceRect);
}

// What a copy-type native hands to the store, after the receiver's check, the null checks
// and the source's check.
struct CopyCall {
    vello::SBitmapCore* source;
    render::SRECT rect;
    render::SPOINT point;
    render::SRECT destination() const { return destinationOf(rect, point); }
};

CopyCall prepareCopy(BitmapDataObject* receiver, BitmapDataObject* source, RectangleObject* sourceRect,
                     PointObject* destPoint)
{
    receiver->checkValid(true);
    checkCopyArguments(static_cast<PlayerToplevel*>(receiver->toplevel()), source, sourceRect, destPoint);
    return CopyCall{source->realisedBitmap(), rectOf(sourceRect), pointOf(destPoint)};
}

} // namespace

// ---- Fills and generators ----

void BitmapDataObject::fillRect(RectangleObject* rect, uint32_t color)
{
    checkValid(true);
    playerToplevel()->checkNull(rect, "rect");
    const render::SRECT area = rectOf(rect);
    const uint32_t word = m_bitmap->isTransparent() ? premultiplied(color) : color | kOpaqueAlpha;
    vello::fillCanvasRect(m_bitmap->m_canvas.get(), area, word);
    m_bitmap->notifyChanged(area);
}

void BitmapDataObject::floodFill(int32_t x, int32_t y, uint32_t color)
{
    checkValid(true);
    const uint32_t word = m_bitmap->isTransparent() ? premultiplied(color) : color;
    render::SRECT changed;
    render::rectSetEmpty(&changed);
    if (!vello::SBitmapCore::floodFill(m_bitmap->m_canvas.get(), bounds(), x, y, word, &changed)
        || render::rectIsEmpty(changed))
        return;
    // The fill reports its last written column and row.
    m_bitmap->notifyChanged(render::SRECT{changed.xmin, changed.xmax + 1, changed.ymin, changed.ymax + 1});
}

void BitmapDataObject::noise(int32_t randomSeed, uint32_t low, uint32_t high, uint32_t channelOptions, bool grayScale)
{
    checkValid(true);
    low = std::min(low, kMaxThreshold);
    high = low > high ? low : std::min(high, kMaxThreshold);
    m_bitmap->noise(bounds(), randomSeed, low, high, channelOptions, grayScale);
    m_bitmap->notifyChanged(bounds());
}

void BitmapDataObject::perlinNoise(double baseX, double baseY, uint32_t numOctaves, int32_t randomSeed, bool stitch,
                                   bool fractalNoise, uint32_t channelOptions, bool grayScale, ArrayObject* offsets)
{
    checkValid(true);
    const uint32_t octaves = std::min(numOctaves, kMaxOctaves);
    std::vector<double> offsetsX(octaves + 1, 0.0);
    std::vector<double> offsetsY(octaves + 1, 0.0);
    if (offsets) {
        const uint32_t count = std::min(offsets->getLength(), octaves);
        for (uint32_t i = 0; i < count; ++i) {
            const Atom entry = offsets->getUintProperty(i);
            if (!playerToplevel()->isPoint(entry))
                continue;
            const auto* point = static_cast<const PointObject*>(atomPtr<ScriptObject>(entry));
            offsetsX[i] = point->m_slots.x;
            offsetsY[i] = point->m_slots.y;
        }
    }
    if (m_bitmap->perlinNoise(bounds(), baseX, baseY, int32_t(octaves), randomSeed, stitch, fractalNoise,
                              channelOptions, grayScale, offsetsX.data(), offsetsY.data()))
        m_bitmap->notifyChanged(bounds());
}

// ---- Copies from another BitmapData ----

void BitmapDataObject::copyPixels(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect,
                                  PointObject* destPoint, BitmapDataObject* alphaBitmapData, PointObject* alphaPoint,
                                  bool mergeAlpha)
{
    checkValid(true);
    checkCopyArguments(playerToplevel(), sourceBitmapData, sourceRect, destPoint);
    vello::SBitmapCore* const source = sourceBitmapData->realisedBitmap();
    vello::SBitmapCore* alpha = nullptr;
    if (alphaBitmapData) {
        alpha = alphaBitmapData->realisedBitmap();
        // Only a transparent canvas masks the copy.
        if (!alpha->isTransparent())
            alpha = nullptr;
    }
    const render::SPOINT alphaAt = alphaPoint ? pointOf(alphaPoint) : render::SPOINT{0, 0};
    m_bitmap->copyPixelsFrom(source, rectOf(sourceRect), pointOf(destPoint), alpha, alpha ? &alphaAt : nullptr,
                             mergeAlpha);
}

void BitmapDataObject::copyChannel(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect,
                                   PointObject* destPoint, uint32_t sourceChannel, uint32_t destChannel)
{
    const CopyCall copy = prepareCopy(this, sourceBitmapData, sourceRect, destPoint);
    vello::SBitmapCore::copyChannel(m_bitmap->m_canvas.get(), copy.source->m_canvas.get(), copy.rect, copy.point,
                                    int32_t(sourceChannel), int32_t(destChannel));
    m_bitmap->notifyChanged(copy.destination());
}

void BitmapDataObject::merge(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect, PointObject* destPoint,
                             uint32_t redMultiplier, uint32_t greenMultiplier, uint32_t blueMultiplier,
                             uint32_t alphaMultiplier)
{
    const CopyCall copy = prepareCopy(this, sourceBitmapData, sourceRect, destPoint);
    vello::SBitmapCore::merge(m_bitmap->m_canvas.get(), copy.source->m_canvas.get(), copy.rect, copy.point,
                              redMultiplier, greenMultiplier, blueMultiplier, alphaMultiplier);
    m_bitmap->notifyChanged(copy.destination());
}

uint32_t BitmapDataObject::threshold(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect,
                                     PointObject* destPoint, String* operation, uint32_t threshold, uint32_t color,
                                     uint32_t mask, bool copySource)
{
    checkValid(true);
    checkCopyArguments(playerToplevel(), sourceBitmapData, sourceRect, destPoint);
    playerToplevel()->checkNull(operation, "operationStr");
    const CopyCall copy{sourceBitmapData->realisedBitmap(), rectOf(sourceRect), pointOf(destPoint)};
    const vello::SBitmapCore::ThresholdOperation code = thresholdOperationOf(this, operation);
    const uint32_t passed = vello::SBitmapCore::threshold(copy.source->m_canvas.get(), m_bitmap->m_canvas.get(),
        copy.rect, copy.point, threshold, premultiplied(color), mask, code, copySource);
    m_bitmap->notifyChanged(copy.destination());
    return passed;
}

void BitmapDataObject::paletteMap(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect,
                                  PointObject* destPoint, ArrayObject* redArray, ArrayObject* greenArray,
                                  ArrayObject* blueArray, ArrayObject* alphaArray)
{
    const CopyCall copy = prepareCopy(this, sourceBitmapData, sourceRect, destPoint);
    // Red, green, blue and alpha; entries past an array's end map to 0.
    std::vector<uint32_t> tables(4 * kPaletteEntries, 0);
    const std::array<ArrayObject*, 4> arrays{redArray, greenArray, blueArray, alphaArray};
    std::array<const uint32_t*, 4> used{};
    for (size_t channel = 0; channel < arrays.size(); ++channel) {
        ArrayObject* const array = arrays[channel];
        if (!array)
            continue;
        uint32_t* const table = tables.data() + channel * kPaletteEntries;
        const uint32_t count = std::min(array->getLength(), kPaletteEntries);
        for (uint32_t i = 0; i < count; ++i)
            table[i] = uint32_t(AvmCore::toInt32(array->getUintProperty(i)));
        used[channel] = table;
    }
    vello::SBitmapCore::paletteMap(copy.source->m_canvas.get(), m_bitmap->m_canvas.get(), copy.rect, copy.point,
                                   used[0], used[1], used[2], used[3]);
    m_bitmap->notifyChanged(copy.destination());
}

int32_t BitmapDataObject::pixelDissolve(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect,
                                        PointObject* destPoint, int32_t randomSeed, int32_t numPixels,
                                        uint32_t fillColor)
{
    checkValid(true);
    checkCopyArguments(playerToplevel(), sourceBitmapData, sourceRect, destPoint);
    playerToplevel()->checkNonNegative(numPixels, "numPixels");
    const CopyCall copy{sourceBitmapData->realisedBitmap(), rectOf(sourceRect), pointOf(destPoint)};
    vello::Script3Host* const player = getCorePlayerOfObject(this);
    // Older movies fill with the colour as they gave it.
    const bool straight = player && player->version().currentSwfVersion() <= kLastStraightDissolveVersion;
    const uint32_t fill = straight ? fillColor : premultiplied(fillColor);
    const uint32_t next = vello::SBitmapCore::pixelDissolve(player, copy.source->m_canvas.get(), copy.rect,
                                                            m_bitmap->m_canvas.get(), copy.point, uint32_t(randomSeed),
                                                            uint32_t(numPixels), fill);
    m_bitmap->notifyChanged(copy.destination());
    return int32_t(next);
}

// ---- Colour work ----

void BitmapDataObject::colorTransform(RectangleObject* rect, ColorTransformObject* colorTransform)
{
    checkValid(true);
    playerToplevel()->checkNull(rect, "rect");
    playerToplevel()->checkNull(colorTransform, "colorTransform");
    const render::SRECT area = rectOf(rect);
    vello::SBitmapCore::colorTransform(getCorePlayerOfObject(this), m_bitmap->m_canvas.get(), area,
                                       colorTransformFromObject(colorTransform));
    m_bitmap->notifyChanged(area);
}

ScriptObject* BitmapDataObject::getColorBoundsRect(uint32_t mask, uint32_t color, bool findColor)
{
    checkValid(true);
    const uint32_t colour = m_bitmap->isTransparent() ? premultiplied(color) : color;
    render::SRECT found;
    if (!vello::SBitmapCore::getColorBounds(m_bitmap->m_canvas.get(), bounds(), mask, colour, &found, findColor))
        return nullptr;
    return playerToplevel()->createRectangle(found.xmin, found.ymin, found.xmax - found.xmin, found.ymax - found.ymin);
}

ScriptObject* BitmapDataObject::histogram(RectangleObject* hRect)
{
    checkValid(true);
    render::SRECT area = bounds();
    if (hRect)
        render::rectIntersect(rectOf(hRect), bounds(), &area);
    Toplevel* const top = toplevel();
    DoubleVectorClass* const numbers = DoubleVectorClass::of(top);
    ObjectVectorObject* const channels = VectorClass::of(top)->newVector(numbers, kHistogramChannels);
    std::array<double*, kHistogramChannels> counts{};
    for (int32_t channel = 0; channel < kHistogramChannels; ++channel) {
        DoubleVectorObject* const levels = numbers->newVector(kHistogramLevels);
        channels->setUintProperty(uint32_t(channel), levels->atom());
        counts[size_t(channel)] = levels->data();
    }
    if (render::rectIsEmpty(area))
        return channels;
    const bool transparent = m_bitmap->isTransparent();
    for (int32_t y = area.ymin; y < area.ymax; ++y) {
        const uint32_t* row = m_bitmap->m_topRow + intptr_t(y) * m_bitmap->m_rowStride;
        for (int32_t x = area.xmin; x < area.xmax; ++x) {
            const uint32_t word = transparent ? render::unpremultiplyArgb(row[x]) : row[x];
            counts[0][word >> 16 & 0xff] += 1;
            counts[1][word >> 8 & 0xff] += 1;
            counts[2][word & 0xff] += 1;
            counts[3][word >> 24] += 1;
        }
    }
    return channels;
}

// ---- Filters ----

namespace {

// Bitmap data always filters at unit scale.
constexpr vello::FilterScale kUnitScale;
constexpr int32_t kUnitGrowth = 1;

} // namespace

ScriptObject* BitmapDataObject::generateFilterRect(RectangleObject* sourceRect, BitmapFilterObject* filter)
{
    checkValid(false);
    PlayerToplevel* const toplevel = playerToplevel();
    toplevel->checkNull(sourceRect, "sourceRect");
    toplevel->checkNull(filter, "filterObject");
    render::SRECT clipped;
    render::rectIntersect(rectOf(sourceRect), bounds(), &clipped);
    render::SRECT out;
    filter->surfaceFilter()->computeBounds(bounds(), clipped, &out, kUnitGrowth, kUnitScale);
    // Nothing of the rectangle lies on the bitmap: the empty marker is no position.
    if (render::rectIsEmpty(out))
        return toplevel->createRectangle(0, 0, 0, 0);
    return toplevel->createRectangle(out.xmin, out.ymin, out.xmax - out.xmin, out.ymax - out.ymin);
}

void BitmapDataObject::applyFilter(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect,
                                   PointObject* destPoint, BitmapFilterObject* filter)
{
    checkValid(true);
    PlayerToplevel* const toplevel = playerToplevel();
    checkCopyArguments(toplevel, sourceBitmapData, sourceRect, destPoint);
    toplevel->checkNull(filter, "filterObject");
    vello::SBitmapCore* const source = sourceBitmapData->realisedBitmap();
    filter->prepareForUse();
    const render::SRECT rect = rectOf(sourceRect);
    const render::SPOINT at = pointOf(destPoint);
    vello::SurfaceFilter* const record = filter->surfaceFilter();
    const render::SRECT sourceBounds = sourceBitmapData->bounds();
    render::SRECT out;
    record->computeBounds(sourceBounds, rect, &out, kUnitGrowth, kUnitScale);
    if (render::rectIsEmpty(out))
        return;
    // How far the filter grows the rectangle to the left and to the top.
    const int64_t dx = int64_t(out.xmin) - rect.xmin;
    const int64_t dy = int64_t(out.ymin) - rect.ymin;
    auto movedBy = [&](int64_t times) {
        return render::SPOINT{render::sat_cast<int32_t>(at.x + times * dx), render::sat_cast<int32_t>(at.y + times * dy)};
    };
    const render::SRECT changed = vello::rectAtPoint(movedBy(1), out);
    // The filter moves its destination back by its own growth.
    const render::SRECT handed = vello::rectAtPoint(movedBy(2), out);
    if (!record->apply(getCorePlayerOfObject(this), source->m_canvas.get(), rect, m_bitmap->m_canvas.get(), handed,
                       sourceBounds, kUnitScale))
        ErrorClass::throwError(toplevel->getPlayerClass(playerglobal::cid::IllegalOperationError),
                               errors::kFilterInputInvalid);
    m_bitmap->notifyChanged(changed);
}

// ---- Hit tests, comparison and drawing ----

bool BitmapDataObject::hitTest(PointObject* firstPoint, uint32_t firstAlphaThreshold, Atom secondObject,
                               PointObject* secondBitmapDataPoint, uint32_t secondAlphaThreshold)
{
    checkValid(true);
    PlayerToplevel* const toplevel = playerToplevel();
    toplevel->checkNull(firstPoint, "firstPoint");
    const render::SPOINT first = pointOf(firstPoint);
    const uint32_t firstThreshold = std::min(firstAlphaThreshold, kMaxThreshold);
    if (toplevel->isRectangle(secondObject)) {
        render::SRECT rect;
        toplevel->rectangleToRect(secondObject, rect);
        return vello::SBitmapCore::hitTestRect(m_bitmap, firstThreshold, first, rect);
    }
    if (toplevel->isPoint(secondObject)) {
        const auto* point = static_cast<const PointObject*>(atomPtr<ScriptObject>(secondObject));
        return vello::SBitmapCore::hitTestPoint(m_bitmap, firstThreshold, first, pointOf(point));
    }
    vello::SBitmapCore* const other = storeOf(toplevel, secondObject);
    if (!other || !other->hasContent())
        throwWrongType(this, "BitmapData");
    other->flushPending();
    toplevel->checkNull(secondBitmapDataPoint, "secondBitmapDataPoint");
    return vello::SBitmapCore::hitTestBitmap(m_bitmap, firstThreshold, first, other,
                                             std::min(secondAlphaThreshold, kMaxThreshold),
                                             pointOf(secondBitmapDataPoint));
}

Atom BitmapDataObject::compare(BitmapDataObject* otherBitmapData)
{
    checkValid(true);
    playerToplevel()->checkNull(otherBitmapData, "otherBitmapData");
    vello::SBitmapCore* const other = otherBitmapData->realisedBitmap();
    constexpr int32_t kNoPixels = -2;
    constexpr int32_t kWidthsDiffer = -3;
    constexpr int32_t kHeightsDiffer = -4;
    if (!other->m_canvas)
        return makeIntAtom(kNoPixels);
    if (other->bitmapDataWidth() != m_bitmap->bitmapDataWidth())
        return makeIntAtom(kWidthsDiffer);
    if (other->bitmapDataHeight() != m_bitmap->bitmapDataHeight())
        return makeIntAtom(kHeightsDiffer);
    vello::SBitmapCore* const differences = vello::SBitmapCore::compare(m_bitmap, other);
    if (!differences)
        return makeIntAtom(0);
    auto* const cls = static_cast<BitmapDataClass*>(playerToplevel()->getPlayerClass(playerglobal::cid::BitmapData));
    BitmapDataObject* const made = cls->createWithBitmap(differences);
    differences->m_chargeMemory = true;
    differences->updateMemoryCharge();
    // The new object holds it now, not the comparison.
    differences->releaseUser(nullptr);
    return made->atom();
}

void BitmapDataObject::draw(ScriptObject* source, MatrixObject* matrix, ColorTransformObject* colorTransform,
                            String* blendMode, RectangleObject* clipRect, bool smoothing)
{
    checkValid(true);
    PlayerToplevel* const toplevel = playerToplevel();
    const Atom drawn = source ? source->atom() : nullObjectAtom;
    vello::SBitmapCore* sourceStore = nullptr;
    vello::SObject* sourceNode = nullptr;
    if (source && toplevel->isInstanceOfPlayerClass(drawn, playerglobal::cid::BitmapData)) {
        sourceStore = static_cast<BitmapDataObject*>(source)->bitmap();
        if (!sourceStore || !sourceStore->hasContent())
            throwWrongType(this, "BitmapData");
    } else if (source && toplevel->isDisplayObject(drawn)) {
        sourceNode = static_cast<DisplayObject*>(source)->node();
    } else {
        throwWrongType(this, "IBitmapDrawable");
    }

    vello::Script3Host* const player = getCorePlayerOfObject(this);
    const render::MatrixForm form = render::matrixFormFor(player && player->useSwf8Features());
    vello::BitmapDrawRecord record;
    render::matrixIdentity(&record.matrix, form);
    if (matrix)
        record.matrix = matrixFromMatrixObject(matrix, form);
    if (colorTransform)
        record.colorTransform = colorTransformFromObject(colorTransform);
    if (blendMode) {
        const int32_t mode = toplevel->blendModeFromString(blendMode);
        if (mode != kNormalBlend) {
            record.blend = true;
            record.blendMode = uint8_t(mode);
        }
    }
    render::SRECT clip = bounds();
    if (clipRect)
        clip = rectOf(clipRect);

    if (sourceStore) {
        vello::SBitmapCore::drawBitmapData(m_bitmap, sourceStore, record, clip, smoothing, kBitmapDrawRasterScale);
        return;
    }
    if (!sourceNode)
        return;
    vello::SecurityContext* const caller = toplevel->getCurrentSecurityContext();
    vello::DrawErrorRecord denial;
    if (vello::SObject::drawIntoBitmap(m_bitmap, caller, sourceNode, record, clip, &denial)
        != vello::SObject::kDrawRefused)
        return;
    const int32_t reason =
        denial.code == vello::DrawErrorRecord::kSecuritySandboxViolation ? kNoPolicyFileReason : denial.code;
    toplevel->throwSecurityErrorForReason(reason, "BitmapData.draw", caller->getUrl().m_url.c_str(),
                                          denial.url.c_str());
}

} // namespace ovrik
