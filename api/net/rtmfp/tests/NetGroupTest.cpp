// vello.net.NetGroup as a script sees it, headless over a connection made to null: the
// native instance and class with the command numbers, its members by their public
// names, the interface calls of an event dispatcher, and every compiled member's
// command with its arguments as the older engine's native 2108 receives them (a
// recording dispatcher in its place, operation 203 passed on to the real one); the
// replication range checks, the results converted from what the operation answers and
// `onStatus`. Then the real native: the constructor's errors, the operations' defaults
// without the connection's peer-to-peer side, the specifier test, the switch that
// disables peer-to-peer groups, the group records as status events with their fields,
// the deferred close and the teardown with the connection.
#include "testsupport/PlayerApiTest.h"

#include "api/events/ScriptValueBridge.h"
#include "api/net/NetBridge.h"
#include "api/net/NetConnectionObject.h"
#include "api/net/rtmfp/NetGroup.h"
#include "api/net/rtmfp/NetGroupObject.h"

#include "net/amf/ScriptVariableBridges.h"
#include "net/amf/ScriptVariableParser.h"
#include "net/rtmfp/platform/GroupEvents.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "player/host/CoreGlobals.h"
#include "player/objects/ScriptAtom.h"
#include "player/core/CString.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptLookup.h"
#include "player/script2/ScriptServices.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/MachineTypes.h"
#include "vm/exec/glue/Aot.h"

#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

// One command as the group received it: its number and each argument as text ("the
// message" for the test's message object).
struct Command {
    uint32_t number = 0;
    std::vector<std::string> arguments;
    bool operator==(const Command&) const = default;
};

class NetGroupTest;
NetGroupTest* g_recording = nullptr;
void recordingGroupDispatch(vello::NativeCallInfo* call);

class NetGroupTest : public PlayerApiTest {
    friend void recordingGroupDispatch(vello::NativeCallInfo* call);

protected:
    NetGroupTest()
    {
        player.version().setRootSwfVersion(10);
        player.version().setCurrentSwfVersion(10);
        player.security().setCurrentContext(&context);
        // The class's first use installs the real native; the record goes in its place.
        EXPECT_EQ(asMovie([&] { toplevel->getPlayerClass(pg::cid::NetGroup); }), nullptr);
        vello::NativeDispatchTable::install(uint32_t(kNetGroupClassNumber), &recordingGroupDispatch);
        g_recording = this;
    }
    ~NetGroupTest() override
    {
        g_recording = nullptr;
        // The listeners' records are the tests' locals, gone by now: the statuses of the
        // teardown reach no record.
        for (auto& [listener, recording] : recordings.recordings)
            recording.action = nullptr;
        vello::NativeDispatchTable::install(uint32_t(kNetGroupClassNumber), &netGroupNative);
        // The connections and their groups go while the player lives.
        if (player.services().m_rtmpConnections) {
            player.services().m_rtmpConnections->shutdown();
            player.services().m_rtmpConnections.reset();
        }
        player.testPeerToPeerConfiguration = nullptr;
        player.security().setCurrentContext(nullptr);
    }

    void record(vello::NativeCallInfo* call)
    {
        EXPECT_EQ(call->m_this.unboxed().object(), group ? group->peer() : nullptr);
        Command received{call->m_index, {}};
        for (int32_t i = 0; i < call->m_argc; ++i) {
            const Atom value = convertScriptAtomToAtom(toplevel, call->m_argv[i]);
            received.arguments.push_back(message && value == message->atom() ? "the message" : text(value));
        }
        commands.push_back(received);
        group->toScriptAtom(&call->m_result, answer);
    }

    // Only the real native's operations; the record stands aside.
    void useRealNative()
    {
        vello::NativeDispatchTable::install(uint32_t(kNetGroupClassNumber), &netGroupNative);
    }

