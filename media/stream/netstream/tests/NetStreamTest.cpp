// The stream object: a new stream's values, its consumer lists, destruction with a lock
// another thread holds, the status and result dispatch of older-engine streams, the
// sound transform, and what closing and detaching send and undo.
#include "media/stream/netstream/NetStream.h"

#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/StreamMessages.h"
#include "net/rtmp/RtmpChunkStream.h"
#include "player/core/CString.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptLookup.h"
#include "player/sound/CoreSpeaker.h"
#include "player/sound/SoundChannel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace vello;

namespace {

// A connection that records the statuses forwarded to it and answers as told.
class RecordingConnection : public ScriptNetConnection {
public:
    using ScriptNetConnection::ScriptNetConnection;
    bool dispatchStatus(const char* code, const char*, const char*, const ScriptAtom*, bool, const char*,
                        const ScriptAtom*) override
    {
        m_heard.push_back(code ? code : "");
        return m_answer;
    }
    std::vector<std::string> m_heard;
    bool m_answer = false;
};

class DeletionWatch : public test::RecordingStream {
public:
    DeletionWatch(CorePlayer* player, ScriptNetConnection* connection, bool* deleted)
        : RecordingStream(player, connection, 0)
        , m_deleted(deleted)
    {
    }
    ~DeletionWatch() override { *m_deleted = true; }
    bool* m_deleted;
};

std::vector<uint8_t> amfString(const char* text)
{
    const std::string value(text);
    std::vector<uint8_t> out{0x02, 0, uint8_t(value.size())};
    for (char ch : value)
        out.push_back(uint8_t(ch));
    return out;
}

std::vector<uint8_t> amfNumber(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::vector<uint8_t> out{0x00};
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(uint8_t(bits >> shift));
    return out;
}

// The command's AMF0 values: name, transaction 0, null, then the argument when given.
std::vector<uint8_t> command(const char* name, const double* argument = nullptr)
{
    std::vector<uint8_t> out = amfString(name);
    const std::vector<uint8_t> zero = amfNumber(0);
    out.insert(out.end(), zero.begin(), zero.end());
    out.push_back(0x05);
    if (argument) {
        const std::vector<uint8_t> number = amfNumber(*argument);
        out.insert(out.end(), number.begin(), number.end());
    }
    return out;
}

// The payloads of the type-20 messages waiting on the queue, in order (taken out).
std::vector<std::vector<uint8_t>> takeCommands(RtmpMessageQueue& queue)
{
    std::vector<std::vector<uint8_t>> out;
    int32_t streamId = 0;
    int32_t time = 0;
    while (media::QKMessage* message = queue.nextOutgoing(&streamId, &time)) {
        if (message->type() == 20)
            out.emplace_back(message->payload(), message->payload() + message->dataBytes());
        media::releaseQKMessage(message);
    }
    return out;
}

class NetStreamTest : public test::StreamFixture {
protected:
    ScriptThread* newTimeline()
    {
        return new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptThread();
    }
    RecordingConnection* makeRecordingConnection()
    {
        return new RecordingConnection(*player, PlayerNetConnections::of(*player));
    }
    std::string memberText(ScriptObject* object, const char* name, bool* found)
    {
        ScriptAtom value;
        *found = player->scriptLookup().getPropertyByName(object, name, value, 0, nullptr);
        const OwnedCString text(player->scriptConversions().toString(value));
        value.release();
        return text ? text.get() : "";
    }
};

uintptr_t nativeDataOf(ScriptObject* object)
{
    return object->nativeRecord() ? object->nativeRecord()->m_nativeData : 0;
}

size_t count(const ThreadConsumerList& list)
{
    size_t n = 0;
    for (const ThreadConsumerNode* node = list.head; node; node = node->next)
        ++n;
    return n;
}

TEST_F(NetStreamTest, ANewStreamAndItsConsumerLists)
{
    test::RecordingStream stream(player.get(), nullptr, 7);
    EXPECT_EQ(stream.m_bufferTime, 0u);
    EXPECT_EQ(stream.m_playback.m_bufferTime, 0u);
    EXPECT_EQ(stream.m_backBufferTime, 3000u);
    EXPECT_EQ(stream.m_underrunBufferTime, 2000u);
    EXPECT_EQ(stream.m_streamId, 0);
    EXPECT_EQ(stream.m_mode, NetStream::kIdle);
    EXPECT_EQ(stream.m_bufferLimitCap, 600'000u);
    EXPECT_EQ(stream.m_audioReliable, 2);
    EXPECT_EQ(stream.m_receiveAudio, 1);
    EXPECT_EQ(stream.m_timeReset, 1);
    EXPECT_EQ(stream.m_creatorArgument, 7);
    EXPECT_EQ(stream.getProducerType(), 2);
    EXPECT_EQ(stream.m_playback.owner(), &stream);
    EXPECT_EQ(stream.m_playback.m_buffering, 1);
    EXPECT_EQ(stream.m_playback.m_pauseSent, 1);
    EXPECT_NE(stream.m_soundPlayer, nullptr);
    EXPECT_EQ(stream.currentSoundPlayer(), stream.m_soundPlayer);

    ScriptThread* const first = newTimeline();
    ScriptThread* const second = newTimeline();
    void* firstSlot = &stream;
    void* secondSlot = &stream;
    struct Step {
        ScriptThread* timeline;
        void** slot;
        bool exclusive;
        bool remove;
        size_t count;
    };
    const Step steps[] = {
        {first, &firstSlot, false, false, 1},
        {first, &firstSlot, false, false, 1},
        {second, &secondSlot, false, false, 2},
        {second, &secondSlot, true, false, 1},
        {second, &secondSlot, false, true, 0},
    };
    for (const Step& step : steps) {
        stream.m_videoConsumersChanged = 0;
        if (step.remove)
            stream.removeVideoConsumer(step.timeline);
        else
            stream.addVideoConsumer(step.timeline, step.slot, step.exclusive);
        EXPECT_EQ(count(stream.m_videoConsumers), step.count);
        EXPECT_EQ(stream.m_videoConsumersChanged, step.remove ? 0 : 1);
    }
    EXPECT_EQ(firstSlot, nullptr) << "the exclusive add released the first timeline";
    EXPECT_EQ(secondSlot, nullptr);
    // A removal leaves the changed flag as it found it.
    stream.addVideoConsumer(first, &firstSlot, false);
    stream.removeVideoConsumer(first);
    EXPECT_EQ(stream.m_videoConsumersChanged, 1);

    stream.addAudioConsumer(first, &firstSlot, false);
    stream.addAudioConsumer(second, &secondSlot, true);
    EXPECT_EQ(count(stream.m_audioConsumers), 1u);
    // The first audio consumer's own sound player plays the stream when it has one.
    EXPECT_EQ(stream.currentSoundPlayer(), stream.m_soundPlayer);
    second->coreSpeaker.reset(new CoreSpeaker(player.get(), &stream));
    EXPECT_EQ(stream.currentSoundPlayer(), second->coreSpeaker.get());
    second->dropCoreSpeaker();
    stream.removeAudioConsumer(second);
    EXPECT_EQ(count(stream.m_audioConsumers), 0u);
    ConsumerHandle::timelineGone(first);
    ConsumerHandle::timelineGone(second);
}

TEST_F(NetStreamTest, AStreamWhoseLockAnotherThreadHoldsIsStillDestroyed)
{
    auto* stream = new test::RecordingStream(player.get(), nullptr, 0);
    std::atomic<bool> held{false};
    // The thread ends holding the locks: their mutexes are never unlocked again.
    std::thread holder([&] {
        stream->m_peerLock.enter();
        stream->m_statsLock.enter();
        held = true;
    });
    holder.join();
    ASSERT_TRUE(held.load());
    delete stream;
    SUCCEED();
}

TEST_F(NetStreamTest, StatusDispatch)
{
    RecordingConnection* const connection = makeRecordingConnection();
    test::RecordingStream stream(player.get(), connection, 0);
    stream.m_clientObject = player->newScriptObject();
    struct Case {
        const char* level;
        // What the client's onStatus answers: 0 undefined, 1 the number 1, 2 true.
        int answer;
        bool wantResult;
        bool result;
        bool forwarded;
    };
    const Case cases[] = {
        {"status", 0, false, false, false},
        {"Error", 0, false, false, true},
        {"error", 2, true, true, false},
        {"ERROR", 1, true, false, true},
        {"status", 2, true, true, false},
        {"status", 2, false, false, false},
    };
    std::vector<ScriptAtom> heard;
    for (const Case& c : cases) {
        connection->m_heard.clear();
        heard.clear();
        player->m_onCall = [&](ScriptObject*, const std::vector<ScriptAtom>& args) {
            EXPECT_EQ(stream.m_dispatchingStatus, 1);
            heard = args;
            ScriptAtom out;
            if (c.answer == 1)
                out.setNumber(*player, 1);
            else if (c.answer == 2)
                out.setBoolean(true);
            return out;
        };
        const uint32_t height = player->stack().count();
        EXPECT_EQ(stream.dispatchStatus("NetStream.Play.Failed", c.level, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        c.wantResult),
                  c.result)
            << c.level << " " << c.answer;
        EXPECT_EQ(player->stack().count(), height);
        EXPECT_EQ(stream.m_dispatchingStatus, 0);
        EXPECT_EQ(connection->m_heard.size(), c.forwarded ? 1u : 0u) << c.level << " " << c.answer;
        ASSERT_EQ(heard.size(), 1u);
        ASSERT_EQ(heard[0].tag(), ScriptAtom::kObject);
        bool found = false;
        EXPECT_EQ(memberText(heard[0].object(), "code", &found), "NetStream.Play.Failed");
        EXPECT_TRUE(found);
        EXPECT_EQ(memberText(heard[0].object(), "level", &found), c.level);
        EXPECT_TRUE(found);
        memberText(heard[0].object(), "description", &found);
        EXPECT_FALSE(found);
        memberText(heard[0].object(), "details", &found);
        EXPECT_FALSE(found);
    }
    // A forwarded error the connection handles answers true.
    connection->m_answer = true;
    player->m_onCall = [](ScriptObject*, const std::vector<ScriptAtom>&) { return ScriptAtom(); };
    EXPECT_TRUE(stream.dispatchStatus("NetStream.Play.Failed", "error", nullptr, nullptr, nullptr, nullptr, nullptr,
                                      true));
    // Description and details join the made object when given.
    player->m_onCall = [&](ScriptObject*, const std::vector<ScriptAtom>& args) {
        heard = args;
        return ScriptAtom();
    };
    static_cast<NetStream&>(stream).dispatchStatus("NetStream.Seek.Notify", "status", "why", "where");
    bool found = false;
    EXPECT_EQ(memberText(heard[0].object(), "description", &found), "why");
    EXPECT_EQ(memberText(heard[0].object(), "details", &found), "where");
    player->m_onCall = nullptr;
}

TEST_F(NetStreamTest, TheDispatchThatPushesThe129thValueGrowsTheStack)
{
    test::RecordingStream stream(player.get(), nullptr, 0);
    stream.m_clientObject = player->newScriptObject();
    uint32_t capacitySeen = 0;
    player->m_onCall = [&](ScriptObject*, const std::vector<ScriptAtom>&) {
        capacitySeen = player->stack().capacity();
        return ScriptAtom();
    };
    const uint32_t base = player->stack().count();
    for (uint32_t i = base; i < ActionScriptStack::kInitialCapacity; ++i) {
        ScriptAtom value;
        value.setInt(int32_t(i), *player);
        player->stack().push(value);
    }
    ASSERT_EQ(player->stack().count(), 128u);
    ASSERT_EQ(player->stack().capacity(), 128u);
    static_cast<NetStream&>(stream).dispatchStatus("NetStream.Play.Start", "status");
    EXPECT_EQ(capacitySeen, 256u);
    ASSERT_EQ(player->stack().count(), 128u);
    for (uint32_t i = 127; i >= base && i < 128; --i) {
        ScriptAtom value = player->stack().pop();
        EXPECT_EQ(player->scriptConversions().toNumber(value), double(i));
        value.release();
    }
    player->m_onCall = nullptr;
}

TEST_F(NetStreamTest, ResultDispatchCallsOnResultOrOnStatusOfTheTarget)
{
    test::RecordingStream stream(player.get(), nullptr, 0);
    ScriptObject* const target = player->newScriptObject();
    std::vector<std::string> names;
    player->m_onCall = [&](ScriptObject* object, const std::vector<ScriptAtom>& args) {
        EXPECT_EQ(object, target);
        EXPECT_EQ(args.size(), 1u);
        return ScriptAtom();
    };
    ScriptAtom argument;
    argument.setInt(3, *player);
    const uint32_t height = player->stack().count();
    EXPECT_FALSE(stream.dispatchResult(true, target, &argument));
    EXPECT_FALSE(stream.dispatchResult(false, target, &argument));
    EXPECT_EQ(player->stack().count(), height);
    player->m_onCall = nullptr;
}

TEST_F(NetStreamTest, SoundTransformIsKeptAndGivenToTheChannel)
{
    test::RecordingStream stream(player.get(), nullptr, 0);
    EXPECT_EQ(stream.soundTransform(), nullptr);
    const int32_t half[5] = {50, 100, 0, 0, 100};
    stream.setSoundTransform(half);
    ASSERT_NE(stream.soundTransform(), nullptr);
    EXPECT_EQ(stream.soundTransform()[0], 50);
    EXPECT_EQ(stream.m_playback.m_soundChannel, nullptr);

    auto* const channel = new CSoundChannel(player.get(), nullptr);
    stream.m_playback.m_soundChannel = channel;
    const int32_t left[5] = {80, 100, 100, 0, 0};
    stream.setSoundTransform(left);
    ASSERT_NE(channel->ownTransform(), nullptr);
    EXPECT_EQ(channel->ownTransform()->volume, 80);
    EXPECT_EQ(channel->ownTransform()->lr, 100);
    EXPECT_EQ(channel->ownTransform()->rr, 0);
    // The buffer lets go of its channel as it resets.
    stream.m_playback.reset(false, false);
    EXPECT_EQ(stream.m_playback.m_soundChannel, nullptr);
}

TEST_F(NetStreamTest, CloseStreamSendsCloseStreamOnlyToAServer)
{
    struct Case {
        bool nullConnection;
        bool directPublisher;
        bool sends;
    };
    for (const Case& c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
        ScriptNetConnection* const connection = makeConnection();
        connection->setNullConnection(c.nullConnection);
        auto* const stream = new test::RecordingStream(player.get(), connection, 0);
        connection->attachStream(stream);
        stream->m_streamId = 5;
        stream->m_directPublisher = c.directPublisher;
        stream->m_mode = NetStream::kPlaying;
        stream->m_paused = 1;
        stream->m_bufferLimitCap = 10;
        stream->applyBufferTime(2000, false);
        stream->m_playback.enqueue(test::videoFrame(10));
        stream->closeStream();
        EXPECT_EQ(stream->m_mode, NetStream::kIdle);
        EXPECT_EQ(stream->m_paused, 0);
        EXPECT_EQ(stream->m_bufferLimitCap, 600'000u);
        EXPECT_EQ(stream->m_playback.queueCount(1), 0);
        EXPECT_EQ(stream->m_connection, connection) << "closing keeps the connection";
        const auto sent = takeCommands(*stream->m_channels[2]);
        if (c.sends) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], command("closeStream"));
        } else {
            EXPECT_TRUE(sent.empty());
        }
        delete connection;
    }
}

