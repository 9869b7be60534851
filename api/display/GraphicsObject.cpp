#include "api/display/GraphicsObject.h"

#include "api/display/BitmapDataObject.h"

#include "api/display/DisplayObject.h"
#include "player/display/DisplayList.h"
#include "player/display/GraphicsData.h"
#include "player/display/SObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/Script3Host.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"

#include "memory/GC.h"
#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cstdint>

namespace ovrik {

namespace {

constexpr double kTwipsPerPixel = 20.0;
// The most stops a gradient takes; later ones are left out.
constexpr uint32_t kMaxGradientStops = 16;
// The miter limit every join but a miter one passes: 3.0 in 8.8 fixed point.
constexpr int32_t kDefaultMiterLimit = 3 * 256;
// The gradient box without a matrix: 2,000 / 16,384, so that the 32,768-unit gradient
// square is 100 pixels wide.
constexpr double kDefaultGradientScale = 0.1220703125;

// Line style flags.
constexpr uint16_t kPixelHinting = 0x1;
constexpr uint16_t kScaleVertical = 0x2;
constexpr uint16_t kScaleHorizontal = 0x4;
constexpr uint16_t kScaleNone = 0x6;
constexpr uint16_t kBevelJoin = 0x10;
constexpr uint16_t kMiterJoin = 0x20;
constexpr uint16_t kStartCapNone = 0x40;
constexpr uint16_t kStartCapSquare = 0x80;
constexpr uint16_t kEndCapNone = 0x100;
constexpr uint16_t kEndCapSquare = 0x200;

// Gradient options.
constexpr uint32_t kFocalMask = 0x1ff;
constexpr uint32_t kLinearRgb = 0x200;
constexpr uint32_t kSpreadReflect = 0x800;
constexpr uint32_t kSpreadRepeat = 0x1000;

// Windings and cullings as the command list takes them.
constexpr int32_t kEvenOdd = 1;
constexpr int32_t kNonZero = 2;
constexpr int32_t kNoCulling = 0;
constexpr int32_t kCullPositive = 1;
constexpr int32_t kCullNegative = -1;

// A coordinate in twips; not a number counts as 0.
double coordinate(double pixels)
{
    const double twips = pixels * kTwipsPerPixel;
    return twips != twips ? 0 : twips;
}

// A size in twips; whether it is a number is for the caller to check.
double size(double pixels)
{
    return pixels * kTwipsPerPixel;
}

bool isNaN(double value)
{
    return value != value;
}

// Twips as the integer a command stores: nearest, ties to even, saturated.
int32_t rounded(double twips)
{
    return render::rintEven(twips);
}

void appendMove(vello::GraphicsData* data, double x, double y)
{
    data->moveTo(rounded(x), rounded(y), false);
}

void appendLine(vello::GraphicsData* data, double x, double y)
{
    data->lineTo(rounded(x), rounded(y), true);
}

void appendCurve(vello::GraphicsData* data, double controlX, double controlY, double anchorX, double anchorY)
{
    data->curveTo(rounded(controlX), rounded(controlY), rounded(anchorX), rounded(anchorY));
}

// A script alpha (0..1) as the percentage the command list takes, in single precision.
float alphaPercent(double alpha)
{
    return float(alpha) * 100.0f;
}

} // namespace

// --- Construction ---

ScriptObject* GraphicsClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    // The player's own construction passes the check once; script's never does.
    if (auto* player = dynamic_cast<PlayerAvmCore*>(core()))
        player->checkNativeConstruction(toplevel(), traits());
    return new (gc(), ivtable) GraphicsObject(ivtable, prototype);
}

GraphicsObject* GraphicsObject::ofOwner(DisplayObject* owner, GraphicsObject** slot)
{
    if (!*slot) {
        auto* toplevel = static_cast<PlayerToplevel*>(owner->toplevel());
        ScriptObject* made =
            owner->playerCore()->constructNative(toplevel, toplevel->getPlayerClass(playerglobal::cid::Graphics), "");
        auto* graphics = static_cast<GraphicsObject*>(made);
        Gelmo::GC::writeBarrierRC(owner->gc(), owner, slot, graphics);
        graphics->m_sobject.set(owner->gc(), graphics, owner->node());
    }
    return *slot;
}

void GraphicsObject::forgetOwnerNode(GraphicsObject* graphics, const vello::SObject* node)
{
    if (graphics && graphics->m_sobject.value() == node)
        graphics->m_sobject.set(graphics->gc(), graphics, nullptr);
}

// --- The shared steps ---

