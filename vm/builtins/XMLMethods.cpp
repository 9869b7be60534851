// The native methods of XML: queries of the node, changes of the tree, names and
// namespaces. They build on the XML object's property protocol, its child-value
// preparation and its change notification (XMLObject.cpp), and on the node tree.
//
// Where a method reads or assigns all children or all attributes, it uses the any name
// without a namespace, which every child (text included) and every attribute matches;
// the "*" a script passes by value is a name in the public namespace, which only
// elements and attributes in no namespace match.
#include "vm/builtins/XMLObject.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/E4XNode.h"
#include "vm/builtins/XMLClass.h"
#include "vm/builtins/XMLListObject.h"
#include "vm/builtins/NamespaceClass.h"

#include "vm/core/AvmCore.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/NamespaceTable.h"
#include "vm/core/QNameObject.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"

namespace ovrik {

namespace {

// `new Namespace(value)`: a Namespace itself, a QName's URI, else the string form.
Namespace* toNamespace(AvmCore* core, Atom value)
{
    ScriptNamespaceValues reader(core);
    return core->namespaces().newNamespaceFromAtom(value, NamespaceKind::Public, reader);
}

Namespace* namespaceOf(const E4XNode* node, Namespace* publicNS)
{
    const NodeNameRecord* record = node->nameRecord();
    return record ? record->ns() : publicNS;
}

bool isTextKind(uint32_t kind)
{
    return kind == kTextNode || kind == kCDATANode;
}

// Text, CDATA and comments have no name to set.
bool isUnnameable(uint32_t kind)
{
    return isTextKind(kind) || kind == kCommentNode;
}

bool isWhitespaceOnly(const String* text)
{
    if (!text)
        return false;
    for (int32_t i = 0, n = text->length(); i < n; ++i) {
        const char16_t unit = text->charCodeAt(i);
        if (unit != 9 && unit != 10 && unit != 13 && unit != 32)
            return false;
    }
    return true;
}

// The value of a name whose string form is an array index.
bool arrayIndexOf(AvmCore* core, Atom name, uint32_t& index)
{
    return core->atomToString(name)->parseArrayIndex(index);
}

Atom stringOrUndefined(String* s)
{
    return s ? stringAtom(s) : undefinedAtom;
}

} // namespace

// --- Queries ---

XMLListObject* XMLObject::newList() const
{
    return XMLListObject::create(toplevel(), const_cast<XMLObject*>(this), nullptr);
}

bool XMLObject::hasOwnProperty(Atom p) const
{
    return hasAtomProperty(p);
}

bool XMLObject::propertyIsEnumerable(Atom p) const
{
    return core()->atomToString(p)->equalsLatin1("0", 1);
}

XMLListObject* XMLObject::attribute(Atom name) const
{
    return XMLListObject::as(getAtomProperty(toplevel()->toAttributeName(name)));
}

XMLListObject* XMLObject::attributes() const
{
    Multiname anyAttribute;
    anyAttribute.setAttr(true);
    return read(anyAttribute);
}

XMLListObject* XMLObject::child(Atom name) const
{
    uint32_t index = 0;
    if (arrayIndexOf(core(), name, index)) {
        XMLListObject* list = XMLListObject::create(toplevel(), nullptr, nullptr);
        if (index < m_node->childCount())
            list->appendNode(m_node->childAt(index));
        return list;
    }
    return XMLListObject::as(getAtomProperty(name));
}

int32_t XMLObject::childIndex() const
{
    const E4XNode* parent = m_node->parent();
    if (!parent || m_node->kind() == kAttributeNode)
        return -1;
    for (uint32_t i = 0, n = parent->childCount(); i < n; ++i) {
        if (parent->childAt(i) == m_node)
            return int32_t(i);
    }
    return -1;
}

XMLListObject* XMLObject::children() const
{
    const Multiname anyChild{};
    return read(anyChild);
}

XMLListObject* XMLObject::comments() const
{
    XMLListObject* list = newList();
    for (uint32_t i = 0, n = m_node->childCount(); i < n; ++i) {
        if (m_node->childAt(i)->kind() == kCommentNode)
            list->appendNode(m_node->childAt(i));
    }
    return list;
}

bool XMLObject::contains(Atom value) const
{
    if (value == atom())
        return true;
    const XMLObject* other = as(value);
    return other && m_node->sameAs(toplevel(), core(), other->node());
}

XMLObject* XMLObject::copy() const
{
    return deepCopyObject();
}

XMLListObject* XMLObject::descendants(Atom name) const
{
    Multiname m;
    toplevel()->toXMLName(name, m);
    return XMLListObject::as(getDescendants(&m));
}

XMLListObject* XMLObject::elements(Atom name) const
{
    Multiname m;
    toplevel()->toXMLName(name, m);
    XMLListObject* list = newList();
    for (uint32_t i = 0, n = m_node->childCount(); i < n; ++i) {
        E4XNode* child = m_node->childAt(i);
        if (child->kind() == kElementNode && xmlNameMatches(m, child, m_publicNamespace))
            list->appendNode(child);
    }
    return list;
}

bool XMLObject::hasComplexContent() const
{
    if (m_node->kind() != kElementNode)
        return false;
    for (uint32_t i = 0, n = m_node->childCount(); i < n; ++i) {
        if (m_node->childAt(i)->kind() == kElementNode)
            return true;
    }
    return false;
}

ArrayObject* XMLObject::inScopeNamespaces() const
{
    RCList<Namespace> inScope(gc(), 4);
    m_node->collectInScopeNamespaces(inScope);
    ArrayObject* array = ArrayClass::of(toplevel())->newArray(inScope.length());
    if (inScope.isEmpty()) {
        const Atom publicNS = core()->findPublicNamespace()->toAtom();
        array->push(&publicNS, 1);
    }
    for (uint32_t i = 0; i < inScope.length(); ++i) {
        const Atom ns = inScope.get(i)->toAtom();
        array->push(&ns, 1);
    }
    return array;
}

Atom XMLObject::localName() const
{
    String* name = m_node->localName();
    return name ? stringAtom(name) : nullObjectAtom;
}

Atom XMLObject::name() const
{
    Multiname qualified;
    if (!m_node->qualifiedName(m_publicNamespace, qualified))
        return nullObjectAtom;
    qualified.setQualified(true);
    return QNameObject::create(toplevel()->qnameClass(), qualified)->atom();
}

Atom XMLObject::_namespace(Atom prefix, int32_t hasPrefix)
{
    AvmCore* core = this->core();
    RCList<Namespace> inScope(gc(), 4);
    m_node->collectInScopeNamespaces(inScope);
    if (hasPrefix != 0) {
        const Atom wanted = stringAtom(core->internString(core->atomToString(prefix)));
        for (uint32_t i = 0; i < inScope.length(); ++i) {
            if (inScope.get(i)->getPrefix() == wanted)
                return inScope.get(i)->toAtom();
        }
        return undefinedAtom;
    }
    const uint32_t kind = m_node->kind();
    if (isTextKind(kind) || kind == kCommentNode || kind == kProcessingInstructionNode)
        return nullObjectAtom;
    Namespace* own = namespaceOf(m_node, m_publicNamespace);
    for (uint32_t i = 0; i < inScope.length(); ++i) {
        if (inScope.get(i)->getURI()->equals(own->getURI()))
            return inScope.get(i)->toAtom();
    }
    return core->newNamespace(own->getURI(), NamespaceKind::Public, core->currentApiMask())->toAtom();
}

ArrayObject* XMLObject::namespaceDeclarations() const
{
    ArrayObject* array = ArrayClass::of(toplevel())->newArray();
    if (m_node->kind() != kElementNode)
        return array;
    RCList<Namespace> inForce(gc(), 4);
    if (const E4XNode* parent = m_node->parent())
        parent->collectInScopeNamespaces(inForce);
    const auto held = [&](const Namespace* declared, bool byPrefix) {
        for (uint32_t i = 0; i < inForce.length(); ++i) {
            const Namespace* ns = inForce.get(i);
            if (ns->getURI()->equals(declared->getURI()) && (!byPrefix || ns->getPrefix() == declared->getPrefix()))
                return true;
        }
        return false;
    };
    for (uint32_t i = 0, n = m_node->declarationCount(); i < n; ++i) {
        const Namespace* declared = m_node->declarationList()->list.get(i);
        const Atom prefix = declared->getPrefix();
        const bool prefixed = isString(prefix) && !atomPtr<String>(prefix)->isEmpty();
        if (prefixed ? held(declared, true) : declared->getURI()->isEmpty() || held(declared, false))
            continue;
        const Atom ns = declared->toAtom();
        array->push(&ns, 1);
    }
    return array;
}

String* XMLObject::nodeKind() const
{
    const CoreStrings& names = core()->constants();
    switch (m_node->kind()) {
    case kAttributeNode:
        return names.attribute;
    case kTextNode:
    case kCDATANode:
        return names.text;
    case kCommentNode:
        return names.comment;
    case kProcessingInstructionNode:
        return names.processingInstruction;
    default:
        return names.element;
    }
}

Atom XMLObject::parent() const
{
    XMLObject* parent = parentXML();
    return parent ? parent->atom() : undefinedAtom;
}

XMLListObject* XMLObject::processingInstructions(Atom name) const
{
    Multiname m;
    toplevel()->toXMLName(name, m);
    XMLListObject* list = newList();
    if (m.isAttr())
        return list;
    for (uint32_t i = 0, n = m_node->childCount(); i < n; ++i) {
        E4XNode* child = m_node->childAt(i);
        if (child->kind() != kProcessingInstructionNode)
            continue;
        Multiname target;
        const bool named = child->qualifiedName(m_publicNamespace, target);
        if (m.matches(named ? &target : nullptr))
            list->appendNode(child);
    }
    return list;
}

XMLListObject* XMLObject::text() const
{
    XMLListObject* list = newList();
    for (uint32_t i = 0, n = m_node->childCount(); i < n; ++i) {
        if (isTextKind(m_node->childAt(i)->kind()))
            list->appendNode(m_node->childAt(i));
    }
    return list;
}

// --- Changes of the tree ---

XMLObject* XMLObject::appendChild(Atom child)
{
    const Atom c = prepareChildValue(child);
    children()->setUintProperty(m_node->length(), c);
    return this;
}

XMLObject* XMLObject::prependChild(Atom value)
{
    const Atom c = prepareChildValue(value);
    m_node->insertValueAt(core(), toplevel(), 0, c);
    notifyChildChange(core()->constants().nodeAdded, c, nullptr);
    return this;
}

namespace {

// The child an insertion is placed against: an XML value or the item of a list of one.
const E4XNode* insertionReference(Atom value)
{
    if (XMLObject* xml = XMLObject::as(value))
        return xml->node();
    if (XMLListObject* list = XMLListObject::as(value))
        return list->length() == 1 ? list->xmlAt(0)->node() : nullptr;
    return nullptr;
}

bool childPosition(const E4XNode* parent, const E4XNode* child, uint32_t& position)
{
    for (uint32_t i = 0, n = parent->childCount(); i < n; ++i) {
        if (parent->childAt(i) == child) {
            position = i;
            return true;
        }
    }
    return false;
}

} // namespace

Atom XMLObject::insertChildAfter(Atom child1, Atom child2)
{
    if (m_node->kind() != kElementNode)
        return undefinedAtom;
    const Atom c = prepareChildValue(child2);
    uint32_t index = 0;
    if (!isNull(child1)) {
        const E4XNode* reference = insertionReference(child1);
        if (!reference || !childPosition(m_node, reference, index))
            return undefinedAtom;
        ++index;
    }
    m_node->insertValueAt(core(), toplevel(), index, c);
    notifyChildChange(core()->constants().nodeAdded, c, nullptr);
    return atom();
}

Atom XMLObject::insertChildBefore(Atom child1, Atom child2)
{
    if (m_node->kind() != kElementNode)
        return undefinedAtom;
    const Atom c = prepareChildValue(child2);
    uint32_t index = m_node->length();
    if (!isNull(child1)) {
        const E4XNode* reference = insertionReference(child1);
        if (!reference || !childPosition(m_node, reference, index))
            return undefinedAtom;
    }
    m_node->insertValueAt(core(), toplevel(), index, c);
    notifyChildChange(core()->constants().nodeAdded, c, nullptr);
    return atom();
}

XMLObject* XMLObject::normalize()
{
    normalizeAt(isWatched(m_node));
    return this;
}

void XMLObject::normalizeAt(bool notifying)
{
    AvmCore* core = this->core();
    Toplevel* toplevel = this->toplevel();
    // Every level, so that a deep tree ends in the stack-overflow error.
    core->stackCheck(toplevel);
    uint32_t i = 0;
    while (i < m_node->childCount()) {
        E4XNode* child = m_node->childAt(i);
        const uint32_t kind = child->kind();
        if (kind == kElementNode) {
            // Below an unwatched element only the child's own notifier can watch it.
            create(toplevel, child)->normalizeAt(notifying || child->notifier());
            ++i;
            continue;
        }
        if (!isTextKind(kind)) {
            ++i;
            continue;
        }
        String* const old = child->text();
        for (E4XNode* next = m_node->childAt(i + 1); next && isTextKind(next->kind()); next = m_node->childAt(i + 1)) {
            child->setText(String::append(core->strings(), child->text(), next->text()));
            next->setParent(nullptr);
            m_node->removeChildAt(i + 1);
            if (notifying)
                notifyChildChange(core->constants().nodeRemoved, create(toplevel, next)->atom(), nullptr);
        }
        String* const merged = child->text();
        if (!merged || merged->isEmpty() || isWhitespaceOnly(merged)) {
            child->setParent(nullptr);
            m_node->removeChildAt(i);
            if (notifying)
                notifyChildChange(core->constants().nodeRemoved, create(toplevel, child)->atom(), nullptr);
        } else {
            ++i;
        }
        if (merged != old && notifying)
            create(toplevel, child)->notifyChange(core->constants().textSet, stringAtom(merged), stringOrUndefined(old));
    }
}

XMLObject* XMLObject::replace(Atom propertyName, Atom value)
{
    AvmCore* core = this->core();
    Toplevel* toplevel = this->toplevel();
    if (m_node->kind() != kElementNode)
        return this;
    Atom c = value;
    if (XMLObject* xml = as(value)) {
        c = xml->deepCopyObject()->atom();
    } else if (XMLListObject* list = XMLListObject::as(value)) {
        c = list->deepCopyList()->atom();
    } else {
        c = stringAtom(core->atomToString(value));
        if (!keepsChildValues())
            c = static_cast<XMLClass*>(toplevel->xmlClass())->ToXML(c)->atom();
    }

    uint32_t index = 0;
    if (arrayIndexOf(core, propertyName, index)) {
        E4XNode* previous = m_node->replaceValueAt(core, toplevel, index, c, 0);
        notifyChildChange(core->constants().nodeChanged, c, previous);
        return this;
    }

    QNameObject* qname = QNameObject::as(propertyName);
    if (!qname)
        qname = QNameObject::create(toplevel->qnameClass(), propertyName, false);
    const Multiname& m = qname->getMultiname();
    const bool notifying = isWatched(m_node);
    int64_t found = -1;
    for (uint32_t k = m_node->childCount(); k-- > 0;) {
        if (!xmlNameMatches(m, m_node->childAt(k), m_publicNamespace))
            continue;
        if (found >= 0) {
            E4XNode* removed = m_node->childAt(uint32_t(found));
            removed->setParent(nullptr);
            m_node->removeChildAt(uint32_t(found));
            if (notifying && removed->kind() == kElementNode)
                notifyChildChange(core->constants().nodeRemoved, create(toplevel, removed)->atom(), nullptr);
        }
        found = k;
    }
    if (found < 0)
        return this;
    E4XNode* previous = m_node->replaceValueAt(core, toplevel, uint32_t(found), c, 0);
    notifyChildChange(previous ? core->constants().nodeChanged : core->constants().nodeAdded, c, previous);
    return this;
}

XMLObject* XMLObject::setChildren(Atom value)
{
    const Multiname anyChild{};
    setMultinameProperty(&anyChild, value);
    return this;
}

// --- Names ---

void XMLObject::setLocalName(Atom name)
{
    AvmCore* core = this->core();
    if (isUnnameable(m_node->kind()))
        return;
    const QNameObject* qname = QNameObject::as(name);
    String* local = qname ? qname->get_localName() : core->internString(core->atomToString(name));
    if (!core->isXMLName(stringAtom(local)))
        toplevel()->throwTypeError(errors::kXmlInvalidName, local);
    String* const old = m_node->localName();
    if (!old)
        return;
    const NodeNameRecord* record = m_node->nameRecord();
    m_node->setQualifiedName(core, local, record ? record->ns() : nullptr);
    notifyChange(core->constants().nameSet, stringAtom(local), stringAtom(old));
}

void XMLObject::setName(Atom name)
{
    AvmCore* core = this->core();
    Toplevel* toplevel = this->toplevel();
    const uint32_t kind = m_node->kind();
    if (isUnnameable(kind))
        return;
    // A QName in no namespace stands for its local name alone, which then takes the
    // default namespace.
    Atom value = name;
    if (const QNameObject* qname = QNameObject::as(name); qname && isNull(qname->get_uri()))
        value = stringAtom(qname->get_localName());
    QNameObject* n = QNameObject::as(value);
    if (!n)
        n = QNameObject::create(toplevel->qnameClass(), value, false);
    String* local = n->get_localName();
    if (!core->isXMLName(stringAtom(local)))
        toplevel->throwTypeError(errors::kXmlInvalidName, local);
    String* const old = m_node->localName();
    if (!old)
        return;
    if (kind == kProcessingInstructionNode) {
        m_node->setQualifiedName(core, local, core->findPublicNamespace());
    } else {
        const Multiname& qualified = n->getMultiname();
        m_node->setQualifiedName(core, local, qualified.namespaceCount() > 0 ? qualified.namespaceAt(0) : nullptr);
        const Atom uri = n->get_uri();
        if (isString(uri) && !atomPtr<String>(uri)->isEmpty()) {
            Namespace* now = namespaceOf(m_node, m_publicNamespace);
            if (kind == kAttributeNode) {
                if (E4XNode* parent = m_node->parent())
                    parent->addInScopeNamespace(core, now, m_publicNamespace);
            } else {
                m_node->addInScopeNamespace(core, now, m_publicNamespace);
            }
        }
    }
    notifyChange(core->constants().nameSet, value, stringAtom(old));
}

// --- Namespaces ---

XMLObject* XMLObject::addNamespace(Atom ns)
{
    AvmCore* core = this->core();
    Namespace* declared = toNamespace(core, ns);
    m_node->addInScopeNamespace(core, declared, m_publicNamespace);
    notifyChange(core->constants().namespaceAdded, declared->toAtom(), undefinedAtom);
    return this;
}

void XMLObject::setNamespace(Atom ns)
{
    AvmCore* core = this->core();
    const uint32_t kind = m_node->kind();
    if (isUnnameable(kind) || kind == kProcessingInstructionNode)
        return;
    Namespace* n = toNamespace(core, ns);
    if (String* local = m_node->localName())
        m_node->setQualifiedName(core, local, n);
    if (kind == kAttributeNode) {
        if (E4XNode* parent = m_node->parent())
            parent->addInScopeNamespace(core, n, m_publicNamespace);
    } else {
        m_node->addInScopeNamespace(core, n, m_publicNamespace);
    }
    notifyChange(core->constants().namespaceSet, n->toAtom(), undefinedAtom);
}

XMLObject* XMLObject::removeNamespace(Atom ns)
{
    if (m_node->kind() != kElementNode)
        return this;
    removeNamespaceAt(toNamespace(core(), ns));
    return this;
}

void XMLObject::removeNamespaceAt(Namespace* ns)
{
    AvmCore* core = this->core();
    Toplevel* toplevel = this->toplevel();
    // Every level, so that a deep tree ends in the stack-overflow error.
    core->stackCheck(toplevel);
    NamespaceList* declarations = m_node->declarationList();
    // The declaration this element makes for a URI (another namespace, never `ns`, when
    // it makes none).
    const auto declaredFor = [&](const String* uri) -> const Namespace* {
        for (uint32_t i = 0, n = m_node->declarationCount(); i < n; ++i) {
            if (declarations->list.get(i)->getURI()->equals(uri))
                return declarations->list.get(i);
        }
        return nullptr;
    };
    // A namespace in use stays.
    if (declaredFor(namespaceOf(m_node, m_publicNamespace)->getURI()) == ns)
        return;
    for (uint32_t i = 0, n = m_node->attributeCount(); i < n; ++i) {
        const E4XNode* attribute = m_node->attributeAt(i);
        if (attribute->localName() && declaredFor(namespaceOf(attribute, m_publicNamespace)->getURI()) == ns)
            return;
    }

    const Atom prefix = ns->getPrefix();
    for (uint32_t i = 0, n = m_node->declarationCount(); i < n; ++i) {
        const Namespace* declared = declarations->list.get(i);
        if (!declared->getURI()->equals(ns->getURI()))
            continue;
        const Atom declaredPrefix = declared->getPrefix();
        if (isUndefined(prefix)) {
            declarations->list.removeAt(i);
            break;
        }
        // A default declaration of the URI ends the search, and stays.
        if (isString(declaredPrefix) && atomPtr<String>(declaredPrefix)->isEmpty())
            break;
        if (declaredPrefix == prefix) {
            declarations->list.removeAt(i);
            break;
        }
    }
    for (uint32_t i = 0; i < m_node->childCount(); ++i) {
        E4XNode* child = m_node->childAt(i);
        if (child->kind() == kElementNode)
            create(toplevel, child)->removeNamespaceAt(ns);
    }
    notifyChange(core->constants().namespaceRemoved, ns->toAtom(), undefinedAtom);
}

} // namespace ovrik
