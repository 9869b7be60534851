// vello.sampler over both real libraries: the package functions' quiet answers on the
// player's own core (no sampler) and for a remote caller, and, on a core that samples,
// the samples and member names read through the iterators, the invocation counts, the
// accessor test, the sizes of values and the frames' text.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/system/SamplerNatives.h"
#include "testsupport/PlayerApiTest.h"
#include "testsupport/SecurityContexts.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/abc/DomainManager.h"
#include "vm/core/CallStackEntry.h"
#include "vm/core/Multiname.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/QNameObject.h"
#include "vm/core/Sampler.h"
#include "vm/core/String.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/ScriptInit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class SamplerApiTest : public PlayerApiTest {
protected:
    SamplerApiTest()
    {
        trustedContext = new (gc()) PlayerCodeContext(
            libraryEnv, toplevel, contexts.make(vello::kSandboxLocalTrusted, 10, "movie", movie->getHandle()));
    }

    // Gives the core a sampler, as a run that asks for sampling does.
    Sampler& sampler()
    {
        player.testSamplerBytes = size_t(1) << 20;
        core.initSampler();
        return *core.sampler();
    }

    // Calls the package function vello.sampler.`name` as code of `context`; a thrown
    // value is kept in `thrown`.
    Atom call(CodeContext* context, const char* name, std::vector<Atom> args = {})
    {
        Atom result = undefinedAtom;
        thrown = core.callInFrame(context, [&] {
            // The functions live on the global of the script that defines the sample
            // classes, in the package's namespace.
            ClassClosure* frameClass = toplevel->getPlayerClass(pg::cid::StackFrame);
            const Multiname qualified(frameClass->ivtable()->traits()->ns(), str(name));
            AbcEnv* library = toplevel->playerGlobalEnv();
            ScriptEnv* script = library->domainEnv()->findScriptEnv(*core.domainMgr(), library, qualified);
            ASSERT_NE(script, nullptr);
            ScriptObject* global = runScriptOnce(script);
            const Atom function = toplevel->getProperty(global->atom(), &qualified, global->vtable());
            ASSERT_TRUE(isObject(function)) << name;
            args.insert(args.begin(), undefinedAtom);
            result = atomPtr<ScriptObject>(function)->call(int32_t(args.size() - 1), args.data());
        });
        return result;
    }
    Atom trusted(const char* name, std::vector<Atom> args = {}) { return call(trustedContext, name, std::move(args)); }
    Atom remote(const char* name, std::vector<Atom> args = {}) { return call(movieContext, name, std::move(args)); }

    std::string text(Atom value) { return isNull(value) ? "null" : coretest::text(core.atomToString(value)); }
    // Objects as "object": the iterators have no text of their own.
    std::string describe(Atom value) { return isObject(value) && !isNull(value) ? "object" : text(value); }
    std::string thrownText() { return thrown ? text(thrown->atom()) : ""; }
    Atom number(double value) { return core.doubleToAtom(value); }
    Atom qname(const char* name) { return QNameObject::create(toplevel->qnameClass(), stringAtom(str(name)), false)->atom(); }
    Atom public_(Atom object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object, str(name)); }), nullptr) << name;
        return value;
    }
    // The values a for-each loop over `iterator` gives.
    std::vector<Atom> forEach(Atom iterator)
    {
        std::vector<Atom> values;
        ScriptObject* object = atomPtr<ScriptObject>(iterator);
        for (int32_t i = object->nextNameIndex(0); i != 0; i = object->nextNameIndex(i))
            values.push_back(object->nextValue(i));
        return values;
    }
    // The names a for-in loop over `iterator` gets, as texts: the first name ends the
    // loop, and it is undefined.
    std::vector<std::string> forInNames(Atom iterator)
    {
        ScriptObject* object = atomPtr<ScriptObject>(iterator);
        std::vector<std::string> names;
        for (int32_t i = object->nextNameIndex(0); i != 0; i = object->nextNameIndex(i))
            names.push_back(text(object->nextName(i)));
        return names;
    }
    StackFrameObject* frame(const char* name, const char* file, uint32_t line)
    {
        ClassClosure* frameClass = toplevel->getPlayerClass(pg::cid::StackFrame);
        auto* made = static_cast<StackFrameObject*>(frameClass->createInstance(frameClass->ivtable(), nullptr));
        Gelmo::GC::writeBarrierRC(gc(), made, &made->m_slots.name, name ? str(name) : nullptr);
        Gelmo::GC::writeBarrierRC(gc(), made, &made->m_slots.file, file ? str(file) : nullptr);
        made->m_slots.line = line;
        return made;
    }

    vello::test::TestSecurityContexts contexts{player};
    PlayerCodeContext* trustedContext = nullptr;
    ExceptionRecord* thrown = nullptr;
};

