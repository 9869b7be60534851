// The compiled half of the legacy XML document (vello.xml) and of the inert signature
// validator (vello.security).
//
// XMLNode keeps its tree in public variables: the children of a node run from firstChild
// along nextSibling to lastChild, each with the node as parentNode, and the child Array,
// once a script has asked for it, lists them in the same order. The methods keep these
// links consistent; scripts may assign them and are not corrected. A method a script
// subclass can override is called through the receiver's method table, as a script's
// call is; on the library's own XMLNode and XMLDocument the body here is called directly
// (XMLDocument overrides only toString).
//
// The text form, the clone and the namespace look-ups recurse once per level of the
// tree. Outside text can nest deeply, so each level passes the core's stack check: a
// tree too deep for the stack ends in a catchable StackOverflowError.
//
// XMLDocument.parseXML reads its text through the package's XMLParser and XMLTag
// (api/system/XMLParserObject.h), turns the tokens into nodes and the statuses into
// errors, thrown as Error.throwError throws them: a plain Error with the message of the
// number, its placeholders filled with nothing.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/EventBodies_p.h"

#include "api/system/XMLNodeClass.h"
#include "api/system/XMLParserObject.h"
#include "api/system/XMLTagObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/abc/TraitsBindings.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/XMLTokenizer.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/SlotLayout.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"
#include "vm/library/CompiledSupport.h"
#include "vm/library/builtin_compiled.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace ovrik::playerglobal::compiled {

using namespace detail;

