// Microphone instances: the fan-out to publishing streams and timelines, the consumer
// weight that starts and stops capture, the per-frame events; the device list's
// re-enumeration and the lookup that gives a movie its microphone; and the older
// engine's native 2104 called through the engine's own call path.
#include "player/sound/MicrophoneInstance.h"

#include "player/host/CorePlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptServices.h"
#include "player/sound/MicrophoneManager.h"
#include "player/sound/tests/LiveAudioTestSupport.h"
#include "player/sound/tests/MicrophoneTestSupport.h"

#include "platform/MicrophoneList.h"
#include "testsupport/CollectorFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

// A player that plays live audio into a list and answers its own microphone manager.
class MicrophonePlayer final : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    struct Played {
        DisplayTimeline* timeline;
        const media::QKMessage* address;
        uint32_t streamId;
        uint32_t payloadLength;
        std::vector<uint8_t> tail;
    };
    int32_t playLiveAudio(DisplayTimeline* timeline, std::unique_ptr<media::QKMessage> message) override
    {
        const uint32_t length = message->payloadLength();
        const uint8_t* end = message->payload() + length;
        played.push_back({timeline, message.get(), message->streamId(), length,
                          std::vector<uint8_t>(end - std::min<uint32_t>(length, 20), end)});
        return 0;
    }
    void dropLiveAudio(DisplayTimeline* timeline) override { dropped.push_back(timeline); }
    CoreMicrophoneManager* microphoneInstances() override { return instances; }

    std::vector<Played> played;
    std::vector<DisplayTimeline*> dropped;
    CoreMicrophoneManager* instances = nullptr;
};

class TestStream final : public AudioPublishStream {
public:
    TestStream(uint32_t id, int32_t state)
        : m_id(id)
        , m_state(state)
    {
    }
    int32_t publishState() const override { return m_state; }
    uint32_t streamId() const override { return m_id; }
    void sendMessage(std::unique_ptr<media::QKMessage> message) override
    {
        addresses.push_back(message.get());
        ids.push_back(message->streamId());
        lengths.push_back(message->payloadLength());
    }
    void updatePublishTime() override { ++publishTimes; }
    void notePublishedAudio(int64_t timestamp) override { audioTimes.push_back(timestamp); }

    std::vector<const media::QKMessage*> addresses;
    std::vector<uint32_t> ids;
    std::vector<uint32_t> lengths;
    std::vector<int64_t> audioTimes;
    int publishTimes = 0;

private:
    uint32_t m_id;
    int32_t m_state;
};

class TestScriptObject final : public MicrophoneScriptLink {
public:
    bool hasSampleDataListener() override { return sampleDataListener; }
    void dispatchActivity(bool activating) override { activity.push_back(activating); }
    void dispatchSampleData(double position, const int16_t* samples, uint32_t count) override
    {
        positions.push_back(position);
        counts.push_back(count);
        if (count)
            firstSamples.push_back(samples[0]);
    }
    void dispatchCodecError() override { ++codecErrors; }

    bool sampleDataListener = false;
    std::vector<bool> activity;
    std::vector<double> positions;
    std::vector<uint32_t> counts;
    std::vector<int16_t> firstSamples;
    int codecErrors = 0;
};

std::unique_ptr<media::QKMessage> audioMessage(uint32_t dataSize)
{
    auto message = std::make_unique<media::QKMessage>(dataSize);
    message->setDataSize(dataSize);
    if (dataSize)
        message->payload()[0] = 0x52;
    return message;
}

class MicrophoneInstanceTest : public ovrik::test::CollectorTest {
protected:
    MicrophoneInstanceTest()
    {
        clock.advanceMs(5000);
        device.setCaptureInputs(&inputs);
        player->sound().m_microphoneManager = &devices;
        player->instances = &microphones;
    }
    ~MicrophoneInstanceTest() override { microphones.clear(); }

    ScriptThread* newTimeline()
    {
        return new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptThread(player.get());
    }

    livetest::HandClock clock;
    mictest::HandInputs inputs;
    MicrophoneDevice device{0, 50, false, nullptr};
    platform::NamedMicrophoneList list{{"Built-in"}};
    CTMicrophoneManager devices{nullptr, &list};
    std::unique_ptr<MicrophonePlayer> player = std::make_unique<MicrophonePlayer>(gc());
    CoreMicrophoneManager microphones{*player};
};

