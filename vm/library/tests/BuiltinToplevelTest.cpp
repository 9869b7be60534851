// A toplevel made over the built-in block, its compiled module and native tables: the
// entry script runs (with the XML script its templates need), and leaves its constants
// and the core classes in its global.
#include "vm/library/tests/BuiltinToplevelFixture.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/ScriptGlobals.h"
#include "vm/library/builtin_module.h"

#include <cmath>
#include <set>
#include <string>

namespace {

using namespace ovrik;
using test::BuiltinToplevelTest;
namespace b = ovrik::builtin;

TEST_F(BuiltinToplevelTest, OnlyTheEntryScriptRunsAndLeavesItsConstants)
{
    Toplevel* toplevel = core.createToplevel(abcEnv);
    ASSERT_NE(toplevel, nullptr);
    EXPECT_EQ(toplevel->abcEnv(), abcEnv);
    EXPECT_EQ(domainEnv->toplevel(), toplevel);

    // Every script has its environment; the entry script's is the main one. Of the
    // others only the XML script has run, for the entry script's XML templates.
    ScriptEnv* entry = scriptEnv(b::entryScript);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(toplevel->mainScriptEnv(), entry);
    EXPECT_EQ(domainEnv->scriptEnvCount(), b::scriptCount);
    for (uint32_t script = 0; script < b::entryScript; ++script) {
        ASSERT_NE(scriptEnv(script), nullptr) << "script " << script;
        const bool ran = scriptEnv(script)->global() != nullptr;
        EXPECT_EQ(ran, script == b::sid::e4x) << "script " << script;
    }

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

TEST_F(BuiltinToplevelTest, TheEntryScriptCreatesTheCoreClassesIntoItsGlobalAndTheToplevel)
{
    Toplevel* toplevel = core.createToplevel(abcEnv);
    ScriptObject* global = toplevel->mainScriptEnv()->global();

    // Each class is in the global slot of its name and is the one its constructor
    // recorded in the toplevel.
    struct Created {
        const char* name;
        uint32_t slotId;
        ClassClosure* recorded;
    };
    const Created classes[] = {
        {"Object", b::slot::Object, toplevel->objectClass()},
        {"Class", b::slot::Class, toplevel->classClass()},
        {"Function", b::slot::Function, toplevel->functionClass()},
        {"Namespace", b::slot::Namespace, toplevel->namespaceClass()},
        {"Boolean", b::slot::Boolean, toplevel->booleanClass()},
        {"Number", b::slot::Number, toplevel->numberClass()},
        {"int", b::slot::int_, toplevel->intClass()},
        {"uint", b::slot::uint, toplevel->uintClass()},
        {"String", b::slot::String, toplevel->stringClass()},
        {"Array", b::slot::Array, toplevel->arrayClass()},
        {"Vector", b::slot::Vector, toplevel->vectorClass()},
        {"Vector.<*>", b::slot::Vector_object, toplevel->vectorObjectClass()},
        {"Vector.<int>", b::slot::Vector_int, toplevel->vectorIntClass()},
        {"Vector.<uint>", b::slot::Vector_uint, toplevel->vectorUintClass()},
        {"Vector.<Number>", b::slot::Vector_double, toplevel->vectorDoubleClass()},
        {"MethodClosure", b::slot::MethodClosure, toplevel->methodClosureClass()},
    };
    for (const Created& c : classes) {
        const Atom value = getSlotAtom(global, c.slotId - 1);
        ASSERT_TRUE(isObject(value)) << c.name;
        EXPECT_NE(c.recorded, nullptr) << c.name;
        EXPECT_EQ(atomPtr<ClassClosure>(value), c.recorded) << c.name;
    }

    // Object's prototype was filled and hidden: nothing of it is enumerable.
    ScriptObject* prototype = toplevel->objectClass()->prototypePtr();
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype->nextNameIndex(0), 0);
}

TEST_F(BuiltinToplevelTest, ObjectsPrototypeHoldsItsSixFunctionsNoneEnumerable)
{
    Toplevel* toplevel = core.createToplevel(abcEnv);
    ScriptObject* prototype = toplevel->objectClass()->prototypePtr();
    ASSERT_NE(prototype, nullptr);
    auto property = [&](const char* name) {
        return prototype->getAtomProperty(stringAtom(core.internStringLatin1(name)));
    };

    struct Function {
        const char* name;
        uint32_t methodId;
    };
    const Function functions[] = {
        {"hasOwnProperty", b::mid::Object_static__init_hasOwnProperty},
        {"propertyIsEnumerable", b::mid::Object_static__init_propertyIsEnumerable},
        {"setPropertyIsEnumerable", b::mid::Object_static__init_setPropertyIsEnumerable},
        {"isPrototypeOf", b::mid::Object_static__init_isPrototypeOf},
        {"toLocaleString", b::mid::Object_static__init_toString},
        {"toString", b::mid::Object_static__init_toString},
        {"valueOf", b::mid::Object_static__init_valueOf},
    };
    for (const Function& f : functions) {
        const Atom value = property(f.name);
        ASSERT_TRUE(isObject(value)) << f.name;
        auto* function = dynamic_cast<FunctionObject*>(atomPtr<ScriptObject>(value));
        ASSERT_NE(function, nullptr) << f.name << " is not a function";
        EXPECT_EQ(function->getCallMethodEnv()->method()->methodId(), int32_t(f.methodId)) << f.name;
        EXPECT_FALSE(prototype->getAtomPropertyIsEnumerable(
            stringAtom(core.internStringLatin1(f.name))))
            << f.name;
    }
    EXPECT_EQ(property("toString"), property("toLocaleString")) << "one function under both names";

    // Function's prototype is a function too, the delegate of the others.
    ScriptObject* functionPrototype = toplevel->functionClass()->prototypePtr();
    auto* empty = dynamic_cast<FunctionObject*>(functionPrototype);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getCallMethodEnv()->method()->methodId(), int32_t(b::mid::Function_static_emptyCtor_empty));
    EXPECT_EQ(empty->getDelegate(), prototype);
    EXPECT_EQ(atomPtr<ScriptObject>(property("valueOf"))->getDelegate(), functionPrototype);
    EXPECT_EQ(prototype->nextNameIndex(0), 0) << "something of Object.prototype is enumerable";
}

