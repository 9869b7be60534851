// A toplevel made over the built-in block, its compiled module and native tables: only
// the entry script runs, and leaves its constants and the Object class in its global.
//
// Class creation is stood in for: the stand-in makes the Object class alone, so the
// classes the entry script creates besides it are checked by the list it was given.
#include "vm/library/tests/ClassCreationStandIns.h"

#include "vm/core/tests/CoreTestSupport.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/BindingOperations.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/Traits.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/ExecCore.h"
#include "vm/exec/NativeClassEntry.h"
#include "vm/exec/NativeMethodEntry.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/TryFrame.h"

#include "vm/library/builtin_module.h"

#include <cmath>
#include <vector>

namespace {

using namespace ovrik;
namespace b = ovrik::builtin;

class BuiltinToplevelTest : public coretest::HeapTest {
protected:
    BuiltinToplevelTest()
    {
        test::classCreations.clear();
        test::definitionLookups = 0;
        test::classCreationThrows = 0;
        for (const NativeMethodEntry* row = b::nativeMethods; row->methodId != -1; ++row)
            methodRows.at(size_t(row->methodId)) = row;
        for (const NativeClassEntry* row = b::nativeClasses; row->classId != -1; ++row)
            classRows.at(size_t(row->classId)) = row;
        pool = core.initBuiltinPool(PoolBindingInfo{.abcData = b::abcData,
                                                    .abcLength = b::abcLength,
                                                    .nativeMethods = methodRows.data(),
                                                    .nativeClasses = classRows.data(),
                                                    .nativeMethodCount = uint32_t(methodRows.size()),
                                                    .nativeClassCount = uint32_t(classRows.size()),
                                                    .module = &b::moduleEntry,
                                                    .methodTable = b::moduleEntry.info.methodTable,
                                                    .methodCount = b::moduleEntry.info.methodCount},
                                    0);
        domainEnv = DomainEnv::create(&core, core.builtinDomain(), nullptr);
        abcEnv = AbcEnv::create(&core, pool, new (gc()) CodeContext(domainEnv, nullptr));
    }

    ScriptEnv* scriptEnv(uint32_t script) const
    {
        return domainEnv->scriptEnvOf(pool->scriptTraitsAt(script)->init());
    }

    ExecCore core{gc()};
    std::vector<const NativeMethodEntry*> methodRows = std::vector<const NativeMethodEntry*>(b::methodCount);
    std::vector<const NativeClassEntry*> classRows = std::vector<const NativeClassEntry*>(b::classCount);
    PoolObject* pool = nullptr;
    DomainEnv* domainEnv = nullptr;
    AbcEnv* abcEnv = nullptr;
    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

TEST_F(BuiltinToplevelTest, OnlyTheEntryScriptRunsAndLeavesItsConstants)
{
    Toplevel* toplevel = core.createToplevel(abcEnv);
    ASSERT_NE(toplevel, nullptr);
    EXPECT_EQ(toplevel->abcEnv(), abcEnv);
    EXPECT_EQ(domainEnv->toplevel(), toplevel);

    // Every script has its environment; the entry script's is the main one and alone
    // has a global object.
    ScriptEnv* entry = scriptEnv(b::entryScript);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(toplevel->mainScriptEnv(), entry);
    EXPECT_EQ(domainEnv->scriptEnvCount(), b::scriptCount);
    for (uint32_t script = 0; script < b::entryScript; ++script) {
        ASSERT_NE(scriptEnv(script), nullptr) << "script " << script;
        EXPECT_EQ(scriptEnv(script)->global(), nullptr) << "script " << script << " ran";
    }
    EXPECT_EQ(test::definitionLookups, 0);

    ScriptObject* global = entry->global();
    ASSERT_NE(global, nullptr);
    const Atom nan = getSlotAtom(global, b::slot::NaN - 1);
    EXPECT_TRUE(std::isnan(AvmCore::toNumber(nan)));
    const Atom infinity = getSlotAtom(global, b::slot::Infinity - 1);
    EXPECT_EQ(AvmCore::toNumber(infinity), INFINITY);
    EXPECT_EQ(getSlotAtom(global, b::slot::undefined - 1), undefinedAtom);
    EXPECT_TRUE(isNamespace(getSlotAtom(global, b::slot::AS3 - 1)));

    struct Flag {
        const char* name;
        uint32_t slotId;
        double value;
    };
    const Flag flags[] = {
        {"HIDE_NSURI_METHODS", b::slot::HIDE_NSURI_METHODS, 1}, {"INCLUDE_TRAITS", b::slot::INCLUDE_TRAITS, 256},
        {"USE_ITRAITS", b::slot::USE_ITRAITS, 512},             {"HIDE_OBJECT", b::slot::HIDE_OBJECT, 1024},
        {"VELLO10_FLAGS", b::slot::VELLO10_FLAGS, 1535},
    };
    for (const Flag& flag : flags)
        EXPECT_EQ(AvmCore::toNumber(getSlotAtom(global, flag.slotId - 1)), flag.value) << flag.name;
}

TEST_F(BuiltinToplevelTest, TheEntryScriptCreatesTheCoreClassesOnceAndFillsObject)
{
    Toplevel* toplevel = core.createToplevel(abcEnv);

    ASSERT_EQ(test::classCreations.size(), 1u);
    const std::vector<uint32_t> expected = {
        b::cid::Object,     b::cid::Class,         b::cid::Function,   b::cid::Namespace,     b::cid::Boolean,
        b::cid::Number,     b::cid::int_,          b::cid::uint,       b::cid::String,        b::cid::Array,
        b::cid::Vector,     b::cid::Vector_object, b::cid::Vector_int, b::cid::Vector_uint, b::cid::Vector_double,
        b::cid::MethodClosure,
    };
    EXPECT_EQ(test::classCreations[0].classIndices, expected);

    // The Object class is in its global slot, registered with the toplevel, and its
    // prototype has no enumerable property.
    ScriptObject* global = toplevel->mainScriptEnv()->global();
    const Atom object = getSlotAtom(global, b::slot::Object - 1);
    ASSERT_TRUE(isObject(object));
    EXPECT_EQ(atomPtr<ClassClosure>(object), toplevel->objectClass());
    ScriptObject* prototype = toplevel->objectClass()->prototypePtr();
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype->nextNameIndex(0), 0);
}

TEST_F(BuiltinToplevelTest, AnErrorOfTheEntryScriptRestoresTheFrameChainAndPropagates)
{
    test::classCreationThrows = makeIntAtom(7);
    TryFrame outer(&core);
    MethodFrame* before = core.currentMethodFrame();
    try {
        core.createToplevel(abcEnv);
        ADD_FAILURE() << "toplevel creation did not propagate the error";
    } catch (const ScriptException&) {
        ExceptionRecord* exception = outer.restoreForCatch();
        EXPECT_EQ(exception->atom(), makeIntAtom(7));
    }
    EXPECT_EQ(core.currentMethodFrame(), before);
    EXPECT_EQ(core.tryFrame(), nullptr);
}

} // namespace