namespace {

// --- Values, names and errors ---

PlayerToplevel* playerToplevel(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

// The name record of `object[name]` for a name computed at run time.
const Multiname* runtimeName()
{
    return aotNameRecord(moduleEntry.info, mn::runtimeName);
}

Atom propertyOf(MethodEnv* env, Atom object, Atom name)
{
    return aotGetIndexByAtom(env, runtimeName(), name, object);
}

void setPropertyOf(MethodEnv* env, Atom object, Atom name, Atom value)
{
    aotSetIndexByAtomEntry(env, runtimeName(), name, object, value);
}

Atom newObjectAtom(MethodEnv* env)
{
    return env->toplevel()->objectClass()->createInstance()->atom();
}

// A value as String(value) gives it, null for null and undefined.
String* stringOrNull(MethodEnv* env, Atom value)
{
    return isNullOrUndefined(value) ? nullptr : env->core()->atomToString(value);
}

// Error.throwError(Error, id): a plain Error of number `id`, whose message has its
// placeholders filled with nothing.
[[noreturn]] void throwNumberedError(MethodEnv* env, int32_t id)
{
    auto* errorClass = static_cast<ErrorClass*>(env->toplevel()->errorClass());
    ArrayObject* noArguments = static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArray();
    String* message = builtin::compiled::substituteErrorArguments(env, errorClass->getErrorMessage(id), noArguments);
    Atom argv[3] = {errorClass->atom(), stringAtom(message), intToAtom(env->core()->gc(), id)};
    env->core()->throwAtom(errorClass->construct(2, argv));
}

// --- Arrays ---

ArrayClass* arrayClass(MethodEnv* env)
{
    return static_cast<ArrayClass*>(env->toplevel()->arrayClass());
}

// array.splice(arguments...), as a script calls it.
void splice(MethodEnv* env, ArrayObject* array, std::initializer_list<Atom> arguments)
{
    ArrayClass* arrays = arrayClass(env);
    arrays->_splice(array->atom(), arrays->newArrayFromAtoms(arguments.begin(), uint32_t(arguments.size())));
}

// The index of the first element that is `value` itself, or -1.
int64_t indexOfElement(ArrayObject* array, Atom value)
{
    const uint32_t length = array->getLength();
    for (uint32_t i = 0; i < length; ++i) {
        if (array->getUintProperty(i) == value)
            return i;
    }
    return -1;
}

// --- A node's variables ---

ScriptObject* link(ScriptObject* node, uint32_t slotId)
{
    return objectOf(getSlotAtom(node, slotId - 1));
}

void setLink(ScriptObject* node, uint32_t slotId, ScriptObject* value)
{
    storeSlotAtom(node, slotId - 1, objectAtomOf(value));
}

String* textOf(ScriptObject* node, uint32_t slotId)
{
    return stringOf(getSlotAtom(node, slotId - 1));
}

void setText(ScriptObject* node, uint32_t slotId, String* value)
{
    storeSlotAtom(node, slotId - 1, stringAtomOrNull(value));
}

uint32_t nodeTypeOf(ScriptObject* node)
{
    return AvmCore::toUint32(getSlotAtom(node, slot::XMLNode_nodeType - 1));
}

ArrayObject* childArray(ScriptObject* node)
{
    return static_cast<ArrayObject*>(link(node, slot::XMLNode__childNodes));
}

Atom attributesOf(ScriptObject* node)
{
    return getSlotAtom(node, slot::XMLNode__attributes - 1);
}

// --- Calls ---

// Method `dispId` of `node` through its method table, as a script calls it.
Atom callMethod(ScriptObject* node, uint32_t dispId, std::initializer_list<Atom> arguments = {})
{
    Atom argv[4] = {node->atom()};
    int32_t argc = 0;
    for (Atom argument : arguments)
        argv[++argc] = argument;
    return node->vtable()->methodEnv(dispId - 1)->invokeAtoms(argc, argv);
}

// Whether the node's class is XMLNode itself.
bool isPlainNode(MethodEnv* env, ScriptObject* node)
{
    return node->traits() == playerToplevel(env)->getPlayerClassTraits(cid::XMLNode);
}

// Whether the node's methods other than toString are the ones here: it is an XMLNode
// or an XMLDocument, not an instance of a script's subclass.
bool hasLibraryMethods(MethodEnv* env, ScriptObject* node)
{
    return isPlainNode(env, node) || node->traits() == playerToplevel(env)->getPlayerClassTraits(cid::XMLDocument);
}

// new XMLNode(type, value), its compiled constructor called directly.
ScriptObject* newNode(MethodEnv* env, uint32_t type, String* value)
{
    ScriptObject* node = playerToplevel(env)->getPlayerClass(cid::XMLNode)->createInstance();
    XMLNode_iinit(node, type, value, aotCalleeEnv(env, mid::XMLNode_iinit));
    return node;
}

String* escape(MethodEnv* env, String* value)
{
    return static_cast<XMLNodeClass*>(playerToplevel(env)->getPlayerClass(cid::XMLNode))->escapeXML(value);
}

// Calls `visit` with the name of each property a for-in loop over `object` visits, in
// its order, until it answers false. Nothing for null.
template <class Visit>
void forEachName(MethodEnv* env, Atom object, Visit visit)
{
    if (isNullOrUndefined(object))
        return;
    int32_t index = 0;
    while (aotHasNext2(env, object, index, &index, &object)) {
        if (!visit(aotNextName(env, object, index)))
            return;
    }
}

// --- The tree ---

// Whether `candidate` is `node` or one of its ancestors. Every append walks the whole
// chain, so a deep parse walks it once per level: the walk reads the parentNode slot in
// place, at the offset it has in XMLNode and therefore in every subclass (a base's
// slots come first), where it holds the node's pointer or 0.
bool isSelfOrAncestor(MethodEnv* env, ScriptObject* node, ScriptObject* candidate)
{
    const TraitsBindings::SlotEntry& entry =
        getTraitsBindings(*playerToplevel(env)->getPlayerClassTraits(cid::XMLNode))
            ->slotEntry(slot::XMLNode_parentNode - 1);
    TARMO_ASSERT(slotWordStorage(entry.word) == SlotStorage::Object);
    const uint32_t offset = slotWordOffset(entry.word);
    for (ScriptObject* at = node; at;) {
        if (at == candidate)
            return true;
        std::memcpy(&at, reinterpret_cast<const char*>(at) + offset, sizeof at);
    }
    return false;
}

void removeNode(MethodEnv* env, ScriptObject* self)
{
    ScriptObject* parent = link(self, slot::XMLNode_parentNode);
    if (!parent)
        return;
    ScriptObject* previous = link(self, slot::XMLNode_previousSibling);
    ScriptObject* next = link(self, slot::XMLNode_nextSibling);
    if (previous)
        setLink(previous, slot::XMLNode_nextSibling, next);
    else
        setLink(parent, slot::XMLNode_firstChild, next);
    if (next)
        setLink(next, slot::XMLNode_previousSibling, previous);
    else
        setLink(parent, slot::XMLNode_lastChild, previous);
    if (ArrayObject* children = childArray(parent)) {
        const int64_t index = indexOfElement(children, self->atom());
        if (index >= 0)
            splice(env, children, {intToAtom(env->core()->gc(), int32_t(index)), intToAtom(env->core()->gc(), 1)});
    }
    setLink(self, slot::XMLNode_parentNode, nullptr);
    setLink(self, slot::XMLNode_previousSibling, nullptr);
    setLink(self, slot::XMLNode_nextSibling, nullptr);
}

void removeNodeOf(MethodEnv* env, ScriptObject* node)
{
    if (hasLibraryMethods(env, node))
        removeNode(env, node);
    else
        callMethod(node, disp::XMLNode_removeNode);
}

void appendChild(MethodEnv* env, ScriptObject* self, ScriptObject* node)
{
    if (isSelfOrAncestor(env, self, node))
        throwNumberedError(env, errors::kXmlNodeRecursion);
    aotCheckReceiver(env, node);
    if (link(node, slot::XMLNode_parentNode) == self)
        return;
    removeNodeOf(env, node);
    ScriptObject* last = link(self, slot::XMLNode_lastChild);
    if (last)
        setLink(last, slot::XMLNode_nextSibling, node);
    else
        setLink(self, slot::XMLNode_firstChild, node);
    setLink(node, slot::XMLNode_previousSibling, last);
    setLink(node, slot::XMLNode_nextSibling, nullptr);
    setLink(node, slot::XMLNode_parentNode, self);
    setLink(self, slot::XMLNode_lastChild, node);
    if (ArrayObject* children = childArray(self)) {
        Atom element = node->atom();
        children->push(&element, 1);
    }
}

void appendChildOf(MethodEnv* env, ScriptObject* parent, ScriptObject* node)
{
    if (hasLibraryMethods(env, parent))
        appendChild(env, parent, node);
    else
        callMethod(parent, disp::XMLNode_appendChild, {objectAtomOf(node)});
}

void initNode(ScriptObject* self, uint32_t type, String* value)
{
    storeSlotAtom(self, slot::XMLNode_nodeType - 1, uintToAtom(self->gc(), type));
    setText(self, type == 1 ? slot::XMLNode_nodeName : slot::XMLNode_nodeValue, value);
}

ScriptObject* cloneNode(MethodEnv* env, ScriptObject* self, bool deep)
{
    env->core()->stackCheck(env->toplevel());
    const uint32_t type = nodeTypeOf(self);
    ScriptObject* clone = newNode(env, type, textOf(self, type == 1 ? slot::XMLNode_nodeName : slot::XMLNode_nodeValue));
    const Atom attributes = attributesOf(self);
    if (!isNull(attributes)) {
        const Atom copy = newObjectAtom(env);
        storeSlotAtom(clone, slot::XMLNode__attributes - 1, copy);
        forEachName(env, attributes, [&](Atom name) {
            setPropertyOf(env, copy, name, propertyOf(env, attributes, name));
            return true;
        });
    }
    if (!deep)
        return clone;
    for (ScriptObject* child = link(self, slot::XMLNode_firstChild); child;
         child = link(child, slot::XMLNode_nextSibling)) {
        ScriptObject* childClone = hasLibraryMethods(env, child)
                                       ? cloneNode(env, child, true)
                                       : objectOf(callMethod(child, disp::XMLNode_cloneNode, {trueAtom}));
        appendChild(env, clone, childClone);
    }
    return clone;
}

// The text form of a node: a text node's escaped value, an element's markup.
String* nodeText(MethodEnv* env, ScriptObject* self)
{
    AvmCore* core = env->core();
    core->stackCheck(env->toplevel());
    if (nodeTypeOf(self) != 1)
        return escape(env, textOf(self, slot::XMLNode_nodeValue));
    StringTable& strings = core->strings();
    String* const name = textOf(self, slot::XMLNode_nodeName);
    String* text = core->constants().empty;
    if (name)
        text = String::append(strings, constant(env, "<"), name);
    const Atom attributes = attributesOf(self);
    forEachName(env, attributes, [&](Atom key) {
        text = String::append(strings, text, constant(env, " "));
        text = String::append(strings, text, core->atomToString(key));
        text = String::append(strings, text, constant(env, "=\""));
        text = String::append(strings, text, escape(env, core->atomToString(propertyOf(env, attributes, key))));
        text = String::append(strings, text, constant(env, "\""));
        return true;
    });
    ScriptObject* const first = link(self, slot::XMLNode_firstChild);
    if (name)
        text = String::append(strings, text, constant(env, first ? ">" : " />"));
    if (!first)
        return text;
    for (ScriptObject* child = first; child; child = link(child, slot::XMLNode_nextSibling)) {
        String* childText = isPlainNode(env, child) ? nodeText(env, child)
                                                    : core->atomToString(callMethod(child, disp::XMLNode_toString));
        text = String::append(strings, text, childText);
    }
    if (name) {
        text = String::append(strings, text, constant(env, "</"));
        text = String::append(strings, text, name);
        text = String::append(strings, text, constant(env, ">"));
    }
    return text;
}

// The attribute names that declare namespaces begin with "xmlns"; "xmlns:p" binds the
// prefix p, any other (normally "xmlns" alone) the empty prefix.
bool declaresNamespace(const String* name)
{
    return name->matchesLatin1("xmlns", 5, 0);
}

bool bindsPrefix(const String* name)
{
    return name->length() > 5 && name->charCodeAt(5) == u':';
}

String* namespaceForPrefix(MethodEnv* env, ScriptObject* self, String* prefix)
{
    AvmCore* core = env->core();
    core->stackCheck(env->toplevel());
    const Atom attributes = attributesOf(self);
    bool found = false;
    String* uri = nullptr;
    forEachName(env, attributes, [&](Atom key) {
        String* name = core->atomToString(key);
        if (!declaresNamespace(name))
            return true;
        if (bindsPrefix(name)) {
            found = prefix && name->substring(core->strings(), 6, name->length())->equals(prefix);
        } else {
            aotCheckReceiver(env, prefix);
            found = prefix->isEmpty();
        }
        if (found)
            uri = stringOrNull(env, propertyOf(env, attributes, key));
        return !found;
    });
    if (found)
        return uri;
    ScriptObject* parent = link(self, slot::XMLNode_parentNode);
    if (!parent)
        return nullptr;
    if (hasLibraryMethods(env, parent))
        return namespaceForPrefix(env, parent, prefix);
    return stringOf(callMethod(parent, disp::XMLNode_getNamespaceForPrefix, {stringAtomOrNull(prefix)}));
}

String* prefixForNamespace(MethodEnv* env, ScriptObject* self, String* ns)
{
    AvmCore* core = env->core();
    core->stackCheck(env->toplevel());
    const Atom attributes = attributesOf(self);
    String* prefix = nullptr;
    forEachName(env, attributes, [&](Atom key) {
        String* name = core->atomToString(key);
        if (!declaresNamespace(name) || core->equals(propertyOf(env, attributes, key), stringAtomOrNull(ns)) != trueAtom)
            return true;
        prefix = bindsPrefix(name) ? name->substring(core->strings(), 6, name->length()) : core->constants().empty;
        return false;
    });
    if (prefix)
        return prefix;
    ScriptObject* parent = link(self, slot::XMLNode_parentNode);
    if (!parent)
        return nullptr;
    if (hasLibraryMethods(env, parent))
        return prefixForNamespace(env, parent, ns);
    return stringOf(callMethod(parent, disp::XMLNode_getPrefixForNamespace, {stringAtomOrNull(ns)}));
}

String* prefixOf(MethodEnv* env, ScriptObject* self)
{
    String* name = textOf(self, slot::XMLNode_nodeName);
    if (!name)
        return nullptr;
    const int32_t colon = name->indexOfCharCode(u':');
    return colon < 0 ? env->core()->constants().empty : name->substring(env->core()->strings(), 0, colon);
}

} // namespace

// --- XMLNode ---

Atom XMLNode_iinit(ScriptObject* self, std::uint32_t type, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    // The only variable whose default zeroed memory does not hold: stored here rather
    // than through the slot-default walk, which a parse would run once per node.
    storeSlotAtom(self, slot::XMLNode__attributes - 1, nullObjectAtom);
    // The base is Object, whose constructor does nothing a node could notice: it is
    // called directly with its own environment, as a compiled callee known statically
    // is, rather than through the call of atoms, which a parse would make once per node.
    MethodEnv* const objectInit = env->scope()->vtable()->base()->init();
    TARMO_ASSERT(objectInit && objectInit->method() == env->toplevel()->objectClass()->ivtable()->init()->method());
    builtin::compiled::Object_iinit(self->atom(), objectInit);
    initNode(self, type, value);
    return undefinedAtom;
}

Atom XMLNode_init(ScriptObject* self, std::uint32_t type, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    initNode(self, type, value);
    return undefinedAtom;
}

ScriptObject* XMLNode_get_childNodes(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (ArrayObject* children = childArray(self))
        return children;
    ArrayObject* children = arrayClass(env)->newArray();
    for (ScriptObject* child = link(self, slot::XMLNode_firstChild); child;
         child = link(child, slot::XMLNode_nextSibling)) {
        Atom element = child->atom();
        children->push(&element, 1);
    }
    setLink(self, slot::XMLNode__childNodes, children);
    return children;
}

Atom XMLNode_get_attributes(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (isNull(attributesOf(self)))
        storeSlotAtom(self, slot::XMLNode__attributes - 1, newObjectAtom(env));
    return attributesOf(self);
}

Atom XMLNode_set_attributes(ScriptObject* self, Atom value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlotAtom(self, slot::XMLNode__attributes - 1, value);
    return undefinedAtom;
}

bool XMLNode_hasChildNodes(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return link(self, slot::XMLNode_firstChild) != nullptr;
}

ScriptObject* XMLNode_cloneNode(ScriptObject* self, bool deep, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return cloneNode(env, self, deep);
}

Atom XMLNode_removeNode(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    removeNode(env, self);
    return undefinedAtom;
}

Atom XMLNode_insertBefore(ScriptObject* self, ScriptObject* node, ScriptObject* before, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!before) {
        appendChildOf(env, self, node);
        return undefinedAtom;
    }
    if (link(before, slot::XMLNode_parentNode) != self)
        throwNumberedError(env, errors::kXmlNodeBeforeNotChild);
    aotCheckReceiver(env, node);
    if (link(node, slot::XMLNode_parentNode) == self)
        throwNumberedError(env, errors::kXmlNodeBeforeNotChild);
    if (isSelfOrAncestor(env, self, node))
        throwNumberedError(env, errors::kXmlNodeRecursion);
    removeNodeOf(env, node);
    ScriptObject* previous = link(before, slot::XMLNode_previousSibling);
    if (previous)
        setLink(previous, slot::XMLNode_nextSibling, node);
    else
        setLink(self, slot::XMLNode_firstChild, node);
    setLink(node, slot::XMLNode_previousSibling, link(before, slot::XMLNode_previousSibling));
    setLink(node, slot::XMLNode_nextSibling, before);
    setLink(before, slot::XMLNode_previousSibling, node);
    setLink(node, slot::XMLNode_parentNode, self);
    if (ArrayObject* children = childArray(self)) {
        // The links are made already when the Array no longer lists the reference node.
        const int64_t index = indexOfElement(children, before->atom());
        if (index < 0)
            throwNumberedError(env, errors::kXmlNodeBeforeNotChild);
        splice(env, children, {intToAtom(env->core()->gc(), int32_t(index)), zeroIntAtom, node->atom()});
    }
    return undefinedAtom;
}

