// The compiled drawing interface: Graphics' shape shorthands and the entry points of the
// drawing data classes over the natives (api/display/GraphicsObject.h), and the data
// classes themselves: their constructors, the checked mode accessors and GraphicsPath's
// recording methods.
//
// The data classes are final, so their fields are read straight from their slots once a
// type test has passed, the mode fields too (their getters hand the private field back
// unchanged). The type tests go through the classes' type cells: while a class has not
// been made, nothing is an instance of it.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"

#include "api/display-compiled/ModeStrings_p.h"

#include "api/display/GeometryObject.h"
#include "api/display/BitmapDataObject.h"
#include "api/display/GraphicsObject.h"
#include "api/display/ShaderObject.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace ovrik::playerglobal::compiled {

namespace {

// --- The mode strings the data classes accept ---

struct Mode {
    // The parameter an ArgumentError names.
    const char* parameter;
    std::span<const char* const> accepted;
};

constexpr const char* kGradientTypes[] = {"linear", "radial"};
constexpr const char* kSpreadMethods[] = {"none", "pad", "reflect", "repeat"};
constexpr const char* kInterpolationMethods[] = {"linearRGB", "rgb"};
constexpr const char* kWindings[] = {"evenOdd", "nonZero"};
constexpr const char* kCullings[] = {"none", "positive", "negative"};
constexpr const char* kScaleModes[] = {"normal", "none", "vertical", "horizontal"};
constexpr const char* kCaps[] = {"none", "round", "square"};
constexpr const char* kJoints[] = {"bevel", "miter", "round"};

constexpr Mode kTypeMode{"type", kGradientTypes};
constexpr Mode kSpreadMode{"spreadMethod", kSpreadMethods};
constexpr Mode kInterpolationMode{"interpolationMethod", kInterpolationMethods};
constexpr Mode kWindingMode{"winding", kWindings};
constexpr Mode kCullingMode{"culling", kCullings};
constexpr Mode kScaleModeMode{"scaleMode", kScaleModes};
constexpr Mode kCapsMode{"caps", kCaps};
constexpr Mode kJointsMode{"joints", kJoints};

// ArgumentError InvalidEnumValue naming the mode's parameter unless `value` is accepted.
void checkMode(MethodEnv* env, const String* value, const Mode& mode)
{
    if (!detail::isOneOf(value, mode.accepted)) [[unlikely]]
        ErrorClass::throwError(env->toplevel()->argumentErrorClass(), errors::kInvalidEnumValue,
                               env->core()->internConstantString(mode.parameter));
}

// --- Slots, by their generated ids ---

Atom slotValue(ScriptObject* object, uint32_t slotId)
{
    return getSlotAtom(object, slotId - 1);
}

void store(ScriptObject* object, uint32_t slotId, Atom value)
{
    storeSlotAtom(object, slotId - 1, value);
}

Atom atomOf(ScriptObject* object)
{
    return object ? object->atom() : nullObjectAtom;
}

Atom atomOf(String* text)
{
    return text ? stringAtom(text) : nullStringAtom;
}

template <class T = ScriptObject>
T* objectSlot(ScriptObject* object, uint32_t slotId)
{
    const Atom value = slotValue(object, slotId);
    return isObject(value) ? static_cast<T*>(atomPtr<ScriptObject>(value)) : nullptr;
}

String* stringSlot(ScriptObject* object, uint32_t slotId)
{
    const Atom value = slotValue(object, slotId);
    return isString(value) ? atomPtr<String>(value) : nullptr;
}

double numberSlot(ScriptObject* object, uint32_t slotId)
{
    return AvmCore::toNumber(slotValue(object, slotId));
}

uint32_t uintSlot(ScriptObject* object, uint32_t slotId)
{
    return AvmCore::toUint32(slotValue(object, slotId));
}

bool booleanSlot(ScriptObject* object, uint32_t slotId)
{
    return AvmCore::toBoolean(slotValue(object, slotId));
}

// A mode setter: the value is stored only once it is accepted.
Atom setMode(ScriptObject* self, String* value, uint32_t slotId, const Mode& mode, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    checkMode(env, value, mode);
    store(self, slotId, atomOf(value));
    return undefinedAtom;
}

String* getMode(ScriptObject* self, uint32_t slotId, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return stringSlot(self, slotId);
}

// --- Type tests ---

// `value is T`, with T's instance type from its type cell.
bool isOf(Atom value, Traits* cell)
{
    return cell && AvmCore::istype(value, cell);
}

bool isOf(ScriptObject* object, Traits* cell)
{
    return object && isOf(object->atom(), cell);
}

GraphicsObject* graphicsOf(MethodEnv* env, ScriptObject* self)
{
    aotCheckReceiver(env, self);
    return static_cast<GraphicsObject*>(self);
}

// The eight values of a gradient fill, handed to the fill or the line native.
template <void (GraphicsObject::*Native)(String*, ArrayObject*, ArrayObject*, ArrayObject*, MatrixObject*, String*,
                                          String*, double)>
void drawGradient(GraphicsObject* graphics, ScriptObject* fill)
{
    (graphics->*Native)(stringSlot(fill, slot::GraphicsGradientFill__type),
                        objectSlot<ArrayObject>(fill, slot::GraphicsGradientFill_colors),
                        objectSlot<ArrayObject>(fill, slot::GraphicsGradientFill_alphas),
                        objectSlot<ArrayObject>(fill, slot::GraphicsGradientFill_ratios),
                        objectSlot<MatrixObject>(fill, slot::GraphicsGradientFill_matrix),
                        stringSlot(fill, slot::GraphicsGradientFill__spreadMethod),
                        stringSlot(fill, slot::GraphicsGradientFill__interpolationMethod),
                        numberSlot(fill, slot::GraphicsGradientFill_focalPointRatio));
}

// Appends `command` to the path's commands and `values` to its data, making either vector
// when it is null; one push each.
Atom recordPathStep(ScriptObject* self, int32_t command, std::initializer_list<double> values, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    Toplevel* toplevel = env->toplevel();
    if (!objectSlot(self, slot::GraphicsPath_commands))
        store(self, slot::GraphicsPath_commands, IntVectorClass::of(toplevel)->newVector()->atom());
    if (!objectSlot(self, slot::GraphicsPath_data))
        store(self, slot::GraphicsPath_data, DoubleVectorClass::of(toplevel)->newVector()->atom());
    const Atom code = makeIntAtom(command);
    objectSlot<IntVectorObject>(self, slot::GraphicsPath_commands)->push(&code, 1);
    Atom numbers[4];
    uint32_t count = 0;
    for (const double value : values)
        numbers[count++] = env->core()->doubleToAtom(value);
    objectSlot<DoubleVectorObject>(self, slot::GraphicsPath_data)->push(numbers, count);
    return undefinedAtom;
}

} // namespace

