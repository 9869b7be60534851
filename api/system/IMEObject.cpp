#include "api/system/IMEObject.h"

#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

namespace ovrik {

ScriptObject* IMEClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    if (!m_constructionAllowed)
        ErrorClass::throwError(vtable()->toplevel()->argumentErrorClass(), errors::kCantInstantiate,
                               ivtable->traits()->name());
    m_constructionAllowed = false;
    return new (gc(), ivtable) IMEObject(ivtable, prototype);
}

IMEObject::IMEObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    // Every toplevel of the player's classes is the player's.
    static_cast<PlayerToplevel*>(vtable->toplevel())->setImeObject(this);
}

} // namespace ovrik
