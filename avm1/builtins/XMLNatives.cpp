// The XML and XMLNode bindings and their dispatcher (id 253) of the native table.
#include "avm1/builtins/XMLNatives.h"

#include "avm1/builtins/XMLText.h"
#include "avm1/builtins/XMLTree.h"

#include "player/core/StringRep16.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/Script2Host.h"

namespace vello {

namespace {

constexpr uint32_t kXMLFamily = 253;
// The XMLNode properties take the selectors 0 to 25, the XML ones after them.
constexpr uintptr_t kDocumentSelectors = 26;

// The names of both lists, NUL-separated, ended by an empty name; the XML list follows
// the XMLNode list in the same block.
constexpr char kNodeProperties[] = "attributes\0childNodes\0firstChild\0lastChild\0nextSibling\0nodeName\0"
                                   "nodeType\0nodeValue\0parentNode\0previousSibling\0prefix\0localName\0"
                                   "namespaceURI\0";
constexpr char kAllProperties[] = "attributes\0childNodes\0firstChild\0lastChild\0nextSibling\0nodeName\0"
                                  "nodeType\0nodeValue\0parentNode\0previousSibling\0prefix\0localName\0"
                                  "namespaceURI\0contentType\0docTypeDecl\0ignoreWhite\0loaded\0status\0xmlDecl\0";

constexpr const char* kDefaultContentType = "application/x-www-form-urlencoded";

enum XMLMethod : uint32_t {
    kNodeConstructor = 0,
    kCloneNode,
    kRemoveNode,
    kInsertBefore,
    kAppendChild,
    kHasChildNodes,
    kToString,
    kNamespaceForPrefix,
    kPrefixForNamespace,
    kDocumentConstructor,
    kCreateElement,
    kCreateTextNode,
    kParseXML,
    kDataReceiver,
};

bool present(const NativeCallInfo& call, int32_t index)
{
    return call.m_argc > index && !call.m_argv[index].isUndefined();
}

StringRep16* textOf(Script2Host& player, const ScriptAtom& value)
{
    StringRep16* text = nullptr;
    player.scriptConversions().toStringRep(text, value);
    return text ? text : player.emptyString();
}

void setText(ScriptAtom& result, StringRep16* text)
{
    if (text)
        result.assignStringRep(text);
    else
        result.setNull();
}

// The script object of a node (made) into the result, null for none.
void setNodeResult(ScriptAtom& result, XMLNode* node)
{
    ScriptObject* const object = node ? node->scriptObject(true) : nullptr;
    if (object)
        result.assignObject(object);
    else
        result.setNull();
}

ScriptObject* thisObject(const NativeCallInfo& call)
{
    const ScriptAtom self = call.m_this.unboxed();
    return self.tag() == ScriptAtom::kObject ? self.object() : nullptr;
}

// A member the document object's prototype holds itself (not through an accessor).
bool prototypeMember(Script2Host& player, XMLDoc& document, const char* name, ScriptAtom& out)
{
    ScriptObject* const object = document.scriptObject(false);
    ScriptObject* const prototype = object ? object->getPrototype() : nullptr;
    ScriptAtom key;
    player.scriptNames().makeName(key, name);
    ScriptProperty* const member = prototype ? prototype->findMember(key) : nullptr;
    if (!member || member->m_value.isUndefined())
        return false;
    out = member->m_value;
    return true;
}

void nodeProperty(Script2Host& player, XMLNode& node, uintptr_t selector, NativeCallInfo& call)
{
    ScriptAtom& result = call.m_result;
    const bool setter = selector & 1;
    const bool value = present(call, 0);
    if (setter) {
        switch (selector) {
        case 1: {
            const ScriptAtom given = value ? call.m_argv[0].unboxed() : ScriptAtom();
            if (given.tag() == ScriptAtom::kObject)
                node.copyAttributesFrom(given.object());
            return;
        }
        case 11:
            if (value)
                node.setName(textOf(player, call.m_argv[0]));
            return;
        case 15:
            if (value)
                node.setValue(textOf(player, call.m_argv[0]));
            return;
        default:
            return;
        }
    }
    switch (selector) {
    case 0:
        result.assignObject(node.attributes(true));
        return;
    case 2:
        result.assignObject(node.childNodes());
        return;
    case 4:
        setNodeResult(result, node.firstChild());
        return;
    case 6:
        setNodeResult(result, node.lastChild());
        return;
    case 8:
        setNodeResult(result, node.nextSibling());
        return;
    case 10:
        setText(result, node.nodeName());
        return;
    case 12:
        result.assignInt(node.nodeType(), player);
        return;
    case 14:
        setText(result, node.nodeValue());
        return;
    case 16:
        setNodeResult(result, node.parent());
        return;
    case 18:
        setNodeResult(result, node.previousSibling());
        return;
    case 20:
        setText(result, node.prefix());
        return;
    case 22:
        setText(result, node.localName());
        return;
    case 24:
        setText(result, node.namespaceURI());
        return;
    default:
        return;
    }
}

void documentProperty(Script2Host& player, XMLDoc& document, uintptr_t selector, NativeCallInfo& call)
{
    ScriptAtom& result = call.m_result;
    if (selector & 1) {
        if (!present(call, 0))
            return;
        const ScriptAtom& value = call.m_argv[0];
        switch (selector) {
        case 1:
            document.m_contentType = textOf(player, value);
            document.m_contentTypeMode = XMLDoc::kContentTypeStored;
            return;
        case 3:
            document.m_docTypeDecl = textOf(player, value);
            return;
        case 5:
            document.m_ignoreWhiteMode
                = player.scriptConversions().toBoolean(value) ? XMLDoc::kIgnoreWhiteOn : XMLDoc::kIgnoreWhiteOff;
            return;
        case 7:
            document.setLoaded(player.scriptConversions().toBoolean(value));
            return;
        case 9:
            document.m_status = int32_t(CorePlayer::toUint32(player.scriptConversions().toNumber(value)));
            return;
        case 11:
            document.m_xmlDecl = textOf(player, value);
            return;
        default:
            return;
        }
    }
    switch (selector) {
    case 0: {
        if (document.m_contentTypeMode == XMLDoc::kContentTypeStored) {
            setText(result, document.m_contentType.value());
            return;
        }
        ScriptAtom inherited;
        if (player.version().currentSwfVersion() > 5 && prototypeMember(player, document, "contentType", inherited)) {
            result.assignStringRep(textOf(player, inherited));
            return;
        }
        result.release();
        result.setCString(player, kDefaultContentType, player.version().currentSwfVersion());
        return;
    }
    case 2:
        if (StringRep16* const text = document.m_docTypeDecl.value())
            result.assignStringRep(text);
        return;
    case 4:
        result.assignBoolean(documentIgnoresWhite(document));
        return;
    case 6:
        if (document.m_loaded)
            result.assignBoolean(*document.m_loaded != 0);
        return;
    case 8:
        result.assignInt(document.m_status, player);
        return;
    case 10:
        if (StringRep16* const text = document.m_xmlDecl.value())
            result.assignStringRep(text);
        return;
    default:
        return;
    }
}

// The one handler of both property lists.
void xmlProperty(Script2Host& player, ScriptObject* self, uintptr_t selector)
{
    NativeCallInfo* const call = player.scriptCalls().nativeCall();
    if (!call)
        return;
    const ScriptAtom value = ScriptAtom::fromWord(uintptr_t(self) | ScriptAtom::kObject);
    if (selector >= kDocumentSelectors) {
        if (XMLDoc* const document = self ? documentOfValue(value) : nullptr)
            documentProperty(player, *document, selector - kDocumentSelectors, *call);
        return;
    }
    if (XMLNode* const node = self ? nodeOfValue(value) : nullptr)
        nodeProperty(player, *node, selector, *call);
}

void constructNode(NativeCallInfo& call, ScriptObject* self)
{
    if (!present(call, 0) || !present(call, 1) || !call.m_construct)
        return;
    Script2Host& player = *call.m_player;
    const ScriptAtom& first = call.m_argv[0];
    const double number = first.tag() == ScriptAtom::kInteger ? double(first.intValue())
                                                              : player.scriptConversions().toNumber(first);
    const uint8_t type = uint8_t(CorePlayer::toUint32(number) & 0xFF);
    StringRep16* const text = textOf(player, call.m_argv[1]);
    XMLNode* const node = XMLNode::create(player, type, 0, 0, text, self);
    bindNodeObject(self, node);
    defineNodeProperties(self);
}

void constructDocument(NativeCallInfo& call, ScriptObject* self)
{
    if (!call.m_construct)
        return;
    Script2Host& player = *call.m_player;
    StringRep16* const text = present(call, 0) ? textOf(player, call.m_argv[0]) : player.emptyString();
    XMLDoc::create(player, text, self);
}

} // namespace

void bindNodeObject(ScriptObject* object, XMLNode* node)
{
    object->setType(ScriptObject::kTypeXMLNode);
    object->setCollectedNativeData(node);
}

void bindDocumentObject(ScriptObject* object, XMLDoc* document)
{
    object->setType(ScriptObject::kTypeXMLDocument);
    object->setCollectedNativeData(document);
}

void defineNodeProperties(ScriptObject* object)
{
    object->addNativeProperties(kNodeProperties, &xmlProperty, 0);
}

void defineDocumentProperties(ScriptObject* object)
{
    object->addNativeProperties(kAllProperties, &xmlProperty, 0);
}

XMLNode* nodeOfValue(const ScriptAtom& value)
{
    const ScriptAtom actual = value.unboxed();
    if (actual.tag() != ScriptAtom::kObject || !actual.object())
        return nullptr;
    ScriptObject* const object = actual.object();
    if (object->type() != ScriptObject::kTypeXMLNode && object->type() != ScriptObject::kTypeXMLDocument)
        return nullptr;
    return reinterpret_cast<XMLNode*>(object->nativeRecord()->m_nativeData);
}

XMLDoc* documentOfValue(const ScriptAtom& value)
{
    const ScriptAtom actual = value.unboxed();
    if (actual.tag() != ScriptAtom::kObject || !actual.object()
        || actual.object()->type() != ScriptObject::kTypeXMLDocument)
        return nullptr;
    XMLNode* const node = reinterpret_cast<XMLNode*>(actual.object()->nativeRecord()->m_nativeData);
    return node && node->isDocument() ? static_cast<XMLDoc*>(node) : nullptr;
}

bool documentIgnoresWhite(XMLDoc& document)
{
    if (document.m_ignoreWhiteMode != XMLDoc::kIgnoreWhiteInherited)
        return document.m_ignoreWhiteMode == XMLDoc::kIgnoreWhiteOn;
    Script2Host& player = document.player();
    ScriptAtom inherited;
    return prototypeMember(player, document, "ignoreWhite", inherited) && player.scriptConversions().toBoolean(inherited);
}

void xmlNatives(NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    ScriptObject* const self = thisObject(*call);
    if (!self)
        return;
    ScriptAtom& result = call->m_result;
    switch (call->m_index) {
    case kNodeConstructor:
        constructNode(*call, self);
        return;
    case kDocumentConstructor:
        constructDocument(*call, self);
        return;
    case kDataReceiver:
        if (call->m_construct)
            self->setType(ScriptObject::kTypeDataReceiver);
        return;
    default:
        break;
    }
    XMLNode* const node = nodeOfValue(call->m_this);
    if (!node)
        return;
    switch (call->m_index) {
    case kCloneNode: {
        const bool deep = call->m_argc > 0 && player.scriptConversions().toBoolean(call->m_argv[0]);
        setNodeResult(result, node->cloneNode(deep));
        return;
    }
    case kRemoveNode:
        if (XMLNode* const parent = node->parent())
            parent->removeChild(node);
        return;
    case kInsertBefore: {
        XMLNode* const child = present(*call, 0) ? nodeOfValue(call->m_argv[0]) : nullptr;
        if (!child || call->m_argc < 2 || call->m_argv[1].unboxed().isNull())
            return;
        node->insertBefore(child, nodeOfValue(call->m_argv[1]));
        return;
    }
    case kAppendChild:
        if (XMLNode* const child = present(*call, 0) ? nodeOfValue(call->m_argv[0]) : nullptr)
            node->appendChild(child);
        return;
    case kHasChildNodes:
        result.assignBoolean(node->hasChildNodes());
        return;
    case kToString:
        result.assignStringRep(serializeXML(*node));
        return;
    case kNamespaceForPrefix: {
        if (!present(*call, 0))
            return;
        StringRep16* const uri = node->uriForPrefix(textOf(player, call->m_argv[0]));
        setText(result, uri && !uri->isEmpty() ? uri : nullptr);
        return;
    }
    case kPrefixForNamespace:
        if (present(*call, 0))
            setText(result, node->prefixForUri(textOf(player, call->m_argv[0])));
        return;
    default:
        break;
    }
    XMLDoc* const document = documentOfValue(call->m_this);
    if (!document || !present(*call, 0))
        return;
    switch (call->m_index) {
    case kCreateElement:
        setNodeResult(result, document->createElement(textOf(player, call->m_argv[0])));
        return;
    case kCreateTextNode:
        setNodeResult(result, document->createTextNode(textOf(player, call->m_argv[0])));
        return;
    case kParseXML:
        parseXML(*document, textOf(player, call->m_argv[0]));
        return;
    default:
        return;
    }
}

void installXMLNatives()
{
    NativeDispatchTable::install(kXMLFamily, &xmlNatives);
}

} // namespace vello
