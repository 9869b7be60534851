// A toplevel over the built-in block, with a debugger object or without one, and what
// tests of the compiled bodies do with its values: read and write public properties,
// call functions and methods, construct classes, and catch what they throw.
#pragma once

#include "vm/library/tests/ChosenCoreFixture.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace ovrik::test {

class CompiledLibraryTest : public ChosenCoreTest, public ::testing::WithParamInterface<bool> {
protected:
    CompiledLibraryTest()
        : ChosenCoreTest(GetParam())
    {
    }

    bool withDebugger() const { return GetParam(); }

    Atom str(const char* s) { return stringAtom(core.internStringLatin1(s)); }
    std::string text(Atom value) { return coretest::text(core.atomToString(value)); }

    Multiname publicName(const char* name) { return Multiname(core.findPublicNamespace(), core.internStringLatin1(name)); }
    Atom get(Atom object, const char* name)
    {
        const Multiname property = publicName(name);
        return aotGetPropertyOnAtom(toplevel, &property, object);
    }
    void set(Atom object, const char* name, Atom value)
    {
        const Multiname property = publicName(name);
        aotSetPropertyOnAtom(toplevel, &property, object, value);
    }
    Atom prototypeOf(ClassClosure* cls) { return cls->get_prototype(); }

    // function.call(self, arguments...).
    Atom call(Atom function, Atom self, std::initializer_list<Atom> arguments = {})
    {
        std::vector<Atom> argv{self};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return atomPtr<ScriptObject>(function)->call(int32_t(arguments.size()), argv.data());
    }
    // object.name(arguments...), by a property call.
    Atom callMethod(Atom object, const char* name, std::initializer_list<Atom> arguments = {})
    {
        std::vector<Atom> argv{object};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const Multiname method = publicName(name);
        return toplevel->callProperty(object, &method, int32_t(arguments.size()), argv.data(),
                                      aotReceiverVTable(toplevel, object));
    }
    // new cls(arguments...).
    Atom construct(ClassClosure* cls, std::initializer_list<Atom> arguments = {})
    {
        std::vector<Atom> argv{nullObjectAtom};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return cls->construct(int32_t(arguments.size()), argv.data());
    }

    ScriptObject* newObject() { return atomPtr<ScriptObject>(construct(toplevel->objectClass())); }
    ArrayObject* newArray(std::initializer_list<Atom> values)
    {
        auto* arrays = static_cast<ArrayClass*>(toplevel->arrayClass());
        return arrays->newArrayFromAtoms(values.begin(), uint32_t(values.size()));
    }

    static ErrorObject* errorOf(Atom atom)
    {
        return isObject(atom) ? dynamic_cast<ErrorObject*>(atomPtr<ScriptObject>(atom)) : nullptr;
    }
    // The class, number and message of what `raise` throws.
    struct Raised {
        ClassClosure* cls = nullptr;
        int32_t id = -1;
        std::string message;
    };
    template <class Raise>
    Raised raised(Raise raise)
    {
        ErrorObject* error = errorOf(caught(raise));
        EXPECT_NE(error, nullptr) << "not an error object";
        if (!error)
            return {};
        ClassClosure* cls = nullptr;
        for (ClassClosure* c : {toplevel->typeErrorClass(), toplevel->referenceErrorClass(),
                                toplevel->rangeErrorClass(), toplevel->errorClass()})
            if (error->vtable() == c->ivtable())
                cls = c;
        return {cls, error->m_slots._errorID, text(error->m_slots.message)};
    }

    // Any environment of the block's code, for routines that want one.
    MethodEnv* someEnv() const { return toplevel->objectClass()->ivtable()->init(); }

    Gelmo::GCRoot m_libraryRoot{gc(), this, sizeof(*this)};
};

inline std::string debuggerName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "WithDebugger" : "WithoutDebugger";
}

} // namespace ovrik::test
