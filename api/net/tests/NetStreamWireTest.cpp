// NetStream as a movie's script sees it over the real stream dispatcher: the compiled
// members' commands as they reach the wire of a scripted server on 127.0.0.1 (read back
// from the client's chunk stream), and against nginx's RTMP module a stream's id through
// the createStream responder, a publish and a second connection's play of it, and no
// stream left on either connection once both are closed; the code context the client's
// calls and a command's handlers run in.
#include "testsupport/PlayerApiTest.h"

#include "api/net/NetConnectionObject.h"
#include "api/net/NetStreamObject.h"

#include "media/audio/AudioMessage.h"
#include "media/stream/netstream/NetStream.h"
#include "net/amf/ScriptVariableParser.h"
#include "net/rtmfp/groups/Group.h"
#include "net/rtmfp/platform/RTMFPAPIAdapter.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "net/rtmp/PeerTransport.h"
#include "net/rtmp/tests/RtmpWire.h"
#include "platform/UdpSocket.h"
#include "player/core/CString.h"
#include "player/objects/ScriptAtom.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptConversions.h"
#include "player/script3/PlayerAvmCore.h"
#include "testsupport/LocalRtmpServer.h"
#include "testsupport/RtmfpTestServer.h"
#include "testsupport/RtmpTestPeer.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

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

// The server's connect success on chunk stream 3, after the handshake.
Bytes connectAnswer()
{
    Bytes payload;
    amfText(payload, "_result");
    amfNumber(payload, 1);
    payload.push_back(0x05);
    payload.push_back(0x03);
    amfText(payload, "code", false);
    amfText(payload, "NetConnection.Connect.Success");
    amfText(payload, "level", false);
    amfText(payload, "status");
    amfText(payload, "objectEncoding", false);
    amfNumber(payload, 3);
    payload.insert(payload.end(), {0x00, 0x00, 0x09});
    static const Bytes kBasicHeader = {0x03};
    Bytes bytes = vello::rtmptest::serverHandshake();
    Bytes message = vello::rtmptest::format0(kBasicHeader, 0, uint32_t(payload.size()), 20, 0);
    message.insert(message.end(), payload.begin(), payload.end());
    vello::rtmptest::append(bytes, message);
    return bytes;
}

// A message the client sent: its type, the message stream and the payload.
struct WireMessage {
    uint8_t type = 0;
    uint32_t streamId = 0;
    Bytes payload;
};

// The client's messages: past C0, C1 and C2, the chunks of each chunk stream put back
// together under the chunk size the client announces.
std::vector<WireMessage> clientMessages(const Bytes& bytes)
{
    struct Chunked {
        uint32_t length = 0;
        uint8_t type = 0;
        uint32_t streamId = 0;
        bool extended = false;
        Bytes partial;
    };
    std::map<uint32_t, Chunked> chunkStreams;
    std::vector<WireMessage> out;
    size_t at = 1 + 1536 + 1536;
    uint32_t chunkSize = 128;
    const auto have = [&](size_t count) { return bytes.size() >= at && bytes.size() - at >= count; };
    while (have(1)) {
        const uint8_t first = bytes[at++];
        const int format = first >> 6;
        uint32_t id = first & 0x3F;
        if (id == 0) {
            if (!have(1))
                break;
            id = 64 + bytes[at++];
        } else if (id == 1) {
            if (!have(2))
                break;
            id = 64 + bytes[at] + 256u * bytes[at + 1];
            at += 2;
        }
        Chunked& stream = chunkStreams[id];
        const size_t header = format == 0 ? 11 : format == 1 ? 7 : format == 2 ? 3 : 0;
        if (!have(header))
            break;
        if (format <= 2) {
            const uint32_t stamp = uint32_t(bytes[at]) << 16 | uint32_t(bytes[at + 1]) << 8 | bytes[at + 2];
            stream.extended = stamp == 0xFFFFFF;
        }
        if (format <= 1) {
            stream.length = uint32_t(bytes[at + 3]) << 16 | uint32_t(bytes[at + 4]) << 8 | bytes[at + 5];
            stream.type = bytes[at + 6];
        }
        if (format == 0)
            stream.streamId = bytes[at + 7] | uint32_t(bytes[at + 8]) << 8 | uint32_t(bytes[at + 9]) << 16
                            | uint32_t(bytes[at + 10]) << 24;
        at += header;
        if (stream.extended) {
            if (!have(4))
                break;
            at += 4;
        }
        const size_t wanted = std::min<size_t>(chunkSize, stream.length - stream.partial.size());
        if (!have(wanted))
            break;
        stream.partial.insert(stream.partial.end(), bytes.begin() + long(at), bytes.begin() + long(at + wanted));
        at += wanted;
        if (stream.partial.size() < stream.length)
            continue;
        WireMessage message{stream.type, stream.streamId, std::move(stream.partial)};
        stream.partial.clear();
        if (message.type == 1 && message.payload.size() >= 4)
            chunkSize = (uint32_t(message.payload[0]) << 24 | uint32_t(message.payload[1]) << 16
                         | uint32_t(message.payload[2]) << 8 | message.payload[3])
                      & 0x7FFFFFFF;
        out.push_back(std::move(message));
    }
    return out;
}

class NetStreamWireTest : public PlayerApiTest {
protected:
    NetStreamWireTest()
    {
        player.version().setRootSwfVersion(10);
        player.version().setCurrentSwfVersion(10);
        player.security().setCurrentContext(&context);
        vello::NetConnectionIO::setDefaultAttemptHook(nullptr);
        vello::installNetStreamCommands();
    }
    ~NetStreamWireTest() override
    {
        for (ScriptObject* object : held)
            Gelmo::RCObject::decrementRefOf(object);
        if (player.services().m_rtmpConnections) {
            player.services().m_rtmpConnections->shutdown();
            player.services().m_rtmpConnections.reset();
        }
        vello::NativeDispatchTable::install(2101, nullptr);
        vello::installNetConnectionNatives();
        player.security().setCurrentContext(nullptr);
    }

