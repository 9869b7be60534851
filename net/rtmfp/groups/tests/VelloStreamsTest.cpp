// The handles' multicast streams and server fill-in over scripted streams: publishing,
// playing that attaches, stalls and re-attaches, the settings and statistics, streams
// filed by name and told once, fragments by IP multicast, and the fill-in flows of a
// test server.
#include "net/rtmfp/groups/VelloStreams.h"

#include "net/rtmfp/groups/Fillin.h"
#include "net/rtmfp/groups/VelloGroups.h"
#include "net/rtmfp/groups/tests/GroupHarness.h"
#include "net/rtmfp/groups/tests/VelloHarness.h"
#include "net/rtmfp/util/VLU.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace RTMFP::test {
namespace {

using VelloStreamsTest = vello::test::ProcessHeapTest;

class ScriptedStream : public VelloStream {
public:
    explicit ScriptedStream(std::optional<std::string> name) : m_name(std::move(name)) {}
    const std::string* name() const override { return m_name ? &*m_name : nullptr; }
    VelloStreamSettings settings() const override { return m_settings; }
    void setSettings(const VelloStreamSettings& settings) override
    {
        m_settings = settings;
        m_settings.windowDuration = std::max<uint32_t>(settings.windowDuration, 40);
    }
    void counters(VelloStreamCounters* out) const override { *out = counts; }
    void setIdleTimeout(uint32_t ms) override { idleTimeout = ms; }
    void setIdleKeepalive(uint32_t ms, bool on) override
    {
        keepalive = ms;
        keepaliveOn = on;
    }
    bool start() override { return started = true; }
    void close() override { closed = true; }
    bool write(const uint8_t* bytes, uint32_t length) override
    {
        written.emplace_back(bytes, bytes + length);
        return true;
    }
    int fragmentIntake(const uint8_t* bytes, uint32_t length, uint64_t* next) override
    {
        intake.emplace_back(bytes, bytes + length);
        *next = nextSequence;
        return intakeResult;
    }
    void announceAvailable(uint64_t sequence) override { announced.push_back(sequence); }
    void setFillinDelay(uint32_t ms) override { fillinDelay = ms; }

    VelloStreamCounters counts;
    uint32_t idleTimeout = 1;
    uint32_t keepalive = 0;
    bool keepaliveOn = false;
    bool started = false;
    bool closed = false;
    std::vector<Bytes> written;
    std::vector<Bytes> intake;
    std::vector<uint64_t> announced;
    int intakeResult = 0;
    uint64_t nextSequence = 0;
    int64_t fillinDelay = -1;

private:
    std::optional<std::string> m_name;
    VelloStreamSettings m_settings;
};

// The group's streams: opening a receive stream files it with the manager as published.
// Every stream made is held until the source goes.
class ScriptedSource : public IVelloStreamSource {
public:
    ~ScriptedSource() override
    {
        for (ScriptedStream* stream : made)
            stream->release();
    }
    VelloStream* openReceiveStream(const std::string& name) override
    {
        ++opened;
        if (VelloStream* found = findReceiveStream(name))
            return found;
        return addReceive(name, true);
    }
    VelloStream* findReceiveStream(const std::string& name) override
    {
        auto found = receive.find(name);
        return found == receive.end() ? nullptr : found->second;
    }
    VelloStream* publishStream(const std::string& name) override
    {
        sent.push_back(make(name));
        return sent.back();
    }
    ScriptedStream* addReceive(const std::string& name, bool report)
    {
        ScriptedStream* const stream = make(name);
        receive[name] = stream;
        if (report && manager)
            manager->onStreamPublished(stream);
        return stream;
    }
    ScriptedStream* stream(const std::string& name) { return receive.at(name); }

    VelloGroupManager* manager = nullptr;
    std::map<std::string, ScriptedStream*> receive; // the latest of each name
    std::vector<ScriptedStream*> sent;
    std::vector<ScriptedStream*> made; // retained
    int opened = 0;

private:
    ScriptedStream* make(const std::string& name)
    {
        made.push_back(new ScriptedStream(name));
        return made.back();
    }
};

struct Bench {
    GroupNet net{0, 0};
    GroupMember* member = nullptr;
    VelloGroupsController* controller = nullptr;
    ScriptedSource source;
    std::vector<std::unique_ptr<VelloEvents>> events;
    std::vector<VelloGroup*> handles;

