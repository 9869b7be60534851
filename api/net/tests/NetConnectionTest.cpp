// NetConnection as a movie's script sees it, headless: the natives' checks and defaults
// through the generated bindings, what the compiled members hand the older engine's
// dispatcher (recorded in its place), connect's URL checks in their order, the class's
// default encoding, a connection whose peer could not be made, the interface calls of
// an event dispatcher, and the core connection's reports to the instance (status
// events, server calls to the client, responders) over a null connection; over a
// scripted server, server calls, objects both ways, and a remote shared object connected
// through the connection (its server's events as "sync" events, a local change sent);
// remoting over HTTP against the scripted server's gateway, and a refused remoting
// request as the instance's security error.
#include "testsupport/PlayerApiTest.h"

#include "api/net/NetConnectionObject.h"
#include "api/net/ResponderObject.h"

#include "media/audio/AudioMessage.h"
#include "net/amf/ScriptVariableBridges.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "platform/UdpSocket.h"
#include "player/core/CString.h"
#include "player/objects/ScriptAtom.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptGlobals.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/MachineTypes.h"
#include "vm/exec/glue/Aot.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

// What reached the older engine's connection dispatcher through `invoke`: the method
// number and each argument as text.
struct DispatchRecord {
    uint32_t index = 0;
    std::vector<std::string> arguments;
};
std::vector<DispatchRecord>* g_dispatched = nullptr;

void recordingDispatch(vello::NativeCallInfo* call)
{
    auto& player = static_cast<vello::CorePlayer&>(*call->m_player);
    DispatchRecord record{call->m_index, {}};
    for (int32_t i = 0; i < call->m_argc; ++i) {
        const vello::ScriptAtom plain = call->m_argv[i].unboxed();
        if (plain.tag() == vello::ScriptAtom::kObject && plain.object()) {
            record.arguments.emplace_back("object");
            continue;
        }
        const vello::OwnedCString text(player.scriptConversions().toString(call->m_argv[i]));
        record.arguments.emplace_back(call->m_argv[i].isNull() ? "null" : text ? text.get() : "");
    }
    if (g_dispatched)
        g_dispatched->push_back(record);
    vello::netConnectionNativeDispatch(call);
}

bool failEveryAttempt(vello::NetConnectionIO&, const char*, int, int, bool, bool)
{
    return false;
}

std::unique_ptr<platform::UdpSocket> makeLoopbackSocket()
{
    return std::make_unique<platform::UdpSocket>(platform::UdpSocket::kLoopback);
}

class NetConnectionTest : public PlayerApiTest {
protected:
    NetConnectionTest()
    {
        player.version().setRootSwfVersion(10);
        player.version().setCurrentSwfVersion(10);
        player.security().setCurrentContext(&context);
        vello::NetConnectionIO::setDefaultAttemptHook(&failEveryAttempt);
        vello::NetConnectionIO::setDefaultVpadSocketFactory(&makeLoopbackSocket);
        g_dispatched = &dispatched;
    }
    ~NetConnectionTest() override
    {
        g_dispatched = nullptr;
        if (player.services().m_rtmpConnections) {
            player.services().m_rtmpConnections->shutdown();
            player.services().m_rtmpConnections.reset();
        }
        vello::NetConnectionIO::setDefaultAttemptHook(nullptr);
        vello::NetConnectionIO::setDefaultVpadSocketFactory(nullptr);
        vello::installNetConnectionNatives();
        player.security().setCurrentContext(nullptr);
    }

    NetConnectionClass* connectionClass()
    {
        return static_cast<NetConnectionClass*>(toplevel->getPlayerClass(pg::cid::NetConnection));
    }
    NetConnectionObject* newConnection()
    {
        auto* const made = dynamic_cast<NetConnectionObject*>(construct(pg::cid::NetConnection));
        // The class's first use installed the real dispatcher; the record goes in front.
        vello::NativeDispatchTable::install(2100, &recordingDispatch);
        return made;
    }
    Atom get(ScriptObject* object, const char* name, int32_t* error = nullptr)
    {
        Atom value = undefinedAtom;
        const int32_t id = errorIdOf(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }));
        if (error)
            *error = id;
        return id ? undefinedAtom : value;
    }
    int32_t set(ScriptObject* object, const char* name, Atom value)
    {
        return errorIdOf(asMovie([&] { toplevel->setPublicProperty(object, str(name), value); }));
    }
    int32_t errorOfGet(ScriptObject* object, const char* name)
    {
        int32_t error = 0;
        get(object, name, &error);
        return error;
    }
    // The public method `name` called on `object` with the arguments; the error number.
    int32_t callOn(ScriptObject* object, const char* name, std::vector<Atom> args, Atom* result = nullptr)
    {
        return errorIdOf(asMovie([&] {
            const Atom method = toplevel->getPublicProperty(object->atom(), str(name));
            args.insert(args.begin(), object->atom());
            Gelmo::GCRoot root(gc(), args.data(), args.size() * sizeof(Atom));
            const Atom answer = atomPtr<ScriptObject>(method)->call(int32_t(args.size() - 1), args.data());
            if (result)
                *result = answer;
        }));
    }
    std::string text(Atom value)
    {
        if (isNull(value))
            return "null";
        const Utf8StringHolder held(core.atomToString(value));
        return held.c_str() ? held.c_str() : "";
    }
    Atom string(const char* value) { return stringAtom(core.newStringUTF8(value)); }
    // A null connect: connected at once, with no transport.
    void connectNull(NetConnectionObject* connection)
    {
        ASSERT_EQ(callOn(connection, "connect", {nullObjectAtom}), 0);
        ASSERT_EQ(get(connection, "connected"), trueAtom);
    }
    NetConnection* coreOf(NetConnectionObject* connection) { return connection->coreConnection(); }

    std::vector<DispatchRecord> dispatched;
};

TEST_F(NetConnectionTest, DefaultsOfANewConnection)
{
    NetConnectionObject* const connection = newConnection();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->peer()) << "the hidden older-engine connection";
    EXPECT_EQ(get(connection, "connected"), falseAtom);
    EXPECT_EQ(text(get(connection, "uri")), "null");
    EXPECT_EQ(AvmCore::toUint32(get(connection, "objectEncoding")), 3u);
    EXPECT_EQ(text(get(connection, "proxyType")), "none");
    EXPECT_EQ(AvmCore::toUint32(get(connection, "maxPeerConnections")), 8u);
    EXPECT_EQ(get(connection, "client"), connection->atom()) << "no client: the connection itself";
    EXPECT_EQ(AvmCore::toNumber(get(connection, "httpIdleTimeout")), 0.0);
    for (const char* name : {"unconnectedPeerStreams", "connectedProxyType", "usingTLS", "protocol", "nearID",
                             "farID", "nearNonce", "farNonce"})
        EXPECT_EQ(errorOfGet(connection, name), 2126) << name << " wants a connected connection";
}

