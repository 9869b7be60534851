// The older engine's NetConnection driven through native 2100 from C++ as scripts would
// call it, with native functions of the test as "onStatus": the connect URL's forms for
// movies from http and file URLs, the status events and their order, close inside a
// handler, and the connect command read back with the AMF0 reader. Every carrier
// attempt goes to a hook that fails it, so nothing leaves the machine.
#include "net/rtmp/NetConnectionNatives.h"

#include "net/amf/ScriptVariableParser.h"
#include "net/rtmp/NetConnectionIO.h"
#include "platform/UdpSocket.h"
#include "net/rtmp/tests/ConnectionTestSupport.h"
#include "player/core/CString.h"
#include "player/core/tests/ScriptTestPlayer.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptLookup.h"
#include "player/script2/ScriptServices.h"
#include "testsupport/SecurityContexts.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vello;

namespace {

enum : uint32_t { kConnect = 0, kClose = 1, kConnectedProxyType = 4, kProtocol = 6, kNearId = 7, kNearNonce = 9,
                  kConstructor = 200 };

bool failEveryAttempt(NetConnectionIO&, const char*, int, int, bool, bool)
{
    return false;
}

std::unique_ptr<platform::UdpSocket> makeLoopbackSocket()
{
    return std::make_unique<platform::UdpSocket>(platform::UdpSocket::kLoopback);
}

struct Heard {
    std::vector<std::string> codes;
    // Close the connection from inside the handler.
    bool closeInHandler = false;
    uint32_t closeResultCount = 0;
};
Heard* g_heard = nullptr;

class NetConnectionNativesTest : public test::ProcessHeapTest {
protected:
    NetConnectionNativesTest()
        : gc(std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3))
        , player(std::make_unique<test::ScriptTestPlayer>(gc.get()))
        , contexts(std::make_unique<test::TestSecurityContexts>(*player))
        , root(std::make_unique<Gelmo::GCRoot>(gc.get(), objects, sizeof objects))
    {
        NetConnectionIO::setDefaultAttemptHook(&failEveryAttempt);
        // Proxy discovery asks on the loopback interface only, never the network's.
        NetConnectionIO::setDefaultVpadSocketFactory(&makeLoopbackSocket);
        g_heard = &heard;
    }
    ~NetConnectionNativesTest() override
    {
        if (player->services().m_rtmpConnections) {
            player->services().m_rtmpConnections->shutdown();
            player->services().m_rtmpConnections.reset();
        }
        g_heard = nullptr;
        NetConnectionIO::setDefaultAttemptHook(nullptr);
        NetConnectionIO::setDefaultVpadSocketFactory(nullptr);
        root.reset();
        contexts.reset();
        player.reset();
        gc.reset();
    }

    static void onStatus(Script2Host& host, ScriptObject* self, uintptr_t)
    {
        NativeCallInfo* const call = host.scriptCalls().nativeCall();
        if (!g_heard || !call || call->m_argc < 1 || call->m_argv[0].tag() != ScriptAtom::kObject)
            return;
        auto& player = static_cast<CorePlayer&>(host);
        ScriptAtom code;
        player.scriptLookup().getPropertyByName(call->m_argv[0].object(), "code", code, 0, nullptr);
        const OwnedCString text(player.scriptConversions().toString(code));
        code.release();
        g_heard->codes.push_back(text ? text.get() : "");
        if (g_heard->closeInHandler && self) {
            NativeCallInfo close;
            close.m_player = &host;
            close.m_this = ScriptAtom::fromWord(uintptr_t(self) | ScriptAtom::kObject);
            close.m_index = kClose;
            netConnectionNativeDispatch(&close);
        }
    }

