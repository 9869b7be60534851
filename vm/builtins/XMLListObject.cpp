#include "vm/builtins/XMLListObject.h"

#include "vm/builtins/E4XNode.h"
#include "vm/builtins/XMLClass.h"
#include "vm/builtins/XMLObject.h"
#include "vm/builtins/XMLSerializer.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

#include "memory/GC.h"
#include "memory/WriteBarrier.h"

#include <unordered_set>

namespace ovrik {

namespace {

// The value of an index name: not an attribute, not the wildcard, a decimal array index.
bool indexName(const Multiname* name, uint32_t& index)
{
    return !name->isAttr() && name->getName() && name->getName()->parseArrayIndex(index);
}

// The position of `node` among its parent's children, by identity.
bool positionInParent(const E4XNode* node, uint32_t& position)
{
    const E4XNode* parent = node->parent();
    if (!parent)
        return false;
    for (uint32_t k = 0, n = parent->childCount(); k < n; ++k) {
        if (parent->childAt(k) == node) {
            position = k;
            return true;
        }
    }
    return false;
}

bool isTextOrAttribute(const E4XNode* node)
{
    return node->kind() == kTextNode || node->kind() == kAttributeNode;
}

// The single namespace of a name: its own, the first member of a set, or null.
Namespace* firstNamespace(const Multiname& name)
{
    return name.namespaceCount() > 0 ? name.namespaceAt(0) : nullptr;
}

} // namespace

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
    if (!isObject(value))
        return nullptr;
    ScriptObject* object = atomPtr<ScriptObject>(value);
    return object->traits()->builtinType() == BuiltinType::XMLList ? static_cast<XMLListObject*>(object) : nullptr;
}

void XMLListObject::setTargetObject(ScriptObject* targetObject)
{
    Gelmo::GC::writeBarrierRCInfer(&m_targetObject, targetObject);
}

void XMLListObject::setTarget(ScriptObject* targetObject, const Multiname* targetProperty)
{
    setTargetObject(targetObject);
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
    return ownTargetProperty();
}

void XMLListObject::appendValue(Atom value)
{
    if (XMLListObject* list = as(value)) {
        if (list != this)
            setTarget(list->m_targetObject, list->ownTargetProperty());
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
        setTargetObject(nullptr);
    else if (!target || target->node() != parent)
        setTargetObject(XMLObject::create(toplevel(), parent));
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

Atom XMLListObject::resolveValue()
{
    if (length() > 0)
        return atom();
    Toplevel* toplevel = this->toplevel();
    core()->stackCheck(toplevel);
    updateTarget();
    if (!m_targetObject || targetIsAttribute() || targetIsWildcard())
        return nullObjectAtom;
    Atom base = nullObjectAtom;
    if (XMLObject::as(m_targetObject->atom()))
        base = m_targetObject->atom();
    else if (XMLListObject* list = as(m_targetObject->atom()))
        base = list->resolveValue();
    if (!isObject(base))
        return nullObjectAtom;
    ScriptObject* place = atomPtr<ScriptObject>(base);
    XMLListObject* target = as(place->getMultinameProperty(&m_targetProperty));
    if (!target)
        return nullObjectAtom;
    if (target->length() > 0)
        return target->atom();
    XMLListObject* baseList = as(base);
    if (baseList && baseList->length() > 1)
        toplevel->throwTypeError(errors::kXmlAssignmentToMultiItemList);
    place->setMultinameProperty(&m_targetProperty, stringAtom(core()->constants().empty));
    return place->getMultinameProperty(&m_targetProperty);
}

XMLListObject* XMLListObject::deepCopyList() const
{
    auto* self = const_cast<XMLListObject*>(this);
    self->updateTarget();
    XMLListObject* copy = create(toplevel(), m_targetObject, ownTargetProperty(), m_items.length());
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

void XMLListObject::serialize(XMLSerializer& serializer) const
{
    bool first = true;
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        XMLObject* item = xmlAt(i);
        if (!item)
            continue;
        if (!first)
            serializer.writeLineFeed();
        first = false;
        XMLNamespaceList ancestors(gc(), XMLSerializer::kAncestorCapacity);
        serializer.serializeXML(item->node(), item->publicNamespace(), ancestors, 0);
    }
}

// --- Virtual operations ---

uint64_t XMLListObject::bytesUsed() const
{
    uint64_t total = ScriptObject::bytesUsed() + sizeof(uintptr_t) + uint64_t(m_items.capacity()) * sizeof(Atom);
    // A tree that several items share is counted once, with the first of them.
    std::unordered_set<const E4XNode*> roots;
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        const XMLObject* item = xmlAt(i);
        const E4XNode* root = item->node();
        while (root->parent())
            root = root->parent();
        total += roots.insert(root).second ? item->bytesUsed() : item->ScriptObject::bytesUsed();
    }
    return total;
}

Atom XMLListObject::getDescendants(const Multiname* name) const
{
    XMLListObject* result = create(toplevel(), nullptr, nullptr);
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        XMLObject* item = xmlAt(i);
        if (item->node()->kind() != kElementNode)
            continue;
        const Atom below = item->getDescendants(name);
        XMLListObject* list = as(below);
        if (list && list->length() > 0)
            result->appendValue(below);
    }
    return result->atom();
}

