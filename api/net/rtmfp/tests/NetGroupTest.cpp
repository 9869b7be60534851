// vello.net.NetGroup as a script sees it, made through its factory over a NetConnection
// and a GroupSpecifier's text: the native instance and class with the command numbers,
// its members by their public names, the interface calls of an event dispatcher, and
// every compiled member's command with its arguments as the recorder that stands in for
// the group's command set receives them through the shared `invoke`; the replication
// range checks, the results converted from what the command answers, `onStatus` and the
// natives that wait for the group.
#include "testsupport/PlayerApiTest.h"

#include "api/net/rtmfp/NetGroupObject.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/MachineTypes.h"
#include "vm/exec/glue/Aot.h"

#include <cstdint>
#include <iterator>
#include <limits>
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

class NetGroupTest : public PlayerApiTest {
protected:
    NetGroupTest()
    {
        player.version().setRootSwfVersion(10);
        player.version().setCurrentSwfVersion(10);
        NetGroupObject::setCommandRecorder(&NetGroupTest::record, this);
    }
    ~NetGroupTest() override { NetGroupObject::setCommandRecorder(nullptr, nullptr); }

    static Atom record(void* context, NetGroupObject* group, uint32_t command, const Atom* args, uint32_t count)
    {
        auto* const self = static_cast<NetGroupTest*>(context);
        EXPECT_EQ(group, self->group);
        Command received{command, {}};
        for (uint32_t i = 0; i < count; ++i)
            received.arguments.push_back(self->message && args[i] == self->message->atom() ? "the message"
                                                                                          : self->text(args[i]));
        self->commands.push_back(received);
        return self->answer;
    }

    NetGroupObject* newGroup()
    {
        ScriptObject* const connection = construct(pg::cid::NetConnection);
        ScriptObject* const specifier = constructWith(pg::cid::GroupSpecifier, "S", str("abc"));
        Atom groupspec = undefinedAtom;
        EXPECT_EQ(asMovie([&] { groupspec = callMethod(pg::mid::GroupSpecifier_toString, specifier); }), nullptr);
        group = dynamic_cast<NetGroupObject*>(constructWith(pg::cid::NetGroup, "oa", connection, groupspec));
        return group;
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
    Atom number(double value) { return core.doubleToAtom(value); }
    Atom string(const char* value) { return stringAtom(str(value)); }

    NetGroupObject* group = nullptr;
    ScriptObject* message = nullptr;
    std::vector<Command> commands;
    Atom answer = undefinedAtom;
};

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

    // Without a recorder the stand-in answers undefined: a post answers null.
    NetGroupObject::setCommandRecorder(nullptr, nullptr);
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

TEST_F(NetGroupTest, TheNativesWaitingForTheGroupAnswerNullAndEmptyTexts)
{
    ASSERT_NE(newGroup(), nullptr);
    Atom result = undefinedAtom;
    ASSERT_EQ(call(pg::mid::NetGroup_get_info, {}, &result), 0);
    EXPECT_TRUE(isNull(result));
    for (const uint32_t member : {pg::mid::NetGroup_get_localCoverageFrom, pg::mid::NetGroup_get_localCoverageTo}) {
        ASSERT_EQ(call(member, {}, &result), 0);
        EXPECT_EQ(text(result), "") << member;
    }
    ASSERT_EQ(call(pg::mid::NetGroup_convertPeerIDToGroupAddress, {string("peer")}, &result), 0);
    EXPECT_EQ(text(result), "");
    EXPECT_TRUE(commands.empty()) << "none of them is a command";
}

} // namespace
} // namespace ovrik::test
