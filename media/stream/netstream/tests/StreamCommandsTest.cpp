// The command messages a stream receives: replies to its calls, statuses with the
// pause-pacing bookkeeping, a subscribing peer's commands, calls of the client's
// methods with their replies, and the peer streams' subscriber moves, on streams of one
// older-engine connection and a virtual timer.
#include "media/stream/netstream/NetStream.h"

#include "media/stream/netstream/tests/PeerStreamSupport.h"
#include "media/stream/netstream/tests/VirtualClock.h"

#include "player/core/CString.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vello;

namespace {

using test::Amf0;
using test::PeerStream;

std::vector<std::string>* g_heard = nullptr;

// A client method that answers the text "answer".
void answeringMethod(Script2Host& host, ScriptObject*, uintptr_t datum)
{
    if (g_heard)
        g_heard->push_back(reinterpret_cast<const char*>(datum));
    if (NativeCallInfo* const call = host.scriptCalls().nativeCall())
        call->m_result.setCString(static_cast<CorePlayer&>(host), "answer", 10);
}

class StreamCommandsTest : public test::StreamFixture {
protected:
    StreamCommandsTest()
        : connection(makeConnection())
    {
        g_heard = &heard;
    }
    ~StreamCommandsTest() override
    {
        g_heard = nullptr;
        player->m_onCall = nullptr;
        streams.clear();
        for (ScriptObject* object : held)
            Gelmo::RCObject::decrementRefOf(object);
    }

    PeerStream& stream(bool scripted = true)
    {
        streams.push_back(std::make_unique<PeerStream>(player.get(), connection, &unconnected, scripted));
        PeerStream& made = *streams.back();
        made.m_streamId = int32_t(streams.size());
        return made;
    }
    PeerStream& publisher(const std::string& name, bool scripted = true)
    {
        PeerStream& made = stream(scripted);
        made.m_directPublisher = 1;
        made.m_mode = NetStream::kPublishing;
        made.m_publishName = name;
        return made;
    }
    ScriptObject* object()
    {
        ScriptObject* const made = ScriptObject::create(*player, 8);
        Gelmo::RCObject::incrementRefOf(made);
        held.push_back(made);
        return made;
    }
    void receive(NetStream& target, const Amf0& values, uint8_t type = 20)
    {
        media::QKMessage* const message = test::commandMessage(values, type, uint32_t(target.m_streamId));
        target.onCommandMessage(*message);
        media::releaseQKMessage(message);
    }
    static std::vector<std::string> sent(NetStream& target, int channel = 2)
    {
        return test::takeSentText(*target.m_channels[size_t(channel)]);
    }
    static std::string status(const char* level, const char* code, const char* description = nullptr)
    {
        std::string text = std::string("20:onStatus 0 null {level=") + level + ",code=" + code;
        if (description)
            text += std::string(",description=") + description;
        return text + "}";
    }

