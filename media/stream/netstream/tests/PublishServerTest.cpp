// The publish command against nginx's RTMP module on 127.0.0.1: an older-engine
// connection made by its natives, a stream created on the server, "publish" sent from
// the command call's values, the server's "NetStream.Publish.Start" carried back to the
// stream's status dispatch by the connection's pass, then audio queued on the stream
// taken by the server and the publish ended with "closeStream"; and a stream fed as the
// microphone feeds it, played back from the server by a second connection.
#include "media/stream/netstream/NetStream.h"

#include "media/stream/netstream/tests/PeerStreamSupport.h"
#include "media/stream/netstream/tests/StreamMessages.h"

#include "net/rtmp/NetConnectionIO.h"
#include "player/core/CString.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptLookup.h"
#include "player/script2/ScriptServices.h"
#include "testsupport/LocalRtmpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace vello;

namespace {

enum : uint32_t { kConnect = 0, kCall = 2, kConstructor = 200 };

std::vector<std::string>* g_heard = nullptr;

// Records the code of an info object, or the text of another first argument.
void record(Script2Host& host, ScriptObject*, uintptr_t)
{
    NativeCallInfo* const call = host.scriptCalls().nativeCall();
    auto& player = static_cast<CorePlayer&>(host);
    if (!call || call->m_argc < 1 || !g_heard)
        return;
    ScriptAtom shown;
    shown = call->m_argv[0];
    ScriptAtom code;
    if (shown.tag() == ScriptAtom::kObject
        && player.scriptLookup().getPropertyByName(shown.object(), "code", code, 0, nullptr))
        shown = code;
    const OwnedCString text(player.scriptConversions().toString(shown));
    g_heard->push_back(text ? text.get() : "");
    code.release();
    shown.release();
}

class PublishServerTest : public test::StreamFixture {
protected:
    PublishServerTest() { NetConnectionIO::setDefaultAttemptHook(nullptr); }
    ~PublishServerTest() override
    {
        g_heard = nullptr;
        for (ScriptObject* object : held)
            Gelmo::RCObject::decrementRefOf(object);
    }