    Atom get(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); });
        return value;
    }
    // Reads or writes a property; the error number.
    int32_t read(ScriptObject* object, const char* name, Atom* value)
    {
        return errorIdOf(asMovie([&] { *value = toplevel->getPublicProperty(object->atom(), str(name)); }));
    }
    int32_t write(ScriptObject* object, const char* name, Atom value)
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
    std::string text(Atom value)
    {
        if (isNull(value))
            return "null";
        const Utf8StringHolder held(core.atomToString(value));
        return held.c_str() ? held.c_str() : "";
    }
    Atom string(const char* value) { return stringAtom(core.newStringUTF8(value)); }
    Atom number(double value) { return core.doubleToAtom(value); }

    template <typename Done>
    bool frames(Done done, int count = 500)
    {
        for (int i = 0; i < count; ++i) {
            vello::PlayerNetConnections::of(player).serviceFrame();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void keep(ScriptObject* object)
    {
        Gelmo::RCObject::incrementRefOf(object);
        held.push_back(object);
    }
    // A connection of the movie connected to `url`, its status codes gathered in `codes`.
    // With an encoding, the connection asks for it (the server answers with its own).
    NetConnectionObject* connectTo(const std::string& url, std::vector<std::string>& codes,
                                   std::optional<double> encoding = std::nullopt)
    {
        auto* const made = dynamic_cast<NetConnectionObject*>(construct(pg::cid::NetConnection));
        keep(made);
        if (encoding) {
            EXPECT_EQ(write(made, "objectEncoding", number(*encoding)), 0);
        }
        listenForCodes(made, codes);
        EXPECT_EQ(callOn(made, "connect", {string(url.c_str())}), 0);
        EXPECT_TRUE(frames([&] { return !codes.empty(); }));
        EXPECT_EQ(get(made, "connected"), trueAtom);
        return made;
    }
    void listenForCodes(ScriptObject* target, std::vector<std::string>& codes)
    {
        RecordingFunction* const listener = function("status");
        recordings.recordings[listener].action = [&codes, this](Atom event) {
            const Atom info = toplevel->getPublicProperty(event, str("info"));
            codes.push_back(isNull(info) ? "null" : text(toplevel->getPublicProperty(info, str("code"))));
        };
        ASSERT_TRUE(add(static_cast<EventDispatcherObject*>(target), "netStatus", listener));
    }
    // `new NetStream(connection, peerId...)`; the error number.
    int32_t newStream(NetConnectionObject* connection, std::vector<Atom> peerId, NetStreamObject** made)
    {
        *made = nullptr;
        return errorIdOf(asMovie([&] {
            std::vector<Atom> argv = {nullObjectAtom, connection->atom()};
            argv.insert(argv.end(), peerId.begin(), peerId.end());
            Gelmo::GCRoot root(gc(), argv.data(), argv.size() * sizeof(Atom));
            const Atom answer =
                toplevel->getPlayerClass(pg::cid::NetStream)->construct(int32_t(argv.size() - 1), argv.data());
            *made = dynamic_cast<NetStreamObject*>(atomPtr<ScriptObject>(answer));
            if (*made)
                keep(*made);
        }));
    }
    int32_t onResult(NetStreamObject* stream, int32_t id)
    {
        Atom argv[] = {stream->atom(), makeIntAtom(id)};
        return errorIdOf(
            asMovie([&] { stream->vtable()->methodEnv(pg::disp::NetStream_onResult - 1)->invokeAtoms(1, argv); }));
    }

    // The command messages on the wire, each as its values in text ("{}" for an object).
    std::vector<std::vector<std::string>> commands(const Bytes& bytes, uint32_t streamId)
    {
        std::vector<std::vector<std::string>> out;
        for (const WireMessage& message : clientMessages(bytes)) {
            // An AMF3 command (17) is AMF0 after its leading format byte.
            if ((message.type != 20 && message.type != 17) || message.streamId != streamId)
                continue;
            const size_t skip = message.type == 17 && !message.payload.empty() ? 1 : 0;
            vello::QKScriptVariableParser reader(message.payload.data() + skip,
                                                 int32_t(message.payload.size() - skip), player, false);
            std::vector<std::string> values;
            while (reader.position() < reader.size() && !reader.error()) {
                vello::ScriptVariable value;
                reader.readValue(value, false);
                if (reader.error())
                    break;
                const vello::ScriptAtom plain = value.m_value.unboxed();
                if (plain.isNull()) {
                    values.emplace_back("null");
                } else if (plain.isUndefined()) {
                    values.emplace_back("undefined");
                } else if (plain.tag() == vello::ScriptAtom::kObject) {
                    values.emplace_back("{}");
                } else {
                    const vello::OwnedCString shown(player.scriptConversions().toString(plain));
                    values.emplace_back(shown ? shown.get() : "");
                }
            }
            reader.releaseReferences();
            out.push_back(std::move(values));
        }
        return out;
    }
    static size_t countOf(const std::vector<std::vector<std::string>>& commands, const char* name)
    {
        size_t count = 0;
        for (const auto& values : commands)
            count += !values.empty() && values[0] == name;
        return count;
    }

    std::vector<ScriptObject*> held;
};

TEST_F(NetStreamWireTest, TheConstructorAsksForAStreamOnlyForTheServersPeerId)
{
    vello::test::RtmpTestPeer peer(connectAnswer(), 1537, false);
    ASSERT_NE(peer.port(), 0);
    std::vector<std::string> codes;
    NetConnectionObject* const connection =
        connectTo("rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/live", codes);
    ASSERT_EQ(codes, (std::vector<std::string>{"NetConnection.Connect.Success"}));

    NetStreamObject* stream = nullptr;
    ASSERT_EQ(newStream(connection, {}, &stream), 0);
    ASSERT_TRUE(stream && stream->coreStream());
    EXPECT_TRUE(frames([&] { return countOf(commands(peer.received(), 0), "createStream") == 1; }));
    const auto wire = commands(peer.received(), 0);
    ASSERT_EQ(countOf(wire, "createStream"), 1u);
    for (const auto& values : wire) {
        if (values[0] == "createStream") {
            EXPECT_NE(values.at(1), "0") << "a transaction: the responder waits for its answer";
        }
    }

    NetStreamObject* quiet = nullptr;
    ASSERT_EQ(newStream(connection, {nullObjectAtom}, &quiet), 0);
    ASSERT_TRUE(quiet && quiet->coreStream());
    NetStreamObject* direct = nullptr;
    EXPECT_EQ(newStream(connection, {string("directConnections")}, &direct), 2129)
        << "the native stops the constructor on an RTMP connection";
    ASSERT_EQ(callOn(connection, "call", {string("marker"), nullObjectAtom}), 0);
    ASSERT_TRUE(frames([&] { return countOf(commands(peer.received(), 0), "marker") == 1; }));
    EXPECT_EQ(countOf(commands(peer.received(), 0), "createStream"), 1u)
        << "neither the null peer id nor the refused stream asked for one";
}

TEST_F(NetStreamWireTest, CompiledCommandsReachTheWireWithTheirValues)
{
    vello::test::RtmpTestPeer peer(connectAnswer(), 1537, false);
    ASSERT_NE(peer.port(), 0);
    std::vector<std::string> codes;
    NetConnectionObject* const connection =
        connectTo("rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/live", codes);
    NetStreamObject* stream = nullptr;
    ASSERT_EQ(newStream(connection, {nullObjectAtom}, &stream), 0);
    ASSERT_TRUE(stream);
    ASSERT_EQ(onResult(stream, 1), 0) << "as the createStream answer would";
    // The stream's clock where a subclass's `time` would answer 2.5.
    stream->coreStream()->m_time = 2.5;

    const struct {
        const char* label;
        std::function<int32_t()> run;
        std::vector<std::string> values;
    } cases[] = {
        // On a stream not yet playing the dispatcher sends a pause as it comes (a playing
        // one's toggle is the dispatcher's own raw pause); resume makes it a playing one.
        {"togglePause", [&] { return callOn(stream, "togglePause", {}); },
         {"pause", "0", "null", "undefined", "2500"}},
        {"pause", [&] { return callOn(stream, "pause", {}); }, {"pause", "0", "null", "true", "2500"}},
        {"resume", [&] { return callOn(stream, "resume", {}); }, {"pause", "0", "null", "false", "2500"}},
        {"publish with a name", [&] { return callOn(stream, "publish", {string("x")}); },
         {"publish", "0", "null", "x"}},
        {"publish with an empty type", [&] { return callOn(stream, "publish", {string("x"), string("")}); },
         {"publish", "0", "null", "x"}},
        {"publish with a type", [&] { return callOn(stream, "publish", {string("x"), string("record")}); },
         {"publish", "0", "null", "x", "record"}},
        {"publish with nothing", [&] { return callOn(stream, "publish", {}); }, {"publish", "0", "null", "null"}},
        {"seek", [&] { return callOn(stream, "seek", {number(1.25)}); }, {"seek", "0", "null", "1250"}},
        {"receiveVideoFPS", [&] { return callOn(stream, "receiveVideoFPS", {number(15)}); },
         {"receiveVideo", "0", "null", "15"}},
    };
    for (const auto& c : cases) {
        const size_t before = commands(peer.received(), 1).size();
        ASSERT_EQ(c.run(), 0) << c.label;
        ASSERT_TRUE(frames([&] { return commands(peer.received(), 1).size() > before; })) << c.label;
        const auto wire = commands(peer.received(), 1);
        EXPECT_EQ(wire.back(), c.values) << c.label;
    }
}

// A message for the stream: its type, time 0 and the bytes.
media::QKMessage* streamMessage(uint8_t type, const Bytes& bytes)
{
    media::QKMessage* const message = media::newQKMessage(uint32_t(bytes.size()));
    message->setType(type);
    message->setTimestamp(0);
    if (!bytes.empty())
        message->append(bytes.data(), uint32_t(bytes.size()));
    message->setDataSize(uint32_t(bytes.size()));
    return message;
}

// The client's calls out of data messages (delivered, and processed while the play's
// end is pending) and the handlers of a command message (a status, a client method)
// run in a code context of the movie behind the stream's object, left again after.
TEST_F(NetStreamWireTest, ClientCallsAndCommandHandlersRunInTheMoviesCodeContext)
{
    auto* const connection = dynamic_cast<NetConnectionObject*>(construct(pg::cid::NetConnection));
    keep(connection);
    ASSERT_EQ(callOn(connection, "connect", {nullObjectAtom}), 0);
    NetStreamObject* stream = nullptr;
    ASSERT_EQ(newStream(connection, {}, &stream), 0);
    ASSERT_TRUE(stream && stream->coreStream());
    vello::NetStream* const core = stream->coreStream();

    // Where the running code's context is: the test movie's, none, or another (every
    // context the player enters for a movie is a player code context).
    const auto where = [this] {
        CodeContext* const current = this->core.currentCodeContext();
        if (!current)
            return std::string("none");
        return std::string(static_cast<PlayerCodeContext*>(current)->player() == movie ? "movie" : "other");
    };
    std::vector<std::string> seen;
    ScriptObject* const client = toplevel->objectClass()->createInstance();
    keep(client);
    for (const char* name : {"onMetaData", "onCuePoint", "onCue"}) {
        RecordingFunction* const handler = function(name);
        recordings.recordings[handler].action = [&seen, &where, name](Atom) {
            seen.push_back(std::string(name) + " " + where());
        };
        asMovie([&] { toplevel->setPublicProperty(client, str(name), handler->atom()); });
    }
    ASSERT_EQ(write(stream, "client", client->atom()), 0);
    RecordingFunction* const listener = function("status");
    recordings.recordings[listener].action = [&](Atom) { seen.push_back("netStatus " + where()); };
    ASSERT_TRUE(add(stream, "netStatus", listener));
    ASSERT_EQ(where(), "none");

    Bytes metaData;
    amfText(metaData, "onMetaData");
    amfNumber(metaData, 1);
    Bytes cuePoint;
    amfText(cuePoint, "onCuePoint");
    amfNumber(cuePoint, 2);
    Bytes status;
    amfText(status, "onStatus");
    amfNumber(status, 0);
    status.push_back(0x05);
    status.push_back(0x03);
    amfText(status, "code", false);
    amfText(status, "NetStream.Play.Start");
    amfText(status, "level", false);
    amfText(status, "status");
    status.insert(status.end(), {0x00, 0x00, 0x09});
    Bytes cue;
    amfText(cue, "onCue");
    amfNumber(cue, 0);
    cue.push_back(0x05);
    amfNumber(cue, 3);

    core->m_mode = vello::NetStream::kPlaying;
    core->applyBufferTime(1'000, true);
    core->m_playback.m_pauseSent = 0;
    struct Case {
        const char* label;
        std::function<void()> deliver;
        const char* heard;
    };
    const Case cases[] = {
        {"a data message delivered",
         [&] {
             core->m_playback.enqueue(streamMessage(18, metaData), false);
             core->m_playback.m_buffering = 0;
             EXPECT_TRUE(core->deliverDataMessage());
         },
         "onMetaData movie"},
        {"a data message processed",
         [&] {
             core->m_playback.enqueue(streamMessage(18, cuePoint), false);
             core->m_playback.m_buffering = 0;
             EXPECT_EQ(core->processDataMessage(), 1);
         },
         "onCuePoint movie"},
        {"a command's status",
         [&] {
             media::QKMessage* const message = streamMessage(20, status);
             core->onCommandMessage(*message);
             media::releaseQKMessage(message);
         },
         "netStatus movie"},
        {"a command's client method",
         [&] {
             media::QKMessage* const message = streamMessage(20, cue);
             core->onCommandMessage(*message);
             media::releaseQKMessage(message);
         },
         "onCue movie"},
    };
    for (const Case& c : cases) {
        seen.clear();
        c.deliver();
        EXPECT_EQ(seen, std::vector<std::string>{c.heard}) << c.label;
        EXPECT_EQ(where(), "none") << c.label << ": the context is left again";
    }
}

TEST_F(NetStreamWireTest, StatusWithoutAnInfoAndAcceptedPeers)
{
    auto* const connection = dynamic_cast<NetConnectionObject*>(construct(pg::cid::NetConnection));
    keep(connection);
    ASSERT_EQ(callOn(connection, "connect", {nullObjectAtom}), 0);
    NetStreamObject* stream = nullptr;
    ASSERT_EQ(newStream(connection, {}, &stream), 0);
    ASSERT_TRUE(stream && stream->coreStream()) << "the real dispatcher made the core stream";
    std::vector<std::string> infos;
    RecordingFunction* const listener = function("status");
    recordings.recordings[listener].action = [&](Atom event) {
        infos.push_back(text(toplevel->getPublicProperty(event, str("info"))));
    };
    ASSERT_TRUE(add(stream, "status", listener));
    // The responder's status handler called with no info object.
    Atom argv[] = {stream->atom(), undefinedAtom};
    ASSERT_EQ(errorIdOf(asMovie(
                  [&] { stream->vtable()->methodEnv(pg::disp::NetStream_onStatus - 1)->invokeAtoms(1, argv); })),
              0);
    EXPECT_EQ(infos, (std::vector<std::string>{"null"})) << "onStatus() dispatches an info of null";
    Atom accepted = undefinedAtom;
    ASSERT_EQ(callOn(stream, "onPeerConnect", {stream->atom()}, &accepted), 0);
    EXPECT_EQ(accepted, trueAtom);
}

// A client handler that answers a fixed value and keeps the argument it was called with;
// both live outside it (the function object has no room of its own).
struct Answering {
    Atom answer = undefinedAtom;
    Atom argument = undefinedAtom;
};
inline Answering g_answering;

class AnsweringFunction final : public RecordingFunction {
public:
    using RecordingFunction::RecordingFunction;
    Atom call(int32_t argc, Atom* argv) override
    {
        g_answering.argument = argc > 0 ? argv[1] : undefinedAtom;
        return g_answering.answer;
    }
};

// Two connections of the process: a publisher sending to peers only asks its client's
// onPeerConnect about a subscriber of the other connection; the subscribers it took are
// listed in its peerStreams.
TEST_F(NetStreamWireTest, ADirectPublishersClientDecidesAndItsSubscribersAreListed)
{
    NetStreamObject* streams[2] = {};
    for (NetStreamObject*& stream : streams) {
        auto* const connection = dynamic_cast<NetConnectionObject*>(construct(pg::cid::NetConnection));
        keep(connection);
        ASSERT_EQ(callOn(connection, "connect", {nullObjectAtom}), 0);
        ASSERT_EQ(newStream(connection, {}, &stream), 0);
        ASSERT_TRUE(stream && stream->coreStream());
    }
    NetStreamObject* const publisher = streams[0];
    NetStreamObject* const subscriber = streams[1];
    publisher->coreStream()->m_directPublisher = 1;

    ClassClosure* const functions = toplevel->functionClass();
    VTable* const vtable = functions->ivtable();
    auto* const handler = new (gc(), vtable) AnsweringFunction(vtable, functions->prototypePtr());
    recordings.recordings[handler].name = "onPeerConnect";
    struct Case {
        const char* what;
        bool hasHandler;
        Atom answer;
        bool accepted;
    };
    const Case cases[] = {
        {"a client without onPeerConnect", false, undefinedAtom, true},
        {"a handler returning nothing", true, undefinedAtom, true},
        {"a handler returning true", true, trueAtom, true},
        {"a handler returning false", true, falseAtom, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptObject* const client = toplevel->objectClass()->createInstance();
        if (c.hasHandler)
            toplevel->setPublicProperty(client, str("onPeerConnect"), handler->atom());
        ASSERT_EQ(write(publisher, "client", client->atom()), 0);
        g_answering.answer = c.answer;
        g_answering.argument = undefinedAtom;
        bool accepted = false;
        asMovie([&] { accepted = publisher->coreStream()->onPeerConnect(subscriber->coreStream()); });
        EXPECT_EQ(accepted, c.accepted);
        if (c.hasHandler) {
            EXPECT_EQ(g_answering.argument, subscriber->atom()) << "the handler hears the subscriber's stream";
        }
    }

    vello::PeerStreamArray* const list = publisher->coreStream()->peerStreams();
    ASSERT_TRUE(list);
    list->push(static_cast<ScriptObject*>(subscriber));
    list->push(static_cast<ScriptObject*>(publisher));
    list->deleteAt(1);
    EXPECT_EQ(list->length(), 2u) << "a deleted entry keeps its slot";
    EXPECT_FALSE(list->isDefinedAt(1));
    EXPECT_EQ(list->objectAt(0), static_cast<void*>(static_cast<ScriptObject*>(subscriber)));
    Atom listed = undefinedAtom;
    ASSERT_EQ(read(publisher, "peerStreams", &listed), 0);
    auto* const copy = dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(listed));
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->getLength(), 1u) << "the undefined slot is left out";
    EXPECT_EQ(copy->getUintProperty(0), subscriber->atom());
}

// ---- Against nginx

class NetStreamServerTest : public NetStreamWireTest {
protected:
    std::string url() { return "rtmp://127.0.0.1:" + std::to_string(server.port()) + "/live"; }

    vello::test::LocalRtmpServer server;
};

TEST_F(NetStreamServerTest, PublishAndPlayThroughTheServerAndNothingLeftAfterClose)
{
    ASSERT_TRUE(server.ready()) << server.errorLog();
    std::vector<std::string> publisherCodes;
    NetConnectionObject* const publisher = connectTo(url(), publisherCodes);
    NetStreamObject* outgoing = nullptr;
    ASSERT_EQ(newStream(publisher, {}, &outgoing), 0);
    ASSERT_TRUE(outgoing && outgoing->coreStream());
    ASSERT_TRUE(frames([&] { return outgoing->coreStream() && outgoing->coreStream()->m_streamId != 0; }))
        << "the id came through onResult";
    std::vector<std::string> outgoingCodes;
    listenForCodes(outgoing, outgoingCodes);
    ASSERT_EQ(callOn(outgoing, "publish", {string("x")}), 0);
    ASSERT_TRUE(frames([&] { return !outgoingCodes.empty(); })) << server.errorLog();
    EXPECT_EQ(outgoingCodes.front(), "NetStream.Publish.Start");

    std::vector<std::string> playerCodes;
    NetConnectionObject* const watcher = connectTo(url(), playerCodes);
    NetStreamObject* incoming = nullptr;
    ASSERT_EQ(newStream(watcher, {}, &incoming), 0);
    ASSERT_TRUE(frames([&] { return incoming->coreStream() && incoming->coreStream()->m_streamId != 0; }));
    std::vector<std::string> incomingCodes;
    listenForCodes(incoming, incomingCodes);
    ASSERT_EQ(callOn(incoming, "play", {string("x")}), 0);
    ASSERT_TRUE(frames([&] {
        return std::find(incomingCodes.begin(), incomingCodes.end(), "NetStream.Play.Start") != incomingCodes.end();
    })) << ::testing::PrintToString(incomingCodes);

    ASSERT_EQ(callOn(incoming, "close", {}), 0);
    ASSERT_EQ(callOn(outgoing, "close", {}), 0);
    EXPECT_TRUE(outgoing->coreStream() && incoming->coreStream()) << "a closed stream stays on its connection";
    ASSERT_EQ(callOn(watcher, "close", {}), 0);
    ASSERT_EQ(callOn(publisher, "close", {}), 0);
    // The closed connections go in the next service pass, their streams with them.
    frames([] { return true; });
    for (NetStreamObject* stream : {outgoing, incoming}) {
        EXPECT_FALSE(stream->coreStream());
        EXPECT_FALSE(stream->peer()) << "the core stream's end clears the peer";
    }
}

// The peer-to-peer members of a stream on an RTMP connection: no peer-to-peer side, so
// the multicast settings read 0 and drop changes, sample access is refused, nobody plays
// it and it is no multicast stream; once the connection is closed only the reliability
// flags answer.
TEST_F(NetStreamServerTest, PeerToPeerMembersOfAnRtmpStream)
{
    ASSERT_TRUE(server.ready()) << server.errorLog();
    std::vector<std::string> codes;
    NetConnectionObject* const connection = connectTo(url(), codes);
    NetStreamObject* stream = nullptr;
    ASSERT_EQ(newStream(connection, {}, &stream), 0);
    ASSERT_TRUE(stream && stream->coreStream());

    struct Setting {
        const char* name;
        Atom value;
        Atom unset;
    };
    const Setting settings[] = {
        {"multicastPushNeighborLimit", number(2.9), number(0)},
        {"multicastWindowDuration", number(-1), number(0)},
        {"multicastRelayMarginDuration", number(1e7), number(0)},
        {"multicastAvailabilityUpdatePeriod", number(0.5), number(0)},
        {"multicastFetchPeriod", number(3), number(0)},
        {"multicastAvailabilitySendToAll", trueAtom, falseAtom},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        EXPECT_EQ(write(stream, setting.name, setting.value), 0);
        Atom value = undefinedAtom;
        ASSERT_EQ(read(stream, setting.name, &value), 0);
        EXPECT_EQ(value, setting.unset) << "without a peer-to-peer side the change is dropped";
    }
    for (const char* name : {"audioSampleAccess", "videoSampleAccess"}) {
        SCOPED_TRACE(name);
        Atom value = undefinedAtom;
        EXPECT_EQ(read(stream, name, &value), 2154);
        EXPECT_EQ(write(stream, name, trueAtom), 2154);
    }
    Atom first = undefinedAtom;
    Atom second = undefinedAtom;
    ASSERT_EQ(read(stream, "peerStreams", &first), 0);
    ASSERT_EQ(read(stream, "peerStreams", &second), 0);
    auto* const firstList = dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(first));
    ASSERT_TRUE(firstList);
    EXPECT_EQ(firstList->getLength(), 0u);
    EXPECT_NE(first, second) << "a new Array at each read";
    EXPECT_NE(first, stream->peerStreams()->atom()) << "a copy, not the stream's own list";
    Atom info = undefinedAtom;
    ASSERT_EQ(read(stream, "multicastInfo", &info), 0);
    EXPECT_TRUE(isNull(info));
    // The identity texts come from the stream's dispatcher: empty on a server stream, the
    // peer's once a peer flow has set them.
    struct Identity {
        const char* name;
        std::string vello::NetStream::*field;
    };
    const Identity identities[] = {
        {"farID", &vello::NetStream::m_peerId},
        {"nearNonce", &vello::NetStream::m_nearNonce},
        {"farNonce", &vello::NetStream::m_farNonce},
    };
    for (const Identity& identity : identities) {
        SCOPED_TRACE(identity.name);
        Atom value = undefinedAtom;
        ASSERT_EQ(read(stream, identity.name, &value), 0);
        EXPECT_EQ(text(value), "");
        stream->coreStream()->*identity.field = std::string(identity.name) + "-\xc3\xa9";
        ASSERT_EQ(read(stream, identity.name, &value), 0);
        EXPECT_EQ(text(value), std::string(identity.name) + "-\xc3\xa9") << "read as UTF-8";
    }

    ASSERT_EQ(callOn(connection, "close", {}), 0);
    ASSERT_TRUE(stream->coreStream()) << "the stream stays until the next service pass";
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        Atom value = undefinedAtom;
        EXPECT_EQ(read(stream, setting.name, &value), 2126);
        EXPECT_EQ(write(stream, setting.name, setting.value), 2126);
    }
    for (const char* name : {"audioSampleAccess", "videoSampleAccess", "farID", "nearNonce", "farNonce"}) {
        SCOPED_TRACE(name);
        Atom value = undefinedAtom;
        EXPECT_EQ(read(stream, name, &value), 2126);
    }
    Atom reliable = undefinedAtom;
    ASSERT_EQ(read(stream, "audioReliable", &reliable), 0);
    EXPECT_EQ(reliable, trueAtom);
    ASSERT_EQ(write(stream, "audioReliable", falseAtom), 0);
    ASSERT_EQ(read(stream, "audioReliable", &reliable), 0);
    EXPECT_EQ(reliable, falseAtom);
}