    test::VirtualClock clock;
    ScriptNetConnection* connection;
    test::ListArray unconnected;
    std::vector<std::unique_ptr<PeerStream>> streams;
    std::vector<ScriptObject*> held;
    std::vector<std::string> heard;
};

TEST_F(StreamCommandsTest, RepliesReachTheirPendingCallOnce)
{
    PeerStream& target = stream();
    int results = 0;
    int statuses = 0;
    ScriptObject* const responder = object();
    player->m_onCall = [&](ScriptObject* called, const std::vector<ScriptAtom>&) {
        if (called == responder)
            ++results;
        else
            ++statuses;
        return ScriptAtom();
    };
    connection->addResponder(responder, 7);
    receive(target, Amf0::command("_result", 8).text("x"));
    EXPECT_EQ(results, 0) << "no pending call 8";
    receive(target, Amf0::command("_result", 7).text("x"));
    EXPECT_EQ(results, 1);
    EXPECT_EQ(connection->responderCount(), 0U) << "the pending call is gone";
    receive(target, Amf0::command("_result", 7).text("x"));
    EXPECT_EQ(results, 1) << "a second reply for the same id does nothing";
    EXPECT_TRUE(target.m_statuses.empty());

    // An error whose result dispatch answers false goes on to the status dispatch.
    connection->addResponder(responder, 9);
    receive(target, Amf0::command("_error", 9).object({{"code", "NetStream.Failed"}, {"level", "error"}}));
    EXPECT_EQ(results, 2);
    EXPECT_EQ(target.m_statuses, (std::vector<std::string>{"(info)"}));
    EXPECT_EQ(connection->responderCount(), 0U);
}

TEST_F(StreamCommandsTest, StatusBookkeepingOfPausePacedBuffering)
{
    struct Case {
        const char* name;
        uint32_t bufferTime;
        bool managed;
        int32_t pendingPauses;
        std::vector<std::string> codes;
        std::vector<std::string> dispatched;
        int32_t pendingAfter;
        uint8_t serverStopped;
    };
    const std::string pause = "NetStream.Pause.Notify";
    const std::string unpause = "NetStream.Unpause.Notify";
    const Case cases[] = {
        {"two pacing pauses swallow two notifications and pass the third", 1'000, true, 2, {pause, pause, pause},
         {"(info)"}, 0, 0},
        {"an unpause is never dispatched while paced", 1'000, true, 0, {unpause, pause}, {"(info)"}, 0, 0},
        {"without a buffer time every status passes", 0, true, 2, {pause, unpause}, {"(info)", "(info)"}, 2, 0},
        {"without pacing every status passes", 1'000, false, 2, {pause}, {"(info)"}, 2, 0},
        {"the server's stop is remembered", 1'000, true, 0, {"NetStream.Play.Stop"}, {"(info)"}, 0, 1},
        {"and its start forgets it", 1'000, true, 0, {"NetStream.Play.Stop", "NetStream.Play.Start"},
         {"(info)", "(info)"}, 0, 0},
    };
    for (const Case& c : cases) {
        PeerStream& target = stream();
        target.applyBufferTime(c.bufferTime, true);
        target.m_playback.m_bufferManaged = c.managed ? 1 : 0;
        target.m_playback.m_pendingPauseNotifies = c.pendingPauses;
        for (const std::string& code : c.codes)
            receive(target, Amf0::command("onStatus", 0).object({{"code", code}, {"level", "status"}}));
        EXPECT_EQ(target.m_statuses, c.dispatched) << c.name;
        EXPECT_EQ(target.m_playback.m_pendingPauseNotifies, c.pendingAfter) << c.name;
        EXPECT_EQ(target.m_playback.m_serverStopped, c.serverStopped) << c.name;
    }
    PeerStream& target = stream();
    target.applyBufferTime(1'000, true);
    target.m_playback.m_bufferManaged = 1;
    target.m_playback.m_transitionPending = 1;
    receive(target, Amf0::command("onStatus", 0).object({{"code", "NetStream.Play.Transition"}}));
    EXPECT_EQ(target.m_playback.m_transitionPending, 0);
    receive(target, Amf0::command("onStatus", 0).text("no code"));
    EXPECT_EQ(target.m_statuses.size(), 2U) << "an info without code is dispatched unchanged";
}

TEST_F(StreamCommandsTest, BadNameClosesThePublisherAfterItsStatus)
{
    PeerStream& target = stream();
    target.m_mode = NetStream::kPublishing;
    receive(target, Amf0::command("onStatus", 0).object({{"code", "NetStream.Publish.BadName"}, {"level", "error"}}));
    EXPECT_EQ(target.m_statuses, (std::vector<std::string>{"(info)"}));
    EXPECT_EQ(target.m_mode, NetStream::kIdle);
    EXPECT_EQ(sent(target), (std::vector<std::string>{"20:closeStream 0 null"}));
}

TEST_F(StreamCommandsTest, MalformedCommandsAreDropped)
{
    PeerStream& target = stream();
    target.m_encoding = 3;
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        uint8_t type;
        bool scripted;
    };
    const Case cases[] = {
        {"two values", Amf0().text("pause").number(0).bytes, 20, true},
        {"a name that is not a string", Amf0().number(1).number(0).null().boolean(true).bytes, 20, true},
        {"a truncated value ends the reading at two values",
         test::joined(Amf0().text("pause").number(0).bytes, {0x02, 0x00, 0x09, 'a'}), 20, true},
        {"the AMF3 form on a stream without a script object", Amf0::command("pause", 0).boolean(true).bytes, 17,
         false},
    };
    for (const Case& c : cases) {
        PeerStream& receiver = stream(c.scripted);
        receiver.m_encoding = 3;
        Amf0 values;
        values.bytes = c.body;
        receive(receiver, values, c.type);
        EXPECT_EQ(int(receiver.m_peerPaused), 0) << c.name;
        EXPECT_TRUE(sent(receiver).empty()) << c.name;
    }
    // The AMF3 form needs its leading zero byte.
    std::vector<uint8_t> body = Amf0::command("pause", 0).boolean(true).bytes;
    body.insert(body.begin(), 0x01);
    media::QKMessage* const message = media::newQKMessage(uint32_t(body.size()));
    message->setType(17);
    message->append(body.data(), uint32_t(body.size()));
    message->setDataSize(uint32_t(body.size()));
    target.onCommandMessage(*message);
    media::releaseQKMessage(message);
    EXPECT_EQ(int(target.m_peerPaused), 0);
    receive(target, Amf0::command("pause", 0).boolean(true), 17);
    EXPECT_EQ(int(target.m_peerPaused), 1) << "the AMF3 form of a newer-engine stream of encoding 3";
}

TEST_F(StreamCommandsTest, PeerPauseTogglesOrSetsAndReports)
{
    struct Case {
        const char* name;
        uint8_t before;
        Amf0 values;
        uint8_t after;
    };
    const Case cases[] = {
        {"undefined toggles on", 0, Amf0::command("pause", 0), 1},
        {"undefined toggles off", 1, Amf0::command("pause", 0).undefined(), 0},
        {"true pauses", 0, Amf0::command("pauseRaw", 0).boolean(true), 1},
        {"false resumes", 1, Amf0::command("PAUSE", 0).boolean(false), 0},
        {"a number keeps it", 1, Amf0::command("pause", 0).number(1), 1},
        {"a number keeps it unpaused", 0, Amf0::command("pause", 0).number(1), 0},
    };
    for (const Case& c : cases) {
        PeerStream& target = stream();
        target.m_peerPlayName = "/live";
        target.m_peerPaused = c.before;
        receive(target, c.values);
        EXPECT_EQ(int(target.m_peerPaused), c.after) << c.name;
        const std::vector<std::string> expected =
            c.after ? std::vector<std::string>{status("status", "NetStream.Pause.Notify", "Pausing live")}
                    : std::vector<std::string>{status("status", "NetStream.Unpause.Notify", "Unpausing live"),
                                               status("status", "NetStream.Play.Start", "Started playing live")};
        EXPECT_EQ(sent(target), expected) << c.name;
    }
    PeerStream& unnamed = stream();
    receive(unnamed, Amf0::command("pause", 0).boolean(true));
    EXPECT_EQ(sent(unnamed), (std::vector<std::string>{status("status", "NetStream.Pause.Notify", "Pausing NULL")}));
}

TEST_F(StreamCommandsTest, ReceiveAudioOffSendsOneEmptyAudioMessage)
{
    PeerStream& target = stream();
    receive(target, Amf0::command("receiveAudio", 0).boolean(false));
    EXPECT_EQ(int(target.m_receiveAudio), 0);
    EXPECT_EQ(sent(target, 0), (std::vector<std::string>{"8:"})) << "false after true";
    receive(target, Amf0::command("receiveAudio", 0).boolean(false));
    EXPECT_TRUE(sent(target, 0).empty()) << "false after false";
    receive(target, Amf0::command("receiveAudio", 0).number(1));
    EXPECT_EQ(int(target.m_receiveAudio), 0) << "only a boolean counts";
    receive(target, Amf0::command("receiveAudio", 0).boolean(true));
    EXPECT_EQ(int(target.m_receiveAudio), 1);
    EXPECT_TRUE(sent(target, 0).empty());
    receive(target, Amf0::command("receiveVideo", 0).boolean(false));
    EXPECT_EQ(int(target.m_receiveVideo), 0);
    receive(target, Amf0::command("receiveVideo", 0).text("yes"));
    EXPECT_EQ(int(target.m_receiveVideo), 0);
    EXPECT_TRUE(sent(target, 1).empty());
}

TEST_F(StreamCommandsTest, ClientMethodsAreCalledAndAnswered)
{
    ScriptObject* const client = object();
    client->setSecurityContext(contexts->forUrl("http://h.example/m.swf", 10));
    ScriptObject* const function = makeNativeFunction(*player, &answeringMethod, uintptr_t("ask"));
    function->setSecurityContext(contexts->forUrl("http://h.example/m.swf", 10));
    ScriptAtom key;
    player->scriptNames().makeName(key, "ask");
    client->setMember(key, ScriptAtom::fromWord(uintptr_t(function) | ScriptAtom::kObject));
    key.release();
    struct Case {
        const char* name;
        Amf0 values;
        std::vector<std::string> reply;
        size_t calls;
    };
    const Case cases[] = {
        {"id 0 asks for no reply", Amf0::command("ask", 0).text("a"), {}, 1},
        {"a found method answers its value", Amf0::command("ask", 3).text("a"), {"20:_result 3 null answer"}, 1},
        {"a missing method fails", Amf0::command("missing", 3),
         {"20:_error 3 null {code=NetConnection.Call.Failed,level=error}"}, 0},
        {"a missing method with id 0 stays silent", Amf0::command("missing", 0), {}, 0},
    };
    for (const Case& c : cases) {
        heard.clear();
        PeerStream& target = stream();
        target.m_clientObject = client;
        const size_t depth = player->stack().count();
        receive(target, c.values);
        EXPECT_EQ(sent(target), c.reply) << c.name;
        EXPECT_EQ(heard.size(), c.calls) << c.name;
        EXPECT_EQ(player->stack().count(), depth) << c.name << ": the stack is as it was";
        target.m_clientObject = nullptr;
    }
}

TEST_F(StreamCommandsTest, PeerPlayValidatesItsArguments)
{
    struct Case {
        const char* name;
        Amf0 values;
        bool plays;
    };
    const Case cases[] = {
        {"start 0", Amf0::command("play", 0).text("live").number(0), false},
        {"start -1, length -1", Amf0::command("play", 0).text("live").number(-1).number(-1), true},
        {"start -2", Amf0::command("play", 0).text("live").number(-2), true},
        {"length 10", Amf0::command("play", 0).text("live").number(-1).number(10), false},
        {"reset not examined", Amf0::command("play", 0).text("live").number(-1).number(-1).text("x"), true},
        {"eight values", Amf0::command("play", 0).text("live").number(-1).number(-1).null().null(), false},
        {"no name", Amf0::command("play", 0), false},
    };
    PeerStream& live = publisher("/live");
    for (const Case& c : cases) {
        PeerStream& subscriber = stream();
        receive(subscriber, c.values);
        const std::vector<std::string> messages = sent(subscriber);
        if (c.plays) {
            ASSERT_EQ(messages.size(), 3U) << c.name;
            EXPECT_EQ(messages[0], "18:|RtmpSampleAccess false false") << c.name;
            EXPECT_EQ(messages[1], status("status", "NetStream.Play.Reset", "Playing and resetting live")) << c.name;
        } else {
            EXPECT_EQ(messages, (std::vector<std::string>{status("error", "NetConnection.Call.BadValue")})) << c.name;
        }
        subscriber.leavePeerStreams();
    }
    (void)live;
}

TEST_F(StreamCommandsTest, PeerPlayFindsTheFirstPublisherThatAccepts)
{
    PeerStream& refusing = publisher("/live");
    refusing.m_accepts = false;
    PeerStream& other = publisher("/other");
    PeerStream& accepting = publisher("/live");
    PeerStream& subscriber = stream();
    unconnected.push(subscriber.getScriptObject());
    clock.advance(500);
    receive(subscriber, Amf0::command("play", 0).text("live"));
    EXPECT_EQ(subscriber.m_peerPlayName, "/live") << "stored with its slash";
    const std::vector<std::string> expected = {
        status("error", "NetStream.Play.Failed"),
        "18:|RtmpSampleAccess false false",
        status("status", "NetStream.Play.Reset", "Playing and resetting live"),
        status("status", "NetStream.Play.Start", "Started playing live"),
    };
    EXPECT_EQ(sent(subscriber), expected);
    // Stream Begin goes on message stream 0, which waits here for a peer's flow.
    EXPECT_EQ(subscriber.m_channels[2]->outgoingCount(4), 1);
    EXPECT_EQ(accepting.m_statuses, (std::vector<std::string>{"NetStream.Play.Reset", "NetStream.Play.Start"}));
    EXPECT_TRUE(refusing.m_statuses.empty());
    EXPECT_TRUE(other.m_statuses.empty());
    EXPECT_EQ(accepting.m_peers.objects(), (std::vector<void*>{subscriber.getScriptObject()}));
    EXPECT_TRUE(refusing.m_peers.objects().empty());
    EXPECT_TRUE(unconnected.objects().empty()) << "it left the unconnected streams";
    EXPECT_EQ(accepting.peerSubscriberCount(), 1);

    // Nobody publishes this one: no answer at all, and it stays with its publisher.
    receive(subscriber, Amf0::command("play", 0).text("nobody"));
    EXPECT_TRUE(sent(subscriber).empty());
    EXPECT_EQ(accepting.m_peers.objects(), (std::vector<void*>{subscriber.getScriptObject()}));

    // A play of false stops: both sides hear it locally, the peer nothing.
    receive(subscriber, Amf0::command("play", 0).boolean(false));
    EXPECT_TRUE(sent(subscriber).empty());
    EXPECT_EQ(subscriber.m_statuses, (std::vector<std::string>{"NetStream.Play.Stop"}));
    EXPECT_EQ(accepting.m_statuses.back(), "NetStream.Play.Stop");
    EXPECT_TRUE(subscriber.m_peerPlayName.empty());
    EXPECT_EQ(accepting.peerSubscriberCount(), 0);
    EXPECT_EQ(unconnected.objects(), (std::vector<void*>{subscriber.getScriptObject()}));
    EXPECT_EQ(accepting.m_peers.length(), 1U) << "the entry is deleted, the array keeps its length";
}

TEST_F(StreamCommandsTest, ANewPlayLeavesTheEarlierPublisher)
{
    PeerStream& first = publisher("/one");
    PeerStream& second = publisher("/two");
    PeerStream& subscriber = stream();
    receive(subscriber, Amf0::command("play", 0).text("/one"));
    receive(subscriber, Amf0::command("play", 0).text("two"));
    EXPECT_TRUE(first.m_peers.objects().empty());
    EXPECT_EQ(second.m_peers.objects(), (std::vector<void*>{subscriber.getScriptObject()}));
    EXPECT_EQ(subscriber.m_peerPlayName, "/two") << "the name played stays after leaving the first";
    receive(subscriber, Amf0::command("closeStream", 0));
    EXPECT_TRUE(second.m_peers.objects().empty());
    EXPECT_TRUE(subscriber.m_peerPlayName.empty());
    EXPECT_EQ(unconnected.objects(), (std::vector<void*>{subscriber.getScriptObject()}))
        << "listed once: the second play took it off again";
}

TEST_F(StreamCommandsTest, LeavingChangesNothingForAnUnlistedSubscriber)
{
    PeerStream& live = publisher("/live");
    PeerStream& listed = stream();
    live.m_peers.push(listed.getScriptObject());
    PeerStream& unlisted = stream();
    unlisted.m_peerPlayName = "/live";
    unlisted.m_peerSwitchTime = 4.5;
    unlisted.leavePeerStreams();
    EXPECT_EQ(unlisted.m_peerPlayName, "/live");
    EXPECT_EQ(unlisted.m_peerSwitchTime, 4.5);
    EXPECT_EQ(live.m_peers.objects(), (std::vector<void*>{listed.getScriptObject()}));
    EXPECT_TRUE(unconnected.objects().empty());

    // A listed one leaves with the publisher's clock as its switch time.
    live.m_publishClock.set(5'000);
    clock.advance(250);
    listed.leavePeerStreams();
    EXPECT_TRUE(live.m_peers.objects().empty());
    EXPECT_EQ(listed.m_peerSwitchTime, 5.25);
    EXPECT_EQ(unconnected.objects(), (std::vector<void*>{listed.getScriptObject()}));
}

TEST_F(StreamCommandsTest, ADirectPublishersCloseMovesItsSubscribersToTheConnectionsList)
{
    struct Case {
        const char* name;
        bool direct;
        bool scripted;
        const char* published;
        bool moved;
    };
    const Case cases[] = {
        {"a direct publisher of a newer-engine movie", true, true, "/cam", true},
        {"a direct publisher that published nothing", true, true, "", false},
        {"a stream that is no direct publisher", false, true, "/cam", false},
        {"an older-engine publisher has no subscriber arrays", true, false, "/cam", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unconnected.m_slots.clear();
        PeerStream& live = publisher(c.published, c.scripted);
        live.m_directPublisher = c.direct ? 1 : 0;
        PeerStream& first = stream();
        PeerStream& gone = stream();
        PeerStream& second = stream();
        live.m_peers.push(first.getScriptObject());
        live.m_peers.push(gone.getScriptObject());
        live.m_peers.deleteAt(1);
        live.m_peers.push(second.getScriptObject());
        first.m_peerSwitchTime = second.m_peerSwitchTime = 1.0;
        live.m_publishClock.set(7'000);
        clock.advance(500);
        // Closed through the native entry, as a script closes it.
        ScriptObject* const self = object();
        self->setNativeData(reinterpret_cast<uintptr_t>(&live));
        self->setType(16);
        live.m_clientObject = self;
        NativeCallInfo info;
        info.m_player = player.get();
        info.m_this = ScriptAtom::fromWord(uintptr_t(self) | ScriptAtom::kObject);
        info.m_index = 0;
        NetStream::dispatchCommand(&info);
        self->setNativeData(0);
        live.m_clientObject = nullptr;
        EXPECT_EQ(live.m_mode, NetStream::kIdle);
        const std::vector<void*> both{first.getScriptObject(), second.getScriptObject()};
        EXPECT_EQ(unconnected.objects(), c.moved ? both : std::vector<void*>{});
        EXPECT_EQ(live.m_peers.objects(), c.moved ? std::vector<void*>{} : both);
        EXPECT_EQ(live.m_peers.length(), 3u) << "the array keeps its holes";
        EXPECT_EQ(first.m_peerSwitchTime, c.moved ? 7.5 : 1.0);
        EXPECT_EQ(second.m_peerSwitchTime, c.moved ? 7.5 : 1.0);
    }
}

TEST_F(StreamCommandsTest, AnOlderEnginePublisherAsksItsClient)
{
    struct Case {
        const char* name;
        ScriptAtom answer;
        bool accepts;
    };
    ScriptAtom text;
    text.setCString(*player, "no", 10);
    const Case cases[] = {
        {"true accepts", ScriptAtom::fromWord(ScriptAtom::kTrue), true},
        {"false refuses", ScriptAtom::fromWord(ScriptAtom::kFalse), false},
        {"another value accepts", text, true},
        {"no answer accepts", ScriptAtom(), true},
    };
    PeerStream& live = publisher("/live", false);
    ScriptObject* const client = object();
    live.m_clientObject = client;
    PeerStream& subscriber = stream(false);
    ScriptObject* const subscriberClient = object();
    subscriber.m_clientObject = subscriberClient;
    for (const Case& c : cases) {
        std::vector<ScriptAtom> arguments;
        player->m_onCall = [&](ScriptObject* called, const std::vector<ScriptAtom>& given) {
            if (called == client)
                arguments = given;
            ScriptAtom answer;
            answer = c.answer;
            return answer;
        };
        EXPECT_EQ(live.onPeerConnect(&subscriber), c.accepts) << c.name;
        ASSERT_EQ(arguments.size(), 1U) << c.name;
        EXPECT_EQ(arguments[0].object(), subscriberClient) << c.name << ": the subscriber's client is passed";
    }
    player->m_onCall = nullptr;
    text.release();
    live.m_clientObject = nullptr;
    subscriber.m_clientObject = nullptr;
}

TEST_F(StreamCommandsTest, TheConnectionHandsAStreamItsCommands)
{
    PeerStream& target = stream();
    target.m_peerPlayName = "/live";
    // The transport's routing leaves a stream's commands in its channel's incoming list.
    target.incomingQueue(ConnectionStream::kOtherQueue)->postIncoming(
        test::commandMessage(Amf0::command("pause", 0).boolean(true), 20, uint32_t(target.m_streamId)));
    connection->processCommands();
    EXPECT_EQ(int(target.m_peerPaused), 1);
    EXPECT_EQ(sent(target), (std::vector<std::string>{status("status", "NetStream.Pause.Notify", "Pausing live")}));
}

} // namespace