Atom XMLListObject::callProperty(const Multiname* name, int32_t argc, Atom* argv)
{
    ScriptObject* prototype = getDelegate();
    Atom f = prototype ? prototype->getMultinameProperty(name) : undefinedAtom;
    if (f == undefinedAtom) {
        f = getMultinameProperty(name);
        // A list of one answers the methods of its item.
        XMLListObject* list = as(f);
        if (list && list->length() == 0 && length() == 1)
            return xmlAt(0)->callProperty(name, argc, argv);
    }
    if (!isObject(f))
        toplevel()->throwTypeErrorWithName(errors::kNotAFunction, "value");
    argv[0] = atom();
    return atomPtr<ScriptObject>(f)->call(argc, argv);
}

Atom XMLListObject::getAtomProperty(Atom name) const
{
    Multiname m;
    toplevel()->toXMLName(name, m);
    return getMultinameProperty(&m);
}

void XMLListObject::setAtomProperty(Atom name, Atom value)
{
    Multiname m;
    toplevel()->toXMLName(name, m);
    setMultinameProperty(&m, value);
}

bool XMLListObject::deleteAtomProperty(Atom name)
{
    Multiname m;
    toplevel()->toXMLName(name, m);
    return deleteMultinameProperty(&m);
}

bool XMLListObject::hasAtomProperty(Atom name) const
{
    Multiname m;
    toplevel()->toXMLName(name, m);
    return hasMultinameProperty(&m);
}

Atom XMLListObject::getMultinameProperty(const Multiname* name) const
{
    uint32_t index = 0;
    if (indexName(name, index))
        return getUintProperty(index);
    XMLListObject* result = create(toplevel(), const_cast<XMLListObject*>(this), name);
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        XMLObject* item = xmlAt(i);
        if (item->node()->kind() != kElementNode)
            continue;
        const Atom r = item->getMultinameProperty(name);
        XMLListObject* list = as(r);
        XMLObject* xml = XMLObject::as(r);
        if ((list && list->length() > 0) || (xml && xml->node()->length() != 0))
            result->appendValue(r);
    }
    return result->atom();
}

void XMLListObject::setMultinameProperty(const Multiname* name, Atom value)
{
    uint32_t index = 0;
    if (indexName(name, index)) {
        setUintProperty(index, value);
        return;
    }
    if (length() > 1)
        toplevel()->throwTypeError(errors::kXmlAssignmentToMultiItemList);
    if (length() == 0) {
        const Atom r = resolveValue();
        if (isNullOrUndefined(r))
            return;
        XMLObject* xml = XMLObject::as(r);
        XMLListObject* list = as(r);
        if ((xml && xml->node()->length() != 1) || (list && list->length() != 1))
            return;
        appendValue(r);
        if (length() == 0)
            return;
    }
    xmlAt(0)->setMultinameProperty(name, value);
}

