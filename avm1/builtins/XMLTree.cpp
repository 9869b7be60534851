// The older engine's XML node tree: nodes, documents and the tree operations.
#include "avm1/builtins/XMLTree.h"

#include "avm1/builtins/XMLNatives.h"
#include "avm1/builtins/XMLText.h"

#include "player/core/StringRep16.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/Script2Host.h"
#include "player/script2/ScriptServices.h"

#include "memory/GCHeap.h"
#include "memory/SystemAlloc.h"

#include <cstring>
#include <utility>
#include <vector>

namespace vello {

namespace {

bool isDeclaration(uint8_t type)
{
    return type == XMLNode::kDeclaration || type == XMLNode::kDoctype;
}

int swfVersionOf(const Script2Host& player)
{
    return player.version().currentSwfVersion();
}

// Same units, both texts present.
bool sameText(StringRep16* a, StringRep16* b)
{
    if (!a || !b || a->length() != b->length())
        return false;
    return std::memcmp(a->buffer(), b->buffer(), size_t(a->length()) * sizeof(char16_t)) == 0;
}

// The text of a member name beginning with "xmlns": the declared prefix of "xmlns:p"
// (when the name is longer than 6 units), the empty text for any other declaration; null
// for a name that declares nothing.
bool declaredPrefix(Script2Host& player, StringRep16* name, StringRep16*& prefix)
{
    static constexpr char16_t kXmlns[] = u"xmlns";
    if (!name || name->length() < 5 || std::memcmp(name->buffer(), kXmlns, 5 * sizeof(char16_t)) != 0)
        return false;
    if (name->length() > 6 && name->buffer()[5] == u':')
        prefix = StringRep16::createSubstring(name, 6, name->length() - 6);
    else
        prefix = player.emptyString();
    return true;
}

StringRep16* valueText(Script2Host& player, const ScriptAtom& value)
{
    StringRep16* text = nullptr;
    player.scriptConversions().toStringRep(text, value);
    return text ? text : player.emptyString();
}

} // namespace

// ---- Nodes

XMLNode* XMLNode::create(Script2Host& player, uint8_t nodeType, int32_t start, int32_t length, StringRep16* text,
                         ScriptObject* script)
{
    auto* const node = new (player.gc(), Gelmo::GCAllocFlags::ContainsPointers | Gelmo::GCAllocFlags::Zero) XMLNode();
    node->initText(nodeType, start, length, text);
    if (script)
        node->adoptScriptObject(script);
    return node;
}

XMLNode::~XMLNode() = default;

void XMLNode::initText(uint8_t nodeType, int32_t start, int32_t length, StringRep16* text)
{
    m_nodeType = nodeType;
    setSlicedText(text, start, length, nodeType == kElement ? kNameText : kValueText);
}

Script2Host& XMLNode::player() const
{
    return *Script2Host::fromGCObject(this);
}

void XMLNode::setSlicedText(StringRep16* text, int32_t start, int32_t length, uint8_t form)
{
    m_text = text;
    m_sliceStart = length != 0 ? start : 0;
    m_sliceLength = length;
    m_textForm = form;
    if (form == kNameText)
        clearNameCaches();
}

StringRep16* XMLNode::rawText() const
{
    StringRep16* const text = m_text.value();
    if (!text || m_sliceLength == 0)
        return text;
    return StringRep16::createSubstring(text, m_sliceStart, m_sliceLength);
}

const char16_t* XMLNode::nameUnits(int32_t& length) const
{
    StringRep16* const text = m_text.value();
    if (m_textForm != kNameText || !text)
        return nullptr;
    length = m_sliceLength != 0 ? m_sliceLength : text->length();
    return text->buffer() + m_sliceStart;
}

StringRep16* XMLNode::nodeName() const
{
    return m_textForm == kNameText ? rawText() : nullptr;
}

StringRep16* XMLNode::nodeValue()
{
    if (m_textForm == kEncodedText) {
        StringRep16* const decoded = decodeEntities(player(), rawText());
        setSlicedText(decoded, 0, 0, kValueText);
    }
    return m_textForm == kValueText ? rawText() : nullptr;
}

void XMLNode::setName(StringRep16* name)
{
    setSlicedText(name, 0, 0, kNameText);
}

void XMLNode::setValue(StringRep16* value)
{
    setSlicedText(value, 0, 0, kValueText);
}

void XMLNode::clearNameCaches()
{
    m_prefix = nullptr;
    m_localName = nullptr;
    m_namespace = nullptr;
}

// ---- The child array

XMLNode** XMLNode::newChildArray(uint32_t count)
{
    const uint64_t bytes = uint64_t(count) * sizeof(XMLNode*);
    if (bytes > UINT32_MAX)
        Gelmo::GCHeap::abortOutOfMemory();
    return static_cast<XMLNode**>(
        gc()->alloc(size_t(bytes), Gelmo::GCAllocFlags::ContainsPointers | Gelmo::GCAllocFlags::Zero));
}

void XMLNode::growChildren()
{
    const uint32_t capacity = m_count < 4 ? 8 : m_count + m_count / 2;
    XMLNode** const grown = newChildArray(capacity);
    if (m_count)
        std::memcpy(grown, m_children.value(), m_count * sizeof(XMLNode*));
    m_children = grown;
    m_capacity = capacity;
}

int64_t XMLNode::indexOf(const XMLNode* child) const
{
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_children.value()[i] == child)
            return i;
    }
    return -1;
}

