// The BitmapData natives (id 1100) of the native table.
#include "avm1/builtins/BitmapDataNatives.h"

#include "avm1/builtins/GeometryValues.h"

#include "player/bitmaps/BitmapUse.h"
#include "player/bitmaps/PixelSource.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/bitmaps/SurfaceFilter.h"
#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptProperty.h"
#include "player/script2/ColorTransformValues.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptPaths.h"

#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "render/software/PixelSpans.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace vello {

namespace {

enum BitmapDataMethod : uint32_t {
    kConstructor = 0,
    kGetPixel = 1,
    kSetPixel = 2,
    kFillRect = 3,
    kCopyPixels = 4,
    kApplyFilter = 5,
    kScroll = 6,
    kThreshold = 7,
    kDraw = 8,
    kPixelDissolve = 9,
    kGetPixel32 = 10,
    kSetPixel32 = 11,
    kFloodFill = 12,
    kGetColorBoundsRect = 13,
    kPerlinNoise = 14,
    kColorTransform = 15,
    kHitTest = 16,
    kPaletteMap = 17,
    kMerge = 18,
    kNoise = 19,
    kCopyChannel = 20,
    kClone = 21,
    kDispose = 22,
    kGenerateFilterRect = 23,
    kCompare = 24,
    kLoadBitmap = 40,
    kWidth = 100,
    kHeight = 102,
    kRectangle = 104,
    kTransparent = 106,
};

// The filter objects' type codes.
constexpr uint8_t kFirstFilterType = 28;
constexpr uint8_t kLastFilterType = 36;

// The result codes.
constexpr int32_t kNotDone = -1;
constexpr int32_t kNoBitmap = -2;
constexpr int32_t kNoPixels = -3;
constexpr int32_t kBadGeometry = -4;
constexpr int32_t kNoFilter = -5;
constexpr int32_t kFilterFailed = -6;

constexpr uint32_t kOpaqueAlpha = 0xff000000u;
constexpr int32_t kMaxOctaves = 30;
constexpr int32_t kPaletteEntries = 256;
constexpr int32_t kMaxMultiplier = 256;
// The first version whose threshold colour is premultiplied like the pixels.
constexpr int kPremultipliedThresholdVersion = 9;
// What drawing into bitmap data renders with: it has no stage quality of its own.
constexpr int32_t kBitmapDrawRasterScale = 2;
constexpr int32_t kNormalBlend = 1;
// The default channels of the generators: red, green and blue.
constexpr int32_t kDefaultChannels = 7;

constexpr FilterScale kUnitScale;
constexpr int32_t kUnitGrowth = 1;

uint32_t premultiplied(uint32_t colour)
{
    return render::scaleArgb(colour | kOpaqueAlpha, colour >> 24);
}

int32_t byteClamp(int32_t value)
{
    return std::clamp(value, 0, 255);
}

render::SRECT boundsOf(const SBitmapCore* bitmap)
{
    return render::SRECT{0, bitmap->bitmapDataWidth(), 0, bitmap->bitmapDataHeight()};
}

// One call's view of its arguments, the first numbered 1 as scripts count them.
struct Arguments {
    NativeCallInfo* call;
    CorePlayer& player;

    bool has(int32_t n) const { return call->m_argc >= n; }
    const ScriptAtom& at(int32_t n) const { return call->m_argv[n - 1]; }
    int32_t integer(int32_t n) const { return integerArgument(player, at(n)); }
    int32_t integerOr(int32_t n, int32_t fallback) const { return has(n) ? integer(n) : fallback; }
    double number(int32_t n) const { return numberArgument(player, at(n)); }
    bool flag(int32_t n) const { return player.scriptConversions().toBoolean(at(n)); }
    bool flagOr(int32_t n, bool fallback) const { return has(n) ? flag(n) : fallback; }
    bool rect(int32_t n, render::SRECT* out) const { return has(n) && player.readRectObject(at(n), out); }
    bool point(int32_t n, render::SPOINT* out) const { return has(n) && player.readPointObject(at(n), out); }
    ScriptObject* object(int32_t n) const
    {
        const ScriptAtom value = at(n).unboxed();
        return value.kind() == ScriptAtom::kObject ? value.object() : nullptr;
    }

