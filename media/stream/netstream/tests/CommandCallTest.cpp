// The stream's command call through native 2101: play, play2, pause and seek carried out
// locally on a connection made to null (against a file source that records what it is
// asked), and on a server connection the client's share before the command goes out.
#include "media/stream/netstream/tests/CommandFixture.h"
#include "media/stream/netstream/tests/StreamMessages.h"

#include <algorithm>

using namespace vello;

namespace {

using Sent = std::vector<std::vector<std::string>>;

class CommandCallTest : public test::CommandFixture {
protected:
    // The movie running is a local one.
    CommandCallTest()
    {
        movieUrl = "file:///media/movie.swf";
        player->security().setCurrentContext(contexts->forUrl(movieUrl, 10));
    }
    ~CommandCallTest() override { player->security().setCurrentContext(nullptr); }
    // The movie running is one from a web server.
    void networkMovie()
    {
        movieUrl = "http://h.example/m.swf";
        player->security().setCurrentContext(contexts->forUrl(movieUrl, 10));
    }

    // An options object of play2 with the members given.
    ScriptObject* options(std::vector<std::pair<const char*, ScriptAtom>> members)
    {
        ScriptObject* const object = newObject();
        for (const auto& [name, value] : members)
            setMember(object, name, value);
        return object;
    }
    // A playing stream with a buffer time whose buffer holds audio from `from` to `to`.
    void fillBuffer(test::RecordingStream& stream, uint32_t bufferTime, uint32_t from, uint32_t to)
    {
        stream.m_mode = NetStream::kPlaying;
        stream.m_bufferTime = bufferTime;
        stream.applyBufferTime(bufferTime, true);
        stream.m_playback.m_pauseSent = 0;
        stream.m_playback.m_bufferManaged = 1;
        for (uint32_t time : {from, to})
            stream.m_playback.enqueue(test::streamMessage(8, time, {0x2F, 1, 2, 3}), false);
    }
    std::vector<std::string> log() const { return sources.empty() ? std::vector<std::string>{} : sources.back()->m_log; }
};

TEST_F(CommandCallTest, LocalPlay2AndLoadMetadataPlayTheStreamName)
{
    struct Case {
        const char* command;
        bool nullName;
        bool played;
    };
    const Case cases[] = {
        {"play2", false, true},
        {"loadMetadata", false, true},
        {"PLAY2", false, true},
        {"play2", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.nullName ? " with a null name" : ""));
        sources.clear();
        test::RecordingStream& stream = boundStream(connectionObject());
        ScriptObject* const settings =
            options({{"streamName", c.nullName ? null() : text("file:///media/clip.flv")}, {"start", number(5)}});
        const std::string result = command(stream, c.command, {word(settings)});
        if (!c.played) {
            EXPECT_TRUE(sources.empty());
            EXPECT_EQ(stream.m_mode, NetStream::kIdle);
            continue;
        }
        ASSERT_EQ(sources.size(), 1u);
        EXPECT_EQ(sources[0]->m_url, "file:///media/clip.flv");
        EXPECT_EQ(log(), (std::vector<std::string>{"clear", "play file:///media/clip.flv"}));
        EXPECT_EQ(result, "true");
        EXPECT_EQ(stream.m_mode, NetStream::kPlaying);
        EXPECT_EQ(stream.m_bufferTime, 2'000u);
        EXPECT_TRUE(sent(stream).empty());
    }
}

TEST_F(CommandCallTest, LocalPlayOfNullEntersAppendedBytesFromVersionTen)
{
    struct Case {
        int version;
        bool newerEngine;
        bool appendMode;
        int32_t mode;
    };
    const Case cases[] = {
        {9, true, false, NetStream::kIdle},
        {10, true, true, NetStream::kPlaying},
        {10, false, false, NetStream::kPlaying},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + (c.newerEngine ? " newer engine" : " older engine"));
        player->version().setRootSwfVersion(c.version);
        test::RecordingStream& stream = boundStream(connectionObject(), c.newerEngine);
        EXPECT_EQ(command(stream, "play", {null()}), "undefined");
        EXPECT_EQ(stream.m_appendMode != 0, c.appendMode);
        EXPECT_EQ(stream.m_mode, c.mode);
        EXPECT_TRUE(sources.empty());
    }
}