vello::GraphicsData* GraphicsObject::ensureGraphicsData()
{
    vello::SObject* node = m_sobject.value();
    if (!node)
        return nullptr;
    if (!node->graphics())
        node->setGraphicsData(new vello::GraphicsData(node));
    return node->graphics();
}

render::MatrixForm GraphicsObject::matrixForm(bool anyNode) const
{
    const vello::SObject* node = m_sobject.value();
    if (!anyNode && !(node && node->getDisplayList()))
        return render::MatrixForm::kFixed;
    const vello::Script3Host* player = getCorePlayerOfObject(this);
    return render::matrixFormFor(player && player->useSwf8Features());
}

bool GraphicsObject::is(String* value, const char* name)
{
    return value && core()->internString(value) == core()->internConstantString(name);
}

void GraphicsObject::throwInvalidParameter()
{
    ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kInvalidParameter);
}

void GraphicsObject::throwInvalidEnumValue(const char* parameter)
{
    ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kInvalidEnumValue,
                           core()->newStringUTF8OrEmpty(parameter));
}

// --- Fills and lines ---

void GraphicsObject::clear()
{
    if (vello::GraphicsData* data = ensureGraphicsData())
        data->clear(true);
}

void GraphicsObject::beginFill(uint32_t color, double alpha)
{
    if (isNaN(alpha))
        alpha = 0;
    // The colour is 0xRRGGBB and its top byte is dropped, all ones too: that is white, not
    // the list's mark of no fill.
    if (vello::GraphicsData* data = ensureGraphicsData())
        data->beginFill(color & 0x00FFFFFFu, alphaPercent(alpha), false);
}

void GraphicsObject::endFill()
{
    if (vello::GraphicsData* data = ensureGraphicsData())
        data->endFill();
}

void GraphicsObject::lineStyle(double thickness, uint32_t color, double alpha, bool pixelHinting, String* scaleMode,
                               String* caps, String* joints, double miterLimit)
{
    const bool noLine = isNaN(thickness);
    if (noLine)
        thickness = 0;
    if (isNaN(alpha))
        alpha = 0;

    uint16_t flags = pixelHinting ? kPixelHinting : 0;
    if (is(scaleMode, "vertical"))
        flags |= kScaleVertical;
    else if (is(scaleMode, "horizontal"))
        flags |= kScaleHorizontal;
    else if (is(scaleMode, "none"))
        flags |= kScaleNone;
    if (is(caps, "none"))
        flags |= kStartCapNone | kEndCapNone;
    else if (is(caps, "square"))
        flags |= kStartCapSquare | kEndCapSquare;
    const bool miter = is(joints, "miter");
    if (miter)
        flags |= kMiterJoin;
    else if (is(joints, "bevel"))
        flags |= kBevelJoin;
    const int32_t limit = miter ? render::sat_cast<int32_t>(miterLimit * 256.0) : kDefaultMiterLimit;

    if (vello::GraphicsData* data = ensureGraphicsData())
        data->lineStyle(rounded(thickness), color, alphaPercent(alpha), noLine, flags, limit);
}

void GraphicsObject::beginGradientFill(String* type, ArrayObject* colors, ArrayObject* alphas, ArrayObject* ratios,
                                       MatrixObject* matrix, String* spreadMethod, String* interpolationMethod,
                                       double focalPointRatio)
{
    gradientStyle(false, type, colors, alphas, ratios, matrix, spreadMethod, interpolationMethod, focalPointRatio);
}

void GraphicsObject::lineGradientStyle(String* type, ArrayObject* colors, ArrayObject* alphas, ArrayObject* ratios,
                                       MatrixObject* matrix, String* spreadMethod, String* interpolationMethod,
                                       double focalPointRatio)
{
    gradientStyle(true, type, colors, alphas, ratios, matrix, spreadMethod, interpolationMethod, focalPointRatio);
}

