#include "vm/builtins/XMLObject.h"

#include "vm/builtins/E4XNode.h"
#include "vm/builtins/XMLClass.h"
#include "vm/builtins/XMLListObject.h"
#include "vm/builtins/XMLSerializer.h"
#include "vm/builtins/XMLTokenizer.h"

#include "vm/core/AvmCore.h"
#include "vm/core/CallStackEntry.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/NamespaceTable.h"
#include "vm/core/Sampler.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/ScriptEnv.h"

#include "memory/WriteBarrier.h"

namespace ovrik {

namespace {

// Texts this short are shared through the string table.
constexpr int32_t kInternedTextLength = 31;

// The tokenizer's statuses and the errors they become.
struct StatusError {
    int32_t status;
    int32_t errorId;
};
constexpr StatusError kStatusErrors[] = {
    {XMLTokenizer::kUnterminatedCDATA, errors::kXmlUnterminatedCData},
    {XMLTokenizer::kUnterminatedXMLDeclaration, errors::kXmlUnterminatedXmlDecl},
    {XMLTokenizer::kUnterminatedDoctype, errors::kXmlUnterminatedDocTypeDecl},
    {XMLTokenizer::kUnterminatedComment, errors::kXmlUnterminatedComment},
    {XMLTokenizer::kMalformedElement, errors::kXmlMalformedElement},
    {XMLTokenizer::kUnterminatedAttribute, errors::kXmlUnterminatedAttribute},
    {XMLTokenizer::kUnterminatedProcessingInstruction, errors::kXmlUnterminatedProcessingInstruction},
};

bool isXMLWhitespace(char16_t unit)
{
    return unit == 9 || unit == 10 || unit == 13 || unit == 32;
}

// The namespace a node's plain name is read in, or its record's.
Namespace* nodeNamespace(const E4XNode* node, Namespace* publicNS)
{
    const NodeNameRecord* record = node->nameRecord();
    return record ? record->ns() : publicNS;
}

// Builds the tree of one text: the state the tokens act on.
class TreeBuilder {
public:
    TreeBuilder(XMLClass* xmlClass, Namespace* publicNS)
        : m_class(xmlClass)
        , m_toplevel(xmlClass->toplevel())
        , m_core(xmlClass->core())
        , m_publicNS(publicNS)
    {
    }

    E4XNode* build(String* text, Namespace* defaultNamespace);

private:
    void startTag(const XMLToken& token);
    void endTag(const XMLToken& token);
    void processingInstruction(String* text);
    // Places a node that is not an element: the root when there is none yet, else a
    // child of the current element.
    void place(E4XNode* node);
    [[noreturn]] void throwUnterminated(const E4XNode* element)
    {
        String* name = element->localName();
        m_toplevel->throwTypeError(errors::kXmlUnterminatedElementType, name, name);
    }
    [[noreturn]] void throwNotWellFormed() { m_toplevel->throwTypeError(errors::kXmlMarkupMustBeWellFormed); }

