#include "vm/builtins/XMLListObject.h"

#include "vm/builtins/E4XNode.h"
#include "vm/builtins/XMLObject.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

#include "memory/WriteBarrier.h"

namespace ovrik {

XMLListObject::XMLListObject(VTable* vtable, ScriptObject* delegate, ScriptObject* targetObject,
                             const Multiname* targetProperty, uint32_t capacity)
    : ScriptObject(vtable, delegate)
    , m_items(gc(), capacity)
{
    setTarget(targetObject, targetProperty);
}

XMLListObject::~XMLListObject()
{
    // Through the counted base's static forms: a collection may have finalised these
    // first. The item list's destructor drops its own references.
    Gelmo::RCObject::decrementRefOf(m_targetObject);
    m_targetObject = nullptr;
    Gelmo::RCObject::decrementRefOf(m_targetProperty.getName());
    if (!m_targetProperty.isNsset())
        Gelmo::RCObject::decrementRefOf(m_targetProperty.getNamespace());
    m_targetProperty = Multiname();
}

XMLListObject* XMLListObject::create(Toplevel* toplevel, ScriptObject* targetObject, const Multiname* targetProperty,
                                     uint32_t capacity)
{
    ClassClosure* listClass = toplevel->xmlListClass();
    VTable* ivtable = listClass->ivtable();
    return new (toplevel->core()->gc(), ivtable)
        XMLListObject(ivtable, listClass->prototypePtr(), targetObject, targetProperty, capacity);
}

XMLListObject* XMLListObject::as(Atom value)
{
    if (!isObject(value) || value == nullObjectAtom)
        return nullptr;
    ScriptObject* object = atomPtr<ScriptObject>(value);
    return object->traits()->builtinType() == BuiltinType::XMLList ? static_cast<XMLListObject*>(object) : nullptr;
}

void XMLListObject::setTarget(ScriptObject* targetObject, const Multiname* targetProperty)
{
    Gelmo::GC::writeBarrierRCInfer(&m_targetObject, targetObject);
    if (targetProperty == &m_targetProperty)
        return;
    m_hasTargetProperty = targetProperty != nullptr;
    m_targetProperty.copyFrom(targetProperty ? *targetProperty : Multiname());
}

ScriptObject* XMLListObject::targetObject()
{
    updateTarget();
    return m_targetObject;
}

const Multiname* XMLListObject::targetProperty()
{
    updateTarget();
    return m_hasTargetProperty ? &m_targetProperty : nullptr;
}

void XMLListObject::appendValue(Atom value)
{
    if (XMLListObject* list = as(value)) {
        if (list != this)
            setTarget(list->m_targetObject, list->m_hasTargetProperty ? &list->m_targetProperty : nullptr);
        m_targetDirty = false;
        for (uint32_t i = 0; i < list->m_items.length(); ++i)
            m_items.add(list->m_items.get(i));
        return;
    }
    if (XMLObject::as(value)) {
        m_targetDirty = true;
        m_items.add(value);
    }
}

void XMLListObject::appendNode(E4XNode* node)
{
    appendValue(XMLObject::create(toplevel(), node)->atom());
}

void XMLListObject::updateTarget()
{
    if (!m_targetDirty || m_items.isEmpty())
        return;
    m_targetDirty = false;
    XMLObject* last = xmlAt(m_items.length() - 1);
    E4XNode* node = last->node();
    E4XNode* parent = node->parent();
    XMLObject* target = XMLObject::as(m_targetObject ? m_targetObject->atom() : nullObjectAtom);
    if (!parent)
        Gelmo::GC::writeBarrierRCInfer(&m_targetObject, static_cast<ScriptObject*>(nullptr));
    else if (!target || target->node() != parent)
        Gelmo::GC::writeBarrierRCInfer(&m_targetObject, static_cast<ScriptObject*>(XMLObject::create(toplevel(), parent)));
    Multiname name;
    if (node->kind() != kProcessingInstructionNode && node->qualifiedName(core()->findPublicNamespace(), name)) {
        m_hasTargetProperty = true;
        m_targetProperty.copyFrom(name);
    }
}

XMLObject* XMLListObject::xmlAt(uint32_t index) const
{
    return index < m_items.length() ? XMLObject::as(m_items.get(index)) : nullptr;
}

XMLListObject* XMLListObject::deepCopyList() const
{
    auto* self = const_cast<XMLListObject*>(this);
    self->updateTarget();
    XMLListObject* copy = create(toplevel(), m_targetObject, m_hasTargetProperty ? &m_targetProperty : nullptr,
                                 m_items.length());
    for (uint32_t i = 0; i < m_items.length(); ++i)
        copy->m_items.add(xmlAt(i)->deepCopyObject()->atom());
    return copy;
}

bool XMLListObject::equalsValue(Atom value) const
{
    AvmCore* core = this->core();
    const uint32_t count = m_items.length();
    if (value == undefinedAtom && count == 0)
        return true;
    if (XMLListObject* other = as(value)) {
        if (other->length() != count)
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            const Atom mine = m_items.get(i);
            const Atom theirs = other->m_items.get(i);
            if (mine != theirs && core->equals(mine, theirs) != trueAtom)
                return false;
        }
        return true;
    }
    return count == 1 && core->equals(m_items.get(0), value) == trueAtom;
}

Atom XMLListObject::getUintProperty(uint32_t index) const
{
    XMLObject* item = xmlAt(index);
    return item ? item->atom() : undefinedAtom;
}

bool XMLListObject::hasUintProperty(uint32_t index) const
{
    return index < m_items.length();
}

Atom XMLListObject::nextName(int32_t index)
{
    if (index <= 0 || uint32_t(index) > m_items.length())
        return nullStringAtom;
    return stringAtom(core()->internUint32(uint32_t(index - 1)));
}

Atom XMLListObject::nextValue(int32_t index)
{
    if (index <= 0 || uint32_t(index) > m_items.length())
        return undefinedAtom;
    return m_items.get(uint32_t(index - 1));
}

int32_t XMLListObject::nextNameIndex(int32_t index)
{
    return uint32_t(index) < m_items.length() ? index + 1 : 0;
}

} // namespace ovrik