void GraphicsObject::gradientStyle(bool lineFlag, String* type, ArrayObject* colors, ArrayObject* alphas,
                                   ArrayObject* ratios, MatrixObject* matrix, String* spreadMethod,
                                   String* interpolationMethod, double focalPointRatio)
{
    auto* toplevel = static_cast<PlayerToplevel*>(this->toplevel());
    toplevel->checkNull(type, "type");
    toplevel->checkNull(colors, "colors");

    uint32_t options = 0;
    if (is(spreadMethod, "reflect"))
        options |= kSpreadReflect;
    else if (is(spreadMethod, "repeat"))
        options |= kSpreadRepeat;
    if (is(interpolationMethod, "linearRGB"))
        options |= kLinearRgb;
    bool linear = false;
    if (is(type, "radial")) {
        const int32_t focal = std::clamp(rounded(focalPointRatio * 255.0), -255, 255);
        options |= uint32_t(focal) & kFocalMask;
    } else if (is(type, "linear")) {
        linear = true;
    } else {
        throwInvalidEnumValue("type");
    }

    // Mismatched arrays are not an error: the call does nothing.
    uint32_t count = colors->getLength();
    if ((alphas && alphas->getLength() != count) || (ratios && ratios->getLength() != count))
        return;
    count = std::min(count, kMaxGradientStops);

    render::MATRIX box;
    render::matrixIdentity(&box, matrixForm(false));
    if (matrix) {
        const playerglobal::slots::Matrix_instance& m = matrix->m_slots;
        render::matrixIdentity(&box, matrixForm(true));
        render::matrixSetABCD(&box, m.a, m.b, m.c, m.d, render::sat_cast<int32_t>(m.tx * kTwipsPerPixel),
                              render::sat_cast<int32_t>(m.ty * kTwipsPerPixel));
    } else {
        render::matrixSetABCD(&box, kDefaultGradientScale, 0, 0, kDefaultGradientScale, 0, 0);
    }

    uint32_t stopColours[kMaxGradientStops];
    float stopAlphas[kMaxGradientStops];
    int32_t stopRatios[kMaxGradientStops];
    const uint32_t lastStop = std::max(count, 2u) - 1;
    for (uint32_t i = 0; i < count; ++i) {
        stopColours[i] = uint32_t(AvmCore::toInt32(colors->getUintProperty(i)));
        stopAlphas[i] = alphas ? alphaPercent(AvmCore::toNumber(alphas->getUintProperty(i))) : 100.0f;
        stopRatios[i] = ratios ? AvmCore::toInt32(ratios->getUintProperty(i)) : int32_t(255 * i / lastStop);
    }
    // The recorder clamps the alphas (not a number counts as 0) and drops the call when a
    // ratio is outside 0..255.
    if (vello::GraphicsData* data = ensureGraphicsData())
        data->beginGradientFill(linear, int32_t(count), stopColours, stopAlphas, stopRatios, box, false, options,
                                lineFlag);
}

vello::SBitmapCore* GraphicsObject::bitmapOf(BitmapDataObject* bitmap)
{
    return bitmap ? bitmap->bitmap() : nullptr;
}

void GraphicsObject::bitmapStyle(bool lineFlag, vello::SBitmapCore* bitmap, MatrixObject* matrix, bool repeat,
                                 bool smooth)
{
    static_cast<PlayerToplevel*>(toplevel())->checkNull(bitmap, "bitmap");
    render::MATRIX placed;
    render::matrixIdentity(&placed, matrixForm(false));
    render::matrixSetABCD(&placed, kTwipsPerPixel, 0, 0, kTwipsPerPixel, 0, 0);
    if (matrix) {
        const playerglobal::slots::Matrix_instance& m = matrix->m_slots;
        render::matrixSetABCD(&placed, m.a * kTwipsPerPixel, m.b * kTwipsPerPixel, m.c * kTwipsPerPixel,
                              m.d * kTwipsPerPixel, render::sat_cast<int32_t>(m.tx * kTwipsPerPixel),
                              render::sat_cast<int32_t>(m.ty * kTwipsPerPixel));
    }
    vello::GraphicsData* data = ensureGraphicsData();
    if (!data)
        return;
    auto* use = static_cast<vello::BitmapUse*>(Gelmo::systemAlloc(sizeof(vello::BitmapUse), Gelmo::AllocFlags::Zero));
    vello::BitmapUse::initEntry(use, bitmap, m_sobject.value(), nullptr);
    data->beginBitmapFill(use, placed, !repeat, smooth, lineFlag);
}

// --- Outlines ---

void GraphicsObject::moveTo(double x, double y)
{
    if (vello::GraphicsData* data = ensureGraphicsData())
        appendMove(data, coordinate(x), coordinate(y));
}

void GraphicsObject::lineTo(double x, double y)
{
    if (vello::GraphicsData* data = ensureGraphicsData())
        appendLine(data, coordinate(x), coordinate(y));
}

void GraphicsObject::curveTo(double controlX, double controlY, double anchorX, double anchorY)
{
    if (vello::GraphicsData* data = ensureGraphicsData())
        appendCurve(data, coordinate(controlX), coordinate(controlY), coordinate(anchorX), coordinate(anchorY));
}