    static ScriptAtom word(ScriptObject* object) { return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject); }
    ScriptAtom text(const char* value)
    {
        ScriptAtom atom;
        atom.setCString(*player, value, 10);
        return atom;
    }
    ScriptObject* newObject(const char* handler)
    {
        ScriptObject* const object = ScriptObject::create(*player, 8);
        Gelmo::RCObject::incrementRefOf(object);
        held.push_back(object);
        object->setSecurityContext(contexts->forUrl("http://h.example/m.swf", 10));
        ScriptObject* const function = makeNativeFunction(*player, &record, 0);
        function->setSecurityContext(contexts->forUrl("http://h.example/m.swf", 10));
        ScriptAtom key;
        player->scriptNames().makeName(key, handler);
        object->setMember(key, word(function));
        key.release();
        return object;
    }
    void callNative(ScriptObject* object, uint32_t index, std::vector<ScriptAtom> arguments)
    {
        NativeCallInfo info;
        info.m_player = player.get();
        info.m_argc = int32_t(arguments.size());
        info.m_argv = arguments.data();
        info.m_this = word(object);
        info.m_index = index;
        netConnectionNativeDispatch(&info);
        info.m_result.release();
        for (ScriptAtom& argument : arguments)
            argument.release();
    }
    // Frames of the connections' pass until `done` holds, for at most 5 seconds.
    template <typename Done>
    bool frames(Done done)
    {
        for (int i = 0; i < 500; ++i) {
            PlayerNetConnections::of(*player).serviceFrame();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    ScriptNetConnection* connectionOf()
    {
        const auto& all = PlayerNetConnections::of(*player).connections();
        return all.empty() ? nullptr : static_cast<ScriptNetConnection*>(all.front());
    }

    // A connected connection and a stream the server created on it.
    ScriptNetConnection* connect(int port, int32_t& streamId)
    {
        g_heard = &heard;
        heard.clear();
        ScriptObject* const object = newObject("onStatus");
        callNative(object, kConstructor, {word(object)});
        const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
        callNative(object, kConnect, {text(url.c_str())});
        if (!frames([&] { return !heard.empty(); }) || heard.back() != "NetConnection.Connect.Success")
            return nullptr;
        ScriptObject* const responder = newObject("onResult");
        callNative(object, kCall, {text("createStream"), word(responder)});
        if (!frames([&] { return heard.size() >= 2; }))
            return nullptr;
        streamId = std::stoi(heard.back());
        heard.clear();
        const auto& all = PlayerNetConnections::of(*player).connections();
        return all.empty() ? nullptr : all.back();
    }
    void publish(NetStream& stream, const char* name)
    {
        std::vector<ScriptAtom> values(5);
        values[1] = text("publish");
        values[2].setNull();
        values[3] = text(name);
        values[4] = text("live");
        NativeCallInfo call;
        call.m_argc = int32_t(values.size());
        call.m_argv = values.data();
        stream.publishCommand(&call);
        for (ScriptAtom& value : values)
            value.release();
    }

    std::vector<std::string> heard;
    std::vector<ScriptObject*> held;
};

TEST_F(PublishServerTest, APublishedStreamIsStartedByTheServerAndTakesAudio)
{
    test::LocalRtmpServer server;
    ASSERT_TRUE(server.ready()) << server.errorLog();
    g_heard = &heard;
    ScriptObject* const object = newObject("onStatus");
    callNative(object, kConstructor, {word(object)});
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(server.port()) + "/live";
    callNative(object, kConnect, {text(url.c_str())});
    ASSERT_TRUE(frames([&] { return !heard.empty(); })) << server.errorLog();
    ASSERT_EQ(heard, (std::vector<std::string>{"NetConnection.Connect.Success"}));
    ScriptNetConnection* const connection = connectionOf();
    ASSERT_NE(connection, nullptr);

    ScriptObject* const responder = newObject("onResult");
    callNative(object, kCall, {text("createStream"), word(responder)});
    ASSERT_TRUE(frames([&] { return heard.size() >= 2; }));
    const int32_t streamId = std::stoi(heard.back());
    ASSERT_GT(streamId, 0);

    test::ListArray unconnected;
    {
        test::PeerStream stream(player.get(), connection, &unconnected, false);
        stream.m_clientObject = newObject("onStatus");
        stream.m_streamId = streamId;
        for (auto& channel : stream.m_channels)
            channel->bindStream();
        heard.clear();
        std::vector<ScriptAtom> values(5);
        values[1] = text("publish");
        values[2].setNull();
        values[3] = text("mic");
        values[4] = text("live");
        NativeCallInfo call;
        call.m_argc = int32_t(values.size());
        call.m_argv = values.data();
        stream.publishCommand(&call);
        for (ScriptAtom& value : values)
            value.release();
        EXPECT_EQ(stream.m_mode, NetStream::kPublishing);
        ASSERT_TRUE(frames([&] { return !heard.empty(); })) << server.errorLog();
        EXPECT_EQ(heard, (std::vector<std::string>{"NetStream.Publish.Start"}))
            << "the server's status reached the stream's client";

        // Audio queued by a producer goes out on the stream's channel and the server
        // takes it: the connection stays up.
        for (uint32_t i = 0; i < 20; ++i) {
            std::unique_ptr<media::QKMessage> audio(test::streamMessage(8, 0, {0x2E, 0x11, 0x22, 0x33}));
            audio->setStreamId(uint32_t(streamId));
            stream.notePublishedAudio(int64_t(i) * 23);
            stream.sendMessage(std::move(audio));
        }
        EXPECT_TRUE(frames([&] { return stream.m_channels[0]->outgoingCount() == 0; }));
        EXPECT_TRUE(connection->transport() && connection->transport()->isOpen()) << server.errorLog();
        stream.closeStream();
        EXPECT_EQ(stream.m_mode, NetStream::kIdle);
        EXPECT_TRUE(frames([&] { return stream.m_channels[2]->outgoingCount() == 0; }));
        stream.detachConnection();
    }
    EXPECT_TRUE(connection->transport() && connection->transport()->isOpen()) << server.errorLog();
}

// A player of the name in this process: what the server forwards, counted.
class CountingStream final : public test::PeerStream {
public:
    using test::PeerStream::PeerStream;
    void deliverAudio(media::QKMessage* message) override
    {
        m_times.push_back(message->timestamp());
        m_formats.push_back(message->dataSize() > 0 ? message->payload()[0] >> 4 : -1);
        media::releaseQKMessage(message);
    }
    std::vector<uint32_t> m_times;
    std::vector<int> m_formats;
};

TEST_F(PublishServerTest, TheMicrophonesAudioIsPlayedBackThroughTheServer)
{
    test::LocalRtmpServer server;
    ASSERT_TRUE(server.ready()) << server.errorLog();
    int32_t streamId = 0;
    ScriptNetConnection* const connection = connect(server.port(), streamId);
    ASSERT_NE(connection, nullptr) << server.errorLog();
    test::ListArray unconnected;
    test::PeerStream stream(player.get(), connection, &unconnected, false);
    stream.m_clientObject = newObject("onStatus");
    stream.m_streamId = streamId;
    for (auto& channel : stream.m_channels)
        channel->bindStream();
    publish(stream, "tone");
    ASSERT_TRUE(frames([&] { return !heard.empty(); })) << server.errorLog();
    ASSERT_EQ(heard.front(), "NetStream.Publish.Start");

    // A second connection plays the name before the first packet: the live application
    // keeps nothing for later players.
    int32_t playId = 0;
    ScriptNetConnection* const second = connect(server.port(), playId);
    ASSERT_NE(second, nullptr) << server.errorLog();
    ASSERT_NE(second, connection);
    CountingStream playing(player.get(), second, &unconnected, false);
    playing.m_streamId = playId;
    playing.m_mode = NetStream::kPlaying;
    for (auto& channel : playing.m_channels)
        channel->bindStream();
    const std::vector<uint8_t> play = test::Amf0::command("play", 0).text("tone").number(-1).bytes;
    sendRtmpMessage(*playing.m_channels[2], 20, play.data(), uint32_t(play.size()), 0);
    frames([&] { return playing.m_statuses.size() >= 2; });

    // Speex packets (format 11, 16 kHz, 16-bit, mono) as the microphone hands them over:
    // the message, the publish time, the clock attached at the message's time.
    constexpr int kPackets = 60;
    for (int i = 0; i < kPackets; ++i) {
        std::unique_ptr<media::QKMessage> audio(
            test::streamMessage(8, uint32_t(i * 20), {0xB6, 0x1E, 0x9D, 0x42, 0x00, 0x17, 0x5A, 0x83}));
        audio->setStreamId(uint32_t(streamId));
        stream.sendMessage(std::move(audio));
        stream.updatePublishTime();
        stream.notePublishedAudio(int64_t(i) * 20);
        PlayerNetConnections::of(*player).serviceFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(frames([&] { return playing.m_times.size() >= size_t(kPackets); })) << server.errorLog();
    EXPECT_EQ(playing.m_times.size(), size_t(kPackets));
    EXPECT_EQ(playing.m_formats, std::vector<int>(size_t(kPackets), 11)) << "the microphone's codec";
    for (size_t i = 1; i < playing.m_times.size(); ++i)
        EXPECT_GE(int32_t(playing.m_times[i] - playing.m_times[i - 1]), 0)
            << "publish-clock times never go back (the server moves them all by its join time), " << i;
    stream.closeStream();
    EXPECT_TRUE(frames([&] { return stream.m_channels[2]->outgoingCount() == 0; }));
    // Out of the connections while the objects are whole: their transports' threads ask
    // the streams until then.
    playing.detachConnection();
    stream.detachConnection();
}

} // namespace