    void giveInteger(int32_t value) const { call->m_result.assignInt(value, player); }
    void giveBoolean(bool value) const { call->m_result.assignBoolean(value); }
};

// The filter record of a filter object, or null.
SurfaceFilter* filterArgument(const Arguments& args, int32_t n)
{
    ScriptObject* const object = args.object(n);
    if (!object || object->type() < kFirstFilterType || object->type() > kLastFilterType)
        return nullptr;
    return reinterpret_cast<SurfaceFilter*>(object->nativeRecord()->m_nativeData);
}

// The source bitmap, the source rectangle and the destination point of arguments 1 to 3:
// 0, or the code of the first that is not usable.
struct SourceArguments {
    SBitmapCore* source = nullptr;
    render::SRECT rect{};
    render::SPOINT point{0, 0};
    render::SRECT destination() const { return rectAtPoint(point, rect); }
};

int32_t readSourceArguments(const Arguments& args, SourceArguments* out)
{
    out->source = args.has(1) ? getBitmapDataNative(args.call, args.at(1), true) : nullptr;
    if (!out->source)
        return kNoBitmap;
    if (!out->source->hasContent() || !out->source->m_canvas)
        return kNoPixels;
    if (!args.rect(2, &out->rect))
        return kBadGeometry;
    if (!args.point(3, &out->point))
        out->point = render::SPOINT{0, 0};
    return 0;
}

// The object takes `bitmap` as its native data; a script-made one is charged to the
// collector. Every script-made bitmap raises the player's script-bitmap byte.
void attachBitmap(CorePlayer& player, ScriptObject* object, SBitmapCore* bitmap, bool charged)
{
    object->setType(kBitmapDataObjectType);
    object->setNativeData(reinterpret_cast<uintptr_t>(bitmap));
    object->setNativeKind(kBitmapDataObjectType, &destroyBitmapDataNative);
    if (charged) {
        bitmap->m_chargeMemory = true;
        bitmap->updateMemoryCharge();
    }
    player.render().m_scriptBitmaps = 1;
}

void newExpressionFails(NativeCallInfo* call)
{
    call->m_this.release();
    call->m_this.setUndefined();
}

void construct(const Arguments& args)
{
    NativeCallInfo* const call = args.call;
    ScriptObject* const self = args.player.scriptConversions().toObject(call->m_this);
    if (!call->m_construct || !self)
        return;
    if (!args.has(2)) {
        newExpressionFails(call);
        return;
    }
    const int32_t width = args.integer(1);
    const int32_t height = args.integer(2);
    const bool transparent = args.flagOr(3, true);
    const uint32_t fill = uint32_t(args.integerOr(4, int32_t(0xffffffffu)));
    SBitmapCore* const bitmap = createBitmapCore();
    if (!bitmap) {
        newExpressionFails(call);
        return;
    }
    bitmap->initWithSize(&args.player, width, height, transparent, fill, false);
    if (!bitmap->hasContent()) {
        destroyBitmapCore(bitmap);
        newExpressionFails(call);
        return;
    }
    attachBitmap(args.player, self, bitmap, true);
}

void loadFromLibrary(const Arguments& args)
{
    NativeCallInfo* const call = args.call;
    ScriptObject* const owner = args.player.scriptConversions().toObject(call->m_this);
    if (!owner || !args.has(1) || !call->m_thread)
        return;
    char* const name = args.player.scriptConversions().toString(args.at(1));
    SCharacter* const character = name ? call->m_thread->findExportedCharacter(name) : nullptr;
    freeCString(name);
    if (!character)
        return;
    SBitmapCore* const bitmap = createBitmapCore();
    if (!bitmap)
        return;
    SBitmapCore::initForBitmapDataEntry(bitmap, &args.player, character);
    if (!bitmap->hasContent()) {
        destroyBitmapCore(bitmap);
        return;
    }
    ScriptObject* const made = args.player.newScriptObject();
    const ScriptAtom& prototypeName = args.player.scriptNames().names().m_namePrototype;
    if (const ScriptProperty* const prototype = owner->findMember(prototypeName))
        made->setPrototype(prototype->m_value, 0);
    attachBitmap(args.player, made, bitmap, false);
    call->m_result.assignObject(made);
}

// The movie the calling code belongs to: the calling timeline's, else the root movie.
ScriptPlayer* callingMovie(NativeCallInfo* call)
{
    if (call->m_thread && call->m_thread->player)
        return call->m_thread->player;
    return static_cast<CorePlayer*>(call->m_player)->m_rootPlayer.get();
}

void fillRect(const Arguments& args, SBitmapCore* bitmap)
{
    render::SRECT rect;
    if (!args.has(2) || !args.rect(1, &rect))
        return;
    const uint32_t colour = uint32_t(args.integer(2));
    fillCanvasRect(bitmap->m_canvas.get(), rect, bitmap->isTransparent() ? premultiplied(colour) : colour | kOpaqueAlpha);
    bitmap->notifyChanged(rect);
    args.giveInteger(0);
}

void copyPixels(const Arguments& args, SBitmapCore* bitmap)
{
    SourceArguments source;
    if (!args.has(3))
        return;
    if (const int32_t code = readSourceArguments(args, &source)) {
        args.giveInteger(code);
        return;
    }
    SBitmapCore* alpha = nullptr;
    render::SPOINT alphaPoint{0, 0};
    if (args.has(5)) {
        alpha = getBitmapDataNative(args.call, args.at(4), true);
        // Only a transparent canvas with pixels masks the copy.
        if (alpha
            && (alpha->bitmapDataWidth() <= 0 || alpha->bitmapDataHeight() <= 0 || !alpha->m_canvas
                || !alpha->m_canvas->hasPixels() || !alpha->isTransparent()))
            alpha = nullptr;
        if (!args.point(5, &alphaPoint))
            alphaPoint = render::SPOINT{0, 0};
    }
    const bool mergeAlpha = args.flagOr(6, false);
    // The store copies through a scratch canvas where a bitmap copies onto itself, and
    // reports the rectangle it wrote.
    bitmap->copyPixelsFrom(source.source, source.rect, source.point, alpha, alpha ? &alphaPoint : nullptr, mergeAlpha);
    args.giveInteger(0);
}

void applyFilter(const Arguments& args, SBitmapCore* bitmap)
{
    SourceArguments source;
    if (!args.has(4))
        return;
    if (const int32_t code = readSourceArguments(args, &source)) {
        args.giveInteger(code);
        return;
    }
    SurfaceFilter* const filter = filterArgument(args, 4);
    if (!filter) {
        args.giveInteger(kNoFilter);
        return;
    }
    const render::SRECT sourceBounds = boundsOf(source.source);
    render::SRECT out;
    filter->computeBounds(sourceBounds, source.rect, &out, kUnitGrowth, kUnitScale);
    if (render::rectIsEmpty(out)) {
        args.giveInteger(0);
        return;
    }
    // How far the filter grows the rectangle to the left and to the top.
    const int64_t dx = int64_t(out.xmin) - source.rect.xmin;
    const int64_t dy = int64_t(out.ymin) - source.rect.ymin;
    const auto movedBy = [&](int64_t times) {
        return render::SPOINT{render::sat_cast<int32_t>(source.point.x + times * dx),
                              render::sat_cast<int32_t>(source.point.y + times * dy)};
    };
    const render::SRECT changed = rectAtPoint(movedBy(1), out);
    // The filter moves its destination back by its own growth.
    const render::SRECT handed = rectAtPoint(movedBy(2), out);
    if (!filter->apply(&args.player, source.source->m_canvas.get(), source.rect, bitmap->m_canvas.get(), handed,
                       sourceBounds, kUnitScale)) {
        args.giveInteger(kFilterFailed);
        return;
    }
    bitmap->notifyChanged(changed);
    args.giveInteger(0);
}

void threshold(const Arguments& args, SBitmapCore* bitmap)
{
    SourceArguments source;
    if (!args.has(5))
        return;
    if (const int32_t code = readSourceArguments(args, &source)) {
        args.giveInteger(code);
        return;
    }
    char* const text = args.player.scriptConversions().toString(args.at(4));
    SBitmapCore::ThresholdOperation operation = SBitmapCore::ThresholdOperation::kLess;
    if (!text || !SBitmapCore::thresholdOperationOf(text, &operation))
        operation = SBitmapCore::ThresholdOperation::kLess;
    freeCString(text);
    const uint32_t limit = uint32_t(args.integer(5));
    uint32_t colour = uint32_t(args.integerOr(6, 0));
    if (args.player.version().currentSwfVersion() >= kPremultipliedThresholdVersion)
        colour = premultiplied(colour);
    const uint32_t mask = uint32_t(args.integerOr(7, int32_t(0xffffffffu)));
    const bool copySource = args.flagOr(8, false);
    const uint32_t passed = SBitmapCore::threshold(source.source->m_canvas.get(), bitmap->m_canvas.get(), source.rect,
                                                   source.point, limit, colour, mask, operation, copySource);
    bitmap->notifyChanged(source.destination());
    args.giveInteger(int32_t(passed));
}

void draw(const Arguments& args, SBitmapCore* bitmap)
{
    if (!args.has(1))
        return;
    args.giveInteger(0);
    CorePlayer& player = args.player;
    SBitmapCore* const sourceBitmap = getBitmapDataNative(args.call, args.at(1), false);
    BitmapDrawRecord record;
    render::matrixIdentity(&record.matrix, player.useSwf8Features() ? render::MatrixForm::kFloat : render::MatrixForm::kFixed);
    if (args.has(2) && !readScriptMatrix(player, args.at(2), &record.matrix)) {
        args.giveInteger(kBadGeometry);
        return;
    }
    if (args.has(3)) {
        ColorTransformValues values;
        if (player.readColorTransformObject(args.at(3), &values))
            toFixedColorTransform(values, &record.colorTransform);
    }
    uint8_t mode = 1;
    if (args.has(4) && parseBlendMode(player, args.at(4), &mode) && mode != kNormalBlend) {
        record.blend = true;
        record.blendMode = mode;
    }
    render::SRECT clip = boundsOf(bitmap);
    if (args.has(5)) {
        render::SRECT given;
        if (args.rect(5, &given))
            clip = given;
    }
    const bool smoothing = args.flagOr(6, false);
    if (sourceBitmap) {
        if (!sourceBitmap->hasContent()) {
            args.giveInteger(kNoPixels);
            return;
        }
        SBitmapCore::drawBitmapData(bitmap, sourceBitmap, record, clip, smoothing, kBitmapDrawRasterScale);
        return;
    }
    SObject* const node = getClipDisplayNode(args.call, args.at(1));
    if (!node) {
        args.giveInteger(kNoBitmap);
        return;
    }
    ScriptPlayer* const movie = callingMovie(args.call);
    SecurityContext* const caller = movie ? movie->securityContext : nullptr;
    DrawErrorRecord denial;
    const int32_t code = SObject::drawIntoBitmap(bitmap, caller, node, record, clip, &denial);
    args.giveInteger(code);
    // The debugger connection hears of the refusal with the source's URL.
    if (code == SObject::kDrawRefused)
        player.sendSecurityViolation(denial.code, movie ? movie->url.c_str() : "", denial.url.c_str());
}

void pixelDissolve(const Arguments& args, SBitmapCore* bitmap)
{
    SourceArguments source;
    if (!args.has(5))
        return;
    if (const int32_t code = readSourceArguments(args, &source)) {
        args.giveInteger(code);
        return;
    }
    const uint32_t seed = uint32_t(args.integer(4));
    const uint32_t count = uint32_t(args.integer(5));
    const uint32_t fill = uint32_t(args.integerOr(6, 0));
    const uint32_t next = SBitmapCore::pixelDissolve(&args.player, source.source->m_canvas.get(), source.rect,
                                                     bitmap->m_canvas.get(), source.point, seed, count, fill);
    bitmap->notifyChanged(source.destination());
    args.giveInteger(int32_t(next));
}

void floodFill(const Arguments& args, SBitmapCore* bitmap)
{
    if (!args.has(3))
        return;
    const int32_t x = args.integer(1);
    const int32_t y = args.integer(2);
    const uint32_t colour = uint32_t(args.integer(3));
    args.giveInteger(0);
    render::SRECT changed;
    render::rectSetEmpty(&changed);
    if (!SBitmapCore::floodFill(bitmap->m_canvas.get(), boundsOf(bitmap), x, y,
                                bitmap->isTransparent() ? premultiplied(colour) : colour, &changed)
        || render::rectIsEmpty(changed))
        return;
    // The fill reports its last written column and row.
    bitmap->notifyChanged(render::SRECT{changed.xmin, changed.xmax + 1, changed.ymin, changed.ymax + 1});
    args.giveInteger(1);
}

void getColorBoundsRect(const Arguments& args, SBitmapCore* bitmap)
{
    if (!args.has(2))
        return;
    const uint32_t mask = uint32_t(args.integer(1));
    uint32_t colour = uint32_t(args.integer(2));
    if (bitmap->isTransparent())
        colour = premultiplied(colour);
    const bool findColour = args.flagOr(3, true);
    render::SRECT found;
    if (!SBitmapCore::getColorBounds(bitmap->m_canvas.get(), boundsOf(bitmap), mask, colour, &found, findColour))
        return;
    makeScriptRectangle(args.call, found.xmin, found.ymin, found.xmax - found.xmin, found.ymax - found.ymin);
}

// A member of an offset object, as a number; 0 without it.
double offsetMember(const Arguments& args, ScriptObject* object, const char* name)
{
    const ScriptProperty* const slot = object->findMemberByName(name);
    return slot ? numberArgument(args.player, slot->m_value) : 0.0;
}

void perlinNoise(const Arguments& args, SBitmapCore* bitmap)
{
    if (!args.has(6))
        return;
    const double baseX = args.number(1);
    const double baseY = args.number(2);
    const int32_t octaves = std::clamp(args.integer(3), 0, kMaxOctaves);
    const int32_t seed = args.integer(4);
    const bool stitch = args.flag(5);
    const bool fractal = args.flag(6);
    const uint32_t channels = uint32_t(args.integerOr(7, kDefaultChannels));
    const bool grey = args.flagOr(8, false);
    std::vector<double> offsetsX(size_t(octaves) + 1, 0.0);
    std::vector<double> offsetsY(size_t(octaves) + 1, 0.0);
    if (ScriptObject* const offsets = args.has(9) ? args.object(9) : nullptr) {
        if (offsets->findMemberByName("x") && offsets->findMemberByName("y")) {
            // One point moves every octave alike.
            const double x = offsetMember(args, offsets, "x");
            const double y = offsetMember(args, offsets, "y");
            std::fill(offsetsX.begin(), offsetsX.end(), x);
            std::fill(offsetsY.begin(), offsetsY.end(), y);
        } else {
            const uint32_t count = std::min(offsets->getLength(), uint32_t(octaves));
            for (uint32_t i = 0; i < count; ++i) {
                ScriptAtom element;
                offsets->getElementAt(int32_t(i), element);
                const ScriptAtom value = element.unboxed();
                if (value.kind() == ScriptAtom::kObject) {
                    offsetsX[i] = offsetMember(args, value.object(), "x");
                    offsetsY[i] = offsetMember(args, value.object(), "y");
                }
                element.release();
            }
        }
    }
    const render::SRECT whole = boundsOf(bitmap);
    if (!bitmap->perlinNoise(whole, baseX, baseY, octaves, seed, stitch, fractal, channels, grey, offsetsX.data(),
                             offsetsY.data()))
        return;
    bitmap->notifyChanged(whole);
    args.giveInteger(0);
}

void colorTransform(const Arguments& args, SBitmapCore* bitmap)
{
    if (!args.has(2))
        return;
    render::SRECT rect;
    if (!args.rect(1, &rect)) {
        args.giveInteger(kNoBitmap);
        return;
    }
    ColorTransformValues values;
    if (!args.player.readColorTransformObject(args.at(2), &values)) {
        args.giveInteger(kNoPixels);
        return;
    }
    render::ColorTransform fixed;
    toFixedColorTransform(values, &fixed);
    SBitmapCore::colorTransform(&args.player, bitmap->m_canvas.get(), rect, fixed);
    bitmap->notifyChanged(rect);
}

void hitTest(const Arguments& args, SBitmapCore* bitmap)
{
    if (!args.has(3))
        return;
    render::SPOINT first;
    if (!args.point(1, &first)) {
        args.giveInteger(kNoBitmap);
        return;
    }
    const uint32_t firstThreshold = uint32_t(byteClamp(args.integer(2)));
    render::SRECT rect;
    if (args.rect(3, &rect)) {
        args.giveBoolean(SBitmapCore::hitTestRect(bitmap, firstThreshold, first, rect));
        return;
    }
    render::SPOINT point;
    if (args.point(3, &point)) {
        args.giveBoolean(SBitmapCore::hitTestPoint(bitmap, firstThreshold, first, point));
        return;
    }
    SBitmapCore* const other = getBitmapDataNative(args.call, args.at(3), true);
    if (!other || !other->hasContent()) {
        args.giveInteger(kNoPixels);
        return;
    }
    render::SPOINT second{0, 0};
    if (args.has(4) && !args.point(4, &second)) {
        args.giveInteger(kBadGeometry);
        return;
    }
    const uint32_t secondThreshold = uint32_t(args.has(5) ? byteClamp(args.integer(5)) : 1);
    args.giveBoolean(SBitmapCore::hitTestBitmap(bitmap, firstThreshold, first, other, secondThreshold, second));
}

void paletteMap(const Arguments& args, SBitmapCore* bitmap)
{
    SourceArguments source;
    if (!args.has(4))
        return;
    if (const int32_t code = readSourceArguments(args, &source)) {
        args.giveInteger(code);
        return;
    }
    // Red, green, blue and alpha; a channel without an array is not mapped.
    std::vector<uint32_t> tables(4 * kPaletteEntries, 0);
    std::array<const uint32_t*, 4> used{};
    for (int32_t channel = 0; channel < 4; ++channel) {
        ScriptObject* const array = args.has(4 + channel) ? args.object(4 + channel) : nullptr;
        if (!array)
            continue;
        uint32_t* const table = tables.data() + size_t(channel) * kPaletteEntries;
        const uint32_t count = std::min(array->getLength(), uint32_t(kPaletteEntries));
        for (uint32_t i = 0; i < count; ++i) {
            ScriptAtom element;
            array->getElementAt(int32_t(i), element);
            table[i] = uint32_t(integerArgument(args.player, element));
            element.release();
        }
        used[size_t(channel)] = table;
    }
    SBitmapCore::paletteMap(source.source->m_canvas.get(), bitmap->m_canvas.get(), source.rect, source.point, used[0],
                            used[1], used[2], used[3]);
    bitmap->notifyChanged(source.destination());
}

void merge(const Arguments& args, SBitmapCore* bitmap)
{
    SourceArguments source;
    if (!args.has(6))
        return;
    if (const int32_t code = readSourceArguments(args, &source)) {
        args.giveInteger(code);
        return;
    }
    const auto multiplier = [](int32_t value) { return uint32_t(std::clamp(value, 0, kMaxMultiplier)); };
    SBitmapCore::merge(bitmap->m_canvas.get(), source.source->m_canvas.get(), source.rect, source.point,
                       multiplier(args.integer(4)), multiplier(args.integer(5)), multiplier(args.integer(6)),
                       multiplier(args.integerOr(7, kMaxMultiplier)));
    bitmap->notifyChanged(source.destination());
}

void noise(const Arguments& args, SBitmapCore* bitmap)
{
    if (!args.has(1))
        return;
    const int32_t seed = args.integer(1);
    const int32_t low = args.has(2) ? byteClamp(args.integer(2)) : 0;
    int32_t high = args.integerOr(3, 255);
    if (high < low)
        high = low;
    high = std::min(high, 255);
    const uint32_t channels = uint32_t(args.integerOr(4, kDefaultChannels));
    const bool grey = args.flagOr(5, false);
    const render::SRECT whole = boundsOf(bitmap);
    bitmap->noise(whole, seed, uint32_t(low), uint32_t(high), channels, grey);
    bitmap->notifyChanged(whole);
    args.giveInteger(0);
}

void copyChannel(const Arguments& args, SBitmapCore* bitmap)
{
    SourceArguments source;
    if (!args.has(5))
        return;
    if (const int32_t code = readSourceArguments(args, &source)) {
        args.giveInteger(code);
        return;
    }
    SBitmapCore::copyChannel(bitmap->m_canvas.get(), source.source->m_canvas.get(), source.rect, source.point,
                             args.integer(4), args.integer(5));
    bitmap->notifyChanged(source.destination());
}

void clone(const Arguments& args, ScriptObject* self, SBitmapCore* bitmap)
{
    SBitmapCore* const copy = createBitmapCore();
    if (!copy)
        return;
    SBitmapCore::clone(copy, &args.player, bitmap, false);
    if (!copy->hasContent()) {
        destroyBitmapCore(copy);
        return;
    }
    ScriptObject* const made = args.player.newScriptObject();
    const ScriptAtom& protoName = args.player.scriptNames().names().m_nameProto;
    if (const ScriptProperty* const proto = self->findMember(protoName))
        made->setMember(protoName, proto->m_value);
    attachBitmap(args.player, made, copy, true);
    args.call->m_result.assignObject(made);
}

void dispose(SBitmapCore* bitmap)
{
    const render::SRECT whole = boundsOf(bitmap);
    bitmap->freeDerived();
    bitmap->notifyChanged(whole);
    bitmap->disposeContents();
}

void generateFilterRect(const Arguments& args, SBitmapCore* bitmap)
{
    render::SRECT rect;
    if (!args.has(2) || !args.rect(1, &rect))
        return;
    SurfaceFilter* const filter = filterArgument(args, 2);
    if (!filter) {
        args.giveInteger(kNoBitmap);
        return;
    }
    const render::SRECT whole = boundsOf(bitmap);
    render::SRECT clipped;
    render::rectIntersect(rect, whole, &clipped);
    render::SRECT out;
    filter->computeBounds(whole, clipped, &out, kUnitGrowth, kUnitScale);
    // Nothing of the rectangle lies on the bitmap: the empty marker is no position.
    if (render::rectIsEmpty(out)) {
        makeScriptRectangle(args.call, 0, 0, 0, 0);
        return;
    }
    makeScriptRectangle(args.call, out.xmin, out.ymin, out.xmax - out.xmin, out.ymax - out.ymin);
}

void compare(const Arguments& args, SBitmapCore* bitmap)
{
    if (!args.has(1))
        return;
    SBitmapCore* const other = getBitmapDataNative(args.call, args.at(1), true);
    if (!other || !other->m_canvas) {
        args.giveInteger(kNoBitmap);
        return;
    }
    if (other->bitmapDataWidth() != bitmap->bitmapDataWidth()) {
        args.giveInteger(-3);
        return;
    }
    if (other->bitmapDataHeight() != bitmap->bitmapDataHeight()) {
        args.giveInteger(-4);
        return;
    }
    SBitmapCore* const differences = SBitmapCore::compare(bitmap, other);
    if (!differences) {
        args.giveInteger(0);
        return;
    }
    args.call->m_result.release();
    makeBitmapDataObject(args.call, differences);
}

void runMethod(const Arguments& args, ScriptObject* self, SBitmapCore* bitmap)
{
    switch (args.call->m_index) {
    case kGetPixel:
    case kGetPixel32:
        if (args.has(2)) {
            const uint32_t colour = bitmap->getPixel32(args.integer(1), args.integer(2));
            args.giveInteger(int32_t(args.call->m_index == kGetPixel ? colour & 0x00ffffffu : colour));
        }
        break;
    case kSetPixel:
    case kSetPixel32:
        if (args.has(3)) {
            const uint32_t colour = uint32_t(args.integer(3));
            if (args.call->m_index == kSetPixel)
                bitmap->setPixel(args.integer(1), args.integer(2), colour);
            else
                bitmap->setPixel32(args.integer(1), args.integer(2), colour);
            args.giveInteger(0);
        }
        break;
    case kFillRect:
        fillRect(args, bitmap);
        break;
    case kCopyPixels:
        copyPixels(args, bitmap);
        break;
    case kApplyFilter:
        applyFilter(args, bitmap);
        break;
    case kScroll:
        if (args.has(2)) {
            bitmap->scroll(args.integer(1), args.integer(2));
            bitmap->notifyChanged(boundsOf(bitmap));
            args.giveInteger(0);
        }
        break;
    case kThreshold:
        threshold(args, bitmap);
        break;
    case kDraw:
        draw(args, bitmap);
        break;
    case kPixelDissolve:
        pixelDissolve(args, bitmap);
        break;
    case kFloodFill:
        floodFill(args, bitmap);
        break;
    case kGetColorBoundsRect:
        getColorBoundsRect(args, bitmap);
        break;
    case kPerlinNoise:
        perlinNoise(args, bitmap);
        break;
    case kColorTransform:
        colorTransform(args, bitmap);
        break;
    case kHitTest:
        hitTest(args, bitmap);
        break;
    case kPaletteMap:
        paletteMap(args, bitmap);
        break;
    case kMerge:
        merge(args, bitmap);
        break;
    case kNoise:
        noise(args, bitmap);
        break;
    case kCopyChannel:
        copyChannel(args, bitmap);
        break;
    case kClone:
        clone(args, self, bitmap);
        break;
    case kDispose:
        dispose(bitmap);
        break;
    case kGenerateFilterRect:
        generateFilterRect(args, bitmap);
        break;
    case kCompare:
        compare(args, bitmap);
        break;
    case kWidth:
        args.giveInteger(bitmap->bitmapDataWidth());
        break;
    case kHeight:
        args.giveInteger(bitmap->bitmapDataHeight());
        break;
    case kRectangle:
        makeScriptRectangle(args.call, 0, 0, bitmap->bitmapDataWidth(), bitmap->bitmapDataHeight());
        break;
    case kTransparent:
        args.giveBoolean(bitmap->isTransparent());
        break;
    default:
        break;
    }
}

// The methods that work on the bitmap as it stands, library pixels and all.
bool flushesFirst(uint32_t index)
{
    return index != kDispose && index != kGenerateFilterRect && index != kWidth && index != kHeight && index != kRectangle;
}

} // namespace