// ---- Streams over RTMFP connections.

// Routing, multicast, object replication and posting, all granted.
constexpr const char* kOpenGroup = "G:010001010102010300";

// An RTMFP side that connects at once without a server and records the group-stream
// requests the stream natives make: "request selector value" with the Number as the
// natives hand it over; the getters answer what the test stored for the selector.
class RecordingRtmfp final : public vello::PeerTransport {
public:
    explicit RecordingRtmfp(vello::NetConnectionIO& transport)
        : m_transport(transport)
    {
    }
    bool connect(const char*, int, const char*) override
    {
        m_connected = true;
        Gelmo::CriticalSectionGuard delivery(m_transport.deliveryLock());
        if (vello::NetConnection* connection = m_transport.connection())
            connection->queueStatusEvent("NetConnection.Connect.Success", "status", nullptr);
        return true;
    }
    int runSelectLoop() override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_closed.wait(lock, [&] { return m_closing; });
        return 0;
    }
    void wake() override {}
    void close() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closing = true;
        m_closed.notify_all();
    }
    bool isConnected() const override { return m_connected; }
    bool reportsRtmfp() const override { return true; }
    int state() const override { return 1; }
    std::string nearId() const override { return {}; }
    std::string farId() const override { return {}; }
    std::string nearNonce() const override { return {}; }
    std::string farNonce() const override { return {}; }
    bool onNetworkChange() override { return true; }
    void onConnectAccepted() override {}
    void onAddressChange() override {}
    void onPeerInfoRecord() override {}
    vello::PeerSendResult sendMessage(vello::ConnectionStream*, const media::QKMessage&) override
    {
        return vello::PeerSendResult::Refused;
    }
    void pullStreamData(vello::ConnectionStream&) override {}
    void setStreamTarget(vello::ConnectionStream&, const std::string&) override {}
    void requestStreamDataFlow(vello::ConnectionStream*) override {}
    void closeStream(vello::ConnectionStream&) override {}

    bool multicastInfo(vello::ConnectionStream& stream, vello::PeerMulticastFigures& out) override
    {
        note(stream, "multicastInfo");
        if (m_figures)
            out = *m_figures;
        return m_figures.has_value();
    }
    double multicastProperty(vello::ConnectionStream& stream, int selector) override
    {
        note(stream, "get " + std::to_string(selector));
        return m_answers[selector];
    }
    void setMulticastProperty(vello::ConnectionStream& stream, int selector, double value) override
    {
        note(stream, "set " + std::to_string(selector) + " " + shown(value));
    }
    int playGroupStream(vello::ConnectionStream&, const char*) override { return 1; }
    int publishGroupStream(vello::ConnectionStream&, const char*) override { return 1; }
    void unpublishGroupStream(vello::ConnectionStream&) override {}

    static std::string shown(double value)
    {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", value);
        return text;
    }

    std::map<int, double> m_answers;
    std::optional<vello::PeerMulticastFigures> m_figures;
    // Main thread only.
    std::vector<std::string> m_requests;
    vello::ConnectionStream* m_stream = nullptr;