Atom XMLNode_appendChild(ScriptObject* self, ScriptObject* node, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    appendChild(env, self, node);
    return undefinedAtom;
}

String* XMLNode_toString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return nodeText(env, self);
}

String* XMLNode_getNamespaceForPrefix(ScriptObject* self, String* prefix, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return namespaceForPrefix(env, self, prefix);
}

String* XMLNode_getPrefixForNamespace(ScriptObject* self, String* ns, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return prefixForNamespace(env, self, ns);
}

String* XMLNode_get_localName(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    String* name = textOf(self, slot::XMLNode_nodeName);
    if (!name)
        return nullptr;
    const int32_t colon = name->indexOfCharCode(u':');
    return colon < 0 ? name : name->substring(env->core()->strings(), colon + 1, name->length());
}

String* XMLNode_get_prefix(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return prefixOf(env, self);
}

String* XMLNode_get_namespaceURI(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!textOf(self, slot::XMLNode_nodeName))
        return nullptr;
    String* prefix = stringOf(callMethod(self, disp::XMLNode_get_prefix));
    return stringOf(callMethod(self, disp::XMLNode_getNamespaceForPrefix, {stringAtomOrNull(prefix)}));
}

// --- XMLDocument ---

namespace {

// The statuses the document gives its own meanings, beside the tokenizer's.
constexpr int32_t kOutOfMemory = -7;
constexpr int32_t kUnterminatedElement = -9;
constexpr int32_t kElementNeverBegun = -10;

// The error of a final status other than 0.
int32_t errorOfStatus(int32_t status)
{
    switch (status) {
    case XMLTokenizer::kUnterminatedCDATA:
        return errors::kXmlUnterminatedCData;
    case XMLTokenizer::kUnterminatedXMLDeclaration:
        return errors::kXmlUnterminatedXmlDecl;
    case XMLTokenizer::kUnterminatedDoctype:
        return errors::kXmlUnterminatedDocTypeDecl;
    case XMLTokenizer::kUnterminatedComment:
        return errors::kXmlUnterminatedComment;
    case XMLTokenizer::kMalformedElement:
        return errors::kXmlMalformedElement;
    case kOutOfMemory:
        return errors::kOutOfMemory;
    case XMLTokenizer::kUnterminatedAttribute:
        return errors::kXmlUnterminatedAttribute;
    case kUnterminatedElement:
        return errors::kXmlUnterminatedElement;
    case kElementNeverBegun:
        // Movies only see the number, and code that catches it may test for it.
        return errors::kSandboxStageDenied;
    default:
        return errors::kStageMemberNotImplemented;
    }
}

// Empties the document's child Array (made by the getter when there is none), as
// parseXML does before it reads and after it fails.
void emptyChildArray(MethodEnv* env, ScriptObject* self)
{
    const Atom children = callMethod(self, disp::XMLNode_get_childNodes);
    aotCheckReceiver(env, objectOf(children));
    splice(env, atomPtr<ArrayObject>(children), {zeroIntAtom});
}

template <class Native>
Native* newNative(MethodEnv* env, uint32_t classId)
{
    ClassClosure* cls = playerToplevel(env)->getPlayerClass(classId);
    Atom argv[1] = {cls->atom()};
    return static_cast<Native*>(atomPtr<ScriptObject>(cls->construct(0, argv)));
}

// One element tag read into `tag`: an end tag closes the open element `current` when
// the names agree, a start tag appends a new element to it; an element with the
// attribute `id` enters the id map. Answers the open element after the tag; `pending`
// becomes kElementNeverBegun for an end tag that closes nothing.
ScriptObject* readElementTag(MethodEnv* env, ScriptObject* self, XMLTagObject* tag, ScriptObject* current,
                             int32_t& pending, Atom id)
{
    String* value = tag->get_value();
    const bool closing = value && value->length() > 0 && value->charCodeAt(0) == u'/';
    const Atom attrs = tag->get_attrs();
    // An end tag's node never joins the tree: only attributes can keep it (the id map
    // may hold it), so one without them makes none.
    ScriptObject* node = closing && isNullOrUndefined(attrs) ? nullptr : newNode(env, 1, value);
    if (!isNullOrUndefined(attrs)) {
        if (env->toplevel()->inOperator(id, attrs) == trueAtom)
            setPropertyOf(env, getSlotAtom(self, slot::XMLDocument_idMap - 1), propertyOf(env, attrs, id),
                          node->atom());
        storeSlotAtom(node, slot::XMLNode__attributes - 1, attrs);
    }
    if (closing) {
        aotCheckReceiver(env, current);
        // The name after the slash against the open element's, in place.
        String* open = textOf(current, slot::XMLNode_nodeName);
        if (open && open->compare(*value, 1) == 0)
            return link(current, slot::XMLNode_parentNode);
        pending = kElementNeverBegun;
        return current;
    }
    aotCheckReceiver(env, current);
    appendChildOf(env, current, node);
    return tag->get_empty() ? current : node;
}

// The document after a failed parse: an element named "" with no links and no
// attributes.
void resetDocument(MethodEnv* env, ScriptObject* self)
{
    storeSlotAtom(self, slot::XMLNode_nodeType - 1, uintToAtom(env->core()->gc(), 1));
    for (uint32_t linkSlot : {slot::XMLNode_previousSibling, slot::XMLNode_nextSibling, slot::XMLNode_parentNode,
                              slot::XMLNode_firstChild, slot::XMLNode_lastChild})
        setLink(self, linkSlot, nullptr);
    emptyChildArray(env, self);
    callMethod(self, disp::XMLNode_set_attributes, {nullObjectAtom});
    setText(self, slot::XMLNode_nodeName, env->core()->constants().empty);
    setText(self, slot::XMLNode_nodeValue, nullptr);
}

} // namespace