    Bench()
    {
        member = &net.add(9, nullptr, nullptr);
        controller = new VelloGroupsController(member->node->instance);
    }
    ~Bench()
    {
        for (VelloGroup* handle : handles)
            handle->release();
        controller->close();
        controller->release();
    }
    VelloGroup* join(const std::string& text)
    {
        events.push_back(std::make_unique<VelloEvents>());
        VelloGroup* handle = controller->joinGroup(text.c_str(), nullptr, events.back().get());
        if (!handle)
            return nullptr;
        handles.push_back(handle);
        handle->manager()->setStreamSource(&source);
        source.manager = handle->manager();
        net.loop.runFor(1);
        return handle;
    }
};

// Multicast and routing.
std::string multicastText()
{
    return "G:" + specifierOption(1) + specifierOption(0);
}

void message(VelloGroupManager* manager, VelloStream* stream, const std::string& text, uint64_t first = 1,
             uint32_t count = 1)
{
    manager->onStreamMessage(stream, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), first,
                             count);
}

TEST_F(VelloStreamsTest, PublishingStartsAStreamWithTheHandlesSettings)
{
    Bench bench;
    VelloGroup* const handle = bench.join(multicastText());
    VelloGroup* const viewer = bench.join(multicastText() + "00" + specifierOption(23, {1}));
    ASSERT_TRUE(handle && viewer);
    handle->setWindowDuration(10);
    ASSERT_TRUE(handle->publish("live"));
    ASSERT_EQ(bench.source.sent.size(), 1u);
    ScriptedStream* const stream = bench.source.sent[0];
    EXPECT_EQ(*stream->name(), "live");
    EXPECT_TRUE(stream->started);
    EXPECT_EQ(stream->idleTimeout, 300000u);
    EXPECT_EQ(stream->keepalive, 60000u);
    EXPECT_TRUE(stream->keepaliveOn);
    EXPECT_EQ(handle->windowDuration(), 10u) << "the handle keeps the value as given";
    EXPECT_EQ(stream->settings().windowDuration, 40u) << "the stream keeps at least 40 ms";
    handle->setFetchPeriod(700);
    EXPECT_EQ(stream->settings().fetchPeriod, 700u);
    handle->writeStreamMessage(reinterpret_cast<const uint8_t*>("abc"), 3);
    EXPECT_EQ(stream->written.size(), 1u);

    stream->counts.sendDataRate = 5;
    stream->counts.sendControlRate = 6;
    stream->counts.bytesPushedToPeers = 7;
    stream->counts.fragmentsRequestedFromPeers = 8;
    VelloMulticastInfo info;
    ASSERT_TRUE(handle->multicastInfo(&info));
    EXPECT_EQ(info.sendDataBytesPerSecond, 5);
    EXPECT_EQ(info.sendControlBytesPerSecond, 6);
    EXPECT_EQ(info.bytesPushedToPeers, 7u);
    EXPECT_EQ(info.fragmentsRequestedFromPeers, 8u);
    EXPECT_EQ(info.bytesReceivedFromServer, 0u);

    // Playing stops publishing; the handle without the publish right gets nothing.
    EXPECT_TRUE(handle->play("other"));
    EXPECT_TRUE(stream->closed);
    EXPECT_EQ(handle->publishStream(), nullptr);
    EXPECT_FALSE(handle->publish(nullptr));
    const std::string guarded = "G:" + specifierOption(1) + specifierOption(5, Bytes(32, 1));
    VelloGroup* const locked = bench.join(guarded);
    ASSERT_NE(locked, nullptr);
    EXPECT_FALSE(locked->publish("live"));
    EXPECT_EQ(bench.source.sent.size(), 1u);
}