TEST_F(NetConnectionTest, CheckedSettersAndWhatTheyStore)
{
    NetConnectionObject* const connection = newConnection();
    EXPECT_EQ(set(connection, "objectEncoding", makeIntAtom(1)), 2008);
    EXPECT_EQ(set(connection, "objectEncoding", makeIntAtom(0)), 0);
    EXPECT_EQ(AvmCore::toUint32(get(connection, "objectEncoding")), 0u);
    EXPECT_EQ(set(connection, "proxyType", nullObjectAtom), 2007);
    EXPECT_EQ(set(connection, "proxyType", string("CONNECT")), 0);
    EXPECT_EQ(text(get(connection, "proxyType")), "CONNECT") << "kept as the peer's member";
    EXPECT_EQ(set(connection, "maxPeerConnections", makeIntAtom(5)), 0);
    EXPECT_EQ(AvmCore::toUint32(get(connection, "maxPeerConnections")), 5u);

    EXPECT_EQ(set(connection, "client", nullObjectAtom), 2004);
    EXPECT_EQ(set(connection, "client", makeIntAtom(3)), 2004);
    ScriptObject* const client = toplevel->objectClass()->createInstance();
    EXPECT_EQ(set(connection, "client", client->atom()), 0);
    EXPECT_EQ(get(connection, "client"), client->atom());
    EXPECT_EQ(set(connection, "client", connection->atom()), 0);
    EXPECT_EQ(get(connection, "client"), connection->atom()) << "the connection itself is stored as none";
    EXPECT_EQ(connection->getClientOrSelf(), connection);

    struct Case {
        double value;
        int32_t error;
    };
    const Case timeouts[] = {{5, 0}, {-1, 2006}, {0, 0}, {-0.0, 0}, {std::nan(""), 0}};
    double expected = 0;
    for (const Case& c : timeouts) {
        EXPECT_EQ(set(connection, "httpIdleTimeout", doubleToAtom(gc(), c.value)), c.error) << c.value;
        if (!c.error)
            expected = c.value;
        const double stored = connection->get_httpIdleTimeout();
        EXPECT_TRUE(std::isnan(expected) ? std::isnan(stored) : stored == expected)
            << "a refused value leaves the stored one: " << c.value;
    }
}

TEST_F(NetConnectionTest, AConnectedConnectionRefusesEncodingChangesAfterTheValueTest)
{
    NetConnectionObject* const connection = newConnection();
    connectNull(connection);
    EXPECT_EQ(set(connection, "objectEncoding", makeIntAtom(1)), 2008) << "the value test comes first";
    EXPECT_EQ(set(connection, "objectEncoding", makeIntAtom(3)), 1074) << "even when it already is 3";
    EXPECT_EQ(AvmCore::toUint32(get(connection, "objectEncoding")), 3u);
    Atom streams = get(connection, "unconnectedPeerStreams");
    ASSERT_TRUE(isObject(streams));
    EXPECT_EQ(atomPtr<ArrayObject>(streams)->getLength(), 0u);
    connection->unconnectedPeerStreams()->push(std::vector<Atom>{nullObjectAtom, string("s"), undefinedAtom}.data(), 3);
    streams = get(connection, "unconnectedPeerStreams");
    ASSERT_EQ(atomPtr<ArrayObject>(streams)->getLength(), 1u) << "null and undefined entries are left out";
    EXPECT_EQ(text(atomPtr<ArrayObject>(streams)->getUintProperty(0)), "s");
    EXPECT_NE(streams, connection->unconnectedPeerStreams()->atom()) << "a fresh array";
    EXPECT_EQ(text(get(connection, "nearID")), "") << "peer texts answer empty text";
    EXPECT_EQ(get(connection, "usingTLS"), falseAtom);
}

TEST_F(NetConnectionTest, TheDefaultEncodingFollowsTheClassAndTakesAnyValue)
{
    Atom read = undefinedAtom;
    EXPECT_EQ(set(connectionClass(), "defaultObjectEncoding", makeIntAtom(0)), 0);
    read = get(connectionClass(), "defaultObjectEncoding");
    EXPECT_EQ(AvmCore::toUint32(read), 0u);
    NetConnectionObject* const connection = newConnection();
    EXPECT_EQ(AvmCore::toUint32(get(connection, "objectEncoding")), 0u) << "a new connection takes it";
    EXPECT_EQ(objectEncodingOfTarget(connection), 0u) << "values written for the connection go as AMF0";
    EXPECT_EQ(set(connectionClass(), "defaultObjectEncoding", makeIntAtom(7)), 0) << "no check";
    EXPECT_EQ(AvmCore::toUint32(get(connectionClass(), "defaultObjectEncoding")), 7u);
    connectionClass()->set_defaultObjectEncoding(3);
}

TEST_F(NetConnectionTest, ConnectChecksItsCommandInOrder)
{
    struct Case {
        const char* command;
        int32_t error;
    };
    const Case cases[] = {
        {"asfunction:nothing", 2157}, {"ASFunction:rtmp:", 2157}, {"rtmp:", 2004},   {"rtmfp:x", 2004},
        {"rtmfp:", 0},                {"RTMFP:", 0},              {"rtmp:/live", 0},
    };
    for (const Case& c : cases) {
        NetConnectionObject* const connection = newConnection();
        EXPECT_EQ(callOn(connection, "connect", {string(c.command)}), c.error) << c.command;
    }
}

TEST_F(NetConnectionTest, CompiledMembersHandTheirValuesToTheDispatcher)
{
    NetConnectionObject* const connection = newConnection();
    ScriptObject* const responder =
        constructWith(pg::cid::Responder, "o", static_cast<ScriptObject*>(function("result")));
    ASSERT_TRUE(responder);
    ASSERT_EQ(callOn(connection, "addHeader", {string("credentials")}), 0);
    ASSERT_EQ(callOn(connection, "call", {string("one"), nullObjectAtom}), 0);
    ASSERT_EQ(callOn(connection, "call", {string("two"), responder->atom(), makeIntAtom(4), string("x")}), 0);
    ASSERT_EQ(callOn(connection, "close", {}), 0);
    ASSERT_EQ(dispatched.size(), 4u);
    EXPECT_EQ(dispatched[0].index, 3u);
    EXPECT_EQ(dispatched[0].arguments, (std::vector<std::string>{"credentials", "false", "null"}));
    EXPECT_EQ(dispatched[1].index, 2u);
    EXPECT_EQ(dispatched[1].arguments, (std::vector<std::string>{"one", "null"}));
    EXPECT_EQ(dispatched[2].index, 2u);
    EXPECT_EQ(dispatched[2].arguments, (std::vector<std::string>{"two", "object", "4", "x"}));
    EXPECT_EQ(dispatched[3].index, 1u);
    EXPECT_TRUE(dispatched[3].arguments.empty());
}

TEST_F(NetConnectionTest, ConnectHandsItsExtraArgumentsInOrder)
{
    NetConnectionObject* const connection = newConnection();
    ASSERT_EQ(callOn(connection, "connect", {string("rtmp://127.0.0.1/live"), string("first-extra"),
                                             string("second-extra"), string("third-extra")}),
              0);
    NetConnection* const core = coreOf(connection);
    ASSERT_TRUE(core) << "the connect made the subclass";
    ASSERT_TRUE(core->transport());
    const vello::QKMessage* const command = core->transport()->preparedConnectCommand(false);
    ASSERT_TRUE(command);
    auto* const message = const_cast<vello::QKMessage*>(command);
    const std::string bytes(reinterpret_cast<const char*>(message->payload()), message->dataSize());
    const size_t first = bytes.find("first-extra");
    const size_t second = bytes.find("second-extra");
    const size_t third = bytes.find("third-extra");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(third, std::string::npos);
    EXPECT_EQ(core->maxRemotingVersion(), 3);
}

