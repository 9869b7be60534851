// A group stream's player side over a peer-to-peer side that records the requests and
// answers as the test sets it: the play from the group and its stop, the publish and
// unpublish of a name, the multicast statistics and the group's reset of the stream.
#include "media/stream/netstream/NetStream.h"

#include "media/stream/netstream/tests/PeerStreamSupport.h"
#include "media/stream/netstream/tests/StreamMessages.h"

#include "net/rtmp/PeerTransport.h"
#include "player/script2/NativeTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vello;

namespace {

using test::PeerStream;

// The group-stream requests as "request stream-id argument", with the answers the test
// chose; every other request of a peer transport does nothing.
class RecordingPeer final : public PeerTransport {
public:
    bool connect(const char*, int, const char*) override { return false; }
    int runSelectLoop() override { return -1; }
    void wake() override {}
    void close() override {}
    bool isConnected() const override { return false; }
    bool reportsRtmfp() const override { return true; }
    int state() const override { return 0; }
    std::string nearId() const override { return {}; }
    std::string farId() const override { return {}; }
    std::string nearNonce() const override { return {}; }
    std::string farNonce() const override { return {}; }
    bool onNetworkChange() override { return false; }
    void onConnectAccepted() override {}
    void onAddressChange() override {}
    void onPeerInfoRecord() override {}
    PeerSendResult sendMessage(ConnectionStream*, const media::QKMessage&) override { return PeerSendResult::Refused; }
    void pullStreamData(ConnectionStream&) override {}
    void setStreamTarget(ConnectionStream&, const std::string&) override {}
    void requestStreamDataFlow(ConnectionStream*) override {}
    void closeStream(ConnectionStream&) override {}

    bool multicastInfo(ConnectionStream& stream, PeerMulticastFigures& out) override
    {
        note(stream, "multicastInfo", "");
        if (m_info)
            out = *m_info;
        return m_info.has_value();
    }
    double multicastProperty(ConnectionStream& stream, int selector) override
    {
        note(stream, "multicastProperty", std::to_string(selector));
        return 0;
    }
    void setMulticastProperty(ConnectionStream& stream, int selector, double) override
    {
        note(stream, "setMulticastProperty", std::to_string(selector));
    }
    int playGroupStream(ConnectionStream& stream, const char* name) override
    {
        note(stream, "play", name ? name : "(stop)");
        return m_playAnswer;
    }
    int publishGroupStream(ConnectionStream& stream, const char* name) override
    {
        note(stream, "publish", name ? name : "(null)");
        return m_publishAnswer;
    }
    void unpublishGroupStream(ConnectionStream& stream) override { note(stream, "unpublish", ""); }

    std::vector<std::string> m_requests;
    int m_playAnswer = 0;
    int m_publishAnswer = 0;
    std::optional<PeerMulticastFigures> m_info;

private:
    void note(ConnectionStream& stream, const char* request, const std::string& argument)
    {
        const auto& core = static_cast<NetStream&>(stream);
        m_requests.push_back(std::string(request) + " " + std::to_string(core.m_streamId)
                             + (argument.empty() ? "" : " " + argument));
    }
};

RecordingPeer* g_made = nullptr;

std::unique_ptr<PeerTransport> makeRecordingPeer(NetConnection&, NetConnectionIO&)
{
    auto made = std::make_unique<RecordingPeer>();
    g_made = made.get();
    return made;
}

class GroupStreamTest : public test::StreamFixture {
protected:
    GroupStreamTest()
        : connection(makeConnection())
    {
        installPeerTransportFactory(&makeRecordingPeer);
    }
    ~GroupStreamTest() override
    {
        streams.clear();
        for (ScriptAtom& value : atoms)
            value.release();
        installPeerTransportFactory(nullptr);
        g_made = nullptr;
    }

