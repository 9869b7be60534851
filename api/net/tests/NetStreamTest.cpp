// NetStream as a movie's script sees it, headless: the statistics records and the
// constant classes; NetStreamPlayOptions with its defaults and its copy for the older
// engine; the constructor's checks, what the natives and the compiled members hand the
// older engine's stream dispatcher (recorded in its place, the stream command 203 making
// the core stream as the dispatcher does), the implicit "createStream" on the connection
// and the natives' answers once the core stream has gone.
#include "testsupport/PlayerApiTest.h"

#include "api/net/NetConnectionObject.h"
#include "api/net/NetStreamObject.h"
#include "api/net/NetStreamPlayOptionsObject.h"

#include "media/stream/netstream/ScriptStreamFactory.h"
#include "net/amf/ScriptVariableBridges.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "player/core/CString.h"
#include "player/objects/ScriptAtom.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptLookup.h"
#include "vm/builtins/ByteArray.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/MachineTypes.h"
#include "vm/exec/glue/Aot.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

// What reached a dispatcher: the method number and each argument as text ("object" for
// an object).
struct DispatchRecord {
    uint32_t index = 0;
    std::vector<std::string> arguments;
};

std::vector<std::string> argumentTexts(vello::NativeCallInfo* call)
{
    auto& player = static_cast<vello::CorePlayer&>(*call->m_player);
    std::vector<std::string> texts;
    for (int32_t i = 0; i < call->m_argc; ++i) {
        const vello::ScriptAtom plain = call->m_argv[i].unboxed();
        if (plain.tag() == vello::ScriptAtom::kObject && plain.object()) {
            texts.emplace_back("object");
            continue;
        }
        const vello::OwnedCString text(player.scriptConversions().toString(call->m_argv[i]));
        texts.emplace_back(call->m_argv[i].isNull() ? "null" : text ? text.get() : "");
    }
    return texts;
}

// The recording stream dispatcher's state: what it saw, the answers it gives by command,
// and the connection its command 203 binds new streams to.
struct StreamDispatch {
    std::vector<DispatchRecord> calls;
    std::map<uint32_t, double> answers;
    vello::ScriptNetConnection* connection = nullptr;
};
StreamDispatch* g_streams = nullptr;
std::vector<DispatchRecord>* g_connectionCalls = nullptr;

constexpr uint8_t kTestStreamKind = 200;

void releaseTestStream(uintptr_t data)
{
    delete reinterpret_cast<vello::NetStream*>(data);
}

// Class 2101 as the tests see it: every call recorded; 203 makes the core stream for the
// peer shell's instance through the installed factory and hangs it on the peer.
void recordingStreamDispatch(vello::NativeCallInfo* call)
{
    if (!g_streams)
        return;
    auto& player = static_cast<vello::CorePlayer&>(*call->m_player);
    g_streams->calls.push_back({call->m_index, argumentTexts(call)});
    if (call->m_index == 203 && call->m_argc >= 2) {
        vello::ScriptObject* const shell = call->m_argv[0].unboxed().object();
        vello::ScriptObject* const peer = call->m_argv[1].unboxed().object();
        // As the dispatcher will: through the factory the class installed.
        const vello::ScriptStreamFactory factory = vello::scriptStreamFactory();
        vello::NetStream* const made =
            factory ? factory(&player, g_streams->connection, shell ? vello::as3PeerOf(shell) : nullptr, 0) : nullptr;
        if (peer && made) {
            peer->setNativeKind(kTestStreamKind, &releaseTestStream);
            peer->setNativeData(uintptr_t(made));
            if (g_streams->connection)
                g_streams->connection->attachStream(made);
        }
    }
    const auto answer = g_streams->answers.find(call->m_index);
    if (answer != g_streams->answers.end())
        call->m_result.setNumber(player, answer->second);
}

void recordingConnectionDispatch(vello::NativeCallInfo* call)
{
    if (g_connectionCalls)
        g_connectionCalls->push_back({call->m_index, argumentTexts(call)});
    vello::netConnectionNativeDispatch(call);
}

bool failEveryAttempt(vello::NetConnectionIO&, const char*, int, int, bool, bool)
{
    return false;
}

class NetStreamTest : public PlayerApiTest {
protected:
    NetStreamTest()
    {
        player.version().setRootSwfVersion(10);
        player.version().setCurrentSwfVersion(10);
        player.security().setCurrentContext(&context);
        vello::NetConnectionIO::setDefaultAttemptHook(&failEveryAttempt);
        g_streams = &streams;
        g_connectionCalls = &connectionCalls;
        vello::NativeDispatchTable::install(2101, &recordingStreamDispatch);
    }
    ~NetStreamTest() override
    {
        // The core streams go while the player lives: the heap outlives it here.
        for (NetStreamObject* stream : madeStreams) {
            if (stream->peer() && stream->coreStream())
                dropCoreStream(stream);
            Gelmo::RCObject::decrementRefOf(stream);
        }
        g_streams = nullptr;
        g_connectionCalls = nullptr;
        vello::NativeDispatchTable::install(2101, nullptr);
        if (player.services().m_rtmpConnections) {
            player.services().m_rtmpConnections->shutdown();
            player.services().m_rtmpConnections.reset();
        }
        vello::NetConnectionIO::setDefaultAttemptHook(nullptr);
        vello::installNetConnectionNatives();
        player.security().setCurrentContext(nullptr);
    }