TEST_F(NetConnectionTest, EveryPeerNativeRaises2158WithoutAPeer)
{
    vello::ScriptObject* const global = player.scriptGlobals().getSystemObject(true);
    ASSERT_TRUE(global);
    vello::ScriptAtom saved;
    vello::ScriptProperty* const member = global->findMemberByName("NetConnection");
    ASSERT_TRUE(member);
    saved.copy(member->m_value);
    vello::ScriptAtom nothing;
    global->setMemberByName("NetConnection", nothing, 0);
    NetConnectionObject* const connection = newConnection();
    global->setMemberByName("NetConnection", saved, 0);
    saved.release();
    ASSERT_TRUE(connection);
    ASSERT_FALSE(connection->peer());
    for (const char* name : {"connected", "uri", "proxyType", "connectedProxyType", "usingTLS", "protocol", "nearID",
                             "farID", "nearNonce", "farNonce", "maxPeerConnections", "unconnectedPeerStreams"})
        EXPECT_EQ(errorOfGet(connection, name), 2158) << name;
    EXPECT_EQ(set(connection, "proxyType", string("HTTP")), 2158);
    EXPECT_EQ(set(connection, "maxPeerConnections", makeIntAtom(2)), 2158);
    EXPECT_EQ(set(connection, "objectEncoding", makeIntAtom(0)), 2158);
    EXPECT_EQ(callOn(connection, "connect", {string("rtmp:/live")}), 2158);
    EXPECT_EQ(callOn(connection, "close", {}), 0) << "invoke without a peer does nothing";
    EXPECT_EQ(get(connection, "client"), connection->atom()) << "not peer-based";
}

TEST_F(NetConnectionTest, AnInterfaceCallOfAddEventListenerRegisters)
{
    NetConnectionObject* const connection = newConnection();
    RecordingFunction* const listener = function("status");
    EXPECT_EQ(asMovie([&] {
                  aotCallInterface(methodEnv(pg::mid::EventDispatcher_addEventListener, connection), connection,
                                   pg::ifn::IEventDispatcher_addEventListener, wordOfPointer(str("netStatus")),
                                   wordOfPointer(listener), wordOfBool(false), wordOfInt(0), wordOfBool(false));
              }),
              nullptr);
    EXPECT_TRUE(connection->hasEventListener(str("netStatus")));
}

TEST_F(NetConnectionTest, StatusEventsServerCallsAndResultsReachTheInstance)
{
    NetConnectionObject* const connection = newConnection();
    std::vector<std::string> codes;
    RecordingFunction* const listener = function("status");
    recordings.recordings[listener].action = [&](Atom event) {
        const Atom info = toplevel->getPublicProperty(event, str("info"));
        codes.push_back(text(toplevel->getPublicProperty(info, str("code"))));
    };
    ASSERT_TRUE(add(connection, "netStatus", listener));
    connectNull(connection);
    EXPECT_EQ(codes, (std::vector<std::string>{"NetConnection.Connect.Success"}));
    NetConnection* const core = coreOf(connection);
    ASSERT_TRUE(core);
    std::vector<std::string> streams;
    recordings.recordings[listener].action = [&](Atom event) {
        const Atom info = toplevel->getPublicProperty(event, str("info"));
        codes.push_back(text(toplevel->getPublicProperty(info, str("code"))));
        streams.push_back(text(toplevel->getPublicProperty(info, str("stream"))));
    };
    vello::ScriptAtom name;
    name.setCString(player, "the stream", 10);
    core->dispatchStatus("NetStream.Play.Start", "status", nullptr, nullptr, false, "stream", &name);
    name.release();
    EXPECT_EQ(codes.back(), "NetStream.Play.Start");
    EXPECT_EQ(streams, (std::vector<std::string>{"the stream"})) << "the record's key is a member of the info";

    // Server calls: the client's method; a "close" the client lacks is the connection's.
    ScriptObject* const client = toplevel->objectClass()->createInstance();
    RecordingFunction* const onFoo = function("onFoo");
    toplevel->setPublicProperty(client, str("onFoo"), onFoo->atom());
    toplevel->setPublicProperty(client, str("count"), makeIntAtom(3));
    ASSERT_EQ(set(connection, "client", client->atom()), 0);
    std::vector<std::string> asyncErrors;
    RecordingFunction* const asyncListener = function("asyncError");
    ASSERT_TRUE(add(connection, "asyncError", asyncListener));
    calls.clear();
    EXPECT_TRUE(core->invokeScriptMethod(core->scriptObject(), "onFoo", nullptr, 0));
    EXPECT_EQ(calls, (std::vector<std::string>{"onFoo"}));
    EXPECT_FALSE(core->invokeScriptMethod(core->scriptObject(), "onBar", nullptr, 0)) << "missing: nothing called";
    calls.clear();
    EXPECT_FALSE(asMovie([&] { EXPECT_FALSE(core->invokeScriptMethod(core->scriptObject(), "count", nullptr, 0)); }));
    EXPECT_EQ(calls, (std::vector<std::string>{"asyncError"})) << "one asyncError for a number";
    calls.clear();
    dispatched.clear();
    EXPECT_TRUE(core->invokeScriptMethod(core->scriptObject(), "close", nullptr, 0));
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(dispatched[0].index, 1u) << "the connection's own close";
    EXPECT_EQ(codes.back(), "NetConnection.Connect.Closed");
}

