// vello.net.NetGroup end to end, headless: two peer-to-peer NetConnections of one
// player to the test rtmfp server on 127.0.0.1, a NetGroup of one specifier on each,
// the frames' service pass delivering what the groups report. The join, neighbours
// connecting both ways, postings with their message ids, routed messages, the object
// replication's fetch, request and result, the receive mode read back, info, and a close
// asked inside a status handler reported only at the next frame service; and on one
// established connection, the specifier test and the switch that disables peer-to-peer
// groups deciding whether a group joins and what it reports.
#include "testsupport/PlayerApiTest.h"
#include "testsupport/RtmfpTestServer.h"

#include "api/net/NetConnectionObject.h"
#include "api/net/rtmfp/NetGroup.h"
#include "api/net/rtmfp/NetGroupObject.h"

#include "net/rtmfp/platform/RTMFPAPIAdapter.h"
#include "player/host/CoreGlobals.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "net/rtmp/PeerTransport.h"
#include "platform/UdpSocket.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ovrik::test {
namespace {

std::unique_ptr<platform::UdpSocket> makeLoopbackSocket()
{
    return std::make_unique<platform::UdpSocket>(platform::UdpSocket::kLoopback);
}

class NetGroupServerTest : public PlayerApiTest {
protected:
    NetGroupServerTest()
    {
        player.version().setRootSwfVersion(10);
        player.version().setCurrentSwfVersion(10);
        player.security().setCurrentContext(&context);
        vello::NetConnectionIO::setDefaultVpadSocketFactory(&makeLoopbackSocket);
        vello::rtmfp::installRTMFPConnections(vello::rtmfp::RTMFPSettings{});
    }
    ~NetGroupServerTest() override
    {
        for (auto& [listener, recording] : recordings.recordings)
            recording.action = nullptr;
        if (player.services().m_rtmpConnections) {
            player.services().m_rtmpConnections->shutdown();
            player.services().m_rtmpConnections.reset();
        }
        vello::installPeerTransportFactory(nullptr);
        vello::NetConnectionIO::setDefaultVpadSocketFactory(nullptr);
        player.security().setCurrentContext(nullptr);
    }