Atom XMLDocument_iinit(ScriptObject* self, String* source, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::initSlots(env, self);
    storeSlotAtom(self, slot::XMLDocument_idMap - 1, newObjectAtom(env));
    constructBase(env, self, {uintToAtom(env->core()->gc(), 1), stringAtom(env->core()->constants().empty)});
    setText(self, slot::XMLNode_nodeName, nullptr);
    if (source)
        callMethod(self, disp::XMLDocument_parseXML, {stringAtom(source)});
    return undefinedAtom;
}

ScriptObject* XMLDocument_createElement(ScriptObject* self, String* name, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return newNode(env, 1, name);
}

ScriptObject* XMLDocument_createTextNode(ScriptObject* self, String* text, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return newNode(env, 3, text);
}

String* XMLDocument_toString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    AvmCore* core = env->core();
    StringTable& strings = core->strings();
    String* text = core->constants().empty;
    const Atom xmlDecl = getSlotAtom(self, slot::XMLDocument_xmlDecl - 1);
    if (!isNullOrUndefined(xmlDecl))
        text = core->atomToString(xmlDecl);
    const Atom docTypeDecl = getSlotAtom(self, slot::XMLDocument_docTypeDecl - 1);
    if (!isNullOrUndefined(docTypeDecl))
        text = String::append(strings, text, core->atomToString(docTypeDecl));
    ScriptObject* first = link(self, slot::XMLNode_firstChild);
    if (!first)
        return String::append(strings, text, constant(env, "<>"));
    for (ScriptObject* child = first; child; child = link(child, slot::XMLNode_nextSibling)) {
        String* childText = isPlainNode(env, child) ? nodeText(env, child)
                                                    : core->atomToString(callMethod(child, disp::XMLNode_toString));
        text = String::append(strings, text, childText);
    }
    return text;
}