TEST_F(VelloStreamsTest, APlayerAttachesStallsAndComesBackWithoutAReset)
{
    Bench bench;
    VelloGroup* const player = bench.join(multicastText());
    ASSERT_NE(player, nullptr);
    VelloGroupManager* const manager = player->manager();
    VelloEvents& log = *bench.events[0];
    ASSERT_TRUE(player->play("tv"));
    ScriptedStream* const first = bench.source.addReceive("tv", true);
    EXPECT_EQ(log.count("publish tv"), 1u);
    VelloStreamSettings settings;
    settings.windowDuration = 3000;
    settings.pushNeighborLimit = 2;
    first->setSettings(settings);
    message(manager, first, "m1");
    message(manager, first, "m2");
    EXPECT_EQ(player->playStream(), first);
    EXPECT_EQ(player->windowDuration(), 3000u) << "the getters show the stream's values";
    EXPECT_EQ(player->pushNeighborLimit(), 2u);
    const std::vector<std::string> expected = {"publish tv", "reset", "message m1", "message m2"};
    EXPECT_EQ(log.log, expected);

    // Silent for the window and five seconds: out of the stream's set, waiting again.
    bench.net.loop.runFor(7900);
    EXPECT_TRUE(manager->isAttached(first, player));
    bench.net.loop.runFor(200);
    EXPECT_FALSE(manager->isAttached(first, player));
    EXPECT_TRUE(manager->isWaiting(player));
    message(manager, first, "m3");
    EXPECT_EQ(log.log.back(), "message m3");
    EXPECT_EQ(log.count("reset"), 1u) << "the same stream comes back without a reset";
    EXPECT_TRUE(manager->isAttached(first, player));

    // A new stream of the name, once the old one closed, is preceded by a reset; the
    // name was told once while it stayed.
    ScriptedStream* const second = bench.source.addReceive("tv", false);
    manager->onStreamPublished(second);
    EXPECT_EQ(log.count("publish tv"), 1u);
    manager->onStreamClosed(first);
    EXPECT_EQ(log.count("unpublish tv"), 0u) << "another stream of the name remains";
    EXPECT_TRUE(manager->isWaiting(player));
    message(manager, second, "n1");
    EXPECT_EQ(log.count("reset"), 2u);
    EXPECT_EQ(log.log.back(), "message n1");
    manager->onStreamClosed(second);
    EXPECT_EQ(log.log.back(), "unpublish tv");
    EXPECT_EQ(manager->receiveStreamCount(), 0u);
}

TEST_F(VelloStreamsTest, ANewHandleLearnsTheNamedStreamsOnceAtSynchronisation)
{
    Bench bench;
    VelloGroup* const first = bench.join(multicastText());
    ASSERT_NE(first, nullptr);
    bench.source.addReceive("a", true);
    bench.source.addReceive("b", true);
    VelloGroup* const late = bench.join(multicastText());
    ASSERT_EQ(late->manager(), first->manager());
    const std::vector<std::string> expected = {"publish a", "publish b"};
    EXPECT_EQ(bench.events[1]->log, expected);
    EXPECT_EQ(bench.events[0]->log, expected);
    // A stream without a name, or in a group without multicast, is closed at once.
    auto* unnamed = new ScriptedStream(std::nullopt);
    first->manager()->onStreamPublished(unnamed);
    EXPECT_TRUE(unnamed->closed);
    unnamed->release();
    VelloGroup* const plain = bench.join("G:" + specifierOption(0));
    auto* named = new ScriptedStream(std::string("c"));
    plain->manager()->onStreamPublished(named);
    EXPECT_TRUE(named->closed);
    named->release();
    EXPECT_EQ(plain->manager()->receiveStreamCount(), 0u);
}

TEST_F(VelloStreamsTest, SpecifierStreamNamesOpenForGood)
{
    Bench bench;
    const std::string text = multicastText() + specifierOption(33, {'x'}) + specifierOption(33, {'y'});
    bench.events.push_back(std::make_unique<VelloEvents>());
    VelloGroup* const handle = bench.controller->joinGroup(text.c_str(), nullptr, bench.events.back().get());
    ASSERT_NE(handle, nullptr);
    bench.handles.push_back(handle);
    handle->manager()->setStreamSource(&bench.source);
    bench.source.manager = handle->manager();
    EXPECT_EQ(handle->manager()->pendingStreamNames(), 2u);
    bench.net.loop.runFor(1);
    EXPECT_EQ(handle->manager()->pendingStreamNames(), 0u);
    EXPECT_EQ(bench.source.stream("x")->idleTimeout, 0u);
    EXPECT_EQ(bench.source.stream("y")->idleTimeout, 0u);
    EXPECT_EQ(handle->manager()->receiveStreamCount(), 2u);
}

