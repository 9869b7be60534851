// The movie clip drawing natives (id 901) of the native table.
#include "avm1/builtins/DrawingNatives.h"

#include "avm1/builtins/BitmapDataNatives.h"
#include "avm1/builtins/GeometryValues.h"

#include "player/bitmaps/BitmapUse.h"
#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/display/ActionContext.h"
#include "player/display/DisplayList.h"
#include "player/display/GraphicsData.h"
#include "player/display/PlaceRecord.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptProperty.h"
#include "player/script2/NativeTable.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vello {

namespace {

enum DrawingMethod : uint32_t {
    kCreateEmptyClip = 0,
    kBeginFill = 1,
    kBeginGradientFill = 2,
    kMoveTo = 3,
    kLineTo = 4,
    kCurveTo = 5,
    kLineStyle = 6,
    kEndFill = 7,
    kClear = 8,
    kLineGradientStyle = 9,
    kReserved = 10,
    kBeginBitmapFill = 11,
    kGetScale9Grid = 12,
    kSetScale9Grid = 13,
};

constexpr double kTwipsPerPixel = 20.0;
// The side of the square a gradient matrix maps onto the shape.
constexpr double kGradientSquare = 32768.0;
constexpr double kPi = 3.141592653589793;
constexpr int32_t kScriptDepthOffset = 16384;
// From this depth on, depths belong to the player's own interface.
constexpr int32_t kReservedDepth = 0x7EFFFFFD;
// The version that added line caps, joints, focal gradients and sixteen entries.
constexpr int kSwf8 = 8;
// Versions above this one get the new clip as the result.
constexpr int kSwf5 = 5;
constexpr int32_t kEntriesBefore8 = 8;
constexpr int32_t kEntriesFrom8 = 16;
// 3.0 in 8.8 fixed point: the miter limit of a "miter" joint without a limit given.
constexpr int32_t kDefaultMiterLimit = 768;

// Line-style flags.
constexpr uint16_t kPixelHinting = 0x1;
constexpr uint16_t kScaleVertical = 1u << 1;
constexpr uint16_t kScaleHorizontal = 2u << 1;
constexpr uint16_t kScaleNone = 3u << 1;
constexpr uint16_t kBevelJoint = 1u << 4;
constexpr uint16_t kMiterJoint = 2u << 4;
constexpr uint16_t kCapsNone = (1u << 6) | (1u << 8);
constexpr uint16_t kCapsSquare = (2u << 6) | (2u << 8);

// Gradient flags.
constexpr uint32_t kFocalMask = 0x1ff;
constexpr uint32_t kLinearRgb = 0x200;
constexpr uint32_t kSpreadReflect = 0x800;
constexpr uint32_t kSpreadRepeat = 0x1000;

struct Arguments {
    NativeCallInfo* call;
    CorePlayer& player;