    // A connection connected to null: connected, without a peer-to-peer side.
    NetConnectionObject* connectedConnection()
    {
        auto* const made = dynamic_cast<NetConnectionObject*>(construct(pg::cid::NetConnection));
        EXPECT_EQ(callOn(made, "connect", {nullObjectAtom}), 0);
        return made;
    }
    std::string specifierText()
    {
        ScriptObject* const specifier = constructWith(pg::cid::GroupSpecifier, "S", str("abc"));
        Atom groupspec = undefinedAtom;
        EXPECT_EQ(asMovie([&] { groupspec = callMethod(pg::mid::GroupSpecifier_toString, specifier); }), nullptr);
        return text(groupspec);
    }
    // A group over the connection past the constructor's checks (which only an
    // established peer-to-peer connection passes): the hidden object and operation 203.
    NetGroupObject* groupOn(NetConnectionObject* connection, const char* specifier)
    {
        ClassClosure* cls = nullptr;
        EXPECT_EQ(asMovie([&] { cls = toplevel->getPlayerClass(pg::cid::NetGroup); }), nullptr);
        auto* const made = dynamic_cast<NetGroupObject*>(cls->createInstance(cls->ivtable(), cls->prototypePtr()));
        EXPECT_NE(made, nullptr);
        group = made;
        EXPECT_EQ(asMovie([&] { made->createGroup(connection, specifier ? str(specifier) : nullptr); }), nullptr);
        return made;
    }
    NetGroupObject* newGroup()
    {
        NetConnectionObject* const connection = connectedConnection();
        return groupOn(connection, specifierText().c_str());
    }
    // `new NetGroup(connection, groupspec)`: its error number and message.
    int32_t construct2(Atom connection, Atom groupspec, std::string* messageText = nullptr)
    {
        ExceptionRecord* const thrown = asMovie([&] {
            Atom argv[] = {nullObjectAtom, connection, groupspec};
            toplevel->getPlayerClass(pg::cid::NetGroup)->construct(2, argv);
        });
        if (thrown && messageText)
            *messageText = text(toplevel->getPublicProperty(thrown->atom(), str("message")));
        return errorIdOf(thrown);
    }
    std::string text(Atom value)
    {
        if (value == undefinedAtom)
            return "undefined";
        if (isNull(value))
            return "null";
        const Utf8StringHolder held(core.atomToString(value));
        return std::string(held.c_str(), size_t(held.length()));
    }
    // Method `id` on the group; what it answers into `result`, the error number thrown.
    int32_t call(uint32_t id, std::vector<Atom> args = {}, Atom* result = nullptr)
    {
        return errorIdOf(asMovie([&] {
            const Atom answer = callMethod(id, group, args);
            if (result)
                *result = answer;
        }));
    }
    int32_t callOn(ScriptObject* object, const char* name, std::vector<Atom> args)
    {
        return errorIdOf(asMovie([&] {
            const Atom method = toplevel->getPublicProperty(object->atom(), str(name));
            args.insert(args.begin(), object->atom());
            Gelmo::GCRoot root(gc(), args.data(), args.size() * sizeof(Atom));
            atomPtr<ScriptObject>(method)->call(int32_t(args.size() - 1), args.data());
        }));
    }
    void serviceFrame()
    {
        EXPECT_EQ(asMovie([&] { vello::PlayerNetConnections::of(player).serviceFrame(); }), nullptr);
    }
    // Every "netStatus" event of `target` as "code field=value ..." for the named fields
    // (a field holding the group reads "the group").
    void listen(EventDispatcherObject* target, std::vector<std::string>* heard, std::vector<std::string> fields,
                std::function<void()> then = nullptr)
    {
        RecordingFunction* const listener = function("netStatus");
        recordings.recordings[listener].action = [this, heard, fields, then](Atom event) {
            const Atom info = toplevel->getPublicProperty(event, str("info"));
            std::string line = text(toplevel->getPublicProperty(info, str("code"))) + " " +
                               text(toplevel->getPublicProperty(info, str("level")));
            for (const std::string& field : fields) {
                const Atom value = toplevel->getPublicProperty(info, str(field.c_str()));
                line += " " + field + "=" + (group && value == group->atom() ? "the group" : text(value));
            }
            heard->push_back(line);
            if (then)
                then();
        };
        ASSERT_TRUE(add(target, "netStatus", listener));
    }
    // A record of the group's event as the adapters queue it.
    void queueRecord(NetConnectionObject* connection, int32_t kind, const char* code,
                     void (*fill)(vello::ConnectionEvent&, NetGroupTest&) = nullptr)
    {
        auto event = std::make_unique<vello::ConnectionEvent>();
        event->m_kind = kind;
        event->m_code = code;
        event->m_group = static_cast<vello::rtmfp::NetGroupEventTarget*>(group->netGroup());
        if (fill)
            fill(*event, *this);
        connection->coreConnection()->queueEvent(std::move(event));
    }
    // The connection's own encoding of a value.
    std::vector<uint8_t> encode(NetConnectionObject* connection, Atom value)
    {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(asMovie([&] {
                      vello::ScriptAtom converted;
                      connection->toScriptAtom(&converted, value);
                      ScriptVariableParserPtr writer(player, connection, false);
                      vello::ScriptVariable variable;
                      variable.m_value = converted;
                      writer->writeValue(variable, false);
                      bytes.assign(writer->buffer(), writer->buffer() + writer->position());
                      writer->releaseReferences();
                  }),
                  nullptr);
        return bytes;
    }
    Atom number(double value) { return core.doubleToAtom(value); }
    Atom string(const char* value) { return stringAtom(str(value)); }

    NetGroupObject* group = nullptr;
    ScriptObject* message = nullptr;
    vello::CoreGlobals switches;
    std::vector<Command> commands;
    Atom answer = undefinedAtom;
};

void recordingGroupDispatch(vello::NativeCallInfo* call)
{
    if (!g_recording || call->m_index == groupop::kCreate) {
        netGroupNative(call);
        return;
    }
    g_recording->record(call);
}

TEST_F(NetGroupTest, ItsFactoryMakesTheNativeInstanceOverTheClassWithTheCommandNumbers)
{
    ASSERT_NE(newGroup(), nullptr);
    ClassClosure* cls = nullptr;
    ASSERT_EQ(asMovie([&] { cls = toplevel->getPlayerClass(pg::cid::NetGroup); }), nullptr);
    auto* const groupClass = dynamic_cast<NetGroupClass*>(cls);
    ASSERT_NE(groupClass, nullptr);
    const playerglobal::slots::NetGroup_class& k = groupClass->m_slots;
    const uint32_t numbers[] = {k.kClose,
                                k.kPost,
                                k.kSendToNearest,
                                k.kSendToNeighbor,
                                k.kGetReceiveMode,
                                k.kSetReceiveMode,
                                k.kGetEstimatedMemberCount,
                                k.kGetNeighborCount,
                                k.kGetLocalCoverageFrom,
                                k.kGetLocalCoverageTo,
                                k.kGetReplicationStrategy,
                                k.kSetReplicationStrategy,
                                k.kUpdateHaveBlocks,
                                k.kUpdateWantBlocks,
                                k.kWriteRequestedBlock,
                                k.kDenyRequestedBlock,
                                k.kAddNeighbor,
                                k.kAddMemberHint};
    EXPECT_EQ(std::vector<uint32_t>(std::begin(numbers), std::end(numbers)),
              (std::vector<uint32_t>{0, 344, 345, 346, 347, 348, 349, 350, 353, 354, 355, 356, 357, 358, 359, 360,
                                     361, 362}));
    EXPECT_TRUE(commands.empty()) << "construction sends no command";
}

TEST_F(NetGroupTest, AnInterfaceCallOfAddEventListenerRegisters)
{
    ASSERT_NE(newGroup(), nullptr);
    RecordingFunction* const listener = function("status");
    EXPECT_EQ(asMovie([&] {
                  aotCallInterface(methodEnv(pg::mid::EventDispatcher_addEventListener, group), group,
                                   pg::ifn::IEventDispatcher_addEventListener, wordOfPointer(str("netStatus")),
                                   wordOfPointer(listener), wordOfBool(false), wordOfInt(0), wordOfBool(false));
              }),
              nullptr);
    EXPECT_TRUE(group->hasEventListener(str("netStatus")));
    bool has = false;
    EXPECT_EQ(asMovie([&] {
                  has = aotCallInterface(methodEnv(pg::mid::EventDispatcher_hasEventListener, group), group,
                                         pg::ifn::IEventDispatcher_hasEventListener,
                                         wordOfPointer(str("netStatus"))) != 0;
              }),
              nullptr);
    EXPECT_TRUE(has);
}

