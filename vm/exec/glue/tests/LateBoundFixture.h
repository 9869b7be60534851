// The fixture of the tests and benchmarks of the late-bound operations of compiled
// code: the modules of the glue tests loaded into a core with the gluenames block, their
// scripts prepared in a domain environment of the toplevel, the small built-in block's
// core classes made (the primitive ones and TypeError kept by the toplevel), the
// gluenames entry script run, and an instance of each of its classes.
#pragma once

#include "vm/exec/glue/tests/ModuleTestSupport.h"
#include "vm/exec/glue/tests/NamesBodies.h"
#include "vm/exec/glue/tests/gluenames_module.h"

#include "vm/abc/Domain.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Multiname.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/glue/Aot.h"

#include <functional>
#include <string>
#include <utility>

namespace ovrik::test {

namespace gn = ovrik::gluenames;

class LateBoundFixture : public ModuleTest {
public:
    LateBoundFixture()
        : ModuleTest(false)
    {
        countedScriptRuns = 0;
        lastShapeMethod = nullptr;
        const PoolBindingInfo binding{.abcData = gn::abcData,
                                      .abcLength = gn::abcLength,
                                      .module = &gn::moduleEntry,
                                      .methodTable = gn::moduleEntry.info.methodTable,
                                      .methodCount = gn::moduleEntry.info.methodCount};
        AbcBuffer* buffer = new (gc()) AbcBuffer(gn::abcData, gn::abcLength);
        namesPool = parseAbcBlock(context, buffer, nullptr, core.builtinDomain(), &binding, context.currentApiMask);
        prepareScripts();
        core.preparePool(namesPool, new (gc()) CodeContext(domainEnv, nullptr));
        env = scriptEnv(namesPool, gn::sid::gluenames_IShape);

        // The core classes come from the small built-in block; the toplevel keeps those
        // whose prototypes give primitive values their properties.
        const Multiname stringName = publicName("String");
        baseGlobal = aotFindDefinition(env, &stringName);
        const std::pair<BuiltinClassId, uint32_t> primitives[] = {{BuiltinClassId::String, gb::slot::String},
                                                                  {BuiltinClassId::Namespace, gb::slot::Namespace},
                                                                  {BuiltinClassId::Number, gb::slot::Number},
                                                                  {BuiltinClassId::Boolean, gb::slot::Boolean}};
        for (const auto& [id, slotId] : primitives)
            toplevel.setBuiltinClass(id, classIn(baseGlobal, slotId));
        // The null checks raise through the TypeError class; Error stands for it.
        toplevel.setBuiltinClass(BuiltinClassId::TypeError, classIn(baseGlobal, gb::slot::Error));

        const Multiname shapeName = names("Shape");
        global = aotFindDefinition(env, &shapeName);
        shape = classIn(global, gn::slot::Shape)->createInstance();
        square = classIn(global, gn::slot::Square)->createInstance();
        bag = classIn(global, gn::slot::Bag)->createInstance();
        plain = classIn(global, gn::slot::Plain)->createInstance();
        bagPrototype = classIn(global, gn::slot::Bag)->prototypePtr();
        core.console().setOutputStream(&consoleText);
    }
    ~LateBoundFixture() override { core.console().setOutputStream(nullptr); }

    static ClassClosure* classIn(ScriptObject* g, uint32_t slotId)
    {
        return atomPtr<ClassClosure>(getSlotAtom(g, slotId - 1));
    }
    Namespace* ns(const char* uri)
    {
        return core.internNamespace(
            core.newNamespace(core.internStringLatin1(uri), NamespaceKind::Public, core.currentApiMask()));
    }
    Multiname publicName(const char* name) { return Multiname(ns(""), core.internStringLatin1(name)); }
    Multiname names(const char* name) { return Multiname(ns("names"), core.internStringLatin1(name)); }
    Atom str(const char* text) { return stringAtom(core.internStringLatin1(text)); }

    std::string label(Atom a)
    {
        const std::pair<Atom, const char*> known[] = {{global->atom(), "global"}, {shape->atom(), "shape"},
                                                      {square->atom(), "square"}, {bag->atom(), "bag"},
                                                      {plain->atom(), "plain"}};
        for (const auto& [atom, text] : known) {
            if (a == atom)
                return text;
        }
        if (ScriptObject* counted = scriptEnv(namesPool, gn::sid::gluenames_runs)->global(); counted && a == counted->atom())
            return "counted global";
        if (isUndefined(a))
            return "undefined";
        if (isNull(a))
            return a == nullStringAtom ? "null string" : "null";
        if (isBoolean(a))
            return a == trueAtom ? "true" : "false";
        if (isInteger(a))
            return std::to_string(atomGetInt(a));
        if (isString(a))
            return coretest::text(atomPtr<String>(a));
        return "object";
    }

    // The result as `label` prints it, or "TypeError 1009 ..." for an error.
    std::string outcome(const std::function<Atom()>& action)
    {
        try {
            return label(action());
        } catch (const coretest::ScriptError& e) {
            return e.kind + " " + std::to_string(e.id) + (e.arg1.empty() ? "" : " " + e.arg1) +
                   (e.arg2.empty() ? "" : " on " + e.arg2);
        }
    }

    // A for-in loop over `value` as compiled code runs it: "name=value" per property.
    std::string forIn(Atom value)
    {
        std::string text;
        Atom object = value;
        int32_t index = 0;
        while (aotHasNext2(env, object, index, &index, &object)) {
            text += (text.empty() ? "" : " ") + label(aotNextName(env, object, index)) + "=" +
                    label(aotNextValue(env, object, index));
        }
        EXPECT_EQ(object, nullObjectAtom) << "the loop ends on null";
        EXPECT_EQ(index, 0);
        return text;
    }

    PoolObject* namesPool = nullptr;
    ScriptEnv* env = nullptr;
    ScriptObject* baseGlobal = nullptr;
    ScriptObject* global = nullptr;
    ScriptObject* shape = nullptr;
    ScriptObject* square = nullptr;
    ScriptObject* bag = nullptr;
    ScriptObject* plain = nullptr;
    ScriptObject* bagPrototype = nullptr;
    StringOutputStream consoleText;
};

} // namespace ovrik::test