SObject* getClipDisplayNode(NativeCallInfo* call, const ScriptAtom& given)
{
    const ScriptAtom value = given.unboxed();
    if (value.kind() == ScriptAtom::kMovieClip || value.kind() == ScriptAtom::kObject) {
        SObject* const node = value.toSObject();
        return node && node->timeline.value() ? node : nullptr;
    }
    if (value.kind() != ScriptAtom::kString)
        return nullptr;
    char* const path = value.toCString();
    ScriptThread* const found =
        path ? call->m_player->scriptPaths().findTargetThread(timelineNode(call->m_thread), path, nullptr) : nullptr;
    freeCString(path);
    return found ? timelineNode(found) : nullptr;
}

SBitmapCore* getBitmapDataNative(NativeCallInfo* call, const ScriptAtom& given, bool flush)
{
    const ScriptAtom value = given.unboxed();
    SBitmapCore* bitmap = nullptr;
    ScriptObject* const object = value.kind() == ScriptAtom::kObject ? value.object() : nullptr;
    if (object && object->type() == kBitmapDataObjectType) {
        bitmap = reinterpret_cast<SBitmapCore*>(object->nativeRecord()->m_nativeData);
    } else if (SObject* const node = getClipDisplayNode(call, value)) {
        SCharacter* const character = node->character;
        if (character && character->type == CharacterType::ScriptBitmap && character->area.scriptBitmap.use)
            bitmap = character->area.scriptBitmap.use->bitmapForDrawing();
    }
    if (bitmap && flush)
        bitmap->flushPending();
    return bitmap;
}