// The entry script's global gets Object's table as its base while the script makes
// Object; its own table is linked then too, so its package functions are called by name
// like any method.
TEST_F(BuiltinToplevelTest, TheEntryScriptsFunctionsAreCalledByNameOnItsGlobal)
{
    Toplevel* toplevel = core.createToplevel(abcEnv);
    ScriptObject* global = toplevel->mainScriptEnv()->global();
    ASSERT_TRUE(global->vtable()->isLinked());
    struct Case {
        const char* package;
        const char* function;
        Atom argument;
        const char* result;
    };
    const Case cases[] = {
        {"", "isNaN", makeIntAtom(1), "false"},
        {"", "escape", stringAtom(core.internConstantString("a b")), "a%20b"},
        {"ovrik", "getQualifiedClassName", makeIntAtom(5), "int"},
    };
    for (const Case& c : cases) {
        Namespace* ns = core.findPublicNamespace();
        if (*c.package)
            ns = core.internNamespace(core.newNamespace(core.internConstantString(c.package), NamespaceKind::Public,
                                                        core.currentApiMask()));
        const Multiname name(ns, core.internConstantString(c.function));
        Atom argv[] = {global->atom(), c.argument};
        const Atom result = toplevel->callProperty(global->atom(), &name, 1, argv, global->vtable());
        EXPECT_EQ(coretest::text(core.atomToString(result)), c.result) << c.function;
    }
}

TEST_F(BuiltinToplevelTest, AnotherScriptRunsOnceOnTheFirstUseOfOneOfItsDefinitions)
{
    Toplevel* toplevel = core.createToplevel(abcEnv);
    ScriptEnv* entry = toplevel->mainScriptEnv();
    ScriptEnv* math = scriptEnv(b::sid::math);
    ASSERT_EQ(math->global(), nullptr);

    const Multiname name(core.findPublicNamespace(), core.internConstantString("Math"));
    ScriptObject* global = aotFindDefinition(entry, &name);
    ASSERT_EQ(global, math->global());
    const Atom mathClass = getSlotAtom(global, b::slot::Math - 1);
    ASSERT_TRUE(isObject(mathClass));

    // A second use finds the same global with the same class: the script did not run
    // again, which would have made a new class object.
    EXPECT_EQ(aotFindDefinition(entry, &name), global);
    EXPECT_EQ(getSlotAtom(global, b::slot::Math - 1), mathClass);
    EXPECT_EQ(scriptEnv(b::sid::error)->global(), nullptr);
}

