// A stream played from nginx's RTMP module on 127.0.0.1 as an older-engine movie plays
// it: the connection object connected by native 2100, the stream object made, given its
// id by the createStream reply and driven by native 2101, the frames' service pass run
// until the server's media arrives and the stream's own channel sounds it into a WAV
// sink; a buffered play whose statuses come in order and whose audio sounds in the sink;
// a close and the stream object's end as the server's own log names the commands.
#include "media/stream/netstream/tests/CommandFixture.h"
#include "media/stream/netstream/tests/StreamMessages.h"

#include "net/rtmp/NetConnectionIO.h"
#include "platform/AudioOutput.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptServices.h"
#include "player/sound/PlatformSoundMix.h"
#include "testsupport/LocalRtmpServer.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace vello;

namespace {

std::vector<std::string>* g_heard = nullptr;
ScriptObject* g_streamObject = nullptr;

// "<label> <code>" of a status handler's info object.
void recordStatus(Script2Host& host, ScriptObject*, uintptr_t datum)
{
    NativeCallInfo* const call = host.scriptCalls().nativeCall();
    auto& player = static_cast<CorePlayer&>(host);
    std::string line = reinterpret_cast<const char*>(datum);
    if (call && call->m_argc >= 1 && call->m_argv[0].tag() == ScriptAtom::kObject) {
        ScriptAtom code;
        if (player.scriptLookup().getPropertyByName(call->m_argv[0].object(), "code", code, 0, nullptr)) {
            const OwnedCString text(player.scriptConversions().toString(code));
            line += std::string(" ") + (text ? text.get() : "");
        }
        code.release();
    }
    if (g_heard)
        g_heard->push_back(line);
}

// The createStream reply hands the stream object its id, as the older engine's class
// does through native 201.
void streamCreated(Script2Host& host, ScriptObject*, uintptr_t)
{
    NativeCallInfo* const call = host.scriptCalls().nativeCall();
    if (!call || call->m_argc < 1 || !g_streamObject)
        return;
    std::vector<ScriptAtom> values{ScriptAtom::fromWord(uintptr_t(g_streamObject) | ScriptAtom::kObject),
                                   call->m_argv[0]};
    NativeCallInfo reply;
    reply.m_player = call->m_player;
    reply.m_argc = 2;
    reply.m_argv = values.data();
    reply.m_index = 201;
    NetStream::dispatchCommand(&reply);
    if (g_heard)
        g_heard->push_back("created");
}

// The times of the audio the transport hands the stream.
class TimingStream : public test::RecordingStream {
public:
    using RecordingStream::RecordingStream;
    void deliverAudio(media::QKMessage* message) override
    {
        if (message && message->dataBytes() > 0) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_audioTimes.push_back(message->timestamp());
        }
        RecordingStream::deliverAudio(message);
    }
    // The latest time heard since the last call, or -1.
    int64_t latestAudio()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const int64_t latest = m_audioTimes.empty() ? -1 : int64_t(m_audioTimes.back());
        m_audioTimes.clear();
        return latest;
    }

private:
    std::mutex m_mutex;
    std::vector<uint32_t> m_audioTimes;
};

class ServerPlayTest : public test::CommandFixture {
protected:
    // `debugLog`: the server logs each command it takes (LocalRtmpServer).
    explicit ServerPlayTest(bool debugLog = false)
        : server({}, TARMO_MEDIA_FIXTURE_DIR, debugLog)
        , path((std::filesystem::temp_directory_path() / ("tarmo-serverplay-" + std::to_string(::getpid()) + ".wav"))
                   .string())
        , output(std::make_unique<platform::WavAudioOutput>(path))
        , mix(std::make_unique<PlatformSoundMix>(soundLock, *output))
    {
        NetConnectionIO::setDefaultAttemptHook(nullptr);
        player->sound().m_timelineSoundMix = mix.get();
        player->security().setCurrentContext(contexts->forUrl(movieUrl, 10));
        g_heard = &heard;
    }
    ~ServerPlayTest() override
    {
        g_heard = nullptr;
        g_streamObject = nullptr;
        // The streams leave their connections (and the transport's thread) before they
        // go, before their connections, and all before the mixer.
        for (auto& stream : streams)
            stream->detachConnection();
        streams.clear();
        if (player->services().m_rtmpConnections) {
            player->services().m_rtmpConnections->shutdown();
            player->services().m_rtmpConnections.reset();
        }
        closeMixer();
        std::filesystem::remove(path);
        player->security().setCurrentContext(nullptr);
    }

