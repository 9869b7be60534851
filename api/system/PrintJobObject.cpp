#include "api/system/PrintJobObject.h"

#include "vm/core/VTable.h"

namespace ovrik {

ScriptObject* PrintJobClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) PrintJobObject(ivtable, prototype);
}

PrintJobObject::PrintJobObject(VTable* vtable, ScriptObject* delegate)
    : AvmBridgeObject(vtable, delegate)
{
    m_slots.stubProperties = nullObjectAtom;
}

} // namespace ovrik
