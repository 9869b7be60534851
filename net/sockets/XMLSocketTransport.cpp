#include "net/sockets/XMLSocketTransport.h"

#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"

#include "api/display-compiled/playerglobal_ids.h"

namespace ovrik {

ScriptObject* XMLSocketClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    auto* const made = new (gc(), ivtable) XMLSocketObject(ivtable, prototype);
    made->recordCreationStack();
    return made;
}

XMLSocketObject::~XMLSocketObject()
{
    namespace slot = playerglobal::slot;
    storeSlotAtom(this, slot::XMLSocket__rcvBuffer - 1, nullObjectAtom);
    storeSlotAtom(this, slot::XMLSocket__internalSocket - 1, nullObjectAtom);
}

} // namespace ovrik
