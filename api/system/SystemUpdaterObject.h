// The native half of vello.system.SystemUpdater. This system cannot update its runtime:
// `_update` tells the updater's "status" listeners "DRM.UpdateFailedNotSupported" at
// level "error" (reported as an unhandled event when none listens) and answers false;
// `_cancel` has no request to end.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"
#include "api/events/EventDispatcherObject.h"

#include "memory/RCObject.h"
#include "memory/WriteBarrier.h"
#include "vm/core/ClassClosure.h"

namespace ovrik {

class ProductManagerObject;
class String;

class SystemUpdaterClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;

    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class SystemUpdaterObject : public EventDispatcherObject {
public:
    SystemUpdaterObject(VTable* vtable, ScriptObject* delegate);
    ~SystemUpdaterObject() override;

    // The arguments are not examined: no request can be made here.
    bool _update(String* type, ProductManagerObject* manager);
    void _cancel(bool, ProductManagerObject*) {}

    // The update kind ("system") and the service ("drm") a request would name, and the
    // request's handle, which stays null: no request is ever made here.
    String* updateKind() const { return m_updateKind; }
    String* service() const { return m_service; }
    Gelmo::RCObject* request() const { return m_request; }

    playerglobal::slots::SystemUpdater_instance m_slots;

private:
    String* m_updateKind;
    String* m_service;
    Gelmo::WriteBarrierRC<Gelmo::RCObject> m_request;
};

} // namespace ovrik
