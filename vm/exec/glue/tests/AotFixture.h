// The fixture of the tests and benchmarks of the routines compiled code calls: the
// built-in block and the aotaccess block read into a core, a toplevel whose primitive
// classes are test classes, objects of the block's classes (two of them recording the
// element and atom-named operations they receive), environments of a method and of a
// type's initialiser, and a runtime-name template in the public namespace.
#pragma once

#include "testsupport/ClassesTestSupport.h"

#include "vm/abc/BindingTable.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/core/Multiname.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/TypedVectorLayout.h"
#include "vm/exec/glue/tests/aotaccess_ids.h"

#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {

namespace mid = aotaccess_block::mid;

inline std::vector<std::string>* g_log = nullptr;
inline std::function<std::string(Atom)> g_label;

inline void record(const std::string& what)
{
    if (g_log)
        g_log->push_back(what);
}

// An object that records the element and atom-named operations it receives. It adds no
// fields, so it has the layout of a plain object of its type.
class RecordingObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;

    Atom getAtomProperty(Atom name) const override
    {
        record("atom " + g_label(name));
        // An object name is what a table held through a pointer takes; a plain table
        // keys by String.
        return isObject(name) ? undefinedAtom : ScriptObject::getAtomProperty(name);
    }
    void setAtomProperty(Atom name, Atom value) override
    {
        record("set atom " + g_label(name));
        if (!isObject(name))
            ScriptObject::setAtomProperty(name, value);
    }
    Atom getUintProperty(uint32_t index) const override
    {
        record("uint " + std::to_string(index));
        return ScriptObject::getUintProperty(index);
    }
    void setUintProperty(uint32_t index, Atom value) override
    {
        record("set uint " + std::to_string(index));
        ScriptObject::setUintProperty(index, value);
    }
};

class AotFixture : public CoreClassesTest {
public:
    AotFixture()
        : CoreClassesTest({aotaccess_block::abcData, aotaccess_block::abcLength})
    {
        g_log = &log;
        g_label = [this](Atom a) { return label(a); };
        // The null checks raise through the TypeError class; any class stands for it.
        toplevel->setBuiltinClass(BuiltinClassId::TypeError, objectClass);
        sealedVT = linked(defs["Sealed"], objectVT);
        derivedVT = linked(defs["Derived"], sealedVT);
        openVT = linked(defs["Open"], objectVT);
        Traits* held = defs["Held"];
        held->m_flags |= kTraitsTableThroughPointer;
        heldVT = linked(held, objectVT);
        sealed = ScriptObject::create(gc(), sealedVT, objectPrototype);
        open = new (gc(), openVT) RecordingObject(openVT, objectPrototype);
        heldObject = new (gc(), heldVT) RecordingObject(heldVT, objectPrototype);
        env = envOf(method(mid::Sealed_run), sealedVT);
        initEnv = envOf(defs["Sealed"]->init(), sealedVT);
        runtimeName = Multiname(publicNamespace(), nullptr);
        runtimeName.setFlags(Multiname::kRuntimeName);
        prototypeOf(BuiltinClassId::Number)->setAtomProperty(string("numberOnly"), makeIntAtom(12));
        prototypeOf(BuiltinClassId::Boolean)->setAtomProperty(string("booleanOnly"), makeIntAtom(13));
    }
    ~AotFixture() override
    {
        g_log = nullptr;
        g_label = nullptr;
    }

    MethodEnv* envOf(MethodInfo* m, VTable* vtable)
    {
        auto* e = new (gc()) MethodEnv();
        e->m_method = m;
        e->m_scope = scopeFor(vtable);
        return e;
    }

    Atom string(const char* text) { return stringAtom(interned(text)); }
    Multiname name(const char* text) { return Multiname(publicNamespace(), interned(text)); }

    // The namespace other than public that `type` binds `property` in.
    Namespace* otherNamespace(Traits* type, const char* property)
    {
        BindingTable* table = getTraitsBindings(*type)->table();
        for (uint32_t at = table->nextIndex(0); at != 0; at = table->nextIndex(at)) {
            const BindingTable::Entry& entry = table->entryAt(at);
            if (entry.name == interned(property) && entry.ns != publicNamespace())
                return entry.ns;
        }
        return nullptr;
    }

    std::string outcome(const std::function<Atom()>& action)
    {
        return outcomeOf(log, action, [this](Atom a) { return label(a); });
    }
    std::string outcomeOfVoid(const std::function<void()>& action)
    {
        return outcome([&] {
            action();
            return undefinedAtom;
        });
    }

    std::string label(Atom a)
    {
        if (a == sealed->atom())
            return "sealed";
        if (isUndefined(a))
            return "undefined";
        if (isNull(a))
            return "null";
        if (isBoolean(a))
            return a == trueAtom ? "true" : "false";
        if (isInteger(a))
            return std::to_string(atomGetInt(a));
        if (isNumber(a))
            return "double " + coretest::text(core().atomToString(a));
        if (isString(a))
            return "\"" + coretest::text(atomPtr<String>(a)) + "\"";
        return "object";
    }

    // A typed Vector of `type` over `elements`, laid out as the Vector classes' objects.
    template <class T>
    ScriptObject* vectorOf(BuiltinType type, std::vector<T>& elements)
    {
        using Layout = VectorLayout;
        Traits* traits = builtin(type);
        VTable* vtable = linked(traits, objectVT);
        if (traits->m_sizeofInstance != sizeof(Layout)) {
            EXPECT_EQ(traits->m_totalSize, traits->m_sizeofInstance) << "a typed Vector has no slots";
            traits->m_sizeofInstance = traits->m_slotOffset = uint16_t(sizeof(Layout));
            traits->m_totalSize = uint32_t(sizeof(Layout));
        }
        auto* vector = new (gc(), vtable) Layout(vtable, objectPrototype);
        vector->m_length = uint32_t(elements.size());
        vector->m_capacity = uint32_t(elements.size());
        vector->m_data = elements.data();
        return vector;
    }

    std::vector<std::string> log;
    VTable* sealedVT = nullptr;
    VTable* derivedVT = nullptr;
    VTable* openVT = nullptr;
    VTable* heldVT = nullptr;
    ScriptObject* sealed = nullptr;
    ScriptObject* open = nullptr;
    ScriptObject* heldObject = nullptr;
    MethodEnv* env = nullptr;
    MethodEnv* initEnv = nullptr;
    Multiname runtimeName;
};

} // namespace ovrik::test