    XMLClass* m_class;
    Toplevel* m_toplevel;
    AvmCore* m_core;
    Namespace* m_publicNS;
    E4XNode* m_root = nullptr;
    ElementE4XNode* m_current = nullptr;
    bool m_hasContainer = false;
    bool m_strictEndTags = false;
};

E4XNode* TreeBuilder::build(String* text, Namespace* defaultNamespace)
{
    Gelmo::GC* gc = m_core->gc();
    XMLTokenizer tokenizer(m_core, text);
    tokenizer.restart(m_class->hasSetting(XMLClass::kIgnoreWhitespace));
    tokenizer.trimText = true;

    if (defaultNamespace) {
        ElementE4XNode* container = ElementE4XNode::create(gc, nullptr);
        String* empty = m_core->constants().empty;
        Namespace* ns = m_core->internNamespace(Namespace::create(gc, stringAtom(empty), defaultNamespace->getURI(),
                                                                  NamespaceKind::Public, defaultNamespace->getApiMask()));
        // Declared before it is named, so that the declaration is not taken for its own.
        container->addInScopeNamespace(m_core, ns, m_publicNS);
        container->setQualifiedName(m_core, m_core->internConstantString("parent"), ns);
        m_root = container;
        m_current = container;
        m_hasContainer = true;
    }
    m_strictEndTags = m_core->currentCompatibilityFlags()->isSet(CompatibilityFlag::StrictXMLEndTags);

    XMLToken token(gc);
    for (;;) {
        const int32_t status = tokenizer.getNext(token);
        if (status == XMLTokenizer::kEnd) {
            if (m_current && m_current != m_root)
                throwUnterminated(m_current);
            break;
        }
        if (status != XMLTokenizer::kToken) {
            for (const StatusError& row : kStatusErrors) {
                if (row.status == status)
                    m_toplevel->throwTypeError(row.errorId);
            }
            break;
        }
        switch (token.type) {
        case XMLToken::kTag:
            if (token.text->length() > 0 && token.text->charCodeAt(0) == u'/')
                endTag(token);
            else
                startTag(token);
            break;
        case XMLToken::kText: {
            String* value = token.text;
            if (value->length() <= kInternedTextLength)
                value = m_core->internString(value);
            place(TextE4XNode::create(gc, nullptr, value));
            break;
        }
        case XMLToken::kCDATA:
            place(CDATAE4XNode::create(gc, nullptr, token.text));
            break;
        case XMLToken::kProcessingInstruction:
            if (!m_class->hasSetting(XMLClass::kIgnoreProcessingInstructions))
                processingInstruction(token.text);
            break;
        case XMLToken::kComment:
            if (!m_class->hasSetting(XMLClass::kIgnoreComments))
                place(CommentE4XNode::create(gc, nullptr, token.text));
            break;
        default:
            break;
        }
    }
    return m_root;
}

void TreeBuilder::place(E4XNode* node)
{
    if (!m_root) {
        m_root = node;
        return;
    }
    // Only text without a container gets here: a node after a leading non-element node
    // or after an empty root tag has no element to go in.
    if (!m_current)
        throwNotWellFormed();
    m_current->appendChild(node);
}

void TreeBuilder::startTag(const XMLToken& token)
{
    ElementE4XNode* element = ElementE4XNode::create(m_core->gc(), nullptr);
    place(element);
    element->copyTagAttributes(m_core, m_toplevel, token, m_publicNS);
    String* local = token.text;
    Namespace* ns = element->resolvePrefixedName(m_core, m_toplevel, local, false);
    if (!ns)
        ns = m_core->findPublicNamespace();
    if (!token.empty)
        m_current = element;
    element->setQualifiedName(m_core, local, ns);
}

void TreeBuilder::endTag(const XMLToken& token)
{
    if (!m_current)
        throwNotWellFormed();
    String* const local = m_current->localName();
    Namespace* const ns = nodeNamespace(m_current, m_publicNS);
    String* const written = m_core->internSubstring(token.text, 1, token.text->length());
    const bool spellsLocal = written == local;
    const Atom prefix = ns ? ns->getPrefix() : undefinedAtom;
    bool matches = false;
    if (isString(prefix) && !atomPtr<String>(prefix)->isEmpty()) {
        String* expected = m_core->concatStrings(atomPtr<String>(prefix), m_core->oneCharString(u':'));
        matches = m_core->concatStrings(expected, local)->equals(written);
    } else {
        matches = spellsLocal;
    }
    if (!matches) {
        const bool inDefault = ns && ns->getURI()->equals(m_toplevel->getDefaultNamespace()->getURI());
        const bool accepted = m_strictEndTags ? spellsLocal && inDefault : spellsLocal || !inDefault;
        if (!accepted) {
            if (m_current == m_root)
                throwNotWellFormed();
            throwUnterminated(m_current);
        }
    }
    if (m_current == m_root) {
        if (m_hasContainer)
            throwNotWellFormed();
        return;
    }
    m_current = m_current->parent();
}

void TreeBuilder::processingInstruction(String* text)
{
    AvmCore* core = m_core;
    const int32_t length = text->length();
    const int32_t space = text->indexOfCharCode(u' ');
    String* target = text;
    String* value = core->constants().empty;
    if (space >= 0) {
        target = core->internSubstring(text, 0, space);
        int32_t start = space + 1;
        while (start < length && isXMLWhitespace(text->charCodeAt(start)))
            ++start;
        value = text->substring(core->strings(), start, length);
    }
    PIE4XNode* node = PIE4XNode::create(core->gc(), nullptr, value);
    node->setQualifiedName(core, target, core->findPublicNamespace());
    place(node);
}

} // namespace

bool xmlNameMatches(const Multiname& name, const E4XNode* node, Namespace* publicNS)
{
    Multiname qualified;
    if (node->kind() == kElementNode || node->kind() == kAttributeNode) {
        if (node->qualifiedName(publicNS, qualified))
            return name.matches(&qualified);
    }
    return name.matches(nullptr);
}

// --- The object ---

XMLObject::XMLObject(VTable* vtable, ScriptObject* delegate, E4XNode* node, Namespace* publicNamespace)
    : ScriptObject(vtable, delegate)
{
    setNode(node);
    Gelmo::GC::writeBarrierRCInfer(&m_publicNamespace, publicNamespace);
}

XMLObject::~XMLObject()
{
    m_node = nullptr;
    // Through the counted base's static form: a collection may have finalised the
    // namespace first.
    Gelmo::RCObject::decrementRefOf(m_publicNamespace);
    m_publicNamespace = nullptr;
}

namespace {

// The label under which a running sampler records the making of XML objects.
String* samplerFrame(AvmCore* core)
{
    Sampler* sampler = core->sampler();
    return sampler ? sampler->internFrameName("XML") : nullptr;
}

} // namespace

XMLObject* XMLObject::allocate(Toplevel* toplevel, E4XNode* node)
{
    auto* xmlClass = static_cast<XMLClass*>(toplevel->xmlClass());
    VTable* ivtable = xmlClass->ivtable();
    AvmCore* core = toplevel->core();
    return new (core->gc(), ivtable) XMLObject(ivtable, xmlClass->prototypePtr(), node, core->findPublicNamespace());
}

XMLObject* XMLObject::create(Toplevel* toplevel, E4XNode* node)
{
    CallStackEntry sample(toplevel->core(), samplerFrame(toplevel->core()));
    return allocate(toplevel, node);
}

XMLObject* XMLObject::createFromText(XMLClass* xmlClass, String* text, Namespace* defaultNamespace)
{
    Toplevel* toplevel = xmlClass->toplevel();
    CallStackEntry sample(toplevel->core(), samplerFrame(toplevel->core()));
    Namespace* publicNS = xmlClass->core()->findPublicNamespace();
    TreeBuilder builder(xmlClass, publicNS);
    E4XNode* root = builder.build(text, defaultNamespace);
    if (!root)
        root = TextE4XNode::create(xmlClass->gc(), nullptr, xmlClass->core()->constants().empty);
    return allocate(toplevel, root);
}

void XMLObject::setNode(E4XNode* node)
{
    Gelmo::GC::writeBarrierInfer(&m_node, node);
}

XMLObject* XMLObject::as(Atom value)
{
    if (!isObject(value) || value == nullObjectAtom)
        return nullptr;
    ScriptObject* object = atomPtr<ScriptObject>(value);
    return object->traits()->builtinType() == BuiltinType::XML ? static_cast<XMLObject*>(object) : nullptr;
}

uint64_t XMLObject::bytesUsed() const
{
    return ScriptObject::bytesUsed() + m_node->bytesUsed();
}

XMLListObject* XMLObject::read(const Multiname& name) const
{
    // Room ahead for what the name may match at most: every attribute, or every child
    // for the any name.
    const uint32_t capacity = name.isAttr() ? m_node->attributeCount() : name.isAnyName() ? m_node->childCount() : 0;
    XMLListObject* list = XMLListObject::create(toplevel(), const_cast<XMLObject*>(this), &name, capacity);
    if (name.isAttr()) {
        for (uint32_t i = 0, n = m_node->attributeCount(); i < n; ++i) {
            E4XNode* attribute = m_node->attributeAt(i);
            if (xmlNameMatches(name, attribute, m_publicNamespace))
                list->appendNode(attribute);
        }
        return list;
    }
    for (uint32_t i = 0, n = m_node->childCount(); i < n; ++i) {
        E4XNode* child = m_node->childAt(i);
        if (xmlNameMatches(name, child, m_publicNamespace))
            list->appendNode(child);
    }
    return list;
}

namespace {

// The value of an array-index name, or false for a name that is not one.
bool arrayIndexName(const Multiname& name, uint32_t& index)
{
    return !name.isAttr() && name.getName() && name.getName()->parseArrayIndex(index);
}

} // namespace

Atom XMLObject::getMultinameProperty(const Multiname* name) const
{
    Multiname m;
    toplevel()->coerceE4XMultiname(name, m);
    uint32_t index = 0;
    if (arrayIndexName(m, index))
        return index == 0 ? atom() : undefinedAtom;
    return read(m)->atom();
}

bool XMLObject::hasMultinameProperty(const Multiname* name) const
{
    Multiname m;
    toplevel()->coerceE4XMultiname(name, m);
    uint32_t index = 0;
    if (arrayIndexName(m, index))
        return index == 0;
    if (m.isAttr()) {
        for (uint32_t i = 0, n = m_node->attributeCount(); i < n; ++i) {
            if (xmlNameMatches(m, m_node->attributeAt(i), m_publicNamespace))
                return true;
        }
        return false;
    }
    for (uint32_t i = 0, n = m_node->childCount(); i < n; ++i) {
        if (xmlNameMatches(m, m_node->childAt(i), m_publicNamespace))
            return true;
    }
    return false;
}

Atom XMLObject::getAtomProperty(Atom name) const
{
    Multiname m;
    toplevel()->toXMLName(name, m);
    return getMultinameProperty(&m);
}

bool XMLObject::hasAtomProperty(Atom name) const
{
    Multiname m;
    toplevel()->toXMLName(name, m);
    return hasMultinameProperty(&m);
}

Atom XMLObject::getDescendants(const Multiname* name) const
{
    AvmCore* core = this->core();
    Toplevel* toplevel = this->toplevel();
    core->stackCheck(toplevel);
    Multiname m;
    toplevel->coerceE4XMultiname(name, m);
    XMLListObject* list = XMLListObject::create(toplevel, nullptr, nullptr);
    if (m.isAttr()) {
        for (uint32_t i = 0, n = m_node->attributeCount(); i < n; ++i) {
            if (xmlNameMatches(m, m_node->attributeAt(i), m_publicNamespace))
                list->appendNode(m_node->attributeAt(i));
        }
    }
    for (uint32_t i = 0, n = m_node->childCount(); i < n; ++i) {
        E4XNode* child = m_node->childAt(i);
        if (!m.isAttr() && xmlNameMatches(m, child, m_publicNamespace))
            list->appendNode(child);
        XMLObject* childObject = create(toplevel, child);
        XMLListObject* below = XMLListObject::as(childObject->getDescendants(&m));
        if (below && below->length() > 0)
            list->appendValue(below->atom());
    }
    return list->atom();
}

Atom XMLObject::getUintProperty(uint32_t index) const
{
    return index == 0 ? atom() : undefinedAtom;
}

void XMLObject::setUintProperty(uint32_t, Atom)
{
    toplevel()->throwTypeError(errors::kXmlAssignmentToIndexedXmlNotAllowed);
}

bool XMLObject::delUintProperty(uint32_t)
{
    return true;
}

bool XMLObject::hasUintProperty(uint32_t index) const
{
    return index == 0;
}

Atom XMLObject::toString()
{
    return stringAtom(stringForm());
}

Atom XMLObject::nextName(int32_t index)
{
    return index == 1 ? stringAtom(core()->internUint32(0)) : nullStringAtom;
}

Atom XMLObject::nextValue(int32_t index)
{
    return index == 1 ? atom() : undefinedAtom;
}

int32_t XMLObject::nextNameIndex(int32_t index)
{
    return index == 0 ? 1 : 0;
}

XMLObject* XMLObject::parentXML() const
{
    E4XNode* parent = m_node->parent();
    return parent ? create(toplevel(), parent) : nullptr;
}

XMLObject* XMLObject::deepCopyObject() const
{
    return create(toplevel(), m_node->deepCopy(core(), toplevel(), m_publicNamespace));
}

void XMLObject::dispose()
{
    m_node->disposeTree();
}

bool XMLObject::hasSimpleContent() const
{
    const uint32_t kind = m_node->kind();
    if (kind == kCommentNode || kind == kProcessingInstructionNode)
        return false;
    for (uint32_t i = 0, n = m_node->childCount(); i < n; ++i) {
        if (m_node->childAt(i)->kind() == kElementNode)
            return false;
    }
    return true;
}

String* XMLObject::stringForm() const
{
    AvmCore* core = this->core();
    const uint32_t kind = m_node->kind();
    if (kind == kAttributeNode || kind == kTextNode || kind == kCDATANode)
        return m_node->text() ? m_node->text() : core->constants().empty;
    if (kind == kElementNode && hasSimpleContent()) {
        String* result = core->constants().empty;
        for (uint32_t i = 0, n = m_node->childCount(); i < n; ++i) {
            const E4XNode* child = m_node->childAt(i);
            if ((child->kind() == kTextNode || child->kind() == kCDATANode) && child->text())
                result = core->concatStrings(result, child->text());
        }
        return result;
    }
    return toXMLString();
}

String* XMLObject::toXMLString() const
{
    return XMLSerializer::markup(toplevel(), m_node, m_publicNamespace);
}

} // namespace ovrik

