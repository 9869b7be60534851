// Shared pieces of the object-model tests: a process heap and an entered collector per
// test, and a fake type record, since the block reader that makes real ones sits
// above the core.
#pragma once

#include "vm/abc/MethodInfo.h"
#include "vm/core/AtomHashtable.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/MethodEnv.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace coretest {

// A type record made without a block: the tests set its fields, and the method count
// its bindings would give. Every Traits of these tests is a FakeTraits.
struct FakeTraits : ovrik::Traits {
    uint32_t fakeMethodCount = 0;

    static FakeTraits* create(Gelmo::GC* gc)
    {
        return new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) FakeTraits();
    }
};

class HeapTest : public ::testing::Test {
protected:
    HeapTest()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        EXPECT_TRUE(Gelmo::GCHeap::create({}));
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_enter = std::make_unique<Gelmo::GCAutoEnter>(m_gc.get());
    }
    ~HeapTest() override
    {
        m_enter.reset();
        m_gc.reset();
        Gelmo::GCHeap::destroy();
    }

    Gelmo::GC* gc() const { return m_gc.get(); }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<Gelmo::GCAutoEnter> m_enter;
};

// What the fake toplevel throws for an ActionScript error.
struct ScriptError {
    std::string kind;
    int32_t id = 0;
    std::string arg1;
    std::string arg2;
};

inline std::string text(const ovrik::String* s)
{
    ovrik::Utf8StringHolder holder(s);
    return holder.c_str() ? holder.c_str() : "(null)";
}

// Runs `body` inside code of compatibility level `level`.
template <class Body>
void atCompatibilityLevel(ovrik::AvmCore& core, int32_t level, Body&& body)
{
    auto* context = new (core.gc()) ovrik::CodeContext(nullptr, ovrik::CompatibilityFlags::create(core.gc(), level));
    ovrik::MethodFrame frame;
    frame.enter(&core, context);
    try {
        body();
    } catch (...) {
        frame.exit(&core);
        throw;
    }
    frame.exit(&core);
}

// Runs `body` inside a try frame of `core`; answers the record of what it threw, or null.
template <class Body>
ovrik::ExceptionRecord* thrownBy(ovrik::AvmCore& core, Body&& body)
{
    ovrik::TryFrame frame(&core);
    try {
        body();
    } catch (const ovrik::ScriptException&) {
        return frame.restoreForCatch();
    }
    frame.leave();
    return nullptr;
}

// A toplevel whose throwers throw ScriptError and whose coercion answers the value
// unless the test names one to refuse.
class FakeToplevel final : public ovrik::Toplevel {
public:
    using Toplevel::Toplevel;

    ovrik::Atom coerce(ovrik::Atom value, ovrik::Traits* type) override
    {
        lastCoercion = type;
        if (value == refusedCoercion)
            throwTypeError(1034);
        return value;
    }
    // Without types to look in, a call reaches the receiver's dynamic properties.
    ovrik::Atom callProperty(ovrik::Atom receiver, const ovrik::Multiname* name, int32_t argc, ovrik::Atom* argv,
                             ovrik::VTable*) override
    {
        return ovrik::atomPtr<ovrik::ScriptObject>(receiver)->callProperty(name, argc, argv);
    }
    // Nor does any type bind a name.
    uint32_t getBinding(ovrik::Traits*, const ovrik::Multiname*) override { return 0; }

    ovrik::Traits* lastCoercion = nullptr;
    ovrik::Atom refusedCoercion = 0;

protected:
    // Every error is thrown as a ScriptError named after its class.
    void raise(ovrik::BuiltinClassId id, int32_t errorId, ovrik::String* a1, ovrik::String* a2,
               ovrik::String*) override
    {
        throw ScriptError{kindName(id), errorId, a1 ? text(a1) : "", a2 ? text(a2) : ""};
    }

private:
    static const char* kindName(ovrik::BuiltinClassId id)
    {
        switch (id) {
        case ovrik::BuiltinClassId::TypeError:
            return "TypeError";
        case ovrik::BuiltinClassId::ArgumentError:
            return "ArgumentError";
        case ovrik::BuiltinClassId::ReferenceError:
            return "ReferenceError";
        case ovrik::BuiltinClassId::RangeError:
            return "RangeError";
        case ovrik::BuiltinClassId::VerifyError:
            return "VerifyError";
        case ovrik::BuiltinClassId::Error:
            return "Error";
        default:
            return "other error";
        }
    }
};

