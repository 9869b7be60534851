#include "api/system/SystemUpdaterObject.h"

#include "vm/core/AvmCore.h"
#include "vm/core/VTable.h"

namespace ovrik {

ScriptObject* SystemUpdaterClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) SystemUpdaterObject(ivtable, prototype);
}

SystemUpdaterObject::SystemUpdaterObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
    , m_updateKind(core()->internConstantString("system"))
    , m_service(core()->internConstantString("drm"))
{
}

SystemUpdaterObject::~SystemUpdaterObject()
{
    m_request.clear();
}

bool SystemUpdaterObject::_update(String*, ProductManagerObject*)
{
    dispatchStatusEvent(core()->internConstantString("status"), false, false, "DRM.UpdateFailedNotSupported", "error");
    return false;
}

} // namespace ovrik
