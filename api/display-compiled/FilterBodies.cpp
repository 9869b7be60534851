// The compiled members of the filter classes: each constructor assigns its arguments to
// their properties in a fixed order through the native setters (which clamp and check,
// so the order decides how the gradient entries settle; object arguments that are null
// are skipped, texts never), and each `clone` reads the constructor's properties through
// their getters and constructs its class with them. BitmapFilter's `clone` answers null.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "api/display-compiled/EventBodies_p.h"
#include "api/display/FilterObjects.h"
#include "api/display/GeometryObject.h"
#include "api/display/ShaderObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/Atom.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>
#include <initializer_list>

namespace ovrik::playerglobal::compiled {

using detail::constant;
using detail::stringAtomOrNull;

namespace {

// The assignments of a constructor, in order.
class Assigner {
public:
    Assigner(ScriptObject* self, MethodEnv* env)
        : m_self(self)
        , m_env(env)
        , m_toplevel(static_cast<PlayerToplevel*>(env->toplevel()))
    {
    }
    Assigner& number(const char* name, double value) { return set(name, m_env->core()->doubleToAtom(value)); }
    Assigner& unsignedInt(const char* name, uint32_t value) { return set(name, uintToAtom(m_env->core()->gc(), value)); }
    Assigner& integer(const char* name, int32_t value) { return set(name, intToAtom(m_env->core()->gc(), value)); }
    Assigner& boolean(const char* name, bool value) { return set(name, booleanAtom(value)); }
    Assigner& text(const char* name, String* value) { return set(name, stringAtomOrNull(value)); }
    // The shadow family's blur group, in the order its constructors assign it.
    Assigner& blurs(double blurX, double blurY, int32_t quality, double strength)
    {
        return number("blurX", blurX).number("blurY", blurY).integer("quality", quality).number("strength", strength);
    }
    // Skipped when null.
    Assigner& object(const char* name, ScriptObject* value) { return value ? set(name, value->atom()) : *this; }

private:
    Assigner& set(const char* name, Atom value)
    {
        m_toplevel->setPublicProperty(m_self, constant(m_env, name), value);
        return *this;
    }
    ScriptObject* m_self;
    MethodEnv* m_env;
    PlayerToplevel* m_toplevel;
};

constexpr int kMaxConstructorArguments = 12;

// A new instance of the class `classId`, constructed with the receiver's properties
// `names` read through their getters, in that order.
ScriptObject* cloneThrough(ScriptObject* self, MethodEnv* env, int32_t classId, std::initializer_list<const char*> names)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    Atom argv[kMaxConstructorArguments + 1] = {nullObjectAtom};
    int32_t count = 0;
    for (const char* name : names)
        argv[++count] = toplevel->getPublicProperty(self->atom(), constant(env, name));
    const Atom made = toplevel->getPlayerClass(classId)->construct(count, argv);
    return isObject(made) ? atomPtr<ScriptObject>(made) : nullptr;
}

} // namespace

Atom BitmapFilter_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

ScriptObject* BitmapFilter_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return nullptr;
}

Atom BlurFilter_iinit(ScriptObject* self, double blurX, double blurY, int32_t quality, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    Assigner(self, env).number("blurX", blurX).number("blurY", blurY).integer("quality", quality);
    return undefinedAtom;
}

ScriptObject* BlurFilter_clone(ScriptObject* self, MethodEnv* env)
{
    return cloneThrough(self, env, cid::BlurFilter, {"blurX", "blurY", "quality"});
}

Atom DropShadowFilter_iinit(ScriptObject* self, double distance, double angle, uint32_t color, double alpha,
                            double blurX, double blurY, double strength, int32_t quality, bool inner, bool knockout,
                            bool hideObject, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    Assigner(self, env)
        .number("distance", distance)
        .number("angle", angle)
        .unsignedInt("color", color)
        .number("alpha", alpha)
        .blurs(blurX, blurY, quality, strength)
        .boolean("inner", inner)
        .boolean("knockout", knockout)
        .boolean("hideObject", hideObject);
    return undefinedAtom;
}

ScriptObject* DropShadowFilter_clone(ScriptObject* self, MethodEnv* env)
{
    return cloneThrough(self, env, cid::DropShadowFilter,
                        {"distance", "angle", "color", "alpha", "blurX", "blurY", "strength", "quality", "inner",
                         "knockout", "hideObject"});
}

