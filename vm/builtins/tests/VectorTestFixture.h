// A toplevel made over the built-in block with the real vector classes, whose errors are
// thrown as VectorError (the class's name, the number, all three arguments and the
// toplevel that raised it), and the helpers the vector tests share.
#pragma once

#include "vm/builtins/tests/ArrayTestFixture.h"

#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/MethodFrame.h"

#include <string>

namespace ovrik::test {

struct VectorError {
    std::string kind;
    int32_t id = 0;
    std::string args[3];
    const Toplevel* raisedBy = nullptr;
};

class VectorErrorToplevel final : public ExecToplevel {
public:
    using ExecToplevel::ExecToplevel;

protected:
    void raise(BuiltinClassId id, int32_t errorId, String* a1, String* a2, String* a3) override
    {
        const char* kind = id == BuiltinClassId::TypeError        ? "TypeError"
                           : id == BuiltinClassId::ReferenceError ? "ReferenceError"
                           : id == BuiltinClassId::VerifyError    ? "VerifyError"
                           : id == BuiltinClassId::RangeError     ? "RangeError"
                           : id == BuiltinClassId::ArgumentError  ? "ArgumentError"
                           : id == BuiltinClassId::Error          ? "Error"
                                                                  : "other error";
        const auto arg = [](String* s) { return s ? coretest::text(s) : std::string(); };
        throw VectorError{kind, errorId, {arg(a1), arg(a2), arg(a3)}, this};
    }
};

class VectorErrorCore final : public ExecCore {
public:
    using ExecCore::ExecCore;

protected:
    ExecToplevel* newToplevel() override { return new (gc()) VectorErrorToplevel(this); }
};

class VectorTest : public BasicArrayTest<VectorErrorCore> {
protected:
    VectorTest()
        : vectorClass(VectorClass::of(toplevel))
        , intClass(IntVectorClass::of(toplevel))
        , uintClass(UIntVectorClass::of(toplevel))
        , doubleClass(DoubleVectorClass::of(toplevel))
        , objectClass(ObjectVectorClass::of(toplevel))
    {
    }

    template <class Cls>
    typename Cls::Instance* vector(Cls* cls, std::initializer_list<Atom> values)
    {
        auto* v = cls->newVector(0);
        keep(v->atom());
        for (const Atom value : values)
            v->setUintProperty(v->m_length, value);
        return v;
    }
    // The class Vector.<type>.
    ClassClosure* applied(ClassClosure* type)
    {
        Atom argv[1] = {type ? type->atom() : nullObjectAtom};
        return atomPtr<ClassClosure>(vectorClass->applyTypeArgs(1, argv));
    }
    // The name of the class, as its class type prints it.
    std::string typeName(ClassClosure* cls) { return coretest::text(cls->traits()->formatClassName()); }

    // The elements as text.
    std::string contents(VectorBaseObject* v)
    {
        std::string out;
        for (uint32_t k = 0; k < v->m_length; ++k)
            out += (k ? "," : "") + text(v->getUintProperty(k));
        return out;
    }

    // The contents of a vector atom, as a String atom.
    Atom listed(Atom vector) { return str(contents(atomPtr<VectorBaseObject>(vector)).c_str()); }

    // What `action` raised, as "Kind id arg1 arg2 arg3" with empty arguments left out,
    // or "-> " and its result's text.
    template <class Action>
    std::string outcome(Action action)
    {
        try {
            if constexpr (std::is_void_v<decltype(action())>) {
                action();
                return "ok";
            } else {
                return "-> " + text(action());
            }
        } catch (const VectorError& e) {
            std::string out = e.kind + " " + std::to_string(e.id);
            for (const std::string& arg : e.args)
                if (!arg.empty())
                    out += " " + arg;
            return out;
        }
    }

    // Runs `body` inside code of compatibility level `level`.
    template <class Body>
    void atLevel(int32_t level, Body body)
    {
        coretest::atCompatibilityLevel(core, level, body);
    }

    VectorClass* vectorClass;
    IntVectorClass* intClass;
    UIntVectorClass* uintClass;
    DoubleVectorClass* doubleClass;
    ObjectVectorClass* objectClass;
};

} // namespace ovrik::test