    int32_t count() const { return call->m_argc; }
    bool has(int32_t n) const { return call->m_argc >= n; }
    const ScriptAtom& at(int32_t n) const { return call->m_argv[n - 1]; }
    int32_t integer(int32_t n) const { return integerArgument(player, at(n)); }
    double number(int32_t n) const { return numberArgument(player, at(n)); }
    bool flag(int32_t n) const { return player.scriptConversions().toBoolean(at(n)); }
    // Pixels to twips, cut toward zero and saturated; NaN gives 0.
    int32_t twips(int32_t n) const { return render::sat_cast<int32_t>(number(n) * kTwipsPerPixel); }
    // Whether text(n) is `keyword`, byte for byte.
    bool is(int32_t n, const char* keyword) const
    {
        char* const text = player.scriptConversions().toString(at(n));
        const bool same = text && std::strcmp(text, keyword) == 0;
        freeCString(text);
        return same;
    }
    bool undefinedAt(int32_t n) const { return at(n).unboxed().isUndefined(); }
    ScriptObject* object(int32_t n) const
    {
        const ScriptAtom value = at(n).unboxed();
        return value.kind() == ScriptAtom::kObject ? value.object() : nullptr;
    }
    int version() const { return player.version().currentSwfVersion(); }
    render::MatrixForm form() const
    {
        return player.useSwf8Features() ? render::MatrixForm::kFloat : render::MatrixForm::kFixed;
    }
};

// An alpha argument: before SWF 8 the integer's float, from SWF 8 the number's.
float alphaArgument(const Arguments& args, int32_t n)
{
    return args.version() < kSwf8 ? float(args.integer(n)) : float(args.number(n));
}

void beginFill(const Arguments& args, GraphicsData* data)
{
    const bool noFill = !args.has(1) || args.undefinedAt(1);
    const uint32_t colour = noFill ? 0xffffffu : uint32_t(args.integer(1));
    const float alpha = args.has(2) ? alphaArgument(args, 2) : 100.0f;
    data->beginFill(colour, alpha, noFill);
}

// A miter limit argument in 8.8: truncated, negatives 0, its low 16 bits.
int32_t miterLimitOf(double limit)
{
    const double scaled = limit * 256.0;
    if (!(scaled > 0.0))
        return 0;
    const uint32_t whole = scaled >= 4294967295.0 ? 0xffffffffu : uint32_t(scaled);
    return int32_t(whole & 0xffffu);
}

void lineStyle(const Arguments& args, GraphicsData* data)
{
    const bool noLine = !args.has(1) || args.undefinedAt(1);
    const double thickness = noLine ? 1.0 : args.number(1);
    // Whole pixels: 0.5 is a hairline.
    const int32_t width = render::sat_cast<int32_t>(thickness);
    const uint32_t colour = args.has(2) ? uint32_t(args.integer(2)) : 0;
    const float alpha = args.has(3) ? alphaArgument(args, 3) : 100.0f;
    uint16_t flags = 0;
    int32_t miterLimit = 0;
    if (args.version() >= kSwf8) {
        if (args.has(4) && args.flag(4))
            flags |= kPixelHinting;
        if (args.has(5)) {
            if (args.is(5, "vertical"))
                flags |= kScaleVertical;
            else if (args.is(5, "horizontal"))
                flags |= kScaleHorizontal;
            else if (args.is(5, "none"))
                flags |= kScaleNone;
        }
        if (args.has(6)) {
            if (args.is(6, "none"))
                flags |= kCapsNone;
            else if (args.is(6, "square"))
                flags |= kCapsSquare;
        }
        if (args.has(7)) {
            if (args.is(7, "bevel")) {
                flags |= kBevelJoint;
            } else if (args.is(7, "miter")) {
                flags |= kMiterJoint;
                miterLimit = kDefaultMiterLimit;
            }
        }
        if (args.has(8))
            miterLimit = miterLimitOf(args.number(8));
    }
    data->lineStyle(width, colour, alpha, noLine, flags, miterLimit);
}

// A member of `object` as a number; false without it.
bool memberNumber(const Arguments& args, ScriptObject* object, const char* name, double* out)
{
    const ScriptProperty* const slot = object->findMemberByName(name);
    if (!slot)
        return false;
    *out = numberArgument(args.player, slot->m_value);
    return true;
}

// The gradient matrix of argument 5: a script matrix, the "a b d e g h" object, or the
// "box" object. False for anything else.
bool gradientMatrix(const Arguments& args, render::MATRIX* out)
{
    render::matrixIdentity(out, args.form());
    ScriptObject* const object = args.object(5);
    if (!object)
        return false;
    if (readScriptMatrix(args.player, args.at(5), out))
        return true;
    const double toSquare = kTwipsPerPixel / kGradientSquare;
    const ScriptProperty* const type = object->findMemberByName("matrixType");
    if (!type) {
        double a, b, d, e, g, h;
        if (!memberNumber(args, object, "a", &a) || !memberNumber(args, object, "b", &b)
            || !memberNumber(args, object, "d", &d) || !memberNumber(args, object, "e", &e)
            || !memberNumber(args, object, "g", &g) || !memberNumber(args, object, "h", &h))
            return false;
        render::matrixSetABCD(out, a * toSquare, b * toSquare, d * toSquare, e * toSquare,
                              render::sat_cast<int32_t>(g * kTwipsPerPixel), render::sat_cast<int32_t>(h * kTwipsPerPixel));
        return true;
    }
    char* const text = args.player.scriptConversions().toString(type->m_value);
    const bool box = text && std::strcmp(text, "box") == 0;
    freeCString(text);
    double x, y, w, h, r;
    if (!box || !memberNumber(args, object, "x", &x) || !memberNumber(args, object, "y", &y)
        || !memberNumber(args, object, "w", &w) || !memberNumber(args, object, "h", &h)
        || !memberNumber(args, object, "r", &r))
        return false;
    const double degrees = r * 180.0 / kPi;
    render::MATRIX scale;
    render::MATRIX rotation;
    if (args.form() == render::MatrixForm::kFloat) {
        render::matrixSetScaleFloat(float(w * toSquare), float(h * toSquare), &scale);
        render::matrixSetRotationDegrees(float(degrees), &rotation);
    } else {
        render::matrixSetScaleFixed(render::sat_cast<int32_t>(w * toSquare * 65536.0),
                                    render::sat_cast<int32_t>(h * toSquare * 65536.0), &scale);
        render::matrixSetRotationFixed(render::sat_cast<int32_t>(degrees * 65536.0), &rotation);
    }
    render::matrixConcat(&rotation, &scale, out);
    out->tx = render::sat_cast<int32_t>((x + w / 2) * kTwipsPerPixel);
    out->ty = render::sat_cast<int32_t>((y + h / 2) * kTwipsPerPixel);
    return true;
}

// An entry of a gradient array before SWF 8: numbers truncated, anything else 0.
int32_t oldEntry(const ScriptAtom& element)
{
    const ScriptAtom value = element.unboxed();
    if (value.tag() == ScriptAtom::kInteger)
        return value.intValue();
    if (value.tag() == ScriptAtom::kNumber)
        return render::sat_cast<int32_t>(value.numberValue());
    return 0;
}

bool isArray(ScriptObject* object)
{
    return object && object->type() == ScriptObject::kTypeArray;
}

void gradientStyle(const Arguments& args, GraphicsData* data, bool lineFlag)
{
    if (!args.has(1) || args.undefinedAt(1)) {
        render::MATRIX zero;
        zero._fixed = render::MATRIX::Fixed{0, 0, 0, 0};
        data->beginGradientFill(false, 0, nullptr, nullptr, nullptr, zero, true, 0, lineFlag);
        return;
    }
    const bool swf8 = args.version() >= kSwf8;
    if (swf8 ? (args.count() < 5 || args.count() > 8) : args.count() != 5)
        return;
    uint32_t options = 0;
    if (args.has(6)) {
        if (args.is(6, "reflect"))
            options |= kSpreadReflect;
        else if (args.is(6, "repeat"))
            options |= kSpreadRepeat;
    }
    if (args.has(7) && args.is(7, "linearRGB"))
        options |= kLinearRgb;
    bool linear = false;
    if (args.is(1, "radial")) {
        if (args.count() == 8) {
            const int32_t focal = std::clamp(render::sat_cast<int32_t>(args.number(8) * 255.0), -255, 255);
            options |= uint32_t(focal) & kFocalMask;
        }
    } else if (args.is(1, "linear")) {
        linear = true;
    } else {
        return;
    }
    ScriptObject* const colours = args.object(2);
    ScriptObject* const alphas = args.object(3);
    ScriptObject* const ratios = args.object(4);
    if (!isArray(colours) || !isArray(alphas) || !isArray(ratios) || !args.object(5))
        return;
    const uint32_t length = colours->getLength();
    if (alphas->getLength() != length || ratios->getLength() != length)
        return;
    const int32_t count = int32_t(std::min<uint32_t>(length, uint32_t(swf8 ? kEntriesFrom8 : kEntriesBefore8)));
    uint32_t entryColours[kEntriesFrom8];
    float entryAlphas[kEntriesFrom8];
    int32_t entryRatios[kEntriesFrom8];
    for (int32_t i = 0; i < count; ++i) {
        ScriptAtom colour, alpha, ratio;
        colours->getElementAt(i, colour);
        alphas->getElementAt(i, alpha);
        ratios->getElementAt(i, ratio);
        if (swf8) {
            entryColours[i] = uint32_t(integerArgument(args.player, colour));
            entryAlphas[i] = float(numberArgument(args.player, alpha));
            entryRatios[i] = integerArgument(args.player, ratio);
        } else {
            entryColours[i] = uint32_t(oldEntry(colour));
            entryAlphas[i] = float(oldEntry(alpha));
            entryRatios[i] = oldEntry(ratio);
        }
        colour.release();
        alpha.release();
        ratio.release();
    }
    render::MATRIX matrix;
    if (!gradientMatrix(args, &matrix))
        return;
    data->beginGradientFill(linear, count, entryColours, entryAlphas, entryRatios, matrix, false, options, lineFlag);
}

void beginBitmapFill(const Arguments& args, SObject* node, GraphicsData* data)
{
    if (!args.has(1))
        return;
    SBitmapCore* const bitmap = getBitmapDataNative(args.call, args.at(1), false);
    if (!bitmap)
        return;
    render::MATRIX matrix;
    render::matrixIdentity(&matrix, args.form());
    render::MATRIX given;
    if (args.has(2) && args.player.readMatrixObject(args.at(2), &given)) {
        // One bitmap pixel is 20 twips.
        render::matrixSetABCD(&matrix, render::matrixGetA(given) * kTwipsPerPixel, render::matrixGetB(given) * kTwipsPerPixel,
                              render::matrixGetC(given) * kTwipsPerPixel, render::matrixGetD(given) * kTwipsPerPixel,
                              given.tx, given.ty);
    } else {
        render::matrixSetABCD(&matrix, kTwipsPerPixel, 0, 0, kTwipsPerPixel, 0, 0);
    }
    const bool repeat = args.has(3) ? args.flag(3) : true;
    const bool smoothing = args.has(4) ? args.flag(4) : false;
    auto* const use = static_cast<BitmapUse*>(Gelmo::systemAlloc(sizeof(BitmapUse), Gelmo::AllocFlags::Zero));
    if (!use)
        return;
    BitmapUse::initEntry(use, bitmap, node, nullptr);
    data->beginBitmapFill(use, matrix, !repeat, smoothing, false);
}

void getScale9Grid(NativeCallInfo* call, SObject* node)
{
    const render::SRECT& grid = node->attr().scale9Grid;
    if (render::rectIsEmpty(grid))
        return;
    const auto pixels = [](int64_t twips) { return int32_t(twips / 20); };
    makeScriptRectangle(call, pixels(grid.xmin), pixels(grid.ymin), pixels(int64_t(grid.xmax) - grid.xmin),
                        pixels(int64_t(grid.ymax) - grid.ymin));
}

// The drawing record of the node, made on first use.
GraphicsData* drawingOf(SObject* node)
{
    if (!node->graphics())
        node->setGraphicsData(new GraphicsData(node));
    return node->graphics();
}

// The running action context, or null.
const ActionContext* runningContext(CorePlayer& player)
{
    return player.scriptRun().m_actionContext;
}

} // namespace