private:
    void note(vello::ConnectionStream& stream, const std::string& request)
    {
        m_requests.push_back(&stream == m_stream ? request : request + " (another stream)");
    }

    vello::NetConnectionIO& m_transport;
    std::atomic<bool> m_connected{false};
    std::mutex m_lock;
    std::condition_variable m_closed;
    bool m_closing = false;
};

class NetStreamRecordedRtmfpTest : public NetStreamWireTest {
protected:
    NetStreamRecordedRtmfpTest() { vello::installPeerTransportFactory(&make); }
    ~NetStreamRecordedRtmfpTest() override { vello::installPeerTransportFactory(nullptr); }

    static std::unique_ptr<vello::PeerTransport> make(vello::NetConnection&, vello::NetConnectionIO& transport)
    {
        return std::make_unique<RecordingRtmfp>(transport);
    }
    static RecordingRtmfp* recorderOf(NetStreamObject* stream)
    {
        vello::NetStream* const core = stream->coreStream();
        return core ? static_cast<RecordingRtmfp*>(core->peerSide()) : nullptr;
    }
};

// The six settings reach the RTMFP side with their selector and the Number as the
// script gave it (the side clamps and converts), setters posted and getters answered
// with what the side says; the Boolean setting as 1 or 0.
TEST_F(NetStreamRecordedRtmfpTest, TheMulticastSettingsReachTheRtmfpSideUnchanged)
{
    std::vector<std::string> codes;
    NetConnectionObject* const connection = connectTo("rtmfp:", codes);
    ASSERT_EQ(codes, (std::vector<std::string>{"NetConnection.Connect.Success"}));
    NetStreamObject* stream = nullptr;
    EXPECT_EQ(newStream(connection, {nullObjectAtom}, &stream), 2129) << "an RTMFP stream needs a peer id";
    ASSERT_EQ(newStream(connection, {string(kOpenGroup)}, &stream), 0) << "a group specifier is one";
    ASSERT_TRUE(stream && stream->coreStream());
    RecordingRtmfp* const recorder = recorderOf(stream);
    ASSERT_TRUE(recorder);
    recorder->m_stream = stream->coreStream();

    struct Setting {
        const char* name;
        int selector;
        Atom value;
        const char* passed;
        double answer;
        Atom read;
    };
    const Setting settings[] = {
        {"multicastPushNeighborLimit", 0, number(2.9), "2.8999999999999999", 2, number(2)},
        {"multicastWindowDuration", 1, number(-1), "-1", 0, number(0)},
        {"multicastRelayMarginDuration", 2, number(1e7), "10000000", 4294967.295, number(4294967.295)},
        {"multicastAvailabilityUpdatePeriod", 3, number(0.5), "0.5", 0.5, number(0.5)},
        {"multicastFetchPeriod", 4, number(NAN), "nan", 2.5, number(2.5)},
        {"multicastAvailabilitySendToAll", 5, trueAtom, "1", 1, trueAtom},
        {"multicastAvailabilitySendToAll", 5, falseAtom, "0", 0, falseAtom},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        recorder->m_requests.clear();
        recorder->m_answers[setting.selector] = setting.answer;
        EXPECT_EQ(write(stream, setting.name, setting.value), 0);
        Atom value = undefinedAtom;
        ASSERT_EQ(read(stream, setting.name, &value), 0);
        const std::string selector = std::to_string(setting.selector);
        EXPECT_EQ(recorder->m_requests,
                  (std::vector<std::string>{"set " + selector + " " + setting.passed, "get " + selector}));
        EXPECT_EQ(text(value), text(setting.read)) << "the side's answer as it gave it";
    }
    ASSERT_EQ(callOn(connection, "close", {}), 0);
}