void GraphicsObject::drawRect(double x, double y, double width, double height)
{
    const double left = coordinate(x);
    const double top = coordinate(y);
    const double w = size(width);
    const double h = size(height);
    if (isNaN(w) || isNaN(h))
        throwInvalidParameter();
    vello::GraphicsData* data = ensureGraphicsData();
    if (!data)
        return;
    appendMove(data, left, top);
    appendLine(data, left + w, top);
    appendLine(data, left + w, top + h);
    appendLine(data, left, top + h);
    appendLine(data, left, top);
}

void GraphicsObject::drawRoundRect(double x, double y, double width, double height, double ellipseWidth,
                                   double ellipseHeight)
{
    const double left = coordinate(x);
    const double top = coordinate(y);
    const double w = size(width);
    const double h = size(height);
    const double ew = size(ellipseWidth);
    const double eh = isNaN(ellipseHeight) ? ew : size(ellipseHeight);
    if (isNaN(w) || isNaN(h) || isNaN(ew) || isNaN(eh))
        throwInvalidParameter();
    if (vello::GraphicsData* data = ensureGraphicsData())
        appendRoundRect(data, left, top, w, h, ew, eh);
}

void GraphicsObject::drawRoundRectComplex(double x, double y, double width, double height, double topLeftRadius,
                                          double topRightRadius, double bottomLeftRadius, double bottomRightRadius)
{
    const double left = coordinate(x);
    const double top = coordinate(y);
    const double sizes[] = {size(width),          size(height),         size(topLeftRadius),
                            size(topRightRadius), size(bottomLeftRadius), size(bottomRightRadius)};
    if (std::any_of(std::begin(sizes), std::end(sizes), isNaN))
        throwInvalidParameter();
    if (vello::GraphicsData* data = ensureGraphicsData())
        appendRoundRectComplex(data, left, top, sizes[0], sizes[1], sizes[2], sizes[3], sizes[4], sizes[5]);
}

void GraphicsObject::appendRoundRect(vello::GraphicsData* data, double x, double y, double width, double height,
                                     double ellipseWidth, double ellipseHeight)
{
    // A 45-degree quadratic arc has its control point on the radius over cos 22.5
    // degrees; these are the 12-digit values the outline has always been drawn with.
    constexpr double c1 = 0.923879532511;
    constexpr double c2 = 0.382683432365;
    constexpr double c3 = 0.707106781187;
    const double ew = ellipseWidth > width ? width : ellipseWidth;
    const double eh = ellipseHeight > height ? height : ellipseHeight;
    double rx = 0;
    double ry = 0;
    double kx = 0;
    double ky = 0;
    const bool rectangle = eh == 0 || ew == 0;
    if (!rectangle) {
        rx = ew / 2;
        ry = eh / 2;
        kx = rx / c1;
        ky = ry / c1;
    }
    // The centres of the corner arcs.
    const double r = x + width - rx;
    const double b = y + height - ry;
    const double l = x + rx;
    const double t = y + ry;

    appendMove(data, r + rx, b);
    if (rectangle) {
        appendLine(data, x, y + height);
        appendLine(data, x, y);
        appendLine(data, x + width, y);
        appendLine(data, x + width, y + height);
        return;
    }
    appendCurve(data, r + kx * c1, b + ky * c2, r + rx * c3, b + ry * c3);
    appendCurve(data, r + kx * c2, b + ky * c1, r, b + ry);
    appendLine(data, l, b + ry);
    appendCurve(data, l - kx * c2, b + ky * c1, l - rx * c3, b + ry * c3);
    appendCurve(data, l - kx * c1, b + ky * c2, l - rx, b);
    appendLine(data, l - rx, t);
    appendCurve(data, l - kx * c1, t - ky * c2, l - rx * c3, t - ry * c3);
    appendCurve(data, l - kx * c2, t - ky * c1, l, t - ry);
    appendLine(data, r, t - ry);
    appendCurve(data, r + kx * c2, t - ky * c1, r + rx * c3, t - ry * c3);
    appendCurve(data, r + kx * c1, t - ky * c2, r + rx, t);
    appendLine(data, r + rx, b);
}

