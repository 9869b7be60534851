#include "vm/core/QNameObject.h"

#include "vm/core/AvmCore.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/Namespace.h"
#include "vm/core/NamespaceSet.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"

namespace ovrik {

namespace {

// The interned string form of `name`, null for "*" (the any name).
String* localNameOf(AvmCore* core, Atom name)
{
    String* text = core->atomToString(name);
    if (text->length() == 1 && text->charCodeAt(0) == u'*')
        return nullptr;
    return core->internString(text);
}

} // namespace

QNameObject* QNameObject::as(Atom value)
{
    if (!isObject(value))
        return nullptr;
    ScriptObject* object = atomPtr<ScriptObject>(value);
    for (const Traits* t = object->traits(); t; t = t->base()) {
        if (t->builtinType() == BuiltinType::QName)
            return static_cast<QNameObject*>(object);
    }
    return nullptr;
}

QNameObject* QNameObject::create(ClassClosure* qnameClass, Atom name, bool attribute)
{
    if (QNameObject* qname = as(name))
        return create(qnameClass, qname->getMultiname());
    AvmCore* core = qnameClass->core();
    Multiname result;
    if (name == undefinedAtom) {
        result.setName(core->constants().empty);
    } else {
        result.setName(localNameOf(core, name));
    }
    if (result.getName()) {
        // The default namespace in the form the calling code's API version sees.
        Namespace* ns = qnameClass->toplevel()->getDefaultNamespace();
        const std::optional<ApiMask> api =
            MethodFrame::callingApiMask(core->currentMethodFrame(), core->methodEnvQueries());
        result.setNamespace(core->getVersionedNamespace(ns, api ? *api : core->currentApiMask()));
        result.setQualified(true);
    }
    result.setAttr(attribute);
    return create(qnameClass, result);
}

QNameObject* QNameObject::create(ClassClosure* qnameClass, Namespace* ns, Atom name, bool attribute)
{
    AvmCore* core = qnameClass->core();
    Multiname result;
    if (QNameObject* qname = as(name))
        result.setName(qname->getMultiname().getName());
    else if (name == undefinedAtom)
        result.setName(core->constants().empty);
    else
        result.setName(localNameOf(core, name));
    if (ns) {
        result.setNamespace(core->internNamespace(ns));
        result.setQualified(true);
    }
    result.setAttr(attribute);
    return create(qnameClass, result);
}

String* QNameObject::get_localName() const
{
    return m_name.getName() ? m_name.getName() : core()->constants().asterisk;
}

Atom QNameObject::get_uri() const
{
    if (m_name.isNsset()) {
        const NamespaceSet* set = m_name.getNsset();
        return stringAtom(set->count() == 1 ? set->namespaceAt(0)->getURI() : core()->constants().empty);
    }
    return m_name.getNamespace() ? stringAtom(m_name.getNamespace()->getURI()) : nullObjectAtom;
}

Atom QNameObject::nextName(int32_t index)
{
    if (index == 1)
        return stringAtom(core()->constants().uri);
    if (index == 2)
        return stringAtom(core()->constants().localName);
    return nullObjectAtom;
}

Atom QNameObject::nextValue(int32_t index)
{
    if (index == 1)
        return get_uri();
    if (index == 2)
        return stringAtom(get_localName());
    return undefinedAtom;
}

int32_t QNameObject::nextNameIndex(int32_t index)
{
    return index == 0 || index == 1 ? index + 1 : 0;
}

} // namespace ovrik