Atom XMLDocument_parseXML(ScriptObject* self, String* source, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    AvmCore* core = env->core();
    setLink(self, slot::XMLNode_firstChild, nullptr);
    setLink(self, slot::XMLNode_lastChild, nullptr);
    emptyChildArray(env, self);
    callMethod(self, disp::XMLNode_set_attributes, {nullObjectAtom});
    storeSlotAtom(self, slot::XMLDocument_xmlDecl - 1, nullObjectAtom);
    storeSlotAtom(self, slot::XMLDocument_docTypeDecl - 1, nullObjectAtom);

    auto* parser = newNative<XMLParserObject>(env, cid::XMLParser);
    parser->startParse(source, AvmCore::toBoolean(getSlotAtom(self, slot::XMLDocument_ignoreWhite - 1)));
    auto* tag = newNative<XMLTagObject>(env, cid::XMLTag);
    ScriptObject* current = self;
    int32_t pending = XMLTokenizer::kToken;
    const Atom id = stringAtom(constant(env, "id"));
    int32_t status;
    while ((status = parser->getNext(tag)) == XMLTokenizer::kToken) {
        switch (tag->get_type()) {
        case XMLToken::kTag:
            current = readElementTag(env, self, tag, current, pending, id);
            break;
        case XMLToken::kText:
        case XMLToken::kCDATA: {
            ScriptObject* text = newNode(env, 3, tag->get_value());
            aotCheckReceiver(env, current);
            appendChildOf(env, current, text);
            break;
        }
        case XMLToken::kDoctype:
            storeSlotAtom(self, slot::XMLDocument_docTypeDecl - 1, stringAtomOrNull(tag->get_value()));
            break;
        case XMLToken::kXMLDeclaration: {
            const Atom declared = getSlotAtom(self, slot::XMLDocument_xmlDecl - 1);
            String* text = isNullOrUndefined(declared) ? core->constants().empty : core->atomToString(declared);
            text = core->concatStrings(text, constant(env, "<?"));
            text = core->concatStrings(text, tag->get_value());
            text = core->concatStrings(text, constant(env, "?>"));
            storeSlotAtom(self, slot::XMLDocument_xmlDecl - 1, stringAtom(text));
            break;
        }
        default:
            // Processing instructions and comments are dropped.
            break;
        }
    }
    if (status == XMLTokenizer::kEnd)
        status = current != self ? kUnterminatedElement : pending;
    if (status == XMLTokenizer::kToken)
        return undefinedAtom;
    resetDocument(env, self);
    throwNumberedError(env, errorOfStatus(status));
}