TEST_F(SamplerApiTest, WithoutASamplerEveryFunctionAnswersQuietly)
{
    ASSERT_EQ(core.sampler(), nullptr) << "the player's core makes no sampler of its own";
    StackFrameObject* object = frame("f", "a", 1);
    const Atom method = public_(object->atom(), "toString");
    String* dependent = str("a dependent string")->substring(core.strings(), 2, 11);
    const Atom q = qname("toString");
    struct Case {
        const char* function;
        std::vector<Atom> args;
        std::string expected;
    };
    const Case cases[] = {
        {"getSampleCount", {}, "-1"},
        {"getSize", {number(3.5)}, "0"},
        {"getSize", {stringAtom(str("text"))}, "0"},
        {"getSamples", {}, "undefined"},
        {"getMemberNames", {object->atom()}, "undefined"},
        {"getInvocationCount", {object->atom(), q}, "-1"},
        {"getGetterInvocationCount", {object->atom(), q}, "-1"},
        {"isGetterSetter", {nullObjectAtom, q}, "false"},
        {"getLexicalScopes", {method}, "null"},
        {"getMasterString", {stringAtom(dependent)}, "null"},
        {"getSavedThis", {method}, "undefined"},
        {"startSampling", {}, "undefined"},
        {"pauseSampling", {}, "undefined"},
        {"clearSamples", {}, "undefined"},
        {"stopSampling", {}, "undefined"},
        {"sampleInternalAllocs", {trueAtom}, "undefined"},
        {"setSamplerCallback", {nullObjectAtom}, "undefined"},
        {"setSamplerCallback", {method}, "undefined"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(trusted(c.function, c.args)), c.expected) << c.function;
        EXPECT_EQ(thrownText(), "") << c.function;
    }
}

TEST_F(SamplerApiTest, ARemoteCallerGetsTheUntrustedAnswers)
{
    Sampler& s = sampler();
    StackFrameObject* object = frame("f", "a", 1);
    const Atom method = public_(object->atom(), "toString");
    String* dependent = str("a dependent string")->substring(core.strings(), 2, 11);
    ASSERT_TRUE(dependent->isDependent());

    EXPECT_EQ(text(remote("startSampling")), "undefined");
    EXPECT_FALSE(s.isSampling()) << "an untrusted caller starts nothing";
    ASSERT_EQ(text(trusted("startSampling")), "undefined");
    EXPECT_TRUE(s.isSampling());
    { CallStackEntry region(&core, str("[test]")); s.requestSample(); s.checkSample(); }

    struct Case {
        const char* function;
        std::vector<Atom> args;
        std::string untrusted;
    };
    const Case cases[] = {
        {"getSamples", {}, "undefined"},
        {"getMemberNames", {object->atom()}, "undefined"},
        {"_getInvocationCount", {object->atom(), qname("toString"), makeIntAtom(0)}, "-1"},
        {"getInvocationCount", {object->atom(), qname("toString")}, "-1"},
        {"getLexicalScopes", {method}, "null"},
        {"getMasterString", {stringAtom(dependent)}, "null"},
        {"getSavedThis", {method}, "undefined"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(remote(c.function, c.args)), c.untrusted) << c.function;
        EXPECT_NE(describe(trusted(c.function, c.args)), c.untrusted) << c.function << " for a trusted caller";
    }
    // What needs no trust answers alike.
    EXPECT_EQ(text(remote("getSampleCount")), text(trusted("getSampleCount")));
    EXPECT_EQ(text(remote("getSize", {number(3.5)})), "8");
    EXPECT_EQ(text(remote("isGetterSetter", {object->atom(), qname("toString")})), "false");
    EXPECT_EQ(text(trusted("getMasterString", {stringAtom(dependent)})), "a dependent string");
    EXPECT_EQ(trusted("getSavedThis", {method}), object->atom());
    remote("stopSampling");
    EXPECT_TRUE(s.isSampling());
    trusted("stopSampling");
    EXPECT_FALSE(s.isSampling());
}

