// A global environment: the built-in classes of one security domain, the numbered error
// throwers every native uses, and the operators and E4X name rules that need a toplevel.
//
// Every VTable names its toplevel. The built-in classes live in a table indexed by their
// class number in the built-in block: the core classes are stored there by their class
// constructors while the built-in entry script runs; the others are made on first use
// through the resolver hook and cached. Either way, callers read the table first.
//
// Every thrower raises an instance of its error class through the core's thrower
// (AvmCore::throwErrorV) and never returns: an ActionScript error unwinds as a C++
// exception to the innermost try frame. The operations that look into a type's bindings
// (coercion, property calls, binding lookup) belong to the execution side, which
// implements them.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ErrorThrower.h"

#include "memory/GCObject.h"
#include "memory/WriteBarrier.h"
#include "platform/Assert.h"

#include <array>
#include <cstdint>

namespace ovrik {

class AbcEnv;
class AvmCore;
class ByteArrayObject;
class DataInput;
class DataOutput;
class Multiname;
class Namespace;
class ScopeChain;
class ScriptEnv;
class String;
class Traits;
class VTable;

// The class numbers of the built-in block, in its class order.
enum class BuiltinClassId : int32_t {
    Object,
    Class,
    Function,
    Namespace,
    Boolean,
    Number,
    Int,
    Uint,
    String,
    Array,
    Vector,
    VectorObject,
    VectorInt,
    VectorUint,
    VectorDouble,
    MethodClosure,
    Math,
    Error,
    DefinitionError,
    EvalError,
    RangeError,
    ReferenceError,
    SecurityError,
    SyntaxError,
    TypeError,
    URIError,
    VerifyError,
    UninitializedError,
    ArgumentError,
    IOError,
    MemoryError,
    EOFError,
    RegExp,
    Date,
    XML,
    XMLList,
    QName,
    IDataInput,
    IDataOutput,
    CompressionAlgorithm,
    ByteArray,
    Count,
};

class Toplevel : public Gelmo::GCScannedFinalizedObject, public ErrorThrower {
public:
    explicit Toplevel(AvmCore* core);
    ~Toplevel() override;

    AvmCore* core() const { return m_core; }

    AbcEnv* abcEnv() const { return m_abcEnv; }
    void setAbcEnv(AbcEnv* abcEnv) { m_abcEnv = abcEnv; }

    // --- Built-in classes ---

    // The class of built-in class number `id`: the table's entry, else made through the
    // resolver hook and kept. Null when the class cannot be made.
    ClassClosure* builtinClass(BuiltinClassId id)
    {
        ClassClosure* cls = m_builtinClasses[index(id)];
        return cls ? cls : resolveBuiltinClass(id);
    }
    // The entry alone, without resolving.
    ClassClosure* builtinClassIfMade(BuiltinClassId id) const { return m_builtinClasses[index(id)]; }
    // Makes the class through the hook when the table has none; caches what it gets.
    ClassClosure* resolveBuiltinClass(BuiltinClassId id);
    // Where a class constructor records its class object.
    void setBuiltinClass(BuiltinClassId id, ClassClosure* cls);

    // The core classes, recorded by their constructors.
    ClassClosure* objectClass() const { return builtinClassIfMade(BuiltinClassId::Object); }
    void setObjectClass(ClassClosure* cls) { setBuiltinClass(BuiltinClassId::Object, cls); }
    ClassClosure* classClass() const { return builtinClassIfMade(BuiltinClassId::Class); }
    ClassClosure* functionClass() const { return builtinClassIfMade(BuiltinClassId::Function); }
    ClassClosure* arrayClass() const { return builtinClassIfMade(BuiltinClassId::Array); }
    ClassClosure* booleanClass() const { return builtinClassIfMade(BuiltinClassId::Boolean); }
    ClassClosure* numberClass() const { return builtinClassIfMade(BuiltinClassId::Number); }
    ClassClosure* intClass() const { return builtinClassIfMade(BuiltinClassId::Int); }
    ClassClosure* uintClass() const { return builtinClassIfMade(BuiltinClassId::Uint); }
    ClassClosure* stringClass() const { return builtinClassIfMade(BuiltinClassId::String); }
    ClassClosure* namespaceClass() const { return builtinClassIfMade(BuiltinClassId::Namespace); }
    ClassClosure* methodClosureClass() const { return builtinClassIfMade(BuiltinClassId::MethodClosure); }
    // Vector and its four specialisations: Vector.<*>, .<int>, .<uint> and .<Number>.
    ClassClosure* vectorClass() const { return builtinClassIfMade(BuiltinClassId::Vector); }
    ClassClosure* vectorObjectClass() const { return builtinClassIfMade(BuiltinClassId::VectorObject); }
    ClassClosure* vectorIntClass() const { return builtinClassIfMade(BuiltinClassId::VectorInt); }
    ClassClosure* vectorUintClass() const { return builtinClassIfMade(BuiltinClassId::VectorUint); }
    ClassClosure* vectorDoubleClass() const { return builtinClassIfMade(BuiltinClassId::VectorDouble); }