bool XMLNode::isAncestorOrSelf(const XMLNode* node) const
{
    for (const XMLNode* walk = this; walk; walk = walk->m_parent)
        if (walk == node)
            return true;
    return false;
}

void XMLNode::relink(uint32_t index)
{
    XMLNode** const children = m_children.value();
    XMLNode* const node = children[index];
    XMLNode* previous = nullptr;
    XMLNode* next = nullptr;
    if (swfVersionOf(player()) == 5) {
        if (isDeclaration(node->m_nodeType)) {
            node->m_previous = nullptr;
            node->m_next = nullptr;
            return;
        }
        for (uint32_t i = index; i-- > 0;) {
            if (!isDeclaration(children[i]->m_nodeType)) {
                previous = children[i];
                break;
            }
        }
        for (uint32_t i = index + 1; i < m_count; ++i) {
            if (!isDeclaration(children[i]->m_nodeType)) {
                next = children[i];
                break;
            }
        }
    } else {
        previous = index > 0 ? children[index - 1] : nullptr;
        next = index + 1 < m_count ? children[index + 1] : nullptr;
    }
    node->m_previous = previous;
    if (previous)
        previous->m_next = node;
    else
        m_firstChild = node;
    node->m_next = next;
    if (next)
        next->m_previous = node;
}

void XMLNode::fillChildNodes(ScriptObject* array)
{
    for (uint32_t i = 0; i < m_count; ++i) {
        XMLNode* const child = m_children.value()[i];
        ScriptAtom value;
        if (ScriptObject* const object = isDeclaration(child->m_nodeType) ? nullptr : child->scriptObject(true))
            value = ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
        array->push(value, 0);
    }
}

void XMLNode::refreshChildNodes()
{
    ScriptObject* const array = m_childNodes.value();
    if (!array)
        return;
    array->setLength(0, true);
    fillChildNodes(array);
}

ScriptObject* XMLNode::childNodes()
{
    if (ScriptObject* const array = m_childNodes.value())
        return array;
    ScriptObject* const array = player().scriptGlobals().newArrayObject(0);
    m_childNodes = array;
    fillChildNodes(array);
    return array;
}

// ---- Tree operations

void XMLNode::attachChild(XMLNode* child)
{
    if (m_count == m_capacity)
        growChildren();
    m_children.value()[m_count] = child;
    child->m_parent = this;
    ++m_count;
    relink(m_count - 1);
    refreshChildNodes();
}

void XMLNode::appendChild(XMLNode* child)
{
    // A node never goes below itself: from SWF 8 the rule of the format, below it the
    // same refusal keeps the tree acyclic.
    if (!child || isAncestorOrSelf(child) || child->m_parent == this)
        return;
    if (XMLNode* const parent = child->m_parent)
        parent->removeChild(child);
    attachChild(child);
}

void XMLNode::insertBefore(XMLNode* child, XMLNode* reference)
{
    if (!reference) {
        appendChild(child);
        return;
    }
    if (!child || reference->m_parent != this || child->m_parent == this || isAncestorOrSelf(child))
        return;
    if (XMLNode* const parent = child->m_parent)
        parent->removeChild(child);
    const int64_t at = indexOf(reference);
    if (at < 0)
        return;
    XMLNode** const grown = newChildArray(m_count + 1);
    XMLNode** const old = m_children.value();
    std::memcpy(grown, old, size_t(at) * sizeof(XMLNode*));
    grown[at] = child;
    std::memcpy(grown + at + 1, old + at, size_t(m_count - uint32_t(at)) * sizeof(XMLNode*));
    m_children = grown;
    child->m_parent = this;
    m_count += 1;
    m_capacity = m_count;
    relink(uint32_t(at));
    refreshChildNodes();
}

