// Property access by name for compiled code: the getproperty, setproperty and
// initproperty operations whose name is fixed (a static name record of the module),
// given at run time as a String or as any atom, or qualified by a namespace given at
// run time.
//
// Each routine prepares the receiver's table and the name, then goes through the
// running program's toplevel. Runtime names are put into a copy of the template record,
// on the stack; the template itself is never changed. Receivers whose type holds its
// property table through a pointer get runtime names as the atoms they are.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/glue/AotValues.h"

#include <cstdint>
#include <optional>

namespace ovrik {

class FunctionObject;
class MethodEnv;
class Multiname;
class Namespace;
class String;
class VTable;

// The table whose bindings name `receiver`'s properties: an object's own, a primitive's
// class's instance table. TypeError 1010 for undefined and 1009 for every other word of
// 4 or less and every word tagged 0 or 4.
inline VTable* aotReceiverVTable(Toplevel* toplevel, Atom receiver)
{
    if (receiver > undefinedAtom) {
        switch (atomKind(receiver)) {
        case kObjectType:
            return atomPtr<ScriptObject>(receiver)->vtable();
        case kStringType:
            return toplevel->stringClass()->ivtable();
        case kNamespaceType:
            return toplevel->namespaceClass()->ivtable();
        case kBooleanType:
            return toplevel->booleanClass()->ivtable();
        case kIntptrType:
        case kDoubleType:
            return toplevel->numberClass()->ivtable();
        default:
            break;
        }
    }
    aotThrowNullOrUndefinedError(toplevel, receiver);
}

// The static name records of the routines that take no template: the module set-up of
// the block whose code calls them fills them. One left empty means a runtime name in
// the public namespace of the running method's pool; the runtime-namespace one has no
// such default and must be filled before its routine runs.
struct AotStaticTemplates {
    const Multiname* runtimeName = nullptr;         // aotGetPropertyRuntimeNameStatic
    const Multiname* runtimeNameString = nullptr;   // aotSetPropertyRuntimeNameString
    const Multiname* runtimeNameStringB = nullptr;  // aotSetPropertyRuntimeNameStringB
    const Multiname* runtimeNameFunction = nullptr; // aotSetPropertyRuntimeNameFunction
    const Multiname* objectName = nullptr;          // aotSetPropertyByObjectName
    const Multiname* runtimeNamespace = nullptr;    // aotGetPropertyRuntimeNamespaceStatic
    const Multiname* indexObject = nullptr;         // aotGetIndexObjectStatic
    const Multiname* vectorElement = nullptr;       // aotGetVectorElementByAtom
    const Multiname* indexDouble = nullptr;         // aotSetIndexByDouble
    const Multiname* indexObjectValue = nullptr;    // aotSetIndexObjectValue
};
AotStaticTemplates& aotStaticTemplates();
// `bound` when filled, else the default record, made in `fallback`.
const Multiname* aotStaticTemplate(const Multiname* bound, Multiname& fallback, MethodEnv* env);

// --- Fixed names ---

Atom aotGetPropertyOnAtom(Toplevel* toplevel, const Multiname* name, Atom receiver);
inline Atom aotGetPropertyOnAtomB(Toplevel* toplevel, const Multiname* name, Atom receiver)
{
    return aotGetPropertyOnAtom(toplevel, name, receiver);
}
// The property converted by ToInt32.
int32_t aotGetPropertyOnAtomInt(Toplevel* toplevel, const Multiname* name, Atom receiver);
void aotSetPropertyOnAtom(Toplevel* toplevel, const Multiname* name, Atom receiver, Atom value);
void aotSetPropertyOnAtomString(Toplevel* toplevel, const Multiname* name, Atom receiver, String* value);
void aotSetPropertyOnAtomObject(Toplevel* toplevel, const Multiname* name, Atom receiver, ScriptObject* value);
// initproperty: a constant slot takes the value only from its declaring type's
// initialiser (ReferenceError 1074 otherwise); 1008 for an ambiguous name.
void aotInitProperty(MethodEnv* env, Atom receiver, const Multiname* name, Atom value, VTable* vtable);
// The same on an object pointer (TypeError 1009 for null) with an object value.
void aotInitPropertyObjects(MethodEnv* env, const Multiname* name, ScriptObject* receiver, ScriptObject* value);

// --- Runtime names given as Strings (null is the name "null") ---

Atom aotGetPropertyRuntimeName(MethodEnv* env, const Multiname* templ, String* name, Atom receiver);
Atom aotGetPropertyRuntimeNameStatic(MethodEnv* env, String* name, Atom receiver);
// `receiver` is not null.
Atom aotGetPropertyRuntimeNameOnObject(MethodEnv* env, const Multiname* templ, String* name, ScriptObject* receiver);
// TypeError 1009 for a null `receiver`.
Atom aotGetPropertyRuntimeNameObject(MethodEnv* env, const Multiname* templ, String* name, ScriptObject* receiver);
void aotSetPropertyRuntimeName(MethodEnv* env, const Multiname* templ, String* name, Atom receiver, Atom value);
inline void aotSetPropertyRuntimeNameB(MethodEnv* env, const Multiname* templ, String* name, Atom receiver,
                                       Atom value)
{
    aotSetPropertyRuntimeName(env, templ, name, receiver, value);
}
void aotSetPropertyRuntimeNameString(MethodEnv* env, String* name, Atom receiver, String* value);
void aotSetPropertyRuntimeNameStringB(MethodEnv* env, String* name, Atom receiver, String* value);
void aotSetPropertyRuntimeNameObjectValue(MethodEnv* env, const Multiname* templ, String* name, Atom receiver,
                                          ScriptObject* value);
void aotSetPropertyRuntimeNameOnObject(MethodEnv* env, const Multiname* templ, String* name,
                                       ScriptObject* receiver, String* value);
// TypeError 1009 for a null `receiver`.
void aotSetPropertyRuntimeNameFunction(MethodEnv* env, String* name, ScriptObject* receiver, FunctionObject* value);

// --- Runtime names given as atoms ---
//
// An integral number names an index; a QName gives its own name (an attribute name when
// the template is one); anything else is named by its interned string form.

Atom aotGetIndexByAtom(MethodEnv* env, const Multiname* templ, Atom name, Atom receiver);
void aotSetIndexByAtomEntry(MethodEnv* env, const Multiname* templ, Atom name, Atom receiver, Atom value);
void aotSetPropertyByObjectName(MethodEnv* env, ScriptObject* name, Atom receiver, ScriptObject* value);
// The forms the entries above end in, with the receiver's table already found.
Atom aotGetPropertyByAtomName(MethodEnv* env, Atom receiver, const Multiname* templ, VTable* vtable, Atom name);
void aotSetIndexByAtom(MethodEnv* env, Atom receiver, const Multiname* templ, Atom value, VTable* vtable, Atom name);

// The int an index name stands for: an int atom's value, or a double atom's when it is
// integral and within 32 signed bits; nothing otherwise.
std::optional<int32_t> aotIntegralIndex(Atom name);
// The name fallback of every routine: the receiver's property (its table found by its
// tag, before anything is interned) named by the template copy that takes the interned
// string form of `name`.
Atom aotGetPropertyNamedBy(MethodEnv* env, const Multiname* templ, Atom name, Atom receiver);
void aotSetPropertyNamedBy(MethodEnv* env, const Multiname* templ, Atom name, Atom receiver, Atom value);

// --- Runtime namespaces (TypeError 1080 for null, before anything else) ---

Atom aotGetPropertyRuntimeNamespace(MethodEnv* env, const Multiname* templ, Namespace* ns, ScriptObject* receiver);
// TypeError 1009 for a null `receiver`.
Atom aotGetPropertyRuntimeNamespaceStatic(MethodEnv* env, Namespace* ns, ScriptObject* receiver);

} // namespace ovrik