    ScriptAtom text(const char* value)
    {
        ScriptAtom atom;
        atom.setCString(*player, value, 10);
        return atom;
    }
    // A constructed NetConnection object of a movie from `url` with the test's onStatus.
    ScriptObject* newConnection(const char* url)
    {
        ScriptObject* const object = ScriptObject::create(*player, 8);
        object->setSecurityContext(contexts->forUrl(url, 10));
        Gelmo::RCObject::incrementRefOf(object);
        objects[count++] = object;
        ScriptAtom self = ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
        call(object, kConstructor, {self}, true);
        ScriptAtom key;
        player->scriptNames().makeName(key, "onStatus");
        object->setMember(key, ScriptAtom::fromWord(uintptr_t(makeNativeFunction(*player, &onStatus, 0))
                                                    | ScriptAtom::kObject));
        key.release();
        return object;
    }
    ScriptAtom call(ScriptObject* object, uint32_t index, std::vector<ScriptAtom> arguments, bool construct = false)
    {
        NativeCallInfo info;
        info.m_player = player.get();
        info.m_argc = int32_t(arguments.size());
        info.m_argv = arguments.data();
        info.m_construct = construct ? 1 : 0;
        info.m_this = ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
        info.m_index = index;
        netConnectionNativeDispatch(&info);
        return info.m_result;
    }
    std::string result(ScriptObject* object, uint32_t index, std::vector<ScriptAtom> arguments = {})
    {
        ScriptAtom value = call(object, index, std::move(arguments));
        if (value.isUndefined())
            return "undefined";
        const OwnedCString out(player->scriptConversions().toString(value));
        value.release();
        return out ? out.get() : "";
    }
    std::string member(ScriptObject* object, const char* name)
    {
        ScriptAtom value;
        if (!player->scriptLookup().getPropertyByName(object, name, value, 0, nullptr))
            return "(none)";
        if (value.isUndefined())
            return "undefined";
        const OwnedCString out(player->scriptConversions().toString(value));
        value.release();
        return out ? out.get() : "";
    }
    ScriptNetConnection* connectionOf()
    {
        PlayerNetConnections* const list = PlayerNetConnections::find(*player);
        return list && !list->connections().empty() ? list->connections().back() : nullptr;
    }
    // The connect command's values read back: its name, transaction, and the command
    // object's members as text; then the extra arguments.
    std::map<std::string, std::string> readCommand(const QKMessage& message, std::vector<std::string>& values)
    {
        QKScriptVariableParser reader(message.payload(), int32_t(message.dataSize()), *player, false);
        std::map<std::string, std::string> members;
        while (reader.position() < reader.size() && !reader.error()) {
            ScriptVariable value;
            reader.readValue(value, false);
            if (reader.error())
                break;
            const ScriptAtom plain = value.m_value.unboxed();
            if (plain.tag() == ScriptAtom::kObject && plain.object() && members.empty()) {
                for (const char* name : {"app", "velloVer", "swfUrl", "qkUrl", "vpad", "capabilities", "audioCodecs",
                                         "videoCodecs", "videoFunction", "pageUrl", "objectEncoding"})
                    members[name] = member(plain.object(), name);
                continue;
            }
            const OwnedCString out(player->scriptConversions().toString(plain));
            values.push_back(out ? out.get() : "");
        }
        reader.releaseReferences();
        return members;
    }

    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<test::ScriptTestPlayer> player;
    std::unique_ptr<test::TestSecurityContexts> contexts;
    ScriptObject* objects[32] = {};
    size_t count = 0;
    std::unique_ptr<Gelmo::GCRoot> root;
    Heard heard;
};

TEST_F(NetConnectionNativesTest, ANewConnectionObjectIsNotConnectedAndCarriesTheContentType)
{
    ScriptObject* const object = newConnection("http://h.example/movie.swf");
    EXPECT_EQ(member(object, "isConnected"), "false");
    EXPECT_EQ(member(object, "contentType"), "application/x-vcs");
    EXPECT_EQ(result(object, kClose), "undefined") << "close without a connection does nothing";
    EXPECT_EQ(result(object, kProtocol), "undefined");
}