// --- XMLSignatureValidator ---

namespace {

Atom stubProperties(ScriptObject* self)
{
    return getSlotAtom(self, slot::XMLSignatureValidator_stubProperties - 1);
}

Atom storeSetting(MethodEnv* env, ScriptObject* self, const char* name, Atom value)
{
    setPropertyOf(env, stubProperties(self), stringAtom(constant(env, name)), value);
    return undefinedAtom;
}

Atom setting(MethodEnv* env, ScriptObject* self, const char* name)
{
    return propertyOf(env, stubProperties(self), stringAtom(constant(env, name)));
}

String* textSetting(MethodEnv* env, ScriptObject* self, const char* name)
{
    return stringOrNull(env, setting(env, self, name));
}

Atom receiverChecked(MethodEnv* env, ScriptObject* self)
{
    aotCheckReceiver(env, self);
    return undefinedAtom;
}

} // namespace

Atom XMLSignatureValidator_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::initSlots(env, self);
    glue::constructSuper(env, self);
    storeSlotAtom(self, slot::XMLSignatureValidator_stubProperties - 1, newObjectAtom(env));
    storeSetting(env, self, "uriDereferencer", nullObjectAtom);
    storeSetting(env, self, "useSystemTrustStore", falseAtom);
    storeSetting(env, self, "revocationCheckSetting", nullStringAtom);
    storeSetting(env, self, "referencesValidationSetting", nullStringAtom);
    return undefinedAtom;
}

