#include "vm/core/Toplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/E4XOperators.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/NamespaceSet.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/QNameObject.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"

#include <cstdlib>

namespace ovrik {

// The numbers the rest of the system names the classes by.
static_assert(int32_t(BuiltinClassId::DefinitionError) == 18);
static_assert(int32_t(BuiltinClassId::RangeError) == 20);
static_assert(int32_t(BuiltinClassId::ReferenceError) == 21);
static_assert(int32_t(BuiltinClassId::TypeError) == 24);
static_assert(int32_t(BuiltinClassId::VerifyError) == 26);
static_assert(int32_t(BuiltinClassId::ArgumentError) == 28);
static_assert(int32_t(BuiltinClassId::IOError) == 29);
static_assert(int32_t(BuiltinClassId::MemoryError) == 30);
static_assert(int32_t(BuiltinClassId::EOFError) == 31);
static_assert(int32_t(BuiltinClassId::RegExp) == 32);
static_assert(int32_t(BuiltinClassId::XML) == 34);
static_assert(int32_t(BuiltinClassId::XMLList) == 35);
static_assert(int32_t(BuiltinClassId::Count) == 41);

Toplevel::Toplevel(AvmCore* core)
    : m_core(core)
{
}

Toplevel::~Toplevel() = default;

// --- Built-in classes ---

ClassClosure* Toplevel::resolveBuiltinClass(BuiltinClassId id)
{
    if (ClassClosure* cls = m_builtinClasses[index(id)])
        return cls;
    ClassClosure* cls = createBuiltinClass(id);
    if (cls)
        setBuiltinClass(id, cls);
    return cls;
}

void Toplevel::setBuiltinClass(BuiltinClassId id, ClassClosure* cls)
{
    m_builtinClasses[index(id)] = cls;
}

ClassClosure* Toplevel::createBuiltinClass(BuiltinClassId)
{
    return nullptr;
}

// --- Errors ---

void Toplevel::raise(BuiltinClassId id, int32_t errorId, String* arg1, String* arg2, String* arg3)
{
    ClassClosure* cls = builtinClass(id);
    if (!cls)
        TARMO_FATAL("a numbered error was raised before its built-in class could be made");
    m_core->throwErrorV(cls, errorId, arg1, arg2, arg3);
}

void Toplevel::throwerReturned()
{
    TARMO_FATAL("a toplevel's error thrower returned");
}

void Toplevel::throwVerifyError(int32_t errorId)
{
    throwVerifyErrorWithArgs(errorId, nullptr, nullptr, nullptr);
}

void Toplevel::throwVerifyErrorWith1(int32_t errorId, String* arg1)
{
    throwVerifyErrorWithArgs(errorId, arg1, nullptr, nullptr);
}

void Toplevel::throwVerifyErrorWith2(int32_t errorId, String* arg1, String* arg2)
{
    throwVerifyErrorWithArgs(errorId, arg1, arg2, nullptr);
}

void Toplevel::throwVerifyErrorWith3(int32_t errorId, String* arg1, String* arg2, String* arg3)
{
    throwVerifyErrorWithArgs(errorId, arg1, arg2, arg3);
}

void Toplevel::throwVerifyErrorWithArgs(int32_t errorId, String* arg1, String* arg2, String* arg3)
{
    if (m_core->config().verifyOnly) {
        // Checking blocks without running them: the first failure ends the process.
        PrintWriter& console = m_core->console();
        console.writeCString("VERIFY FAILED: ");
        String::print(m_core->formatErrorMessageV(errorId, arg1, arg2, arg3), console);
        console.writeChar(U'\n');
        std::exit(1);
    }
    throwOf(BuiltinClassId::VerifyError, errorId, arg1, arg2, arg3);
}

String* Toplevel::publicNameString(String* name)
{
    const Multiname printed(m_core->findPublicNamespace(), name);
    return m_core->multinameToErrorString(&printed);
}

void Toplevel::throwTypeErrorWithName(int32_t errorId, const char* name)
{
    throwOf(BuiltinClassId::TypeError, errorId, publicNameString(m_core->internStringLatin1(name)));
}

void Toplevel::throwNullArgumentError(const char* name)
{
    throwTypeErrorWithName(errors::kNullArgument, name);
}

void Toplevel::throwReferenceError(int32_t errorId, const Multiname* name, const Traits* traits)
{
    throwOf(BuiltinClassId::ReferenceError, errorId, m_core->multinameToErrorString(name),
            traits ? m_core->traitsToErrorString(traits) : nullptr);
}

void Toplevel::throwReferenceError(int32_t errorId, String* name, const Traits* traits)
{
    throwOf(BuiltinClassId::ReferenceError, errorId, publicNameString(name),
            traits ? m_core->traitsToErrorString(traits) : nullptr);
}

void Toplevel::throwReferenceErrorWithName(int32_t errorId, const Multiname* name)
{
    throwOf(BuiltinClassId::ReferenceError, errorId, m_core->multinameToErrorString(name));
}

void Toplevel::throwArgumentErrorWithName(int32_t errorId, const char* name)
{
    throwOf(BuiltinClassId::ArgumentError, errorId, m_core->newStringUTF8OrEmpty(name));
}

// --- Operators ---

Atom Toplevel::addAtoms(Atom left, Atom right)
{
    if (isNumber(left) && isNumber(right))
        return m_core->doubleToAtom(atomNumber(left) + atomNumber(right));
    if (isString(left) || isString(right))
        return concat(left, right);
    if (const E4XOperators* operators = m_core->e4xOperators(); operators && isObject(left) && isObject(right)) {
        Atom result = undefinedAtom;
        if (operators->add(this, left, right, result))
            return result;
    }
    const Atom l = AvmCore::toPrimitive(left);
    const Atom r = AvmCore::toPrimitive(right);
    if (isString(l) || isString(r))
        return concat(l, r);
    return m_core->doubleToAtom(AvmCore::toNumber(l) + AvmCore::toNumber(r));
}

Atom Toplevel::concat(Atom left, Atom right)
{
    return stringAtom(m_core->concatStrings(m_core->atomToString(left), m_core->atomToString(right)));
}

Traits* Toplevel::toTraits(Atom value)
{
    BuiltinClassId id = BuiltinClassId::Object;
    if (isNull(value))
        throwTypeError(errors::kNullObject);
    switch (atomKind(value)) {
    case kObjectType:
        return atomPtr<ScriptObject>(value)->traits();
    case kSpecialType:
        throwTypeError(errors::kUndefinedTerm);
    case kStringType:
        id = BuiltinClassId::String;
        break;
    case kNamespaceType:
        id = BuiltinClassId::Namespace;
        break;
    case kBooleanType:
        id = BuiltinClassId::Boolean;
        break;
    case kIntptrType:
        id = BuiltinClassId::Int;
        break;
    case kDoubleType:
        id = BuiltinClassId::Number;
        break;
    }
    ClassClosure* cls = builtinClass(id);
    TARMO_ASSERT(cls);
    return cls->ivtable()->traits();
}

Atom Toplevel::inOperator(Atom name, Atom object)
{
    // A dictionary answers for an object name itself: the object is the key.
    if (isObject(name) && isObject(object) && atomPtr<ScriptObject>(object)->traits()->isTableThroughPointer())
        return booleanAtom(atomPtr<ScriptObject>(object)->hasAtomProperty(name));
    Traits* traits = toTraits(object);
    const Multiname property(m_core->findPublicNamespace(), m_core->internString(m_core->atomToString(name)));
    if (getBinding(traits, &property) != 0)
        return trueAtom;
    if (isObject(object))
        return booleanAtom(atomPtr<ScriptObject>(object)->hasMultinameProperty(&property));
    // A primitive has no properties of its own: its class's prototype answers.
    ClassClosure* cls = nullptr;
    switch (atomKind(object)) {
    case kStringType:
        cls = stringClass();
        break;
    case kNamespaceType:
        cls = namespaceClass();
        break;
    case kBooleanType:
        cls = booleanClass();
        break;
    case kIntptrType:
        cls = intClass();
        break;
    default:
        cls = numberClass();
        break;
    }
    ScriptObject* prototype = cls ? cls->prototypePtr() : nullptr;
    return booleanAtom(prototype && prototype->hasMultinameProperty(&property));
}

// --- E4X names ---

namespace {

// A string name as E4X reads it: "@" makes the rest an attribute name, and "*" (alone
// or after "@") is the any name, stored as no name.
void setE4XLocalName(AvmCore* core, String* text, Multiname& name)
{
    if (text->length() > 0 && text->charCodeAt(0) == u'@') {
        name.setAttr(true);
        text = text->substring(core->strings(), 1, text->length());
    }
    const bool any = text->length() == 1 && text->charCodeAt(0) == u'*';
    name.setName(any ? nullptr : core->internString(text));
}

// The URI a QName's `uri` property reads, or null.
String* qnameURI(const QNameObject* qname)
{
    const Atom uri = qname->get_uri();
    return isNull(uri) ? nullptr : atomPtr<String>(uri);
}

} // namespace

void Toplevel::toXMLName(Atom value, Multiname& name)
{
    if (isNullOrUndefined(value))
        throwTypeError(errors::kUndefinedTerm);
    name = Multiname();
    if (const QNameObject* qname = QNameObject::as(value)) {
        const Multiname& qualified = qname->getMultiname();
        name.setName(qualified.getName());
        name.setAttr(qualified.isAttr());
        if (String* uri = qnameURI(qname)) {
            Namespace* ns = m_core->newNamespace(uri, NamespaceKind::Public, m_core->currentApiMask());
            name.setNamespace(m_core->internNamespace(ns));
        }
        return;
    }
    setE4XLocalName(m_core, m_core->atomToString(value), name);
    // "*" (and "@*") is the any name of every namespace: an element under a default
    // namespace answers it as one in none does. Other names are public.
    if (name.getName())
        name.setNamespace(m_core->findPublicNamespace());
}

void Toplevel::coerceE4XMultiname(const Multiname* in, Multiname& out)
{
    out = Multiname();
    out.setAttr(in->isAttr());
    if (in->isQualified()) {
        out.setNamespace(in->getNamespace());
        out.setQualified(true);
    } else if (in->isNsset()) {
        out.setNsset(in->getNsset());
        addDefaultNamespace(out);
    } else if (in->getNamespace()) {
        out.setNamespace(in->getNamespace());
        addDefaultNamespace(out);
    }
    if (in->getName())
        setE4XLocalName(m_core, in->getName(), out);
}

void Toplevel::addDefaultNamespace(Multiname& name)
{
    Namespace* dxns = getDefaultNamespace();
    const uint32_t count = name.namespaceCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (name.namespaceAt(i)->hasSameUriAndKind(dxns)) {
            // A set of one collapses to its member.
            if (count == 1)
                name.setNamespace(name.namespaceAt(0));
            return;
        }
    }
    NamespaceSet* set = NamespaceSet::create(m_core->gc(), count + 1);
    for (uint32_t i = 0; i < count; ++i)
        set->setNamespaceAt(i, name.namespaceAt(i));
    set->setNamespaceAt(count, dxns);
    name.setNsset(set);
}