Atom GlowFilter_iinit(ScriptObject* self, uint32_t color, double alpha, double blurX, double blurY, double strength,
                      int32_t quality, bool inner, bool knockout, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    Assigner(self, env)
        .unsignedInt("color", color)
        .number("alpha", alpha)
        .blurs(blurX, blurY, quality, strength)
        .boolean("inner", inner)
        .boolean("knockout", knockout);
    return undefinedAtom;
}

ScriptObject* GlowFilter_clone(ScriptObject* self, MethodEnv* env)
{
    return cloneThrough(self, env, cid::GlowFilter,
                        {"color", "alpha", "blurX", "blurY", "strength", "quality", "inner", "knockout"});
}

Atom BevelFilter_iinit(ScriptObject* self, double distance, double angle, uint32_t highlightColor,
                       double highlightAlpha, uint32_t shadowColor, double shadowAlpha, double blurX, double blurY,
                       double strength, int32_t quality, String* type, bool knockout, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    Assigner(self, env)
        .number("distance", distance)
        .number("angle", angle)
        .unsignedInt("highlightColor", highlightColor)
        .number("highlightAlpha", highlightAlpha)
        .unsignedInt("shadowColor", shadowColor)
        .number("shadowAlpha", shadowAlpha)
        .blurs(blurX, blurY, quality, strength)
        .text("type", type)
        .boolean("knockout", knockout);
    return undefinedAtom;
}

ScriptObject* BevelFilter_clone(ScriptObject* self, MethodEnv* env)
{
    return cloneThrough(self, env, cid::BevelFilter,
                        {"distance", "angle", "highlightColor", "highlightAlpha", "shadowColor", "shadowAlpha",
                         "blurX", "blurY", "strength", "quality", "type", "knockout"});
}

namespace {

void assignGradient(ScriptObject* self, double distance, double angle, ScriptObject* colors, ScriptObject* alphas,
                    ScriptObject* ratios, double blurX, double blurY, double strength, int32_t quality, String* type,
                    bool knockout, MethodEnv* env)
{
    glue::constructSuper(env, self);
    Assigner(self, env)
        .number("distance", distance)
        .number("angle", angle)
        .object("colors", colors)
        .object("alphas", alphas)
        .object("ratios", ratios)
        .blurs(blurX, blurY, quality, strength)
        .text("type", type)
        .boolean("knockout", knockout);
}

ScriptObject* cloneGradient(ScriptObject* self, MethodEnv* env, int32_t classId)
{
    return cloneThrough(self, env, classId,
                        {"distance", "angle", "colors", "alphas", "ratios", "blurX", "blurY", "strength", "quality",
                         "type", "knockout"});
}

} // namespace

Atom GradientGlowFilter_iinit(ScriptObject* self, double distance, double angle, ScriptObject* colors,
                              ScriptObject* alphas, ScriptObject* ratios, double blurX, double blurY, double strength,
                              int32_t quality, String* type, bool knockout, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    assignGradient(self, distance, angle, colors, alphas, ratios, blurX, blurY, strength, quality, type, knockout, env);
    return undefinedAtom;
}

ScriptObject* GradientGlowFilter_clone(ScriptObject* self, MethodEnv* env)
{
    return cloneGradient(self, env, cid::GradientGlowFilter);
}

Atom GradientBevelFilter_iinit(ScriptObject* self, double distance, double angle, ScriptObject* colors,
                               ScriptObject* alphas, ScriptObject* ratios, double blurX, double blurY, double strength,
                               int32_t quality, String* type, bool knockout, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    assignGradient(self, distance, angle, colors, alphas, ratios, blurX, blurY, strength, quality, type, knockout, env);
    return undefinedAtom;
}

ScriptObject* GradientBevelFilter_clone(ScriptObject* self, MethodEnv* env)
{
    return cloneGradient(self, env, cid::GradientBevelFilter);
}

Atom ColorMatrixFilter_iinit(ScriptObject* self, ScriptObject* matrix, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    Assigner(self, env).object("matrix", matrix);
    return undefinedAtom;
}

ScriptObject* ColorMatrixFilter_clone(ScriptObject* self, MethodEnv* env)
{
    return cloneThrough(self, env, cid::ColorMatrixFilter, {"matrix"});
}

Atom ConvolutionFilter_iinit(ScriptObject* self, double matrixX, double matrixY, ScriptObject* matrix, double divisor,
                             double bias, bool preserveAlpha, bool clamp, uint32_t color, double alpha, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    Assigner(self, env)
        .number("matrixX", matrixX)
        .number("matrixY", matrixY)
        .object("matrix", matrix)
        .number("divisor", divisor)
        .number("bias", bias)
        .boolean("preserveAlpha", preserveAlpha)
        .boolean("clamp", clamp)
        .unsignedInt("color", color)
        .number("alpha", alpha);
    return undefinedAtom;
}