TEST_F(CommandCallTest, LocalPlayRefusesScriptUrls)
{
    test::RecordingStream& stream = boundStream(connectionObject());
    EXPECT_EQ(command(stream, "play", {text("asfunction:_root.f,1")}), "false");
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(log(), (std::vector<std::string>{"clear"}));
    EXPECT_EQ(command(stream, "play", {text("file:///media/clip.flv")}), "true");
    EXPECT_EQ(stream.m_paused, 0);
}

TEST_F(CommandCallTest, LocalSeekAndPause)
{
    test::RecordingStream& stream = boundStream(connectionObject());
    // Nothing before a play.
    command(stream, "seek", {number(2000)});
    command(stream, "pause", {});
    EXPECT_EQ(stream.m_paused, 0);
    command(stream, "play", {text("file:///media/clip.flv")});
    command(stream, "seek", {number(2000)});
    EXPECT_EQ(log(), (std::vector<std::string>{"clear", "play file:///media/clip.flv", "clear", "seek 2000"}));
    command(stream, "seek", {number(-3)});
    EXPECT_EQ(log().size(), 4u);
    command(stream, "pause", {});
    EXPECT_EQ(stream.m_paused, 1);
    command(stream, "pause", {boolean(true)});
    EXPECT_EQ(stream.m_paused, 1);
    command(stream, "pause", {boolean(false)});
    EXPECT_EQ(stream.m_paused, 0);
    // An older-engine stream on a file hears no pause events of its own.
    EXPECT_TRUE(stream.m_statuses.empty());
}

TEST_F(CommandCallTest, AnAppendedBytesSeekAndPauseRaiseTheirEvents)
{
    ScriptObject* const connection = connectionObject();
    test::RecordingStream& stream = boundStream(connection, true);
    command(stream, "play", {null()});
    EXPECT_FALSE(stream.m_byteStream.hasNoFormat());
    command(stream, "seek", {number(2500)});
    // The bytes appended next wait for the movie's reset action; the frame shown next
    // restarts the clock.
    EXPECT_TRUE(stream.m_byteStream.hasNoFormat());
    EXPECT_TRUE(stream.m_byteStream.firstFrameFlag(0));
    EXPECT_TRUE(stream.m_byteStream.firstFrameFlag(1));
    stream.m_byteStream.resetSeek();
    EXPECT_FALSE(stream.m_byteStream.hasNoFormat());
    EXPECT_TRUE(stream.m_statuses.empty());
    scriptConnectionOf(connection)->deliverEvents();
    EXPECT_EQ(stream.m_statuses, (std::vector<std::string>{"NetStream.Seek.Notify"}));
    command(stream, "pause", {});
    command(stream, "pause", {});
    EXPECT_EQ(stream.m_statuses, (std::vector<std::string>{"NetStream.Seek.Notify", "NetStream.Pause.Notify",
                                                           "NetStream.Unpause.Notify"}));
}