TEST_F(NetStreamTest, TransmitCommandsCarryThePauseStateAndTheLastMessageTime)
{
    ScriptNetConnection* const connection = makeConnection();
    auto* const stream = new test::RecordingStream(player.get(), connection, 0);
    connection->attachStream(stream);
    stream->m_streamId = 4;
    stream->m_paused = 1;
    stream->m_playback.m_lastMessageTime = 1234;
    stream->m_playback.m_pauseSent = 0;
    stream->sendTransmitState(false);
    EXPECT_EQ(stream->m_transmitStopped, 1);
    EXPECT_EQ(stream->m_playback.m_pauseSent, 1);
    stream->m_paused = 0;
    stream->sendTransmitState(true);
    EXPECT_EQ(stream->m_transmitStopped, 0);
    const auto sent = takeCommands(*stream->m_channels[2]);
    ASSERT_EQ(sent.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t> expected = command(i == 0 ? "stopTransmit" : "startTransmit");
        expected.push_back(0x01);
        expected.push_back(i == 0 ? 1 : 0);
        const std::vector<uint8_t> time = amfNumber(1234);
        expected.insert(expected.end(), time.begin(), time.end());
        EXPECT_EQ(sent[size_t(i)], expected);
    }
    delete connection;
}

TEST_F(NetStreamTest, DetachingSendsDeleteStreamOnTheRightChannel)
{
    struct Case {
        const char* peerId;
        bool peer;
        // Where "deleteStream" goes: 0 the connection's channel, 1 the stream's, -1 none.
        int where;
    };
    for (const Case& c : {Case{"", false, 0}, Case{"0123abcd", true, 1}, Case{"G:0102", false, -1},
                          Case{"g:0102", false, -1}}) {
        ScriptNetConnection* const connection = makeConnection();
        auto* const stream = new test::RecordingStream(player.get(), connection, 0);
        connection->attachStream(stream);
        stream->m_streamId = 9;
        stream->m_peerId = c.peerId;
        stream->m_peerIdIsPeer = c.peer;
        ScriptObject* const client = player->newScriptObject();
        client->setNativeData(uintptr_t(stream));
        stream->m_clientObject = client;
        stream->detachConnection();
        EXPECT_EQ(stream->m_connection, nullptr);
        EXPECT_EQ(nativeDataOf(client), 0u);
        EXPECT_EQ(stream->m_soundPlayer, nullptr);
        EXPECT_TRUE(connection->streams().empty());
        const double id = 9;
        const auto onConnection = takeCommands(connection->messageQueue());
        const auto onStream = takeCommands(*stream->m_channels[2]);
        EXPECT_EQ(onConnection.size(), c.where == 0 ? 1u : 0u) << c.peerId;
        EXPECT_EQ(onStream.size(), c.where == 1 ? 2u : 1u) << c.peerId;
        if (c.where == 0) {
            EXPECT_EQ(onConnection[0], command("deleteStream", &id));
        }
        if (c.where == 1) {
            EXPECT_EQ(onStream[1], command("deleteStream", &id));
        }
        // A detached stream sends nothing more.
        stream->detachConnection();
        stream->closeStream();
        EXPECT_TRUE(takeCommands(*stream->m_channels[2]).empty());
        delete stream;
        delete connection;
    }
}