    Atom get(ScriptObject* object, const char* name, int32_t* error = nullptr)
    {
        Atom value = undefinedAtom;
        const int32_t id = errorIdOf(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }));
        if (error)
            *error = id;
        return id ? undefinedAtom : value;
    }
    int32_t errorOfGet(ScriptObject* object, const char* name)
    {
        int32_t error = 0;
        get(object, name, &error);
        return error;
    }
    int32_t set(ScriptObject* object, const char* name, Atom value)
    {
        return errorIdOf(asMovie([&] { toplevel->setPublicProperty(object, str(name), value); }));
    }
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
    // The private onResult, as the createStream responder calls it.
    int32_t onResult(NetStreamObject* stream, int32_t id)
    {
        Atom argv[] = {stream->atom(), makeIntAtom(id)};
        return errorIdOf(
            asMovie([&] { stream->vtable()->methodEnv(pg::disp::NetStream_onResult - 1)->invokeAtoms(1, argv); }));
    }
    std::string text(Atom value)
    {
        if (isNull(value))
            return "null";
        const Utf8StringHolder held(core.atomToString(value));
        return held.c_str() ? held.c_str() : "";
    }
    Atom string(const char* value) { return stringAtom(core.newStringUTF8(value)); }
    Atom number(double value) { return core.doubleToAtom(value); }

    // A connection connected to null (no server); its class's first use installed the
    // real connection dispatcher, the record goes in front of it.
    NetConnectionObject* connectedConnection()
    {
        auto* const made = dynamic_cast<NetConnectionObject*>(construct(pg::cid::NetConnection));
        vello::NativeDispatchTable::install(2100, &recordingConnectionDispatch);
        EXPECT_EQ(callOn(made, "connect", {nullObjectAtom}), 0);
        streams.connection = made->coreConnection();
        connectionCalls.clear();
        return made;
    }
    // `new NetStream(connection, peerID...)`; the error number of the construction.
    int32_t newStream(NetConnectionObject* connection, std::vector<Atom> peerId, NetStreamObject** made)
    {
        *made = nullptr;
        return errorIdOf(asMovie([&] {
            std::vector<Atom> argv = {nullObjectAtom, connection ? connection->atom() : nullObjectAtom};
            argv.insert(argv.end(), peerId.begin(), peerId.end());
            Gelmo::GCRoot root(gc(), argv.data(), argv.size() * sizeof(Atom));
            const Atom answer = toplevel->getPlayerClass(pg::cid::NetStream)->construct(int32_t(argv.size() - 1),
                                                                                       argv.data());
            *made = dynamic_cast<NetStreamObject*>(atomPtr<ScriptObject>(answer));
            if (*made) {
                Gelmo::RCObject::incrementRefOf(*made);
                madeStreams.push_back(*made);
            }
        }));
    }
    NetStreamObject* streamOn(NetConnectionObject* connection)
    {
        NetStreamObject* made = nullptr;
        EXPECT_EQ(newStream(connection, {}, &made), 0);
        streams.calls.clear();
        connectionCalls.clear();
        return made;
    }
    // The core stream let go as its peer's death would.
    void dropCoreStream(NetStreamObject* stream)
    {
        vello::ScriptObject* const peer = stream->peer();
        if (!peer)
            return;
        const uintptr_t data = peer->nativeRecord()->m_nativeData;
        peer->setNativeKind(kTestStreamKind, nullptr);
        peer->setNativeData(0);
        releaseTestStream(data);
    }
    // A record constructed from the values.
    ScriptObject* record(uint32_t cid, const std::vector<double>& values)
    {
        std::vector<Atom> argv = {nullObjectAtom};
        for (double value : values)
            argv.push_back(number(value));
        Atom made = undefinedAtom;
        EXPECT_EQ(asMovie([&] {
                      Gelmo::GCRoot root(gc(), argv.data(), argv.size() * sizeof(Atom));
                      made = toplevel->getPlayerClass(cid)->construct(int32_t(values.size()), argv.data());
                  }),
                  nullptr);
        return isObject(made) ? atomPtr<ScriptObject>(made) : nullptr;
    }
    std::string textForm(ScriptObject* object)
    {
        Atom answer = undefinedAtom;
        EXPECT_EQ(callOn(object, "toString", {}, &answer), 0);
        return text(answer);
    }
    const DispatchRecord* lastCommand()
    {
        return streams.calls.empty() ? nullptr : &streams.calls.back();
    }

    StreamDispatch streams;
    std::vector<DispatchRecord> connectionCalls;
    // Every stream the test made, counted until the test ends.
    std::vector<NetStreamObject*> madeStreams;
};

// ---- The records and the constant classes

