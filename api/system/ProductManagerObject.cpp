#include "api/system/ProductManagerObject.h"

#include "vm/core/VTable.h"

namespace ovrik {

ScriptObject* ProductManagerClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ProductManagerObject(ivtable, prototype);
}

ProductManagerObject::ProductManagerObject(VTable* vtable, ScriptObject* delegate)
    : AvmBridgeObject(vtable, delegate)
{
    recordCreationStack();
}

bool ProductManagerObject::callScriptMethod(const char*, const vello::ScriptAtom*, int32_t, ScriptObject*,
                                            vello::ScriptAtom*)
{
    return false;
}

void ProductManagerObject::ctor(String*, bool shared)
{
    m_shared = shared;
}

} // namespace ovrik
