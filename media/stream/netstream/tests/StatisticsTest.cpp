// The stream's statistics on a virtual clock: the rate record's rings and rates, the
// stream's byte and playback queries, the loss values, the playback buffer's wall clock
// and the quality-of-service line.
#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/RateRecord.h"
#include "media/stream/netstream/StreamStatistics.h"

#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/VirtualClock.h"
#include "net/rtmp/PeerTransport.h"
#include "player/display/VideoDecompressor.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vello;

namespace {

// One step of a record's history: a clock sample, a marker, a timed sample or a move
// of the clock.
struct Step {
    enum Kind { kAdd, kMarker, kTimed, kAdvance } kind;
    uint32_t value;
    uint32_t time = 0;
};

struct RateCase {
    const char* name;
    std::vector<Step> steps;
    std::function<double(const RateRecord&)> query;
    double expected;
};

double recent(const RateRecord& record)
{
    return record.recentRate();
}
double withoutPauses(const RateRecord& record)
{
    return record.rateExcludingPauses();
}
double media(const RateRecord& record)
{
    return record.mediaRate();
}
double average(const RateRecord& record)
{
    return record.averageRate();
}
double averageCount(const RateRecord& record)
{
    return record.averageCount();
}

std::vector<Step> timedRun(int count, uint32_t amount, uint32_t firstTime, uint32_t step)
{
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i)
        steps.push_back({Step::kTimed, amount, firstTime + uint32_t(i) * step});
    return steps;
}