TEST_F(NetConnectionTest, AResponderHearsTheResultAndAThrowingOneStopsNothing)
{
    NetConnectionObject* const connection = newConnection();
    connectNull(connection);
    NetConnection* const core = coreOf(connection);
    ASSERT_TRUE(core);
    std::vector<std::string> heard;
    RecordingFunction* const result = function("result");
    recordings.recordings[result].action = [&](Atom value) { heard.push_back(text(value)); };
    auto* const responder = dynamic_cast<ResponderObject*>(constructWith(pg::cid::Responder, "o", static_cast<ScriptObject*>(result)));
    ASSERT_TRUE(responder);
    vello::ScriptObject* const carrier = player.newScriptObject();
    carrier->setAs3Peer(static_cast<ScriptObject*>(responder));
    vello::ScriptAtom value;
    value.setInt(1, player);
    EXPECT_TRUE(core->dispatchResult(carrier, true, value));
    EXPECT_EQ(heard, (std::vector<std::string>{"1"}));
    EXPECT_FALSE(core->dispatchResult(carrier, false, value)) << "no status function: nothing called";
    EXPECT_EQ(heard.size(), 1u);

    RecordingFunction* const thrower = function("thrower");
    recordings.recordings[thrower].action = [&](Atom) {
        Atom argv[] = {nullObjectAtom, stringAtom(str("from the handler"))};
        this->core.throwAtom(toplevel->errorClass()->construct(1, argv));
    };
    auto* const failing = dynamic_cast<ResponderObject*>(
        constructWith(pg::cid::Responder, "o", static_cast<ScriptObject*>(thrower)));
    ASSERT_TRUE(failing);
    vello::ScriptObject* const failingCarrier = player.newScriptObject();
    failingCarrier->setAs3Peer(static_cast<ScriptObject*>(failing));
    bool answered = true;
    EXPECT_EQ(asMovie([&] { answered = core->dispatchResult(failingCarrier, true, value); }), nullptr)
        << "the error stays inside";
    EXPECT_FALSE(answered);
    EXPECT_TRUE(core->dispatchResult(carrier, true, value)) << "the connection goes on";
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(NetConnectionTest, RemotingAnswersReachResponderFunctionsAndTheClient)
{
    NetConnectionObject* const connection = newConnection();
    connectNull(connection);
    NetConnection* const core = coreOf(connection);
    ASSERT_TRUE(core);
    std::vector<std::string> heard;
    RecordingFunction* const result = function("result");
    recordings.recordings[result].action = [&](Atom value) { heard.push_back("result " + text(value)); };
    RecordingFunction* const status = function("status");
    recordings.recordings[status].action = [&](Atom value) { heard.push_back("status " + text(value)); };
    auto* const responder = dynamic_cast<ResponderObject*>(constructWith(
        pg::cid::Responder, "oo", static_cast<ScriptObject*>(result), static_cast<ScriptObject*>(status)));
    ASSERT_TRUE(responder);
    vello::ScriptObject* const carrier = player.newScriptObject();
    carrier->setAs3Peer(static_cast<ScriptObject*>(responder));
    ScriptObject* const client = toplevel->objectClass()->createInstance();
    RecordingFunction* const onStatus = function("onStatus");
    recordings.recordings[onStatus].action = [&](Atom value) { heard.push_back("client " + text(value)); };
    toplevel->setPublicProperty(client, str("onStatus"), onStatus->atom());
    ASSERT_EQ(set(connection, "client", client->atom()), 0);
    std::unique_ptr<vello::FAPPacket> packet(
        static_cast<vello::FAPPacket*>(core->createRemotingPacket("http://h.example/gateway", nullptr)));
    ASSERT_NE(dynamic_cast<ovrik::FAPPacket*>(packet.get()), nullptr);

    // An answer of one message whose value is the number 5.
    const auto answer = [](const std::string& target) {
        std::string raw("\0\0\0\0\0\1", 6);
        for (const std::string& text : {target, std::string()}) {
            raw += char(text.size() >> 8);
            raw += char(text.size());
            raw += text;
        }
        raw.append("\0\0\0\x09\0\x40\x14\0\0\0\0\0\0", 13);
        return std::vector<uint8_t>(raw.begin(), raw.end());
    };
    struct Case {
        const char* target;
        std::vector<std::string> heard;
        bool released;
    };
    const Case cases[] = {
        {"/12/onResult", {"result 5"}, true},
        {"/12/onStatus", {"status 5"}, true},
        {"/012/onResult", {"result 5"}, true},
        {"/0/onResult", {}, false},
        {"/a12/onResult", {}, false},
        {"/12a/onResult", {}, false},
        {"//onResult", {}, false},
        {"/12/onError", {}, true},
        {"onStatus", {"client 5"}, false},
        {"onMissing", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        heard.clear();
        core->deleteAllResponders();
        core->addResponder(carrier, 12);
        const std::vector<uint8_t> bytes = answer(c.target);
        EXPECT_FALSE(core->parseRemotingAnswer(*packet, bytes.data(), int32_t(bytes.size())));
        EXPECT_EQ(heard, c.heard);
        EXPECT_EQ(core->responderCount(), c.released ? 0u : 1u);
    }
    core->deleteAllResponders();

    // The packet's status is the instance's "netStatus" with all four texts.
    std::vector<std::string> infos;
    RecordingFunction* const listener = function("netStatus");
    recordings.recordings[listener].action = [&](Atom event) {
        const Atom info = toplevel->getPublicProperty(event, str("info"));
        std::string line;
        for (const char* name : {"level", "code", "description", "details"})
            line += (line.empty() ? "" : "|") + text(toplevel->getPublicProperty(info, str(name)));
        infos.push_back(line);
    };
    ASSERT_TRUE(add(connection, "netStatus", listener));
    core->reportPacketStatus(*packet, "status", "", "", "");
    core->reportRemotingFailure(*packet, 500);
    EXPECT_EQ(infos, (std::vector<std::string>{"status|||", "error|NetConnection.Call.Failed|HTTP: Status 500|null"}))
        << "the details are the uri, here a null connect's";
}

TEST_F(NetConnectionTest, TheCoreAnswersTheRemotingVersionFromTheEncoding)
{
    NetConnectionObject* const connection = newConnection();
    ASSERT_EQ(set(connection, "objectEncoding", makeIntAtom(0)), 0);
    connectNull(connection);
    NetConnection* const core = coreOf(connection);
    ASSERT_TRUE(core);
    EXPECT_EQ(core->maxRemotingVersion(), 0);
    ASSERT_EQ(callOn(connection, "close", {}), 0);
    EXPECT_EQ(connection->coreConnection(), nullptr) << "the core let go of the instance";
    NetConnection without(player, vello::PlayerNetConnections::of(player), nullptr);
    EXPECT_EQ(without.maxRemotingVersion(), 0) << "never had an instance";
}

} // namespace
} // namespace ovrik::test

namespace ovrik::test {
namespace {

TEST_F(NetConnectionTest, AnUnloadingMovieClosesTheConnectionsItsCodeMade)
{
    vello::ScriptPlayer* creator = nullptr;
    ASSERT_EQ(asMovie([&] { creator = toplevel->getCurrentScriptPlayer(); }), nullptr);
    ASSERT_TRUE(creator);
    NetConnectionObject* const connection = newConnection();
    std::vector<std::string> codes;
    RecordingFunction* const listener = function("status");
    recordings.recordings[listener].action = [&](Atom event) {
        const Atom info = toplevel->getPublicProperty(event, str("info"));
        codes.push_back(text(toplevel->getPublicProperty(info, str("code"))));
    };
    ASSERT_TRUE(add(connection, "netStatus", listener));
    connectNull(connection);
    EXPECT_EQ(connection->ownerNumber() & 0x80000000u, 0x80000000u);
    EXPECT_NE(connection->ownerNumber(), 0x80000000u) << "a creating movie is recorded";

    vello::ScriptPlayer other(&player);
    closeConnectionsOfMovie(player, &other);
    EXPECT_EQ(get(connection, "connected"), trueAtom) << "another movie's unload leaves it";
    dispatched.clear();
    closeConnectionsOfMovie(player, creator);
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(dispatched[0].index, 1u) << "closed through the instance's own close";
    EXPECT_EQ(get(connection, "connected"), falseAtom);
    EXPECT_EQ(codes.back(), "NetConnection.Connect.Closed");
}

} // namespace
} // namespace ovrik::test

#include "testsupport/LocalRtmpServer.h"

#include <chrono>
#include <thread>

namespace ovrik::test {
namespace {

// Against nginx's RTMP module on 127.0.0.1: the frames' service pass delivers the
// server's replies to the instance.
class NetConnectionServerTest : public NetConnectionTest {
protected:
    NetConnectionServerTest() { vello::NetConnectionIO::setDefaultAttemptHook(nullptr); }