TEST_F(MicrophoneInstanceTest, PublishingStreamsGetTheMessageLastAndClonesBefore)
{
    struct Case {
        const char* what;
        std::vector<int32_t> states;
        // Which stream receives the message object itself (-1: none, released).
        int ownerStream;
        std::vector<size_t> received;
    };
    const Case cases[] = {
        {"one publishing stream", {1}, 0, {1}},
        {"two publishing streams", {1, 1}, 1, {1, 1}},
        {"a stream not publishing does not count", {1, 0}, 0, {1, 0}},
        {"none publishing", {0, 2}, -1, {0, 0}},
    };
    for (const Case& c : cases) {
        MicrophoneInstance instance(*player, &device);
        std::vector<std::unique_ptr<TestStream>> streams;
        for (size_t i = 0; i < c.states.size(); ++i) {
            streams.push_back(std::make_unique<TestStream>(uint32_t(7 + i), c.states[i]));
            instance.addStreamConsumer(streams.back().get(), nullptr);
        }
        instance.addStreamConsumer(streams[0].get(), nullptr);
        auto message = audioMessage(65);
        const media::QKMessage* original = message.get();
        instance.deliver(std::move(message), 1234);
        for (size_t i = 0; i < streams.size(); ++i) {
            const TestStream& stream = *streams[i];
            ASSERT_EQ(stream.addresses.size(), c.received[i]) << c.what << ", stream " << i;
            if (stream.addresses.empty())
                continue;
            EXPECT_EQ(stream.addresses[0] == original, int(i) == c.ownerStream) << c.what << ", stream " << i;
            EXPECT_EQ(stream.ids[0], 7 + i) << c.what;
            EXPECT_EQ(stream.lengths[0], 65u) << c.what << ": no transform without a script object";
            EXPECT_EQ(stream.audioTimes, (std::vector<int64_t>{1234})) << c.what;
            EXPECT_EQ(stream.publishTimes, 1) << c.what;
        }
        for (const auto& stream : streams)
            instance.removeStreamConsumer(stream.get());
    }
}

TEST_F(MicrophoneInstanceTest, TimelinesGetTheTransformAfterTheStreamsAndAnEmptyMessageRecordsMinusOne)
{
    MicrophoneInstance instance(*player, &device);
    TestScriptObject script;
    instance.setScriptObject(&script);
    instance.m_soundTransform.volume = 80;
    TestStream stream(9, AudioPublishStream::kPublishing);
    ScriptThread* first = newTimeline();
    ScriptThread* second = newTimeline();
    instance.addStreamConsumer(&stream, nullptr);
    instance.addAudioConsumer(first, nullptr, false);
    instance.addAudioConsumer(second, nullptr, false);
    instance.addAudioConsumer(first, nullptr, false);

    auto message = audioMessage(65);
    const media::QKMessage* original = message.get();
    instance.deliver(std::move(message), 40);
    ASSERT_EQ(stream.ids.size(), 1u);
    EXPECT_NE(stream.addresses[0], original) << "timelines follow: the stream gets a clone";
    EXPECT_EQ(stream.ids[0], 9u) << "a stream sends under its own id";
    ASSERT_EQ(player->played.size(), 2u) << "each timeline once";
    EXPECT_EQ(player->played[0].timeline, first);
    EXPECT_NE(player->played[0].address, original);
    EXPECT_EQ(player->played[1].timeline, second);
    EXPECT_EQ(player->played[1].address, original) << "the last timeline gets the message itself";
    const int32_t transform[5] = {80, 100, 0, 0, 100};
    for (const auto& played : player->played) {
        EXPECT_EQ(played.streamId, MicrophoneInstance::kTransformStreamId);
        EXPECT_EQ(played.payloadLength, 65u + 20u);
        ASSERT_EQ(played.tail.size(), 20u);
        EXPECT_EQ(std::memcmp(played.tail.data(), transform, 20), 0) << "the five percentages end the payload";
    }

    instance.deliver(audioMessage(0), 60);
    EXPECT_EQ(stream.audioTimes, (std::vector<int64_t>{40, -1})) << "an empty message ends speech";
    instance.deliver(nullptr, 80);
    EXPECT_EQ(stream.audioTimes.size(), 2u);

    instance.removeAudioConsumer(first);
    EXPECT_EQ(player->dropped, (std::vector<DisplayTimeline*>{first})) << "the timeline's speaker goes with it";
    instance.removeStreamConsumer(&stream);
    instance.removeAudioConsumer(second);
    instance.setScriptObject(nullptr);
}