// --- Graphics ---

Atom Graphics_drawCircle(ScriptObject* self, double x, double y, double radius, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const double diameter = radius + radius;
    graphicsOf(env, self)->drawRoundRect(x - radius, y - radius, diameter, diameter, diameter, diameter);
    return undefinedAtom;
}

Atom Graphics_drawEllipse(ScriptObject* self, double x, double y, double width, double height, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    graphicsOf(env, self)->drawRoundRect(x, y, width, height, width, height);
    return undefinedAtom;
}

Atom Graphics_drawPathObject(ScriptObject* self, ScriptObject* path, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    GraphicsObject* graphics = graphicsOf(env, self);
    if (isOf(path, cells::GraphicsPath_instance)) {
        graphics->drawPath(objectSlot(path, slot::GraphicsPath_commands), objectSlot(path, slot::GraphicsPath_data),
                           stringSlot(path, slot::GraphicsPath__winding));
    } else if (isOf(path, cells::GraphicsTrianglePath_instance)) {
        graphics->drawTriangles(objectSlot(path, slot::GraphicsTrianglePath_vertices),
                                objectSlot(path, slot::GraphicsTrianglePath_indices),
                                objectSlot(path, slot::GraphicsTrianglePath_uvtData),
                                stringSlot(path, slot::GraphicsTrianglePath__culling));
    }
    return undefinedAtom;
}

