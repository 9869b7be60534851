// The native half of vello.display.Graphics: the pen of a Shape or Sprite. Every native
// coerces and checks its arguments, then appends its commands to the command list of the
// owner's node (player/display/GraphicsData.h), made on the first drawing call. Pixels
// become twips (x 20) in double precision and are rounded to the nearest integer, ties to
// even, when a command takes them; an infinite or out-of-range coordinate saturates to
// the 32-bit range.
//
// A rejected call has appended nothing: its checks run before the drawing data is made,
// except in drawPath and drawTriangles, which make it first. A Graphics whose owner's node
// went draws into nothing and still checks its arguments.
#pragma once

#include "api/display/GeometryObject.h"
#include "api/display/ShaderObject.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "memory/WriteBarrier.h"
#include "render/software/Geometry.h"

#include <cstdint>

namespace vello {
class GraphicsData;
class SBitmapCore;
class SObject;
}

namespace ovrik {

class BitmapDataObject;
class DisplayObject;

// Instances are made only by the player (a Shape's or Sprite's `graphics`): `new
// Graphics()` in script raises ArgumentError CantInstantiate.
class GraphicsClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class GraphicsObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;

    // --- The natives ---

    // Empties the drawing (a node that never drew gets an empty one) and marks it changed.
    void clear();
    // A colour of 0xFFFFFFFF is recorded as 0x00FFFFFF with the fill's mark set.
    void beginFill(uint32_t color, double alpha);
    void beginGradientFill(String* type, ArrayObject* colors, ArrayObject* alphas, ArrayObject* ratios,
                           MatrixObject* matrix, String* spreadMethod, String* interpolationMethod,
                           double focalPointRatio);
    void lineGradientStyle(String* type, ArrayObject* colors, ArrayObject* alphas, ArrayObject* ratios,
                           MatrixObject* matrix, String* spreadMethod, String* interpolationMethod,
                           double focalPointRatio);
    // The bitmap fill and line style of a BitmapData's pixels (bitmapStyle).
    void beginBitmapFill(BitmapDataObject* bitmap, MatrixObject* matrix, bool repeat, bool smooth)
    {
        bitmapStyle(false, bitmapOf(bitmap), matrix, repeat, smooth);
    }
    void lineBitmapStyle(BitmapDataObject* bitmap, MatrixObject* matrix, bool repeat, bool smooth)
    {
        bitmapStyle(true, bitmapOf(bitmap), matrix, repeat, smooth);
    }
    // No shader runs on this platform: both record nothing and check nothing.
    void beginShaderFill(ShaderObject*, MatrixObject*) {}
    void lineShaderStyle(ShaderObject*, MatrixObject*) {}
    // A thickness that is not a number sets a style that draws no line. Unknown mode
    // strings act as the defaults (normal scale, round caps and joints) and raise nothing.
    void lineStyle(double thickness, uint32_t color, double alpha, bool pixelHinting, String* scaleMode, String* caps,
                   String* joints, double miterLimit);
    void drawRect(double x, double y, double width, double height);
    // An ellipse height that is not a number takes the ellipse width.
    void drawRoundRect(double x, double y, double width, double height, double ellipseWidth, double ellipseHeight);
    void drawRoundRectComplex(double x, double y, double width, double height, double topLeftRadius,
                              double topRightRadius, double bottomLeftRadius, double bottomRightRadius);
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double controlX, double controlY, double anchorX, double anchorY);
    void endFill();
    // Replaces the drawing by a copy of the source's; a null source, or one that never
    // drew, leaves it without drawing data.
    void copyFrom(GraphicsObject* source);
    // `commands` a Vector.<int>, `data` a Vector.<Number>; null or empty ones draw nothing.
    void drawPath(ScriptObject* commands, ScriptObject* data, String* winding);
    // `vertices` and `uvtData` Vector.<Number>s, `indices` a Vector.<int>; index values are
    // not checked here (the list never reads past its vertices).
    void drawTriangles(ScriptObject* vertices, ScriptObject* indices, ScriptObject* uvtData, String* culling);

    // --- The steps the natives share ---

    // The node's command list, made and bound on first use; null once the node went.
    vello::GraphicsData* ensureGraphicsData();
    // The body of both gradient natives: a fill, or with `lineFlag` a line's paint.
    void gradientStyle(bool lineFlag, String* type, ArrayObject* colors, ArrayObject* alphas, ArrayObject* ratios,
                       MatrixObject* matrix, String* spreadMethod, String* interpolationMethod,
                       double focalPointRatio);
    // The body of beginBitmapFill and lineBitmapStyle once the bitmap-data object has
    // handed over its bitmap: TypeError NullArgument naming "bitmap" without one; a pixel
    // of the bitmap is 20 twips before `matrix` applies.
    static vello::SBitmapCore* bitmapOf(BitmapDataObject* bitmap);
    void bitmapStyle(bool lineFlag, vello::SBitmapCore* bitmap, MatrixObject* matrix, bool repeat, bool smooth);
    // The outline of drawRoundRect into `data`, every value in twips: the ellipse is
    // clamped to the rectangle, and a zero ellipse size gives a plain rectangle.
    static void appendRoundRect(vello::GraphicsData* data, double x, double y, double width, double height,
                                double ellipseWidth, double ellipseHeight);
    // The outline of drawRoundRectComplex with a radius per corner, in twips: radii that do
    // not fit a side are halved to it, a zero corner has no curves and a side whose
    // rounded length is zero no line.
    static void appendRoundRectComplex(vello::GraphicsData* data, double x, double y, double width, double height,
                                       double topLeft, double topRight, double bottomLeft, double bottomRight);

    // The node of the display object whose Graphics this is, set once that object makes
    // it; not counted (the display object lets go of it with its node).
    Gelmo::WriteBarrier<vello::SObject> m_sobject;

    // The Graphics a Shape or Sprite keeps counted in `slot`: made on first use, bound to
    // the owner's node.
    static GraphicsObject* ofOwner(DisplayObject* owner, GraphicsObject** slot);
    // The owner's node goes: a Graphics bound to it draws into nothing from now on.
    static void forgetOwnerNode(GraphicsObject* graphics, const vello::SObject* node);

private:
    // The form of a fill matrix: float only for a node on a display list whose player
    // allows it; `anyNode` drops the display-list condition.
    render::MatrixForm matrixForm(bool anyNode) const;
    // Whether `value` is the text `name` exactly (by identity, once interned).
    bool is(String* value, const char* name);
    [[noreturn]] void throwInvalidParameter();
    [[noreturn]] void throwInvalidEnumValue(const char* parameter);
};

} // namespace ovrik
