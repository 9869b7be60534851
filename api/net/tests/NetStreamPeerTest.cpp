// Direct publishing between two connections of this process over the peer-to-peer
// stack, as a movie's script drives it: both connect to the test server on 127.0.0.1,
// which introduces them; a stream made with the publisher's peer ID plays what a
// "directConnections" stream publishes. The publisher's client decides each peer, the
// publisher's messages reach the subscribers that want them, its peerStreams lists
// them, and a ninth peer is refused without maxPeerConnections.
#include "testsupport/PlayerApiTest.h"

#include "api/net/NetConnectionObject.h"
#include "api/net/NetStreamObject.h"

#include "media/stream/netstream/NetStream.h"
#include "net/rtmfp/platform/RTMFPAPIAdapter.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "platform/UdpSocket.h"
#include "player/script2/NativeTable.h"
#include "testsupport/RtmfpTestServer.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace ovrik::test {
namespace {

std::unique_ptr<platform::UdpSocket> makeLoopbackSocket()
{
    return std::make_unique<platform::UdpSocket>(platform::UdpSocket::kLoopback);
}

// A client handler that answers a fixed value; the value lives outside it (the function
// object has no room of its own).
inline Atom g_answer = undefinedAtom;

class AnsweringFunction final : public RecordingFunction {
public:
    using RecordingFunction::RecordingFunction;
    Atom call(int32_t, Atom*) override { return g_answer; }
};

// A peer flow that takes no data while `refusing` is set.
class RefusingFlow final : public vello::PeerSendFlow {
public:
    bool isWritable() const override { return !refusing.load(); }
    double lossRatio() const override { return 0; }
    std::atomic<bool> refusing{false};
};

::media::QKMessage* mediaMessage(uint8_t type, uint32_t streamId, uint32_t timestamp, uint8_t first)
{
    const uint8_t payload[4] = {first, 0x00, 0x01, 0x02};
    ::media::QKMessage* message = ::media::newQKMessage(sizeof payload);
    message->setType(type);
    message->setStreamId(streamId);
    message->setTimestamp(timestamp);
    message->setDataSize(0);
    message->append(payload, sizeof payload);
    return message;
}

class NetStreamPeerTest : public PlayerApiTest {
protected:
    NetStreamPeerTest()
    {
        player.version().setRootSwfVersion(10);
        player.version().setCurrentSwfVersion(10);
        player.security().setCurrentContext(&context);
        vello::NetConnectionIO::setDefaultAttemptHook(nullptr);
        vello::NetConnectionIO::setDefaultVpadSocketFactory(&makeLoopbackSocket);
        vello::rtmfp::installRTMFPConnections(vello::rtmfp::RTMFPSettings{});
        vello::installNetStreamCommands();
    }
    ~NetStreamPeerTest() override
    {
        for (ScriptObject* object : held)
            Gelmo::RCObject::decrementRefOf(object);
        if (player.services().m_rtmpConnections) {
            player.services().m_rtmpConnections->shutdown();
            player.services().m_rtmpConnections.reset();
        }
        vello::installPeerTransportFactory(nullptr);
        vello::NetConnectionIO::setDefaultVpadSocketFactory(nullptr);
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
    int32_t write(ScriptObject* object, const char* name, Atom value)
    {
        return errorIdOf(asMovie([&] { toplevel->setPublicProperty(object, str(name), value); }));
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
    std::string text(Atom value)
    {
        if (isNull(value))
            return "null";
        const Utf8StringHolder held(core.atomToString(value));
        return held.c_str() ? held.c_str() : "";
    }
    Atom string(const char* value) { return stringAtom(core.newStringUTF8(value)); }

    // Frames of the connections' service pass until `done` holds, for at most 10 s.
    template <typename Done>
    bool frames(Done done)
    {
        for (int i = 0; i < 1000; ++i) {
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
    void listenForCodes(ScriptObject* target, std::vector<std::string>& codes)
    {
        RecordingFunction* const listener = function("status");
        recordings.recordings[listener].action = [&codes, this](Atom event) {
            const Atom info = toplevel->getPublicProperty(event, str("info"));
            codes.push_back(isNull(info) ? "null" : text(toplevel->getPublicProperty(info, str("code"))));
        };
        ASSERT_TRUE(add(static_cast<EventDispatcherObject*>(target), "netStatus", listener));
    }
    NetConnectionObject* connectTo(const std::string& url, std::vector<std::string>& codes)
    {
        auto* const made = dynamic_cast<NetConnectionObject*>(construct(pg::cid::NetConnection));
        keep(made);
        listenForCodes(made, codes);
        // The test server's reply names no encoding: the connection speaks AMF0.
        EXPECT_EQ(write(made, "objectEncoding", makeIntAtom(0)), 0);
        EXPECT_EQ(callOn(made, "connect", {string(url.c_str())}), 0);
        EXPECT_TRUE(frames([&] { return !codes.empty(); }));
        EXPECT_EQ(codes.empty() ? "" : codes.front(), "NetConnection.Connect.Success");
        return made;
    }
    NetStreamObject* newStream(NetConnectionObject* connection, const char* peer)
    {
        NetStreamObject* made = nullptr;
        EXPECT_EQ(errorIdOf(asMovie([&] {
                      std::vector<Atom> argv = {nullObjectAtom, connection->atom(), string(peer)};
                      Gelmo::GCRoot root(gc(), argv.data(), argv.size() * sizeof(Atom));
                      const Atom answer = toplevel->getPlayerClass(pg::cid::NetStream)
                                              ->construct(int32_t(argv.size() - 1), argv.data());
                      made = dynamic_cast<NetStreamObject*>(atomPtr<ScriptObject>(answer));
                  })),
                  0);
        if (made)
            keep(made);
        return made;
    }
    static bool has(const std::vector<std::string>& codes, const char* code)
    {
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
    // The publisher's peerStreams as the script reads it.
    std::vector<NetStreamObject*> peerStreamsOf(NetStreamObject* publisher)
    {
        std::vector<NetStreamObject*> listed;
        auto* const list = dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(get(publisher, "peerStreams")));
        for (uint32_t i = 0; list && i < list->getLength(); ++i)
            listed.push_back(dynamic_cast<NetStreamObject*>(atomPtr<ScriptObject>(list->getUintProperty(i))));
        return listed;
    }
    static vello::rtmfp::RTMFPConnection* peerOf(NetConnectionObject* connection)
    {
        vello::NetConnectionIO* const io = connection->coreConnection()->transport();
        Gelmo::CriticalSectionGuard delivery(io->deliveryLock());
        return static_cast<vello::rtmfp::RTMFPConnection*>(io->peerTransport());
    }

    // Both connections on the server; the publisher publishes "x" to direct peers.
    void startPublishing()
    {
        ASSERT_NE(server.port(), 0);
        publisherConnection = connectTo(server.uri(), publisherConnectionCodes);
        subscriberConnection = connectTo(server.uri(), subscriberConnectionCodes);
        publisher = newStream(publisherConnection, "directConnections");
        ASSERT_TRUE(publisher && publisher->coreStream());
        listenForCodes(publisher, publisherCodes);
        ASSERT_EQ(callOn(publisher, "publish", {string("x")}), 0);
        ASSERT_TRUE(has(publisherCodes, "NetStream.Publish.Start"));
        publisherId = text(get(publisherConnection, "nearID"));
        ASSERT_EQ(publisherId.size(), 64u);
    }
    // A stream of the subscriber's connection playing "x" from the publisher; its codes
    // gathered in `codes`.
    NetStreamObject* subscribe(std::vector<std::string>& codes)
    {
        NetStreamObject* const stream = newStream(subscriberConnection, publisherId.c_str());
        EXPECT_TRUE(stream && stream->coreStream());
        if (!stream)
            return nullptr;
        listenForCodes(stream, codes);
        EXPECT_EQ(callOn(stream, "play", {string("x")}), 0);
        return stream;
    }

    // The flow a test hands a channel; it outlives the connections, whose loops may
    // still be asking it after the test body ends.
    RefusingFlow refusing;
    vello::test::RtmfpTestServer server;
    std::vector<ScriptObject*> held;
    NetConnectionObject* publisherConnection = nullptr;
    NetConnectionObject* subscriberConnection = nullptr;
    NetStreamObject* publisher = nullptr;
    std::string publisherId;
    std::vector<std::string> publisherConnectionCodes;
    std::vector<std::string> subscriberConnectionCodes;
    std::vector<std::string> publisherCodes;
};

TEST_F(NetStreamPeerTest, ThePublishersClientDecidesEachPeer)
{
    startPublishing();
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
        {"a handler returning false", true, falseAtom, false},
    };
    std::vector<std::vector<std::string>> codes(std::size(cases));
    size_t listed = 0;
    for (size_t at = 0; at < std::size(cases); ++at) {
        const Case& c = cases[at];
        SCOPED_TRACE(c.what);
        ScriptObject* const client = toplevel->objectClass()->createInstance();
        if (c.hasHandler)
            toplevel->setPublicProperty(client, str("onPeerConnect"), handler->atom());
        ASSERT_EQ(write(publisher, "client", client->atom()), 0);
        g_answer = c.answer;
        ASSERT_TRUE(subscribe(codes[at]));
        ASSERT_TRUE(frames([&] {
            return has(codes[at], "NetStream.Play.Start") || has(codes[at], "NetStream.Play.Failed");
        })) << ::testing::PrintToString(codes[at]);
        EXPECT_EQ(has(codes[at], "NetStream.Play.Start"), c.accepted) << ::testing::PrintToString(codes[at]);
        EXPECT_EQ(has(codes[at], "NetStream.Play.Failed"), !c.accepted);
        listed += c.accepted ? 1 : 0;
        EXPECT_EQ(peerStreamsOf(publisher).size(), listed);
    }
    // The publisher's side heard each peer's stream arrive.
    EXPECT_EQ(std::count(publisherConnectionCodes.begin(), publisherConnectionCodes.end(),
                         "NetStream.Connect.Success"),
              3);
}

TEST_F(NetStreamPeerTest, APublishersMessagesReachTheSubscribersThatWantThem)
{
    startPublishing();
    std::vector<std::string> codes[3];
    NetStreamObject* subscribers[3] = {};
    for (int i = 0; i < 3; ++i) {
        subscribers[i] = subscribe(codes[i]);
        ASSERT_TRUE(subscribers[i]);
        ASSERT_TRUE(frames([&] { return has(codes[i], "NetStream.Play.Start"); }))
            << ::testing::PrintToString(codes[i]);
    }
    const std::vector<NetStreamObject*> served = peerStreamsOf(publisher);
    ASSERT_EQ(served.size(), 3u) << "peerStreams lists the three subscribers' streams";
    const std::string subscriberId = text(get(subscriberConnection, "nearID"));
    for (NetStreamObject* stream : served) {
        ASSERT_TRUE(stream && stream->coreStream());
        EXPECT_EQ(text(get(stream, "farID")), subscriberId) << "the publisher's side names its peer";
        EXPECT_EQ(text(get(stream, "nearNonce")).size(), 64u);
        EXPECT_EQ(text(get(stream, "farNonce")).size(), 64u);
        // Its commands went out on its own data flow, which its channel's gauge follows.
        EXPECT_TRUE(stream->coreStream()->peerFlowGauge(2)->isOpen());
        EXPECT_EQ(stream->coreStream()->srtt(), stream->coreStream()->peerFlowGauge(2)->roundTripMs())
            << "the first channel with a flow gives the round trip";
        EXPECT_EQ(stream->coreStream()->m_connection,
                  static_cast<vello::ScriptNetConnection*>(publisherConnection->coreConnection()))
            << "the publisher's side of each peer";
    }
    auto* const waiting = publisherConnection->unconnectedPeerStreams();
    ASSERT_TRUE(waiting);
    for (uint32_t i = 0; i < waiting->getLength(); ++i)
        EXPECT_TRUE(isNullOrUndefined(waiting->getUintProperty(i))) << "none waits once it plays";

    for (NetStreamObject* subscriber : subscribers)
        EXPECT_EQ(text(get(subscriber, "farID")), publisherId);

    // The second pauses, the third wants no video; each tells its peer.
    ASSERT_EQ(callOn(subscribers[1], "pause", {}), 0);
    ASSERT_EQ(callOn(subscribers[2], "receiveVideo", {falseAtom}), 0);
    vello::NetStream* const sides[3] = {served[0]->coreStream(), served[1]->coreStream(), served[2]->coreStream()};
    // The publisher's order of the list is the order the peers arrived in.
    ASSERT_TRUE(frames([&] {
        int paused = 0;
        int noVideo = 0;
        for (vello::NetStream* side : sides) {
            paused += side->m_peerPaused.load();
            noVideo += side->m_receiveVideo.load() ? 0 : 1;
        }
        return paused == 1 && noVideo == 1;
    }));

    vello::NetStream* const core = publisher->coreStream();
    const auto videoOf = [&](int i) { return subscribers[i]->coreStream()->byteCount(9); };
    const auto audioOf = [&](int i) { return subscribers[i]->coreStream()->byteCount(8); };
    core->sendMessage(mediaMessage(9, 1, 100, 0x12), 1, true);
    core->sendMessage(mediaMessage(8, 1, 100, 0x22), 0, true);
    ASSERT_TRUE(frames([&] {
        int video = 0;
        int audio = 0;
        for (int i = 0; i < 3; ++i) {
            video += videoOf(i) > 0 ? 1 : 0;
            audio += audioOf(i) > 0 ? 1 : 0;
        }
        return video == 1 && audio == 2;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int video = 0;
    int audio = 0;
    int wanting = -1;
    for (int i = 0; i < 3; ++i) {
        video += videoOf(i) > 0 ? 1 : 0;
        audio += audioOf(i) > 0 ? 1 : 0;
        if (videoOf(i) > 0)
            wanting = i;
    }
    EXPECT_EQ(video, 1) << "the video message reaches exactly one subscriber";
    EXPECT_EQ(audio, 2) << "the audio message reaches the two that are not paused";
    ASSERT_GE(wanting, 0);

    // The subscriber that takes video: its flow refuses one frame, after which it gets no
    // video until a key frame.
    vello::NetStream* side = nullptr;
    for (vello::NetStream* each : sides)
        if (!each->m_peerPaused.load() && each->m_receiveVideo.load())
            side = each;
    ASSERT_TRUE(side);
    vello::PeerSendFlow* const gauge = side->m_channels[1]->peerSendFlow();
    side->m_channels[1]->setPeerSendFlow(&refusing);
    const double before = videoOf(wanting);
    refusing.refusing = true;
    core->sendMessage(mediaMessage(9, 1, 140, 0x22), 1, true);
    refusing.refusing = false;
    core->sendMessage(mediaMessage(9, 1, 180, 0x22), 1, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    frames([] { return true; });
    EXPECT_EQ(videoOf(wanting), before) << "no inter frame after the refused one";
    core->sendMessage(mediaMessage(9, 1, 220, 0x12), 1, true);
    EXPECT_TRUE(frames([&] { return videoOf(wanting) > before; })) << "the key frame arrives";
    side->m_channels[1]->setPeerSendFlow(gauge);
}

TEST_F(NetStreamPeerTest, TheNinthPeerIsRefusedWithoutMaxPeerConnections)
{
    startPublishing();
    std::vector<std::string> codes[9];
    for (auto& each : codes)
        ASSERT_TRUE(subscribe(each));
    vello::rtmfp::RTMFPConnection* const peer = peerOf(publisherConnection);
    ASSERT_TRUE(peer);
    const auto connected = [&] {
        return std::count(publisherConnectionCodes.begin(), publisherConnectionCodes.end(),
                          "NetStream.Connect.Success");
    };
    ASSERT_TRUE(frames([&] { return connected() == 8 && peer->pendingPeerCount() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    frames([] { return true; });
    EXPECT_EQ(connected(), 8);
    EXPECT_EQ(peer->acceptedPeerStreams(), 8);
    EXPECT_EQ(peer->pendingPeerCount(), 0u) << "the ninth was refused, not kept";
    ASSERT_TRUE(frames([&] {
        return std::count_if(std::begin(codes), std::end(codes),
                             [](const std::vector<std::string>& c) { return has(c, "NetStream.Play.Start"); })
               == 8;
    }));

    // The subscribers' connection goes: each peer's stream on the publisher's side ends,
    // which its connection reports once, and no longer counts.
    ASSERT_EQ(callOn(subscriberConnection, "close", {}), 0);
    const auto closed = [&] {
        return std::count(publisherConnectionCodes.begin(), publisherConnectionCodes.end(),
                          "NetStream.Connect.Closed");
    };
    EXPECT_TRUE(frames([&] { return closed() == 8; })) << closed();
    EXPECT_EQ(peer->acceptedPeerStreams(), 0);
    frames([] { return true; });
    EXPECT_EQ(closed(), 8);
}

// A connection's own maxPeerConnections bounds its incoming peers.
TEST_F(NetStreamPeerTest, MaxPeerConnectionsBoundsTheIncomingPeers)
{
    startPublishing();
    ASSERT_EQ(write(publisherConnection, "maxPeerConnections", makeIntAtom(2)), 0);
    std::vector<std::string> codes[3];
    for (auto& each : codes)
        ASSERT_TRUE(subscribe(each));
    vello::rtmfp::RTMFPConnection* const peer = peerOf(publisherConnection);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(frames([&] {
        return std::count_if(std::begin(codes), std::end(codes),
                             [](const std::vector<std::string>& c) { return has(c, "NetStream.Play.Start"); })
               == 2;
    }));
    // The three flows come in the one session the two connections share: the third is
    // refused, not kept.
    ASSERT_TRUE(frames([&] { return peer->pendingPeerCount() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    frames([] { return true; });
    EXPECT_EQ(peer->pendingPeerCount(), 0u);
    EXPECT_EQ(peer->acceptedPeerStreams(), 2);
    EXPECT_EQ(std::count(publisherConnectionCodes.begin(), publisherConnectionCodes.end(),
                         "NetStream.Connect.Success"),
              2);
}

// A stream made with a group specifier joins its group through the connection's
// peer-to-peer side; one whose specifier joins none fails its connect on the connection.
// Each takes its own number from the connection.
TEST_F(NetStreamPeerTest, AGroupStreamThatJoinsNoGroupFailsItsConnect)
{
    ASSERT_NE(server.port(), 0);
    std::vector<std::string> codes;
    NetConnectionObject* const connection = connectTo(server.uri(), codes);
    vello::rtmfp::RTMFPConnection* const peer = peerOf(connection);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(frames([&] {
        RTMFP::VelloGroupsController* groups = nullptr;
        peer->bridge().runRequest([&] { groups = peer->bridge().groupsController(); });
        bool served = false;
        peer->bridge().runRequest([&] { served = groups && groups->serverFlow(); });
        return served;
    })) << "the established connection's groups have their server";
    struct Case {
        const char* specifier;
        bool joins;
    };
    const Case cases[] = {{"G:027f01", true}, {"G:0", false}};
    std::vector<int32_t> numbers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.specifier);
        const size_t before = codes.size();
        NetStreamObject* const stream = newStream(connection, c.specifier);
        ASSERT_TRUE(stream && stream->coreStream());
        numbers.push_back(stream->coreStream()->m_streamId);
        // The constructor queues the failure: the next pass delivers it.
        frames([] { return true; });
        const std::vector<std::string> heard(codes.begin() + long(before), codes.end());
        EXPECT_EQ(has(heard, "NetStream.Connect.Failed"), !c.joins) << ::testing::PrintToString(heard);
    }
    EXPECT_EQ(numbers, (std::vector<int32_t>{2, 3})) << "numbers from the connection's counter";
}

} // namespace
} // namespace ovrik::test
