// The compiled members of DisplayObject: hitTestObject and hitTestPoint ask the object's
// native hit test, for the overlap of the two objects' bounds or for a point.
#include "api/display-compiled/playerglobal_compiled.h"

#include "api/display/DisplayObject.h"

#include "vm/core/ScriptObject.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"

namespace ovrik::playerglobal::compiled {

bool DisplayObject_hitTestObject(ScriptObject* self, ScriptObject* obj, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    // The argument is typed DisplayObject: it is one or null.
    return static_cast<DisplayObject*>(self)->_hitTest(false, 0, 0, false, static_cast<DisplayObject*>(obj));
}

bool DisplayObject_hitTestPoint(ScriptObject* self, double x, double y, bool shapeFlag, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return static_cast<DisplayObject*>(self)->_hitTest(true, x, y, shapeFlag, nullptr);
}

} // namespace ovrik::playerglobal::compiled