// A core, a toplevel with an Object class and its prototype, and helpers that make
// types, VTables and objects. The fixture's own words are a root, so what it holds
// survives collections and reaps.
class ObjectModelTest : public HeapTest {
protected:
    ObjectModelTest()
    {
        objectTraits = dynamicTraits("Object", sizeof(ovrik::ScriptObject));
        objectIVTable = core.newVTable(objectTraits, objectTraits->fakeMethodCount, nullptr, &toplevel);
        objectClass = makeClass("Object$", objectIVTable);
        toplevel.setObjectClass(objectClass);
        objectPrototype = objectClass->createInstance();
        objectClass->setPrototypePtr(objectPrototype);
    }

    ovrik::String* name(const char* text) { return core.internStringLatin1(text); }
    ovrik::Atom nameAtom(const char* text) { return ovrik::stringAtom(name(text)); }

    // A type whose objects are `nativeSize` bytes and, when dynamic, have an inline
    // property table after them.
    FakeTraits* traitsOf(const char* typeName, size_t nativeSize, bool dynamic)
    {
        FakeTraits* traits = FakeTraits::create(gc());
        traits->m_core = &core;
        traits->m_name = name(typeName);
        traits->m_sizeofInstance = uint16_t(nativeSize);
        traits->m_totalSize = uint32_t(nativeSize);
        if (dynamic) {
            traits->m_flags |= ovrik::kTraitsDynamic;
            traits->m_hashTableOffset = uint32_t((nativeSize + 7) & ~size_t(7));
            traits->m_totalSize = traits->m_hashTableOffset + uint32_t(sizeof(ovrik::AtomHashtable));
        }
        return traits;
    }
    FakeTraits* dynamicTraits(const char* typeName, size_t nativeSize = sizeof(ovrik::ScriptObject))
    {
        return traitsOf(typeName, nativeSize, true);
    }
    FakeTraits* sealedTraits(const char* typeName, size_t nativeSize = sizeof(ovrik::ScriptObject))
    {
        return traitsOf(typeName, nativeSize, false);
    }
    ovrik::VTable* vtableOf(ovrik::Traits* traits)
    {
        return core.newVTable(traits, static_cast<FakeTraits*>(traits)->fakeMethodCount, nullptr, &toplevel);
    }

    // A class object named `className` whose instances have `ivtable`.
    ovrik::ClassClosure* makeClass(const char* className, ovrik::VTable* ivtable)
    {
        FakeTraits* classTraits = sealedTraits(className, sizeof(ovrik::ClassClosure));
        classTraits->m_itraits = ivtable->traits();
        classTraits->m_kind = ovrik::TraitsKind::Class;
        ovrik::VTable* cvtable = vtableOf(classTraits);
        cvtable->setIVTable(ivtable);
        return new (gc(), cvtable) ovrik::ClassClosure(cvtable);
    }

    // A plain object of `vtable` (a dynamic Object unless given) with `delegate`.
    ovrik::ScriptObject* newObject(ovrik::ScriptObject* delegate = nullptr, ovrik::VTable* vtable = nullptr)
    {
        return ovrik::ScriptObject::create(gc(), vtable ? vtable : objectIVTable, delegate);
    }

    ovrik::AvmCore core{gc()};
    FakeToplevel toplevel{&core};
    FakeTraits* objectTraits = nullptr;
    ovrik::VTable* objectIVTable = nullptr;
    ovrik::ClassClosure* objectClass = nullptr;
    ovrik::ScriptObject* objectPrototype = nullptr;
    Gelmo::GCRoot m_root{gc(), this, sizeof(*this)};
};

// Overwrites the stack below the caller's frame, where earlier calls left pointers.
__attribute__((noinline)) inline void clearStackBelow()
{
    char area[32 * 1024];
    std::memset(area, 0, sizeof area);
    asm volatile("" : : "r"(area) : "memory");
}

// A collection that cannot see what earlier calls of the test left on the stack.
__attribute__((noinline)) inline void collectWithCleanStack(Gelmo::GC* gc)
{
    clearStackBelow();
    gc->collect();
}

} // namespace coretest