bool XMLListObject::deleteMultinameProperty(const Multiname* name)
{
    uint32_t index = 0;
    if (indexName(name, index))
        return delUintProperty(index);
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        XMLObject* item = xmlAt(i);
        if (item->node()->kind() == kElementNode)
            item->deleteMultinameProperty(name);
    }
    return true;
}

bool XMLListObject::hasMultinameProperty(const Multiname* name) const
{
    uint32_t index = 0;
    if (indexName(name, index))
        return index < length();
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        XMLObject* item = xmlAt(i);
        if (item->node()->kind() == kElementNode && item->hasMultinameProperty(name))
            return true;
    }
    return false;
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

bool XMLListObject::createItem(Atom target, Atom value)
{
    AvmCore* core = this->core();
    Gelmo::GC* gc = this->gc();
    if (XMLListObject* list = as(target)) {
        if (list->length() != 1)
            return false;
        target = list->xmlAt(0)->atom();
    }
    XMLObject* r = XMLObject::as(target);
    if (r && r->node()->kind() != kElementNode)
        return false;
    auto* parent = r ? static_cast<ElementE4XNode*>(r->node()) : nullptr;

    XMLObject* valueXML = XMLObject::as(value);
    E4XNode* y = nullptr;
    if (targetIsAttribute()) {
        if (!r)
            return false;
        XMLListObject* existing = as(r->getMultinameProperty(&m_targetProperty));
        if (existing && existing->length() > 0)
            return false;
        y = AttributeE4XNode::create(gc, parent, core->constants().empty);
        String* local = m_targetProperty.getName();
        y->setQualifiedName(core, local, firstNamespace(m_targetProperty));
        r->notifyChange(core->constants().attributeAdded, local ? stringAtom(local) : nullStringAtom, undefinedAtom);
    } else {
        if (targetIsWildcard() || (valueXML && isTextOrAttribute(valueXML->node()))) {
            y = TextE4XNode::create(gc, parent, core->constants().empty);
        } else {
            y = ElementE4XNode::create(gc, parent);
            y->setQualifiedName(core, m_targetProperty.getName(), firstNamespace(m_targetProperty));
        }
        if (parent) {
            // After the node of the last item, or last when it is not among the children.
            const uint32_t n = parent->childCount();
            uint32_t k = n;
            if (length() > 0 && n > 0) {
                const E4XNode* lastNode = xmlAt(length() - 1)->node();
                uint32_t j = 0;
                while (j < n - 1 && parent->childAt(j) != lastNode)
                    ++j;
                k = j + 1;
            }
            parent->insertChildAt(k, y);
        }
        Multiname valueName;
        if (valueXML && valueXML->node()->qualifiedName(valueXML->publicNamespace(), valueName)) {
            y->setQualifiedName(core, valueName.getName(), valueName.getNamespace());
        } else if (XMLListObject* valueList = as(value)) {
            if (!valueList->targetIsWildcard())
                y->setQualifiedName(core, valueList->m_targetProperty.getName(),
                                    firstNamespace(valueList->m_targetProperty));
        }
    }
    appendNode(y);
    return true;
}