TEST_F(SamplerApiTest, SamplesComeAsSampleObjectsWithTimesAndStacksOfFrames)
{
    Sampler& s = sampler();
    trusted("startSampling");
    {
        CallStackEntry region(&core, str("[test]"));
        s.requestSample();
        s.checkSample();
        construct(pg::cid::PrintJobOptions);
    }
    const Atom samples = trusted("getSamples");
    ASSERT_EQ(describe(samples), "object");
    uint32_t held = 0;
    s.getSamples(held);
    EXPECT_GE(AvmCore::toNumber(trusted("getSampleCount")), held) << "sampling goes on";

    int stackSamples = 0;
    int newObjects = 0;
    for (const Atom value : forEach(samples)) {
        ASSERT_TRUE(isObject(value));
        auto* sample = dynamic_cast<SampleObject*>(atomPtr<ScriptObject>(value));
        ASSERT_NE(sample, nullptr);
        EXPECT_GT(sample->m_slots.time, 0) << "the time is set";
        if (auto* made = dynamic_cast<NewObjectSampleObject*>(sample)) {
            ++newObjects;
            EXPECT_FALSE(std::isnan(made->m_newSlots.id));
            EXPECT_GT(made->get_size(), 0);
            continue;
        }
        ++stackSamples;
        auto* stack = dynamic_cast<ArrayObject*>(sample->m_slots.stack);
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(stack->getLength(), 1u);
        auto* top = dynamic_cast<StackFrameObject*>(atomPtr<ScriptObject>(stack->getUintProperty(0)));
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(text(stringAtom(top->m_slots.name)), "[test]");
    }
    EXPECT_GE(stackSamples, 1);
    EXPECT_GE(newObjects, 1);

    // A for-in loop ends at its first name; a clear ends a live iterator.
    EXPECT_EQ(forInNames(trusted("getSamples")), std::vector<std::string>{"undefined"});
    const Atom live = trusted("getSamples");
    ASSERT_NE(atomPtr<ScriptObject>(live)->nextNameIndex(0), 0);
    trusted("clearSamples");
    EXPECT_EQ(atomPtr<ScriptObject>(live)->nextNameIndex(0), 0);
    EXPECT_EQ(atomPtr<ScriptObject>(live)->nextValue(1), undefinedAtom);
    EXPECT_EQ(text(trusted("getSamples")), "undefined") << "nothing held after a clear";
    trusted("stopSampling");
}