TEST_F(NetStreamTest, NetStreamInfoStoresEveryValueAndListsBufferLengthsFirstInItsText)
{
    std::vector<double> values;
    for (int i = 1; i <= 20; ++i)
        values.push_back(i);
    ScriptObject* const info = record(pg::cid::NetStreamInfo, values);
    ASSERT_TRUE(info);
    const struct {
        const char* name;
        double value;
    } getters[] = {{"currentBytesPerSecond", 1}, {"byteCount", 2},          {"maxBytesPerSecond", 3},
                   {"audioBytesPerSecond", 4},   {"audioByteCount", 5},     {"videoBytesPerSecond", 6},
                   {"videoByteCount", 7},        {"dataBytesPerSecond", 8}, {"dataByteCount", 9},
                   {"playbackBytesPerSecond", 10}, {"droppedFrames", 11},   {"audioBufferByteLength", 12},
                   {"videoBufferByteLength", 13}, {"dataBufferByteLength", 14}, {"audioBufferLength", 15},
                   {"videoBufferLength", 16},    {"dataBufferLength", 17},  {"SRTT", 18},
                   {"audioLossRate", 19},        {"videoLossRate", 20}};
    for (const auto& getter : getters)
        EXPECT_EQ(AvmCore::toNumber(get(info, getter.name)), getter.value) << getter.name;
    EXPECT_EQ(textForm(info),
              "currentBytesPerSecond=1 byteCount=2 maxBytesPerSecond=3 audioBytesPerSecond=4 audioByteCount=5 "
              "videoBytesPerSecond=6 videoByteCount=7 dataBytesPerSecond=8 dataByteCount=9 "
              "playbackBytesPerSecond=10 droppedFrames=11 audioBufferLength=15 videoBufferLength=16 "
              "dataBufferLength=17 audioBufferByteLength=12 videoBufferByteLength=13 dataBufferByteLength=14 "
              "srtt=18 audioLossRate=19 videoLossRate=20");
}

TEST_F(NetStreamTest, RecordTextsUseTheNumberFormAndTheFieldOrder)
{
    std::vector<double> group(8, 0.0);
    group[0] = std::nan("");
    group[7] = 0.5;
    ScriptObject* const info = record(pg::cid::NetGroupInfo, group);
    ASSERT_TRUE(info);
    EXPECT_EQ(textForm(info),
              "postingSendDataBytesPerSecond=NaN postingSendControlBytesPerSecond=0 "
              "postingReceiveDataBytesPerSecond=0 postingReceiveControlBytesPerSecond=0 routingSendBytesPerSecond=0 "
              "routingReceiveBytesPerSecond=0 objectReplicationSendBytesPerSecond=0 "
              "objectReplicationReceiveBytesPerSecond=0.5");
    EXPECT_TRUE(std::isnan(AvmCore::toNumber(get(info, "postingSendDataBytesPerSecond"))));

    std::vector<double> multicast;
    for (int i = 0; i < 19; ++i)
        multicast.push_back(i * 10);
    ScriptObject* const stream = record(pg::cid::NetStreamMulticastInfo, multicast);
    ASSERT_TRUE(stream);
    EXPECT_EQ(AvmCore::toNumber(get(stream, "sendDataBytesPerSecond")), 0);
    EXPECT_EQ(AvmCore::toNumber(get(stream, "bytesRequestedFromPeers")), 100);
    EXPECT_EQ(AvmCore::toNumber(get(stream, "fragmentsReceivedFromIPMulticast")), 180);
    const std::string form = textForm(stream);
    EXPECT_EQ(form.rfind("sendDataBytesPerSecond=0 sendControlBytesPerSecond=10 ", 0), 0u) << form;
    EXPECT_NE(form.find(" bytesReceivedFromIPMulticast=170 fragmentsReceivedFromIPMulticast=180"), std::string::npos)
        << form;
}