void XMLListObject::setUintProperty(uint32_t index, Atom value)
{
    AvmCore* core = this->core();
    Toplevel* toplevel = this->toplevel();
    updateTarget();
    Atom r = nullObjectAtom;
    if (m_targetObject) {
        const Atom target = m_targetObject->atom();
        if (XMLObject::as(target))
            r = target;
        else if (XMLListObject* list = as(target))
            r = list->resolveValue();
        else
            return;
        if (isNull(r))
            return;
    }

    if (index >= length()) {
        if (!createItem(r, value))
            return;
        index = length() - 1;
    }

    // Text and attribute values go in by their string forms.
    XMLListObject* valueList = as(value);
    XMLObject* valueXML = XMLObject::as(value);
    const bool keep = (valueList && (valueList->length() != 1 || !isTextOrAttribute(valueList->xmlAt(0)->node()))) ||
                      (valueXML && !isTextOrAttribute(valueXML->node()));
    if (!keep) {
        value = stringAtom(core->atomToString(value));
        valueList = nullptr;
        valueXML = nullptr;
    }

    XMLObject* item = xmlAt(index);
    E4XNode* const node = item->node();
    const uint32_t kind = node->kind();
    if (kind == kAttributeNode) {
        XMLObject* p = item->parentXML();
        if (!p)
            return;
        Multiname z;
        node->qualifiedName(item->publicNamespace(), z);
        p->setMultinameProperty(&z, value);
        XMLListObject* attributes = as(p->getMultinameProperty(&z));
        if (attributes && attributes->length() > 0)
            m_items.set(index, attributes->xmlAt(0)->atom());
        return;
    }

    if (valueList) {
        // One item replaced by several: in the tree, and in this list.
        XMLListObject* c = create(toplevel, nullptr, nullptr, valueList->length());
        for (uint32_t i = 0; i < valueList->length(); ++i)
            c->m_items.add(valueList->m_items.get(i));
        ElementE4XNode* q = node->parent();
        uint32_t k = 0;
        if (q && positionInParent(node, k))
            q->replaceValueAt(core, toplevel, k, c->atom(), 0);
        m_items.removeAt(index);
        for (uint32_t i = 0; i < c->length(); ++i)
            m_items.insertAt(index + i, c->m_items.get(i));
        if (q && XMLObject::isWatched(q)) {
            XMLObject* owner = XMLObject::create(toplevel, q);
            for (uint32_t i = 0; i < c->length(); ++i) {
                XMLObject* entry = c->xmlAt(i);
                if (entry->node()->parent() != q)
                    continue;
                if (i == 0) {
                    if (entry->node() != node)
                        owner->notifyChildChange(core->constants().nodeChanged, entry->atom(), node);
                } else {
                    owner->notifyChildChange(core->constants().nodeAdded, entry->atom(), nullptr);
                }
            }
        }
        return;
    }

    if (valueXML || kind != kElementNode) {
        ElementE4XNode* q = node->parent();
        uint32_t k = 0;
        if (q && positionInParent(node, k)) {
            q->replaceValueAt(core, toplevel, k, value, 0);
            valueXML = XMLObject::create(toplevel, q->childAt(k));
            if (XMLObject::isWatched(q))
                XMLObject::create(toplevel, q)->notifyChildChange(core->constants().nodeAdded, valueXML->atom(),
                                                                   nullptr);
        }
        if (!valueXML)
            valueXML = static_cast<XMLClass*>(toplevel->xmlClass())->ToXML(value);
        m_items.set(index, valueXML->atom());
        return;
    }

    // An element item and a value that is no XML: the item's children become it.
    const Multiname anyChild{};
    item->setMultinameProperty(&anyChild, value);
}

bool XMLListObject::delUintProperty(uint32_t index)
{
    if (index >= length())
        return true;
    XMLObject* x = xmlAt(index);
    if (XMLObject* p = x->parentXML()) {
        E4XNode* node = x->node();
        if (node->kind() == kAttributeNode) {
            Multiname name;
            node->qualifiedName(x->publicNamespace(), name);
            p->deleteMultinameProperty(&name);
        } else {
            uint32_t k = 0;
            if (positionInParent(node, k)) {
                node->setParent(nullptr);
                p->node()->removeChildAt(k);
                if (node->kind() == kElementNode && XMLObject::isWatched(p->node()))
                    p->notifyChildChange(core()->constants().nodeRemoved, XMLObject::create(toplevel(), node)->atom(),
                                         nullptr);
            }
        }
    }
    m_items.removeAt(index);
    return true;
}

Atom XMLListObject::toString()
{
    return stringAtom(stringForm());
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