SObject* createClipAtDepth(NativeCallInfo* call, ClipCreation mode, ScriptThread* timeline)
{
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    const Arguments args{call, player};
    auto* const parent = timeline ? static_cast<SObject*>(timeline->rootObject) : nullptr;
    ScriptPlayer* const movie = timeline ? timeline->player : nullptr;
    if (!parent || !movie)
        return nullptr;
    const ActionContext* const context = runningContext(player);
    const bool givesClip = !context || context->swfVersion > kSwf5;

    PlaceRecord record;
    if (mode == ClipCreation::kEmptyClip) {
        if (!args.has(2))
            return nullptr;
        player.scriptConversions().toName(record.name, args.at(1));
        record.depth = int32_t(int64_t(args.integer(2)) + kScriptDepthOffset);
        record.character = DisplayList::scriptPlaceholder(movie);
    } else {
        if (!args.has(3))
            return nullptr;
        const int64_t depth = int64_t(args.integer(3)) + kScriptDepthOffset;
        if ((depth < 0 && givesClip) || depth >= kReservedDepth)
            return nullptr;
        char* const symbol = player.scriptConversions().toString(args.at(1));
        SCharacter* character = symbol ? timeline->findExportedCharacter(symbol) : nullptr;
        freeCString(symbol);
        if (character && player.version().currentSwfVersion() > kSwf5) {
            while (character && character->type == CharacterType::Forwarding)
                character = character->forwardTarget();
        }
        if (!character)
            return nullptr;
        player.scriptConversions().toName(record.name, args.at(2));
        record.depth = int32_t(depth);
        record.character = character;
        if (args.has(4))
            record.initObject = player.scriptConversions().toObject(args.at(4));
    }
    if (!record.character) {
        record.name.release();
        return nullptr;
    }
    TransformBlock::setIdentity(&record.transform, args.form());
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasName | PlaceRecord::kScriptPlaced;
    if (const uint16_t clipDepth = parent->attr().clipDepth) {
        record.clipDepth = clipDepth;
        record.flags |= PlaceRecord::kHasClipDepth;
    }
    DisplayList* const list = parent->getDisplayList() ? parent->getDisplayList() : timeline->display;
    if (list)
        list->removeObjectAtDepth(&player, parent, record.depth, nullptr);
    SObject* const node = DisplayList::placeObject(&player, parent, record);
    record.name.release();
    // A clip with a timeline of the older engine's objects is given back as a clip.
    const DisplayTimeline* const placed = node ? node->timeline.value() : nullptr;
    if (node && givesClip && (node->getScriptObject() || (placed && placed->scriptObject)))
        call->m_result.setMovieClip(node);
    return node;
}