    std::string url(const char* app) { return "rtmp://127.0.0.1:" + std::to_string(server.port()) + "/" + app; }
    // Frames until `done` holds, for at most 5 seconds.
    template <typename Done>
    bool frames(Done done)
    {
        for (int i = 0; i < 500; ++i) {
            vello::PlayerNetConnections::of(player).serviceFrame();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    vello::test::LocalRtmpServer server;
};

TEST_F(NetConnectionServerTest, ConnectCallAndCloseFromTheMovie)
{
    ASSERT_TRUE(server.ready()) << server.errorLog();
    NetConnectionObject* const connection = newConnection();
    std::vector<std::string> codes;
    std::vector<std::string> encodings;
    RecordingFunction* const listener = function("status");
    recordings.recordings[listener].action = [&](Atom event) {
        const Atom info = toplevel->getPublicProperty(event, str("info"));
        codes.push_back(text(toplevel->getPublicProperty(info, str("code"))));
        encodings.push_back(text(toplevel->getPublicProperty(info, str("objectEncoding"))));
    };
    ASSERT_TRUE(add(connection, "netStatus", listener));
    ASSERT_EQ(callOn(connection, "connect", {string(url("live").c_str())}), 0);
    ASSERT_TRUE(frames([&] { return !codes.empty(); }));
    EXPECT_EQ(codes, (std::vector<std::string>{"NetConnection.Connect.Success"}));
    EXPECT_EQ(encodings, (std::vector<std::string>{"3"})) << "nginx echoes the command's encoding";
    EXPECT_EQ(get(connection, "connected"), trueAtom);
    EXPECT_EQ(text(get(connection, "uri")), url("live"));
    EXPECT_EQ(text(get(connection, "protocol")), "rtmp");
    EXPECT_EQ(get(connection, "usingTLS"), falseAtom);
    EXPECT_EQ(text(get(connection, "connectedProxyType")), "none");

    std::vector<std::string> results;
    RecordingFunction* const result = function("result");
    recordings.recordings[result].action = [&](Atom value) { results.push_back(text(value)); };
    ScriptObject* const responder = constructWith(pg::cid::Responder, "o", static_cast<ScriptObject*>(result));
    ASSERT_EQ(callOn(connection, "call", {string("createStream"), responder->atom()}), 0);
    ASSERT_TRUE(frames([&] { return !results.empty(); }));
    EXPECT_EQ(results, (std::vector<std::string>{"1"}));

    ASSERT_EQ(callOn(connection, "close", {}), 0);
    EXPECT_EQ(codes.back(), "NetConnection.Connect.Closed");
    EXPECT_EQ(get(connection, "connected"), falseAtom);
    EXPECT_EQ(text(get(connection, "uri")), "null") << "a closed connection has no uri";
}

} // namespace
} // namespace ovrik::test

#include "platform/SocketStream.h"
#include "testsupport/TestCertificates.h"

namespace ovrik::test {
namespace {

// rtmps with proxyType "CONNECT" to nginx's TLS port, whose certificate the test's own
// authority signed.
TEST_F(NetConnectionServerTest, AnRtmpsConnectionThroughTheConnectProxyTypeUsesTls)
{
    vello::test::TestCertificates certificates;
    ASSERT_TRUE(certificates.make()) << "the openssl tool makes the certificates";
    vello::test::LocalRtmpServer secure({{certificates.file("trusted.pem"), certificates.file("trusted.key")}});
    ASSERT_TRUE(secure.ready()) << secure.errorLog();
    platform::setExtraTrustAnchors(certificates.file("ca.pem"));
    NetConnectionObject* const connection = newConnection();
    std::vector<std::string> codes;
    RecordingFunction* const listener = function("status");
    recordings.recordings[listener].action = [&](Atom event) {
        const Atom info = toplevel->getPublicProperty(event, str("info"));
        codes.push_back(text(toplevel->getPublicProperty(info, str("code"))));
    };
    ASSERT_TRUE(add(connection, "netStatus", listener));
    ASSERT_EQ(set(connection, "proxyType", string("CONNECT")), 0);
    const std::string url = "rtmps://127.0.0.1:" + std::to_string(secure.tlsPort(0)) + "/live";
    ASSERT_EQ(callOn(connection, "connect", {string(url.c_str())}), 0);
    EXPECT_TRUE(frames([&] { return !codes.empty(); }));
    EXPECT_EQ(codes, (std::vector<std::string>{"NetConnection.Connect.Success"}));
    EXPECT_EQ(get(connection, "usingTLS"), trueAtom);
    platform::setExtraTrustAnchors("");
}

} // namespace
} // namespace ovrik::test

#include "player/script3/PlayerTables.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"

namespace ovrik::test {
namespace {

TEST_F(NetConnectionTest, MembersOfLaterVersionsAreHiddenFromEarlierContent)
{
    NetConnectionObject* const connection = newConnection();
    // Whether code of API version `version` finds the public member `name` (versioned
    // members only: the base level's members are in the unmarked namespace).
    const auto visible = [&](const char* name, int32_t version) {
        const ApiMask mask = ApiMask(1) << uint32_t(version - kFirstPlayerApiVersion);
        Namespace* const ns =
            core.internNamespace(core.newNamespace(core.internStringLatin1(""), NamespaceKind::Public, mask));
        const Multiname qualified(ns, str(name));
        const int32_t error = errorIdOf(asMovie([&] {
            toplevel->getProperty(connection->atom(), &qualified, connection->vtable());
        }));
        // A getter of its own may refuse (2126 unconnected); hidden is "not found".
        return error != 1069;
    };
    struct Case {
        const char* name;
        int32_t first;
    };
    const Case cases[] = {{"protocol", 662}, {"maxPeerConnections", 662}, {"nearID", 662},
                          {"farID", 662},    {"nearNonce", 662},          {"farNonce", 662},
                          {"unconnectedPeerStreams", 662}, {"httpIdleTimeout", 671}};
    for (const Case& c : cases) {
        EXPECT_FALSE(visible(c.name, c.first - 1)) << c.name << " below " << c.first;
        EXPECT_TRUE(visible(c.name, c.first)) << c.name << " at " << c.first;
    }
}

} // namespace
} // namespace ovrik::test

namespace ovrik::test {
namespace {

// A connect the older engine refuses without a connection: from API 668 the failure is
// the instance's own "netStatus" event; before it the hidden peer's "onStatus" alone.
TEST_F(NetConnectionTest, ARefusedConnectFailsThroughTheInstanceFromLevel668)
{
    struct Case {
        int32_t api;
        const char* command;
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {668, "rtmpe://127.0.0.1/live", {"NetConnection.Connect.Failed"}},
        {671, "rtmpte://127.0.0.1/live", {"NetConnection.Connect.Failed"}},
        {667, "rtmpe://127.0.0.1/live", {}},
    };
    for (const Case& c : cases) {
        player.version().setApiVersion(c.api);
        NetConnectionObject* const connection = newConnection();
        std::vector<std::string> codes;
        RecordingFunction* const listener = function("status");
        recordings.recordings[listener].action = [&](Atom event) {
            const Atom info = toplevel->getPublicProperty(event, str("info"));
            codes.push_back(text(toplevel->getPublicProperty(info, str("code"))));
        };
        ASSERT_TRUE(add(connection, "netStatus", listener));
        const int32_t error = callOn(connection, "connect", {string(c.command)});
        if (c.codes.empty())
            EXPECT_EQ(error, 0) << c.api;
        else
            EXPECT_EQ(error, 2129) << c.api << ": the dispatcher answered false";
        EXPECT_EQ(codes, c.codes) << c.api << " " << c.command;
    }
}

} // namespace
} // namespace ovrik::test

#include "net/rtmp/tests/RtmpWire.h"
#include "testsupport/RtmpTestPeer.h"

namespace ovrik::test {
namespace {

using vello::rtmptest::Bytes;

void amfText(Bytes& to, const std::string& text, bool marker = true)
{
    if (marker)
        to.push_back(0x02);
    to.push_back(uint8_t(text.size() >> 8));
    to.push_back(uint8_t(text.size()));
    to.insert(to.end(), text.begin(), text.end());
}

void amfNumber(Bytes& to, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    to.push_back(0x00);
    for (int i = 7; i >= 0; --i)
        to.push_back(uint8_t(bits >> (8 * i)));
}

// A command message of the server on chunk stream 3: the name, transaction 0, null, then
// the arguments' bytes.
Bytes serverCall(const std::string& name, const Bytes& arguments, double transaction = 0)
{
    Bytes payload;
    amfText(payload, name);
    amfNumber(payload, transaction);
    payload.push_back(0x05);
    payload.insert(payload.end(), arguments.begin(), arguments.end());
    static const Bytes kBasicHeader = {0x03};
    Bytes message = vello::rtmptest::format0(kBasicHeader, 0, uint32_t(payload.size()), 20, 0);
    message.insert(message.end(), payload.begin(), payload.end());
    return message;
}

// A scripted server on 127.0.0.1: the handshake, the connect's success, then the calls.
class NetConnectionFaultPeerTest : public NetConnectionTest {
protected:
    NetConnectionFaultPeerTest() { vello::NetConnectionIO::setDefaultAttemptHook(nullptr); }