TEST_F(NetStreamTest, TheConstantClassesNameTheirModes)
{
    const struct {
        uint32_t cid;
        const char* name;
        const char* value;
    } cases[] = {
        {pg::cid::NetGroupReceiveMode, "EXACT", "exact"},
        {pg::cid::NetGroupReceiveMode, "NEAREST", "nearest"},
        {pg::cid::NetGroupSendMode, "NEXT_INCREASING", "nextIncreasing"},
        {pg::cid::NetGroupSendMode, "NEXT_DECREASING", "nextDecreasing"},
        {pg::cid::NetGroupSendResult, "ERROR", "error"},
        {pg::cid::NetGroupSendResult, "NO_ROUTE", "no route"},
        {pg::cid::NetGroupSendResult, "SENT", "sent"},
        {pg::cid::NetGroupReplicationStrategy, "RAREST_FIRST", "rarestFirst"},
        {pg::cid::NetGroupReplicationStrategy, "LOWEST_FIRST", "lowestFirst"},
        {pg::cid::NetStreamAppendBytesAction, "RESET_BEGIN", "resetBegin"},
        {pg::cid::NetStreamAppendBytesAction, "RESET_SEEK", "resetSeek"},
        {pg::cid::NetStreamAppendBytesAction, "END_SEQUENCE", "endSequence"},
        {pg::cid::NetStreamPlayTransitions, "APPEND", "append"},
        {pg::cid::NetStreamPlayTransitions, "RESET", "reset"},
        {pg::cid::NetStreamPlayTransitions, "SWITCH", "switch"},
        {pg::cid::NetStreamPlayTransitions, "SWAP", "swap"},
        {pg::cid::NetStreamPlayTransitions, "STOP", "stop"},
        {pg::cid::NetStream, "DIRECT_CONNECTIONS", "directConnections"},
        {pg::cid::NetStream, "CONNECT_TO_VEZ", "connectToVEZ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(get(toplevel->getPlayerClass(c.cid), c.name)), c.value) << c.name;
}

// ---- NetStreamPlayOptions

TEST_F(NetStreamTest, PlayOptionsStartWithTheirDefaults)
{
    ScriptObject* const options = construct(pg::cid::NetStreamPlayOptions);
    ASSERT_TRUE(options);
    EXPECT_EQ(AvmCore::toNumber(get(options, "start")), -2);
    EXPECT_EQ(AvmCore::toNumber(get(options, "len")), -1);
    EXPECT_EQ(AvmCore::toNumber(get(options, "offset")), -1);
    for (const char* name : {"streamName", "oldStreamName", "transition"})
        EXPECT_TRUE(isNull(get(options, name))) << name;
    EXPECT_TRUE(static_cast<NetStreamPlayOptionsObject*>(options)->bridgeFlag()) << "values handed on are copied";
}

TEST_F(NetStreamTest, ConversionCopiesVariablesAndDynamicPropertiesThroughOneTable)
{
    ScriptObject* const options = construct(pg::cid::NetStreamPlayOptions);
    ASSERT_EQ(set(options, "streamName", string("clip")), 0);
    vello::ScriptAtom converted;
    convertObjectToScriptObject(&converted, toplevel, options->atom());
    vello::ScriptObject* const made = converted.unboxed().object();
    ASSERT_TRUE(made);
    const auto member = [&](vello::ScriptObject* object, const char* name) {
        vello::ScriptAtom value;
        const bool found = player.scriptLookup().getPropertyByName(object, name, value, 0, nullptr);
        std::string shown = "missing";
        if (found) {
            const vello::OwnedCString texted(player.scriptConversions().toString(value));
            shown = value.isNull() ? "null" : texted ? texted.get() : "";
        }
        value.release();
        return shown;
    };
    EXPECT_EQ(member(made, "streamName"), "clip");
    EXPECT_EQ(member(made, "oldStreamName"), "null") << "null strings are members too";
    EXPECT_EQ(member(made, "transition"), "null");
    EXPECT_EQ(member(made, "start"), "-2");
    EXPECT_EQ(member(made, "len"), "-1");
    EXPECT_EQ(member(made, "offset"), "-1");
    converted.release();

    ScriptObject* const plain = toplevel->objectClass()->createInstance();
    toplevel->setPublicProperty(plain, str("self"), plain->atom());
    toplevel->setPublicProperty(plain, str("name"), string("x"));
    vello::ScriptAtom cyclic;
    convertObjectToScriptObject(&cyclic, toplevel, plain->atom());
    vello::ScriptObject* const copy = cyclic.unboxed().object();
    ASSERT_TRUE(copy);
    vello::ScriptAtom self;
    ASSERT_TRUE(player.scriptLookup().getPropertyByName(copy, "self", self, 0, nullptr));
    EXPECT_EQ(self.unboxed().object(), copy) << "the member refers to the copy itself";
    self.release();
    EXPECT_EQ(member(copy, "name"), "x");
    cyclic.release();

    vello::ScriptAtom none;
    convertObjectToScriptObject(&none, toplevel, nullObjectAtom);
    EXPECT_TRUE(none.isNull());
    convertObjectToScriptObject(&none, toplevel, undefinedAtom);
    EXPECT_TRUE(none.isNull());
    convertObjectToScriptObject(&none, toplevel, number(4));
    EXPECT_TRUE(none.isUndefined());
}

// ---- Construction

TEST_F(NetStreamTest, TheConstructorChecksItsConnectionBeforeThePeerId)
{
    NetStreamObject* made = nullptr;
    EXPECT_EQ(newStream(nullptr, {}, &made), 2007);
    auto* const unconnected = dynamic_cast<NetConnectionObject*>(construct(pg::cid::NetConnection));
    EXPECT_EQ(newStream(unconnected, {}, &made), 2126);
    EXPECT_EQ(newStream(unconnected, {string("G:01")}, &made), 2126) << "2126 before any peer-id test";
    EXPECT_TRUE(streams.calls.empty());

    NetConnectionObject* const connection = connectedConnection();
    const struct {
        const char* label;
        Atom peerId;
        int32_t error;
        bool createStream;
    } cases[] = {
        {"no peer id", undefinedAtom, 0, true},
        {"the server stream's id", string("connectToVEZ"), 0, true},
        {"a null peer id", nullObjectAtom, 0, false},
        {"direct connections", string("directConnections"), 2129, false},
        {"a group", string("G:0101"), 2129, false},
        {"a group in lower case", string("g:0101"), 2129, false},
        {"another text", string("peer"), 2129, false},
        {"another spelling", string("connectToVMS"), 2129, false},
    };
    for (const auto& c : cases) {
        streams.calls.clear();
        connectionCalls.clear();
        std::vector<Atom> peerId;
        if (!isUndefined(c.peerId))
            peerId.push_back(c.peerId);
        EXPECT_EQ(newStream(connection, peerId, &made), c.error) << c.label;
        if (c.error) {
            EXPECT_TRUE(streams.calls.empty()) << c.label << ": the native stops first";
            EXPECT_TRUE(connectionCalls.empty()) << c.label;
            continue;
        }
        ASSERT_TRUE(made) << c.label;
        EXPECT_TRUE(made->peer()) << c.label;
        EXPECT_EQ(made->bridgedClass(), 2101) << c.label;
        EXPECT_TRUE(made->coreStream()) << c.label << ": command 203 made the core stream";
        ASSERT_EQ(streams.calls.size(), 1u) << c.label;
        EXPECT_EQ(streams.calls[0].index, 203u) << c.label;
        EXPECT_EQ(streams.calls[0].arguments,
                  (std::vector<std::string>{"object", "object", "object", isNull(c.peerId) ? "null" : "connectToVEZ"}))
            << c.label;
        if (c.createStream) {
            ASSERT_EQ(connectionCalls.size(), 1u) << c.label;
            EXPECT_EQ(connectionCalls[0].index, 2u) << c.label;
            EXPECT_EQ(connectionCalls[0].arguments, (std::vector<std::string>{"createStream", "object"})) << c.label;
        } else {
            EXPECT_TRUE(connectionCalls.empty()) << c.label;
        }
    }
}

// ---- The compiled members

TEST_F(NetStreamTest, CompiledMembersHandTheirCommandsToTheDispatcher)
{
    NetStreamObject* const stream = streamOn(connectedConnection());
    ASSERT_TRUE(stream);
    streams.answers[300] = 2.5;
    const struct {
        const char* label;
        std::function<int32_t()> run;
        uint32_t index;
        std::vector<std::string> arguments;
    } cases[] = {
        {"pause", [&] { return callOn(stream, "pause", {}); }, 202, {"object", "pause", "null", "true", "2500"}},
        {"resume", [&] { return callOn(stream, "resume", {}); }, 202, {"object", "pause", "null", "false", "2500"}},
        {"togglePause", [&] { return callOn(stream, "togglePause", {}); }, 202,
         {"object", "pause", "null", "undefined", "2500"}},
        {"seek", [&] { return callOn(stream, "seek", {number(1.25)}); }, 202, {"object", "seek", "null", "1250"}},
        {"receiveVideoFPS", [&] { return callOn(stream, "receiveVideoFPS", {number(15)}); }, 202,
         {"object", "receiveVideo", "null", "15"}},
        {"receiveAudio", [&] { return callOn(stream, "receiveAudio", {falseAtom}); }, 202,
         {"object", "receiveAudio", "null", "false"}},
        {"receiveVideo", [&] { return callOn(stream, "receiveVideo", {trueAtom}); }, 202,
         {"object", "receiveVideo", "null", "true"}},
        {"publish with a name", [&] { return callOn(stream, "publish", {string("x")}); }, 202,
         {"object", "publish", "null", "x"}},
        {"publish with an empty type", [&] { return callOn(stream, "publish", {string("x"), string("")}); }, 202,
         {"object", "publish", "null", "x"}},
        {"publish with a type", [&] { return callOn(stream, "publish", {string("x"), string("record")}); }, 202,
         {"object", "publish", "null", "x", "record"}},
        {"publish with nothing", [&] { return callOn(stream, "publish", {}); }, 202,
         {"object", "publish", "null", "null"}},
        {"step", [&] { return callOn(stream, "step", {makeIntAtom(3)}); }, 453, {"object", "step", "null", "3"}},
        {"send", [&] { return callOn(stream, "send", {string("onText"), makeIntAtom(1), string("a")}); }, 3,
         {"onText", "1", "a"}},
        {"close", [&] { return callOn(stream, "close", {}); }, 0, {}},
        {"attachAudio", [&] { return callOn(stream, "attachAudio", {nullObjectAtom}); }, 1, {"null"}},
        {"attachCamera", [&] { return callOn(stream, "attachCamera", {nullObjectAtom}); }, 2, {"null", "-1"}},
        {"bufferTime set", [&] { return set(stream, "bufferTime", number(2)); }, 4, {"2"}},
        {"maxPauseBufferTime set", [&] { return set(stream, "maxPauseBufferTime", number(3)); }, 401, {"3"}},
        {"backBufferTime set", [&] { return set(stream, "backBufferTime", number(4)); }, 451, {"4"}},
        {"bufferTimeMax set", [&] { return set(stream, "bufferTimeMax", number(5)); }, 411, {"5"}},
        {"inBufferSeek set", [&] { return set(stream, "inBufferSeek", trueAtom); }, 455, {"true"}},
    };
    for (const auto& c : cases) {
        streams.calls.clear();
        ASSERT_EQ(c.run(), 0) << c.label;
        std::vector<const DispatchRecord*> commands;
        for (const DispatchRecord& call : streams.calls) {
            if (call.index != 300)
                commands.push_back(&call);
        }
        ASSERT_EQ(commands.size(), 1u) << c.label;
        EXPECT_EQ(commands[0]->index, c.index) << c.label;
        EXPECT_EQ(commands[0]->arguments, c.arguments) << c.label;
    }

    const struct {
        const char* name;
        uint32_t index;
        double answer;
        double expected;
    } getters[] = {
        {"time", 300, 2.5, 2.5},           {"currentFPS", 301, 24, 24},       {"bufferTime", 302, 1.5, 1.5},
        {"bufferLength", 303, 0.25, 0.25}, {"liveDelay", 304, 3, 3},          {"bytesLoaded", 305, 7.9, 7},
        {"bytesTotal", 306, -1, 4294967295.0}, {"decodedFrames", 307, 12, 12}, {"videoCodec", 311, 4, 4},
        {"audioCodec", 313, 2, 2},         {"maxPauseBufferTime", 400, 6, 6}, {"bufferTimeMax", 410, 8, 8},
        {"backBufferTime", 450, 9, 9},     {"backBufferLength", 452, 0.5, 0.5},
    };
    for (const auto& getter : getters) {
        streams.answers[getter.index] = getter.answer;
        streams.calls.clear();
        EXPECT_EQ(AvmCore::toNumber(get(stream, getter.name)), getter.expected) << getter.name;
        ASSERT_EQ(streams.calls.size(), 1u) << getter.name;
        EXPECT_EQ(streams.calls[0].index, getter.index) << getter.name;
        EXPECT_TRUE(streams.calls[0].arguments.empty()) << getter.name;
    }
    streams.answers[454] = 1;
    EXPECT_EQ(get(stream, "inBufferSeek"), trueAtom);
}

TEST_F(NetStreamTest, AttachHandsTheStreamAndConnectionThenCreatesTheStream)
{
    NetConnectionObject* const connection = connectedConnection();
    NetStreamObject* const stream = streamOn(connection);
    ASSERT_EQ(callOn(stream, "attach", {connection->atom()}), 0);
    ASSERT_EQ(streams.calls.size(), 1u);
    EXPECT_EQ(streams.calls[0].index, 345u);
    EXPECT_EQ(streams.calls[0].arguments, (std::vector<std::string>{"object", "object"}));
    ASSERT_EQ(connectionCalls.size(), 1u);
    EXPECT_EQ(connectionCalls[0].arguments, (std::vector<std::string>{"createStream", "object"}));
}

TEST_F(NetStreamTest, OnStatusDispatchesAStatusEventAndPeersAreAccepted)
{
    NetStreamObject* const stream = streamOn(connectedConnection());
    std::vector<std::string> infos;
    RecordingFunction* const listener = function("status");
    recordings.recordings[listener].action = [&](Atom event) {
        infos.push_back(text(toplevel->getPublicProperty(event, str("info"))));
    };
    ASSERT_TRUE(add(stream, "status", listener));
    Atom argv[] = {stream->atom(), undefinedAtom};
    ASSERT_EQ(asMovie([&] { stream->vtable()->methodEnv(pg::disp::NetStream_onStatus - 1)->invokeAtoms(1, argv); }),
              nullptr);
    EXPECT_EQ(infos, (std::vector<std::string>{"null"})) << "an undefined info is null";

    Atom accepted = undefinedAtom;
    ASSERT_EQ(callOn(stream, "onPeerConnect", {stream->atom()}, &accepted), 0);
    EXPECT_EQ(accepted, trueAtom);

    ScriptObject* const complete = NetStreamObject::createOnPlayStatusCompleteObject(stream);
    ASSERT_TRUE(complete);
    EXPECT_EQ(text(get(complete, "level")), "status");
    EXPECT_EQ(text(get(complete, "code")), "NetStream.Play.Complete");
}

// ---- The natives

TEST_F(NetStreamTest, PlayChecksAndConvertsItsArguments)
{
    NetStreamObject* const stream = streamOn(connectedConnection());
    EXPECT_EQ(callOn(stream, "play", {}), 2001);
    EXPECT_TRUE(streams.calls.empty());
    ASSERT_EQ(callOn(stream, "play", {string("clip"), number(1.5), makeIntAtom(2), trueAtom, string("extra")}), 0);
    ASSERT_TRUE(lastCommand());
    EXPECT_EQ(lastCommand()->index, 202u);
    EXPECT_EQ(lastCommand()->arguments,
              (std::vector<std::string>{"object", "play", "null", "clip", "1500", "2000", "true"}))
        << "a fifth argument does not go on";
    for (const char* name : {"asfunction:run", "ASFunction:run"})
        EXPECT_EQ(callOn(stream, "play", {string(name)}), 2157) << name;
    streams.calls.clear();
    ASSERT_EQ(callOn(stream, "play", {nullObjectAtom}), 0) << "SWF 10 plays null unchecked";
    ASSERT_TRUE(lastCommand());
    EXPECT_EQ(lastCommand()->arguments, (std::vector<std::string>{"object", "play", "null", "null"}));
}

TEST_F(NetStreamTest, Play2RecognisesAStopWithoutAName)
{
    NetStreamObject* const stream = streamOn(connectedConnection());
    EXPECT_EQ(callOn(stream, "play2", {nullObjectAtom}), 2001);
    const struct {
        const char* transition;
        const char* name;
        bool reaches;
    } cases[] = {
        {"STOP", nullptr, true}, {"stop", nullptr, true}, {"switch", nullptr, false}, {nullptr, nullptr, false},
        {"switch", "clip", true},
    };
    for (const auto& c : cases) {
        ScriptObject* const options = construct(pg::cid::NetStreamPlayOptions);
        ASSERT_EQ(set(options, "transition", c.transition ? string(c.transition) : nullObjectAtom), 0);
        ASSERT_EQ(set(options, "streamName", c.name ? string(c.name) : nullObjectAtom), 0);
        streams.calls.clear();
        EXPECT_EQ(callOn(stream, "play2", {options->atom()}), 0) << (c.transition ? c.transition : "none");
        ASSERT_EQ(streams.calls.size(), c.reaches ? 1u : 0u) << (c.transition ? c.transition : "none");
        if (c.reaches) {
            EXPECT_EQ(streams.calls[0].index, 202u);
            EXPECT_EQ(streams.calls[0].arguments, (std::vector<std::string>{"object", "play2", "null", "object"}));
        }
    }
}

TEST_F(NetStreamTest, AppendedBytesWantDataGenerationMode)
{
    NetStreamObject* const stream = streamOn(connectedConnection());
    ScriptObject* bytes = nullptr;
    ASSERT_EQ(asMovie([&] { bytes = toplevel->constructObject(toplevel->byteArrayClass(), ""); }), nullptr);
    EXPECT_EQ(callOn(stream, "appendBytes", {bytes->atom()}), 2004) << "before data generation mode";
    EXPECT_EQ(callOn(stream, "appendBytesAction", {string("resetBegin")}), 2004);
    stream->coreStream()->m_appendMode = 1;
    EXPECT_EQ(callOn(stream, "appendBytes", {nullObjectAtom}), 2004);
    EXPECT_EQ(callOn(stream, "appendBytes", {bytes->atom()}), 0);
    for (const char* action : {"resetBegin", "resetSeek", "endSequence"})
        EXPECT_EQ(callOn(stream, "appendBytesAction", {string(action)}), 0) << action;
    for (Atom action : {string("RESETBEGIN"), string("other"), nullObjectAtom})
        EXPECT_EQ(callOn(stream, "appendBytesAction", {action}), 2004) << text(action);
}

TEST_F(NetStreamTest, PreloadWantsAConnectionWithoutAServer)
{
    NetStreamObject* const stream = streamOn(connectedConnection());
    EXPECT_EQ(callOn(stream, "preloadEmbeddedData", {nullObjectAtom}), 2001);
    ScriptObject* const options = construct(pg::cid::NetStreamPlayOptions);
    ASSERT_EQ(callOn(stream, "preloadEmbeddedData", {options->atom()}), 0);
    ASSERT_TRUE(lastCommand());
    EXPECT_EQ(lastCommand()->arguments, (std::vector<std::string>{"object", "loadMetadata", "null", "object"}));

    // A connection made for a server stands in for a connected one.
    auto* const remote = dynamic_cast<NetConnectionObject*>(construct(pg::cid::NetConnection));
    ASSERT_EQ(callOn(remote, "connect", {string("rtmp://127.0.0.1/live")}), 0);
    ASSERT_TRUE(remote->coreConnection());
    vello::ScriptNetConnection* const saved = stream->coreStream()->m_connection;
    stream->coreStream()->m_connection = remote->coreConnection();
    EXPECT_EQ(callOn(stream, "preloadEmbeddedData", {options->atom()}), 2037);
    stream->coreStream()->m_connection = saved;
}

TEST_F(NetStreamTest, PlainPropertiesAndTheirAnswersOnceTheCoreStreamHasGone)
{
    auto* const connection = dynamic_cast<NetConnectionObject*>(construct(pg::cid::NetConnection));
    ASSERT_EQ(set(connection, "objectEncoding", makeIntAtom(0)), 0);
    vello::NativeDispatchTable::install(2100, &recordingConnectionDispatch);
    ASSERT_EQ(callOn(connection, "connect", {nullObjectAtom}), 0);
    streams.connection = connection->coreConnection();
    NetStreamObject* const stream = streamOn(connection);

    EXPECT_EQ(get(stream, "client"), stream->atom()) << "no client: the stream itself";
    EXPECT_EQ(set(stream, "client", nullObjectAtom), 2004);
    EXPECT_EQ(set(stream, "client", makeIntAtom(1)), 2004);
    ScriptObject* const client = toplevel->objectClass()->createInstance();
    EXPECT_EQ(set(stream, "client", client->atom()), 0);
    EXPECT_EQ(get(stream, "client"), client->atom());
    EXPECT_EQ(set(stream, "client", stream->atom()), 0);
    EXPECT_EQ(get(stream, "client"), stream->atom());

    EXPECT_EQ(AvmCore::toUint32(get(stream, "objectEncoding")), 0u) << "the connection's encoding";
    EXPECT_EQ(objectEncodingOfTarget(stream), 0u) << "values written for the stream go as AMF0";
    EXPECT_EQ(get(stream, "checkPolicyFile"), falseAtom);
    EXPECT_EQ(set(stream, "checkPolicyFile", trueAtom), 0);
    EXPECT_EQ(get(stream, "checkPolicyFile"), trueAtom);

    ScriptObject* const transform = construct(pg::cid::SoundTransform);
    ASSERT_EQ(set(transform, "volume", number(0.5)), 0);
    ASSERT_EQ(set(transform, "leftToRight", number(0.25)), 0);
    ASSERT_EQ(set(stream, "soundTransform", transform->atom()), 0);
    const int32_t* const values = stream->coreStream()->soundTransform();
    ASSERT_TRUE(values);
    EXPECT_EQ(values[0], 50);
    EXPECT_EQ(values[3], 25) << "left to right feeds the left input into the right output";
    const Atom readBack = get(stream, "soundTransform");
    ASSERT_TRUE(isObject(readBack));
    EXPECT_EQ(AvmCore::toNumber(toplevel->getPublicProperty(readBack, str("volume"))), 0.5);
    EXPECT_EQ(AvmCore::toNumber(toplevel->getPublicProperty(readBack, str("leftToRight"))), 0.25);
    EXPECT_EQ(set(stream, "soundTransform", nullObjectAtom), 0) << "null is ignored";

    const Atom info = get(stream, "info");
    ASSERT_TRUE(isObject(info) && !isNull(info));
    EXPECT_TRUE(AvmCore::istype(info, toplevel->getPlayerClassTraits(pg::cid::NetStreamInfo)));

    ASSERT_EQ(onResult(stream, 7), 0);
    ASSERT_TRUE(lastCommand());
    EXPECT_EQ(lastCommand()->index, 201u);
    EXPECT_EQ(lastCommand()->arguments, (std::vector<std::string>{"object", "7"}));

    dropCoreStream(stream);
    EXPECT_FALSE(stream->peer()) << "the core stream's end clears the peer";
    EXPECT_FALSE(stream->coreStream());
    for (const char* name : {"info", "soundTransform", "checkPolicyFile", "objectEncoding"})
        EXPECT_EQ(errorOfGet(stream, name), 2154) << name;
    EXPECT_EQ(set(stream, "soundTransform", transform->atom()), 2154);
    EXPECT_EQ(onResult(stream, 1), 2154);
    EXPECT_EQ(callOn(stream, "play", {string("clip")}), 2154);
    EXPECT_EQ(callOn(stream, "appendBytes", {nullObjectAtom}), 2154);
    EXPECT_EQ(get(stream, "client"), stream->atom()) << "not peer-based";
    EXPECT_EQ(callOn(stream, "close", {}), 0) << "invoke without a peer does nothing";
}

TEST_F(NetStreamTest, BothClassesAnswerInterfaceCallsOfAnEventDispatcher)
{
    NetStreamObject* const stream = streamOn(connectedConnection());
    ScriptObject* const options = construct(pg::cid::NetStreamPlayOptions);
    for (ScriptObject* const target : {static_cast<ScriptObject*>(stream), options}) {
        RecordingFunction* const listener = function("status");
        EXPECT_EQ(asMovie([&] {
                      aotCallInterface(methodEnv(pg::mid::EventDispatcher_addEventListener, target), target,
                                       pg::ifn::IEventDispatcher_addEventListener, wordOfPointer(str("netStatus")),
                                       wordOfPointer(listener), wordOfBool(false), wordOfInt(0), wordOfBool(false));
                  }),
                  nullptr);
        EXPECT_TRUE(static_cast<EventDispatcherObject*>(target)->hasEventListener(str("netStatus")));
    }
}

TEST_F(NetStreamTest, TheCoreStreamsStatusReachesTheInstance)
{
    NetStreamObject* const stream = streamOn(connectedConnection());
    std::vector<std::string> codes;
    RecordingFunction* const listener = function("status");
    recordings.recordings[listener].action = [&](Atom event) {
        const Atom info = toplevel->getPublicProperty(event, str("info"));
        codes.push_back(text(toplevel->getPublicProperty(info, str("code"))) + " " +
                        text(toplevel->getPublicProperty(info, str("level"))));
    };
    ASSERT_TRUE(add(stream, "netStatus", listener));
    asMovie([&] { stream->coreStream()->dispatchStatus("NetStream.Play.Start", "status"); });
    EXPECT_EQ(codes, (std::vector<std::string>{"NetStream.Play.Start status"}));
    EXPECT_EQ(stream->coreStream()->getScriptObject(), static_cast<void*>(static_cast<ScriptObject*>(stream)));
}

TEST_F(NetStreamTest, TheConnectionCallsTheStreamsClientForItsPeer)
{
    NetConnectionObject* const connection = connectedConnection();
    NetStreamObject* const stream = streamOn(connection);
    ScriptObject* const client = toplevel->objectClass()->createInstance();
    std::vector<std::string> heard;
    RecordingFunction* const handler = function("onMetaData");
    recordings.recordings[handler].action = [&](Atom value) { heard.push_back(text(value)); };
    toplevel->setPublicProperty(client, str("onMetaData"), handler->atom());
    ASSERT_EQ(set(stream, "client", client->atom()), 0);
    vello::ScriptAtom argument;
    argument.setNumber(player, 12.5);
    asMovie([&] { connection->coreConnection()->invokeScriptMethod(stream->peer(), "onMetaData", &argument, 1); });
    EXPECT_EQ(heard, (std::vector<std::string>{"12.5"})) << "the stream's peer stands for its instance";
    vello::ScriptObject* const stranger = player.newScriptObject();
    EXPECT_FALSE(connection->coreConnection()->invokeScriptMethod(stranger, "onMetaData", &argument, 1));
    EXPECT_EQ(heard.size(), 1u) << "an object of no stream reaches nobody";
}

} // namespace
} // namespace ovrik::test
