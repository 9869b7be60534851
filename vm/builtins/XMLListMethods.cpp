// The native methods of XMLList: the queries gather what the items answer into a list
// aimed at this one; the methods of one item raise TypeError 1086 unless the list has
// exactly one, and are then the XML method of the name on it.
#include "vm/builtins/XMLListObject.h"

#include "vm/builtins/E4XNode.h"
#include "vm/builtins/XMLObject.h"
#include "vm/builtins/XMLSerializer.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"

namespace ovrik {

namespace {

bool isTextKind(uint32_t kind)
{
    return kind == kTextNode || kind == kCDATANode;
}

} // namespace

template <typename Query>
XMLListObject* XMLListObject::gather(const Multiname* targetProperty, Query query)
{
    XMLListObject* result = create(toplevel(), this, targetProperty);
    for (uint32_t i = 0; i < length(); ++i) {
        XMLObject* item = xmlAt(i);
        if (item->node()->kind() != kElementNode)
            continue;
        XMLListObject* answer = query(item);
        if (answer && answer->length() > 0)
            result->appendValue(answer->atom());
    }
    return result;
}

XMLObject* XMLListObject::singleItem(const char* method) const
{
    if (length() != 1)
        toplevel()->throwTypeError(errors::kXmlOnlyWorksWithOneItemLists, core()->newStringLatin1(method));
    return xmlAt(0);
}

// --- The list as a whole ---

String* XMLListObject::stringForm()
{
    AvmCore* core = this->core();
    if (!hasSimpleContent())
        return toXMLString();
    String* result = core->constants().empty;
    for (uint32_t i = 0; i < length(); ++i) {
        XMLObject* item = xmlAt(i);
        const uint32_t kind = item->node()->kind();
        if (kind == kCommentNode || kind == kProcessingInstructionNode)
            continue;
        result = String::append(core->strings(), result, item->stringForm());
    }
    return result;
}

String* XMLListObject::toXMLString() const
{
    XMLSerializer serializer(toplevel());
    serialize(serializer);
    return serializer.result();
}

bool XMLListObject::hasOwnProperty(Atom name) const
{
    return hasAtomProperty(name);
}

bool XMLListObject::propertyIsEnumerable(Atom name) const
{
    const double index = AvmCore::toNumber(core()->numberAtom(name));
    return index >= 0 && index < double(length());
}

XMLListObject* XMLListObject::attribute(Atom name) const
{
    return as(getAtomProperty(toplevel()->toAttributeName(name)));
}

XMLListObject* XMLListObject::attributes() const
{
    Multiname anyAttribute;
    anyAttribute.setAttr(true);
    return as(getMultinameProperty(&anyAttribute));
}

XMLListObject* XMLListObject::child(Atom name)
{
    // Items of every kind answer: a leaf with an empty list.
    XMLListObject* result = create(toplevel(), this, nullptr);
    for (uint32_t i = 0; i < length(); ++i) {
        XMLListObject* answer = xmlAt(i)->child(name);
        if (answer && answer->length() > 0)
            result->appendValue(answer->atom());
    }
    return result;
}

XMLListObject* XMLListObject::children() const
{
    const Multiname anyChild{};
    return as(getMultinameProperty(&anyChild));
}

XMLListObject* XMLListObject::comments()
{
    return gather(nullptr, [](XMLObject* item) { return item->comments(); });
}

bool XMLListObject::contains(Atom value) const
{
    AvmCore* core = this->core();
    for (uint32_t i = 0; i < length(); ++i) {
        if (core->equals(xmlAt(i)->atom(), value) == trueAtom)
            return true;
    }
    return false;
}

XMLListObject* XMLListObject::copy() const
{
    return deepCopyList();
}

XMLListObject* XMLListObject::descendants(Atom name) const
{
    Multiname m;
    toplevel()->toXMLName(name, m);
    return as(getDescendants(&m));
}

XMLListObject* XMLListObject::elements(Atom name)
{
    Multiname m;
    toplevel()->toXMLName(name, m);
    return gather(&m, [&](XMLObject* item) { return item->elements(name); });
}

bool XMLListObject::hasComplexContent() const
{
    if (length() == 0)
        return false;
    if (length() == 1)
        return xmlAt(0)->hasComplexContent();
    for (uint32_t i = 0; i < length(); ++i) {
        if (xmlAt(i)->node()->kind() == kElementNode)
            return true;
    }
    return false;
}

bool XMLListObject::hasSimpleContent() const
{
    if (length() == 0)
        return true;
    if (length() == 1)
        return xmlAt(0)->hasSimpleContent();
    for (uint32_t i = 0; i < length(); ++i) {
        if (xmlAt(i)->node()->kind() == kElementNode)
            return false;
    }
    return true;
}

XMLListObject* XMLListObject::normalize()
{
    AvmCore* core = this->core();
    uint32_t k = 0;
    while (k < length()) {
        XMLObject* item = xmlAt(k);
        E4XNode* node = item->node();
        if (node->kind() == kElementNode) {
            item->normalize();
            ++k;
            continue;
        }
        if (!isTextKind(node->kind())) {
            ++k;
            continue;
        }
        // The texts that follow go into this one, and leave the list and their parents.
        while (k + 1 < length() && isTextKind(xmlAt(k + 1)->node()->kind())) {
            node->setText(String::append(core->strings(), node->text(), xmlAt(k + 1)->node()->text()));
            delUintProperty(k + 1);
        }
        if (!node->text() || node->text()->isEmpty())
            delUintProperty(k);
        else
            ++k;
    }
    return this;
}

Atom XMLListObject::parent() const
{
    if (length() == 0)
        return undefinedAtom;
    const E4XNode* parent = xmlAt(0)->node()->parent();
    for (uint32_t i = 1; i < length(); ++i) {
        if (xmlAt(i)->node()->parent() != parent)
            return undefinedAtom;
    }
    XMLObject* parentObject = parent ? xmlAt(0)->parentXML() : nullptr;
    return parentObject ? parentObject->atom() : undefinedAtom;
}

XMLListObject* XMLListObject::processingInstructions(Atom name)
{
    return gather(nullptr, [&](XMLObject* item) { return item->processingInstructions(name); });
}

XMLListObject* XMLListObject::text()
{
    return gather(nullptr, [](XMLObject* item) { return item->text(); });
}

// --- The methods of one item ---

int32_t XMLListObject::childIndex() const
{
    return singleItem("childIndex")->childIndex();
}

Atom XMLListObject::localName() const
{
    return singleItem("localName")->localName();
}

String* XMLListObject::nodeKind() const
{
    return singleItem("nodeKind")->nodeKind();
}

XMLObject* XMLListObject::prependChild(Atom value)
{
    return singleItem("prependChild")->prependChild(value);
}

XMLObject* XMLListObject::setChildren(Atom value)
{
    return singleItem("setChildren")->setChildren(value);
}

XMLObject* XMLListObject::addNamespace(Atom ns)
{
    return singleItem("addNamespace")->addNamespace(ns);
}

XMLObject* XMLListObject::appendChild(Atom child)
{
    return singleItem("appendChild")->appendChild(child);
}

ArrayObject* XMLListObject::inScopeNamespaces() const
{
    return singleItem("inScopeNamespaces")->inScopeNamespaces();
}

Atom XMLListObject::insertChildAfter(Atom child1, Atom child2)
{
    return singleItem("insertChildAfter")->insertChildAfter(child1, child2);
}

Atom XMLListObject::insertChildBefore(Atom child1, Atom child2)
{
    return singleItem("insertChildBefore")->insertChildBefore(child1, child2);
}

Atom XMLListObject::name() const
{
    return singleItem("name")->name();
}

ArrayObject* XMLListObject::namespaceDeclarations() const
{
    return singleItem("namespaceDeclarations")->namespaceDeclarations();
}

XMLObject* XMLListObject::removeNamespace(Atom ns)
{
    return singleItem("removeNamespace")->removeNamespace(ns);
}

XMLObject* XMLListObject::replace(Atom propertyName, Atom value)
{
    return singleItem("replace")->replace(propertyName, value);
}

void XMLListObject::setLocalName(Atom name)
{
    singleItem("setLocalName")->setLocalName(name);
}

void XMLListObject::setName(Atom name)
{
    singleItem("setName")->setName(name);
}

void XMLListObject::setNamespace(Atom ns)
{
    singleItem("setNamespace")->setNamespace(ns);
}

Atom XMLListObject::_namespace(Atom prefix, int32_t hasPrefix)
{
    return singleItem("namespace")->_namespace(prefix, hasPrefix);
}

} // namespace ovrik