    // The classes made on first use.
    ClassClosure* errorClass() { return builtinClass(BuiltinClassId::Error); }
    ClassClosure* argumentErrorClass() { return builtinClass(BuiltinClassId::ArgumentError); }
    ClassClosure* rangeErrorClass() { return builtinClass(BuiltinClassId::RangeError); }
    ClassClosure* typeErrorClass() { return builtinClass(BuiltinClassId::TypeError); }
    ClassClosure* referenceErrorClass() { return builtinClass(BuiltinClassId::ReferenceError); }
    ClassClosure* securityErrorClass() { return builtinClass(BuiltinClassId::SecurityError); }
    ClassClosure* verifyErrorClass() { return builtinClass(BuiltinClassId::VerifyError); }
    ClassClosure* ioErrorClass() { return builtinClass(BuiltinClassId::IOError); }
    ClassClosure* memoryErrorClass() { return builtinClass(BuiltinClassId::MemoryError); }
    ClassClosure* dateClass() { return builtinClass(BuiltinClassId::Date); }
    ClassClosure* xmlClass() { return builtinClass(BuiltinClassId::XML); }
    ClassClosure* xmlListClass() { return builtinClass(BuiltinClassId::XMLList); }
    ClassClosure* byteArrayClass() { return builtinClass(BuiltinClassId::ByteArray); }
    ClassClosure* qnameClass() { return builtinClass(BuiltinClassId::QName); }

    // --- Tables and scopes the class constructors and the loader record ---

    VTable* objectIVTable() const { return m_objectIVTable; }
    void setObjectIVTable(VTable* vtable) { m_objectIVTable = vtable; }
    VTable* classIVTable() const { return m_classIVTable; }
    void setClassIVTable(VTable* vtable) { m_classIVTable = vtable; }
    ScopeChain* objectClassScope() const { return m_objectClassScope; }
    void setObjectClassScope(ScopeChain* scope) { m_objectClassScope = scope; }
    // The class and instance scope chains of Vector.<*>, which its specialisations
    // made at run time share.
    ScopeChain* vectorObjectClassScope() const { return m_vectorObjectClassScope; }
    ScopeChain* vectorObjectInstanceScope() const { return m_vectorObjectInstanceScope; }
    void setVectorObjectScopes(ScopeChain* classScope, ScopeChain* instanceScope)
    {
        m_vectorObjectClassScope = classScope;
        m_vectorObjectInstanceScope = instanceScope;
    }
    VTable* globalVTable() const { return m_globalVTable; }
    void setGlobalVTable(VTable* vtable) { m_globalVTable = vtable; }
    // The environment of the main script; its global object receives frame scripts and
    // XML notifications.
    ScriptEnv* mainScriptEnv() const { return m_mainScriptEnv; }
    void setMainScriptEnv(ScriptEnv* env) { m_mainScriptEnv = env; }

    // --- Errors ---

    // VerifyError with up to three message arguments. In the core's verify-only mode the
    // message is printed ("VERIFY FAILED: ") and the process ends instead.
    [[noreturn]] void throwVerifyError(int32_t errorId) override;
    [[noreturn]] void throwVerifyErrorWith1(int32_t errorId, String* arg1);
    [[noreturn]] void throwVerifyErrorWith2(int32_t errorId, String* arg1, String* arg2);
    [[noreturn]] void throwVerifyErrorWith3(int32_t errorId, String* arg1, String* arg2, String* arg3);

