// The door of a sandbox bridge between two toplevels of the player's classes, each in a
// security context of its own: reads, calls, refused writes, enumeration and the copies
// of values, functions and exceptions from one world into the other.
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"
#include "api/system/DoorObject.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "testsupport/CoreTestSupport.h"

#include "vm/abc/AbcEnv.h"
#include "vm/builtins/ErrorObject.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/library/builtin_module.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ovrik::test {
namespace {

namespace pg = ovrik::playerglobal;

class SandboxBridgeTest : public coretest::HeapTest {
protected:
    SandboxBridgeTest()
    {
        owner = makeToplevel(ownerEnv);
        reader = makeToplevel(readerEnv);
        bridge = owner->objectClass()->createInstance();
        set(bridge, "count", core.doubleToAtom(42));
        set(bridge, "name", stringAtom(core.internConstantString("bridge")));
        set(bridge, "flag", trueAtom);
        inner = owner->objectClass()->createInstance();
        set(inner, "x", core.doubleToAtom(1));
        set(bridge, "inner", inner->atom());
        door = DoorObject::create(reader, bridge);
    }
    ~SandboxBridgeTest() override
    {
        releaseLazyValues(pg::moduleEntry.info);
        releaseLazyValues(builtin::moduleEntry.info);
    }

    // Each world has a library domain of its own, as two sandboxes of the player have:
    // one shared domain would find one world's scripts for the other's classes.
    PlayerToplevel* makeToplevel(DomainEnv*& env)
    {
        env = DomainEnv::create(&core, core.builtinDomain(), nullptr);
        AbcEnv* abcEnv = AbcEnv::create(&core, core.builtinPool(), new (gc()) CodeContext(env, nullptr));
        auto* toplevel = static_cast<PlayerToplevel*>(core.createToplevel(abcEnv));
        core.preparePlayerGlobal(toplevel, env);
        return toplevel;
    }
    Atom name(const char* text) { return stringAtom(core.internConstantString(text)); }
    void set(ScriptObject* object, const char* key, Atom value) { object->setAtomProperty(name(key), value); }
    ScriptObject* doorObject() { return atomPtr<ScriptObject>(door); }
    Atom read(const char* key) { return doorObject()->getAtomProperty(name(key)); }
    Atom call(Atom function, Atom receiver, Atom argument)
    {
        Atom argv[2] = {receiver, argument};
        return atomPtr<ScriptObject>(function)->call(1, argv);
    }
    std::string text(Atom value) { return coretest::text(core.atomToString(value)); }

