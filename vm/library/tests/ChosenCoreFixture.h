// A toplevel over the built-in block in a core with a debugger object or without one,
// and the classes its scripts define, found by name.
#pragma once

#include "vm/library/tests/ChosenCore.h"

#include "testsupport/CoreTestSupport.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/Multiname.h"
#include "vm/core/Toplevel.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/ExecCore.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include "vm/library/BuiltinStartup.h"

#include "memory/GCRoot.h"

namespace ovrik::test {

class ChosenCoreTest : public coretest::HeapTest {
protected:
    explicit ChosenCoreTest(bool withDebugger)
        : core(gc(), withDebugger)
    {
        toplevel = startBuiltinLibrary(core).toplevel;
    }

    // The class `package`.`name`, defined by running its script.
    ClassClosure* definedClass(const char* package, const char* name, uint32_t slotId)
    {
        Namespace* ns = core.internNamespace(
            core.newNamespace(core.internConstantString(package), NamespaceKind::Public, core.currentApiMask()));
        const Multiname multiname(ns, core.internConstantString(name));
        ScriptObject* global = aotFindDefinition(toplevel->mainScriptEnv(), &multiname);
        EXPECT_NE(global, nullptr) << name;
        return global ? atomPtr<ClassClosure>(getSlotAtom(global, slotId - 1)) : nullptr;
    }

    // What `raise` throws, caught; undefined (and a failure) when it throws nothing.
    template <class Raise>
    Atom caught(Raise raise)
    {
        TryFrame frame(&core);
        try {
            raise();
        } catch (const ScriptException&) {
            return frame.restoreForCatch()->atom();
        }
        ADD_FAILURE() << "nothing was thrown";
        return undefinedAtom;
    }

    ChosenCore core;
    Toplevel* toplevel = nullptr;
};

} // namespace ovrik::test
