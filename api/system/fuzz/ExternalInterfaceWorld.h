// The world of external_interface_fuzz and of its seed program: a player core whose
// ExternalInterface members run as the test movie's code, with an echo callback (it
// answers its first argument) for the requests a container would send.
#pragma once

#include "testsupport/PlayerApiTest.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/XMLClass.h"
#include "vm/builtins/XMLObject.h"

#include <cstdint>
#include <vector>

namespace ovrik::fuzz {

class EchoFunction : public FunctionObject {
public:
    EchoFunction(VTable* vtable, ScriptObject* delegate)
        : FunctionObject(vtable, delegate, nullptr)
    {
    }
    Atom call(int32_t argc, Atom* argv) override { return argc > 0 ? argv[1] : undefinedAtom; }
};

struct ExternalInterfaceWorld : test::PlayerApiTest {
    // The native stack one text may use.
    static constexpr uintptr_t kStackBudget = 512 * 1024;

    void TestBody() override {}
    using PlayerApiTest::core;
    using PlayerApiTest::gc;
    using PlayerApiTest::str;
    using PlayerApiTest::toplevel;

    ScriptObject* bridge() { return toplevel->getPlayerClass(playerglobal::cid::ExternalInterface); }
    ScriptObject* echo()
    {
        ClassClosure* functions = toplevel->functionClass();
        return new (gc(), functions->ivtable()) EchoFunction(functions->ivtable(), functions->prototypePtr());
    }
    // Compiled member `id` of the class on `args`, under the stack budget; what it threw.
    ExceptionRecord* run(uint32_t id, std::vector<Atom> args, Atom& result)
    {
        ScriptObject* cls = bridge();
        return asMovie([&] {
            core.setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - kStackBudget);
            result = callMethod(id, cls, std::move(args));
        });
    }
    void setMarshall(bool on)
    {
        asMovie([&] { toplevel->setPublicProperty(bridge(), str("marshallExceptions"), booleanAtom(on)); });
    }
    Atom xml(String* text, ExceptionRecord*& thrown)
    {
        Atom made = undefinedAtom;
        thrown = asMovie([&] { made = static_cast<XMLClass*>(toplevel->xmlClass())->ToXML(stringAtom(text))->atom(); });
        return made;
    }
    Atom array(std::vector<Atom> elements)
    {
        auto* arrays = static_cast<ArrayClass*>(toplevel->arrayClass());
        return arrays->newArrayFromAtoms(elements.data(), uint32_t(elements.size()))->atom();
    }
};

} // namespace ovrik::fuzz