    vello::CorePlayer player{gc()};
    PlayerAvmCore core{gc(), &player, true, &pg::bindingInfo()};
    DomainEnv* ownerEnv = nullptr;
    DomainEnv* readerEnv = nullptr;
    PlayerToplevel* owner = nullptr;
    PlayerToplevel* reader = nullptr;
    ScriptObject* bridge = nullptr;
    ScriptObject* inner = nullptr;
    Atom door = nullObjectAtom;
    Gelmo::GCRoot m_root{gc(), this, sizeof(*this)};
};

TEST_F(SandboxBridgeTest, ReadsCopyValuesAndWritesChangeNothing)
{
    ASSERT_TRUE(isObject(door));
    EXPECT_EQ(doorObject()->toplevel(), reader) << "the door is of the reader's world";
    EXPECT_EQ(core.toNumber(read("count")), 42);
    EXPECT_EQ(text(read("name")), "bridge");
    EXPECT_EQ(read("flag"), trueAtom);
    EXPECT_TRUE(doorObject()->hasAtomProperty(name("count")));
    EXPECT_FALSE(doorObject()->hasAtomProperty(name("missing")));

    // A plain object arrives as a copy of the reader's world: changing it leaves the bridge's.
    const Atom copy = read("inner");
    ASSERT_TRUE(isObject(copy));
    EXPECT_NE(copy, inner->atom());
    EXPECT_EQ(atomPtr<ScriptObject>(copy)->toplevel(), reader);
    EXPECT_EQ(core.toNumber(atomPtr<ScriptObject>(copy)->getAtomProperty(name("x"))), 1);
    atomPtr<ScriptObject>(copy)->setAtomProperty(name("x"), core.doubleToAtom(2));
    EXPECT_EQ(core.toNumber(inner->getAtomProperty(name("x"))), 1);

    // Writes and deletes through the door do nothing and raise nothing.
    doorObject()->setAtomProperty(name("count"), core.doubleToAtom(7));
    doorObject()->setAtomProperty(name("added"), trueAtom);
    EXPECT_FALSE(doorObject()->deleteAtomProperty(name("flag")));
    EXPECT_EQ(core.toNumber(bridge->getAtomProperty(name("count"))), 42);
    EXPECT_FALSE(bridge->hasAtomProperty(name("added")));
    EXPECT_TRUE(bridge->hasAtomProperty(name("flag")));
}

TEST_F(SandboxBridgeTest, EnumerationListsTheBridgesNamesAndValues)
{
    std::set<std::string> names, values;
    ScriptObject* object = doorObject();
    for (int32_t index = object->nextNameIndex(0); index > 0; index = object->nextNameIndex(index)) {
        names.insert(text(object->nextName(index)));
        if (!isObject(object->nextValue(index)))
            values.insert(text(object->nextValue(index)));
    }
    EXPECT_EQ(names, (std::set<std::string>{"count", "name", "flag", "inner"}));
    EXPECT_EQ(values, (std::set<std::string>{"42", "bridge", "true"}));
}

TEST_F(SandboxBridgeTest, FunctionsCrossAsProxiesThatRunWithTheBridgeAsThis)
{
    // Object.prototype.hasOwnProperty of the owner's world, read through the door.
    const Atom method = read("hasOwnProperty");
    ASSERT_TRUE(isObject(method));
    EXPECT_EQ(atomPtr<ScriptObject>(method)->toplevel(), reader) << "a proxy of the reader's world";
    EXPECT_NE(method, owner->objectClass()->prototypePtr()->getAtomProperty(name("hasOwnProperty")));
    EXPECT_EQ(call(method, nullObjectAtom, name("count")), trueAtom) << "this is the bridge object";
    EXPECT_EQ(call(method, nullObjectAtom, name("missing")), falseAtom);

    // A call across: the method runs on the bridge with the copied argument.
    const Multiname has(core.publicNamespaceForActiveApi(), core.internConstantString("hasOwnProperty"));
    Atom argv[2] = {door, name("inner")};
    EXPECT_EQ(doorObject()->callProperty(&has, 1, argv), trueAtom);

    // A function of the reader passed over arrives as a function of the owner's world.
    const Atom readerMethod = reader->objectClass()->prototypePtr()->getAtomProperty(name("hasOwnProperty"));
    const Atom arrived = duplicateValue(readerMethod, reader, owner);
    ASSERT_TRUE(isObject(arrived));
    EXPECT_NE(arrived, readerMethod);
    EXPECT_EQ(atomPtr<ScriptObject>(arrived)->toplevel(), owner);
}

TEST_F(SandboxBridgeTest, ExceptionsAndErrorsArriveAsCopiesOfTheOtherWorld)
{
    // Calling a name the bridge lacks throws in the owner's world; the reader gets a copy.
    const Multiname missing(core.publicNamespaceForActiveApi(), core.internConstantString("missing"));
    Atom argv[1] = {door};
    ExceptionRecord* thrown = coretest::thrownBy(core, [&] { doorObject()->callProperty(&missing, 0, argv); });
    ASSERT_NE(thrown, nullptr);
    ASSERT_TRUE(isObject(thrown->atom()));
    EXPECT_EQ(atomPtr<ScriptObject>(thrown->atom())->toplevel(), reader);
    EXPECT_NE(dynamic_cast<ErrorObject*>(atomPtr<ScriptObject>(thrown->atom())), nullptr);

    // An Error passed across is an Error of the other world with its enumerable properties.
    Atom none[1] = {nullObjectAtom};
    ScriptObject* error = atomPtr<ScriptObject>(owner->errorClass()->construct(0, none));
    error->setAtomProperty(name("code"), core.doubleToAtom(5));
    const Atom copy = duplicateValue(error->atom(), owner, reader);
    ASSERT_TRUE(isObject(copy));
    EXPECT_NE(dynamic_cast<ErrorObject*>(atomPtr<ScriptObject>(copy)), nullptr);
    EXPECT_EQ(atomPtr<ScriptObject>(copy)->toplevel(), reader);
    EXPECT_EQ(core.toNumber(atomPtr<ScriptObject>(copy)->getAtomProperty(name("code"))), 5);
}

} // namespace
} // namespace ovrik::test
