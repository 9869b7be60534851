// Shared pieces of the try-frame and error-path tests: a core whose debugger and
// outermost-entry hook the test sees, a debugger that records what it is told, and a
// fake Error class family whose instances keep the message and number they were made
// with, standing in for the built-in classes.
#pragma once

#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "testsupport/CoreTestSupport.h"

#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/Debugger.h"
#include "vm/core/ErrorObjectBase.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/Multiname.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TryFrame.h"

#include <functional>
#include <string>
#include <vector>

namespace exectest {

// Records every report; answers `answer`.
class TestDebugger final : public ovrik::Debugger {
public:
    int32_t reportException(ovrik::ExceptionRecord* exception, bool willBeCaught) override
    {
        reports.push_back({exception, willBeCaught});
        return answer;
    }

    struct Report {
        ovrik::ExceptionRecord* exception;
        bool willBeCaught;
    };
    std::vector<Report> reports;
    int32_t answer = 0;
};

// A core with or without a debugger, recording the calls of its outermost-entry hook and
// its interrupt handling.
class TestCore final : public ovrik::AvmCore {
public:
    TestCore(Gelmo::GC* gc, bool withDebugger)
        : AvmCore(gc)
        , m_withDebugger(withDebugger)
    {
        createTools(0);
    }

    ovrik::Debugger* createDebugger(int32_t) override
    {
        return m_withDebugger ? new (gc()) TestDebugger() : nullptr;
    }
    void initStackLimit() override { ++outermostEntries; }
    void handleInterrupt(ovrik::Toplevel* toplevel, ovrik::InterruptReason reason) override
    {
        interrupts.push_back(reason);
        AvmCore::handleInterrupt(toplevel, reason);
    }

    TestDebugger* testDebugger() const { return static_cast<TestDebugger*>(debugger()); }

    int outermostEntries = 0;
    std::vector<ovrik::InterruptReason> interrupts;

private:
    bool m_withDebugger;
};

// A toplevel whose built-in classes come from the test's resolver, whose types bind only
// the name the test chooses, and whose throwers are the real ones.
class TestToplevel final : public ovrik::Toplevel {
public:
    using Toplevel::Toplevel;

    ovrik::Atom coerce(ovrik::Atom value, ovrik::Traits*) override { return value; }
    ovrik::Atom callProperty(ovrik::Atom, const ovrik::Multiname*, int32_t, ovrik::Atom*, ovrik::VTable*) override
    {
        ADD_FAILURE() << "no property calls in these tests";
        return ovrik::undefinedAtom;
    }
    uint32_t getBinding(ovrik::Traits*, const ovrik::Multiname* name) override
    {
        return boundName && name->getName() == boundName ? 1 : 0;
    }

    std::function<ovrik::ClassClosure*(ovrik::BuiltinClassId)> resolver;
    std::vector<ovrik::BuiltinClassId> resolved;
    ovrik::String* boundName = nullptr;

protected:
    ovrik::ClassClosure* createBuiltinClass(ovrik::BuiltinClassId id) override
    {
        resolved.push_back(id);
        return resolver ? resolver(id) : nullptr;
    }
};

// An Error instance that keeps the constructor's arguments.
class TestErrorObject final : public ovrik::ErrorObjectBase {
public:
    TestErrorObject(ovrik::VTable* vtable, ovrik::ScriptObject* delegate, ovrik::StackTrace* trace, ovrik::Atom message,
                    ovrik::Atom errorId)
        : ErrorObjectBase(vtable, delegate, trace)
    {
        ovrik::atomWriteBarrierInit(gc(), this, &m_message, message);
        m_errorId = errorId;
    }
    ~TestErrorObject() override { ovrik::releaseAtomField(&m_message); }