void GraphicsObject::appendRoundRectComplex(vello::GraphicsData* data, double x, double y, double width,
                                            double height, double topLeft, double topRight, double bottomLeft,
                                            double bottomRight)
{
    // Each test sees what the earlier ones left.
    if (width < topRight + topLeft)
        topLeft = topRight = width / 2;
    if (width < bottomRight + bottomLeft)
        bottomLeft = bottomRight = width / 2;
    if (height < topLeft + bottomLeft)
        topLeft = bottomLeft = height / 2;
    if (height < topRight + bottomRight)
        topRight = bottomRight = height / 2;
    // 2 - sqrt 2 and 1 - sqrt 2 / 2: a quarter circle as two quadratic arcs.
    constexpr double s = 0.585786437626905;
    constexpr double t = 0.292893218813453;
    const double right = x + width;
    const double bottom = y + height;
    const auto differ = [](double a, double b) { return rounded(a) != rounded(b); };

    appendMove(data, right, bottom - bottomRight);
    if (bottomRight != 0) {
        appendCurve(data, right, bottom - bottomRight * s, right - bottomRight * t, bottom - bottomRight * t);
        appendCurve(data, right - bottomRight * s, bottom, right - bottomRight, bottom);
    }
    if (differ(x + bottomLeft, right - bottomRight))
        appendLine(data, x + bottomLeft, bottom);
    if (bottomLeft != 0) {
        appendCurve(data, x + bottomLeft * s, bottom, x + bottomLeft * t, bottom - bottomLeft * t);
        appendCurve(data, x, bottom - bottomLeft * s, x, bottom - bottomLeft);
    }
    if (differ(y + topLeft, bottom - bottomLeft))
        appendLine(data, x, y + topLeft);
    if (topLeft != 0) {
        appendCurve(data, x, y + topLeft * s, x + topLeft * t, y + topLeft * t);
        appendCurve(data, x + topLeft * s, y, x + topLeft, y);
    }
    if (differ(right - topRight, x + topLeft))
        appendLine(data, right - topRight, y);
    if (topRight != 0) {
        appendCurve(data, right - topRight * s, y, right - topRight * t, y + topRight * t);
        appendCurve(data, right, y + topRight * s, right, y + topRight);
    }
    if (differ(bottom - bottomRight, y + topRight))
        appendLine(data, right, bottom - bottomRight);
}

// --- Vector data ---

void GraphicsObject::drawPath(ScriptObject* commands, ScriptObject* data, String* winding)
{
    vello::GraphicsData* list = ensureGraphicsData();
    // The declared types of the parameters: the call has coerced the vectors to them.
    auto* codes = static_cast<IntVectorObject*>(commands);
    auto* values = static_cast<DoubleVectorObject*>(data);
    if (!codes || !values || codes->length() == 0 || values->length() == 0)
        return;
    if (values->length() % 2 != 0)
        throwInvalidParameter();
    // Null counts as even-odd.
    int32_t rule = kEvenOdd;
    if (is(winding, "nonZero"))
        rule = kNonZero;
    else if (winding && !is(winding, "evenOdd"))
        throwInvalidEnumValue("winding");
    if (list)
        list->drawPath(codes->data(), codes->length(), values->data(), values->length(), rule);
}

void GraphicsObject::drawTriangles(ScriptObject* vertices, ScriptObject* indices, ScriptObject* uvtData,
                                   String* culling)
{
    vello::GraphicsData* list = ensureGraphicsData();
    auto* points = static_cast<DoubleVectorObject*>(vertices);
    auto* order = static_cast<IntVectorObject*>(indices);
    auto* texture = static_cast<DoubleVectorObject*>(uvtData);
    if (!points || points->length() == 0)
        return;
    if (order ? order->length() % 3 != 0 : points->length() % 6 != 0)
        throwInvalidParameter();
    const uint32_t pointCount = points->length() / 2;
    if (texture && texture->length() != 2 * pointCount && texture->length() != 3 * pointCount)
        throwInvalidParameter();
    // Null counts as none.
    int32_t cull = kNoCulling;
    if (is(culling, "positive"))
        cull = kCullPositive;
    else if (is(culling, "negative"))
        cull = kCullNegative;
    else if (culling && !is(culling, "none"))
        throwInvalidEnumValue("culling");
    if (list)
        list->drawTriangles(points->data(), points->length(), order ? order->data() : nullptr,
                            order ? order->length() : 0, texture ? texture->data() : nullptr,
                            texture ? texture->length() : 0, cull);
}

// --- Copying ---

void GraphicsObject::copyFrom(GraphicsObject* source)
{
    vello::SObject* node = m_sobject.value();
    if (!node)
        return;
    // The copy is made before the target's drawing goes, so that copying a drawing onto
    // itself keeps it.
    const vello::SObject* from = source ? source->m_sobject.value() : nullptr;
    const vello::GraphicsData* drawn = from ? from->graphics() : nullptr;
    vello::GraphicsData* copy = drawn ? vello::GraphicsData::copy(*drawn, node) : nullptr;
    node->setGraphicsData(copy);
    node->setModified(vello::kNodeChanged);
}

} // namespace ovrik
