#include "api/net/URLLoaderObject.h"

#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"

#include "api/display-compiled/playerglobal_ids.h"

namespace ovrik {

ScriptObject* URLLoaderClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    auto* const made = new (gc(), ivtable) URLLoaderObject(ivtable, prototype);
    made->recordCreationStack();
    return made;
}

URLLoaderObject::~URLLoaderObject()
{
    namespace slot = playerglobal::slot;
    // At the collector's own end the type's slot bindings may already be finalised, and
    // rebuilding them would reach the ended core; the dying object's slots are cleared
    // with it then.
    if (gc()->isDestroying())
        return;
    storeSlotAtom(this, slot::URLLoader_stream - 1, nullObjectAtom);
    storeSlotAtom(this, slot::URLLoader_dataFormat - 1, nullObjectAtom);
    storeSlotAtom(this, slot::URLLoader_data - 1, nullObjectAtom);
}

} // namespace ovrik
