// The compiled members of BitmapData and Bitmap: the constructors, which hand their
// arguments to the natives, `rect` (through the width and height getters a subclass may
// override), and the vector methods, which clip their rectangle to `rect` and check the
// vector before the natives touch a pixel.
#include "api/display-compiled/playerglobal_compiled.h"

#include "api/display/BitmapDataObject.h"
#include "api/display/BitmapObject.h"
#include "api/display/GeometryObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>

namespace ovrik::playerglobal::compiled {

using glue::constructSuper;

namespace {

PlayerToplevel* toplevelOf(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

[[noreturn]] void throwNull(MethodEnv* env, const char* name)
{
    Toplevel* const toplevel = env->toplevel();
    ErrorClass::throwError(toplevel->typeErrorClass(), errors::kNullArgument,
                           toplevel->core()->internConstantString(name));
}

// `this.rect.intersection(rect)`, read before the argument is checked.
struct ClippedBlock {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

ClippedBlock clipToBitmap(MethodEnv* env, ScriptObject* bounds, ScriptObject* rect)
{
    PlayerToplevel* const toplevel = toplevelOf(env);
    const Atom clipped = toplevel->callPublicMethod(bounds->atom(), toplevel->core()->internConstantString("intersection"),
                                                    "o", rect);
    aotCheckReceiver(env, isObject(clipped) ? atomPtr<ScriptObject>(clipped) : nullptr);
    const slots::Rectangle_instance& r = static_cast<RectangleObject*>(atomPtr<ScriptObject>(clipped))->m_slots;
    return ClippedBlock{AvmCore::doubleToInt32(r.x), AvmCore::doubleToInt32(r.y), AvmCore::doubleToInt32(r.width),
                        AvmCore::doubleToInt32(r.height)};
}

} // namespace

Atom BitmapData_iinit(ScriptObject* self, int32_t width, int32_t height, bool transparent, uint32_t fillColor,
                      MethodEnv* env)
{
    constructSuper(env, self);
    static_cast<BitmapDataObject*>(self)->ctor(width, height, transparent, fillColor);
    return undefinedAtom;
}

ScriptObject* BitmapData_get_rect(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    PlayerToplevel* const toplevel = toplevelOf(env);
    AvmCore* const core = toplevel->core();
    const int32_t width = AvmCore::toInt32(toplevel->getPublicProperty(self->atom(), core->internConstantString("width")));
    const int32_t height =
        AvmCore::toInt32(toplevel->getPublicProperty(self->atom(), core->internConstantString("height")));
    return toplevel->createRectangle(0, 0, width, height);
}

ScriptObject* BitmapData_getVector(ScriptObject* self, ScriptObject* rect, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ScriptObject* const bounds = BitmapData_get_rect(self, env);
    if (!rect)
        throwNull(env, "rect");
    const ClippedBlock block = clipToBitmap(env, bounds, rect);
    const double count = double(block.width) * double(block.height);
    UIntVectorObject* const vector = UIntVectorClass::of(env->toplevel())->newVector(uint32_t(count));
    static_cast<BitmapDataObject*>(self)->_getVector(vector, block.x, block.y, block.width, block.height);
    return vector;
}

Atom BitmapData_setVector(ScriptObject* self, ScriptObject* rect, ScriptObject* inputVector, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ScriptObject* const bounds = BitmapData_get_rect(self, env);
    if (!rect)
        throwNull(env, "rect");
    if (!inputVector)
        throwNull(env, "inputVector");
    const ClippedBlock block = clipToBitmap(env, bounds, rect);
    const double count = double(block.width) * double(block.height);
    const uint32_t length = static_cast<UIntVectorObject*>(inputVector)->length();
    if (double(length) < count) {
        AvmCore* const core = env->core();
        env->toplevel()->throwRangeErrorWithArgs(errors::kIndexOutOfRange, core->doubleToString(count - 1),
                                                 core->doubleToString(length));
    }
    static_cast<BitmapDataObject*>(self)->_setVector(inputVector, block.x, block.y, block.width, block.height);
    return undefinedAtom;
}

Atom Bitmap_iinit(ScriptObject* self, ScriptObject* bitmapData, String* pixelSnapping, bool smoothing, MethodEnv* env)
{
    constructSuper(env, self);
    auto* bitmap = static_cast<BitmapObject*>(self);
    bitmap->constructBitmap();
    bitmap->ctor(static_cast<BitmapDataObject*>(bitmapData), pixelSnapping, smoothing);
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
