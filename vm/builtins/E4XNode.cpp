#include "vm/builtins/E4XNode.h"

#include "vm/builtins/XMLTokenizer.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/NamespaceTable.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"

#include "memory/WriteBarrier.h"

#include <vector>

namespace ovrik {

namespace {

constexpr Gelmo::GCAllocFlags kNodeFlags = Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers;

bool isEmptyStringAtom(Atom atom)
{
    return isString(atom) && atomPtr<String>(atom)->isEmpty();
}

uint64_t stringBytes(const String* s)
{
    return s ? sizeof(String) + uint64_t(s->length()) * (s->isWide() ? 2 : 1) : 0;
}

uint64_t namespaceBytes(const Namespace* ns)
{
    if (!ns)
        return 0;
    uint64_t bytes = ns->bytesUsed() + stringBytes(ns->getURI());
    if (isString(ns->getPrefix()))
        bytes += stringBytes(atomPtr<String>(ns->getPrefix()));
    return bytes;
}

// Tag attributes are Strings, so the namespace constructor never asks for more.
class StringValues final : public NamespaceValueReader {
public:
    explicit StringValues(AvmCore* core)
        : m_core(core)
    {
    }
    String* qnameUri(Atom) override { return nullptr; }
    String* valueToString(Atom value) override { return m_core->atomToString(value); }

private:
    AvmCore* m_core;
};

// What an attribute name of a start tag declares.
enum class Declaration { None, Default, Prefixed };

Declaration declarationOf(const String* name)
{
    // "xmlns" in any letter case, alone or followed by ":".
    if (name->length() < 5 || !name->matchesLatin1IgnoreCase("xmlns", 5, 0))
        return Declaration::None;
    if (name->length() == 5)
        return Declaration::Default;
    return name->charCodeAt(5) == u':' ? Declaration::Prefixed : Declaration::None;
}

thread_local E4XSeams* t_seams = nullptr;

} // namespace

// --- Seams ---

E4XSeams::ValueKind E4XSeams::classify(Toplevel*, Atom)
{
    return ValueKind::Other;
}

E4XNode* E4XSeams::xmlNode(Atom)
{
    return nullptr;
}

uint32_t E4XSeams::xmlListLength(Atom)
{
    return 0;
}

E4XNode* E4XSeams::xmlListNode(Atom, uint32_t)
{
    return nullptr;
}

void E4XSeams::notifyChange(Toplevel*, E4XNode*, String*, Atom, Atom)
{
}

bool E4XSeams::ignoreComments(Toplevel*)
{
    return true;
}

bool E4XSeams::ignoreProcessingInstructions(Toplevel*)
{
    return true;
}

E4XSeams& E4XSeams::current()
{
    static E4XSeams defaults;
    return t_seams ? *t_seams : defaults;
}

E4XSeams* E4XSeams::install(E4XSeams* seams)
{
    E4XSeams* const previous = t_seams;
    t_seams = seams;
    return previous;
}

// --- NodeNameRecord ---

NodeNameRecord* NodeNameRecord::create(Gelmo::GC* gc, String* localName, Namespace* ns, ScriptObject* notifier)
{
    NodeNameRecord* record = new (gc, kNodeFlags) NodeNameRecord();
    record->setLocalName(localName);
    record->setNamespace(ns);
    record->setNotifier(notifier);
    return record;
}

void NodeNameRecord::setLocalName(String* name)
{
    Gelmo::GC::writeBarrierRCInfer(&m_localName, name);
}

void NodeNameRecord::setNamespace(Namespace* ns)
{
    Gelmo::GC::writeBarrierRCInfer(&m_ns, ns);
}

void NodeNameRecord::setNotifier(ScriptObject* notifier)
{
    Gelmo::GC::writeBarrierRCInfer(&m_notifier, notifier);
}

// --- E4XNode: the base and leaf behaviour ---

E4XNode::E4XNode(ElementE4XNode* parent)
{
    setParent(parent);
}

E4XNode::~E4XNode()
{
    setNameWord(0);
    m_parent = nullptr;
}

String* E4XNode::text() const
{
    return nullptr;
}

void E4XNode::setText(String*)
{
}

uint32_t E4XNode::attributeCount() const
{
    return 0;
}

E4XNodeList* E4XNode::attributeList() const
{
    return nullptr;
}

E4XNode* E4XNode::attributeAt(uint32_t) const
{
    return nullptr;
}

uint32_t E4XNode::declarationCount() const
{
    return 0;
}

NamespaceList* E4XNode::declarationList() const
{
    return nullptr;
}

uint32_t E4XNode::childCount() const
{
    return 0;
}

E4XNode* E4XNode::childAt(uint32_t) const
{
    return nullptr;
}

void E4XNode::dropChildren()
{
}

void E4XNode::putChildAt(uint32_t, E4XNode*)
{
}

void E4XNode::insertChildAt(uint32_t, E4XNode*)
{
}

void E4XNode::removeChildAt(uint32_t)
{
}

void E4XNode::ensureChildList()
{
}

void E4XNode::addAttribute(E4XNode*)
{
}

void E4XNode::setNotifier(AvmCore*, ScriptObject*, Namespace*)
{
}

ScriptObject* E4XNode::notifier() const
{
    return nullptr;
}

uint32_t E4XNode::length() const
{
    return 0;
}

void E4XNode::insertValueAt(AvmCore*, Toplevel*, uint32_t, Atom)
{
}

E4XNode* E4XNode::replaceValueAt(AvmCore*, Toplevel*, uint32_t, Atom, Atom)
{
    return nullptr;
}

void E4XNode::addInScopeNamespace(AvmCore*, Namespace*, Namespace*)
{
}

void E4XNode::appendChild(E4XNode*)
{
}

void E4XNode::setParent(ElementE4XNode* parent)
{
    Gelmo::GC::writeBarrierInfer(&m_parent, parent);
}

// --- Names ---

void E4XNode::setNameWord(uintptr_t word)
{
    // A plain name is a counted reference; a record is a collected object of its own.
    const uintptr_t old = m_name;
    if (word && !(word & 1))
        reinterpret_cast<String*>(word)->incrementRef();
    m_name = word;
    if (old && !(old & 1))
        reinterpret_cast<String*>(old)->decrementRef();
}

String* E4XNode::localName() const
{
    if (NodeNameRecord* record = nameRecord())
        return record->localName();
    return reinterpret_cast<String*>(m_name);
}

bool E4XNode::qualifiedName(Namespace* publicNS, Multiname& out) const
{
    String* const name = localName();
    if (!name)
        return false;
    if (NodeNameRecord* record = nameRecord())
        out = Multiname(record->ns(), name, true);
    else
        out = Multiname(publicNS, name, false);
    out.setAttr(kind() == kAttributeNode);
    return true;
}

void E4XNode::setQualifiedName(AvmCore* core, String* localName, Namespace* ns)
{
    if (localName && !localName->isInterned())
        localName = core->internString(localName);
    if (NodeNameRecord* record = nameRecord()) {
        record->setLocalName(localName);
        record->setNamespace(ns);
        return;
    }
    if (!localName && !ns) {
        setNameWord(0);
        return;
    }
    const bool plain = !ns || (ns->getURI()->isEmpty() &&
                               (ns->getKind() == NamespaceKind::Public || isEmptyStringAtom(ns->getPrefix())));
    if (plain) {
        setNameWord(reinterpret_cast<uintptr_t>(localName));
        return;
    }
    setNameWord(reinterpret_cast<uintptr_t>(NodeNameRecord::create(gc(), localName, ns, nullptr)) | 1);
}

// --- The tree ---

bool E4XNode::isSelfOrAncestorOf(const E4XNode* node) const
{
    for (const E4XNode* p = node; p; p = p->parent()) {
        if (p == this)
            return true;
    }
    return false;
}

bool E4XNode::sameAs(Toplevel* toplevel, AvmCore* core, const E4XNode* other) const
{
    core->stackCheck(toplevel);
    if (this == other)
        return true;
    if (kind() != other->kind())
        return false;

    Namespace* const publicNS = core->findPublicNamespace();
    Multiname mine;
    Multiname theirs;
    const bool named = qualifiedName(publicNS, mine);
    if (named != other->qualifiedName(publicNS, theirs))
        return false;
    if (named && !mine.matches(&theirs))
        return false;

    if (attributeCount() != other->attributeCount() || childCount() != other->childCount())
        return false;
    String* const value = text();
    String* const otherValue = other->text();
    if (value != otherValue && !(value && otherValue && value->equals(otherValue)))
        return false;

    // Attributes are order-free; children are not.
    for (uint32_t i = 0; i < attributeCount(); ++i) {
        const E4XNode* attribute = attributeAt(i);
        bool found = false;
        for (uint32_t j = 0; j < other->attributeCount() && !found; ++j)
            found = attribute->sameAs(toplevel, core, other->attributeAt(j));
        if (!found)
            return false;
    }
    for (uint32_t k = 0; k < length(); ++k) {
        if (!childAt(k)->sameAs(toplevel, core, other->childAt(k)))
            return false;
    }
    return true;
}

E4XNode* E4XNode::deepCopy(AvmCore* core, Toplevel* toplevel, Namespace* publicNS) const
{
    core->stackCheck(toplevel);
    Gelmo::GC* const gc = this->gc();
    E4XNode* copy = nullptr;
    switch (kind()) {
    case kAttributeNode:
        copy = AttributeE4XNode::create(gc, nullptr, text());
        break;
    case kTextNode:
        copy = TextE4XNode::create(gc, nullptr, text());
        break;
    case kCDATANode:
        copy = CDATAE4XNode::create(gc, nullptr, text());
        break;
    case kCommentNode:
        copy = CommentE4XNode::create(gc, nullptr, text());
        break;
    case kProcessingInstructionNode:
        copy = PIE4XNode::create(gc, nullptr, text());
        break;
    case kElementNode:
        copy = ElementE4XNode::create(gc, nullptr);
        break;
    default:
        return nullptr;
    }

    if (String* name = localName()) {
        NodeNameRecord* record = nameRecord();
        copy->setQualifiedName(core, name, record ? record->ns() : publicNS);
    }
    if (kind() != kElementNode)
        return copy;

    auto* element = static_cast<ElementE4XNode*>(copy);
    if (const uint32_t count = declarationCount()) {
        NamespaceList* declarations = NamespaceList::create(gc, count);
        for (uint32_t i = 0; i < count; ++i)
            declarations->list.add(declarationList()->list.get(i));
        element->setDeclarationList(declarations);
    }
    for (uint32_t i = 0; i < attributeCount(); ++i) {
        E4XNode* attribute = attributeAt(i)->deepCopy(core, toplevel, publicNS);
        attribute->setParent(element);
        element->addAttribute(attribute);
    }
    if (const uint32_t count = childCount()) {
        E4XSeams& seams = E4XSeams::current();
        const bool skipComments = seams.ignoreComments(toplevel);
        const bool skipInstructions = seams.ignoreProcessingInstructions(toplevel);
        element->createChildList(count);
        for (uint32_t k = 0; k < count; ++k) {
            const E4XNode* child = childAt(k);
            if ((child->kind() == kCommentNode && skipComments) ||
                (child->kind() == kProcessingInstructionNode && skipInstructions))
                continue;
            element->appendChild(child->deepCopy(core, toplevel, publicNS));
        }
    }
    return element;
}

void E4XNode::disposeTree()
{
    // A parsed tree may be deeper than the native stack allows: an explicit work list.
    std::vector<E4XNode*> pending;
    for (uint32_t i = 0, n = childCount(); i < n; ++i)
        pending.push_back(childAt(i));
    while (!pending.empty()) {
        E4XNode* node = pending.back();
        pending.pop_back();
        if (!node)
            continue;
        for (uint32_t i = 0, n = node->childCount(); i < n; ++i)
            pending.push_back(node->childAt(i));
        node->setParent(nullptr);
        node->dropChildren();
    }
}

uint64_t E4XNode::ownBytes() const
{
    uint64_t bytes = Gelmo::GC::itemSize(this);
    if (NodeNameRecord* record = nameRecord()) {
        bytes += Gelmo::GC::itemSize(record) + stringBytes(record->localName()) + namespaceBytes(record->ns());
        if (record->notifier())
            bytes += Gelmo::GC::itemSize(record->notifier());
    } else {
        bytes += stringBytes(localName());
    }
    return bytes;
}

uint64_t E4XNode::bytesUsed() const
{
    // Iterative for the same reason as disposeTree.
    uint64_t total = 0;
    std::vector<const E4XNode*> pending{this};
    while (!pending.empty()) {
        const E4XNode* node = pending.back();
        pending.pop_back();
        if (!node)
            continue;
        total += node->ownBytes();
        for (uint32_t i = 0, n = node->attributeCount(); i < n; ++i)
            pending.push_back(node->attributeAt(i));
        for (uint32_t i = 0, n = node->childCount(); i < n; ++i)
            pending.push_back(node->childAt(i));
    }
    return total;
}

void E4XNode::collectInScopeNamespaces(RCList<Namespace>& list) const
{
    for (const E4XNode* node = this; node; node = node->parent()) {
        for (uint32_t i = 0, n = node->declarationCount(); i < n; ++i) {
            Namespace* declared = node->declarationList()->list.get(i);
            bool hidden = false;
            for (uint32_t j = 0; j < list.length() && !hidden; ++j) {
                const Namespace* held = list.get(j);
                hidden = isUndefined(declared->getPrefix()) ? held->getURI()->equals(declared->getURI())
                                                            : held->getPrefix() == declared->getPrefix();
            }
            if (!hidden)
                list.add(declared);
        }
    }
}

Namespace* E4XNode::resolvePrefixedName(AvmCore* core, Toplevel* toplevel, String*& name, bool isAttribute) const
{
    const int32_t colon = name->indexOfCharCode(u':');
    if (colon == 0)
        toplevel->throwTypeError(errors::kXmlBadQName, name);
    String* prefix = core->constants().empty;
    if (colon > 0) {
        prefix = core->internSubstring(name, 0, colon);
        name = core->internSubstring(name, colon + 1, name->length());
    }
    if (isAttribute && prefix->isEmpty())
        return nullptr;

    const Atom prefixAtom = stringAtom(prefix);
    for (const E4XNode* node = this; node; node = node->parent()) {
        for (uint32_t i = 0, n = node->declarationCount(); i < n; ++i) {
            Namespace* declared = node->declarationList()->list.get(i);
            const Atom declaredPrefix = declared->getPrefix();
            if (prefix->isEmpty() ? !isString(declaredPrefix) || isEmptyStringAtom(declaredPrefix)
                                  : declaredPrefix == prefixAtom)
                return declared;
        }
    }

    if (prefix == core->constants().xml)
        return core->newNamespace(core->constants().xmlNamespaceUri, NamespaceKind::Public, core->currentApiMask());
    if (prefix->isEmpty())
        return nullptr;
    toplevel->throwTypeError(errors::kXmlPrefixNotBound, prefix, name);
}

// --- Leaves ---

LeafE4XNode::LeafE4XNode(ElementE4XNode* parent, String* value)
    : E4XNode(parent)
{
    setText(value);
}

LeafE4XNode::~LeafE4XNode()
{
    Gelmo::GC::clearRC(&m_value);
}

void LeafE4XNode::setText(String* text)
{
    Gelmo::GC::writeBarrierRCInfer(&m_value, text);
}

uint64_t LeafE4XNode::ownBytes() const
{
    return E4XNode::ownBytes() + stringBytes(m_value);
}

#define OVRIK_E4X_LEAF_CREATE(Class) \
    Class* Class::create(Gelmo::GC* gc, ElementE4XNode* parent, String* value) \
    { \
        return new (gc, kNodeFlags) Class(parent, value); \
    }
OVRIK_E4X_LEAF_CREATE(AttributeE4XNode)
OVRIK_E4X_LEAF_CREATE(TextE4XNode)
OVRIK_E4X_LEAF_CREATE(CDATAE4XNode)
OVRIK_E4X_LEAF_CREATE(CommentE4XNode)
OVRIK_E4X_LEAF_CREATE(PIE4XNode)
#undef OVRIK_E4X_LEAF_CREATE

// --- Elements ---

ElementE4XNode* ElementE4XNode::create(Gelmo::GC* gc, ElementE4XNode* parent)
{
    return new (gc, kNodeFlags) ElementE4XNode(parent);
}

ElementE4XNode::~ElementE4XNode()
{
    m_attributes = nullptr;
    m_declarations = nullptr;
    m_children = 0;
}

uint32_t ElementE4XNode::attributeCount() const
{
    return m_attributes ? m_attributes->list.length() : 0;
}

E4XNode* ElementE4XNode::attributeAt(uint32_t index) const
{
    return m_attributes->list.get(index);
}

uint32_t ElementE4XNode::declarationCount() const
{
    return m_declarations ? m_declarations->list.length() : 0;
}

uint32_t ElementE4XNode::childCount() const
{
    if (!m_children)
        return 0;
    if (m_children & 1)
        return 1;
    return childList()->list.length();
}

E4XNode* ElementE4XNode::childAt(uint32_t index) const
{
    if (index >= childCount())
        return nullptr;
    if (m_children & 1)
        return singleChild();
    return childList()->list.get(index);
}

void ElementE4XNode::dropChildren()
{
    setChildrenWord(0);
}

void ElementE4XNode::createChildList(uint32_t capacity)
{
    setChildrenWord(reinterpret_cast<uintptr_t>(E4XNodeList::create(gc(), capacity)));
}

void ElementE4XNode::setAttributeList(E4XNodeList* list)
{
    Gelmo::GC::writeBarrierInfer(&m_attributes, list);
}

void ElementE4XNode::setDeclarationList(NamespaceList* list)
{
    Gelmo::GC::writeBarrierInfer(&m_declarations, list);
}

void ElementE4XNode::ensureChildList()
{
    if (holdsChildList())
        return;
    if (E4XNode* single = singleChild()) {
        E4XNodeList* list = E4XNodeList::create(gc(), 2);
        list->list.add(single);
        setChildrenWord(reinterpret_cast<uintptr_t>(list));
        return;
    }
    createChildList(1);
}

void ElementE4XNode::putChildAt(uint32_t index, E4XNode* node)
{
    if (index == 0 && (m_children & 1)) {
        setChildrenWord(reinterpret_cast<uintptr_t>(node) | 1);
        return;
    }
    ensureChildList();
    PointerList<E4XNode>& list = childList()->list;
    while (list.length() <= index)
        list.add(nullptr);
    list.set(index, node);
}

void ElementE4XNode::insertChildAt(uint32_t index, E4XNode* node)
{
    ensureChildList();
    PointerList<E4XNode>& list = childList()->list;
    list.insertAt(std::min(index, list.length()), node);
}

void ElementE4XNode::removeChildAt(uint32_t index)
{
    ensureChildList();
    PointerList<E4XNode>& list = childList()->list;
    if (index < list.length())
        list.removeAt(index);
}

void ElementE4XNode::appendChild(E4XNode* node)
{
    node->setParent(this);
    if (!m_children) {
        setChildrenWord(reinterpret_cast<uintptr_t>(node) | 1);
        return;
    }
    ensureChildList();
    childList()->list.add(node);
}

void ElementE4XNode::addAttribute(E4XNode* attribute)
{
    if (!m_attributes)
        setAttributeList(E4XNodeList::create(gc(), 1));
    m_attributes->list.add(attribute);
}

void ElementE4XNode::setNotifier(AvmCore*, ScriptObject* function, Namespace* publicNS)
{
    if (NodeNameRecord* record = nameRecord()) {
        record->setNotifier(function);
        return;
    }
    NodeNameRecord* record = NodeNameRecord::create(gc(), localName(), publicNS, function);
    setNameWord(reinterpret_cast<uintptr_t>(record) | 1);
}

ScriptObject* ElementE4XNode::notifier() const
{
    NodeNameRecord* record = nameRecord();
    return record ? record->notifier() : nullptr;
}

void ElementE4XNode::checkCycle(Toplevel* toplevel, const E4XNode* node) const
{
    if (node && node->isSelfOrAncestorOf(this))
        toplevel->throwTypeError(errors::kXmlIllegalCyclicalLoop);
}

void ElementE4XNode::insertValueAt(AvmCore* core, Toplevel* toplevel, uint32_t index, Atom value)
{
    E4XSeams& seams = E4XSeams::current();
    const E4XSeams::ValueKind valueKind = seams.classify(toplevel, value);
    const bool isList = valueKind == E4XSeams::ValueKind::XMLList;
    if (isList && seams.xmlListLength(value) == 0)
        return;
    if (valueKind == E4XSeams::ValueKind::XML)
        checkCycle(toplevel, seams.xmlNode(value));

    if (!m_children)
        createChildList(isList ? seams.xmlListLength(value) : 1);
    index = std::min(index, childCount());

    if (!isList) {
        insertChildAt(index, nullptr);
        replaceValueAt(core, toplevel, index, value, Atom(0));
        return;
    }
    // The count is read again on every step: the list is the caller's and may change.
    for (uint32_t k = 0; k < seams.xmlListLength(value); ++k) {
        E4XNode* node = seams.xmlListNode(value, k);
        checkCycle(toplevel, node);
        node->setParent(this);
        insertChildAt(index + k, node);
    }
}

E4XNode* ElementE4XNode::replaceValueAt(AvmCore* core, Toplevel* toplevel, uint32_t index, Atom value,
                                        Atom pastValue)
{
    E4XSeams& seams = E4XSeams::current();
    const E4XSeams::ValueKind valueKind = seams.classify(toplevel, value);
    E4XNode* const node = valueKind == E4XSeams::ValueKind::XML ? seams.xmlNode(value) : nullptr;
    const bool nodeItself = node && (node->kind() & kChildNodeKinds);
    // The cycle check comes before the slot past the end is made, so that a refused
    // value leaves no empty child behind.
    if (nodeItself && node->kind() == kElementNode)
        checkCycle(toplevel, node);

    if (index >= length()) {
        index = length();
        if (!m_children)
            createChildList(1);
        ensureChildList();
        childList()->list.add(nullptr);
    }
    E4XNode* const previous = childAt(index);

    if (nodeItself) {
        node->setParent(this);
        if (previous)
            previous->setParent(nullptr);
        putChildAt(index, node);
        return previous;
    }
    if (valueKind == E4XSeams::ValueKind::XMLList) {
        if (previous)
            previous->setParent(nullptr);
        removeChildAt(index);
        insertValueAt(core, toplevel, index, value);
        return previous;
    }

    // Any other value becomes a text child holding its string form.
    String* const newText = core->atomToString(value);
    TextE4XNode* textNode = TextE4XNode::create(gc(), this, newText);
    if (previous)
        previous->setParent(nullptr);
    putChildAt(index, textNode);

    for (const E4XNode* node = this; node; node = node->parent()) {
        if (!node->notifier())
            continue;
        Atom detail = pastValue;
        if (previous)
            detail = previous->text() ? stringAtom(previous->text()) : nullStringAtom;
        seams.notifyChange(toplevel, textNode, core->constants().textSet, stringAtom(newText), detail);
        break;
    }
    return previous;
}

void ElementE4XNode::addInScopeNamespace(AvmCore* core, Namespace* ns, Namespace* publicNS)
{
    if (!ns || isUndefined(ns->getPrefix()))
        return;
    const Atom prefix = ns->getPrefix();
    Multiname own;
    Namespace* const ownNS = qualifiedName(publicNS, own) ? own.getNamespace() : nullptr;
    if (isEmptyStringAtom(prefix) && ownNS && ownNS->getURI()->isEmpty())
        return;

    if (m_declarations) {
        RCList<Namespace>& declarations = m_declarations->list;
        for (uint32_t i = declarations.length(); i-- > 0;) {
            if (declarations.get(i)->getPrefix() != prefix)
                continue;
            if (!declarations.get(i)->getURI()->equals(ns->getURI()))
                declarations.removeAt(i);
            break;
        }
    } else {
        setDeclarationList(NamespaceList::create(gc(), 1));
    }
    m_declarations->list.add(ns);

    // A name in the namespace just declared is now in one with its URI and no prefix.
    if (ownNS && ownNS->getPrefix() == prefix)
        setQualifiedName(core, own.getName(), core->newNamespace(ownNS->getURI(), NamespaceKind::Public, ownNS->getApiMask()));
    for (uint32_t i = 0; i < attributeCount(); ++i) {
        E4XNode* attribute = attributeAt(i);
        Multiname name;
        if (!attribute->qualifiedName(publicNS, name) || name.getNamespace()->getPrefix() != prefix)
            continue;
        Namespace* attributeNS = name.getNamespace();
        attribute->setQualifiedName(core, name.getName(),
                                    core->newNamespace(attributeNS->getURI(), NamespaceKind::Public, attributeNS->getApiMask()));
    }
}

void ElementE4XNode::copyTagAttributes(AvmCore* core, Toplevel* toplevel, const XMLToken& tag, Namespace* publicNS)
{
    setAttributeList(nullptr);
    setDeclarationList(nullptr);

    // First the declarations, so that the attributes' prefixes resolve against them.
    StringValues values(core);
    uint32_t attributeTotal = 0;
    uint32_t index = 0;
    String* name = nullptr;
    String* value = nullptr;
    while (XMLTokenizer::nextAttribute(tag, index, name, value)) {
        const Declaration declaration = declarationOf(name);
        if (declaration == Declaration::None) {
            ++attributeTotal;
            continue;
        }
        if (declaration == Declaration::Prefixed && name->length() == 6)
            toplevel->throwTypeError(errors::kXmlBadQName, name);
        Namespace* ns = nullptr;
        if (declaration == Declaration::Default && !value->isEmpty()) {
            // A default declaration keeps its empty prefix: an empty prefix is no XML
            // name, so the prefixed constructor would drop it, and with it the default
            // namespace of the element and its descendants.
            ns = Namespace::create(gc(), stringAtom(core->constants().empty), core->internString(value),
                                   NamespaceKind::Public, core->currentApiMask());
        } else {
            String* prefix = declaration == Declaration::Default ? core->constants().empty
                                                                 : core->internSubstring(name, 6, name->length());
            ns = core->namespaces().newPrefixedNamespace(stringAtom(prefix), stringAtom(value), NamespaceKind::Public,
                                                         values);
        }
        if (ns)
            addInScopeNamespace(core, ns, publicNS);
    }
    if (attributeTotal == 0)
        return;

    setAttributeList(E4XNodeList::create(gc(), attributeTotal));
    index = 0;
    while (XMLTokenizer::nextAttribute(tag, index, name, value)) {
        if (declarationOf(name) != Declaration::None)
            continue;
        AttributeE4XNode* attribute = AttributeE4XNode::create(gc(), this, value);
        String* local = name;
        Namespace* ns = resolvePrefixedName(core, toplevel, local, true);
        attribute->setQualifiedName(core, local, ns ? ns : publicNS);

        Multiname attributeName;
        attribute->qualifiedName(publicNS, attributeName);
        for (uint32_t i = 0; i < m_attributes->list.length(); ++i) {
            Multiname held;
            if (m_attributes->list.get(i)->qualifiedName(publicNS, held) && held.matches(&attributeName))
                toplevel->throwTypeError(errors::kXmlDuplicateAttribute, local, tag.text);
        }
        m_attributes->list.add(attribute);
    }
}

uint64_t ElementE4XNode::ownBytes() const
{
    uint64_t bytes = E4XNode::ownBytes();
    for (uint32_t i = 0; i < declarationCount(); ++i)
        bytes += namespaceBytes(m_declarations->list.get(i));
    return bytes;
}

} // namespace ovrik