// The nineteen Numbers in the order of the record's constructor, from the figures the
// RTMFP side fills; a stream outside a group asks nothing.
TEST_F(NetStreamRecordedRtmfpTest, MulticastInfoCarriesTheNineteenFiguresInOrder)
{
    std::vector<std::string> codes;
    NetConnectionObject* const connection = connectTo("rtmfp:", codes);
    NetStreamObject* group = nullptr;
    ASSERT_EQ(newStream(connection, {string(kOpenGroup)}, &group), 0);
    NetStreamObject* plain = nullptr;
    ASSERT_EQ(newStream(connection, {}, &plain), 0);
    ASSERT_TRUE(group && group->coreStream() && plain && plain->coreStream());
    RecordingRtmfp* const recorder = recorderOf(group);
    ASSERT_TRUE(recorder);
    recorder->m_stream = group->coreStream();

    Atom info = undefinedAtom;
    ASSERT_EQ(read(group, "multicastInfo", &info), 0);
    EXPECT_TRUE(isNull(info)) << "the side reports no statistics";
    vello::PeerMulticastFigures figures;
    for (size_t i = 0; i < figures.size(); ++i)
        figures[i] = i < 4 ? 1000.5 + double(i) : double(i + 1) * 1e9;
    recorder->m_figures = figures;
    ASSERT_EQ(read(group, "multicastInfo", &info), 0);
    ASSERT_FALSE(isNull(info));
    const char* const names[] = {
        "sendDataBytesPerSecond",
        "sendControlBytesPerSecond",
        "receiveDataBytesPerSecond",
        "receiveControlBytesPerSecond",
        "bytesPushedToPeers",
        "fragmentsPushedToPeers",
        "bytesRequestedByPeers",
        "fragmentsRequestedByPeers",
        "bytesPushedFromPeers",
        "fragmentsPushedFromPeers",
        "bytesRequestedFromPeers",
        "fragmentsRequestedFromPeers",
        "sendControlBytesPerSecondToServer",
        "receiveDataBytesPerSecondFromServer",
        "bytesReceivedFromServer",
        "fragmentsReceivedFromServer",
        "receiveDataBytesPerSecondFromIPMulticast",
        "bytesReceivedFromIPMulticast",
        "fragmentsReceivedFromIPMulticast",
    };
    static_assert(std::size(names) == std::tuple_size_v<vello::PeerMulticastFigures>);
    ScriptObject* const record = atomPtr<ScriptObject>(info);
    for (size_t i = 0; i < figures.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(AvmCore::toNumber(get(record, names[i])), figures[i]);
    }
    ASSERT_EQ(read(plain, "multicastInfo", &info), 0);
    EXPECT_TRUE(isNull(info));
    EXPECT_EQ(recorder->m_requests, (std::vector<std::string>{"multicastInfo", "multicastInfo"}))
        << "the stream outside a group asks nothing";
    ASSERT_EQ(callOn(connection, "close", {}), 0);
}

