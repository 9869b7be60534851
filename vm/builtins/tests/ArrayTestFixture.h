// A toplevel made over the built-in block with the real Array class, whose errors are
// thrown as coretest::ScriptError (the Error classes have no code yet), and the test
// objects the generic natives are called with: functions whose calls run C++ lambdas
// and objects that count the reads of their `length`.
#pragma once

#include "testsupport/CoreTestSupport.h"
#include "testsupport/ScriptErrorToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/Multiname.h"
#include "vm/exec/ExecCore.h"
#include "vm/exec/FunctionObject.h"
#include "vm/library/BuiltinStartup.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <string>

namespace ovrik::test {

// A core whose toplevels throw ScriptError.
class ScriptErrorCore final : public ExecCore {
public:
    using ExecCore::ExecCore;

protected:
    ExecToplevel* newToplevel() override { return new (gc()) ScriptErrorToplevel(this); }
};

// A Function whose calls run a C++ body (argv[0] is the receiver); `bound` makes it
// answer as a method closure does.
class TestFunction final : public FunctionObject {
public:
    using Body = std::function<Atom(int32_t argc, Atom* argv)>;
    struct Behaviour {
        Body body;
        bool bound = false;
    };

    using FunctionObject::FunctionObject;

    Atom call(int32_t argc, Atom* argv) override { return behaviours()[this].body(argc, argv); }
    bool isMethodClosure() const override { return behaviours()[this].bound; }

    // Keyed by object: the object itself has no room beyond a Function's.
    static std::map<const ScriptObject*, Behaviour>& behaviours()
    {
        static std::map<const ScriptObject*, Behaviour> table;
        return table;
    }
};

// A plain object that counts the reads of its `length`.
class CountingLength final : public ScriptObject {
public:
    using ScriptObject::ScriptObject;

    Atom getMultinameProperty(const Multiname* name) const override
    {
        if (name->getName() && name->getName()->equalsLatin1("length"))
            ++reads()[this];
        return ScriptObject::getMultinameProperty(name);
    }
    static std::map<const ScriptObject*, int>& reads()
    {
        static std::map<const ScriptObject*, int> table;
        return table;
    }
};

// `Core` makes the toplevels, and so decides how their errors are thrown.
template <class Core>
class BasicArrayTest : public coretest::HeapTest {
protected:
    BasicArrayTest()
    {
        TestFunction::behaviours().clear();
        CountingLength::reads().clear();
        library = startBuiltinLibrary(core);
        toplevel = library.toplevel;
        arrayClass = ArrayClass::of(toplevel);
    }

    Atom str(const char* text) { return keep(stringAtom(core.internStringLatin1(text))); }
    Atom num(double value) { return keep(core.doubleToAtom(value)); }
    // Values a test holds only in C++ containers, which the collector does not see,
    // stay counted until the test ends.
    Atom keep(Atom value)
    {
        m_kept.add(value);
        return value;
    }
    static Atom i(int32_t value) { return makeIntAtom(value); }

    ArrayObject* array(std::initializer_list<Atom> values)
    {
        return arrayClass->newArrayFromAtoms(values.begin(), uint32_t(values.size()));
    }
    // An array literal where `hole` marks the absent elements.
    ArrayObject* arrayWithHoles(std::initializer_list<Atom> values)
    {
        return arrayWithHoles(std::span<const Atom>(values.begin(), values.size()));
    }
    ArrayObject* arrayWithHoles(std::span<const Atom> values)
    {
        ArrayObject* a = arrayClass->newArray();
        uint32_t index = 0;
        for (const Atom value : values) {
            if (value != kHole)
                a->setUintProperty(index, value);
            ++index;
        }
        a->setLength(index);
        return a;
    }
    ScriptObject* plainObject() { return toplevel->objectClass()->createInstance(); }
    void set(ScriptObject* o, const char* name, Atom value) { o->setAtomProperty(str(name), value); }
    Atom get(ScriptObject* o, const char* name) { return o->getAtomProperty(str(name)); }

    TestFunction* function(TestFunction::Body body, bool bound = false)
    {
        ClassClosure* functionClass = toplevel->functionClass();
        auto* f = new (gc(), functionClass->ivtable())
            TestFunction(functionClass->ivtable(), functionClass->prototypePtr(), nullptr);
        TestFunction::behaviours()[f] = {std::move(body), bound};
        keep(f->atom());
        return f;
    }
    CountingLength* countingObject()
    {
        ClassClosure* objectClass = toplevel->objectClass();
        auto* o = new (gc(), objectClass->ivtable()) CountingLength(objectClass->ivtable(), objectClass->prototypePtr());
        keep(o->atom());
        return o;
    }

    std::string text(Atom value) { return coretest::text(core.atomToString(value)); }
    // The elements below the length, comma-separated; "_" for an absent one.
    std::string elements(ScriptObject* o)
    {
        std::string out;
        const uint32_t n = ArrayClass::objectLength(toplevel, o->atom());
        for (uint32_t k = 0; k < n; ++k) {
            if (k)
                out += ",";
            out += o->hasUintProperty(k) ? text(o->getUintProperty(k)) : "_";
        }
        return out;
    }

    // Marks an absent element in arrayWithHoles (a word no value has).
    static constexpr Atom kHole = 0;

    Core core{gc()};
    BuiltinStartup library;
    Toplevel* toplevel = nullptr;
    ArrayClass* arrayClass = nullptr;
    AtomList m_kept{gc(), 0};
    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

using ArrayTest = BasicArrayTest<ScriptErrorCore>;

} // namespace ovrik::test