    // The connection's peer-to-peer side, made as an rtmfp attempt makes it.
    RecordingPeer& peer()
    {
        if (!connection->transport()->peerTransport())
            connection->transport()->ensurePeerTransport();
        return *g_made;
    }
    PeerStream& stream(const char* peerId = "G:0101", ScriptNetConnection* on = nullptr)
    {
        streams.push_back(std::make_unique<PeerStream>(player.get(), on ? on : connection, &unconnected, true));
        PeerStream& made = *streams.back();
        made.m_streamId = int32_t(streams.size());
        made.m_peerId = peerId;
        return made;
    }
    ScriptAtom text(const char* value)
    {
        ScriptAtom atom;
        atom.setCString(*player, value, 10);
        atoms.push_back(atom);
        return atom;
    }
    ScriptAtom number(double value)
    {
        ScriptAtom atom;
        atom.setNumber(*player, value);
        atoms.push_back(atom);
        return atom;
    }
    static ScriptAtom boolean(bool value)
    {
        ScriptAtom atom;
        atom.setBoolean(value);
        return atom;
    }
    // The command call "name" with the values after the responder.
    void command(NetStream& target, const char* name, std::vector<ScriptAtom> arguments)
    {
        std::vector<ScriptAtom> values(3);
        values[1] = text(name);
        values[2].setNull();
        values.insert(values.end(), arguments.begin(), arguments.end());
        NativeCallInfo call;
        call.m_player = player.get();
        call.m_argc = int32_t(values.size());
        call.m_argv = values.data();
        target.callCommand(&call, values.data(), call.m_argc);
    }
    static size_t sentCount(NetStream& target) { return test::takeSentText(*target.m_channels[2]).size(); }