TEST_F(NetGroupTest, TheMembersAreFoundByTheirPublicNames)
{
    ASSERT_NE(newGroup(), nullptr);
    answer = makeIntAtom(5);
    Atom count = undefinedAtom;
    ASSERT_EQ(asMovie([&] { count = toplevel->getPublicProperty(group->atom(), str("neighborCount")); }), nullptr);
    EXPECT_EQ(text(count), "5");
    ASSERT_EQ(asMovie([&] { toplevel->setPublicProperty(group, str("receiveMode"), string("exact")); }), nullptr);
    Atom result = undefinedAtom;
    ASSERT_EQ(asMovie([&] {
                  const Atom method = toplevel->getPublicProperty(group->atom(), str("sendToAllNeighbors"));
                  Atom argv[] = {group->atom(), string("hello")};
                  result = atomPtr<ScriptObject>(method)->call(1, argv);
              }),
              nullptr);
    EXPECT_EQ(text(result), "5");
    EXPECT_EQ(commands, (std::vector<Command>{{350, {}}, {348, {"exact"}}, {346, {"hello", "allNeighbors"}}}));
}

TEST_F(NetGroupTest, PostReachesTheGroupThroughTheRestThunkWithItsCommandAndMessage)
{
    ASSERT_NE(newGroup(), nullptr);
    message = toplevel->objectClass()->createInstance();
    answer = string("the id");
    Atom result = undefinedAtom;
    ASSERT_EQ(call(pg::mid::NetGroup_post, {message->atom()}, &result), 0);
    EXPECT_EQ(commands, (std::vector<Command>{{344, {"the message"}}}));
    EXPECT_EQ(text(result), "the id");

    // The native on its own, as the thunk hands a direct call its rest arguments.
    commands.clear();
    ASSERT_EQ(call(pg::mid::NetGroup_invoke, {makeIntAtom(7), string("a"), number(1.5)}, &result), 0);
    EXPECT_EQ(commands, (std::vector<Command>{{7, {"a", "1.5"}}}));
    commands.clear();
    ASSERT_EQ(call(pg::mid::NetGroup_invoke, {makeIntAtom(8)}), 0);
    EXPECT_EQ(commands, (std::vector<Command>{{8, {}}}));
}

TEST_F(NetGroupTest, EveryWrapperIsOneCommandWithItsArgumentsInOrder)
{
    ASSERT_NE(newGroup(), nullptr);
    message = toplevel->objectClass()->createInstance();
    struct Case {
        uint32_t member;
        std::vector<Atom> args;
        Command expected;
    };
    const Atom m = message->atom();
    const std::vector<Case> cases = {
        {pg::mid::NetGroup_close, {}, {0, {}}},
        {pg::mid::NetGroup_get_replicationStrategy, {}, {355, {}}},
        {pg::mid::NetGroup_set_replicationStrategy, {string("rarestFirst")}, {356, {"rarestFirst"}}},
        {pg::mid::NetGroup_set_replicationStrategy, {nullStringAtom}, {356, {"null"}}},
        {pg::mid::NetGroup_addHaveObjects, {number(1), number(5)}, {357, {"true", "1", "5"}}},
        {pg::mid::NetGroup_removeHaveObjects, {number(2), number(3)}, {357, {"false", "2", "3"}}},
        {pg::mid::NetGroup_addWantObjects, {number(0), number(0.5)}, {358, {"true", "0", "0.5"}}},
        {pg::mid::NetGroup_removeWantObjects, {number(9), number(4)}, {358, {"false", "9", "4"}}},
        {pg::mid::NetGroup_writeRequestedObject, {makeIntAtom(12), m}, {359, {"12", "the message"}}},
        {pg::mid::NetGroup_denyRequestedObject, {makeIntAtom(-3)}, {360, {"-3"}}},
        {pg::mid::NetGroup_get_estimatedMemberCount, {}, {349, {}}},
        {pg::mid::NetGroup_get_neighborCount, {}, {350, {}}},
        {pg::mid::NetGroup_get_receiveMode, {}, {347, {}}},
        {pg::mid::NetGroup_set_receiveMode, {string("exact")}, {348, {"exact"}}},
        {pg::mid::NetGroup_post, {m}, {344, {"the message"}}},
        {pg::mid::NetGroup_sendToNearest, {m, string("0abc")}, {345, {"the message", "0abc", "null", "null"}}},
        {pg::mid::NetGroup_sendToNeighbor, {m, string("nextIncreasing")}, {346, {"the message", "nextIncreasing"}}},
        {pg::mid::NetGroup_sendToAllNeighbors, {m}, {346, {"the message", "allNeighbors"}}},
        {pg::mid::NetGroup_addNeighbor, {string("peer")}, {361, {"peer"}}},
        {pg::mid::NetGroup_addMemberHint, {string("hint")}, {362, {"hint"}}},
    };
    for (const Case& c : cases) {
        commands.clear();
        EXPECT_EQ(call(c.member, c.args), 0) << c.expected.number;
        EXPECT_EQ(commands, std::vector<Command>{c.expected}) << c.expected.number;
    }
}

TEST_F(NetGroupTest, ReplicationRangesOutsideZeroToTwoToThe53AreRefusedBeforeAnyCommand)
{
    ASSERT_NE(newGroup(), nullptr);
    const double top = 9007199254740992.0;
    const double aboveTop = 9007199254740994.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double start;
        double end;
        int32_t error;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0, top, 0},           {top, 0, 0},          {nan, 1, 0},          {1, nan, 0},
        {nan, nan, 0},         {-1, 5, 2006},        {5, -1, 2006},        {aboveTop, 5, 2006},
        {5, aboveTop, 2006},   {-1, aboveTop, 2006}, {-0.5, 1, 2006},      {-infinity, 1, 2006},
        {1, infinity, 2006},   {nan, -1, 2006},
    };
    const uint32_t members[] = {pg::mid::NetGroup_addHaveObjects, pg::mid::NetGroup_removeHaveObjects,
                                pg::mid::NetGroup_addWantObjects, pg::mid::NetGroup_removeWantObjects};
    for (const uint32_t member : members) {
        for (const Case& c : cases) {
            commands.clear();
            EXPECT_EQ(call(member, {number(c.start), number(c.end)}), c.error)
                << member << " " << c.start << " " << c.end;
            EXPECT_EQ(commands.size(), c.error ? 0u : 1u) << member << " " << c.start << " " << c.end;
        }
    }
    commands.clear();
    ASSERT_EQ(call(pg::mid::NetGroup_addHaveObjects, {number(0), number(top)}), 0);
    ASSERT_EQ(call(pg::mid::NetGroup_addHaveObjects, {number(nan), number(2)}), 0);
    EXPECT_EQ(commands, (std::vector<Command>{{357, {"true", "0", "9007199254740992"}}, {357, {"true", "NaN", "2"}}}));
}