    ovrik::String* message() const { return ovrik::atomPtr<ovrik::String>(m_message); }
    ovrik::Atom errorId() const { return m_errorId; }

private:
    ovrik::Atom m_message = 0;
    ovrik::Atom m_errorId = 0;
};

// The class of an error type: `new C(message, id)` makes a TestErrorObject, which takes a
// stack trace when the core has a debugger, as built-in errors do.
class TestErrorClass final : public ovrik::ClassClosure {
public:
    using ClassClosure::ClassClosure;

    ovrik::Atom construct(int32_t argc, ovrik::Atom* argv) override
    {
        EXPECT_EQ(argc, 2);
        ovrik::VTable* ivtable = this->ivtable();
        ovrik::StackTrace* trace = core()->debugger() ? core()->newStackTrace() : nullptr;
        auto* error = new (gc(), ivtable) TestErrorObject(ivtable, prototypePtr(), trace, argv[1], argv[2]);
        ++constructed;
        return error->atom();
    }

    int constructed = 0;
};

// The object-model fixture, with a core of the test's choice in place of the plain one
// and an Error class with a TypeError subclass.
class ErrorPathTest : public coretest::HeapTest {
public:
    explicit ErrorPathTest(bool withDebugger = false)
        : core(gc(), withDebugger)
        , toplevel(&core)
    {
        errorTraits = traitsOf("Error", ovrik::BuiltinType::Error, nullptr);
        typeErrorTraits = traitsOf("TypeError", ovrik::BuiltinType::None, errorTraits);
        errorClass = makeErrorClass("Error$", errorTraits);
        typeErrorClass = makeErrorClass("TypeError$", typeErrorTraits);
    }

    // A type of no block: it binds no names and has no slots, so its virtual table has
    // no methods and its objects have nothing to clear, as the type code works out.
    ovrik::Traits* traitsOf(const char* name, ovrik::BuiltinType builtin, ovrik::Traits* base,
                            ovrik::TraitsKind kind = ovrik::TraitsKind::Instance)
    {
        const auto size = uint16_t(sizeof(TestErrorObject));
        ovrik::Traits* traits = ovrik::newTraits(&core, nullptr, base, size, size, nullptr, kind);
        traits->m_name = core.internStringLatin1(name);
        traits->m_builtinType = builtin;
        traits->m_totalSize = size;
        return traits;
    }

    TestErrorClass* makeErrorClass(const char* name, ovrik::Traits* itraits)
    {
        ovrik::Traits* classTraits = traitsOf(name, ovrik::BuiltinType::None, nullptr, ovrik::TraitsKind::Class);
        classTraits->m_sizeofInstance = uint16_t(sizeof(TestErrorClass));
        classTraits->m_totalSize = uint32_t(sizeof(TestErrorClass));
        classTraits->m_itraits = itraits;
        ovrik::VTable* cvtable = newVTable(&core, classTraits, nullptr, &toplevel);
        cvtable->setIVTable(newVTable(&core, itraits, nullptr, &toplevel));
        return new (gc(), cvtable) TestErrorClass(cvtable);
    }

    ovrik::String* str(const char* text) { return core.newStringUTF8(text); }
    static std::string text(const ovrik::String* s) { return coretest::text(s); }

    // The error object of a caught exception.
    static TestErrorObject* errorOfRecord(const ovrik::ExceptionRecord* exception)
    {
        return static_cast<TestErrorObject*>(ovrik::atomPtr<ovrik::ScriptObject>(exception->atom()));
    }

    TestCore core;
    TestToplevel toplevel;
    ovrik::Traits* errorTraits = nullptr;
    ovrik::Traits* typeErrorTraits = nullptr;
    TestErrorClass* errorClass = nullptr;
    TestErrorClass* typeErrorClass = nullptr;
    Gelmo::GCRoot m_root{gc(), this, sizeof(*this)};
};

class ErrorPathWithDebuggerTest : public ErrorPathTest {
public:
    ErrorPathWithDebuggerTest()
        : ErrorPathTest(true)
    {
    }
};

} // namespace exectest