TEST_F(VelloStreamsTest, FragmentsByIpMulticastFeedTheStreamAndItsCounts)
{
    Bench bench;
    const std::string text = "G:" + specifierOption(1) + "00" +
                             specifierOption(10, {239, 0, 0, 3, 0x13, 0x88});
    VelloGroup* const handle = bench.join(text);
    ASSERT_NE(handle, nullptr);
    VelloGroupManager* const manager = handle->manager();
    ScriptedStream* const stream = bench.source.addReceive("s", true);
    ASSERT_TRUE(handle->play("s"));
    message(manager, stream, "first");
    const auto datagram = [&](const std::vector<std::pair<uint64_t, Bytes>>& options) {
        RTMFPUtil::Data plain;
        for (const auto& [type, value] : options)
            EXPECT_TRUE(RTMFPUtil::appendOption(type, value.data(), uint32_t(value.size()), &plain));
        std::vector<uint8_t> out;
        EXPECT_TRUE(manager->sealDatagram(plain.bytes(), plain.length(), &out));
        return out;
    };
    RTMFPUtil::Sockaddr from;
    vello::test::RtmfpLoopback::loopbackAddress(from, 4000);
    const std::vector<uint8_t> fragments =
        datagram({{kNativeFragment, Bytes(100, 1)}, {kNativeStreamName, {'s'}}, {kNativeFragment, Bytes(50, 2)}});
    manager->receiveDatagram(fragments.data(), uint32_t(fragments.size()), &from);
    ASSERT_EQ(stream->intake.size(), 2u);
    EXPECT_EQ(stream->intake[0].size(), 100u);
    VelloMulticastInfo info;
    ASSERT_TRUE(handle->multicastInfo(&info));
    EXPECT_EQ(info.bytesReceivedFromIPMulticast, 150u);
    EXPECT_EQ(info.fragmentsReceivedFromIPMulticast, 2u);
    // Fragments of an unknown stream, or without a name, are dropped.
    const std::vector<uint8_t> unknown = datagram({{kNativeStreamName, {'q'}}, {kNativeFragment, Bytes(9, 3)}});
    manager->receiveDatagram(unknown.data(), uint32_t(unknown.size()), &from);
    const std::vector<uint8_t> nameless = datagram({{kNativeFragment, Bytes(9, 3)}});
    manager->receiveDatagram(nameless.data(), uint32_t(nameless.size()), &from);
    EXPECT_EQ(stream->intake.size(), 2u);

    // Stream names open receive streams until sixteen are counted.
    for (int k = 0; k < 20; ++k) {
        const std::vector<uint8_t> named = datagram({{kNativeStreamAvailable, {uint8_t('A' + k)}}});
        manager->receiveDatagram(named.data(), uint32_t(named.size()), &from);
    }
    EXPECT_EQ(manager->receiveStreamCount(), 16u);
}

// Fill-in through the test server: the server's kind-4 flow on the member's server
// channel names a stream; fragments, holdings and report requests follow.
struct FillinBench {
    GroupNet net{0, 0};
    std::unique_ptr<TestGroupServer> server;
    ScriptedSource source;
    VelloEvents events;
    VelloGroup* handle = nullptr;
    VelloGroupManager* manager = nullptr;

    FillinBench()
    {
        server = std::make_unique<TestGroupServer>(net);
        TestGroupServer::Client& client = server->addClient(300);
        const std::string text = "G:" + specifierOption(1) + specifierOption(12);
        handle = client.controller->joinGroup(text.c_str(), nullptr, &events);
        EXPECT_NE(handle, nullptr);
        manager = handle->manager();
        manager->setStreamSource(&source);
        source.manager = manager;
        net.loop.runFor(1000);
    }
    ~FillinBench()
    {
        RTMFPUtil::releaseNullable(handle);
        server.reset();
    }
    SendFlow* fillin(const std::string& name)
    {
        SendFlow* flow = server->openBack(0, kVelloFlowFillin, Bytes(name.begin(), name.end()));
        net.loop.runFor(1000);
        return flow;
    }
    void send(SendFlow* flow, const Bytes& bytes)
    {
        flow->write(bytes.data(), uint32_t(bytes.size()), nullptr);
        net.loop.runFor(1000);
    }
};

// The options of a report: type to value.
std::vector<std::pair<uint64_t, uint64_t>> reportOptions(const Bytes& report)
{
    std::vector<std::pair<uint64_t, uint64_t>> out;
    const uint8_t* at = report.data() + 1;
    const uint8_t* const end = report.data() + report.size();
    while (at < end) {
        uint32_t length = 0;
        at += RTMFPUtil::readLength(at, &length, end);
        uint64_t type = 0;
        uint64_t value = 0;
        const size_t typeSize = RTMFPUtil::readVLU(at, &type, at + length);
        RTMFPUtil::readVLU(at + typeSize, &value, at + length);
        out.emplace_back(type, value);
        at += length;
    }
    return out;
}