TEST_F(NetGroupTest, ResultsAreConvertedFromWhatTheCommandAnswers)
{
    ASSERT_NE(newGroup(), nullptr);
    struct Case {
        uint32_t member;
        std::vector<Atom> args;
        Atom answered;
        const char* result;
    };
    const std::vector<Case> cases = {
        {pg::mid::NetGroup_post, {string("m")}, undefinedAtom, "null"},
        {pg::mid::NetGroup_post, {string("m")}, nullObjectAtom, "null"},
        {pg::mid::NetGroup_post, {string("m")}, string("0f1e"), "0f1e"},
        {pg::mid::NetGroup_post, {string("m")}, makeIntAtom(3), "3"},
        {pg::mid::NetGroup_get_replicationStrategy, {}, undefinedAtom, "null"},
        {pg::mid::NetGroup_get_replicationStrategy, {}, string("lowestFirst"), "lowestFirst"},
        {pg::mid::NetGroup_get_receiveMode, {}, nullObjectAtom, "null"},
        {pg::mid::NetGroup_get_receiveMode, {}, string("nearest"), "nearest"},
        {pg::mid::NetGroup_sendToNearest, {string("m"), string("a")}, string("sent"), "sent"},
        {pg::mid::NetGroup_sendToNeighbor, {string("m"), string("a")}, string("noRoute"), "noRoute"},
        {pg::mid::NetGroup_sendToAllNeighbors, {string("m")}, undefinedAtom, "null"},
        {pg::mid::NetGroup_get_estimatedMemberCount, {}, makeIntAtom(12), "12"},
        {pg::mid::NetGroup_get_estimatedMemberCount, {}, undefinedAtom, "NaN"},
        {pg::mid::NetGroup_get_neighborCount, {}, string("4"), "4"},
        {pg::mid::NetGroup_addNeighbor, {string("p")}, makeIntAtom(1), "true"},
        {pg::mid::NetGroup_addNeighbor, {string("p")}, string(""), "false"},
        {pg::mid::NetGroup_addNeighbor, {string("p")}, undefinedAtom, "false"},
        {pg::mid::NetGroup_addMemberHint, {string("p")}, string("yes"), "true"},
        {pg::mid::NetGroup_addMemberHint, {string("p")}, nullObjectAtom, "false"},
        // Setters answer undefined whatever the group says; receiveMode's result type is any.
        {pg::mid::NetGroup_set_receiveMode, {string("exact")}, string("answered"), "undefined"},
        {pg::mid::NetGroup_set_replicationStrategy, {string("x")}, string("answered"), "undefined"},
        {pg::mid::NetGroup_close, {}, string("answered"), "undefined"},
    };
    for (const Case& c : cases) {
        answer = c.answered;
        Atom result = undefinedAtom;
        ASSERT_EQ(call(c.member, c.args, &result), 0) << c.member;
        EXPECT_EQ(text(result), c.result) << c.member << " answered " << text(c.answered);
    }

    // The real native without the connection's peer-to-peer side: a post answers null.
    useRealNative();
    Atom result = string("unchanged");
    ASSERT_EQ(call(pg::mid::NetGroup_post, {string("m")}, &result), 0);
    EXPECT_EQ(result, nullStringAtom);
}

TEST_F(NetGroupTest, OnStatusDispatchesAStatusEventOfItsInfoWithUndefinedAsNull)
{
    ASSERT_NE(newGroup(), nullptr);
    std::vector<std::string> heard;
    RecordingFunction* const listener = function("status");
    recordings.recordings[listener].action = [&](Atom event) {
        const Atom info = toplevel->getPublicProperty(event, str("info"));
        heard.push_back(text(toplevel->getPublicProperty(event, str("type"))) + " " +
                        text(toplevel->getPublicProperty(event, str("bubbles"))) + " " +
                        text(toplevel->getPublicProperty(event, str("cancelable"))) + " " +
                        (isNull(info) ? std::string("null") : text(toplevel->getPublicProperty(info, str("code")))));
    };
    ASSERT_TRUE(add(group, "status", listener));
    ScriptObject* const info = toplevel->objectClass()->createInstance();
    toplevel->setPublicProperty(info, str("code"), string("NetGroup.Connect.Success"));
    ASSERT_EQ(call(pg::mid::NetGroup_onStatus, {undefinedAtom}), 0);
    ASSERT_EQ(call(pg::mid::NetGroup_onStatus, {nullObjectAtom}), 0);
    ASSERT_EQ(call(pg::mid::NetGroup_onStatus, {info->atom()}), 0);
    EXPECT_EQ(heard, (std::vector<std::string>{"status false false null", "status false false null",
                                               "status false false NetGroup.Connect.Success"}));
    EXPECT_TRUE(commands.empty());
}

TEST_F(NetGroupTest, TheConstructorRefusesAMissingUnconnectedOrNonPeerToPeerConnection)
{
    useRealNative();
    const std::string specifier = specifierText();
    ScriptObject* const unconnected = construct(pg::cid::NetConnection);
    NetConnectionObject* const toNull = connectedConnection();
    struct Case {
        Atom connection;
        Atom groupspec;
        int32_t error;
        const char* inMessage;
    };
    const Case cases[] = {
        {nullObjectAtom, string(specifier.c_str()), 2007, "connection"},
        {unconnected->atom(), string(specifier.c_str()), 2126, ""},
        {toNull->atom(), string(specifier.c_str()), 2129, specifier.c_str()},
        {toNull->atom(), nullStringAtom, 2129, "Connection to null failed"},
    };
    for (const Case& c : cases) {
        std::string messageText;
        EXPECT_EQ(construct2(c.connection, c.groupspec, &messageText), c.error) << c.error;
        EXPECT_NE(messageText.find(c.inMessage), std::string::npos) << messageText;
    }
}