// --- Assignment, deletion, calls and notification ---

namespace ovrik {

namespace {

Atom nameAtom(const String* name)
{
    return name ? stringAtom(name) : nullStringAtom;
}

// The string form of a value, as assignments store it.
String* assignedString(AvmCore* core, Atom value)
{
    if (XMLObject* xml = XMLObject::as(value))
        return xml->stringForm();
    return core->atomToString(value);
}

// The single namespace of a name: its own, the one member of a set, or null.
Namespace* singleNamespace(const Multiname& name)
{
    if (name.isNsset())
        return name.namespaceCount() == 1 ? name.namespaceAt(0) : nullptr;
    return name.getNamespace();
}

} // namespace

bool XMLObject::isWatched(const E4XNode* node)
{
    for (; node; node = node->parent()) {
        if (node->notifier())
            return true;
    }
    return false;
}

void XMLObject::dispatch(Toplevel* toplevel, E4XNode* node, String* type, Atom target, Atom value, Atom detail)
{
    AvmCore* core = toplevel->core();
    ScriptObject* global = toplevel->mainScriptEnv() ? toplevel->mainScriptEnv()->global() : nullptr;
    for (E4XNode* at = node; at; at = at->parent()) {
        ScriptObject* notifier = at->notifier();
        if (!notifier)
            continue;
        Atom argv[] = {global ? global->atom() : nullObjectAtom, create(toplevel, at)->atom(), stringAtom(type),
                       target, value, detail};
        TryFrame frame(core);
        frame.setCatchKind(CatchKind::Rethrows);
        try {
            notifier->call(5, argv);
        } catch (const ScriptException&) {
            core->throwException(frame.restoreForCatch());
        }
    }
}

void XMLObject::notifyChange(String* type, Atom value, Atom detail)
{
    if (!isWatched(m_node))
        return;
    Toplevel* toplevel = this->toplevel();
    dispatch(toplevel, m_node, type, create(toplevel, m_node)->atom(), value, detail);
}

void XMLObject::notifyChildChange(String* type, Atom value, E4XNode* detailNode)
{
    if (!isWatched(m_node))
        return;
    if (!XMLObject::as(value) && !XMLListObject::as(value))
        return;
    Toplevel* toplevel = this->toplevel();
    const Atom detail = detailNode ? create(toplevel, detailNode)->atom() : undefinedAtom;
    dispatch(toplevel, m_node, type, create(toplevel, m_node)->atom(), value, detail);
}

bool XMLObject::keepsChildValues() const
{
    AvmCore* core = this->core();
    return core->currentCompatibilityFlags()->isSet(CompatibilityFlag::AppendChildKeepsValues) ||
           core->e4xCompatibility() != 0;
}

Atom XMLObject::prepareChildValue(Atom value)
{
    if (keepsChildValues() || XMLObject::as(value) || XMLListObject::as(value))
        return value;
    auto* xmlClass = static_cast<XMLClass*>(toplevel()->xmlClass());
    return xmlClass->ToXML(stringAtom(core()->atomToString(value)))->atom();
}

void XMLObject::setAtomProperty(Atom name, Atom value)
{
    Multiname m;
    toplevel()->toXMLName(name, m);
    setMultinameProperty(&m, value);
}

bool XMLObject::deleteAtomProperty(Atom name)
{
    Multiname m;
    toplevel()->toXMLName(name, m);
    return deleteMultinameProperty(&m);
}

void XMLObject::setMultinameProperty(const Multiname* name, Atom value)
{
    AvmCore* core = this->core();
    Toplevel* toplevel = this->toplevel();
    Multiname m;
    toplevel->coerceE4XMultiname(name, m);
    uint32_t index = 0;
    if (arrayIndexName(m, index))
        toplevel->throwTypeError(errors::kXmlAssignmentToIndexedXmlNotAllowed);
    if (m_node->kind() != kElementNode)
        return;

    // The value assigned: text and attributes by their string forms, other XML values
    // copied, anything else by its string form.
    Atom c = undefinedAtom;
    if (XMLListObject* list = XMLListObject::as(value)) {
        const uint32_t kind = list->length() == 1 ? list->xmlAt(0)->node()->kind() : 0;
        c = kind == kAttributeNode || kind == kTextNode ? stringAtom(core->atomToString(value))
                                                       : list->deepCopyList()->atom();
    } else if (XMLObject* xml = XMLObject::as(value)) {
        const uint32_t kind = xml->node()->kind();
        c = kind == kAttributeNode || kind == kTextNode ? stringAtom(xml->stringForm())
                                                       : xml->deepCopyObject()->atom();
    } else {
        c = stringAtom(core->atomToString(value));
    }

    if (m.isAttr()) {
        String* text = nullptr;
        if (XMLListObject* list = XMLListObject::as(c)) {
            text = core->constants().empty;
            for (uint32_t i = 0; i < list->length(); ++i) {
                if (i > 0)
                    text = core->concatStrings(text, core->oneCharString(u' '));
                text = core->concatStrings(text, list->xmlAt(i)->stringForm());
            }
        } else {
            text = assignedString(core, c);
        }
        E4XNode* target = nullptr;
        for (uint32_t i = 0; i < m_node->attributeCount();) {
            E4XNode* attribute = m_node->attributeAt(i);
            if (!xmlNameMatches(m, attribute, m_publicNamespace)) {
                ++i;
                continue;
            }
            if (!target) {
                target = attribute;
                ++i;
                continue;
            }
            Multiname own;
            attribute->qualifiedName(m_publicNamespace, own);
            deleteMultinameProperty(&own);
        }
        const Atom eventValue = nameAtom(m.getName());
        if (!target) {
            AttributeE4XNode* attribute =
                AttributeE4XNode::create(core->gc(), static_cast<ElementE4XNode*>(m_node), text);
            Namespace* ns = singleNamespace(m);
            attribute->setQualifiedName(core, m.getName(), ns);
            m_node->addAttribute(attribute);
            m_node->addInScopeNamespace(core, ns, m_publicNamespace);
            notifyChange(core->constants().attributeAdded, eventValue, stringAtom(text));
        } else {
            String* old = target->text();
            target->setText(text);
            notifyChange(core->constants().attributeChanged, eventValue, old ? stringAtom(old) : undefinedAtom);
        }
        return;
    }

    if (m.getName() && !core->isXMLName(stringAtom(m.getName())))
        return;
    const bool primitive = !XMLObject::as(c) && !XMLListObject::as(c) && !m.isAnyName();
    const bool notifying = isWatched(m_node);
    // Every match but the first goes; i is the first.
    int64_t found = -1;
    for (uint32_t k = m_node->childCount(); k-- > 0;) {
        E4XNode* child = m_node->childAt(k);
        if (!xmlNameMatches(m, child, m_publicNamespace))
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
    uint32_t i = found >= 0 ? uint32_t(found) : m_node->length();
    if (found < 0) {
        if (!primitive) {
            E4XNode* previous = m_node->replaceValueAt(core, toplevel, i, c, 0);
            if (isWatched(m_node) && i < m_node->length()) {
                const Atom child = create(toplevel, m_node->childAt(i))->atom();
                notifyChildChange(previous ? core->constants().nodeChanged : core->constants().nodeAdded, child,
                                  previous);
            }
            return;
        }
        ElementE4XNode* element = ElementE4XNode::create(core->gc(), static_cast<ElementE4XNode*>(m_node));
        Namespace* ns = m.isNsset() && m.namespaceCount() > 1 ? toplevel->getDefaultNamespace() : singleNamespace(m);
        element->setQualifiedName(core, m.getName(), ns);
        m_node->replaceValueAt(core, toplevel, i, create(toplevel, element)->atom(), 0);
        element->addInScopeNamespace(core, ns, m_publicNamespace);
    }

    if (primitive) {
        E4XNode* e = m_node->childAt(i);
        Atom detail = undefinedAtom;
        if (isWatched(e)) {
            XMLObject* owner = create(toplevel, e);
            for (uint32_t k = 0; k < e->childCount(); ++k) {
                E4XNode* child = e->childAt(k);
                if (child->kind() == kElementNode)
                    owner->notifyChildChange(core->constants().nodeRemoved, create(toplevel, child)->atom(), nullptr);
            }
            if (e->childCount() > 0)
                detail = create(toplevel, e->childAt(0))->atom();
        }
        e->dropChildren();
        if (assignedString(core, c)->isEmpty())
            return;
        e->replaceValueAt(core, toplevel, 0, c, detail);
        return;
    }
    E4XNode* previous = m_node->replaceValueAt(core, toplevel, i, c, 0);
    if (isWatched(m_node) && i < m_node->length()) {
        const Atom child = create(toplevel, m_node->childAt(i))->atom();
        notifyChildChange(previous ? core->constants().nodeChanged : core->constants().nodeAdded, child, previous);
    }
}

bool XMLObject::deleteMultinameProperty(const Multiname* name)
{
    AvmCore* core = this->core();
    Toplevel* toplevel = this->toplevel();
    Multiname m;
    toplevel->coerceE4XMultiname(name, m);
    uint32_t index = 0;
    if (arrayIndexName(m, index))
        return true;
    if (m.isAttr()) {
        for (uint32_t i = 0; i < m_node->attributeCount();) {
            E4XNode* attribute = m_node->attributeAt(i);
            if (!xmlNameMatches(m, attribute, m_publicNamespace)) {
                ++i;
                continue;
            }
            attribute->setParent(nullptr);
            m_node->attributeList()->list.removeAt(i);
            String* local = attribute->localName();
            String* text = attribute->text();
            notifyChange(core->constants().attributeRemoved, local ? stringAtom(local) : undefinedAtom,
                         text ? stringAtom(text) : undefinedAtom);
        }
        return true;
    }
    const bool notifying = isWatched(m_node);
    for (uint32_t i = 0; i < m_node->childCount();) {
        E4XNode* child = m_node->childAt(i);
        if (!xmlNameMatches(m, child, m_publicNamespace)) {
            ++i;
            continue;
        }
        child->setParent(nullptr);
        m_node->removeChildAt(i);
        if (notifying && child->kind() == kElementNode)
            notifyChildChange(core->constants().nodeRemoved, create(toplevel, child)->atom(), nullptr);
    }
    return true;
}

Atom XMLObject::callProperty(const Multiname* name, int32_t argc, Atom* argv)
{
    Toplevel* toplevel = this->toplevel();
    ScriptObject* prototype = getDelegate();
    Atom f = prototype ? prototype->getMultinameProperty(name) : undefinedAtom;
    if (f == undefinedAtom) {
        f = getMultinameProperty(name);
        XMLListObject* list = XMLListObject::as(f);
        const uint32_t kind = m_node->kind();
        if (list && list->length() == 0 && kind != kCommentNode && kind != kProcessingInstructionNode &&
            hasSimpleContent()) {
            // Simple content answers the String methods as its text.
            const Atom text = stringAtom(stringForm());
            argv[0] = text;
            Traits* stringTraits = toplevel->stringClass()->ivtable()->traits();
            return callPropertyByBinding(toplevel, text, name, argc, argv, toplevel->stringClass()->ivtable(),
                                         getBinding(toplevel, stringTraits, name));
        }
    }
    argv[0] = atom();
    if (!isObject(f) || f == nullObjectAtom)
        toplevel->throwTypeError(errors::kNotAFunction, core()->newStringLatin1("value"));
    return atomPtr<ScriptObject>(f)->call(argc, argv);
}

// --- Natives ---

ScriptObject* XMLObject::notification() const
{
    return m_node->notifier();
}

// Undefined counts as null, as a Function-typed argument would have made it.
Atom XMLObject::setNotification(Atom f)
{
    if (isNullOrUndefined(f)) {
        m_node->setNotifier(core(), nullptr, m_publicNamespace);
        return undefinedAtom;
    }
    ClassClosure* functionClass = toplevel()->functionClass();
    if (!(functionClass && AvmCore::istype(f, functionClass->ivtable()->traits())))
        toplevel()->throwArgumentErrorWithName(errors::kInvalidArgument, "f");
    m_node->setNotifier(core(), atomPtr<FunctionObject>(f), m_publicNamespace);
    return undefinedAtom;
}

} // namespace ovrik
