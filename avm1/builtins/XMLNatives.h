// The older engine's "XML" and "XMLNode" over the node tree (XMLTree.h): which objects
// stand for nodes and documents, the native properties of both classes and the
// dispatcher of id 253 (constructors, tree operations, namespace lookups, the document's
// factories and parsing).
//
// An object of type 11 stands for a node, one of type 10 for a document; the node is the
// object's native data. Native properties go on the object's prototype once per
// prototype; an object without a prototype (its class was missing when it was made) gets
// none, so they never land on Object's prototype.
#pragma once

#include <cstdint>

namespace vello {

class ScriptAtom;
class ScriptObject;
class XMLDoc;
class XMLNode;
struct NativeCallInfo;

// Id 253, by method index: 0 the XMLNode constructor, 1 cloneNode, 2 removeNode,
// 3 insertBefore, 4 appendChild, 5 hasChildNodes, 6 toString, 7 getNamespaceForPrefix,
// 8 getPrefixForNamespace, 9 the XML constructor, 10 createElement, 11 createTextNode,
// 12 parseXML, 13 the data-receiver marker (type 25); above 13 nothing.
void xmlNatives(NativeCallInfo* call);

void bindNodeObject(ScriptObject* object, XMLNode* node);
void bindDocumentObject(ScriptObject* object, XMLDoc* document);
// The XMLNode properties; the document's object gets the XML ones with them.
void defineNodeProperties(ScriptObject* object);
void defineDocumentProperties(ScriptObject* object);
// The node or document a value (an object, also through a box) stands for, or null.
XMLNode* nodeOfValue(const ScriptAtom& value);
XMLDoc* documentOfValue(const ScriptAtom& value);
// The ignoreWhite property as a script reads it: the stored mode, else the prototype's
// member of that name.
bool documentIgnoresWhite(XMLDoc& document);

// Puts id 253 into the native table.
void installXMLNatives();

} // namespace vello