TEST_F(NetGroupTest, WithoutThePeerToPeerSideEveryOperationAnswersItsDefault)
{
    ASSERT_NE(newGroup(), nullptr);
    useRealNative();
    ASSERT_NE(group->netGroup(), nullptr);
    struct Case {
        uint32_t member;
        std::vector<Atom> args;
        const char* result;
    };
    const std::vector<Case> cases = {
        {pg::mid::NetGroup_post, {string("m")}, "null"},
        {pg::mid::NetGroup_sendToNearest, {string("m"), string("0abc")}, ""},
        {pg::mid::NetGroup_sendToNeighbor, {string("m"), string("nextIncreasing")}, ""},
        {pg::mid::NetGroup_sendToAllNeighbors, {string("m")}, ""},
        {pg::mid::NetGroup_get_receiveMode, {}, ""},
        {pg::mid::NetGroup_set_receiveMode, {string("nearest")}, "undefined"},
        {pg::mid::NetGroup_get_receiveMode, {}, ""},
        {pg::mid::NetGroup_get_estimatedMemberCount, {}, "0"},
        {pg::mid::NetGroup_get_neighborCount, {}, "0"},
        {pg::mid::NetGroup_get_replicationStrategy, {}, ""},
        {pg::mid::NetGroup_addHaveObjects, {number(0), number(9007199254740992.0)}, "undefined"},
        {pg::mid::NetGroup_addNeighbor, {string("peer")}, "false"},
        {pg::mid::NetGroup_addMemberHint, {string("peer")}, "false"},
        {pg::mid::NetGroup_get_localCoverageFrom, {}, ""},
        {pg::mid::NetGroup_get_localCoverageTo, {}, ""},
        {pg::mid::NetGroup_convertPeerIDToGroupAddress, {string("peer")}, ""},
    };
    for (const Case& c : cases) {
        Atom result = undefinedAtom;
        ASSERT_EQ(call(c.member, c.args, &result), 0) << c.member;
        EXPECT_EQ(text(result), c.result) << c.member;
    }

    // info: a NetGroupInfo of eight zeros.
    Atom info = undefinedAtom;
    ASSERT_EQ(call(pg::mid::NetGroup_get_info, {}, &info), 0);
    ASSERT_TRUE(isObject(info));
    const char* const rates[] = {"postingSendDataBytesPerSecond",       "postingSendControlBytesPerSecond",
                                 "postingReceiveDataBytesPerSecond",    "postingReceiveControlBytesPerSecond",
                                 "routingSendBytesPerSecond",           "routingReceiveBytesPerSecond",
                                 "objectReplicationSendBytesPerSecond", "objectReplicationReceiveBytesPerSecond"};
    for (const char* rate : rates)
        EXPECT_EQ(text(toplevel->getPublicProperty(info, str(rate))), "0") << rate;
}

TEST_F(NetGroupTest, AGroupNeverConstructedThrows2154FromInfoAndTheTextsAndAnswersUndefinedOtherwise)
{
    useRealNative();
    ClassClosure* cls = nullptr;
    ASSERT_EQ(asMovie([&] { cls = toplevel->getPlayerClass(pg::cid::NetGroup); }), nullptr);
    group = dynamic_cast<NetGroupObject*>(cls->createInstance(cls->ivtable(), cls->prototypePtr()));
    ASSERT_NE(group, nullptr);
    for (const uint32_t member : {pg::mid::NetGroup_get_info, pg::mid::NetGroup_get_localCoverageFrom,
                                  pg::mid::NetGroup_get_localCoverageTo})
        EXPECT_EQ(call(member), 2154) << member;
    EXPECT_EQ(call(pg::mid::NetGroup_convertPeerIDToGroupAddress, {string("peer")}), 2154);
    Atom result = string("unchanged");
    ASSERT_EQ(call(pg::mid::NetGroup_post, {string("m")}, &result), 0);
    EXPECT_TRUE(isNull(result));
    ASSERT_EQ(call(pg::mid::NetGroup_addNeighbor, {string("p")}, &result), 0);
    EXPECT_EQ(text(result), "false");
}

TEST_F(NetGroupTest, AnOlderEngineObjectWithoutAGroupAnswersEveryOperationWithUndefined)
{
    useRealNative();
    vello::ScriptObject* const plain = player.newScriptObject();
    ASSERT_NE(plain, nullptr);
    for (const uint32_t operation : {groupop::kClose, groupop::kPost, groupop::kGetReceiveMode,
                                     groupop::kGetNeighborCount, groupop::kAddNeighbor, uint32_t(351)}) {
        std::vector<vello::ScriptAtom> values(1);
        values[0].setCString(player, "text", 10);
        vello::ScriptAtom result = callPeerMethod(player, plain, kNetGroupClassNumber, operation, values);
        EXPECT_TRUE(result.isUndefined()) << operation;
        result.release();
        values[0].release();
    }
    EXPECT_EQ(NetGroup::of(plain), nullptr);
}

TEST_F(NetGroupTest, TheSpecifierDecidesBetweenAFailedConnectAndNoStatusWithoutTheBridge)
{
    useRealNative();
    struct Case {
        const char* specifier;
        bool disabled;
        const char* heard;
    };
    const Case cases[] = {
        {"abc", false, "NetGroup.Connect.Failed error group=the group"},
        {"", false, "NetGroup.Connect.Failed error group=the group"},
        {"G", false, "NetGroup.Connect.Failed error group=the group"},
        {"G:0101", false, ""},
        {"g:0101", false, ""},
        {nullptr, false, ""},
        {"abc", true, ""},
        {"G:0101", true, ""},
    };
    for (const Case& c : cases) {
        switches.rtmfpP2PDisable = c.disabled;
        player.testPeerToPeerConfiguration = &switches;
        NetConnectionObject* const connection = connectedConnection();
        std::vector<std::string> heard;
        listen(connection, &heard, {"group"});
        ASSERT_NE(groupOn(connection, c.specifier), nullptr);
        EXPECT_NE(group->netGroup(), nullptr) << "the group exists whatever its specifier";
        serviceFrame();
        serviceFrame();
        std::vector<std::string> expected;
        if (*c.heard)
            expected.push_back(c.heard);
        EXPECT_EQ(heard, expected) << (c.specifier ? c.specifier : "null") << " " << c.disabled;
    }
}