    ScriptNetConnection* connection;
    test::ListArray unconnected;
    std::vector<std::unique_ptr<PeerStream>> streams;
    std::vector<ScriptAtom> atoms;
};

TEST_F(GroupStreamTest, APlayFromTheGroupStartsWhenTheGroupPlaysTheName)
{
    struct Case {
        const char* name;
        bool side;
        int answer;
        int values;  // 0: no value 3, 1: the name, 2: false, 3: a number
        std::vector<std::string> requests;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"the group plays the name", true, 0, 1, {"play 1 live"},
         {"NetStream.Play.Reset status Playing and resetting live", "NetStream.Play.Start status Started playing live"}},
        {"the group refuses the name", true, 1, 1, {"play 1 live"}, {"NetStream.Play.Failed error"}},
        {"false stops the group's play and starts nothing", true, 0, 2, {"play 1 (stop)"}, {}},
        {"a stop the group refuses fails", true, 1, 2, {"play 1 (stop)"}, {"NetStream.Play.Failed error"}},
        {"no name asks nothing", true, 0, 0, {}, {"NetStream.Play.Failed error"}},
        {"a number is no name", true, 0, 3, {}, {"NetStream.Play.Failed error"}},
        {"without a peer-to-peer side the play fails", false, 0, 1, {}, {"NetStream.Play.Failed error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        streams.clear();
        PeerStream& target = c.side ? stream() : stream("G:0101", makeConnection());
        if (c.side) {
            peer().m_requests.clear();
            peer().m_playAnswer = c.answer;
        }
        std::vector<ScriptAtom> values;
        if (c.values == 1)
            values.push_back(text("live"));
        else if (c.values == 2)
            values.push_back(boolean(false));
        else if (c.values == 3)
            values.push_back(number(3));
        command(target, "play", values);
        if (c.side) {
            EXPECT_EQ(peer().m_requests, c.requests);
        }
        EXPECT_EQ(target.m_texts, c.texts);
        EXPECT_EQ(target.m_mode, NetStream::kPlaying);
        EXPECT_EQ(sentCount(target), 0u) << "nothing goes to the server";
    }
}

TEST_F(GroupStreamTest, AGroupPlayStartsFromAnEmptyBufferKeepingTheUsersPause)
{
    for (const bool userPaused : {false, true}) {
        SCOPED_TRACE(userPaused ? "paused by the user" : "playing");
        streams.clear();
        PeerStream& target = stream();
        peer();
        // Already playing: the play is not fresh, so only the group's reset touches the
        // buffer.
        target.m_mode = NetStream::kPlaying;
        target.m_bufferTime = 2000;
        target.m_playback.m_bufferTime = 2000;
        target.m_playback.m_userPaused = userPaused ? 1 : 0;
        target.m_playback.m_pauseSent = 1;
        target.m_playback.enqueue(test::videoFrame(40, 1));
        ASSERT_EQ(target.m_playback.queueCount(1), 1);
        command(target, "play", {text("live")});
        EXPECT_EQ(target.m_playback.queueCount(1), userPaused ? 1 : 0)
            << "a full reset empties the queues; one keeping the position keeps them";
        EXPECT_EQ(target.m_playback.m_pauseSent, 0) << "no pause is waiting for an answer";
    }
}

TEST_F(GroupStreamTest, TheGroupPublishesAndUnpublishesTheName)
{
    PeerStream& target = stream();
    peer().m_publishAnswer = 0;
    std::vector<ScriptAtom> publish{text("live")};
    command(target, "publish", publish);
    EXPECT_EQ(peer().m_requests, (std::vector<std::string>{"publish 1 live"}));
    EXPECT_EQ(target.m_publishName, "/live");
    EXPECT_EQ(target.m_texts, (std::vector<std::string>{"NetStream.Publish.Start status live is now published."}));
    command(target, "publish", {boolean(false)});
    EXPECT_EQ(peer().m_requests, (std::vector<std::string>{"publish 1 live", "unpublish 1"}));
    EXPECT_EQ(target.m_publishName, "");
    EXPECT_EQ(target.m_texts.back(), "NetStream.Unpublish.Success status live is now unpublished.");
    EXPECT_EQ(sentCount(target), 0u) << "nothing goes to the server";

    // A group without the stream, or an empty name, is a bad name.
    struct Case {
        const char* name;
        const char* published;
        int answer;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"the group has no attachment for the stream", "live", 1, {"publish 2 live"}},
        {"an empty name asks nothing", "", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerStream& other = stream();
        peer().m_requests.clear();
        peer().m_publishAnswer = c.answer;
        command(other, "publish", {text(c.published)});
        EXPECT_EQ(peer().m_requests, c.requests);
        EXPECT_EQ(other.m_texts, (std::vector<std::string>{"NetStream.Publish.BadName error"}));
        EXPECT_EQ(other.m_publishName, "");
        EXPECT_EQ(other.m_mode, NetStream::kPublishing);
    }
}

TEST_F(GroupStreamTest, TheMulticastStatisticsComeFromTheGroupOfAGroupStream)
{
    PeerMulticastFigures figures;
    PeerStream& server = stream("");
    PeerStream& group = stream();
    EXPECT_FALSE(group.getMulticastInfo(figures)) << "no peer-to-peer side yet";
    PeerMulticastFigures filled;
    for (size_t i = 0; i < filled.size(); ++i)
        filled[i] = double(i + 1) * 1.5;
    peer().m_info = filled;
    EXPECT_FALSE(server.getMulticastInfo(figures)) << "a server stream plays no group stream";
    EXPECT_TRUE(peer().m_requests.empty()) << "and asks nothing";
    ASSERT_TRUE(group.getMulticastInfo(figures));
    EXPECT_EQ(figures, filled);
    peer().m_info.reset();
    figures.fill(9);
    EXPECT_FALSE(group.getMulticastInfo(figures)) << "the group reports no statistics";
    EXPECT_EQ(figures, PeerMulticastFigures{});
    EXPECT_EQ(peer().m_requests, (std::vector<std::string>{"multicastInfo 2", "multicastInfo 2"}));
}

TEST_F(GroupStreamTest, TheGroupsResetTellsTheScriptAndEmptiesThePlayback)
{
    PeerStream& target = stream();
    target.m_mode = NetStream::kPlaying;
    target.m_bufferTime = 2000;
    target.m_playback.m_bufferTime = 2000;
    target.m_playback.m_resumePending = 1;
    target.m_playback.enqueue(test::videoFrame(40, 1));
    target.onMulticastReset();
    EXPECT_EQ(target.m_texts, (std::vector<std::string>{"NetStream.MulticastStream.Reset status"}));
    EXPECT_EQ(target.m_playback.queueCount(1), 0);
    EXPECT_EQ(target.m_playback.m_resumePending, 0) << "as at the server's stream begin";
    EXPECT_EQ(target.m_mode, NetStream::kPlaying) << "the play goes on";
}

} // namespace