void drawingNatives(NativeCallInfo* call)
{
    const ScriptAtom self = call->m_this.unboxed();
    // A clip, or the object of one.
    SObject* const clip =
        self.kind() == ScriptAtom::kMovieClip || self.kind() == ScriptAtom::kObject ? self.toSObject() : nullptr;
    auto* const timeline = clip ? static_cast<ScriptThread*>(clip->timeline.value()) : nullptr;
    SObject* const node = timeline ? timelineNode(timeline) : nullptr;
    if (!node)
        return;
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    const Arguments args{call, player};
    switch (call->m_index) {
    case kCreateEmptyClip:
        createClipAtDepth(call, ClipCreation::kEmptyClip, timeline);
        return;
    case kSetScale9Grid:
        setScale9Grid(node, call);
        return;
    case kGetScale9Grid:
        getScale9Grid(call, node);
        return;
    default:
        break;
    }
    GraphicsData* const data = drawingOf(node);
    if (!data)
        return;
    switch (call->m_index) {
    case kBeginFill:
        beginFill(args, data);
        break;
    case kBeginGradientFill:
    case kLineGradientStyle:
        gradientStyle(args, data, call->m_index == kLineGradientStyle);
        break;
    case kMoveTo:
        if (args.has(2))
            data->moveTo(args.twips(1), args.twips(2), false);
        break;
    case kLineTo:
        if (args.has(2))
            data->lineTo(args.twips(1), args.twips(2), true);
        break;
    case kCurveTo:
        if (args.has(4))
            data->curveTo(args.twips(1), args.twips(2), args.twips(3), args.twips(4));
        break;
    case kLineStyle:
        lineStyle(args, data);
        break;
    case kEndFill:
        data->endFill();
        break;
    case kClear:
        data->clear(true);
        break;
    case kBeginBitmapFill:
        beginBitmapFill(args, node, data);
        break;
    default:
        // The reserved index only makes the drawing record.
        break;
    }
}

void installDrawingNatives()
{
    NativeDispatchTable::install(901, &drawingNatives);
}

} // namespace vello
