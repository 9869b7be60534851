// An instance of QName: a qualified name as a script value.
//
// The toplevel's E4X name helpers read the name a QName holds and make one from a
// multiname; the QName class object makes them from script values. A QName enumerates
// as two properties, "uri" and then "localName".
#pragma once

#include "vm/core/ClassClosure.h"
#include "vm/core/Multiname.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"

namespace ovrik {

class AvmCore;
class Namespace;

class QNameObject : public ScriptObject {
public:
    // A QName of `qnameClass` holding a copy of `name`.
    static QNameObject* create(ClassClosure* qnameClass, const Multiname& name)
    {
        VTable* ivtable = qnameClass->ivtable();
        return new (qnameClass->gc(), ivtable) QNameObject(ivtable, qnameClass->prototypePtr(), name);
    }
    // A QName from the name value `name`: a QName's name copied; "*" the any name in no
    // namespace; undefined the empty local name; any other value its string form in the
    // default XML namespace of the calling code.
    static QNameObject* create(ClassClosure* qnameClass, Atom name, bool attribute);
    // A QName in `ns` (none when null): the local name of a QName `name`, the empty
    // string for undefined, else the string form of `name`, with "*" the any name.
    static QNameObject* create(ClassClosure* qnameClass, Namespace* ns, Atom name, bool attribute);

    // The QName `value` is, or null.
    static QNameObject* as(Atom value);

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

    // --- Natives ---

    // The local name, "*" for the any name.
    String* get_localName() const;
    // The namespace's URI; the empty string for a set of two or more namespaces; null
    // without a namespace.
    Atom get_uri() const;

    // --- Enumeration: "uri", then "localName" ---

    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;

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
