// The node tree behind the older engine's "XML" and "XMLNode": collected nodes and
// documents, their links and child lists, the tree operations, names and namespaces, and
// the companions a node makes on demand (its attributes object, its childNodes array and
// the script object that stands for it).
//
// A node's links (siblings, parent, first child) follow its parent's child array, except
// that a tree built while SWF 5 code runs leaves declaration nodes (types 4 and 5) in the
// array but out of the sibling chain. A node reaches its player through the collector
// that holds it; the SWF version in force decides the version rules of every operation.
//
// No operation makes the tree cyclic: appending or inserting a node below itself or below
// one of its own descendants is refused in every version, so every walk ends.
#pragma once

#include "memory/GCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>

namespace vello {

class Script2Host;
class ScriptAtom;
class ScriptObject;
class StringRep16;

class XMLNode : public Gelmo::GCFinalizedObject {
public:
    // Node types.
    static constexpr uint8_t kElement = 1;
    static constexpr uint8_t kText = 3;
    static constexpr uint8_t kDeclaration = 4;
    static constexpr uint8_t kDoctype = 5;
    // How the single text reads: none, a name, a value, a value with entity references
    // still in it (decoded on first read).
    static constexpr uint8_t kNoText = 0;
    static constexpr uint8_t kNameText = 1;
    static constexpr uint8_t kValueText = 2;
    static constexpr uint8_t kEncodedText = 3;

    // A new node of `player`'s collector: a name (form 1) for type 1, else a value (form
    // 2); `text` (null for none) cut to the slice at `start` of `length` units (0: the
    // whole text). `script`, when given, becomes the node's script object.
    static XMLNode* create(Script2Host& player, uint8_t nodeType, int32_t start, int32_t length, StringRep16* text,
                           ScriptObject* script = nullptr);
    ~XMLNode() override;

    Script2Host& player() const;
    bool isDocument() const { return m_document; }

    // ---- Tree operations: a precondition that does not hold changes nothing.
    void appendChild(XMLNode* child);
    // A fresh node (no parent, not an ancestor) appended without the checks: the parser's
    // and the clone's.
    void appendNew(XMLNode* child) { attachChild(child); }
    // Without a reference node, appendChild.
    void insertBefore(XMLNode* child, XMLNode* reference);
    void removeChild(XMLNode* child);
    // A new node (never a document), deep copies of the children when asked to.
    XMLNode* cloneNode(bool deep) const;
    bool hasChildNodes() const { return m_count != 0; }
    // The last node of the sibling chain from the first child.
    XMLNode* lastChild() const;
    // Every child removed, their links cleared, the childNodes array refreshed.
    void removeAllChildren();

    // ---- Text. The name (form 1 only) and the value (forms 2 and 3, decoded first),
    // null when the form does not match.
    StringRep16* nodeName() const;
    StringRep16* nodeValue();
    // A name clears the namespace caches and the slice; a value clears the slice.
    void setName(StringRep16* name);
    void setValue(StringRep16* value);
    // The name's units in place (form 1 only, else null), without a copy.
    const char16_t* nameUnits(int32_t& length) const;
    // The text as stored, cut to the slice (null without text).
    StringRep16* rawText() const;
    // Sets text, slice and form as they are (the parser's nodes, the document's reset).
    void setSlicedText(StringRep16* text, int32_t start, int32_t length, uint8_t form);

    // ---- Names and namespaces: null for a node without a name.
    StringRep16* prefix();
    StringRep16* localName();
    StringRep16* namespaceURI();
    // Searching the node and its ancestors; null when none declares it.
    StringRep16* uriForPrefix(StringRep16* prefix) const;
    StringRep16* prefixForUri(StringRep16* uri) const;

    // ---- Companions.
    // The script object, made (unless `create` is false) except for a declaration node
    // outside SWF 5 code.
    ScriptObject* scriptObject(bool create);
    // Binds `object` to the node: it becomes the node's script object.
    void adoptScriptObject(ScriptObject* object);
    // The childNodes array, made and filled on first request.
    ScriptObject* childNodes();
    // The attributes object, made on first request when `create` is true.
    ScriptObject* attributes(bool create);
    // The attributes become a fresh object holding every member of `source`, in slot
    // order (none when it has no members).
    void copyAttributesFrom(ScriptObject* source);
    void clearAttributes();
    // The attribute `name` (a member name) converted to a string, or null.
    StringRep16* attribute(const ScriptAtom& name);

