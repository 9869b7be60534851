// The stream's native entry: the receiver rules, construction and binding, the
// createStream reply, close, the buffer settings, the getters and setters and the info
// object, each through native 2101 of the older engine's table.
#include "media/stream/netstream/tests/CommandFixture.h"

#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/RtmpChunkWriter.h"

#include <cmath>
#include <limits>

using namespace vello;

namespace {

class CommandDispatchTest : public test::CommandFixture {};

TEST_F(CommandDispatchTest, TheGettersAndSettersFollowTheirTable)
{
    ScriptObject* const nullConnection = connectionObject();
    ScriptObject* const serverConnection = connectionObject("rtmp://127.0.0.1/vod");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        bool server;
        bool withStream;
        std::vector<std::pair<uint32_t, double>> settings;
        uint32_t getter;
        std::string expected;
    };
    const Case cases[] = {
        {"an unknown number", false, true, {}, 999, "undefined"},
        {"a declared number without a handler", false, true, {}, 344, "undefined"},
        {"bufferTime without a core stream", false, false, {}, 302, "undefined"},
        {"bufferLength without a core stream", false, false, {}, 303, "undefined"},
        {"liveDelay without a core stream", false, false, {}, 304, "undefined"},
        {"time without a core stream", false, false, {}, 300, "0"},
        {"currentFps without a core stream", false, false, {}, 301, "0"},
        {"checkPolicyFile without a core stream", false, false, {}, 5, "false"},
        {"inBufferSeek without a core stream", false, false, {}, 454, "false"},
        {"maxPauseBufferTime without a core stream", false, false, {}, 400, "0"},
        {"farID without a core stream", false, false, {}, 340, "undefined"},
        {"bufferTime 0.5 on a connection made to null", false, true, {{4, 0.5}}, 302, "2"},
        {"bufferTime 0.5 on a server connection", true, true, {{4, 0.5}}, 302, "0.5"},
        {"bufferTime 1e10 s", true, true, {{4, 1e10}}, 302, "4294967.295"},
        {"maxPauseBufferTime starts at 600 s", false, true, {}, 400, "600"},
        {"maxPauseBufferTime 30", false, true, {{401, 30}}, 400, "30"},
        {"maxPauseBufferTime negative", false, true, {{401, -4}}, 400, "0"},
        {"maxPauseBufferTime NaN", false, true, {{401, nan}}, 400, "0"},
        {"maxPauseBufferTime 1e10 s", false, true, {{401, 1e10}}, 400, "4294967.295"},
        {"backBufferTime starts at 3 s", false, true, {}, 450, "3"},
        {"backBufferTime negative", false, true, {{451, -1}}, 450, "0"},
        {"backBufferTime NaN", false, true, {{451, nan}}, 450, "0"},
        {"bufferTimeMax without a buffer time is not stored", true, true, {{411, 7}}, 410, "0"},
        {"checkPolicyFile set", false, true, {{6, 1}}, 5, "true"},
        {"inBufferSeek off without server support", true, true, {{4, 2}, {455, 1}}, 454, "false"},
        {"bytesTotal without a file stream", false, true, {}, 306, "0"},
        {"videocodec starts at 0", false, true, {}, 311, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingStream& stream = boundStream(c.server ? serverConnection : nullConnection);
        const ScriptAtom self = word(stream.m_clientObject);
        for (const auto& [setter, value] : c.settings)
            call(self, setter, {number(value)});
        if (!c.withStream)
            stream.m_clientObject->setNativeData(0);
        EXPECT_EQ(answer(self, c.getter), c.expected);
    }
}

TEST_F(CommandDispatchTest, BufferTimeMaxIsStoredForAppendedBytesAndSaturates)
{
    test::RecordingStream& stream = boundStream(connectionObject(), true);
    stream.m_appendMode = 1;
    const ScriptAtom self = word(stream.m_clientObject);
    call(self, 4, {number(1)});
    call(self, 411, {number(4)});
    EXPECT_EQ(answer(self, 410), "4");
    call(self, 411, {number(-3)});
    EXPECT_EQ(stream.m_liveDelayLimit, 0u);
    call(self, 411, {number(1e10)});
    EXPECT_EQ(stream.m_liveDelayLimit, 4'294'967'295u);
}

TEST_F(CommandDispatchTest, TheReceiverMustBeAStreamObject)
{
    ScriptObject* const connection = connectionObject();
    test::RecordingStream& stream = boundStream(connection);
    ScriptObject* const plain = newObject();
    // A plain object, a number and the connection object are no streams.
    EXPECT_EQ(answer(word(plain), 300), "undefined");
    EXPECT_EQ(answer(number(4), 300), "undefined");
    EXPECT_EQ(answer(word(connection), 300), "undefined");
    EXPECT_EQ(answer(word(stream.m_clientObject), 300), "0");
    // The numbers that take their receiver from the arguments ignore `this`.
    EXPECT_EQ(answer(word(stream.m_clientObject), 202, {}), "undefined");
}

TEST_F(CommandDispatchTest, TheConstructorBindsAStreamAndAddsTheGettersOncePerPrototype)
{
    ScriptObject* const connection = connectionObject();
    ScriptObject* const prototype = newObject();
    const auto made = [&] {
        ScriptObject* const object = newObject();
        ScriptAtom proto = word(prototype);
        object->setPrototype(proto, 0);
        call(ScriptAtom(), 200, {word(object), word(connection)});
        return object;
    };
    ScriptObject* const first = made();
    ASSERT_EQ(first->type(), 16);
    auto* const stream = reinterpret_cast<NetStream*>(first->nativeRecord()->m_nativeData);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->m_clientObject, first);
    EXPECT_EQ(stream->m_connection, scriptConnectionOf(connection));
    EXPECT_TRUE(prototype->objectFlags() & ScriptObject::kAccessorsInstalled);
    const int32_t members = prototype->recordCount();
    const std::vector<std::string> names = {"time",        "currentFps",  "bufferTime", "bufferLength",
                                            "liveDelay",   "bytesLoaded", "bytesTotal", "decodedFrames",
                                            "videocodec",  "audiocodec"};
    for (const std::string& name : names)
        EXPECT_NE(prototype->findMemberByName(name.c_str()), nullptr) << name;
    ScriptObject* const second = made();
    EXPECT_EQ(second->type(), 16);
    EXPECT_EQ(prototype->recordCount(), members);
    EXPECT_NE(second->nativeRecord()->m_nativeData, first->nativeRecord()->m_nativeData);
    // A stream object without a connection object is left alone.
    ScriptObject* const lone = newObject();
    call(ScriptAtom(), 200, {word(lone), word(newObject())});
    EXPECT_EQ(lone->type(), 0);
}

TEST_F(CommandDispatchTest, TheConstructorReadsThePeerArgument)
{
    ScriptObject* const connection = connectionObject("rtmp://127.0.0.1/vod");
    struct Case {
        const char* peer;
        int32_t streamId;
        bool directPublisher;
        std::string peerId;
    };
    const Case cases[] = {
        {"connectToVEZ", 0, false, ""},
        {"LocalPublisher", 0, false, ""},
        {"directConnections", 1, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer);
        ScriptObject* const object = newObject();
        call(ScriptAtom(), 200, {word(object), word(connection), text(c.peer)});
        auto* const stream = reinterpret_cast<NetStream*>(object->nativeRecord()->m_nativeData);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->m_streamId, c.streamId);
        EXPECT_EQ(stream->m_directPublisher != 0, c.directPublisher);
        EXPECT_EQ(stream->m_peerId, c.peerId);
    }
}