Atom XMLSignatureValidator_initStubProperties(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlotAtom(self, slot::XMLSignatureValidator_stubProperties - 1, newObjectAtom(env));
    return undefinedAtom;
}

Atom XMLSignatureValidator_setStubProperty(ScriptObject* self, String* name, Atom value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    setPropertyOf(env, stubProperties(self), stringAtomOrNull(name), value);
    return undefinedAtom;
}

Atom XMLSignatureValidator_getStubProperty(ScriptObject* self, String* name, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return propertyOf(env, stubProperties(self), stringAtomOrNull(name));
}

bool XMLSignatureValidator_static_get_isSupported(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return false;
}

ScriptObject* XMLSignatureValidator_get_uriDereferencer(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return aotCoerceObject(env, playerToplevel(env)->getPlayerClassTraits(cid::IURIDereferencer),
                           setting(env, self, "uriDereferencer"));
}

Atom XMLSignatureValidator_set_uriDereferencer(ScriptObject* self, ScriptObject* uriDereferencer, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return storeSetting(env, self, "uriDereferencer", objectAtomOf(uriDereferencer));
}

Atom XMLSignatureValidator_addCertificate(ScriptObject* self, ScriptObject*, bool, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return receiverChecked(env, self);
}

bool XMLSignatureValidator_get_useSystemTrustStore(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return AvmCore::toBoolean(setting(env, self, "useSystemTrustStore"));
}