// The stack's own RTMFP side, connected without a server.
class NetStreamRtmfpTest : public NetStreamWireTest {
protected:
    NetStreamRtmfpTest()
    {
        // The connect's proxy probe stays on the loopback.
        vello::NetConnectionIO::setDefaultVpadSocketFactory(&loopbackSocket);
        vello::rtmfp::installRTMFPConnections(vello::rtmfp::RTMFPSettings{});
    }
    ~NetStreamRtmfpTest() override
    {
        vello::installPeerTransportFactory(nullptr);
        vello::NetConnectionIO::setDefaultVpadSocketFactory(nullptr);
    }

    static std::unique_ptr<::platform::UdpSocket> loopbackSocket()
    {
        return std::make_unique<::platform::UdpSocket>(::platform::UdpSocket::kLoopback);
    }

    // A group stream of the connection, in the group of its specifier.
    NetStreamObject* groupStream(NetConnectionObject* connection)
    {
        // The constructor registers the stream with the stack, which joins its group.
        NetStreamObject* stream = nullptr;
        EXPECT_EQ(newStream(connection, {string(kOpenGroup)}, &stream), 0);
        vello::NetStream* const core = stream ? stream->coreStream() : nullptr;
        if (!core || !core->peerSide())
            ADD_FAILURE() << "no RTMFP side";
        return stream;
    }
};