// The records' extra fields.
void fillNeighbor(vello::ConnectionEvent& event, NetGroupTest&)
{
    event.m_neighbor = "0a0b";
    event.m_peer = "peer-one";
}

TEST_F(NetGroupTest, EachGroupRecordIsAStatusEventOfTheGroupWithItsFields)
{
    ASSERT_NE(newGroup(), nullptr);
    useRealNative();
    NetConnectionObject* const connection = dynamic_cast<vello::ScriptNetConnection*>(group->netGroup()->connection())
                                                ? static_cast<ovrik::NetConnection*>(group->netGroup()->connection())
                                                      ->as3Connection()
                                                : nullptr;
    ASSERT_NE(connection, nullptr);
    const std::vector<uint8_t> hello = encode(connection, string("hello"));
    ASSERT_FALSE(hello.empty());
    static std::vector<uint8_t> s_bytes;
    s_bytes = hello;
    std::vector<std::string> heard;
    listen(group, &heard,
           {"neighbor", "peerID", "name", "message", "messageID", "from", "fromLocal", "index", "requestID", "object"});
    queueRecord(connection, vello::rtmfp::kNeighborEvent, "NetGroup.Neighbor.Connect", &fillNeighbor);
    queueRecord(connection, vello::rtmfp::kNeighborEvent, "NetGroup.Neighbor.Disconnect", &fillNeighbor);
    queueRecord(connection, vello::rtmfp::kLocalCoverageEvent, "NetGroup.LocalCoverage.Notify");
    queueRecord(connection, vello::rtmfp::kPublishNoticeEvent, "NetGroup.MulticastStream.PublishNotify",
                [](vello::ConnectionEvent& event, NetGroupTest&) { event.m_name = "live"; });
    queueRecord(connection, vello::rtmfp::kPostingEvent, "NetGroup.Posting.Notify",
                [](vello::ConnectionEvent& event, NetGroupTest&) { event.m_data = s_bytes; });
    queueRecord(connection, vello::rtmfp::kSendToEvent, "NetGroup.SendTo.Notify",
                [](vello::ConnectionEvent& event, NetGroupTest&) {
                    event.m_data = s_bytes;
                    event.m_peer = "0c0d";
                    event.m_fromLocal = true;
                });
    queueRecord(connection, vello::rtmfp::kFetchNoticeEvent, "NetGroup.Replication.Fetch.SendNotify",
                [](vello::ConnectionEvent& event, NetGroupTest&) { event.m_index = 9007199254740992ull; });
    queueRecord(connection, vello::rtmfp::kReplicationRequestEvent, "NetGroup.Replication.Request",
                [](vello::ConnectionEvent& event, NetGroupTest&) {
                    event.m_index = 8;
                    event.m_requestId = 3;
                });
    queueRecord(connection, vello::rtmfp::kFetchResultEvent, "NetGroup.Replication.Fetch.Result",
                [](vello::ConnectionEvent& event, NetGroupTest&) {
                    event.m_index = 8;
                    event.m_data = s_bytes;
                });
    // A record whose group was closed meanwhile names none.
    queueRecord(connection, vello::rtmfp::kLocalCoverageEvent, "NetGroup.Unseen",
                [](vello::ConnectionEvent& event, NetGroupTest&) { event.m_group = nullptr; });
    serviceFrame();
    const std::string id = messageIdOf(hello.data(), hello.size());
    ASSERT_EQ(id.size(), 64u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    const std::string none = " neighbor=undefined peerID=undefined name=undefined message=undefined "
                             "messageID=undefined from=undefined fromLocal=undefined index=undefined "
                             "requestID=undefined object=undefined";
    const auto with = [&](std::string code, std::vector<std::pair<std::string, std::string>> fields) {
        std::string line = code + " status" + none;
        for (const auto& [name, value] : fields) {
            const std::string from = " " + name + "=undefined";
            line.replace(line.find(from), from.size(), " " + name + "=" + value);
        }
        return line;
    };
    const std::vector<std::string> expected = {
        with("NetGroup.Neighbor.Connect", {{"neighbor", "0a0b"}, {"peerID", "peer-one"}}),
        with("NetGroup.Neighbor.Disconnect", {{"neighbor", "0a0b"}, {"peerID", "peer-one"}}),
        with("NetGroup.LocalCoverage.Notify", {}),
        with("NetGroup.MulticastStream.PublishNotify", {{"name", "live"}}),
        with("NetGroup.Posting.Notify", {{"message", "hello"}, {"messageID", id}}),
        with("NetGroup.SendTo.Notify", {{"message", "hello"}, {"from", "0c0d"}, {"fromLocal", "true"}}),
        with("NetGroup.Replication.Fetch.SendNotify", {{"index", "9007199254740992"}}),
        with("NetGroup.Replication.Request", {{"index", "8"}, {"requestID", "3"}}),
        with("NetGroup.Replication.Fetch.Result", {{"index", "8"}, {"object", "hello"}}),
    };
    EXPECT_EQ(heard, expected);
}

TEST_F(NetGroupTest, CloseInsideAStatusHandlerReportsClosedOnlyAtTheNextFrameService)
{
    ASSERT_NE(newGroup(), nullptr);
    useRealNative();
    auto* const core = static_cast<ovrik::NetConnection*>(group->netGroup()->connection());
    NetConnectionObject* const connection = core->as3Connection();
    std::vector<std::string> connectionHeard;
    std::vector<std::string> groupHeard;
    listen(connection, &connectionHeard, {"group"});
    listen(group, &groupHeard, {}, [&] {
        EXPECT_EQ(call(pg::mid::NetGroup_close), 0);
        EXPECT_TRUE(connectionHeard.empty()) << "not inside the handler";
    });
    queueRecord(connection, vello::rtmfp::kLocalCoverageEvent, "NetGroup.LocalCoverage.Notify");
    serviceFrame();
    EXPECT_EQ(groupHeard, (std::vector<std::string>{"NetGroup.LocalCoverage.Notify status"}));
    EXPECT_TRUE(connectionHeard.empty()) << "not in the pass of the handler";
    EXPECT_TRUE(group->netGroup()->closeRequested());
    serviceFrame();
    EXPECT_EQ(connectionHeard, (std::vector<std::string>{"NetGroup.Connect.Closed status group=the group"}));
    EXPECT_FALSE(group->netGroup()->closeRequested());
    serviceFrame();
    EXPECT_EQ(connectionHeard.size(), 1u) << "once";

    // Outside a handler the close reports at once; the group stays on its connection.
    connectionHeard.clear();
    EXPECT_EQ(call(pg::mid::NetGroup_close), 0);
    EXPECT_EQ(connectionHeard, (std::vector<std::string>{"NetGroup.Connect.Closed status group=the group"}));
    EXPECT_NE(group->netGroup(), nullptr);
}

TEST_F(NetGroupTest, TheConnectionsTeardownDeletesItsGroupsAndTheObjectsThenAnswerDefaults)
{
    ASSERT_NE(newGroup(), nullptr);
    useRealNative();
    NetGroupObject* const first = group;
    auto* const core = static_cast<ovrik::NetConnection*>(group->netGroup()->connection());
    NetConnectionObject* const connection = core->as3Connection();
    NetGroupObject* const second = groupOn(connection, specifierText().c_str());
    ASSERT_NE(second->netGroup(), nullptr);
    // Newest first, both on the connection's list.
    ASSERT_EQ(core->groupList(), static_cast<vello::GroupListEntry*>(second->netGroup()));
    EXPECT_EQ(core->groupList()->m_next, static_cast<vello::GroupListEntry*>(first->netGroup()));

    std::vector<std::string> heard;
    listen(connection, &heard, {"group"});
    EXPECT_EQ(callOn(connection, "close", {}), 0);
    for (int i = 0; i < 3; ++i)
        serviceFrame();
    EXPECT_EQ(first->netGroup(), nullptr);
    EXPECT_EQ(second->netGroup(), nullptr);
    for (NetGroupObject* const made : {first, second}) {
        group = made;
        Atom result = string("unchanged");
        ASSERT_EQ(call(pg::mid::NetGroup_post, {string("m")}, &result), 0);
        EXPECT_TRUE(isNull(result));
    }
}

TEST_F(NetGroupTest, TheMessageIdIsTheDigestOfTheBytesIn64LowercaseDigits)
{
    // The digest of no bytes, and of "abc".
    EXPECT_EQ(messageIdOf(nullptr, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(messageIdOf(abc, sizeof abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

std::vector<std::string>* g_hiddenHeard = nullptr;

// An older-engine "onStatus": the code of the info object it is given.
void hiddenOnStatus(vello::Script2Host& host, vello::ScriptObject*, uintptr_t)
{
    vello::NativeCallInfo* const call = host.scriptCalls().nativeCall();
    if (!g_hiddenHeard || !call || call->m_argc < 1 || call->m_argv[0].tag() != vello::ScriptAtom::kObject)
        return;
    auto& player = static_cast<vello::CorePlayer&>(host);
    std::string line;
    for (const char* name : {"code", "level", "index"}) {
        vello::ScriptAtom value;
        player.scriptLookup().getPropertyByName(call->m_argv[0].object(), name, value, 0, nullptr);
        const vello::OwnedCString text(player.scriptConversions().toString(value));
        value.release();
        line += (line.empty() ? "" : " ") + std::string(text ? text.get() : "");
    }
    g_hiddenHeard->push_back(line);
}

TEST_F(NetGroupTest, AGroupWithoutAScriptObjectReportsThroughItsHiddenObjectAndSkipsKindsSevenToNine)
{
    useRealNative();
    NetConnectionObject* const connection = connectedConnection();
    vello::ScriptNetConnection* const core = connection->coreConnection();
    std::vector<std::string> connectionHeard;
    listen(connection, &connectionHeard, {});
    std::vector<std::string> hiddenHeard;
    g_hiddenHeard = &hiddenHeard;

    // One group whose hidden object has "onStatus", one whose has none.
    NetGroup* made[2] = {};
    for (int i = 0; i < 2; ++i) {
        vello::ScriptObject* const hidden = player.newScriptObject();
        ASSERT_NE(hidden, nullptr);
        if (i == 0) {
            vello::ScriptObject* const handler = vello::makeNativeFunction(player, &hiddenOnStatus, 0);
            vello::ScriptAtom key;
            player.scriptNames().makeName(key, "onStatus");
            vello::ScriptAtom value;
            value.setObject(handler);
            hidden->setMember(key, value, 0);
            key.release();
        }
        made[i] = new NetGroup(player, *core);
        made[i]->attach(hidden);
        NetGroup::add(*core, made[i]);
        hidden->setType(kNetGroupObjectKind);
        EXPECT_EQ(NetGroup::of(hidden), made[i]);
        EXPECT_EQ(made[i]->scriptObject(), nullptr);
    }
    for (const int32_t kind : {vello::rtmfp::kNeighborEvent, vello::rtmfp::kLocalCoverageEvent,
                               vello::rtmfp::kPublishNoticeEvent, vello::rtmfp::kFetchNoticeEvent}) {
        auto event = std::make_unique<vello::ConnectionEvent>();
        event->m_kind = kind;
        event->m_code = "kind " + std::to_string(kind);
        event->m_index = 5;
        event->m_group = static_cast<vello::rtmfp::NetGroupEventTarget*>(made[0]);
        core->queueEvent(std::move(event));
    }
    serviceFrame();
    EXPECT_EQ(hiddenHeard, (std::vector<std::string>{"kind 0 status 5"})) << "kinds 7 to 9 need a script object";

    // An error: the handler takes it; without one it goes to the connection.
    hiddenHeard.clear();
    for (NetGroup* group : made) {
        EXPECT_EQ(asMovie([&] {
                      group->sendStatus("NetGroup.Test.Failed", "error", nullptr, nullptr, nullptr, nullptr, 0,
                                        nullptr);
                      group->sendStatus("NetGroup.Test.Notice", "status", nullptr, nullptr, nullptr, nullptr, 0,
                                        nullptr);
                  }),
                  nullptr);
    }
    EXPECT_EQ(hiddenHeard, (std::vector<std::string>{"NetGroup.Test.Failed error undefined",
                                                     "NetGroup.Test.Notice status undefined"}));
    EXPECT_EQ(connectionHeard, (std::vector<std::string>{"NetGroup.Test.Failed error"}));
    g_hiddenHeard = nullptr;
}

TEST_F(NetGroupTest, UnlinkRemovesOnlyTheEntryItFindsAndTheHiddenObjectsEndTakesTheGroupOff)
{
    NetConnectionObject* const connection = connectedConnection();
    vello::ScriptNetConnection* const core = connection->coreConnection();
    NetGroup first(player, *core);
    NetGroup second(player, *core);
    NetGroup third(player, *core);
    vello::GroupListEntry* head = nullptr;
    for (NetGroup* group : {&third, &second, &first}) {
        group->m_next = head;
        head = group;
    }
    const auto order = [&] {
        std::vector<vello::GroupListEntry*> entries;
        for (vello::GroupListEntry* entry = head; entry; entry = entry->m_next)
            entries.push_back(entry);
        return entries;
    };
    EXPECT_TRUE(NetGroup::unlink(head, &second));
    EXPECT_EQ(second.m_next, nullptr);
    EXPECT_EQ(order(), (std::vector<vello::GroupListEntry*>{&first, &third}));
    EXPECT_FALSE(NetGroup::unlink(head, &second)) << "no longer there";
    EXPECT_TRUE(NetGroup::unlink(head, &first));
    EXPECT_TRUE(NetGroup::unlink(head, &third));
    EXPECT_EQ(head, nullptr);
    EXPECT_FALSE(NetGroup::unlink(head, &third));
    for (NetGroup* group : {&first, &second, &third})
        group->close();

    // The hidden object's end: its group leaves, goes off the list and is deleted, and the
    // object carries no group any more.
    useRealNative();
    NetGroupObject* const made = groupOn(connection, specifierText().c_str());
    NetGroup* const group = made->netGroup();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(core->groupList(), static_cast<vello::GroupListEntry*>(group));
    std::vector<std::string> heard;
    listen(connection, &heard, {"group"});
    vello::ScriptObject* const hidden = made->peer();
    EXPECT_EQ(asMovie([&] { NetGroup::onHiddenObjectDestroyed(reinterpret_cast<uintptr_t>(group)); }), nullptr);
    EXPECT_EQ(core->groupList(), nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"NetGroup.Connect.Closed status group=the group"}));
    EXPECT_EQ(made->netGroup(), nullptr);
    EXPECT_EQ(hidden->type(), 0);
    EXPECT_EQ(hidden->nativeRecord()->m_nativeKind, 0);
    EXPECT_EQ(hidden->nativeRecord()->m_nativeDestructor, nullptr);
    EXPECT_EQ(hidden->nativeRecord()->m_nativeData, 0u);
    NetGroup::onHiddenObjectDestroyed(0);
}

TEST_F(NetGroupTest, AReplyReachesTheResponderResultOrStatusFunction)
{
    ASSERT_NE(newGroup(), nullptr);
    auto* const plus = dynamic_cast<NetGroupPlus*>(group->netGroup());
    ASSERT_NE(plus, nullptr);
    EXPECT_EQ(plus->scriptObject(), group);
    std::vector<std::string> heard;
    RecordingFunction* const onResult = function("result");
    RecordingFunction* const onStatus = function("status");
    recordings.recordings[onResult].action = [&](Atom value) { heard.push_back("result " + text(value)); };
    recordings.recordings[onStatus].action = [&](Atom value) { heard.push_back("status " + text(value)); };
    ScriptObject* const responder = constructWith(pg::cid::Responder, "oo", onResult, onStatus);
    ASSERT_NE(responder, nullptr);
    vello::ScriptObject* const shell = player.newScriptObject();
    shell->setAs3Peer(responder);
    vello::ScriptObject* const other = player.newScriptObject();
    vello::ScriptAtom value;
    value.setCString(player, "the answer", 10);
    bool answers[3] = {};
    EXPECT_EQ(asMovie([&] {
                  answers[0] = plus->deliverReply(true, shell, value);
                  answers[1] = plus->deliverReply(false, shell, value);
                  answers[2] = plus->deliverReply(true, other, value);
              }),
              nullptr);
    value.release();
    EXPECT_EQ(heard, (std::vector<std::string>{"result the answer", "status the answer"}));
    EXPECT_FALSE(answers[2]) << "not a responder";
}

TEST_F(NetGroupTest, OperationsMeet2126OnceTheConnectionIsNotConnectedButCloseStillRuns)
{
    ASSERT_NE(newGroup(), nullptr);
    useRealNative();
    vello::ScriptNetConnection* const core = group->netGroup()->connection();
    const auto setConnected = [&](bool connected) {
        vello::ScriptAtom key;
        player.scriptNames().makeName(key, "isConnected");
        vello::ScriptAtom flag;
        flag.setBoolean(connected);
        core->scriptObject()->setMember(key, flag, vello::ScriptObject::kSetForce | 7);
        key.release();
    };
    setConnected(false);
    for (const uint32_t member :
         {pg::mid::NetGroup_post, pg::mid::NetGroup_get_receiveMode, pg::mid::NetGroup_get_neighborCount,
          pg::mid::NetGroup_get_localCoverageFrom, pg::mid::NetGroup_get_localCoverageTo}) {
        const std::vector<Atom> args =
            member == pg::mid::NetGroup_post ? std::vector<Atom>{string("m")} : std::vector<Atom>{};
        EXPECT_EQ(call(member, args), 2126) << member;
    }
    EXPECT_EQ(call(pg::mid::NetGroup_convertPeerIDToGroupAddress, {string("p")}), 2126);
    EXPECT_EQ(call(pg::mid::NetGroup_get_info), 0) << "info checks only the hidden object";
    EXPECT_EQ(call(pg::mid::NetGroup_close), 0);
    setConnected(true);
    Atom result = undefinedAtom;
    // Numbers without an operation answer undefined.
    for (const int32_t operation : {351, 352, 400}) {
        ASSERT_EQ(call(pg::mid::NetGroup_invoke, {makeIntAtom(operation)}, &result), 0);
        EXPECT_EQ(result, undefinedAtom) << operation;
    }
}

} // namespace
} // namespace ovrik::test