TEST_F(CommandCallTest, ServerPlay2Transitions)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, double>> numbers;
        const char* transition;
        bool nullName;
        double time;
        uint32_t bufferedTo;
        Sent sent;
        std::vector<std::string> statuses;
    };
    const Case cases[] = {
        {"no transition, start and len", {{"start", 5}, {"len", 2}}, nullptr, false, 0, 0,
         {{"20", "play", "0", "null", "clip", "5000", "2000"}}, {}},
        {"reset with start only", {{"start", 5}}, "reset", false, 0, 0, {{"20", "play", "0", "null", "clip", "5000"}},
         {}},
        {"reset with len only", {{"len", 2}}, "reset", false, 0, 0, {{"20", "play", "0", "null", "clip", "-2", "2000"}},
         {}},
        {"append", {}, "append", false, 0, 0, {{"20", "play", "0", "null", "clip", "-2", "-1", "false"}}, {}},
        {"stop", {{"start", 5}}, "stop", false, 0, 0, {{"20", "play", "0", "null", "false"}}, {}},
        {"a null name", {}, "reset", true, 0, 0, {{"20", "play", "0", "null", "false"}}, {}},
        {"switch at -1 with 8 s buffered", {{"offset", -1}}, "switch", false, 10, 18'000,
         {{"20", "play2", "0", "null", "{}"}}, {}},
        {"switch at 10 with the stream at 10 s", {{"offset", 10}}, "switch", false, 10, 0, {},
         {"NetStream.Play.Failed"}},
        {"switch at 12", {{"offset", 12}}, "switch", false, 10, 0, {{"20", "play2", "0", "null", "{}"}}, {}},
        {"another transition", {}, "swap", false, 0, 0, {{"20", "play2", "0", "null", "{}"}}, {}},
    };
    networkMovie();
    ScriptObject* const connection = connectionObject("rtmp://127.0.0.1/vod");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingStream& stream = boundStream(connection);
        if (c.bufferedTo)
            fillBuffer(stream, 1'000, 10'000, c.bufferedTo);
        stream.m_time = c.time;
        std::vector<std::pair<const char*, ScriptAtom>> members{{"streamName", c.nullName ? null() : text("clip")}};
        for (const auto& [name, value] : c.numbers)
            members.emplace_back(name, number(value));
        if (c.transition)
            members.emplace_back("transition", text(c.transition));
        ScriptObject* const settings = options(members);
        command(stream, "play2", {word(settings)});
        EXPECT_EQ(sent(stream), c.sent);
        EXPECT_EQ(stream.m_statuses, c.statuses);
        if (std::string(c.name) == "switch at -1 with 8 s buffered") {
            EXPECT_EQ(member(settings, "offset"), "13");
        }
    }
}

