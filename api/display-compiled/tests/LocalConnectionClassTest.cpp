// vello.net.LocalConnection as a script sees it: made through its factory, an event
// dispatcher through the interface, unsupported, taking every call without effect or
// event, and keeping only its client.
#include "net/localconnection/LocalConnectionObject.h"
#include "testsupport/PlayerApiTest.h"

#include "vm/exec/MachineTypes.h"
#include "vm/exec/glue/Aot.h"

#include <vector>

namespace ovrik::test {
namespace {

class LocalConnectionClassTest : public PlayerApiTest {
protected:
    ClassClosure* playerClass()
    {
        ClassClosure* cls = nullptr;
        EXPECT_EQ(asMovie([&] { cls = toplevel->getPlayerClass(pg::cid::LocalConnection); }), nullptr);
        return cls;
    }
    LocalConnectionObject* make() { return dynamic_cast<LocalConnectionObject*>(construct(pg::cid::LocalConnection)); }
    // Runs member `id` and answers its result; a throw fails the test.
    Atom run(uint32_t id, ScriptObject* receiver, std::vector<Atom> args = {})
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(asMovie([&] { result = callMethod(id, receiver, args); }), nullptr) << id;
        return result;
    }
};

TEST_F(LocalConnectionClassTest, ItsFactoryMakesAnEventDispatcher)
{
    LocalConnectionObject* const connection = make();
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(AvmCore::istype(connection->atom(), toplevel->getPlayerClassTraits(pg::cid::IEventDispatcher)));
    RecordingFunction* const listener = function("status");
    EXPECT_EQ(asMovie([&] {
                  aotCallInterface(methodEnv(pg::mid::EventDispatcher_addEventListener, connection), connection,
                                   pg::ifn::IEventDispatcher_addEventListener, wordOfPointer(str("status")),
                                   wordOfPointer(listener), wordOfBool(false), wordOfInt(0), wordOfBool(false));
              }),
              nullptr);
    EXPECT_TRUE(connection->hasEventListener(str("status")));
}

TEST_F(LocalConnectionClassTest, TheStubTakesEveryCallAndKeepsOnlyItsClient)
{
    EXPECT_EQ(run(pg::mid::LocalConnection_static_get_isSupported, playerClass()), falseAtom);
    LocalConnectionObject* const connection = make();
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(isNull(run(pg::mid::LocalConnection_get_client, connection)));
    EXPECT_TRUE(isNull(run(pg::mid::LocalConnection_get_domain, connection)));

    add(connection, "status", function("status"));
    const Atom name = stringAtom(str("_lc"));
    run(pg::mid::LocalConnection_connect, connection, {name});
    run(pg::mid::LocalConnection_connect, connection, {name});
    run(pg::mid::LocalConnection_send, connection, {name, stringAtom(str("f")), makeIntAtom(1), nullObjectAtom});
    run(pg::mid::LocalConnection_allowDomain, connection, {stringAtom(str("*"))});
    run(pg::mid::LocalConnection_allowInsecureDomain, connection, {});
    run(pg::mid::LocalConnection_close, connection);
    EXPECT_TRUE(calls.empty());

    run(pg::mid::LocalConnection_set_isPerUser, connection, {trueAtom});
    EXPECT_EQ(run(pg::mid::LocalConnection_get_isPerUser, connection), falseAtom);

    ScriptObject* const client = construct(pg::cid::EventDispatcher);
    run(pg::mid::LocalConnection_set_client, connection, {client->atom()});
    EXPECT_EQ(run(pg::mid::LocalConnection_get_client, connection), client->atom());
    run(pg::mid::LocalConnection_set_client, connection, {nullObjectAtom});
    EXPECT_TRUE(isNull(run(pg::mid::LocalConnection_get_client, connection)));
}

} // namespace
} // namespace ovrik::test