    [[noreturn]] void throwTypeError(int32_t errorId, String* arg1 = nullptr, String* arg2 = nullptr)
    {
        throwOf(BuiltinClassId::TypeError, errorId, arg1, arg2);
    }
    [[noreturn]] void throwTypeErrorWithArgs(int32_t errorId, String* arg1, String* arg2)
    {
        throwOf(BuiltinClassId::TypeError, errorId, arg1, arg2);
    }
    [[noreturn]] void throwTypeErrorWithThreeArgs(int32_t errorId, String* arg1, String* arg2, String* arg3)
    {
        throwOf(BuiltinClassId::TypeError, errorId, arg1, arg2, arg3);
    }
    // %1 is `name`, interned and qualified by the calling code's public namespace.
    [[noreturn]] void throwTypeErrorWithName(int32_t errorId, const char* name);
    // TypeError 2007: parameter `name` must not be null.
    [[noreturn]] void throwNullArgumentError(const char* name);

    // ReferenceError with the printed name (and the printed type when given).
    [[noreturn]] void throwReferenceError(int32_t errorId, const Multiname* name, const Traits* traits);
    // The same for a name in the calling code's public namespace.
    [[noreturn]] void throwReferenceError(int32_t errorId, String* name, const Traits* traits);
    [[noreturn]] void throwReferenceErrorWithName(int32_t errorId, const Multiname* name);
    // The same with a name already printed.
    [[noreturn]] void throwReferenceErrorWithArg(int32_t errorId, String* printedName)
    {
        throwOf(BuiltinClassId::ReferenceError, errorId, printedName);
    }

    [[noreturn]] void throwRangeError(int32_t errorId) { throwOf(BuiltinClassId::RangeError, errorId); }
    [[noreturn]] void throwRangeErrorWithArg(int32_t errorId, String* arg1)
    {
        throwOf(BuiltinClassId::RangeError, errorId, arg1);
    }
    [[noreturn]] void throwRangeErrorWithArgs(int32_t errorId, String* arg1, String* arg2)
    {
        throwOf(BuiltinClassId::RangeError, errorId, arg1, arg2);
    }
    [[noreturn]] void throwRangeErrorWithThreeArgs(int32_t errorId, String* arg1, String* arg2, String* arg3)
    {
        throwOf(BuiltinClassId::RangeError, errorId, arg1, arg2, arg3);
    }

    [[noreturn]] void throwArgumentError(int32_t errorId, String* arg1 = nullptr, String* arg2 = nullptr)
    {
        throwOf(BuiltinClassId::ArgumentError, errorId, arg1, arg2);
    }
    // %1 is the text of `name`, the empty string for null.
    [[noreturn]] void throwArgumentErrorWithName(int32_t errorId, const char* name);

    [[noreturn]] void throwEvalError(int32_t errorId) { throwOf(BuiltinClassId::EvalError, errorId); }
    [[noreturn]] void throwURIError(int32_t errorId, String* arg1 = nullptr)
    {
        throwOf(BuiltinClassId::URIError, errorId, arg1);
    }
    [[noreturn]] void throwMemoryError(int32_t errorId) { throwOf(BuiltinClassId::MemoryError, errorId); }
    [[noreturn]] void throwEOFError(int32_t errorId) { throwOf(BuiltinClassId::EOFError, errorId); }
    [[noreturn]] void throwIOError(int32_t errorId) { throwOf(BuiltinClassId::IOError, errorId); }
    // Error itself.
    [[noreturn]] void throwError(int32_t errorId, String* arg1 = nullptr, String* arg2 = nullptr)
    {
        throwOf(BuiltinClassId::Error, errorId, arg1, arg2);
    }

    // --- Operators ---

    // The + operator: when either side is a String, the concatenation of both string
    // forms; otherwise the same on the primitive values (objects' default values), or
    // their sum as numbers.
    Atom addAtoms(Atom left, Atom right);
    // The `in` operator: whether `object` has the property `name`, as the true or false
    // atom; a dictionary keys an object name by the object. TypeError 1009 for a null
    // object, 1010 for undefined; a number, Boolean or String answers from its class.
    Atom inOperator(Atom name, Atom object);
    // The type of any value: an object's own, a primitive's built-in class's instance
    // type. TypeError 1009 and 1010 for null and undefined.
    Traits* toTraits(Atom value);

    // --- E4X names ---