Atom Graphics_beginFillObject(ScriptObject* self, ScriptObject* fill, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    GraphicsObject* graphics = graphicsOf(env, self);
    if (!fill || isOf(fill, cells::GraphicsEndFill_instance)) {
        graphics->endFill();
    } else if (isOf(fill, cells::GraphicsSolidFill_instance)) {
        graphics->beginFill(uintSlot(fill, slot::GraphicsSolidFill_color),
                            numberSlot(fill, slot::GraphicsSolidFill_alpha));
    } else if (isOf(fill, cells::GraphicsGradientFill_instance)) {
        drawGradient<&GraphicsObject::beginGradientFill>(graphics, fill);
    } else if (isOf(fill, cells::GraphicsBitmapFill_instance)) {
        graphics->beginBitmapFill(objectSlot<BitmapDataObject>(fill, slot::GraphicsBitmapFill_bitmapData),
                                  objectSlot<MatrixObject>(fill, slot::GraphicsBitmapFill_matrix),
                                  booleanSlot(fill, slot::GraphicsBitmapFill_repeat),
                                  booleanSlot(fill, slot::GraphicsBitmapFill_smooth));
    } else if (isOf(fill, cells::GraphicsShaderFill_instance)) {
        graphics->beginShaderFill(objectSlot<ShaderObject>(fill, slot::GraphicsShaderFill_shader),
                                  objectSlot<MatrixObject>(fill, slot::GraphicsShaderFill_matrix));
    }
    return undefinedAtom;
}

Atom Graphics_beginStrokeObject(ScriptObject* self, ScriptObject* stroke, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    GraphicsObject* graphics = graphicsOf(env, self);
    ScriptObject* const line = isOf(stroke, cells::GraphicsStroke_instance) ? stroke : nullptr;
    ScriptObject* const fill = line ? objectSlot(line, slot::GraphicsStroke_fill) : nullptr;
    if (!line || !fill) {
        // The argument-less form: a style that draws no line.
        graphics->lineStyle(std::nan(""), 0, 1, false, env->core()->internConstantString("normal"), nullptr, nullptr,
                            3);
        return undefinedAtom;
    }
    const auto lineStyle = [&](uint32_t color, double alpha) {
        graphics->lineStyle(numberSlot(line, slot::GraphicsStroke_thickness), color, alpha,
                            booleanSlot(line, slot::GraphicsStroke_pixelHinting),
                            stringSlot(line, slot::GraphicsStroke__scaleMode),
                            stringSlot(line, slot::GraphicsStroke__caps),
                            stringSlot(line, slot::GraphicsStroke__joints),
                            numberSlot(line, slot::GraphicsStroke_miterLimit));
    };
    if (isOf(fill, cells::GraphicsSolidFill_instance)) {
        lineStyle(uintSlot(fill, slot::GraphicsSolidFill_color), numberSlot(fill, slot::GraphicsSolidFill_alpha));
    } else if (isOf(fill, cells::GraphicsGradientFill_instance)) {
        lineStyle(0, 1);
        drawGradient<&GraphicsObject::lineGradientStyle>(graphics, fill);
    } else if (isOf(fill, cells::GraphicsBitmapFill_instance)) {
        lineStyle(0, 1);
        graphics->lineBitmapStyle(objectSlot<BitmapDataObject>(fill, slot::GraphicsBitmapFill_bitmapData),
                                  objectSlot<MatrixObject>(fill, slot::GraphicsBitmapFill_matrix),
                                  booleanSlot(fill, slot::GraphicsBitmapFill_repeat),
                                  booleanSlot(fill, slot::GraphicsBitmapFill_smooth));
    } else if (isOf(fill, cells::GraphicsShaderFill_instance)) {
        lineStyle(0, 1);
        graphics->lineShaderStyle(objectSlot<ShaderObject>(fill, slot::GraphicsShaderFill_shader),
                                  objectSlot<MatrixObject>(fill, slot::GraphicsShaderFill_matrix));
    }
    return undefinedAtom;
}

Atom Graphics_drawGraphicsData(ScriptObject* self, ScriptObject* graphicsData, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!graphicsData)
        return undefinedAtom;
    auto* items = static_cast<ObjectVectorObject*>(graphicsData);
    // The length is read again before every item: a drawing call may run script that
    // changes the vector.
    for (uint32_t i = 0; i < items->get_length(); ++i) {
        const Atom value = items->getUintProperty(i);
        auto* item = isObject(value) ? atomPtr<ScriptObject>(value) : nullptr;
        if (isOf(item, cells::IGraphicsPath_instance))
            Graphics_drawPathObject(self, item, aotCalleeEnv(env, mid::Graphics_drawPathObject));
        else if (isOf(item, cells::IGraphicsFill_instance))
            Graphics_beginFillObject(self, item, aotCalleeEnv(env, mid::Graphics_beginFillObject));
        else if (isOf(item, cells::IGraphicsStroke_instance))
            Graphics_beginStrokeObject(self, item, aotCalleeEnv(env, mid::Graphics_beginStrokeObject));
    }
    return undefinedAtom;
}