TEST_F(NetStreamTest, StreamListsLoseOnlyTheStreamTakenOut)
{
    ScriptNetConnection* const connection = makeConnection();
    bool deleted[3] = {};
    DeletionWatch* streams[3];
    for (int i = 0; i < 3; ++i) {
        streams[i] = new DeletionWatch(player.get(), connection, &deleted[i]);
        connection->attachStream(streams[i]);
    }
    ScriptObject* const object = player->newScriptObject();
    object->setNativeData(uintptr_t(streams[1]));
    netStreamScriptDestructor(object, streams[1]);
    EXPECT_TRUE(deleted[1]);
    EXPECT_EQ(nativeDataOf(object), 0u);
    EXPECT_EQ(connection->streams(), (std::vector<ConnectionStream*>{streams[0], streams[2]}));

    deleteConnectionStreams(*connection);
    EXPECT_TRUE(deleted[0]);
    EXPECT_TRUE(deleted[2]);
    EXPECT_TRUE(connection->streams().empty());
    delete connection;

    // The list through the streams' own links.
    test::RecordingStream a(player.get(), nullptr, 0);
    test::RecordingStream b(player.get(), nullptr, 0);
    test::RecordingStream c(player.get(), nullptr, 0);
    NetStream* head = &a;
    a.m_nextStream = &b;
    b.m_nextStream = &c;
    EXPECT_TRUE(NetStream::unlinkFromList(&head, &b));
    EXPECT_EQ(head, &a);
    EXPECT_EQ(a.m_nextStream, &c);
    EXPECT_EQ(b.m_nextStream, nullptr);
    EXPECT_FALSE(NetStream::unlinkFromList(&head, &b));
    EXPECT_TRUE(NetStream::unlinkFromList(&head, &a));
    EXPECT_EQ(head, &c);
}

} // namespace