TEST_F(BuiltinToplevelTest, EachOtherScriptRunsOnceAndCreatesItsClasses)
{
    Toplevel* toplevel = core.createToplevel(abcEnv);
    ScriptEnv* entry = toplevel->mainScriptEnv();

    // Resolving ByteArray resolves its interfaces first: their scripts run before its own.
    const Multiname byteArray(core.internNamespace(core.newNamespace(core.internConstantString("vello.utils"),
                                                                     NamespaceKind::Public, core.currentApiMask())),
                              core.internConstantString("ByteArray"));
    ScriptObject* global7 = aotFindDefinition(entry, &byteArray);
    ASSERT_NE(global7, nullptr);
    EXPECT_EQ(global7, scriptEnv(b::sid::bytearray)->global());
    EXPECT_NE(scriptEnv(b::sid::datainput)->global(), nullptr) << "IDataInput's script did not run";
    EXPECT_NE(scriptEnv(b::sid::dataoutput)->global(), nullptr) << "IDataOutput's script did not run";

    // The classes of every script are in its global, each made once with the slots its
    // initialiser stores.
    struct Defined {
        uint32_t script;
        const char* package;
        const char* name;
        uint32_t slotId;
        uint32_t classId;
    };
    const Defined defined[] = {
        {b::sid::error, "", "Error", b::slot::Error, b::cid::Error},
        {b::sid::error, "", "ArgumentError", b::slot::ArgumentError, b::cid::ArgumentError},
        {b::sid::error, "vello.errors", "EOFError", b::slot::EOFError, b::cid::EOFError},
        {b::sid::regexp, "", "RegExp", b::slot::RegExp, b::cid::RegExp},
        {b::sid::date, "", "Date", b::slot::Date, b::cid::Date},
        {b::sid::e4x, "", "XML", b::slot::XML, b::cid::XML},
        {b::sid::e4x, "", "QName", b::slot::QName, b::cid::QName},
        {b::sid::datainput, "vello.utils", "IDataInput", b::slot::IDataInput, b::cid::IDataInput},
        {b::sid::bytearray, "vello.utils", "CompressionAlgorithm", b::slot::CompressionAlgorithm,
         b::cid::CompressionAlgorithm},
    };
    for (const Defined& d : defined) {
        Namespace* ns = core.internNamespace(
            core.newNamespace(core.internConstantString(d.package), NamespaceKind::Public, core.currentApiMask()));
        const Multiname name(ns, core.internConstantString(d.name));
        ScriptObject* global = aotFindDefinition(entry, &name);
        ASSERT_NE(global, nullptr) << d.name;
        EXPECT_EQ(global, scriptEnv(d.script)->global()) << d.name;
        const Atom cls = getSlotAtom(global, d.slotId - 1);
        ASSERT_TRUE(isObject(cls)) << d.name;
        EXPECT_EQ(atomPtr<ClassClosure>(cls)->vtable()->traits(), pool->classTraitsAt(d.classId)) << d.name;
        EXPECT_EQ(aotFindDefinition(entry, &name), global) << d.name;
        EXPECT_EQ(getSlotAtom(global, d.slotId - 1), cls) << d.name << " was made again";
    }

    // Class slots set by the bring-up initialisers.
    auto classIn = [&](uint32_t script, uint32_t slotId) {
        return atomPtr<ScriptObject>(getSlotAtom(scriptEnv(script)->global(), slotId - 1));
    };
    EXPECT_EQ(AvmCore::toNumber(getSlotAtom(classIn(b::sid::date, b::slot::Date), b::slot::Date_static_length - 1)),
              7);
    EXPECT_EQ(AvmCore::toNumber(getSlotAtom(classIn(b::sid::error, b::slot::Error), b::slot::Error_static_length - 1)),
              1);
    ScriptObject* compression = classIn(b::sid::bytearray, b::slot::CompressionAlgorithm);
    auto textIn = [&](uint32_t slotId) {
        const Atom value = getSlotAtom(compression, slotId - 1);
        return isString(value) ? coretest::text(atomPtr<String>(value)) : std::string("(not a string)");
    };
    EXPECT_EQ(textIn(b::slot::CompressionAlgorithm_static_ZLIB), "zlib");
    EXPECT_EQ(textIn(b::slot::CompressionAlgorithm_static_DEFLATE), "deflate");
}