    static Bytes script(const std::vector<Bytes>& calls)
    {
        Bytes bytes = vello::rtmptest::serverHandshake();
        Bytes info{0x03};
        amfText(info, "code", false);
        amfText(info, "NetConnection.Connect.Success");
        amfText(info, "level", false);
        amfText(info, "status");
        amfText(info, "objectEncoding", false);
        amfNumber(info, 3);
        info.insert(info.end(), {0x00, 0x00, 0x09});
        vello::rtmptest::append(bytes, serverCall("_result", info, 1));
        for (const Bytes& call : calls)
            vello::rtmptest::append(bytes, call);
        return bytes;
    }
    template <typename Done>
    bool frames(Done done)
    {
        for (int i = 0; i < 500; ++i) {
            vello::PlayerNetConnections::of(player).serviceFrame();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(NetConnectionFaultPeerTest, ServerCallsReachTheClientAndAMissingCloseTheConnection)
{
    Bytes hello;
    amfText(hello, "hello");
    vello::test::RtmpTestPeer peer(script({serverCall("count", {}), serverCall("onFoo", hello), serverCall("close", {})}),
                                   1537, false);
    ASSERT_NE(peer.port(), 0);
    NetConnectionObject* const connection = newConnection();
    ScriptObject* const client = toplevel->objectClass()->createInstance();
    std::vector<std::string> arguments;
    RecordingFunction* const onFoo = function("onFoo");
    recordings.recordings[onFoo].action = [&](Atom value) { arguments.push_back(text(value)); };
    toplevel->setPublicProperty(client, str("onFoo"), onFoo->atom());
    toplevel->setPublicProperty(client, str("count"), makeIntAtom(3));
    ASSERT_EQ(set(connection, "client", client->atom()), 0);
    std::vector<std::string> codes;
    RecordingFunction* const listener = function("status");
    recordings.recordings[listener].action = [&](Atom event) {
        const Atom info = toplevel->getPublicProperty(event, str("info"));
        codes.push_back(text(toplevel->getPublicProperty(info, str("code"))));
    };
    ASSERT_TRUE(add(connection, "netStatus", listener));
    RecordingFunction* const asyncListener = function("asyncError");
    ASSERT_TRUE(add(connection, "asyncError", asyncListener));
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/live";
    ASSERT_EQ(callOn(connection, "connect", {string(url.c_str())}), 0);
    ASSERT_TRUE(frames([&] { return codes.size() >= 2; }));
    EXPECT_EQ(codes, (std::vector<std::string>{"NetConnection.Connect.Success", "NetConnection.Connect.Closed"}))
        << "the server's close is the connection's own";
    EXPECT_EQ(arguments, (std::vector<std::string>{"hello"})) << "onFoo reached the client";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "asyncError"), 1) << "a member holding a number";
    EXPECT_EQ(get(connection, "connected"), falseAtom);
}

} // namespace
} // namespace ovrik::test

namespace ovrik::test {
namespace {

// An object argument of call goes to the server with its members; an object result
// reaches the responder's function as an object of the movie's own.
TEST_F(NetConnectionFaultPeerTest, ObjectsCrossToTheServerAndBack)
{
    vello::test::RtmpTestPeer peer(script({}), 1537, false);
    ASSERT_NE(peer.port(), 0);
    NetConnectionObject* const connection = newConnection();
    std::vector<std::string> codes;
    RecordingFunction* const listener = function("status");
    recordings.recordings[listener].action = [&](Atom event) {
        const Atom info = toplevel->getPublicProperty(event, str("info"));
        codes.push_back(text(toplevel->getPublicProperty(info, str("code"))));
    };
    ASSERT_TRUE(add(connection, "netStatus", listener));
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/live";
    ASSERT_EQ(callOn(connection, "connect", {string(url.c_str())}), 0);
    ASSERT_TRUE(frames([&] { return !codes.empty(); }));
    ASSERT_EQ(get(connection, "connected"), trueAtom);

    std::vector<std::string> heard;
    RecordingFunction* const result = function("result");
    recordings.recordings[result].action = [&](Atom value) {
        heard.push_back(isObject(value) ? text(toplevel->getPublicProperty(value, str("answerKey"))) : "no object");
    };
    ScriptObject* const responder = constructWith(pg::cid::Responder, "o", static_cast<ScriptObject*>(result));
    ScriptObject* const argument = toplevel->objectClass()->createInstance();
    toplevel->setPublicProperty(argument, str("questionKey"), string("questionValue"));
    ASSERT_EQ(callOn(connection, "call", {string("echo"), responder->atom(), argument->atom()}), 0);
    const auto received = [&](const std::string& needle) {
        const std::vector<uint8_t> bytes = peer.received();
        return std::string(bytes.begin(), bytes.end()).find(needle) != std::string::npos;
    };
    EXPECT_TRUE(frames([&] { return received("questionValue"); })) << "the object's member reached the server";
    EXPECT_TRUE(received("questionKey"));

    // The reply's object, as the older engine's side holds it.
    vello::ScriptObject* const reply = player.newScriptObject();
    vello::ScriptAtom answer;
    answer.setCString(player, "answerValue", 10);
    reply->setMemberByName("answerKey", answer, 0);
    answer.release();
    vello::ScriptObject* const carrier = player.newScriptObject();
    carrier->setAs3Peer(static_cast<ScriptObject*>(responder));
    vello::ScriptAtom replyValue;
    replyValue.setObject(reply);
    ASSERT_TRUE(connection->coreConnection());
    EXPECT_TRUE(connection->coreConnection()->dispatchResult(carrier, true, replyValue));
    EXPECT_EQ(heard, (std::vector<std::string>{"answerValue"}));
}

} // namespace
} // namespace ovrik::test

#include "api/net/SharedObjectObject.h"
#include "storage/sharedobjects/SharedObject.h"
#include "vm/builtins/ArrayObject.h"

namespace ovrik::test {
namespace {

// A remote shared object of the movie over a connection of the movie to the scripted
// server: its connect goes out through the connection's hidden peer, the server's
// events come back as "sync" events, and a local change goes to the server.
class RemoteSharedObjectPeerTest : public NetConnectionFaultPeerTest {
protected:
    RemoteSharedObjectPeerTest()
    {
        player.services().m_sharedObjects.make({&vello::makeSharedObjectRegistry, &vello::destroySharedObjectRegistry},
                                               player);
    }
    ~RemoteSharedObjectPeerTest() override
    {
        if (player.services().m_rtmpConnections) {
            player.services().m_rtmpConnections->shutdown();
            player.services().m_rtmpConnections.reset();
        }
        player.services().m_sharedObjects.reset();
    }

