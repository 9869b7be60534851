#include "net/localconnection/LocalConnectionObject.h"

#include "vm/core/VTable.h"

namespace ovrik {

ScriptObject* LocalConnectionClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) LocalConnectionObject(ivtable, prototype);
}

LocalConnectionObject::LocalConnectionObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
    , m_self(this)
{
    m_slots.stubProperties = nullObjectAtom;
}

LocalConnectionObject::~LocalConnectionObject()
{
    m_self = nullptr;
    // A long list is unlinked one by one rather than by a chain of destructors.
    while (m_urlHead)
        m_urlHead = std::move(m_urlHead->next);
    m_urlTail = nullptr;
    m_buffer.reset();
    m_firstFlag = false;
    m_secondFlag = false;
    m_value = nullObjectAtom;
}

} // namespace ovrik