// Two toplevels over one core, each over a domain environment of its own: the second's
// classes and their prototypes, its globals and the definitions its compiled code finds
// lazily are its own, even where the first toplevel made and found them first.
TEST_F(BuiltinToplevelTest, ASecondToplevelReachesNoPrototypeOrGlobalOfTheFirst)
{
    Toplevel* first = core.createToplevel(abcEnv);
    DomainEnv* secondDomainEnv = DomainEnv::create(&core, core.builtinDomain(), nullptr);
    auto* secondContext = new (gc()) CodeContext(secondDomainEnv, nullptr);
    AbcEnv* secondAbcEnv = AbcEnv::create(&core, pool, secondContext);
    Gelmo::GCRoot keep(gc(), &secondAbcEnv, sizeof secondAbcEnv);

    // The first toplevel makes every class (running every script) before the second
    // exists: whatever the compiled code computes once is computed for the first.
    const auto classCount = uint32_t(BuiltinClassId::Count);
    for (uint32_t id = 0; id < classCount; ++id)
        first->builtinClass(BuiltinClassId(id));
    Toplevel* second = core.createToplevel(secondAbcEnv);
    ASSERT_NE(second, first);

    // What belongs to the first: its classes, their prototypes, its scripts' globals.
    std::set<const ScriptObject*> firsts;
    for (uint32_t id = 0; id < classCount; ++id) {
        if (ClassClosure* cls = first->builtinClassIfMade(BuiltinClassId(id))) {
            firsts.insert(cls);
            firsts.insert(cls->prototypePtr());
        }
    }
    for (uint32_t script = 0; script < b::scriptCount; ++script)
        firsts.insert(domainEnv->scriptEnvOf(pool->scriptTraitsAt(script)->init())->global());
    firsts.erase(nullptr);

    // Every object along a delegate chain from the second's objects is the second's.
    auto walk = [&](const char* what, uint32_t id, const ScriptObject* object) {
        for (int depth = 0; object; object = object->getDelegate(), ++depth) {
            if (firsts.count(object) || object->toplevel() != second) {
                ADD_FAILURE() << what << " " << id << " reaches the first toplevel " << depth << " delegates on";
                return;
            }
        }
    };
    for (uint32_t id = 0; id < classCount; ++id) {
        ClassClosure* cls = second->builtinClass(BuiltinClassId(id));
        if (!cls)
            continue;
        EXPECT_NE(cls, first->builtinClassIfMade(BuiltinClassId(id))) << "class " << id;
        walk("class", id, cls);
        walk("the prototype of class", id, cls->prototypePtr());
    }
    for (uint32_t script = 0; script < b::scriptCount; ++script) {
        ScriptObject* global = secondDomainEnv->scriptEnvOf(pool->scriptTraitsAt(script)->init())->global();
        walk("the global of script", script, global);
    }
    EXPECT_EQ(second->arrayClass()->prototypePtr()->getDelegate(), second->objectClass()->prototypePtr());

    // The definitions the compiled code finds lazily, read in each toplevel's code.
    struct Lazy {
        const char* name;
        uint32_t value;
        uint32_t script;
    };
    const Lazy lazies[] = {
        {"Error", b::def::Error, b::sid::error},
        {"TypeError", b::def::TypeError, b::sid::error},
        {"RangeError", b::def::RangeError, b::sid::error},
        {"XML", b::def::XML, b::sid::e4x},
    };
    const AotModuleInfo& module = b::moduleEntry.info;
    MethodEnv* firstEnv = first->mainScriptEnv();
    MethodEnv* secondEnv = second->mainScriptEnv();
    for (const Lazy& lazy : lazies) {
        ScriptObject* firstGlobal = domainEnv->scriptEnvOf(pool->scriptTraitsAt(lazy.script)->init())->global();
        ScriptObject* secondGlobal = secondDomainEnv->scriptEnvOf(pool->scriptTraitsAt(lazy.script)->init())->global();
        ASSERT_NE(firstGlobal, secondGlobal) << lazy.name;
        EXPECT_EQ(aotLazyGlobal(firstEnv, module, lazy.value), firstGlobal) << lazy.name;
        EXPECT_EQ(aotLazyGlobal(secondEnv, module, lazy.value), secondGlobal) << lazy.name;
        EXPECT_EQ(aotLazyGlobal(firstEnv, module, lazy.value), firstGlobal) << lazy.name << ", read again";
    }
}

} // namespace