TEST_F(CommandDispatchTest, TheNewerEngineConstructorNeedsItsPeerObject)
{
    ScriptObject* const connection = connectionObject();
    ScriptObject* const object = newObject();
    ScriptObject* const notPeer = newObject();
    call(ScriptAtom(), 203, {word(notPeer), word(object), word(connection)});
    EXPECT_EQ(object->type(), 0);
    ScriptObject* const peer = newObject();
    peer->setAs3Peer(this);
    call(ScriptAtom(), 203, {word(peer), word(object), word(connection)});
    ASSERT_EQ(object->type(), 16);
    auto* const stream = reinterpret_cast<NetStream*>(object->nativeRecord()->m_nativeData);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getScriptObject(), this);
}

TEST_F(CommandDispatchTest, TheCreateStreamReplySendsTheBufferLengthOnlyAfterABufferTime)
{
    ScriptObject* const connection = connectionObject("rtmp://127.0.0.1/vod");
    NetConnectionIO* const transport = scriptConnectionOf(connection)->transport();
    ASSERT_NE(transport, nullptr);
    const auto userControls = [&] {
        std::vector<std::vector<uint8_t>> out;
        for (media::QKMessage* message : transport->writer().queuedControlMessages()) {
            if (message->type() == 4)
                out.emplace_back(message->payload(), message->payload() + message->dataSize());
        }
        return out;
    };
    const size_t before = userControls().size();
    test::RecordingStream& plain = boundStream(connection);
    call(ScriptAtom(), 201, {word(plain.m_clientObject), number(5)});
    EXPECT_EQ(plain.m_streamId, 5);
    EXPECT_EQ(userControls().size(), before);
    test::RecordingStream& buffered = boundStream(connection);
    call(word(buffered.m_clientObject), 4, {number(1.5)});
    const size_t set = userControls().size();
    call(ScriptAtom(), 201, {word(buffered.m_clientObject), number(7)});
    const auto controls = userControls();
    ASSERT_EQ(controls.size(), set + 1);
    EXPECT_EQ(controls.back(), (std::vector<uint8_t>{0, 3, 0, 0, 0, 7, 0, 0, 0x05, 0xDC}));
    // Not a number: nothing.
    call(ScriptAtom(), 201, {word(buffered.m_clientObject), text("8")});
    EXPECT_EQ(buffered.m_streamId, 7);
}