    // Fields, read directly.
    XMLNode* nextSibling() const { return m_next; }
    XMLNode* previousSibling() const { return m_previous; }
    XMLNode* parent() const { return m_parent; }
    XMLNode* firstChild() const { return m_firstChild; }
    uint8_t nodeType() const { return m_nodeType; }
    void setNodeType(uint8_t type) { m_nodeType = type; }
    uint8_t textForm() const { return m_textForm; }
    uint32_t childCount() const { return m_count; }
    uint32_t childCapacity() const { return m_capacity; }
    XMLNode* childAt(uint32_t index) const { return m_children.value()[index]; }

protected:
    XMLNode() = default;
    void initText(uint8_t nodeType, int32_t start, int32_t length, StringRep16* text);

    bool m_document = false;

private:
    // The entries grow to 8 when a full array holds fewer than 4, else by half.
    void growChildren();
    // Steps of appendChild after its checks: store at the end, relink, refresh.
    void attachChild(XMLNode* child);
    // The copy of cloneNode without children.
    XMLNode* shallowCopy() const;
    // A new collected array of `count` entries.
    XMLNode** newChildArray(uint32_t count);
    void relink(uint32_t index);
    void refreshChildNodes();
    void fillChildNodes(ScriptObject* array);
    bool isAncestorOrSelf(const XMLNode* node) const;
    int64_t indexOf(const XMLNode* child) const;
    void clearNameCaches();
    // The colon that splits a name, or -1.
    static int32_t colonOf(StringRep16* name);

    Gelmo::WriteBarrier<XMLNode> m_next;
    Gelmo::WriteBarrier<XMLNode> m_previous;
    Gelmo::WriteBarrier<XMLNode> m_parent;
    Gelmo::WriteBarrier<XMLNode> m_firstChild;
    Gelmo::WriteBarrierRC<ScriptObject> m_attributes;
    Gelmo::WriteBarrier<StringRep16> m_text;
    int32_t m_sliceStart = 0;
    int32_t m_sliceLength = 0;
    uint8_t m_textForm = kNoText;
    uint8_t m_nodeType = kElement;
    Gelmo::WriteBarrier<StringRep16> m_prefix;
    Gelmo::WriteBarrier<StringRep16> m_localName;
    Gelmo::WriteBarrier<StringRep16> m_namespace;
    Gelmo::WriteBarrierRC<ScriptObject> m_childNodes;
    Gelmo::WriteBarrierRC<ScriptObject> m_scriptObject;
    Gelmo::WriteBarrier<XMLNode*> m_children;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

class XMLDoc final : public XMLNode {
public:
    static constexpr int32_t kIgnoreWhiteOn = 0;
    static constexpr int32_t kIgnoreWhiteOff = 1;
    static constexpr int32_t kIgnoreWhiteInherited = 2;
    static constexpr int32_t kContentTypeStored = 0;
    static constexpr int32_t kContentTypeInherited = 1;

    // A new document of `player`'s collector bound to `script` (may be null): type 1, no
    // text, modes inherited, no declarations; a non-empty `text` is parsed at once.
    static XMLDoc* create(Script2Host& player, StringRep16* text, ScriptObject* script);
    ~XMLDoc() override;

    int32_t m_ignoreWhiteMode = kIgnoreWhiteInherited;
    int32_t m_contentTypeMode = kContentTypeInherited;
    Gelmo::WriteBarrier<StringRep16> m_contentType;
    Gelmo::WriteBarrier<StringRep16> m_xmlDecl;
    Gelmo::WriteBarrier<StringRep16> m_docTypeDecl;
    // Null until first stored.
    uint8_t* m_loaded = nullptr;
    int32_t m_status = 0;

    // A new element or text node of the document's player.
    XMLNode* createElement(StringRep16* name);
    XMLNode* createTextNode(StringRep16* value);
    void setLoaded(bool loaded);

private:
    XMLDoc() = default;
};

} // namespace vello