    std::string text(Atom value)
    {
        if (value == undefinedAtom)
            return "undefined";
        if (isNull(value))
            return "null";
        for (size_t i = 0; i < groups.size(); ++i)
            if (value == groups[i]->atom())
                return "group" + std::to_string(i + 1);
        const Utf8StringHolder held(core.atomToString(value));
        return std::string(held.c_str(), size_t(held.length()));
    }
    Atom string(const char* value) { return stringAtom(core.newStringUTF8(value)); }
    Atom number(double value) { return core.doubleToAtom(value); }
    Atom get(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr) << name;
        return value;
    }
    int32_t set(ScriptObject* object, const char* name, Atom value)
    {
        return errorIdOf(asMovie([&] { toplevel->setPublicProperty(object, str(name), value); }));
    }
    Atom callOn(ScriptObject* object, const char* name, std::vector<Atom> args = {})
    {
        Atom answer = undefinedAtom;
        EXPECT_EQ(errorIdOf(asMovie([&] {
                      const Atom method = toplevel->getPublicProperty(object->atom(), str(name));
                      args.insert(args.begin(), object->atom());
                      Gelmo::GCRoot root(gc(), args.data(), args.size() * sizeof(Atom));
                      answer = atomPtr<ScriptObject>(method)->call(int32_t(args.size() - 1), args.data());
                  })),
                  0)
            << name;
        return answer;
    }
    // Frames until `done` holds, for at most 10 seconds.
    bool frames(const std::function<bool()>& done)
    {
        for (int i = 0; i < 1000; ++i) {
            EXPECT_EQ(asMovie([&] { vello::PlayerNetConnections::of(player).serviceFrame(); }), nullptr);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Every "netStatus" event of `target` as "code level field=value ...".
    void listen(EventDispatcherObject* target, std::vector<std::string>* heard, std::vector<std::string> fields,
                std::function<void(const std::string&, Atom info)> then = nullptr)
    {
        RecordingFunction* const listener = function("netStatus");
        recordings.recordings[listener].action = [this, heard, fields, then](Atom event) {
            const Atom info = toplevel->getPublicProperty(event, str("info"));
            const std::string code = text(toplevel->getPublicProperty(info, str("code")));
            std::string line = code + " " + text(toplevel->getPublicProperty(info, str("level")));
            for (const std::string& field : fields) {
                const Atom value = toplevel->getPublicProperty(info, str(field.c_str()));
                if (value != undefinedAtom)
                    line += " " + field + "=" + text(value);
            }
            heard->push_back(line);
            if (then)
                then(code, info);
        };
        ASSERT_TRUE(add(target, "netStatus", listener));
    }
    static bool has(const std::vector<std::string>& heard, const std::string& line)
    {
        return std::find(heard.begin(), heard.end(), line) != heard.end();
    }
    static bool hasCode(const std::vector<std::string>& heard, const std::string& code)
    {
        return std::any_of(heard.begin(), heard.end(),
                           [&](const std::string& line) { return line.rfind(code + " ", 0) == 0; });
    }
    NetConnectionObject* connectTo(vello::test::RtmfpTestServer& server)
    {
        auto* const made = dynamic_cast<NetConnectionObject*>(construct(pg::cid::NetConnection));
        auto heard = std::make_shared<std::vector<std::string>>();
        connectHeard.push_back(heard);
        listen(made, heard.get(), {});
        // The test server answers in AMF0.
        EXPECT_EQ(set(made, "objectEncoding", makeIntAtom(0)), 0);
        callOn(made, "connect", {string(server.uri().c_str())});
        EXPECT_TRUE(frames([&] { return made->coreConnection() && isRtmfpEstablished(made->coreConnection()); }))
            << "the connection establishes: " << server.uri() << " " << testing::PrintToString(*heard);
        return made;
    }
    std::string specifier()
    {
        ScriptObject* const made = constructWith(pg::cid::GroupSpecifier, "S", str("the test group"));
        for (const char* option :
             {"serverChannelEnabled", "postingEnabled", "routingEnabled", "objectReplicationEnabled"})
            EXPECT_EQ(set(made, option, trueAtom), 0) << option;
        return text(callOn(made, "groupspecWithAuthorizations"));
    }
    NetGroupObject* newGroup(NetConnectionObject* connection, const std::string& groupspec)
    {
        NetGroupObject* made = nullptr;
        EXPECT_EQ(errorIdOf(asMovie([&] {
                      Atom argv[] = {nullObjectAtom, connection->atom(), string(groupspec.c_str())};
                      made = dynamic_cast<NetGroupObject*>(
                          atomPtr<ScriptObject>(toplevel->getPlayerClass(pg::cid::NetGroup)->construct(2, argv)));
                  })),
                  0);
        if (made)
            groups.push_back(made);
        return made;
    }

    std::vector<NetGroupObject*> groups;
    std::vector<std::shared_ptr<std::vector<std::string>>> connectHeard;
};

TEST_F(NetGroupServerTest, TwoConnectionsOfOnePlayerMeetPostRouteAndReplicateInOneGroup)
{
    vello::test::RtmfpTestServer server;
    ASSERT_NE(server.port(), 0);
    NetConnectionObject* const first = connectTo(server);
    NetConnectionObject* const second = connectTo(server);
    const std::string firstId = text(get(first, "nearID"));
    const std::string secondId = text(get(second, "nearID"));
    ASSERT_EQ(firstId.size(), 64u);
    ASSERT_EQ(secondId.size(), 64u);
    std::vector<std::string> firstConnection;
    std::vector<std::string> secondConnection;
    listen(first, &firstConnection, {"group"});
    listen(second, &secondConnection, {"group"});

    const std::string groupspec = specifier();
    NetGroupObject* const one = newGroup(first, groupspec);
    NetGroupObject* const two = newGroup(second, groupspec);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    ASSERT_TRUE(frames([&] {
        return has(firstConnection, "NetGroup.Connect.Success status group=group1") &&
               has(secondConnection, "NetGroup.Connect.Success status group=group2");
    })) << testing::PrintToString(firstConnection) << testing::PrintToString(secondConnection);

    std::vector<std::string> heardOne;
    std::vector<std::string> heardTwo;
    const std::vector<std::string> fields = {"neighbor", "peerID", "message", "messageID", "from", "fromLocal",
                                             "index",    "requestID", "object"};
    // The first group holds the objects it is asked for and answers each request.
    listen(one, &heardOne, fields, [&](const std::string& code, Atom info) {
        if (code != "NetGroup.Replication.Request")
            return;
        const Atom id = toplevel->getPublicProperty(info, str("requestID"));
        const std::string object = "object " + text(toplevel->getPublicProperty(info, str("index")));
        callOn(one, "writeRequestedObject", {id, string(object.c_str())});
    });
    listen(two, &heardTwo, fields);

    // Neighbours both ways, each naming the other's peer ID and group address.
    EXPECT_EQ(text(callOn(one, "addNeighbor", {string(secondId.c_str())})), "true");
    const std::string secondAddress = text(callOn(one, "convertPeerIDToGroupAddress", {string(secondId.c_str())}));
    const std::string firstAddress = text(callOn(two, "convertPeerIDToGroupAddress", {string(firstId.c_str())}));
    ASSERT_EQ(secondAddress.size(), 64u);
    ASSERT_EQ(firstAddress.size(), 64u);
    ASSERT_TRUE(frames([&] {
        return hasCode(heardOne, "NetGroup.Neighbor.Connect") && hasCode(heardTwo, "NetGroup.Neighbor.Connect");
    }));
    EXPECT_TRUE(has(heardOne, "NetGroup.Neighbor.Connect status neighbor=" + secondAddress + " peerID=" + secondId));
    EXPECT_TRUE(has(heardTwo, "NetGroup.Neighbor.Connect status neighbor=" + firstAddress + " peerID=" + firstId));
    EXPECT_EQ(text(get(one, "neighborCount")), "1");

    // A posting: the same id twice, the other member's notice with the message and it.
    const std::string id = text(callOn(one, "post", {string("hello, group")}));
    EXPECT_EQ(text(callOn(one, "post", {string("hello, group")})), id);
    ASSERT_EQ(id.size(), 64u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    ASSERT_TRUE(frames([&] { return hasCode(heardTwo, "NetGroup.Posting.Notify"); }));
    EXPECT_TRUE(has(heardTwo, "NetGroup.Posting.Notify status message=hello, group messageID=" + id))
        << testing::PrintToString(heardTwo);

    // An object travels in the connection's encoding and arrives with its members.
    std::string objectText;
    std::vector<std::string> objectHeard;
    listen(two, &objectHeard, {}, [&](const std::string& code, Atom info) {
        const Atom message = toplevel->getPublicProperty(info, str("message"));
        if (code == "NetGroup.Posting.Notify" && isObject(message))
            objectText = text(toplevel->getPublicProperty(message, str("text"))) + " " +
                         text(toplevel->getPublicProperty(message, str("count")));
    });
    ScriptObject* const posted = toplevel->objectClass()->createInstance();
    EXPECT_EQ(set(posted, "text", string("an object")), 0);
    EXPECT_EQ(set(posted, "count", makeIntAtom(3)), 0);
    EXPECT_EQ(text(callOn(one, "post", {posted->atom()})).size(), 64u);
    ASSERT_TRUE(frames([&] { return !objectText.empty(); }));
    EXPECT_EQ(objectText, "an object 3");

    // Routed messages: to all neighbours, and to the member nearest an address.
    EXPECT_EQ(text(callOn(two, "sendToAllNeighbors", {string("to all")})), "sent");
    EXPECT_EQ(text(callOn(two, "sendToNearest", {string("to the nearest"), string(firstAddress.c_str())})), "sent");
    ASSERT_TRUE(frames([&] {
        return std::count_if(heardOne.begin(), heardOne.end(), [](const std::string& line) {
                   return line.rfind("NetGroup.SendTo.Notify ", 0) == 0;
               }) >= 2;
    })) << testing::PrintToString(heardOne);
    // Both from the second member's group address, neither from the receiver itself.
    for (const char* message : {"to all", "to the nearest"}) {
        EXPECT_TRUE(has(heardOne, std::string("NetGroup.SendTo.Notify status message=") + message +
                                      " from=" + secondAddress + " fromLocal=false"))
            << message << " " << testing::PrintToString(heardOne);
    }

    // Replication: the first holds 0 to 2, the second wants 1 to 2.
    callOn(one, "addHaveObjects", {number(0), number(2)});
    callOn(two, "addWantObjects", {number(1), number(2)});
    ASSERT_TRUE(frames([&] {
        return has(heardTwo, "NetGroup.Replication.Fetch.Result status index=1 object=object 1") &&
               has(heardTwo, "NetGroup.Replication.Fetch.Result status index=2 object=object 2");
    })) << testing::PrintToString(heardOne) << testing::PrintToString(heardTwo);
    EXPECT_TRUE(has(heardTwo, "NetGroup.Replication.Fetch.SendNotify status index=1"));
    EXPECT_TRUE(std::any_of(heardOne.begin(), heardOne.end(), [](const std::string& line) {
        return line.rfind("NetGroup.Replication.Request status index=1 requestID=", 0) == 0;
    })) << testing::PrintToString(heardOne);

    // The receive mode read back; a number is not a mode and changes nothing.
    EXPECT_EQ(set(one, "receiveMode", string("nearest")), 0);
    EXPECT_EQ(text(get(one, "receiveMode")), "nearest");
    EXPECT_EQ(errorIdOf(asMovie([&] {
                  Atom argv[] = {one->atom(), makeIntAtom(348), number(5)};
                  one->vtable()->methodEnv(pg::disp::NetGroup_invoke - 1)->invokeAtoms(2, argv);
              })),
              0);
    EXPECT_EQ(text(get(one, "receiveMode")), "nearest");

    // info: eight Numbers over the bridge.
    const Atom info = get(one, "info");
    ASSERT_TRUE(isObject(info));
    EXPECT_NE(text(get(atomPtr<ScriptObject>(info), "postingSendDataBytesPerSecond")), "undefined");

    // A close inside the second group's handler: Closed only at the next frame service.
    bool closedInHandler = false;
    std::vector<std::string> lastHeard;
    listen(two, &lastHeard, {}, [&](const std::string& code, Atom) {
        if (code != "NetGroup.Posting.Notify" || closedInHandler)
            return;
        closedInHandler = true;
        callOn(two, "close");
        EXPECT_FALSE(hasCode(secondConnection, "NetGroup.Connect.Closed")) << "not inside the handler";
    });
    callOn(one, "post", {string("goodbye")});
    ASSERT_TRUE(frames([&] { return closedInHandler; }));
    EXPECT_FALSE(hasCode(secondConnection, "NetGroup.Connect.Closed")) << "not in the handler's pass";
    ASSERT_TRUE(frames([&] { return hasCode(secondConnection, "NetGroup.Connect.Closed"); }));
    EXPECT_TRUE(has(secondConnection, "NetGroup.Connect.Closed status group=group2"));
    EXPECT_EQ(text(get(two, "neighborCount")), "0") << "the group was left";
}

TEST_F(NetGroupServerTest, OnAnEstablishedConnectionTheSwitchAndTheSpecifierDecideTheJoin)
{
    vello::test::RtmfpTestServer server;
    ASSERT_NE(server.port(), 0);
    NetConnectionObject* const connection = connectTo(server);
    std::vector<std::string> heard;
    listen(connection, &heard, {"group"});
    const std::string groupspec = specifier();
    vello::CoreGlobals switches;
    struct Case {
        std::string specifier;
        bool disabled;
        const char* code;
    };
    const Case cases[] = {
        {"abc", false, "NetGroup.Connect.Failed error"},
        {groupspec, true, nullptr},
        {groupspec, false, "NetGroup.Connect.Success status"},
    };
    for (const Case& c : cases) {
        switches.rtmfpP2PDisable = c.disabled;
        player.testPeerToPeerConfiguration = &switches;
        heard.clear();
        NetGroupObject* const made = newGroup(connection, c.specifier);
        ASSERT_NE(made, nullptr);
        const std::string expected =
            c.code ? std::string(c.code) + " group=group" + std::to_string(groups.size()) : std::string();
        if (c.code) {
            EXPECT_TRUE(frames([&] { return has(heard, expected); })) << testing::PrintToString(heard);
        }
        // A few more frames: nothing else arrives.
        for (int i = 0; i < 20; ++i)
            frames([] { return true; });
        EXPECT_EQ(heard, c.code ? std::vector<std::string>{expected} : std::vector<std::string>{})
            << c.specifier << " " << c.disabled;
        const bool joins = c.code && std::strcmp(c.code, "NetGroup.Connect.Success status") == 0;
        EXPECT_EQ(made->netGroup()->joinedGroup() != nullptr, joins) << c.specifier;
    }
    player.testPeerToPeerConfiguration = nullptr;
}

} // namespace
} // namespace ovrik::test
