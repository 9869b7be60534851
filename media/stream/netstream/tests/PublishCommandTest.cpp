// The publish command over the command call's values: a server stream's command
// message, a group stream without the peer-to-peer interface, and direct publishers
// taking names over, moving and connecting their subscribers; and a direct
// publisher's fan-out to the subscribers that want each channel.
#include "media/stream/netstream/NetStream.h"

#include "media/stream/netstream/tests/PeerStreamSupport.h"
#include "media/stream/netstream/tests/StreamMessages.h"
#include "media/stream/netstream/tests/VirtualClock.h"

#include "net/rtmp/PeerTransport.h"
#include "player/script2/NativeTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vello;

namespace {

using test::PeerStream;

class PublishCommandTest : public test::StreamFixture {
protected:
    PublishCommandTest()
        : connection(makeConnection())
    {
    }
    ~PublishCommandTest() override
    {
        streams.clear();
        for (ScriptAtom& value : atoms)
            value.release();
    }

    PeerStream& stream(bool scripted = true)
    {
        streams.push_back(std::make_unique<PeerStream>(player.get(), connection, &unconnected, scripted));
        PeerStream& made = *streams.back();
        made.m_streamId = int32_t(streams.size());
        return made;
    }
    PeerStream& direct()
    {
        PeerStream& made = stream();
        made.m_directPublisher = 1;
        return made;
    }
    ScriptAtom text(const char* value)
    {
        ScriptAtom atom;
        atom.setCString(*player, value, 10);
        atoms.push_back(atom);
        return atom;
    }
    // publish(name[, type]) as the command call hands it over.
    void publish(NetStream& target, const ScriptAtom& name, const char* type = nullptr)
    {
        std::vector<ScriptAtom> values(4);
        values[1] = text("publish");
        values[2].setNull();
        values[3] = name;
        if (type)
            values.push_back(text(type));
        NativeCallInfo call;
        call.m_argc = int32_t(values.size());
        call.m_argv = values.data();
        target.publishCommand(&call);
        for (ScriptAtom& value : values)
            value.release();
    }
    static ScriptAtom no() { return ScriptAtom::fromWord(ScriptAtom::kFalse); }
    static std::vector<std::string> sent(NetStream& target, int channel = 2)
    {
        return test::takeSentText(*target.m_channels[size_t(channel)]);
    }
    static std::string status(const char* level, const char* code, const char* description = nullptr)
    {
        std::string line = std::string("20:onStatus 0 null {level=") + level + ",code=" + code;
        if (description)
            line += std::string(",description=") + description;
        return line + "}";
    }