    void setHandler(ScriptObject* object, const char* name, ScriptNativeFunction function, const char* label)
    {
        ScriptObject* const made = makeNativeFunction(*player, function, uintptr_t(label));
        made->setSecurityContext(contexts->forUrl(movieUrl, 10));
        setMember(object, name, word(made));
    }
    // Frames until `done` holds, for at most 10 seconds; the sink plays a buffer a frame.
    bool frames(const std::function<bool()>& done)
    {
        for (int i = 0; i < 1'000; ++i) {
            PlayerNetConnections::of(*player).serviceAll();
            if (output)
                output->pump(1);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool heardLine(const std::string& line) const { return std::find(heard.begin(), heard.end(), line) != heard.end(); }
    void closeMixer()
    {
        if (!mix)
            return;
        mix->destroy();
        player->sound().m_timelineSoundMix = nullptr;
        mix.reset();
        output.reset();
    }
    int peakOfSink()
    {
        closeMixer();
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int peak = 0;
        for (size_t at = 44; at + 2 <= bytes.size(); at += 2) {
            int16_t sample;
            std::memcpy(&sample, bytes.data() + at, 2);
            peak = std::max(peak, std::abs(int(sample)));
        }
        return peak;
    }
    // A connected connection object and a stream bound to a stream object on it, given
    // its id by the createStream reply.
    TimingStream* connectedStream(const char* application = "vod")
    {
        const std::string url = "rtmp://127.0.0.1:" + std::to_string(server.port()) + "/" + application;
        ScriptObject* const connection = connectionObject(url.c_str(), false);
        setHandler(connection, "onStatus", &recordStatus, "nc");
        if (!frames([&] { return heardLine("nc NetConnection.Connect.Success"); }))
            return nullptr;
        TimingStream& stream = boundStream<TimingStream>(connection, false, 0);
        g_streamObject = stream.m_clientObject;
        ScriptObject* const responder = newObject();
        setHandler(responder, "onResult", &streamCreated, "");
        ScriptAtom name = text("createStream");
        std::vector<ScriptAtom> values{name, word(responder)};
        NativeCallInfo info;
        info.m_player = player.get();
        info.m_argc = 2;
        info.m_argv = values.data();
        info.m_this = word(connection);
        info.m_index = 2;
        netConnectionNativeDispatch(&info);
        if (!frames([&] { return heardLine("created"); }))
            return nullptr;
        return &stream;
    }
    std::string streamCommand(ScriptObject* stream, const char* name, std::vector<ScriptAtom> arguments)
    {
        std::vector<ScriptAtom> values{word(stream), text(name), null()};
        values.insert(values.end(), arguments.begin(), arguments.end());
        return answer(ScriptAtom(), 202, std::move(values));
    }

    test::LocalRtmpServer server;
    std::string path;
    Gelmo::CriticalSection soundLock;
    std::unique_ptr<platform::WavAudioOutput> output;
    std::unique_ptr<PlatformSoundMix> mix;
    std::vector<std::string> heard;
};

TEST_F(ServerPlayTest, TheServersFilePlaysAndSeeksAtTheServer)
{
    ASSERT_TRUE(server.ready()) << server.errorLog();
    TimingStream* const stream = connectedStream();
    ASSERT_NE(stream, nullptr) << ::testing::PrintToString(heard) << server.errorLog();
    EXPECT_GT(stream->m_streamId, 0);
    ScriptObject* const streamObject = stream->m_clientObject;
    streamCommand(streamObject, "play", {text("mp3.flv")});
    EXPECT_EQ(stream->m_mode, NetStream::kPlaying);
    ASSERT_TRUE(frames([&] { return stream->byteCount(8) > 0; })) << server.errorLog();
    EXPECT_TRUE(frames([&] { return stream->m_audioSampleAccessGranted && stream->m_videoSampleAccessGranted; }))
        << "the server's |RtmpSampleAccess";
    // The seek goes to the server, and the audio comes on from the target.
    stream->latestAudio();
    streamCommand(streamObject, "seek", {number(2'500)});
    int64_t latest = -1;
    EXPECT_TRUE(frames([&] {
        latest = std::max(latest, stream->latestAudio());
        return latest >= 2'500;
    })) << latest;
    streamCommand(streamObject, "pause", {});
    EXPECT_EQ(stream->m_paused, 1);
    streamCommand(streamObject, "pause", {});
    EXPECT_EQ(stream->m_paused, 0);
    call(word(streamObject), 0, {});
    EXPECT_EQ(stream->m_mode, NetStream::kIdle);
}

// ffmpeg publishes the fixture to the server's live application at its own pace; the
// stream that plays the name receives it as it arrives.
TEST_F(ServerPlayTest, ALiveStreamPlaysAsItArrives)
{
    ASSERT_TRUE(server.ready()) << server.errorLog();
    TimingStream* const stream = connectedStream("live");
    ASSERT_NE(stream, nullptr) << ::testing::PrintToString(heard) << server.errorLog();
    streamCommand(stream->m_clientObject, "play", {text("feed")});
    const std::string target = "rtmp://127.0.0.1:" + std::to_string(server.port()) + "/live/feed";
    const std::string input = std::string(TARMO_MEDIA_FIXTURE_DIR) + "/mp3.flv";
    const pid_t publisher = ::fork();
    if (publisher == 0) {
        ::execl("/usr/bin/ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "quiet", "-re", "-i", input.c_str(), "-c", "copy",
                "-f", "flv", target.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(publisher, 0);
    // The times climb as the publisher sends them, not all at once.
    int64_t first = -1;
    int64_t latest = -1;
    const bool arrived = frames([&] {
        const int64_t heard = stream->latestAudio();
        if (heard >= 0 && first < 0)
            first = heard;
        latest = std::max(latest, heard);
        return latest >= 1'500;
    });
    ::kill(publisher, SIGTERM);
    ::waitpid(publisher, nullptr, 0);
    EXPECT_TRUE(arrived) << latest << server.errorLog();
    EXPECT_LT(first, 1'000) << "the first audio came before the file was all sent";
}

// A buffered play of the whole file: the server's statuses come in their order among
// the buffer's, the end of the data flushes the buffer, and its audio sounds in the sink.
TEST_F(ServerPlayTest, ABufferedPlayRaisesTheServersStatusesInOrderAndSounds)
{
    ASSERT_TRUE(server.ready()) << server.errorLog();
    TimingStream* const stream = connectedStream();
    ASSERT_NE(stream, nullptr) << ::testing::PrintToString(heard) << server.errorLog();
    ScriptObject* const streamObject = stream->m_clientObject;
    setHandler(streamObject, "onStatus", &recordStatus, "ns");
    call(word(streamObject), 4, {number(1)});
    heard.clear();
    streamCommand(streamObject, "play", {text("mp3.flv")});
    bool sounded = false;
    EXPECT_TRUE(frames([&] {
        sounded = sounded || stream->m_playback.m_soundChannel;
        return heardLine("ns NetStream.Buffer.Flush");
    })) << ::testing::PrintToString(heard);
    EXPECT_TRUE(sounded) << "the buffer played through its own channel";
    std::vector<std::string> statuses;
    for (const std::string& line : heard)
        if (line.starts_with("ns "))
            statuses.push_back(line.substr(3));
    // The server's start, the buffer filled, the server's stop once it has sent the file;
    // a loaded machine may run the buffer dry (and fill it again) before the stop arrives.
    ASSERT_GE(statuses.size(), 4u) << ::testing::PrintToString(statuses);
    EXPECT_EQ(std::vector<std::string>(statuses.begin(), statuses.begin() + 2),
              (std::vector<std::string>{"NetStream.Play.Start", "NetStream.Buffer.Full"}))
        << ::testing::PrintToString(statuses);
    const auto stop = std::find(statuses.begin() + 2, statuses.end(), "NetStream.Play.Stop");
    ASSERT_NE(stop, statuses.end()) << ::testing::PrintToString(statuses);
    for (auto between = statuses.begin() + 2; between != stop; ++between)
        EXPECT_TRUE(*between == "NetStream.Buffer.Empty" || *between == "NetStream.Buffer.Full")
            << ::testing::PrintToString(statuses);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "NetStream.Play.Start"), 1);
    EXPECT_GT(stream->byteCount(8), 16'000);
    EXPECT_GT(peakOfSink(), 1'000) << "the audio reached the sink";
}

// The server's own log, written at its debug level, names every command it hands to its
// handlers (in lower case) and what its play module does: what the stream sent is read
// there, as the server took it.
class ServerCloseTest : public ServerPlayTest {
protected:
    ServerCloseTest()
        : ServerPlayTest(true)
    {
    }
    // Where the log first names `command` (lower case) as taken, or npos.
    size_t taken(const std::string& command) const
    {
        return server.errorLog().find("AMF func '" + command + "' passed to handler");
    }
    // Where the log names `line` after `from`, or npos.
    size_t logged(const std::string& line, size_t from) const
    {
        return from == std::string::npos ? from : server.errorLog().find(line, from);
    }
};

// Close ends the play at the server with "closeStream" while the stream stays on its
// connection; the stream object's end takes it off with "deleteStream", and the
// connection stays up through both.
TEST_F(ServerCloseTest, CloseSendsCloseStreamAndTheObjectsEndDeleteStream)
{
    ASSERT_TRUE(server.ready()) << server.errorLog();
    TimingStream* const stream = connectedStream();
    ASSERT_NE(stream, nullptr) << ::testing::PrintToString(heard);
    ScriptNetConnection* const connection = stream->m_connection;
    ScriptObject* const streamObject = stream->m_clientObject;
    streamCommand(streamObject, "play", {text("mp3.flv")});
    ASSERT_TRUE(frames([&] { return stream->byteCount(8) > 0; }));
    EXPECT_EQ(taken("closestream"), std::string::npos);

    call(word(streamObject), 0, {});
    EXPECT_EQ(stream->m_mode, NetStream::kIdle);
    size_t closed = std::string::npos;
    EXPECT_TRUE(frames([&] { return (closed = taken("closestream")) != std::string::npos; }));
    EXPECT_NE(logged("play: close_stream", closed), std::string::npos) << "the server ended the play";
    EXPECT_EQ(taken("deletestream"), std::string::npos) << "close leaves the stream on its connection";
    EXPECT_EQ(stream->m_connection, connection);

    // The object goes: its native destructor takes the stream off its connection and
    // deletes it.
    const auto owned = std::find_if(streams.begin(), streams.end(),
                                    [&](const std::unique_ptr<test::RecordingStream>& held) { return held.get() == stream; });
    ASSERT_NE(owned, streams.end());
    owned->release();
    streams.erase(owned);
    netStreamScriptDestructor(streamObject, stream);
    size_t deleted = std::string::npos;
    EXPECT_TRUE(frames([&] { return (deleted = taken("deletestream")) != std::string::npos; }));
    EXPECT_LT(closed, deleted);
    EXPECT_EQ(logged("disconnect", closed), std::string::npos) << "the session stayed through both";
    EXPECT_TRUE(connection->isConnected());
    EXPECT_TRUE(connection->transport() && connection->transport()->isOpen()) << "the connection outlives its stream";
}

} // namespace