ScriptObject* ConvolutionFilter_clone(ScriptObject* self, MethodEnv* env)
{
    return cloneThrough(self, env, cid::ConvolutionFilter,
                        {"matrixX", "matrixY", "matrix", "divisor", "bias", "preserveAlpha", "clamp", "color", "alpha"});
}

Atom DisplacementMapFilter_iinit(ScriptObject* self, ScriptObject* mapBitmap, ScriptObject* mapPoint,
                                 uint32_t componentX, uint32_t componentY, double scaleX, double scaleY, String* mode,
                                 uint32_t color, double alpha, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    Assigner(self, env)
        .object("mapBitmap", mapBitmap)
        .object("mapPoint", mapPoint)
        .unsignedInt("componentX", componentX)
        .unsignedInt("componentY", componentY)
        .number("scaleX", scaleX)
        .number("scaleY", scaleY)
        .text("mode", mode)
        .unsignedInt("color", color)
        .number("alpha", alpha);
    return undefinedAtom;
}

ScriptObject* DisplacementMapFilter_clone(ScriptObject* self, MethodEnv* env)
{
    return cloneThrough(self, env, cid::DisplacementMapFilter,
                        {"mapBitmap", "mapPoint", "componentX", "componentY", "scaleX", "scaleY", "mode", "color",
                         "alpha"});
}

Atom ShaderFilter_iinit(ScriptObject* self, ScriptObject* shader, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    Assigner(self, env).object("shader", shader);
    return undefinedAtom;
}

namespace {

// The extension rectangle's sides as a Rectangle's left, top, right and bottom.
enum class Side { Left, Top, Right, Bottom };

RectangleObject* extensionsOf(ScriptObject* self, MethodEnv* env)
{
    aotCheckReceiver(env, self);
    return static_cast<ShaderFilterObject*>(self)->get__extendBy();
}

int32_t extension(ScriptObject* self, MethodEnv* env, Side side)
{
    CompiledMethodFrame frame(env);
    const auto& r = extensionsOf(self, env)->m_slots;
    const double value = side == Side::Left  ? r.x
                         : side == Side::Top ? r.y
                         : side == Side::Right ? r.x + r.width
                                               : r.y + r.height;
    return AvmCore::doubleToInt32(value);
}

// Moves that side of the rectangle only, then hands the rectangle back, whose setter
// checks and stores all four sides.
Atom setExtension(ScriptObject* self, int32_t value, MethodEnv* env, Side side)
{
    CompiledMethodFrame frame(env);
    RectangleObject* rectangle = extensionsOf(self, env);
    auto& r = rectangle->m_slots;
    const double v = value;
    switch (side) {
    case Side::Left:
        r.width += r.x - v;
        r.x = v;
        break;
    case Side::Top:
        r.height += r.y - v;
        r.y = v;
        break;
    case Side::Right:
        r.width = v - r.x;
        break;
    case Side::Bottom:
        r.height = v - r.y;
        break;
    }
    static_cast<ShaderFilterObject*>(self)->set__extendBy(rectangle);
    return undefinedAtom;
}

} // namespace

int32_t ShaderFilter_get_leftExtension(ScriptObject* self, MethodEnv* env) { return extension(self, env, Side::Left); }
int32_t ShaderFilter_get_topExtension(ScriptObject* self, MethodEnv* env) { return extension(self, env, Side::Top); }
int32_t ShaderFilter_get_rightExtension(ScriptObject* self, MethodEnv* env) { return extension(self, env, Side::Right); }
int32_t ShaderFilter_get_bottomExtension(ScriptObject* self, MethodEnv* env) { return extension(self, env, Side::Bottom); }

Atom ShaderFilter_set_leftExtension(ScriptObject* self, int32_t value, MethodEnv* env)
{
    return setExtension(self, value, env, Side::Left);
}

Atom ShaderFilter_set_topExtension(ScriptObject* self, int32_t value, MethodEnv* env)
{
    return setExtension(self, value, env, Side::Top);
}

Atom ShaderFilter_set_rightExtension(ScriptObject* self, int32_t value, MethodEnv* env)
{
    return setExtension(self, value, env, Side::Right);
}

Atom ShaderFilter_set_bottomExtension(ScriptObject* self, int32_t value, MethodEnv* env)
{
    return setExtension(self, value, env, Side::Bottom);
}

} // namespace ovrik::playerglobal::compiled