TEST_F(SamplerApiTest, MemberNamesAreTheQualifiedNamesOfTheClassOrOfItsInstances)
{
    sampler();
    ClassClosure* printJob = toplevel->getPlayerClass(pg::cid::PrintJob);
    const auto names = [&](bool instanceNames) {
        std::vector<std::string> found;
        const Atom iterator = trusted("getMemberNames", {printJob->atom(), booleanAtom(instanceNames)});
        EXPECT_TRUE(isObject(iterator));
        for (const Atom value : forEach(iterator)) {
            auto* name = dynamic_cast<QNameObject*>(atomPtr<ScriptObject>(value));
            EXPECT_NE(name, nullptr);
            if (name)
                found.push_back(coretest::text(name->get_localName()));
        }
        return found;
    };
    const auto has = [](const std::vector<std::string>& list, const char* name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    const std::vector<std::string> classNames = names(false);
    EXPECT_TRUE(has(classNames, "isSupported"));
    EXPECT_FALSE(has(classNames, "addPage"));
    const std::vector<std::string> instanceNames = names(true);
    EXPECT_TRUE(has(instanceNames, "addPage"));
    EXPECT_FALSE(has(instanceNames, "isSupported"));
    EXPECT_EQ(forInNames(trusted("getMemberNames", {printJob->atom()})), std::vector<std::string>{"undefined"});
    EXPECT_EQ(text(trusted("getMemberNames", {makeIntAtom(3)})), "undefined");
}

TEST_F(SamplerApiTest, InvocationCountsFollowCallsOfMethodsGettersAndSetters)
{
    sampler();
    StackFrameObject* object = frame("f", "a", 1);
    const Atom toString = qname("toString");
    const double before = AvmCore::toNumber(trusted("getInvocationCount", {object->atom(), toString}));
    ASSERT_GE(before, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(asMovie([&] { toplevel->callPublicMethod(object->atom(), str("toString"), ""); }), nullptr);
    EXPECT_EQ(AvmCore::toNumber(trusted("getInvocationCount", {object->atom(), toString})), before + 3);

    // A read-write property: the getter's count and the setter's apart.
    ScriptObject* options = construct(pg::cid::PrintJobOptions);
    const Atom printMethod = qname("printMethod");
    const double gets = AvmCore::toNumber(trusted("getGetterInvocationCount", {options->atom(), printMethod}));
    const double sets = AvmCore::toNumber(trusted("getSetterInvocationCount", {options->atom(), printMethod}));
    ASSERT_GE(gets, 0);
    ASSERT_GE(sets, 0);
    public_(options->atom(), "printMethod");
    public_(options->atom(), "printMethod");
    EXPECT_EQ(asMovie([&] { toplevel->setPublicProperty(options, str("printMethod"), stringAtom(str("bitmap"))); }),
              nullptr);
    EXPECT_EQ(AvmCore::toNumber(trusted("getGetterInvocationCount", {options->atom(), printMethod})), gets + 2);
    EXPECT_EQ(AvmCore::toNumber(trusted("getSetterInvocationCount", {options->atom(), printMethod})), sets + 1);
    EXPECT_EQ(text(trusted("getInvocationCount", {options->atom(), printMethod})), "-1")
        << "an accessor has no method count";
    EXPECT_EQ(text(trusted("getInvocationCount", {object->atom(), qname("noSuchName")})), "-1");
    EXPECT_EQ(text(trusted("getInvocationCount", {object->atom(), nullObjectAtom})), "-1");
}

TEST_F(SamplerApiTest, IsGetterSetterTellsAccessorsAndRefusesANullObjectOrName)
{
    sampler();
    ScriptObject* options = construct(pg::cid::PrintJobOptions);
    EXPECT_EQ(text(remote("isGetterSetter", {options->atom(), qname("printMethod")})), "true");
    EXPECT_EQ(text(remote("isGetterSetter", {options->atom(), qname("printAsBitmap")})), "false");
    EXPECT_EQ(text(remote("isGetterSetter", {options->atom(), qname("noSuchName")})), "false");
    remote("isGetterSetter", {nullObjectAtom, qname("printMethod")});
    EXPECT_EQ(thrownText(), "ArgumentError: Error #1508: The value specified for argument object is invalid.");
    remote("isGetterSetter", {options->atom(), nullObjectAtom});
    EXPECT_EQ(thrownText(), "ArgumentError: Error #1508: The value specified for argument  is invalid.");
}

TEST_F(SamplerApiTest, SizesAndFrameTexts)
{
    sampler();
    String* text16 = str("some text to size");
    struct Case {
        Atom value;
        double size;
    };
    const Case cases[] = {
        {number(3.5), 8},
        {makeIntAtom(3), 4},
        {trueAtom, 4},
        {nullObjectAtom, 4},
        {undefinedAtom, 4},
        {stringAtom(text16), double(text16->bytesUsed())},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AvmCore::toNumber(remote("getSize", {c.value})), c.size) << text(c.value);
        EXPECT_EQ(SamplerScript::sizeOfAtom(c.value), c.size) << text(c.value);
    }
    EXPECT_GT(text16->bytesUsed(), sizeof(String)) << "a String's size counts its units";

    const auto frameText = [&](StackFrameObject* object) {
        Atom result = undefinedAtom;
        EXPECT_EQ(asMovie([&] { result = toplevel->callPublicMethod(object->atom(), str("toString"), ""); }), nullptr);
        return text(result);
    };
    EXPECT_EQ(frameText(frame(nullptr, nullptr, 0)), "null()");
    EXPECT_EQ(frameText(frame("f", "a", 12)), "f()[a:12]");
    EXPECT_EQ(frameText(frame("f", "", 12)), "f()");
}

} // namespace
} // namespace ovrik::test