// --- The fills ---

Atom GraphicsBitmapFill_iinit(ScriptObject* self, ScriptObject* bitmapData, ScriptObject* matrix, bool repeat,
                              bool smooth, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    store(self, slot::GraphicsBitmapFill_bitmapData, atomOf(bitmapData));
    store(self, slot::GraphicsBitmapFill_matrix, atomOf(matrix));
    store(self, slot::GraphicsBitmapFill_repeat, booleanAtom(repeat));
    store(self, slot::GraphicsBitmapFill_smooth, booleanAtom(smooth));
    return undefinedAtom;
}

Atom GraphicsSolidFill_iinit(ScriptObject* self, std::uint32_t color, double alpha, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    store(self, slot::GraphicsSolidFill_color, env->core()->doubleToAtom(double(color)));
    store(self, slot::GraphicsSolidFill_alpha, env->core()->doubleToAtom(alpha));
    return undefinedAtom;
}

Atom GraphicsShaderFill_iinit(ScriptObject* self, ScriptObject* shader, ScriptObject* matrix, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    store(self, slot::GraphicsShaderFill_shader, atomOf(shader));
    store(self, slot::GraphicsShaderFill_matrix, atomOf(matrix));
    return undefinedAtom;
}

Atom GraphicsGradientFill_iinit(ScriptObject* self, String* type, ScriptObject* colors, ScriptObject* alphas,
                                ScriptObject* ratios, Atom matrix, Atom spreadMethod, String* interpolationMethod,
                                double focalPointRatio, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    // TypeError CheckTypeFailed for anything but a Matrix, before any mode is checked.
    ScriptObject* box = aotCoerceObject(env, cells::Matrix_instance, matrix);
    String* spread = isNullOrUndefined(spreadMethod) ? nullptr : env->core()->atomToString(spreadMethod);
    store(self, slot::GraphicsGradientFill__type, atomOf(type));
    store(self, slot::GraphicsGradientFill_colors, atomOf(colors));
    store(self, slot::GraphicsGradientFill_alphas, atomOf(alphas));
    store(self, slot::GraphicsGradientFill_ratios, atomOf(ratios));
    store(self, slot::GraphicsGradientFill_matrix, atomOf(box));
    store(self, slot::GraphicsGradientFill__spreadMethod, atomOf(spread));
    store(self, slot::GraphicsGradientFill__interpolationMethod, atomOf(interpolationMethod));
    store(self, slot::GraphicsGradientFill_focalPointRatio, env->core()->doubleToAtom(focalPointRatio));
    checkMode(env, type, kTypeMode);
    checkMode(env, spread, kSpreadMode);
    checkMode(env, interpolationMethod, kInterpolationMode);
    return undefinedAtom;
}

String* GraphicsGradientFill_get_type(ScriptObject* self, MethodEnv* env)
{
    return getMode(self, slot::GraphicsGradientFill__type, env);
}

Atom GraphicsGradientFill_set_type(ScriptObject* self, String* value, MethodEnv* env)
{
    return setMode(self, value, slot::GraphicsGradientFill__type, kTypeMode, env);
}

String* GraphicsGradientFill_get_spreadMethod(ScriptObject* self, MethodEnv* env)
{
    return getMode(self, slot::GraphicsGradientFill__spreadMethod, env);
}

Atom GraphicsGradientFill_set_spreadMethod(ScriptObject* self, String* value, MethodEnv* env)
{
    return setMode(self, value, slot::GraphicsGradientFill__spreadMethod, kSpreadMode, env);
}

String* GraphicsGradientFill_get_interpolationMethod(ScriptObject* self, MethodEnv* env)
{
    return getMode(self, slot::GraphicsGradientFill__interpolationMethod, env);
}

Atom GraphicsGradientFill_set_interpolationMethod(ScriptObject* self, String* value, MethodEnv* env)
{
    return setMode(self, value, slot::GraphicsGradientFill__interpolationMethod, kInterpolationMode, env);
}

// --- The paths ---

Atom GraphicsPath_iinit(ScriptObject* self, ScriptObject* commands, ScriptObject* data, String* winding,
                        MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    store(self, slot::GraphicsPath_commands, atomOf(commands));
    store(self, slot::GraphicsPath_data, atomOf(data));
    checkMode(env, winding, kWindingMode);
    store(self, slot::GraphicsPath__winding, atomOf(winding));
    return undefinedAtom;
}