TEST_F(CommandDispatchTest, CloseInsideTheStreamsOwnStatusOnlyMarksIt)
{
    test::RecordingStream& stream = boundStream(connectionObject());
    stream.m_mode = NetStream::kPlaying;
    stream.m_dispatchingStatus = 1;
    call(word(stream.m_clientObject), 0, {});
    EXPECT_EQ(stream.m_closeRequested, 1);
    EXPECT_EQ(stream.m_mode, NetStream::kPlaying);
    stream.m_dispatchingStatus = 0;
    stream.serviceDeferredClose();
    EXPECT_EQ(stream.m_mode, NetStream::kIdle);
    stream.m_mode = NetStream::kPlaying;
    call(word(stream.m_clientObject), 0, {});
    EXPECT_EQ(stream.m_mode, NetStream::kIdle);
}

TEST_F(CommandDispatchTest, CloseUnpublishesADirectPublisher)
{
    test::RecordingStream& stream = boundStream(connectionObject("rtmp://127.0.0.1/vod"));
    stream.m_directPublisher = 1;
    stream.m_publishName = "/cam";
    stream.m_mode = NetStream::kPublishing;
    call(word(stream.m_clientObject), 0, {});
    EXPECT_EQ(stream.m_statuses, (std::vector<std::string>{"NetStream.Unpublish.Success"}));
    EXPECT_TRUE(stream.m_publishName.empty());
    EXPECT_EQ(stream.m_mode, NetStream::kIdle);
}

TEST_F(CommandDispatchTest, StepNeedsFourArguments)
{
    test::RecordingStream& stream = boundStream(connectionObject());
    const ScriptAtom self = word(stream.m_clientObject);
    EXPECT_EQ(answer(self, 453, {number(1), number(2), number(3)}), "undefined");
    EXPECT_EQ(answer(self, 453, {number(1), number(2), number(3), number(4)}), "undefined");
}

TEST_F(CommandDispatchTest, TheInfoObjectHasItsTwentyMembersInOrder)
{
    test::RecordingStream& stream = boundStream(connectionObject());
    const std::vector<std::string> names = {
        "currentBytesPerSecond", "byteCount",          "maxBytesPerSecond",     "audioBytesPerSecond",
        "audioByteCount",        "videoBytesPerSecond", "videoByteCount",        "dataBytesPerSecond",
        "dataByteCount",         "droppedFrames",       "playbackBytesPerSecond", "audioBufferByteLength",
        "videoBufferByteLength", "dataBufferByteLength", "audioBufferLength",    "videoBufferLength",
        "dataBufferLength",      "SRTT",                "audioLossRate",         "videoLossRate"};
    for (bool withStream : {true, false}) {
        SCOPED_TRACE(withStream ? "with a stream" : "without one");
        if (!withStream)
            stream.m_clientObject->setNativeData(0);
        ScriptAtom info = call(word(stream.m_clientObject), 343, {});
        ASSERT_EQ(info.tag(), ScriptAtom::kObject);
        ScriptObject* const object = info.object();
        std::vector<std::string> found;
        for (int32_t i = 0; i < object->recordCount(); ++i) {
            const ScriptProperty& property = object->records()[i];
            if (!property.name())
                continue;
            found.push_back(textOf(property.getNameAtom()));
            EXPECT_EQ(textOf(property.m_value), "0");
        }
        EXPECT_EQ(found, names);
        info.release();
    }
}

TEST_F(CommandDispatchTest, SendNeedsAPublishingOrPeerStream)
{
    test::RecordingStream& stream = boundStream(connectionObject("rtmp://127.0.0.1/vod"));
    const ScriptAtom self = word(stream.m_clientObject);
    call(self, 3, {text("onCue"), number(3)});
    EXPECT_TRUE(sent(stream).empty());
    stream.m_mode = NetStream::kPublishing;
    call(self, 3, {text("onCue"), number(3)});
    EXPECT_EQ(sent(stream), (std::vector<std::vector<std::string>>{{"18", "onCue", "3"}}));
}

TEST_F(CommandDispatchTest, AttachMovesOnlyBetweenPeerToPeerConnections)
{
    ScriptObject* const first = connectionObject("rtmp://127.0.0.1/vod");
    ScriptObject* const second = connectionObject("rtmp://127.0.0.1/other");
    test::RecordingStream& stream = boundStream(first);
    call(ScriptAtom(), 345, {word(stream.m_clientObject), word(second)});
    EXPECT_EQ(stream.m_connection, scriptConnectionOf(first));
    for (ScriptObject* connection : {first, second}) {
        NetConnection* const core = scriptConnectionOf(connection);
        core->setFlags(core->flags() | NetConnection::kFlagPeerToPeer);
    }
    call(ScriptAtom(), 345, {word(stream.m_clientObject), word(second)});
    EXPECT_EQ(stream.m_connection, scriptConnectionOf(second));
    EXPECT_TRUE(scriptConnectionOf(second)->hasStream(&stream));
}

} // namespace