void XMLNode::removeChild(XMLNode* child)
{
    if (!child || child->m_parent != this)
        return;
    const int64_t at = indexOf(child);
    if (at < 0)
        return;
    if (m_count == 1) {
        m_firstChild = nullptr;
        m_children = nullptr;
        m_count = 0;
        m_capacity = 0;
    } else {
        XMLNode** const shrunk = newChildArray(m_count - 1);
        XMLNode** const old = m_children.value();
        std::memcpy(shrunk, old, size_t(at) * sizeof(XMLNode*));
        std::memcpy(shrunk + at, old + at + 1, size_t(m_count - uint32_t(at) - 1) * sizeof(XMLNode*));
        if (XMLNode* const previous = child->m_previous)
            previous->m_next = child->m_next.value();
        else if (m_firstChild == child)
            m_firstChild = child->m_next.value();
        if (XMLNode* const next = child->m_next)
            next->m_previous = child->m_previous.value();
        m_children = shrunk;
        m_count -= 1;
        m_capacity = m_count;
    }
    child->m_next = nullptr;
    child->m_previous = nullptr;
    child->m_parent = nullptr;
    refreshChildNodes();
}

void XMLNode::removeAllChildren()
{
    for (uint32_t i = 0; i < m_count; ++i) {
        XMLNode* const child = m_children.value()[i];
        child->m_next = nullptr;
        child->m_previous = nullptr;
        child->m_parent = nullptr;
    }
    m_firstChild = nullptr;
    m_children = nullptr;
    m_count = 0;
    m_capacity = 0;
    refreshChildNodes();
}

XMLNode* XMLNode::lastChild() const
{
    XMLNode* last = m_firstChild;
    while (last && last->m_next)
        last = last->m_next;
    return last;
}

XMLNode* XMLNode::shallowCopy() const
{
    auto* const copy = new (gc(), Gelmo::GCAllocFlags::ContainsPointers | Gelmo::GCAllocFlags::Zero) XMLNode();
    copy->m_nodeType = m_nodeType;
    copy->m_textForm = m_textForm;
    copy->m_sliceStart = m_sliceStart;
    copy->m_sliceLength = m_sliceLength;
    if (StringRep16* const text = m_text.value())
        copy->m_text = m_sliceLength != 0 ? text : StringRep16::createSubstring(text, 0, text->length());
    if (ScriptObject* const attributes = m_attributes.value())
        copy->copyAttributesFrom(attributes);
    return copy;
}

XMLNode* XMLNode::cloneNode(bool deep) const
{
    XMLNode* const root = shallowCopy();
    if (!deep)
        return root;
    // Copied without recursion, so that no depth of tree reaches the end of the stack.
    std::vector<std::pair<const XMLNode*, XMLNode*>> pending{{this, root}};
    while (!pending.empty()) {
        const auto [source, copy] = pending.back();
        pending.pop_back();
        for (uint32_t i = 0; i < source->m_count; ++i) {
            const XMLNode* const child = source->m_children.value()[i];
            XMLNode* const childCopy = child->shallowCopy();
            copy->attachChild(childCopy);
            pending.emplace_back(child, childCopy);
        }
    }
    return root;
}

// ---- Names and namespaces

int32_t XMLNode::colonOf(StringRep16* name)
{
    return StringRep16::indexOfUnit(name, u':', 0);
}

StringRep16* XMLNode::prefix()
{
    if (StringRep16* const cached = m_prefix.value())
        return cached;
    StringRep16* const name = nodeName();
    if (!name)
        return nullptr;
    const int32_t colon = colonOf(name);
    StringRep16* const prefix = colon >= 0 ? StringRep16::substring(player(), name, 0, colon) : player().emptyString();
    m_prefix = prefix;
    return prefix;
}

StringRep16* XMLNode::localName()
{
    if (StringRep16* const cached = m_localName.value())
        return cached;
    StringRep16* const name = nodeName();
    if (!name)
        return nullptr;
    const int32_t colon = colonOf(name);
    StringRep16* const local = colon >= 0 ? StringRep16::substring(player(), name, colon + 1, -1) : name;
    m_localName = local;
    return local;
}

StringRep16* XMLNode::namespaceURI()
{
    if (StringRep16* const cached = m_namespace.value())
        return cached;
    StringRep16* const prefix = this->prefix();
    if (!prefix)
        return nullptr;
    StringRep16* uri = uriForPrefix(prefix);
    if (!uri)
        uri = player().emptyString();
    m_namespace = uri;
    return uri;
}