String* GraphicsPath_get_winding(ScriptObject* self, MethodEnv* env)
{
    return getMode(self, slot::GraphicsPath__winding, env);
}

Atom GraphicsPath_set_winding(ScriptObject* self, String* value, MethodEnv* env)
{
    return setMode(self, value, slot::GraphicsPath__winding, kWindingMode, env);
}

Atom GraphicsPath_moveTo(ScriptObject* self, double x, double y, MethodEnv* env)
{
    return recordPathStep(self, 1, {x, y}, env);
}

Atom GraphicsPath_lineTo(ScriptObject* self, double x, double y, MethodEnv* env)
{
    return recordPathStep(self, 2, {x, y}, env);
}

Atom GraphicsPath_curveTo(ScriptObject* self, double controlX, double controlY, double anchorX, double anchorY,
                          MethodEnv* env)
{
    return recordPathStep(self, 3, {controlX, controlY, anchorX, anchorY}, env);
}

Atom GraphicsPath_wideMoveTo(ScriptObject* self, double x, double y, MethodEnv* env)
{
    return recordPathStep(self, 4, {0, 0, x, y}, env);
}

Atom GraphicsPath_wideLineTo(ScriptObject* self, double x, double y, MethodEnv* env)
{
    return recordPathStep(self, 5, {0, 0, x, y}, env);
}

Atom GraphicsTrianglePath_iinit(ScriptObject* self, ScriptObject* vertices, ScriptObject* indices,
                                ScriptObject* uvtData, String* culling, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    store(self, slot::GraphicsTrianglePath_vertices, atomOf(vertices));
    store(self, slot::GraphicsTrianglePath_indices, atomOf(indices));
    store(self, slot::GraphicsTrianglePath_uvtData, atomOf(uvtData));
    store(self, slot::GraphicsTrianglePath__culling, atomOf(culling));
    checkMode(env, culling, kCullingMode);
    return undefinedAtom;
}

String* GraphicsTrianglePath_get_culling(ScriptObject* self, MethodEnv* env)
{
    return getMode(self, slot::GraphicsTrianglePath__culling, env);
}

Atom GraphicsTrianglePath_set_culling(ScriptObject* self, String* value, MethodEnv* env)
{
    return setMode(self, value, slot::GraphicsTrianglePath__culling, kCullingMode, env);
}

// --- The stroke ---

Atom GraphicsStroke_iinit(ScriptObject* self, double thickness, bool pixelHinting, String* scaleMode, String* caps,
                          String* joints, double miterLimit, ScriptObject* fill, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    store(self, slot::GraphicsStroke_thickness, env->core()->doubleToAtom(thickness));
    store(self, slot::GraphicsStroke_pixelHinting, booleanAtom(pixelHinting));
    store(self, slot::GraphicsStroke__caps, atomOf(caps));
    store(self, slot::GraphicsStroke__joints, atomOf(joints));
    store(self, slot::GraphicsStroke_miterLimit, env->core()->doubleToAtom(miterLimit));
    store(self, slot::GraphicsStroke__scaleMode, atomOf(scaleMode));
    store(self, slot::GraphicsStroke_fill, atomOf(fill));
    checkMode(env, scaleMode, kScaleModeMode);
    checkMode(env, caps, kCapsMode);
    checkMode(env, joints, kJointsMode);
    return undefinedAtom;
}

String* GraphicsStroke_get_caps(ScriptObject* self, MethodEnv* env)
{
    return getMode(self, slot::GraphicsStroke__caps, env);
}

Atom GraphicsStroke_set_caps(ScriptObject* self, String* value, MethodEnv* env)
{
    return setMode(self, value, slot::GraphicsStroke__caps, kCapsMode, env);
}

String* GraphicsStroke_get_joints(ScriptObject* self, MethodEnv* env)
{
    return getMode(self, slot::GraphicsStroke__joints, env);
}

Atom GraphicsStroke_set_joints(ScriptObject* self, String* value, MethodEnv* env)
{
    return setMode(self, value, slot::GraphicsStroke__joints, kJointsMode, env);
}

String* GraphicsStroke_get_scaleMode(ScriptObject* self, MethodEnv* env)
{
    return getMode(self, slot::GraphicsStroke__scaleMode, env);
}

Atom GraphicsStroke_set_scaleMode(ScriptObject* self, String* value, MethodEnv* env)
{
    return setMode(self, value, slot::GraphicsStroke__scaleMode, kScaleModeMode, env);
}

} // namespace ovrik::playerglobal::compiled
