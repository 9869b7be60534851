// The compiled half of vello.ui: Keyboard's class initialiser, which stores the key
// constants and makes CharCodeStrings, the 72 key names in order. The rest of the
// input classes is native (api/events).
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>

namespace ovrik::playerglobal::compiled {

Atom Keyboard_cinit(ScriptObject* self, MethodEnv* env)
{
    // The key names ("Up" ... "ModeSw", not the private-use key strings) are declared in
    // a row, KEYNAME_UPARROW first.
    constexpr uint32_t kFirst = slot::Keyboard_static_KEYNAME_UPARROW;
    constexpr uint32_t kLast = slot::Keyboard_static_KEYNAME_MODESWITCH;
    static_assert(kLast - kFirst + 1 == 72, "the 72 key names are consecutive slots");
    CompiledMethodFrame frame(env);
    glue::initSlots(env, self);
    ArrayObject* const strings = static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArray();
    for (uint32_t id = kFirst; id <= kLast; ++id) {
        const Atom string = getSlotAtom(self, id - 1);
        strings->push(&string, 1);
    }
    storeSlotAtom(self, slot::Keyboard_static_CharCodeStrings - 1, strings->atom());
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