TEST_F(VelloStreamsTest, AServerFillsInAStreamAndHearsItsStatistics)
{
    FillinBench bench;
    ASSERT_NE(bench.manager, nullptr);
    SendFlow* const flow = bench.fillin("s");
    ASSERT_NE(flow, nullptr);
    ScriptedStream* const stream = bench.source.stream("s");
    FillinState* const state = bench.manager->fillinState(stream);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(stream->fillinDelay, 2000);
    EXPECT_EQ(bench.manager->pendingFillinFlows(), 0u);

    // A second flow for the same stream is closed.
    SendFlow* const again = bench.fillin("s");
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->isOpen());
    EXPECT_TRUE(flow->isOpen());

    // An accepted fragment counts; a useless one is answered with 0x2d on a new kind-3 flow.
    bench.send(flow, {0x20, 9, 9, 9});
    EXPECT_EQ(state->fillinFragments(), 1u);
    EXPECT_EQ(state->fillinBytes(), 3u);
    EXPECT_EQ(state->sendFlow(), nullptr);
    stream->intakeResult = 1;
    stream->nextSequence = 77;
    bench.send(flow, {0x20, 1});
    ASSERT_NE(state->sendFlow(), nullptr);
    std::vector<Bytes> back = bench.server->messagesOfKind(kVelloFlowFillinReport);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], Bytes({0x2d, 77}));
    bench.send(flow, {0x22, 0x85, 0x00});
    ASSERT_EQ(stream->announced.size(), 1u);
    EXPECT_EQ(stream->announced[0], 640u);

    // Delivered messages raise the highest sequence number: 3 fragments from 10 end at 12.
    message(bench.manager, stream, "abc", 10, 3);
    EXPECT_EQ(state->highestDelivered(), 12u);
    EXPECT_EQ(state->deliveredFragments(), 3u);

    // A report request: the native counts first, as the stream has them.
    stream->counts.fragmentsPushedToPeers = 4;
    bench.send(flow, {0x25});
    back = bench.server->messagesOfKind(kVelloFlowFillinReport);
    ASSERT_EQ(back.size(), 2u);
    ASSERT_EQ(back[1][0], 0x25);
    const auto options = reportOptions(back[1]);
    ASSERT_EQ(options.size(), 15u);
    EXPECT_EQ(options[0].first, 13u);
    EXPECT_EQ(options[1].first, 14u);
    EXPECT_EQ(options[2], std::make_pair(uint64_t(0), uint64_t(12)));
    EXPECT_EQ(options[5], std::make_pair(uint64_t(3), uint64_t(1)));
    EXPECT_EQ(options[7], std::make_pair(uint64_t(5), uint64_t(4)));

    // The statistics record counts what came from the server.
    ASSERT_TRUE(bench.handle->play("s"));
    message(bench.manager, stream, "x", 13, 1);
    VelloMulticastInfo info;
    ASSERT_TRUE(bench.handle->multicastInfo(&info));
    EXPECT_EQ(info.bytesReceivedFromServer, 3u);
    EXPECT_EQ(info.fragmentsReceivedFromServer, 1u);

    // Closing the fill-in flow ends the state with a final report.
    flow->close();
    bench.net.loop.runFor(2000);
    EXPECT_EQ(bench.manager->fillinState(stream), nullptr);
    EXPECT_EQ(bench.server->messagesOfKind(kVelloFlowFillinReport).size(), 3u);
}

TEST_F(VelloStreamsTest, WithoutNativeCountsTheReportLeavesThemOutAndAFailedRequestStopsAsking)
{
    FillinBench bench;
    ASSERT_NE(bench.manager, nullptr);
    // A stream the group has but never reported published: no native counts.
    ScriptedStream* const stream = bench.source.addReceive("quiet", false);
    SendFlow* const flow = bench.fillin("quiet");
    ASSERT_NE(flow, nullptr);
    ASSERT_NE(bench.manager->fillinState(stream), nullptr);
    bench.send(flow, {0x25});
    const std::vector<Bytes> back = bench.server->messagesOfKind(kVelloFlowFillinReport);
    ASSERT_EQ(back.size(), 1u);
    const auto options = reportOptions(back[0]);
    ASSERT_EQ(options.size(), 13u);
    EXPECT_EQ(options[0].first, 0u);

    // A request goes out; once the report flow is gone, a request fails and asking stops.
    bench.manager->onFillinRequest(stream, 5);
    bench.net.loop.runFor(1000);
    EXPECT_EQ(bench.server->messagesOfKind(kVelloFlowFillinReport).back(), Bytes({0x2b, 5}));
    EXPECT_EQ(stream->fillinDelay, 2000);
    bench.manager->fillinState(stream)->sendFlow()->close();
    bench.manager->onFillinRequest(stream, 6);
    EXPECT_EQ(stream->fillinDelay, 0);

    // A flow naming no stream the group can open is closed.
    bench.source.manager = nullptr;
    bench.manager->setStreamSource(nullptr);
    SendFlow* const nameless = bench.fillin("none");
    ASSERT_NE(nameless, nullptr);
    EXPECT_FALSE(nameless->isOpen());
}

} // namespace
} // namespace RTMFP::test