TEST_F(CommandCallTest, ServerPlaySeekAndPause)
{
    networkMovie();
    ScriptObject* const connection = connectionObject("rtmp://127.0.0.1/vod");
    ScriptNetConnection* const core = scriptConnectionOf(connection);
    {
        SCOPED_TRACE("play with a responder takes the next call number");
        test::RecordingStream& stream = boundStream(connection);
        const uint32_t id = core->nextTransactionId();
        command(stream, "play", {text("clip"), number(0)}, word(newObject()));
        EXPECT_EQ(sent(stream), (Sent{{"20", "play", std::to_string(id), "null", "clip", "0"}}));
        EXPECT_EQ(core->nextTransactionId(), id + 1);
        EXPECT_EQ(stream.m_mode, NetStream::kPlaying);
        EXPECT_EQ(stream.m_playRequested, 1);
    }
    {
        SCOPED_TRACE("a close that waited, or publishing, ends before the play");
        for (const bool publishing : {false, true}) {
            test::RecordingStream& stream = boundStream(connection);
            stream.m_mode = publishing ? NetStream::kPublishing : NetStream::kPlaying;
            stream.m_closeRequested = publishing ? 0 : 1;
            command(stream, "play", {text("clip")});
            EXPECT_EQ(sent(stream), (Sent{{"20", "closeStream", "0", "null"}, {"20", "play", "0", "null", "clip"}}));
            EXPECT_EQ(stream.m_closeRequested, 0);
            EXPECT_EQ(stream.m_playRequested, 1);
            EXPECT_EQ(stream.m_mode, NetStream::kPlaying);
        }
    }
    {
        SCOPED_TRACE("a direct publisher's play fails and sends nothing");
        test::RecordingStream& stream = boundStream(connection);
        stream.m_directPublisher = 1;
        command(stream, "play", {text("clip")});
        EXPECT_TRUE(sent(stream).empty());
        EXPECT_EQ(stream.m_statuses, (std::vector<std::string>{"NetStream.Play.Failed"}));
    }
    {
        SCOPED_TRACE("a seek outside the buffer of a managed stream");
        test::RecordingStream& stream = boundStream(connection);
        fillBuffer(stream, 1'000, 0, 4'000);
        command(stream, "seek", {number(30'000)});
        EXPECT_EQ(sent(stream), (Sent{{"20", "seek", "0", "null", "30000"}}));
        EXPECT_EQ(stream.m_playback.m_lastMessageTime, 30'000);
        EXPECT_EQ(stream.bufferLengthMs(), 0u);
    }
    {
        SCOPED_TRACE("a pause with more than 600 s buffered is sent at once");
        test::RecordingStream& stream = boundStream(connection);
        fillBuffer(stream, 1'000, 0, 700'000);
        command(stream, "pause", {boolean(true), number(12'000)});
        EXPECT_EQ(sent(stream), (Sent{{"20", "pause", "0", "null", "true", "12000"}}));
        EXPECT_EQ(stream.m_paused, 1);
        EXPECT_EQ(stream.m_playback.m_pendingPauseNotifies, 1);
        EXPECT_EQ(stream.m_playback.m_userPaused, 1);
    }
    {
        SCOPED_TRACE("a pause with less buffered is paced by the client");
        test::RecordingStream& stream = boundStream(connection);
        fillBuffer(stream, 1'000, 0, 4'000);
        command(stream, "pause", {boolean(true), number(2'000)});
        for (const auto& message : sent(stream))
            EXPECT_NE(message.at(1), "pause");
        EXPECT_EQ(stream.m_paused, 1);
        EXPECT_EQ(stream.m_playback.m_pendingPauseNotifies, 0);
        EXPECT_EQ(stream.m_playback.m_pauseNotifyPending, 1);
    }
    {
        SCOPED_TRACE("pause(false) on an idle stream plays it");
        test::RecordingStream& stream = boundStream(connection);
        command(stream, "pause", {boolean(false)});
        EXPECT_EQ(sent(stream), (Sent{{"20", "pause", "0", "null", "false"}}));
        EXPECT_EQ(stream.m_mode, NetStream::kPlaying);
    }
    {
        SCOPED_TRACE("any other command goes out with its arguments");
        test::RecordingStream& stream = boundStream(connection);
        command(stream, "receiveAudio", {boolean(false)});
        EXPECT_EQ(sent(stream), (Sent{{"20", "receiveAudio", "0", "null", "false"}}));
    }
}

uint32_t g_encoding = 0;

TEST_F(CommandCallTest, TheCommandFormFollowsTheNewerEngineObjectsEncoding)
{
    networkMovie();
    NewerEngineConnections hooks;
    hooks.objectEncoding = [](void*) { return g_encoding; };
    installNewerEngineConnections(&hooks);
    ScriptObject* const connection = connectionObject("rtmp://127.0.0.1/vod");
    ScriptNetConnection* const core = scriptConnectionOf(connection);
    int peer = 0;
    core->setAs3Object(&peer);
    struct Case {
        uint32_t encoding;
        bool newerEngine;
        Sent sent;
    };
    const Case cases[] = {
        {3, true, {{"17", "(0)", "receiveVideo", "0", "null", "false"}}},
        {0, true, {{"20", "receiveVideo", "0", "null", "false"}}},
        {3, false, {{"20", "receiveVideo", "0", "null", "false"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.encoding) + (c.newerEngine ? " newer engine" : " older engine"));
        g_encoding = c.encoding;
        test::RecordingStream& stream = boundStream(connection, c.newerEngine);
        command(stream, "receiveVideo", {boolean(false)});
        EXPECT_EQ(sent(stream), c.sent);
    }
    core->setAs3Object(nullptr);
    installNewerEngineConnections(nullptr);
}

} // namespace