    // An AMF3 shared-object message (type 16, behind its zero byte) for `name`.
    static Bytes sharedObjectMessage(const std::string& name, const std::vector<std::pair<uint8_t, Bytes>>& events)
    {
        Bytes payload{0};
        amfText(payload, name, false);
        payload.insert(payload.end(), 12, 0);
        for (const auto& [type, data] : events) {
            payload.push_back(type);
            vello::rtmptest::append32(payload, uint32_t(data.size()));
            vello::rtmptest::append(payload, data);
        }
        Bytes message = vello::rtmptest::format0({0x03}, 0, uint32_t(payload.size()), 16, 0);
        vello::rtmptest::append(message, payload);
        return message;
    }
    // Whether the client sent an event of `type` for the member `name`.
    static bool sentEvent(const std::vector<uint8_t>& bytes, uint8_t type, const std::string& name)
    {
        Bytes pattern{type, 0, 0, 0, 0};
        amfText(pattern, name, false);
        for (size_t i = 0; i + pattern.size() <= bytes.size(); ++i) {
            if (bytes[i] == type && std::equal(pattern.begin() + 5, pattern.end(), bytes.begin() + long(i) + 5))
                return true;
        }
        return false;
    }
};

TEST_F(RemoteSharedObjectPeerTest, TheServersEventsReachSyncAndALocalChangeTheServer)
{
    Bytes change;
    amfText(change, "a", false);
    amfNumber(change, 5);
    vello::test::RtmpTestPeer peer(script({sharedObjectMessage("so", {{4, change}, {11, {}}}),
                                           sharedObjectMessage("so", {{4, change}})}),
                                   1537, false);
    ASSERT_NE(peer.port(), 0);
    NetConnectionObject* const connection = newConnection();
    std::vector<std::string> codes;
    RecordingFunction* const listener = function("status");
    recordings.recordings[listener].action = [&](Atom event) {
        const Atom info = toplevel->getPublicProperty(event, str("info"));
        codes.push_back(text(toplevel->getPublicProperty(info, str("code"))));
    };
    ASSERT_TRUE(add(connection, "netStatus", listener));
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/app";
    ASSERT_EQ(callOn(connection, "connect", {string(url.c_str())}), 0);

    auto* const classObject = static_cast<SharedObjectClass*>(toplevel->getPlayerClass(pg::cid::SharedObject));
    SharedObjectObject* so = nullptr;
    ASSERT_EQ(errorIdOf(asMovie([&] { so = classObject->getRemote(str("so"), core.newStringUTF8(url.c_str()), falseAtom,
                                                                  false); })),
              0);
    ASSERT_TRUE(so);
    std::vector<std::vector<std::string>> syncs;
    RecordingFunction* const sync = function("sync");
    recordings.recordings[sync].action = [&](Atom event) {
        std::vector<std::string> entries;
        auto* const list = static_cast<ArrayObject*>(
            atomPtr<ScriptObject>(toplevel->getPublicProperty(event, str("changeList"))));
        for (uint32_t i = 0; i < list->getLength(); ++i) {
            const Atom item = list->getUintProperty(i);
            entries.push_back(text(toplevel->getPublicProperty(item, str("code"))) + " "
                              + text(toplevel->getPublicProperty(item, str("name"))));
        }
        syncs.push_back(entries);
    };
    ASSERT_TRUE(add(so, "sync", sync));
    ASSERT_EQ(callOn(so, "connect", {connection->atom()}), 0);

    ASSERT_TRUE(frames([&] { return syncs.size() >= 2; })) << syncs.size();
    EXPECT_EQ(codes, (std::vector<std::string>{"NetConnection.Connect.Success"}));
    EXPECT_EQ(syncs, (std::vector<std::vector<std::string>>{{}, {"change a"}}))
        << "the change before the initial state is ignored, the later one applied";
    EXPECT_EQ(AvmCore::toInt32(toplevel->getPublicProperty(so->get_data(), str("a"))), 5);

    // The use message went out behind the AMF3 zero byte: the name, the zero header
    // words, event 1 of length 0.
    Bytes use{0, 0, 2, 's', 'o'};
    use.insert(use.end(), 12, 0);
    use.insert(use.end(), {1, 0, 0, 0, 0});
    const auto received = [&] { return peer.received(); };
    ASSERT_TRUE(frames([&] {
        const std::vector<uint8_t> bytes = received();
        return std::search(bytes.begin(), bytes.end(), use.begin(), use.end()) != bytes.end();
    }));

    // A local change goes out as event 3; the server's own never does.
    toplevel->setPublicProperty(atomPtr<ScriptObject>(so->get_data()), str("b"), makeIntAtom(7));
    ASSERT_EQ(callOn(so, "setDirty", {string("b")}), 0);
    EXPECT_TRUE(frames([&] {
        // The player's per-frame service of its shared objects sends the batch.
        player.services().m_sharedObjects.get()->serviceAll(0, false);
        return sentEvent(received(), 3, "b");
    }));
    EXPECT_FALSE(sentEvent(received(), 3, "a"));
}

} // namespace
} // namespace ovrik::test

#include "net/http/security/SecurityScopes.h"
#include "net/rtmp/FAPPacket.h"
#include "player/host/MovieLoading.h"
#include "player/host/UrlRequests.h"
#include "testsupport/LocalHttpServer.h"

#include <algorithm>
#include <cstdlib>

namespace ovrik::test {
namespace {

// Remoting over real HTTP against the scripted gateway of the HTTP test server on
// 127.0.0.1: the frame posts the packet, the player's request road carries it, and the
// gateway's answer, built from the request's own records, comes back to the instance.
class RemotingGatewayTest : public NetConnectionTest {
protected:
    RemotingGatewayTest()
    {
        // Deliveries happen when the test drains the queue, never from a run loop.
        player.messageManager().setWake([](vello::NetworkASync&) {});
    }
    // The streams go, and with them the request holders, while the player is there to
    // run the holders' clean-up.
    ~RemotingGatewayTest() override
    {
        player.urlRequests().processUrlRequests(true);
        player.messageManager().shutdownPlayer(&player);
        player.messageManager().reapClients(&player);
        gc()->collect();
    }

