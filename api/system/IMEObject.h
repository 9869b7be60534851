// The native half of vello.system.IME. The input method is out of movies' reach here, so
// the class is ActionScript stubs; what is native is the one-shot permission that lets
// the player (System.ime) make the single instance, and the instance's record as the
// toplevel's IME object.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "vm/core/ClassClosure.h"

namespace ovrik {

class IMEClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;

    // Without the permission ArgumentError CantInstantiate naming the class; with it the
    // permission is used up and an IMEObject made.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // The compiled `constructOK` setter's store: true allows one construction.
    void setConstructionAllowed(bool allowed) { m_constructionAllowed = allowed; }
    bool constructionAllowed() const { return m_constructionAllowed; }

private:
    bool m_constructionAllowed = false;
};

class IMEObject : public EventDispatcherObject {
public:
    // Records itself as its toplevel's IME object.
    IMEObject(VTable* vtable, ScriptObject* delegate);
};

} // namespace ovrik