    // The name an E4X access with `value` means: a QName's name, "@x" the attribute x,
    // "*" the any name, any other string form a name in the calling code's public
    // namespace. TypeError 1010 for null and undefined.
    void toXMLName(Atom value, Multiname& name);
    // The E4X form of a compiled name: a name that carries namespaces also looks in the
    // default XML namespace; "@x", "*" and "@*" become attribute and any names.
    void coerceE4XMultiname(const Multiname* in, Multiname& out);
    // The default XML namespace of the running code, else the core's; TypeError 1082
    // when there is none.
    Namespace* getDefaultNamespace();
    // An attribute-name QName for `value`. TypeError 1010 for null and undefined.
    Atom toAttributeName(Atom value);

    // --- Lookup through types, the execution side's ---

    // `value` converted to `type`; TypeError 1034 when it cannot be.
    virtual Atom coerce(Atom value, Traits* type) = 0;
    // Calls the property `name` of `receiver`, whose VTable is `vtable`: a method or
    // getter of its type first, then its dynamic properties. argv[0] is the receiver.
    virtual Atom callProperty(Atom receiver, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable) = 0;
    // The binding of `name` in `traits`; 0 when the type binds no such name.
    virtual uint32_t getBinding(Traits* traits, const Multiname* name) = 0;

    // --- Byte streams: what a plain toplevel answers; the player's speaks AMF and code
    // pages ---

    // The code page of a character-set name: none (0).
    virtual int32_t codePageFromCharSet(String* charSet);
    // The String of `length` bytes of `input` in `codePage`: the empty String, reading
    // nothing.
    virtual String* decodeMultiByte(int32_t codePage, uint32_t length, DataInput* input);
    // Writes `text` in `codePage`: nothing.
    virtual void encodeMultiByte(int32_t codePage, String* text, DataOutput* output);
    // `length` bytes of text in the system's code page, read no further than a zero
    // byte: no String.
    virtual String* stringFromNativeText(const uint8_t* text, uint32_t length);
    // Serialised objects: ArgumentError 1508 for "objectEncoding".
    virtual Atom readObject(uint32_t objectEncoding, DataInput* input);
    virtual void writeObject(uint32_t objectEncoding, DataOutput* output, Atom value);
    // Told of every new ByteArray: nothing to do.
    virtual void byteArrayCreated(ByteArrayObject* byteArray);

protected:
    // Makes built-in class `id`, or answers null when it cannot be made. The base makes
    // none: the loader implements it over the built-in block.
    virtual ClassClosure* createBuiltinClass(BuiltinClassId id);

    // Every thrower ends here: raises error `errorId` of class `id`. Never returns.
    virtual void raise(BuiltinClassId id, int32_t errorId, String* arg1, String* arg2, String* arg3);

private:
    static size_t index(BuiltinClassId id)
    {
        TARMO_ASSERT(id >= BuiltinClassId::Object && id < BuiltinClassId::Count);
        return size_t(id);
    }

    [[noreturn]] void throwOf(BuiltinClassId id, int32_t errorId, String* arg1 = nullptr, String* arg2 = nullptr,
                              String* arg3 = nullptr)
    {
        raise(id, errorId, arg1, arg2, arg3);
        throwerReturned();
    }
    [[noreturn]] void throwVerifyErrorWithArgs(int32_t errorId, String* arg1, String* arg2, String* arg3);
    [[noreturn]] static void throwerReturned();

    // The concatenation of the string forms, as a String atom.
    Atom concat(Atom left, Atom right);
    // A String of `name` as a name of the calling code's public namespace prints.
    String* publicNameString(String* name);
    // The default XML namespace added to the namespaces of `name`, unless one of them
    // has its URI and kind.
    void addDefaultNamespace(Multiname& name);

    AvmCore* m_core;
    AbcEnv* m_abcEnv = nullptr;
    std::array<Gelmo::WriteBarrierRC<ClassClosure>, size_t(BuiltinClassId::Count)> m_builtinClasses;
    VTable* m_objectIVTable = nullptr;
    VTable* m_classIVTable = nullptr;
    ScopeChain* m_objectClassScope = nullptr;
    ScopeChain* m_vectorObjectClassScope = nullptr;
    ScopeChain* m_vectorObjectInstanceScope = nullptr;
    VTable* m_globalVTable = nullptr;
    ScriptEnv* m_mainScriptEnv = nullptr;
};

} // namespace ovrik