// The stack keeps the settings in its own units: counts truncated, durations as
// milliseconds clamped to 32 bits; a getter right after a setter waits behind the posted
// change and reads the stored value back.
TEST_F(NetStreamRtmfpTest, TheMulticastSettingsReadBackAsTheGroupKeepsThem)
{
    std::vector<std::string> codes;
    NetConnectionObject* const connection = connectTo("rtmfp:", codes);
    NetStreamObject* const stream = groupStream(connection);
    ASSERT_TRUE(stream && stream->coreStream());
    struct Setting {
        const char* name;
        Atom value;
        double read;
    };
    const Setting settings[] = {
        {"multicastWindowDuration", number(-1), 0},
        {"multicastWindowDuration", number(1e7), 4294967.295},
        {"multicastWindowDuration", number(2.5), 2.5},
        {"multicastPushNeighborLimit", number(2.9), 2},
        {"multicastRelayMarginDuration", number(0.0015), 0.001},
        {"multicastAvailabilityUpdatePeriod", number(-3), 0},
        {"multicastFetchPeriod", number(5e6), 4294967.295},
        {"multicastAvailabilitySendToAll", trueAtom, 1},
        {"multicastAvailabilitySendToAll", falseAtom, 0},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(testing::Message() << setting.name << " = " << text(setting.value));
        ASSERT_EQ(write(stream, setting.name, setting.value), 0);
        Atom value = undefinedAtom;
        ASSERT_EQ(read(stream, setting.name, &value), 0);
        if (std::strcmp(setting.name, "multicastAvailabilitySendToAll") == 0) {
            EXPECT_EQ(value, setting.read != 0 ? trueAtom : falseAtom);
        } else {
            EXPECT_DOUBLE_EQ(AvmCore::toNumber(value), setting.read);
        }
    }
    ASSERT_EQ(callOn(connection, "close", {}), 0);
}