    // A connection whose "netStatus" and "securityError" events are written down as
    // "<level>|<code>|<description>|<details>" and "securityError <id> <text>", connected
    // to the gateway with `query`.
    NetConnectionObject* gateway(const std::string& query = "", int32_t encoding = 3)
    {
        NetConnectionObject* const connection = newConnection();
        EXPECT_EQ(set(connection, "objectEncoding", makeIntAtom(encoding)), 0);
        RecordingFunction* const status = function("netStatus");
        recordings.recordings[status].action = [this](Atom event) {
            const Atom info = toplevel->getPublicProperty(event, str("info"));
            std::string line;
            for (const char* name : {"level", "code", "description", "details"})
                line += (line.empty() ? "" : "|") + text(toplevel->getPublicProperty(info, str(name)));
            heard.push_back(line);
        };
        EXPECT_TRUE(add(connection, "netStatus", status));
        RecordingFunction* const refused = function("securityError");
        recordings.recordings[refused].action = [this](Atom event) {
            heard.push_back("securityError " + text(toplevel->getPublicProperty(event, str("errorID"))) + " "
                            + text(toplevel->getPublicProperty(event, str("text"))));
        };
        EXPECT_TRUE(add(connection, "securityError", refused));
        EXPECT_EQ(callOn(connection, "connect", {string(server.url("/gateway" + query).c_str())}), 0);
        heard.clear();
        return connection;
    }
    // A Responder whose result and status functions write down "result <value>" and
    // "status <code of the value>".
    ResponderObject* responder()
    {
        RecordingFunction* const result = function("result");
        recordings.recordings[result].action = [this](Atom value) { heard.push_back("result " + text(value)); };
        RecordingFunction* const status = function("status");
        recordings.recordings[status].action = [this](Atom value) {
            heard.push_back("status " + text(toplevel->getPublicProperty(value, str("code"))));
        };
        return dynamic_cast<ResponderObject*>(constructWith(
            pg::cid::Responder, "oo", static_cast<ScriptObject*>(result), static_cast<ScriptObject*>(status)));
    }
    // Frames (each posting the current packets) with the requests run and the answers
    // delivered, until `done` holds; at most `limitMs`.
    template <typename Done>
    bool frames(Done done, int limitMs = 10'000)
    {
        for (int i = 0; i < limitMs / 5; ++i) {
            asMovie([&] {
                vello::PlayerNetConnections::of(player).serviceFrame();
                player.urlRequests().processUrlRequests(false);
                player.messageManager().processMessages(1e12);
            });
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    int gatewayCount() { return std::atoi(server.fetch("/gateway/count").c_str()); }

    vello::test::LocalHttpServer server;
    std::vector<std::string> heard;
};

TEST_F(RemotingGatewayTest, CallsReachTheirResponderFunctionsAndTheHeadersTheClient)
{
    NetConnectionObject* const connection = gateway();
    ScriptObject* const client = toplevel->objectClass()->createInstance();
    RecordingFunction* const header = function("Credentials");
    recordings.recordings[header].action = [this](Atom value) { heard.push_back("header " + text(value)); };
    toplevel->setPublicProperty(client, str("Credentials"), header->atom());
    ASSERT_EQ(set(connection, "client", client->atom()), 0);
    ResponderObject* const echoed = responder();
    ResponderObject* const failing = responder();
    ASSERT_TRUE(echoed && failing);
    ASSERT_EQ(callOn(connection, "addHeader", {string("Credentials"), falseAtom, makeIntAtom(4)}), 0);
    ASSERT_EQ(callOn(connection, "call", {string("echo"), echoed->atom(), makeIntAtom(1), string("two")}), 0);
    ASSERT_EQ(callOn(connection, "call", {string("fail"), failing->atom()}), 0);
    ASSERT_EQ(callOn(connection, "call", {string("echo"), nullObjectAtom, makeIntAtom(3)}), 0);
    ASSERT_TRUE(frames([&] { return heard.size() >= 3; })) << heard.size();
    EXPECT_EQ(heard, (std::vector<std::string>{"header 4", "result 1,two", "status Gateway.Fail"}))
        << "the header comes back to the client's method of its name, the echo to the result function, the "
           "failure to the status function; a call without a responder reaches nobody";
    EXPECT_EQ(coreOf(connection)->responderCount(), 0u);

    heard.clear();
    ASSERT_EQ(callOn(connection, "call", {string("echo"), echoed->atom(), string("again")}), 0);
    ASSERT_TRUE(frames([&] { return heard.size() >= 2; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"header 4", "result again"})) << "later packets keep the header";
}

TEST_F(RemotingGatewayTest, TheGatewaysFaultsReachTheInstance)
{
    struct Case {
        const char* query;
        int32_t encoding;
        std::vector<std::string> heard;
    };
    const std::string uri = server.url("/gateway?status=500");
    const Case cases[] = {
        {"?version=3", 0, {"error|NetConnection.Call.BadVersion||"}},
        {"?version=3", 3, {"result 1"}},
        {"?truncate=3", 3, {"error|Client.Data.UnderFlow||"}},
        {"?status=500", 3, {"error|NetConnection.Call.Failed|HTTP: Status 500|" + uri}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " on encoding " + std::to_string(c.encoding));
        NetConnectionObject* const connection = gateway(c.query, c.encoding);
        ResponderObject* const echoed = responder();
        ASSERT_TRUE(echoed);
        ASSERT_EQ(callOn(connection, "call", {string("echo"), echoed->atom(), makeIntAtom(1)}), 0);
        ASSERT_TRUE(frames([&] { return !heard.empty(); }));
        EXPECT_EQ(heard, c.heard);
        ASSERT_EQ(callOn(connection, "close", {}), 0);
    }
}

// A must-understand header the client lacks is still attempted, and never refused:
// the messages behind it are routed.
TEST_F(RemotingGatewayTest, AMustUnderstandHeaderNeverStopsTheAnswer)
{
    NetConnectionObject* const connection = gateway("?must=Unknown");
    ResponderObject* const echoed = responder();
    ASSERT_TRUE(echoed);
    ASSERT_EQ(callOn(connection, "call", {string("echo"), echoed->atom(), makeIntAtom(1)}), 0);
    ASSERT_TRUE(frames([&] { return std::find(heard.begin(), heard.end(), "result 1") != heard.end(); }))
        << heard.size();
    EXPECT_EQ(std::find(heard.begin(), heard.end(), "error|Client.Header.MustUnderstand|Unknown|"), heard.end());
}

// The page lets the movie use no network: the post is refused when it is drained, and
// nothing reaches the gateway or the instance.
TEST_F(RemotingGatewayTest, APostTheSecurityRulesRefuseReachesNobody)
{
    NetConnectionObject* const connection = gateway();
    ResponderObject* const echoed = responder();
    ASSERT_TRUE(echoed);
    player.security().m_networkingMode = 2;
    ASSERT_EQ(callOn(connection, "call", {string("echo"), echoed->atom(), makeIntAtom(1)}), 0);
    EXPECT_FALSE(frames([&] { return !heard.empty(); }, 500));
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(gatewayCount(), 0);
    player.security().m_networkingMode = 0;
}

// A data-load decision that refuses the remoting request: the instance hears its
// security error 2048 with the two URLs, and no status.
TEST_F(RemotingGatewayTest, ARefusedDecisionIsTheInstancesSecurityError)
{
    NetConnectionObject* const connection = gateway();
    ResponderObject* const echoed = responder();
    ASSERT_TRUE(echoed);
    ASSERT_EQ(callOn(connection, "call", {string("echo"), echoed->atom(), makeIntAtom(1)}), 0);
    auto* const packet = static_cast<vello::FAPPacket*>(coreOf(connection)->openRemotingPacket());
    ASSERT_NE(packet, nullptr);
    asMovie([&] { vello::PlayerNetConnections::of(player).serviceFrame(); });
    vello::ScriptObject* const holder = packet->holder();
    ASSERT_NE(holder, nullptr) << "the frame posted the packet";

    const std::string target = server.url("/gateway");
    // The refusal as the data-load decision completes it, for a request of the holder.
    const auto refuse = [&] {
        auto request = std::make_unique<vello::URLRequest>(player);
        request->url = target;
        request->setTargetObject(holder);
        auto* const decision = new vello::SecurityCallbackData(
            player, &context, &vello::MovieLoading::completeDataLoadDecision, "http://movie.example/movie.swf",
            target.c_str(), "http://movie.example/movie.swf", target.c_str(), 2, true, false);
        decision->holdRelated(std::move(request));
        return asMovie([&] { decision->complete(0); });
    };
    const std::string line = "securityError 2048 Error #2048: Security sandbox violation: "
                             "http://movie.example/movie.swf cannot load data from " + target + ".";
    EXPECT_EQ(refuse(), nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{line}));

    // A listener that throws: the error stays inside, the listeners before it have heard.
    RecordingFunction* const thrower = function("thrower");
    recordings.recordings[thrower].action = [&](Atom) {
        Atom argv[] = {nullObjectAtom, stringAtom(str("from the listener"))};
        core.throwAtom(toplevel->errorClass()->construct(1, argv));
    };
    ASSERT_TRUE(add(connection, "securityError", thrower));
    heard.clear();
    calls.clear();
    EXPECT_EQ(refuse(), nullptr) << "the error stays inside";
    EXPECT_EQ(heard, (std::vector<std::string>{line}));
    EXPECT_NE(std::find(calls.begin(), calls.end(), "thrower"), calls.end());
}

} // namespace
} // namespace ovrik::test