void makeBitmapDataObject(NativeCallInfo* call, SBitmapCore* bitmap)
{
    Script2Host& player = *call->m_player;
    ScriptAtom size;
    size.setInt(1, player);
    const ScriptAtom args[] = {size, size};
    constructScriptClass(call, "vello.display.BitmapData", args, 2);
    const ScriptAtom made = call->m_result.unboxed();
    ScriptObject* const object = made.kind() == ScriptAtom::kObject ? made.object() : nullptr;
    if (!object || object->type() != kBitmapDataObjectType) {
        call->m_result.release();
        bitmap->releaseUser(nullptr);
        return;
    }
    // The 1 x 1 bitmap of the construction goes; the given one takes its place.
    if (uintptr_t old = object->nativeRecord()->m_nativeData)
        destroyBitmapDataNative(old);
    object->setNativeData(reinterpret_cast<uintptr_t>(bitmap));
    bitmap->m_chargeMemory = true;
    bitmap->updateMemoryCharge();
}

void destroyBitmapDataNative(uintptr_t data)
{
    auto* const bitmap = reinterpret_cast<SBitmapCore*>(data);
    if (!bitmap)
        return;
    bitmap->m_chargeMemory = false;
    bitmap->updateMemoryCharge();
    bitmap->releaseUser(nullptr);
}

void bitmapDataNatives(NativeCallInfo* call)
{
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    const Arguments args{call, player};
    if (call->m_index == kConstructor) {
        construct(args);
        return;
    }
    if (call->m_index == kLoadBitmap) {
        loadFromLibrary(args);
        return;
    }
    ScriptObject* const self = player.scriptConversions().toObject(call->m_this);
    if (!self)
        return;
    args.giveInteger(kNotDone);
    auto* const bitmap = self->type() == kBitmapDataObjectType
        ? reinterpret_cast<SBitmapCore*>(self->nativeRecord()->m_nativeData)
        : nullptr;
    if (!bitmap || !bitmap->hasContent())
        return;
    const bool flush = flushesFirst(call->m_index);
    if (flush)
        bitmap->flushPending();
    // The pixel operations work on the bitmap's own canvas.
    if (flush && !bitmap->m_canvas)
        return;
    runMethod(args, self, bitmap);
}

void installBitmapDataNatives()
{
    NativeDispatchTable::install(1100, &bitmapDataNatives);
}

} // namespace vello