StringRep16* XMLNode::uriForPrefix(StringRep16* prefix) const
{
    Script2Host& player = this->player();
    for (const XMLNode* node = this; node; node = node->m_parent) {
        ScriptPropertyIterator members(node->m_attributes.value(), true);
        while (ScriptProperty* const member = members.next()) {
            StringRep16* declared = nullptr;
            if (!declaredPrefix(player, member->name(), declared))
                continue;
            if (sameText(declared, prefix))
                return valueText(player, member->m_value);
        }
    }
    return nullptr;
}

StringRep16* XMLNode::prefixForUri(StringRep16* uri) const
{
    Script2Host& player = this->player();
    for (const XMLNode* node = this; node; node = node->m_parent) {
        ScriptPropertyIterator members(node->m_attributes.value(), true);
        while (ScriptProperty* const member = members.next()) {
            StringRep16* declared = nullptr;
            if (!declaredPrefix(player, member->name(), declared))
                continue;
            StringRep16* const value = valueText(player, member->m_value);
            if (sameText(value, uri))
                return declared;
        }
    }
    return nullptr;
}

// ---- Companions

ScriptObject* XMLNode::scriptObject(bool create)
{
    if (ScriptObject* const object = m_scriptObject.value())
        return object;
    if (!create || (isDeclaration(m_nodeType) && swfVersionOf(player()) != 5))
        return nullptr;
    Script2Host& player = this->player();
    ScriptObject* const object = player.newScriptObject();
    player.scriptGlobals().setObjectClassByName(object, m_document ? "XML" : "XMLNode", false);
    adoptScriptObject(object);
    if (m_document) {
        bindDocumentObject(object, static_cast<XMLDoc*>(this));
        defineDocumentProperties(object);
    } else {
        bindNodeObject(object, this);
        defineNodeProperties(object);
    }
    return object;
}

void XMLNode::adoptScriptObject(ScriptObject* object)
{
    m_scriptObject = object;
}

ScriptObject* XMLNode::attributes(bool create)
{
    if (!m_attributes.value() && create)
        m_attributes = player().newScriptObject();
    return m_attributes.value();
}

void XMLNode::clearAttributes()
{
    m_attributes = nullptr;
}

void XMLNode::copyAttributesFrom(ScriptObject* source)
{
    // The source may be the attributes object itself: its members are read before the
    // fresh object takes its place.
    Gelmo::RCPtr<ScriptObject> keep(source);
    m_attributes = nullptr;
    ScriptObject* fresh = nullptr;
    ScriptPropertyIterator members(source, false);
    while (ScriptProperty* const member = members.next()) {
        if (!fresh) {
            fresh = player().newScriptObject();
            m_attributes = fresh;
        }
        fresh->setMember(member->getNameAtom(), member->m_value);
    }
}

StringRep16* XMLNode::attribute(const ScriptAtom& name)
{
    ScriptObject* const attributes = m_attributes.value();
    ScriptProperty* const member = attributes ? attributes->findMember(name) : nullptr;
    return member ? valueText(player(), member->m_value) : nullptr;
}

// ---- Documents

XMLDoc* XMLDoc::create(Script2Host& player, StringRep16* text, ScriptObject* script)
{
    auto* const document = new (player.gc(), Gelmo::GCAllocFlags::ContainsPointers | Gelmo::GCAllocFlags::Zero) XMLDoc();
    document->m_document = true;
    document->setNodeType(kElement);
    if (script) {
        // Bound before the parse: the id rule stores into the object, and ignoreWhite
        // may come from its prototype.
        document->adoptScriptObject(script);
        bindDocumentObject(script, document);
        defineDocumentProperties(script);
    }
    if (text && !text->isEmpty())
        parseXML(*document, text);
    return document;
}

XMLDoc::~XMLDoc()
{
    Gelmo::systemFree(std::exchange(m_loaded, nullptr));
}

void XMLDoc::setLoaded(bool loaded)
{
    if (!m_loaded)
        m_loaded = static_cast<uint8_t*>(Gelmo::systemAlloc(1, Gelmo::AllocFlags::Zero));
    *m_loaded = loaded ? 1 : 0;
}

XMLNode* XMLDoc::createElement(StringRep16* name)
{
    return XMLNode::create(player(), kElement, 0, 0, name);
}

XMLNode* XMLDoc::createTextNode(StringRep16* value)
{
    return XMLNode::create(player(), kText, 0, 0, value);
}

} // namespace vello