TEST_F(MicrophoneInstanceTest, TheWeightCountsEachListUpToTwoAndTheOnlyConsumerGoingStopsCapture)
{
    MicrophoneInstance instance(*player, &device);
    EXPECT_EQ(instance.consumerWeight(), 0);
    EXPECT_FALSE(device.isCapturing());
    TestStream streams[3] = {{1, 1}, {2, 1}, {3, 1}};
    instance.addStreamConsumer(&streams[0], nullptr);
    EXPECT_EQ(instance.consumerWeight(), 1);
    EXPECT_TRUE(device.isCapturing()) << "a consumer starts the capture thread";
    instance.addStreamConsumer(&streams[1], nullptr);
    instance.addStreamConsumer(&streams[2], nullptr);
    EXPECT_EQ(instance.consumerWeight(), 2);
    ScriptThread* timeline = newTimeline();
    instance.addAudioConsumer(timeline, nullptr, false);
    EXPECT_EQ(instance.consumerWeight(), 3);
    instance.removeAudioConsumer(timeline);
    instance.removeStreamConsumer(&streams[1]);
    instance.removeStreamConsumer(&streams[2]);
    EXPECT_TRUE(device.isCapturing());
    instance.removeStreamConsumer(&streams[0]);
    EXPECT_FALSE(device.isCapturing()) << "the last consumer going stops the thread";
}

TEST_F(MicrophoneInstanceTest, EventsComeOncePerFrameWithSamplesCountedFromEnabling)
{
    auto* instance = new MicrophoneInstance(*player, &device);
    microphones.addInstance(instance);
    TestScriptObject script;
    instance->setScriptObject(&script);
    device.setSilenceLevel(50, 2000);
    script.sampleDataListener = true;
    instance->refreshConsumers(false);
    ASSERT_TRUE(mictest::waitFor([&] { return inputs.running(); }));
    const auto frame = [&](int16_t value) {
        const uint64_t before = device.framesCaptured();
        return inputs.push(std::vector<int16_t>(256, value)) && mictest::waitFor([&] { return device.framesCaptured() > before; });
    };
    ASSERT_TRUE(frame(100));
    microphones.serviceFrame();
    EXPECT_TRUE(script.positions.empty()) << "a silent frame brings no data";
    ASSERT_TRUE(frame(10'000));
    ASSERT_TRUE(mictest::waitFor([&] { return instance->activityPending(); }));
    microphones.serviceFrame();
    EXPECT_EQ(script.activity, (std::vector<bool>{true}));
    EXPECT_FALSE(instance->activityPending());
    ASSERT_EQ(script.positions.size(), 1u);
    EXPECT_EQ(script.positions[0], 256) << "the silent frame's samples advanced the position";
    EXPECT_EQ(script.counts[0], 256u);
    EXPECT_EQ(script.firstSamples[0], 10'000);
    microphones.serviceFrame();
    EXPECT_EQ(script.positions.size(), 1u) << "nothing new, no event";
    EXPECT_EQ(script.activity.size(), 1u);
    script.sampleDataListener = false;
    instance->refreshConsumers(false);
    EXPECT_FALSE(device.isCapturing());
    instance->setScriptObject(nullptr);
}

TEST_F(MicrophoneInstanceTest, WithoutAScriptObjectTheOlderObjectHearsOnActivity)
{
    MicrophoneInstance instance(*player, &device);
    // Static for the capture-less native; a repeated run starts it afresh.
    static std::vector<uintptr_t> heard;
    heard.clear();
    ScriptObject* const handler = makeNativeFunction(*player, [](Script2Host& owner, ScriptObject*, uintptr_t) {
        const NativeCallInfo* call = owner.scriptCalls().nativeCall();
        heard.push_back(call->m_argc == 1 ? call->m_argv[0].word() : 0);
    }, 0);
    ScriptAtom key;
    player->scriptNames().makeName(key, "onActivity");
    instance.avm1Object()->setMember(key, ScriptAtom::fromWord(uintptr_t(handler) | ScriptAtom::kObject));
    instance.dispatchActivity();
    EXPECT_TRUE(heard.empty()) << "nothing pending";
    instance.markActivityPending();
    instance.dispatchActivity();
    EXPECT_EQ(heard, (std::vector<uintptr_t>{ScriptAtom::kFalse})) << "one argument: not silent";
    EXPECT_FALSE(instance.activityPending());
    EXPECT_EQ(player->stack().count(), 0u) << "the result is popped";
}

} // namespace
} // namespace vello
