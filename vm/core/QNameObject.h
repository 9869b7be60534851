// An instance of QName, as the toplevel's E4X name helpers read and make it.
//
// The built-in classes own the rest of the class (its constructors from script values,
// its natives); the helpers only read the name a QName holds and make one from a
// multiname.
#pragma once

#include "vm/core/ClassClosure.h"
#include "vm/core/Multiname.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"

namespace ovrik {

class QNameObject : public ScriptObject {
public:
    // A QName of `qnameClass` holding a copy of `name`.
    static QNameObject* create(ClassClosure* qnameClass, const Multiname& name)
    {
        VTable* ivtable = qnameClass->ivtable();
        return new (qnameClass->gc(), ivtable) QNameObject(ivtable, qnameClass->prototypePtr(), name);
    }
    ~QNameObject() override
    {
        // Through the counted base's static forms: when a collection finalises, the name
        // and the namespace may have been destroyed before this object.
        Gelmo::RCObject::decrementRefOf(m_name.getName());
        if (!m_name.isNsset())
            Gelmo::RCObject::decrementRefOf(m_name.getNamespace());
        m_name = Multiname();
    }

    // The local name (null for the any name), the namespace (null for any namespace) and
    // the attribute flag.
    const Multiname& getMultiname() const { return m_name; }

protected:
    QNameObject(VTable* vtable, ScriptObject* delegate, const Multiname& name)
        : ScriptObject(vtable, delegate)
    {
        m_name.copyFrom(name);
    }

private:
    Multiname m_name;
};

} // namespace ovrik