TEST_F(NetConnectionNativesTest, ConnectUrlsResolveAgainstTheMovie)
{
    struct Case {
        const char* movie;
        const char* url;
        int api;
        std::string result;
        std::string resolved; // empty: no connection
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {"http://h.example/m.swf", "rtmp:/live", 668, "true", "rtmp://h.example/live", {}},
        {"http://h.example/m.swf", "rtmp::1936/live", 668, "true", "rtmp://h.example:1936/live", {}},
        {"http://h.example/m.swf", "rtmp:live", 668, "false", "", {"NetConnection.Connect.Failed"}},
        {"file:///tmp/m.swf", "rtmp:/live", 668, "true", "rtmp://localhost/live", {}},
        {"http://h.example/m.swf", "rtmp://other.example/app", 668, "true", "rtmp://other.example/app", {}},
        {"http://h.example/m.swf", "asfunction:f", 668, "false", "", {"NetConnection.Connect.Failed"}},
        {"http://h.example/m.swf", "rtmpe://h.example/app", 668, "false", "", {"NetConnection.Connect.Failed"}},
        {"http://h.example/m.swf", "RTMPTE://h.example/app", 668, "false", "", {"NetConnection.Connect.Failed"}},
        // Below 668 an unknown scheme: a remoting URL relative to the movie.
        {"http://h.example/m.swf", "rtmpe://h.example/app", 667, "true", "http://h.example/rtmpe://h.example/app", {}},
        {"http://h.example/m.swf", "", 668, "false", "", {"NetConnection.Connect.Failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.movie) + " " + c.url + " api " + std::to_string(c.api));
        heard.codes.clear();
        player->version().setApiVersion(c.api);
        ScriptObject* const object = newConnection(c.movie);
        PlayerNetConnections::of(*player);
        const size_t before = PlayerNetConnections::of(*player).connections().size();
        EXPECT_EQ(result(object, kConnect, {text(c.url)}), c.result);
        EXPECT_EQ(heard.codes, c.codes);
        EXPECT_EQ(member(object, "uri"), c.url);
        const size_t after = PlayerNetConnections::of(*player).connections().size();
        if (c.resolved.empty()) {
            EXPECT_EQ(after, before) << "a refused connect leaves no connection";
            continue;
        }
        ASSERT_EQ(after, before + 1);
        EXPECT_EQ(std::string(connectionOf()->urlRecord().m_url.c_str()), c.resolved);
        EXPECT_EQ(connectionOf()->urlText(), c.url);
    }
}

TEST_F(NetConnectionNativesTest, ConnectingToNullSucceedsBeforeConnectReturns)
{
    ScriptObject* const object = newConnection("http://h.example/m.swf");
    ScriptAtom null;
    null.setNull();
    EXPECT_EQ(result(object, kConnect, {null}), "true");
    EXPECT_EQ(heard.codes, (std::vector<std::string>{"NetConnection.Connect.Success"}));
    EXPECT_EQ(member(object, "isConnected"), "true");
    EXPECT_TRUE(connectionOf()->isNullConnection());
    EXPECT_EQ(result(object, kProtocol), "rtmp") << "the queries answer while connected";
    EXPECT_EQ(result(object, kConnectedProxyType), "none");
    EXPECT_EQ(result(object, kNearId), "") << "no peer-to-peer stack: empty text";
    EXPECT_EQ(result(object, kNearNonce), "");
    EXPECT_EQ(result(object, 201), "undefined");
}

TEST_F(NetConnectionNativesTest, ASecondConnectFirstReportsTheOldConnectionClosed)
{
    ScriptObject* const object = newConnection("http://h.example/m.swf");
    ScriptAtom null;
    null.setNull();
    ASSERT_EQ(result(object, kConnect, {null}), "true");
    ASSERT_EQ(result(object, kConnect, {text("rtmp:/live")}), "true");
    EXPECT_EQ(heard.codes, (std::vector<std::string>{"NetConnection.Connect.Success", "NetConnection.Connect.Closed"}));
    EXPECT_EQ(member(object, "isConnected"), "false");

    heard.codes.clear();
    EXPECT_EQ(result(object, kClose), "undefined");
    EXPECT_EQ(heard.codes, (std::vector<std::string>{"NetConnection.Connect.Closed"}));
    EXPECT_EQ(member(object, "uri"), "undefined");
}

TEST_F(NetConnectionNativesTest, CloseInsideItsOwnStatusEventDoesNothing)
{
    ScriptObject* const object = newConnection("http://h.example/m.swf");
    heard.closeInHandler = true;
    ScriptAtom null;
    null.setNull();
    ASSERT_EQ(result(object, kConnect, {null}), "true");
    EXPECT_EQ(heard.codes, (std::vector<std::string>{"NetConnection.Connect.Success"}));
    EXPECT_EQ(member(object, "isConnected"), "true") << "the close from the handler was dropped";
    EXPECT_EQ(member(object, "uri"), "null");
}

TEST_F(NetConnectionNativesTest, TheConnectCommandCarriesTheClientsDescription)
{
    struct Case {
        const char* movie;
        std::string swfUrl;
    };
    for (const Case& c : {Case{"http://h.example/dir/m.swf", "http://h.example/dir/m.swf"},
                          Case{"file:///tmp/m.swf", "undefined"}}) {
        SCOPED_TRACE(c.movie);
        ScriptObject* const object = newConnection(c.movie);
        ASSERT_EQ(result(object, kConnect, {text("rtmp:/live"), text("first"), text("second")}), "true");
        ScriptNetConnection* const connection = connectionOf();
        EXPECT_EQ(connection->nextTransactionId(), 2u) << "the first call gets id 2";
        for (const bool vpad : {true, false}) {
            const QKMessage* const command = connection->transport()->preparedConnectCommand(vpad);
            ASSERT_NE(command, nullptr);
            EXPECT_EQ(command->type(), 20);
            std::vector<std::string> values;
            std::map<std::string, std::string> members = readCommand(*command, values);
            EXPECT_EQ(values, (std::vector<std::string>{"connect", "1", "first", "second"}));
            EXPECT_EQ(members["app"], "live");
            EXPECT_EQ(members["qkUrl"], "rtmp:/live");
            EXPECT_EQ(members["swfUrl"], c.swfUrl);
            EXPECT_EQ(members["pageUrl"], "undefined") << "this host has no page";
            EXPECT_EQ(members["vpad"], vpad ? "true" : "false");
            EXPECT_EQ(members["capabilities"], "232");
            EXPECT_EQ(members["audioCodecs"], "2167");
            EXPECT_EQ(members["videoCodecs"], "124");
            EXPECT_EQ(members["videoFunction"], "1");
            EXPECT_EQ(members["velloVer"], PlayerVersion::kVersionText);
            EXPECT_EQ(members["objectEncoding"], "(none)") << "only a newer-engine connection sends it";
        }
    }
}

TEST_F(NetConnectionNativesTest, ResolvingKeepsNetworkPathsAndRefusesRelativeRtmpPaths)
{
    UrlResolution movie;
    movie.m_url.assignCString("http://h.example/dir/m.swf");
    movie.parse();
    struct Case {
        const char* url;
        bool accepted;
        const char* resolved;
    };
    const Case cases[] = {
        {"rtmp://a.example/app", true, "rtmp://a.example/app"},
        {"rtmp:/app/inst", true, "rtmp://h.example/app/inst"},
        {"rtmpt::80/app", true, "rtmpt://h.example:80/app"},
        {"rtmp:app", false, ""},
        {"rtmp:", false, ""},
        {"gateway.php", true, "http://h.example/dir/gateway.php"},
        {"http::8080x", false, ""},
    };
    for (const Case& c : cases) {
        UrlResolution url;
        url.m_url.assignCString(c.url);
        url.parse();
        EXPECT_EQ(resolveConnectUrl(url, movie), c.accepted) << c.url;
        if (c.accepted) {
            EXPECT_EQ(std::string(url.m_url.c_str()), c.resolved) << c.url;
        }
    }
}

int g_applicationNotices = 0;

TEST_F(NetConnectionNativesTest, ANetworkChangeReachesTheApplicationAndEveryConnection)
{
    ScriptObject* const first = newConnection("http://h.example/m.swf");
    ScriptObject* const second = newConnection("http://h.example/m.swf");
    ASSERT_EQ(result(first, kConnect, {text("rtmp:/live")}), "true");
    ScriptAtom null;
    null.setNull();
    ASSERT_EQ(result(second, kConnect, {null}), "true");
    g_applicationNotices = 0;
    player->services().networkDetector().start(nullptr, [](void*) { ++g_applicationNotices; });
    heard.codes.clear();
    PlayerNetConnections::of(*player).onNetworkChange();
    EXPECT_EQ(g_applicationNotices, 1);
    EXPECT_EQ(heard.codes, (std::vector<std::string>{"NetConnection.Connect.NetworkChange",
                                                     "NetConnection.Connect.NetworkChange"}));
}

TEST_F(NetConnectionNativesTest, ShutdownDeletesEveryConnectionAndReapsItsTransport)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(result(newConnection("http://h.example/m.swf"), kConnect, {text("rtmp:/live")}), "true");
    PlayerNetConnections& list = PlayerNetConnections::of(*player);
    EXPECT_EQ(list.connections().size(), 3u);
    list.shutdown();
    EXPECT_TRUE(list.connections().empty());
    EXPECT_EQ(list.retiredTransports().m_head, nullptr);
    EXPECT_EQ(member(objects[0], "isConnected"), "false");
}

// The newer engine's side of a connection as the tests stand it in: an object with its
// encoding, its creating movie and its older-engine connection object.
struct FakeAs3Connection {
    uint32_t encoding = 3;
    uint32_t owner = 0;
    ScriptObject* peer = nullptr;
    CorePlayer* player = nullptr;
    std::vector<uint32_t> encodingWrites;
    int failed = 0;
    int closed = 0;
    int released = 0;
};

const NewerEngineConnections kFakeNewerEngine = [] {
    NewerEngineConnections hooks;
    hooks.objectEncoding = [](void* object) { return static_cast<FakeAs3Connection*>(object)->encoding; };
    hooks.setObjectEncoding = [](void* object, uint32_t value) {
        auto* const fake = static_cast<FakeAs3Connection*>(object);
        fake->encoding = value;
        fake->encodingWrites.push_back(value);
    };
    hooks.ownerNumber = [](void* object) { return static_cast<FakeAs3Connection*>(object)->owner; };
    hooks.close = [](void* object) {
        auto* const fake = static_cast<FakeAs3Connection*>(object);
        ++fake->closed;
        NativeCallInfo close;
        close.m_player = fake->player;
        close.m_this = ScriptAtom::fromWord(uintptr_t(fake->peer) | ScriptAtom::kObject);
        close.m_index = kClose;
        netConnectionNativeDispatch(&close);
    };
    hooks.dispatchFailed = [](CorePlayer&, void* object) { ++static_cast<FakeAs3Connection*>(object)->failed; };
    hooks.release = [](void* object) { ++static_cast<FakeAs3Connection*>(object)->released; };
    return hooks;
}();

class NewerEngineConnectTest : public NetConnectionNativesTest {
protected:
    NewerEngineConnectTest() { installNewerEngineConnections(&kFakeNewerEngine); }
    ~NewerEngineConnectTest() override { installNewerEngineConnections(nullptr); }

    // The type-39 peer that method 300 takes as its first argument.
    ScriptAtom peerOf(FakeAs3Connection& fake, ScriptObject* connectionObject)
    {
        ScriptObject* const peer = ScriptObject::create(*player, 8);
        Gelmo::RCObject::incrementRefOf(peer);
        objects[count++] = peer;
        peer->setAs3Peer(&fake);
        fake.peer = connectionObject;
        fake.player = player.get();
        return ScriptAtom::fromWord(uintptr_t(peer) | ScriptAtom::kObject);
    }
};

constexpr uint32_t kConnectFromAs3 = 300;

TEST_F(NewerEngineConnectTest, AWrongFirstArgumentConnectsNothingAndStopsTheSocketWork)
{
    ScriptObject* const object = newConnection("http://h.example/m.swf");
    const int32_t before = player->render().fontsChangedMarks();
    EXPECT_EQ(result(object, kConnectFromAs3, {text("rtmp:/live"), text("rtmp:/live")}), "undefined");
    EXPECT_EQ(player->render().fontsChangedMarks(), before + 1);
    EXPECT_EQ(PlayerNetConnections::of(*player).connections().size(), 0u);
    EXPECT_TRUE(heard.codes.empty());
}

TEST_F(NewerEngineConnectTest, TheCommandCarriesTheEncodingAndTheExtraArgumentsGoInAmf0)
{
    FakeAs3Connection fake;
    ScriptObject* const object = newConnection("http://h.example/m.swf");
    ASSERT_EQ(result(object, kConnectFromAs3, {peerOf(fake, object), text("rtmp:/live"), text("extra")}), "true");
    ScriptNetConnection* const connection = connectionOf();
    EXPECT_EQ(connection->as3Object(), &fake);
    std::vector<std::string> values;
    std::map<std::string, std::string> members = readCommand(*connection->transport()->preparedConnectCommand(false),
                                                             values);
    EXPECT_EQ(members["objectEncoding"], "3");
    EXPECT_EQ(values, (std::vector<std::string>{"connect", "1", "extra"}));
    EXPECT_EQ(fake.encodingWrites, (std::vector<uint32_t>{0, 3, 0, 3})) << "once per prepared command";
    EXPECT_EQ(fake.encoding, 3u);

    fake.encodingWrites.clear();
    fake.encoding = 0;
    ASSERT_EQ(result(object, kConnectFromAs3, {peerOf(fake, object), text("rtmp:/live")}), "true");
    members = readCommand(*connectionOf()->transport()->preparedConnectCommand(true), values);
    EXPECT_EQ(members["objectEncoding"], "0");
    EXPECT_TRUE(fake.encodingWrites.empty()) << "encoding 0 is left alone";
}

TEST_F(NewerEngineConnectTest, AFailedConnectReportsThroughTheNewerEngineFrom668)
{
    for (const int api : {667, 668}) {
        SCOPED_TRACE(api);
        player->version().setApiVersion(api);
        heard.codes.clear();
        FakeAs3Connection fake;
        ScriptObject* const object = newConnection("http://h.example/m.swf");
        EXPECT_EQ(result(object, kConnectFromAs3, {peerOf(fake, object), text("")}), "false");
        EXPECT_EQ(fake.failed, api >= 668 ? 1 : 0);
        EXPECT_EQ(heard.codes, api >= 668 ? std::vector<std::string>{}
                                          : std::vector<std::string>{"NetConnection.Connect.Failed"});
    }
}

TEST_F(NewerEngineConnectTest, AnUnloadingMovieClosesTheConnectionsItMade)
{
    FakeAs3Connection mine, other;
    mine.owner = 5 + 0x80000000u;
    other.owner = 6 + 0x80000000u;
    ScriptObject* const first = newConnection("http://h.example/m.swf");
    ScriptObject* const second = newConnection("http://h.example/m.swf");
    ASSERT_EQ(result(first, kConnectFromAs3, {peerOf(mine, first), text("rtmp:/live")}), "true");
    ScriptNetConnection* const connection = connectionOf();
    ASSERT_EQ(result(second, kConnectFromAs3, {peerOf(other, second), text("rtmp:/live")}), "true");
    rtmptest::TestStream stream(*connection);
    connection->attachStream(&stream);
    heard.codes.clear();

    PlayerNetConnections::of(*player).closeForOwner(5);
    EXPECT_EQ(mine.closed, 1);
    EXPECT_EQ(other.closed, 0);
    EXPECT_EQ(heard.codes, (std::vector<std::string>{"NetConnection.Connect.Closed"}));
    EXPECT_EQ(member(first, "isConnected"), "false");
    EXPECT_EQ(member(second, "uri"), "rtmp:/live");
    EXPECT_EQ(stream.events(), (std::vector<std::string>{"lost"})) << "the first stream hears of it";
    EXPECT_EQ(mine.released, 1) << "the closed connection let go of its object";
    EXPECT_EQ(connection->objectEncoding(), 3u) << "and keeps its encoding";
    connection->detachStream(&stream);
}

TEST_F(NetConnectionNativesTest, ARemotingConnectOpensItsPacketAndCloseDropsTheQueuedRecords)
{
    ScriptObject* const object = newConnection("http://h.example/m.swf");
    ASSERT_EQ(result(object, kConnect, {text("http://h.example/gateway")}), "true");
    ScriptNetConnection* const connection = connectionOf();
    EXPECT_TRUE(connection->isRemoting());
    EXPECT_NE(connection->openRemotingPacket(), nullptr);
    EXPECT_TRUE(heard.codes.empty()) << "a remoting connection reports no connect events";

    connection->queueStatusEvent("NetStream.Play.Start", "status", nullptr);
    EXPECT_EQ(result(object, kClose), "undefined");
    EXPECT_EQ(connection->takeEvent(), nullptr);
}

} // namespace