// Once the group stream publishes, its statistics are the group's: nineteen Numbers,
// none of them negative; before, it reports none.
TEST_F(NetStreamRtmfpTest, APublishingGroupStreamReportsItsMulticastInfo)
{
    std::vector<std::string> codes;
    NetConnectionObject* const connection = connectTo("rtmfp:", codes);
    NetStreamObject* const stream = groupStream(connection);
    ASSERT_TRUE(stream && stream->coreStream());
    Atom info = undefinedAtom;
    ASSERT_EQ(read(stream, "multicastInfo", &info), 0);
    EXPECT_TRUE(isNull(info)) << "neither playing nor publishing yet";
    std::vector<std::string> streamCodes;
    listenForCodes(stream, streamCodes);
    ASSERT_EQ(callOn(stream, "publish", {string("live")}), 0);
    EXPECT_EQ(streamCodes, (std::vector<std::string>{"NetStream.Publish.Start"}));
    ASSERT_TRUE(frames([&] {
        Atom made = undefinedAtom;
        return read(stream, "multicastInfo", &made) == 0 && !isNull(made) && (info = made, true);
    })) << "the posted publish gives the group a stream";
    ScriptObject* const record = atomPtr<ScriptObject>(info);
    int figures = 0;
    for (const char* name : {"sendDataBytesPerSecond", "sendControlBytesPerSecond", "receiveDataBytesPerSecond",
                             "receiveControlBytesPerSecond", "bytesPushedToPeers", "fragmentsPushedToPeers",
                             "bytesRequestedByPeers", "fragmentsRequestedByPeers", "bytesPushedFromPeers",
                             "fragmentsPushedFromPeers", "bytesRequestedFromPeers", "fragmentsRequestedFromPeers",
                             "sendControlBytesPerSecondToServer", "receiveDataBytesPerSecondFromServer",
                             "bytesReceivedFromServer", "fragmentsReceivedFromServer",
                             "receiveDataBytesPerSecondFromIPMulticast", "bytesReceivedFromIPMulticast",
                             "fragmentsReceivedFromIPMulticast"}) {
        SCOPED_TRACE(name);
        const Atom value = get(record, name);
        ASSERT_TRUE(isNumber(value));
        EXPECT_GE(AvmCore::toNumber(value), 0);
        ++figures;
    }
    EXPECT_EQ(figures, 19);
    ASSERT_EQ(callOn(connection, "close", {}), 0);
}

// Two connections to the test server, a group stream of one specifier on each: the one
// publishes a name, the other plays it, and what the publisher sends reaches the player
// through the group.
TEST_F(NetStreamRtmfpTest, AGroupStreamPublishedOnOneConnectionPlaysOnAnother)
{
    vello::test::RtmfpTestServer server;
    ASSERT_NE(server.port(), 0);
    std::vector<std::string> publisherCodes;
    std::vector<std::string> playerCodes;
    NetConnectionObject* const publishing = connectTo(server.uri(), publisherCodes, 0);
    NetConnectionObject* const playing = connectTo(server.uri(), playerCodes, 0);
    ASSERT_EQ(publisherCodes, (std::vector<std::string>{"NetConnection.Connect.Success"}));
    ASSERT_EQ(playerCodes, (std::vector<std::string>{"NetConnection.Connect.Success"}));
    NetStreamObject* const publisher = groupStream(publishing);
    NetStreamObject* const player = groupStream(playing);
    ASSERT_TRUE(publisher && publisher->coreStream() && player && player->coreStream());
    auto* const publisherSide = static_cast<vello::rtmfp::RTMFPConnection*>(publisher->coreStream()->peerSide());
    auto* const playerSide = static_cast<vello::rtmfp::RTMFPConnection*>(player->coreStream()->peerSide());
    // The application introduces the members, as a NetGroup's addNeighbor would.
    bool introduced = false;
    publisherSide->bridge().runRequest([&] {
        vello::rtmfp::StreamRecord* const record = publisherSide->findRecord(publisher->coreStream());
        introduced = record && record->m_group
                  && record->m_group->addPeer(playerSide->nearId().c_str(), RTMFP::Group::kAddMember);
    });
    ASSERT_TRUE(introduced);

    std::vector<std::string> publishCodes;
    std::vector<std::string> playCodes;
    listenForCodes(publisher, publishCodes);
    listenForCodes(player, playCodes);
    ASSERT_EQ(callOn(publisher, "publish", {string("live")}), 0);
    ASSERT_EQ(callOn(player, "play", {string("live")}), 0);
    EXPECT_EQ(publishCodes, (std::vector<std::string>{"NetStream.Publish.Start"}));
    EXPECT_EQ(playCodes, (std::vector<std::string>{"NetStream.Play.Reset", "NetStream.Play.Start"}));

    std::vector<std::string> texts;
    ScriptObject* const client = toplevel->objectClass()->createInstance();
    keep(client);
    RecordingFunction* const onText = function("onText");
    recordings.recordings[onText].action = [&texts, this](Atom value) { texts.push_back(text(value)); };
    asMovie([&] { toplevel->setPublicProperty(client, str("onText"), onText->atom()); });
    ASSERT_EQ(write(player, "client", client->atom()), 0);
    // The group's first exchange of what each member has takes a while: the publisher
    // keeps sending until the player hears.
    ASSERT_TRUE(frames(
        [&] {
            EXPECT_EQ(callOn(publisher, "send", {string("onText"), string("hello")}), 0);
            return !texts.empty();
        },
        1500))
        << "the publisher's data reaches the player through the group";
    EXPECT_EQ(texts.front(), "hello");
    EXPECT_GT(player->coreStream()->byteCount(18), 0);
    ASSERT_EQ(callOn(publishing, "close", {}), 0);
    ASSERT_EQ(callOn(playing, "close", {}), 0);
}

// The group starting its stream over reaches the stream's listeners in the connection's
// service pass.
TEST_F(NetStreamRtmfpTest, TheGroupsResetOfAStreamIsItsStatus)
{
    std::vector<std::string> codes;
    NetConnectionObject* const connection = connectTo("rtmfp:", codes);
    NetStreamObject* const stream = groupStream(connection);
    ASSERT_TRUE(stream && stream->coreStream());
    std::vector<std::string> streamCodes;
    listenForCodes(stream, streamCodes);
    auto* const side = static_cast<vello::rtmfp::RTMFPConnection*>(stream->coreStream()->peerSide());
    vello::ConnectionStream* const core = stream->coreStream();
    side->bridge().runRequest([&] { side->netStreamGroupAdapter()->onStreamReset(nullptr, core); });
    ASSERT_TRUE(frames([&] { return !streamCodes.empty(); }));
    EXPECT_EQ(streamCodes, (std::vector<std::string>{"NetStream.MulticastStream.Reset"}));
    ASSERT_EQ(callOn(connection, "close", {}), 0);
}

} // namespace
} // namespace ovrik::test