    test::VirtualClock clock;
    ScriptNetConnection* connection;
    test::ListArray unconnected;
    std::vector<std::unique_ptr<PeerStream>> streams;
    std::vector<ScriptAtom> atoms;
};

TEST_F(PublishCommandTest, AServerStreamSendsTheCommand)
{
    struct Case {
        const char* name;
        bool stop;
        const char* type;
        int32_t modeBefore;
        std::vector<std::string> sent;
        int32_t mode;
    };
    const Case cases[] = {
        {"publish with a type", false, "live", NetStream::kIdle, {"20:publish 0 null live live"}, 1},
        {"publish(false) stops", true, nullptr, NetStream::kPublishing, {"20:publish 0 null false"}, 0},
        {"a playing stream closes first", false, nullptr, NetStream::kPlaying,
         {"20:closeStream 0 null", "20:publish 0 null live"}, 1},
    };
    for (const Case& c : cases) {
        PeerStream& target = stream();
        target.m_mode = c.modeBefore;
        publish(target, c.stop ? no() : text("live"), c.type);
        EXPECT_EQ(sent(target), c.sent) << c.name;
        EXPECT_EQ(target.m_mode, c.mode) << c.name;
        EXPECT_TRUE(target.m_texts.empty()) << c.name << ": the server answers";
    }
}

TEST_F(PublishCommandTest, AResponderGetsTheNextTransactionId)
{
    PeerStream& target = stream();
    ScriptObject* const responder = ScriptObject::create(*player, 8);
    Gelmo::RCObject::incrementRefOf(responder);
    const uint32_t id = connection->nextTransactionId();
    std::vector<ScriptAtom> values(4);
    values[1] = text("publish");
    values[2] = ScriptAtom::fromWord(uintptr_t(responder) | ScriptAtom::kObject);
    values[3] = text("live");
    NativeCallInfo call;
    call.m_argc = 4;
    call.m_argv = values.data();
    target.publishCommand(&call);
    EXPECT_EQ(sent(target), (std::vector<std::string>{"20:publish " + std::to_string(id) + " null live"}));
    EXPECT_EQ(connection->findResponderTarget(id), responder);
    EXPECT_EQ(connection->nextTransactionId(), id + 1);
    for (ScriptAtom& value : values)
        value.release();
    connection->deleteAllResponders();
    Gelmo::RCObject::decrementRefOf(responder);
}

TEST_F(PublishCommandTest, StreamsWithoutAServerAnswerThemselves)
{
    struct Case {
        const char* name;
        std::string peerId;
        bool peer;
        bool stop;
        std::vector<std::string> texts;
        std::string publishName;
    };
    const Case cases[] = {
        {"a stream that subscribes to a peer cannot publish", "8f2a", true, false,
         {"NetStream.Publish.Failed error"}, ""},
        {"a group stream has no group interface to publish to", "G:0101", false, false,
         {"NetStream.Publish.BadName error"}, "/old"},
        {"a group stream stops", "G:0101", false, true, {"NetStream.Unpublish.Success status old is now unpublished."},
         ""},
    };
    for (const Case& c : cases) {
        PeerStream& target = stream();
        target.m_peerId = c.peerId;
        target.m_peerIdIsPeer = c.peer;
        target.m_publishName = "/old";
        publish(target, c.stop ? no() : text("live"));
        EXPECT_EQ(target.m_texts, c.texts) << c.name;
        EXPECT_TRUE(sent(target).empty()) << c.name;
        if (!c.peer) {
            EXPECT_EQ(target.m_publishName, c.publishName) << c.name;
        }
    }
}

TEST_F(PublishCommandTest, ADirectPublisherNamesTakesOverAndConnectsItsWaitingSubscribers)
{
    PeerStream& waiting = stream();
    waiting.m_peerPlayName = "/live";
    unconnected.push(waiting.getScriptObject());
    PeerStream& other = stream();
    other.m_peerPlayName = "/other";
    unconnected.push(other.getScriptObject());
    PeerStream& first = direct();
    publish(first, text("live"));
    EXPECT_EQ(first.m_mode, NetStream::kPublishing);
    EXPECT_EQ(first.m_publishName, "/live");
    EXPECT_EQ(first.m_texts, (std::vector<std::string>{"NetStream.Publish.Start status live is now published."}));
    EXPECT_TRUE(sent(first).empty()) << "nothing goes to a server";
    // The waiting subscriber is connected: its sample access, Stream Begin (on stream 0,
    // held for a peer's flow) and the notice, then the publisher's own notice copied to it.
    EXPECT_EQ(sent(waiting), (std::vector<std::string>{
                                 "18:|RtmpSampleAccess false false",
                                 status("status", "NetStream.Play.PublishNotify", "live is now published."),
                                 status("status", "NetStream.Play.PublishNotify", "live is now published."),
                             }));
    EXPECT_EQ(waiting.m_channels[2]->outgoingCount(4), 1);
    EXPECT_EQ(first.m_peers.objects(), (std::vector<void*>{waiting.getScriptObject()}));
    EXPECT_EQ(unconnected.objects(), (std::vector<void*>{other.getScriptObject()}));
    EXPECT_TRUE(sent(other).empty());

    // A second publisher of the name takes it over; the first is told and closed.
    PeerStream& second = direct();
    publish(second, text("/live"));
    EXPECT_EQ(first.m_texts.back(), "NetStream.Unpublish.Success status live is now unpublished.");
    EXPECT_EQ(first.m_mode, NetStream::kIdle);
    EXPECT_EQ(second.m_texts, (std::vector<std::string>{"NetStream.Publish.Start status live is now published."}));

    // Renaming tells the old name's subscribers and moves them back to the unconnected.
    second.m_peers.push(waiting.getScriptObject());
    first.m_peers.m_slots.clear();
    sent(waiting);
    publish(second, text("news"));
    EXPECT_EQ(second.m_texts.back(), "NetStream.Publish.Start status news is now published.");
    EXPECT_EQ(second.m_texts[1], "NetStream.Unpublish.Success status live is now unpublished.");
    EXPECT_EQ(sent(waiting), (std::vector<std::string>{
                                 status("status", "NetStream.Play.UnpublishNotify", "live is now unpublished.")}));
    EXPECT_EQ(second.peerSubscriberCount(), 0);
    EXPECT_EQ(unconnected.objects(), (std::vector<void*>{other.getScriptObject(), waiting.getScriptObject()}));
}

TEST_F(PublishCommandTest, ARefusedSubscriberStaysUnconnected)
{
    PeerStream& waiting = stream();
    waiting.m_peerPlayName = "/live";
    unconnected.push(waiting.getScriptObject());
    PeerStream& publisher = direct();
    publisher.m_accepts = false;
    publish(publisher, text("live"));
    EXPECT_EQ(sent(waiting), (std::vector<std::string>{status("error", "NetStream.Play.Failed")}));
    EXPECT_TRUE(sent(publisher).empty()) << "no subscriber, no notice of its own";
    EXPECT_EQ(unconnected.objects(), (std::vector<void*>{waiting.getScriptObject()}));
    for (const ScriptAtom& bad : {text(""), ScriptAtom::fromWord(ScriptAtom::kTrue)}) {
        publisher.m_texts.clear();
        publish(publisher, bad);
        EXPECT_EQ(publisher.m_texts, (std::vector<std::string>{"NetStream.Publish.BadName error"}));
        EXPECT_EQ(publisher.m_mode, NetStream::kPublishing);
    }
}

TEST_F(PublishCommandTest, ADirectPublisherStopsAndLetsItsSubscribersGo)
{
    PeerStream& publisher = direct();
    PeerStream& subscriber = stream();
    subscriber.m_peerPlayName = "/live";
    unconnected.push(subscriber.getScriptObject());
    publish(publisher, text("live"));
    sent(subscriber);
    sent(publisher);
    publish(publisher, no());
    EXPECT_EQ(publisher.m_mode, NetStream::kIdle);
    EXPECT_TRUE(publisher.m_publishName.empty());
    EXPECT_EQ(publisher.m_texts.back(), "NetStream.Unpublish.Success status live is now unpublished.");
    EXPECT_EQ(sent(subscriber), (std::vector<std::string>{
                                    status("status", "NetStream.Play.UnpublishNotify", "live is now unpublished.")}));
    EXPECT_EQ(unconnected.objects(), (std::vector<void*>{subscriber.getScriptObject()}));
    EXPECT_EQ(publisher.peerSubscriberCount(), 0);
}

class Flow final : public PeerSendFlow {
public:
    bool isWritable() const override { return m_writable; }
    double lossRatio() const override { return 0; }
    bool m_writable = true;
};

TEST_F(PublishCommandTest, TheFanOutFollowsWhatEachSubscriberWants)
{
    PeerStream& publisher = direct();
    publisher.m_mode = NetStream::kPublishing;
    PeerStream& wantsAll = stream();
    PeerStream& paused = stream();
    paused.m_peerPaused = 1;
    PeerStream& noVideo = stream();
    noVideo.m_receiveVideo = 0;
    for (PeerStream* subscriber : {&wantsAll, &paused, &noVideo})
        publisher.m_peers.push(subscriber->getScriptObject());
    publisher.m_peers.m_slots.insert(publisher.m_peers.m_slots.begin() + 1, {nullptr, false});
    const auto stamped = [](media::QKMessage* message) {
        message->setStreamId(1);
        return message;
    };
    publisher.sendMessage(stamped(test::videoFrame(40, 1)), 1, true);
    publisher.sendMessage(stamped(test::streamMessage(8, 40, {0x2A, 1})), 0, true);
    EXPECT_EQ(wantsAll.m_channels[1]->outgoingCount(), 1);
    EXPECT_EQ(noVideo.m_channels[1]->outgoingCount(), 0);
    EXPECT_EQ(paused.m_channels[1]->outgoingCount(), 0);
    EXPECT_EQ(wantsAll.m_channels[0]->outgoingCount(), 1);
    EXPECT_EQ(noVideo.m_channels[0]->outgoingCount(), 1);
    EXPECT_EQ(paused.m_channels[0]->outgoingCount(), 0);
    EXPECT_EQ(publisher.m_channels[0]->outgoingCount() + publisher.m_channels[1]->outgoingCount(), 0);

    // A frame the subscriber's flow refuses makes it wait for the next key frame.
    Flow flow;
    wantsAll.m_channels[1]->setPeerSendFlow(&flow);
    sent(wantsAll, 1);
    struct Step {
        bool writable;
        uint8_t frameType;
        bool arrives;
    };
    const Step steps[] = {{false, 2, false}, {true, 2, false}, {true, 3, false}, {true, 1, true}, {true, 2, true}};
    int expected = 0;
    for (const Step& step : steps) {
        flow.m_writable = step.writable;
        publisher.sendMessage(stamped(test::videoFrame(80, step.frameType)), 1, true);
        expected += step.arrives ? 1 : 0;
        EXPECT_EQ(wantsAll.m_channels[1]->outgoingCount(), expected) << int(step.frameType);
    }
    wantsAll.m_channels[1]->setPeerSendFlow(nullptr);

    // Without a script object a direct publisher drops everything.
    PeerStream& bare = stream(false);
    bare.m_directPublisher = 1;
    bare.sendMessage(stamped(test::streamMessage(8, 40, {0x2A, 1})), 0, true);
    EXPECT_EQ(bare.m_channels[0]->outgoingCount(), 0);
}

// The capture thread publishes through the fan-out while the main thread's peer
// commands move the subscribers in and out and pause them: the peer lock keeps the
// arrays whole, and every copy lands on a subscriber's channel.
TEST_F(PublishCommandTest, TheCaptureThreadFansOutWhileSubscribersComeAndGo)
{
    PeerStream& publisher = direct();
    publisher.m_mode = NetStream::kPublishing;
    publisher.m_publishName = "/live";
    PeerStream& first = stream();
    PeerStream& second = stream();
    std::atomic<bool> stop{false};
    std::thread capture([&] {
        uint32_t time = 0;
        while (!stop.load()) {
            time += 33;
            media::QKMessage* const frame = test::videoFrame(time, (time / 33) % 10 == 0 ? 1 : 2);
            frame->setStreamId(1);
            publisher.sendMessage(frame, 1, true);
            media::QKMessage* const sound = test::streamMessage(8, time, {0x2A, 1});
            sound->setStreamId(1);
            publisher.sendMessage(sound, 0, true);
            std::this_thread::yield();
        }
    });
    const auto receive = [](NetStream& target, const test::Amf0& values) {
        media::QKMessage* const message = test::commandMessage(values, 20, uint32_t(target.m_streamId));
        target.onCommandMessage(*message);
        media::releaseQKMessage(message);
    };
    for (int round = 0; round < 300; ++round) {
        PeerStream& subscriber = round % 2 ? first : second;
        switch (round % 5) {
        case 0:
        case 3:
            receive(subscriber, test::Amf0::command("play", 0).text("live"));
            break;
        case 1:
            receive(subscriber, test::Amf0::command("pause", 0));
            break;
        case 2:
            receive(subscriber, test::Amf0::command("receiveVideo", 0).boolean(round % 3 == 0));
            break;
        default:
            receive(subscriber, test::Amf0::command("play", 0).boolean(false));
            break;
        }
        EXPECT_LE(publisher.peerSubscriberCount(), 2);
        for (PeerStream* each : {&first, &second}) {
            for (auto& channel : each->m_channels)
                channel->discardOutgoing();
        }
    }
    stop = true;
    capture.join();
}

} // namespace
