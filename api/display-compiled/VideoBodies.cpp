// The compiled constructor of Video: the display object's construction, then the `ctor`
// native with the sizes (320 x 240 by default). VideoStatus and StageVideoAvailability
// have only their generated constants.
#include "api/display-compiled/playerglobal_compiled.h"

#include "api/media/VideoObject.h"

#include "vm/core/ScriptObject.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::playerglobal::compiled {

Atom Video_iinit(ScriptObject* self, int32_t width, int32_t height, MethodEnv* env)
{
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    static_cast<VideoObject*>(self)->ctor(width, height);
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
