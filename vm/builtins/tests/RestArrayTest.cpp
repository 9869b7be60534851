// Invocation with the real classes registered: a compiled method of a block over the
// built-in one receives its rest parameter, or its `arguments`, as an Array of the
// toplevel's Array class.
#include "vm/builtins/tests/ArrayTestFixture.h"

#include "vm/abc/PoolObject.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/exec/ExecToplevel.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include "vm/builtins/tests/restcall_compiled.h"
#include "vm/builtins/tests/restcall_module.h"
#include "vm/library/builtin_module.h"

namespace ovrik::restcall_block::compiled {

// Each answers the Array it was given, and checks the atoms that came with it.
Atom restOf(ScriptObject*, std::int32_t, const Atom* restAtoms, std::uint32_t restCount, ArrayObject* rest, MethodEnv*)
{
    EXPECT_NE(rest, nullptr);
    if (!rest)
        return undefinedAtom;
    EXPECT_EQ(restCount, rest->denseCount());
    for (uint32_t k = 0; k < restCount; ++k)
        EXPECT_EQ(restAtoms[k], rest->denseAtoms().get(k)) << "rest atom " << k;
    return rest->atom();
}

Atom argumentsOf(ScriptObject*, std::int32_t, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv*)
{
    return arguments ? arguments->atom() : undefinedAtom;
}

} // namespace ovrik::restcall_block::compiled

namespace {

using namespace ovrik;
using test::ArrayTest;
namespace rb = ovrik::restcall_block;

class RestArrayTest : public ArrayTest {
protected:
    RestArrayTest()
    {
        const PoolBindingInfo binding{.abcData = rb::abcData,
                                      .abcLength = rb::abcLength,
                                      .module = &rb::moduleEntry,
                                      .methodTable = rb::moduleEntry.info.methodTable,
                                      .methodCount = rb::moduleEntry.info.methodCount};
        PoolObject* pool = core.parseBuiltinAbc(binding, core.builtinDomain());
        ScriptEnv* mainEnv = toplevel->mainScriptEnv();
        core.preparePool(pool, library.codeContext);
        global = aotFindDefinition(mainEnv, &name("restOf"));
    }

    Multiname& name(const char* text)
    {
        m_name = Multiname(core.findPublicNamespace(), core.internStringLatin1(text));
        return m_name;
    }
    // Calls the package function `function` of the block with `args`.
    ArrayObject* call(const char* function, std::vector<Atom> args)
    {
        args.insert(args.begin(), global->atom());
        const Atom result = static_cast<ExecToplevel*>(toplevel)->callProperty(
            global->atom(), &name(function), int32_t(args.size() - 1), args.data(), global->vtable());
        EXPECT_TRUE(isObject(result)) << function;
        return isObject(result) ? dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(result)) : nullptr;
    }

    ScriptObject* global = nullptr;
    Multiname m_name;
};

TEST_F(RestArrayTest, ARestParameterArrivesAsAnArray)
{
    ASSERT_NE(global, nullptr);
    ArrayObject* rest = call("restOf", {i(1), str("x"), i(5)});
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->getDelegate(), arrayClass->prototypePtr());
    EXPECT_EQ(elements(rest), "x,5");
    EXPECT_EQ(elements(call("restOf", {i(1)})), "");
}

TEST_F(RestArrayTest, ArgumentsHoldTheValuesAndAHiddenCallee)
{
    ASSERT_NE(global, nullptr);
    ArrayObject* arguments = call("argumentsOf", {i(7), str("more")});
    ASSERT_NE(arguments, nullptr);
    EXPECT_EQ(elements(arguments), "7,more");
    const Atom callee = str("callee");
    EXPECT_TRUE(isObject(arguments->getAtomProperty(callee)));
    EXPECT_FALSE(arguments->getAtomPropertyIsEnumerable(callee));
    std::vector<std::string> names;
    for (int32_t k = arguments->nextNameIndex(0); k != 0; k = arguments->nextNameIndex(k))
        names.push_back(text(arguments->nextName(k)));
    EXPECT_EQ(names, (std::vector<std::string>{"0", "1"}));
}

} // namespace