TEST(RateRecordTest, RatesFollowTheirSamplesOnTheClock)
{
    const std::vector<RateCase> cases = {
        {"empty recent", {}, recent, 0},
        {"empty without pauses", {}, withoutPauses, 0},
        {"empty media", {}, media, 0},
        {"one instant, at once", {{Step::kAdd, 3'000}}, recent, 3'000},
        {"one instant, 999 ms on", {{Step::kAdd, 3'000}, {Step::kAdvance, 999}}, recent, 3'000},
        {"one instant, 1.5 s on", {{Step::kAdd, 3'000}, {Step::kAdvance, 1'500}}, recent, 2'000},
        {"one instant, 2 s on", {{Step::kAdd, 3'000}, {Step::kAdvance, 2'000}}, recent, 0},
        {"markers alone", {{Step::kMarker, 31}, {Step::kAdvance, 10}, {Step::kMarker, 32}}, recent, 0},
        {"pause of 500 ms left out",
         {{Step::kAdd, 1'000},
          {Step::kAdvance, 1'000},
          {Step::kMarker, 31},
          {Step::kAdvance, 500},
          {Step::kMarker, 32},
          {Step::kAdvance, 500},
          {Step::kAdd, 1'000}},
         withoutPauses,
         2'000.0 * 1'000 / 1'500},
        {"no pause: the whole span",
         {{Step::kAdd, 1'000}, {Step::kAdvance, 2'000}, {Step::kAdd, 1'000}},
         withoutPauses,
         1'000},
        {"one instant without pauses is the recent rate", {{Step::kAdd, 500}, {Step::kAdd, 500}}, withoutPauses,
         1'000},
        {"timed at one time: span of a second", timedRun(64, 10, 5'000, 0), media, 640},
        {"timed over 630 ms", timedRun(64, 10, 5'000, 10), media, 640.0 * 1'000 / 630},
        {"the 65th timed sample overwrites the first",
         [] {
             auto steps = timedRun(64, 10, 5'000, 10);
             steps.push_back({Step::kTimed, 74, 5'640});
             return steps;
         }(),
         media,
         (630.0 + 74) * 1'000 / 630},
        {"average over exactly a second", {{Step::kTimed, 1'000, 100}, {Step::kTimed, 1'000, 1'100}}, average, 0},
        {"average past a second", {{Step::kTimed, 1'000, 100}, {Step::kTimed, 1'001, 1'101}}, average, 1'999},
        {"count over exactly a second", {{Step::kTimed, 1, 100}, {Step::kTimed, 1, 1'100}}, averageCount, 0},
        {"count past a second",
         {{Step::kTimed, 1, 100}, {Step::kTimed, 1, 600}, {Step::kTimed, 1, 2'100}},
         averageCount,
         1.5},
    };
    for (const RateCase& c : cases) {
        test::VirtualClock clock;
        RateRecord record;
        record.init(nullptr);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::kAdd: record.add(step.value); break;
            case Step::kMarker: record.addMarker(int16_t(step.value)); break;
            case Step::kTimed: record.addTimed(step.value, step.time); break;
            case Step::kAdvance: clock.advance(step.value); break;
            }
        }
        EXPECT_DOUBLE_EQ(c.query(record), c.expected) << c.name;
    }
}

TEST(RateRecordTest, ClockSamplesWrapAndAPauseNeverTakesTheLastEntry)
{
    test::VirtualClock clock;
    RateRecord record;
    record.init(nullptr);
    for (int i = 1; i <= 127; ++i)
        record.add(uint32_t(i));
    EXPECT_EQ(record.entry(127).amount, 127u);
    record.add(128);
    EXPECT_EQ(record.entry(0).amount, 128u);
    record.add(129);
    EXPECT_EQ(record.entry(1).amount, 129u);
    EXPECT_EQ(record.counter(), 129u);

    RateRecord paused;
    paused.init(nullptr);
    for (int i = 1; i <= 126; ++i)
        paused.add(1);
    clock.advance(5);
    paused.addMarker(RateRecord::kPauseMarker);
    EXPECT_EQ(paused.counter(), 128u);
    EXPECT_EQ(paused.entry(127).marker, 0);
    EXPECT_EQ(paused.entry(127).amount, 0u);
    EXPECT_EQ(paused.entry(127).time, clock.now());
    EXPECT_EQ(paused.entry(0).marker, RateRecord::kPauseMarker);
    // A resume marker takes entry 127 like any sample.
    RateRecord resumed;
    resumed.init(nullptr);
    for (int i = 1; i <= 126; ++i)
        resumed.add(1);
    resumed.addMarker(RateRecord::kResumeMarker);
    EXPECT_EQ(resumed.entry(127).marker, RateRecord::kResumeMarker);

    record.reset();
    EXPECT_EQ(record.counter(), 0u);
    EXPECT_EQ(record.total(), 0);
    EXPECT_EQ(record.recentRate(), 0);
}

TEST(RateRecordTest, APauseWhoseResumeWrappedToTheRingsStartIsLeftOut)
{
    test::VirtualClock clock;
    RateRecord record;
    record.init(nullptr);
    // Samples 1..125, the pause as sample 126 (entry 126), 127 a byte sample, then the
    // resume as 128 (entry 0): the walk meets the resume first.
    for (int i = 1; i <= 125; ++i)
        record.add(8);
    clock.advance(1'000);
    record.addMarker(RateRecord::kPauseMarker);
    clock.advance(400);
    record.add(0);
    clock.advance(400);
    record.addMarker(RateRecord::kResumeMarker);
    clock.advance(200);
    record.add(1'000);
    // The last sample took entry 1 from the first: 1,992 bytes over 2 s, less the 800 ms
    // pause.
    EXPECT_DOUBLE_EQ(record.rateExcludingPauses(), 1'992.0 * 1'000 / 1'200);
}

class StatisticsTest : public test::StreamFixture {
protected:
    test::VirtualClock clock;
};

class FixedLossFlow : public PeerSendFlow {
public:
    bool isWritable() const override { return true; }
    double lossRatio() const override { return 0.125; }
};

TEST_F(StatisticsTest, ByteQueriesSplitByTheWholeTypeByte)
{
    test::RecordingStream stream(player.get(), nullptr, 0);
    for (int8_t type : {0, 8, 9, 18, 40, 41, 50, 20, -1})
        EXPECT_EQ(stream.byteCount(type), 0) << int(type);
    EXPECT_EQ(stream.bytesPerSecond(0), 0);
    EXPECT_EQ(stream.maxBytesPerSecond(), 0);
    EXPECT_EQ(stream.playbackBytesPerSecond(), 0);

    stream.addReceivedBytes(8, 100);
    stream.addReceivedBytes(0x28, 10);
    stream.addSentBytes(9, 200);
    stream.addReceivedBytes(0x29, 20);
    stream.addReceivedBytes(18, 300);
    stream.addReceivedBytes(20, 30);
    stream.onBufferEmpty();
    stream.onBufferReady();
    struct Expect {
        int8_t type;
        double count;
    };
    for (const Expect& e : std::vector<Expect>{
             {0, 660}, {8, 110}, {40, 110}, {9, 220}, {41, 220}, {18, 330}, {50, 330}, {20, 0}, {15, 0}}) {
        EXPECT_EQ(stream.byteCount(e.type), e.count) << int(e.type);
        EXPECT_EQ(stream.bytesPerSecond(e.type), e.count) << int(e.type);
    }
    clock.advance(2'000);
    EXPECT_EQ(stream.bytesPerSecond(0), 0);
    EXPECT_EQ(stream.byteCount(0), 660);

    stream.m_rates[NetStream::kVideoPlayback].addTimed(1'000, 0);
    stream.m_rates[NetStream::kAudioPlayback].addTimed(500, 0);
    stream.m_rates[NetStream::kAudioPlayback].addTimed(500, 500);
    EXPECT_DOUBLE_EQ(stream.playbackBytesPerSecond(), 1'000 + 2'000);

    // Closing starts the records over.
    stream.m_droppedFrames = 3;
    stream.setLossRate(8, 0.5);
    stream.closeStream();
    EXPECT_EQ(stream.byteCount(0), 0);
    EXPECT_EQ(stream.playbackBytesPerSecond(), 0);
    EXPECT_EQ(stream.droppedFrames(), 0);
    EXPECT_EQ(stream.lossRate(8), 0);
}

TEST_F(StatisticsTest, LossRatesComeFromTheFlowOrTheStoredValue)
{
    test::RecordingStream stream(player.get(), nullptr, 0);
    EXPECT_EQ(stream.lossRate(8), 0);
    EXPECT_EQ(stream.lossRate(9), 0);
    stream.setLossRate(8, 0.25);
    stream.setLossRate(9, 0.5);
    stream.setLossRate(18, 0.75);
    EXPECT_EQ(stream.lossRate(8), 0.25);
    EXPECT_EQ(stream.lossRate(9), 0.5);
    EXPECT_EQ(stream.lossRate(18), 0);
    EXPECT_EQ(stream.lossRate(0), 0);
    FixedLossFlow flow;
    stream.m_channels[1]->setPeerSendFlow(&flow);
    EXPECT_EQ(stream.lossRate(9), 0.125);
    EXPECT_EQ(stream.lossRate(8), 0.25);
    stream.m_channels[1]->setPeerSendFlow(nullptr);
    EXPECT_EQ(stream.srtt(), 0);
    PeerMulticastFigures figures;
    figures.fill(7);
    EXPECT_FALSE(stream.getMulticastInfo(figures)) << "no connection, no group";
    EXPECT_EQ(figures, PeerMulticastFigures{}) << "cleared all the same";
}

TEST_F(StatisticsTest, TheWallClockRunsFromItsStartAndStopsAtZero)
{
    test::RecordingStream stream(player.get(), nullptr, 0);
    PlaybackBuffer& buffer = stream.m_playback;
    buffer.stopWallClock();
    EXPECT_EQ(buffer.wallClock(), 0u);
    clock.advance(300);
    EXPECT_EQ(buffer.wallClock(), 0u);
    buffer.startWallClock(1'000);
    EXPECT_EQ(buffer.wallClock(), 1'000u);
    clock.advance(250);
    EXPECT_EQ(buffer.wallClock(), 1'250u);
    buffer.stopWallClock();
    EXPECT_EQ(buffer.wallClock(), 0u);

    // Audio alone, after an audio restart, starts it at the stream's clock start.
    stream.m_clockStart = 4'000;
    buffer.startWallClockForAudio();
    EXPECT_EQ(buffer.wallClock(), 0u);
    buffer.m_audioRestart = 1;
    media::QKMessage* audio = media::newQKMessage(0);
    audio->setType(8);
    buffer.enqueue(audio);
    buffer.startWallClockForAudio();
    EXPECT_EQ(buffer.wallClock(), 4'000u);
    EXPECT_FALSE(buffer.hasAudioClock());
}

TEST_F(StatisticsTest, QualityOfServiceLines)
{
    test::RecordingStream stream(player.get(), nullptr, 0);
    EXPECT_EQ(stream.qualityOfServiceLine(), "");
    stream.m_fpsMeterSum = 59.94;
    stream.m_fpsMeterSamples = 2;
    stream.m_droppedFrames = 4.7;
    EXPECT_EQ(stream.qualityOfServiceLine(), "encodedFPS=0.000000,droppedFrames=4,hardwareAccel=no\r\n");
    // 3 audio messages over 2 s of 640 bytes each: 1.5 a second, 960 bytes a second.
    for (uint32_t time : {0u, 1'000u, 2'000u})
        stream.m_rates[NetStream::kAudioPlayback].addTimed(640, time);
    EXPECT_EQ(stream.qualityOfServiceLine(),
              "encodedFPS=1.500000,droppedFrames=4,encodedAudioBitrate=7k,hardwareAccel=no\r\n");

    VideoDecompressor* const screen = VideoDecompressor::createForCodec(3, nullptr, player.get(), &stream);
    ASSERT_NE(screen, nullptr);
    screen->addRef();
    stream.m_videoDecoder = screen;
    for (uint32_t time : {0u, 500u, 1'000u, 1'500u, 2'000u})
        stream.m_rates[NetStream::kVideoPlayback].addTimed(25'600, time);
    EXPECT_EQ(stream.qualityOfServiceLine(),
              "encodedFPS=2.500000,renderingFPS=29.970000,droppedFrames=4,codec=homebrew,"
              "encodedVideoBitrate=500k,encodedAudioBitrate=7k,hardwareAccel=no\r\n");
    stream.closeStream();
    EXPECT_EQ(stream.m_videoDecoder, nullptr);
}

TEST(StreamStatisticsTextTest, CodecNamesAndRedactedUrls)
{
    struct Codec {
        int32_t profile, level;
        const char* text;
    };
    for (const Codec& c : std::vector<Codec>{
             {66, 11, "h264,h264_profile=66(Baseline),h264_level=11(level 1.b)"},
             {100, 11, "h264,h264_profile=100(High),h264_level=11(level 1.1)"},
             {77, 30, "h264,h264_profile=77(Main),h264_level=30(level 3)"},
             {88, 31, "h264,h264_profile=88(Extended),h264_level=31(level 3.1)"},
             {144, 52, "h264,h264_profile=144(High 444),h264_level=52(level 5.2)"},
             {1, 9, "h264,h264_profile=1(Invalid/Unknown),h264_level=9(level 0.9)"},
         })
        EXPECT_EQ(h264CodecName(c.profile, c.level), c.text);
    struct Url {
        const char* in;
        const char* out;
    };
    for (const Url& u : std::vector<Url>{
             {"rtmp://host/app", "rtmp://host/app"},
             {"rtmp://user@host/app", "rtmp://user@host/app"},
             {"rtmp://user:secret@host:1935/app", "rtmp://user@host:1935/app"},
             {"rtmp://host:1935/app/a@b:c", "rtmp://host:1935/app/a@b:c"},
             {"rtmp://u:p@w@host", "rtmp://u@host"},
             {"no scheme:x@y", "no scheme:x@y"},
             {"", ""},
         })
        EXPECT_EQ(redactUrlPassword(u.in), u.out) << u.in;
}

} // namespace