Atom XMLSignatureValidator_set_useSystemTrustStore(ScriptObject* self, bool trusted, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return storeSetting(env, self, "useSystemTrustStore", booleanAtom(trusted));
}

String* XMLSignatureValidator_get_revocationCheckSetting(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return textSetting(env, self, "revocationCheckSetting");
}

Atom XMLSignatureValidator_set_revocationCheckSetting(ScriptObject* self, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return storeSetting(env, self, "revocationCheckSetting", stringAtomOrNull(value));
}

String* XMLSignatureValidator_get_referencesValidationSetting(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return textSetting(env, self, "referencesValidationSetting");
}

Atom XMLSignatureValidator_set_referencesValidationSetting(ScriptObject* self, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return storeSetting(env, self, "referencesValidationSetting", stringAtomOrNull(value));
}

#define TARMO_UNKNOWN_STATUS(Getter)                                          \
    String* XMLSignatureValidator_get_##Getter(ScriptObject* self, MethodEnv* env) \
    {                                                                         \
        CompiledMethodFrame frame(env);                                       \
        aotCheckReceiver(env, self);                                          \
        return constant(env, "unknown");                                      \
    }
TARMO_UNKNOWN_STATUS(referencesStatus)
TARMO_UNKNOWN_STATUS(digestStatus)
TARMO_UNKNOWN_STATUS(identityStatus)
TARMO_UNKNOWN_STATUS(validityStatus)
#undef TARMO_UNKNOWN_STATUS

ScriptObject* XMLSignatureValidator_get_signerTrustSettings(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return nullptr;
}

ScriptObject* XMLSignatureValidator_get_signerExtendedKeyUsages(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return nullptr;
}

String* XMLSignatureValidator_get_signerCN(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return nullptr;
}

String* XMLSignatureValidator_get_signerDN(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return nullptr;
}

Atom XMLSignatureValidator_verify(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return receiverChecked(env, self);
}

} // namespace ovrik::playerglobal::compiled