Namespace* Toplevel::getDefaultNamespace()
{
    for (const MethodFrame* frame = m_core->currentMethodFrame(); frame; frame = frame->previous()) {
        if (Namespace* ns = frame->defaultXmlNamespace())
            return ns;
    }
    if (Namespace* ns = m_core->defaultXmlNamespace())
        return ns;
    throwTypeError(errors::kNoDefaultNamespace);
}

Atom Toplevel::toAttributeName(Atom value)
{
    if (isNullOrUndefined(value))
        throwTypeError(errors::kUndefinedTerm);
    Multiname name;
    if (const QNameObject* qname = QNameObject::as(value)) {
        if (qname->getMultiname().isAttr())
            return value;
        name = qname->getMultiname();
    } else {
        // A Namespace's string form is its URI.
        String* text = m_core->atomToString(value);
        const bool any = text->length() == 1 && text->charCodeAt(0) == u'*';
        name.setName(any ? nullptr : m_core->internString(text));
        name.setNamespace(m_core->findPublicNamespace());
    }
    name.setAttr(true);
    return QNameObject::create(qnameClass(), name)->atom();
}

// --- Byte streams ---

int32_t Toplevel::codePageFromCharSet(String*)
{
    return 0;
}

String* Toplevel::decodeMultiByte(int32_t, uint32_t, DataInput*)
{
    return m_core->constants().empty;
}

void Toplevel::encodeMultiByte(int32_t, String*, DataOutput*)
{
}

String* Toplevel::stringFromNativeText(const uint8_t*, uint32_t)
{
    return nullptr;
}

Atom Toplevel::readObject(uint32_t, DataInput*)
{
    throwArgumentErrorWithName(errors::kInvalidArgument, "objectEncoding");
}

void Toplevel::writeObject(uint32_t, DataOutput*, Atom)
{
    throwArgumentErrorWithName(errors::kInvalidArgument, "objectEncoding");
}

void Toplevel::byteArrayCreated(ByteArrayObject*)
{
}

} // namespace ovrik
