// The played history: what is kept, the trim by key frames and by time, the saved
// headers, the rewind of its video in front of the queue, and the targets of steps.
#include "media/stream/netstream/tests/SeekFixture.h"

#include <functional>

using namespace vello;
using namespace vello::test;

namespace {

class PlaybackHistoryTest : public SeekFixture {
public:
    void fresh()
    {
        buffer.reset(false, false);
        buffer.m_pauseSent = 0;
        buffer.m_waitKeyFrame = 0;
        buffer.m_shownTime = -1;
        buffer.m_stepTarget = -1;
        stream->m_backBufferTime = 3'000;
    }
};

TEST_F(PlaybackHistoryTest, KeepingTrimmingAndSaving)
{
    struct Case {
        const char* name;
        std::function<void(PlaybackHistoryTest&)> run;
        Lines audio;
        Lines video;
        Lines data;
        const char* savedAudio;
        const char* savedVideo;
    };
    const std::vector<Case> cases = {
        {"key frames every 2,000 ms: a key frame at 10,000 trims to the one of 6,000",
         [](PlaybackHistoryTest& t) {
             for (uint32_t time = 0; time < 10'000; time += 1'000) {
                 t.played({sparkFrame(time, time % 2'000 == 0), mp3Audio(time)});
             }
             t.played({sparkFrame(10'000, true)});
         },
         {"a6000", "a7000", "a8000", "a9000"},
         {"k6000", "i7000", "k8000", "i9000", "k10000"},
         {},
         nullptr,
         nullptr},
        {"the AVC header before the cut is saved",
         [](PlaybackHistoryTest& t) {
             t.played({avcHeader(0), avcFrame(0, true), avcFrame(2'000, true), avcHeader(3'900),
                       avcFrame(4'000, true), avcFrame(8'000, true)});
         },
         {},
         {"k4000", "k8000"},
         {},
         nullptr,
         "h3900"},
        {"a repeat of the tail, and an older message, are not kept",
         [](PlaybackHistoryTest& t) {
             t.played({sparkFrame(100, true), sparkFrame(100, true), sparkFrame(50, false),
                       streamMessage(9, 100, {0x22, 1, 0, 0})});
         },
         {},
         {"k100", "i100"},
         {},
         nullptr,
         nullptr},
        {"replay command frames, ends of sequence and retimed headers are not kept",
         [](PlaybackHistoryTest& t) {
             media::QKMessage* header = avcHeader(500);
             header->setOption1(400);
             media::QKMessage* empty = streamMessage(8, 600);
             empty->setOption1(0);
             t.played({seekframes::newCommandFrame(2, 100, nullptr), seekframes::newCommandFrame(3, 100, nullptr),
                       streamMessage(9, 200, {0x17, 0x02, 0, 0, 0, 0}), header, empty, mp3Audio(700)});
         },
         {"a700"},
         {},
         {},
         nullptr,
         nullptr},
        {"a copy takes the own time and the saved composition offset",
         [](PlaybackHistoryTest& t) {
             media::QKMessage* frame = avcFrame(900, true, -100);
             frame->setOption1(800);
             frame->setOption2(40);
             t.played({frame});
             const media::QKMessage* kept = t.buffer.m_historyTails[1];
             ASSERT_NE(kept, nullptr);
             EXPECT_EQ(seekframes::signed24(seekframes::compositionField(*kept)), 40);
             EXPECT_EQ(kept->option2(), -1);
         },
         {},
         {"k800"},
         {},
         nullptr,
         nullptr},
        {"audio alone trims by time and saves the AAC headers, the newer replacing",
         [](PlaybackHistoryTest& t) {
             t.played({aacHeader(0)});
             for (uint32_t time = 500; time <= 4'500; time += 500)
                 t.played({aacFrame(time)});
             EXPECT_STREQ(t.buffer.m_savedAudioHeader ? describe(*t.buffer.m_savedAudioHeader).c_str() : "",
                          "a0");
             t.played({aacHeader(5'000)});
             for (uint32_t time = 5'500; time <= 9'000; time += 500)
                 t.played({aacFrame(time)});
         },
         {"a5500", "a6000", "a6500", "a7000", "a7500", "a8000", "a8500", "a9000"},
         {},
         {},
         "a5000",
         nullptr},
        {"with the flag set the audio is not trimmed",
         [](PlaybackHistoryTest& t) {
             for (uint32_t time = 0; time <= 8'000; time += 4'000) {
                 media::QKMessage* audio = mp3Audio(time);
                 t.buffer.keepHistory(audio, true);
                 media::releaseQKMessage(audio);
             }
         },
         {"a0", "a4000", "a8000"},
         {},
         {},
         nullptr,
         nullptr},
    };
    for (const Case& c : cases) {
        fresh();
        c.run(*this);
        EXPECT_EQ(history(0), c.audio) << c.name;
        EXPECT_EQ(history(1), c.video) << c.name;
        EXPECT_EQ(history(2), c.data) << c.name;
        EXPECT_EQ(buffer.m_savedAudioHeader ? describe(*buffer.m_savedAudioHeader) : "",
                  c.savedAudio ? c.savedAudio : "")
            << c.name;
        EXPECT_EQ(buffer.m_savedVideoHeader ? describe(*buffer.m_savedVideoHeader) : "",
                  c.savedVideo ? c.savedVideo : "")
            << c.name;
        expectHistoryLinked();
    }
}

TEST_F(PlaybackHistoryTest, TheMeasuresAndTheStartOfTheHistory)
{
    EXPECT_EQ(buffer.historySpan(), 0);
    EXPECT_EQ(buffer.historyStart(), nullptr);
    played({mp3Audio(1'000)});
    EXPECT_EQ(buffer.historySpan(), 1);
    ASSERT_NE(buffer.historyStart(), nullptr);
    EXPECT_EQ(buffer.historyStart()->timestamp(), 1'000u);
    played({sparkFrame(1'500, true), mp3Audio(2'500)});
    EXPECT_EQ(buffer.historySpan(), 1'500);
    EXPECT_EQ(stream->historySpan(), 1'500);
    EXPECT_EQ(buffer.historyStart()->timestamp(), 1'500u) << "the video begins it";
    stream->setInBufferSeek(false);
    EXPECT_EQ(stream->historySpan(), 0) << "not in use";
    EXPECT_EQ(buffer.historyStart(), nullptr);
    media::QKMessage* const late = mp3Audio(3'000);
    stream->keepAudioHistory(late, false);
    media::releaseQKMessage(late);
    EXPECT_EQ(history(0), (Lines{"a1000", "a2500"})) << "a history not in use keeps nothing new";
    buffer.reset(false, false);
    EXPECT_TRUE(history(0).empty());
    EXPECT_TRUE(history(1).empty());
}

TEST_F(PlaybackHistoryTest, RewindingIntoTheHistory)
{
    struct Case {
        const char* name;
        std::function<void(PlaybackHistoryTest&)> setup;
        bool answer;
        Lines queue;
        Lines history;
        std::vector<int32_t> compositions;
    };
    const std::vector<Case> cases = {
        {"landing on an inter frame replays from the last key frame",
         [](PlaybackHistoryTest& t) {
             t.played({avcHeader(0), avcFrame(100, true, 10), avcFrame(133, false, 20), avcFrame(166, false, 30)});
             t.queued({avcFrame(200, false), avcFrame(233, false), avcFrame(266, false)});
         },
         true,
         {"c2200(was 200)", "h200(was 0)", "k200(was 100)", "i200(was 133)", "i200(was 166)", "c3200", "i200", "i233",
          "i266"},
         {"h0"},
         {0, 0, 10 - 100, 20 - 67, 30 - 34, 0, 0, 0, 0}},
        {"a queue that begins with a key frame keeps its head and the history",
         [](PlaybackHistoryTest& t) {
             t.played({avcHeader(0), avcFrame(100, true), avcFrame(133, false)});
             t.queued({avcFrame(200, true), avcFrame(233, false)});
         },
         true,
         {"c2200(was 200)", "h200(was 0)", "c3200", "k200", "i233"},
         {"h0", "k100", "i133"},
         {}},
        {"without a key frame nothing is replayed",
         [](PlaybackHistoryTest& t) {
             t.played({avcFrame(100, false), avcFrame(133, false)});
             t.queued({avcFrame(200, false)});
         },
         false,
         {"i200"},
         {"i100", "i133"},
         {}},
        {"a server seek start at the end of the history goes back with it",
         [](PlaybackHistoryTest& t) {
             t.played({avcFrame(100, false), streamMessage(9, 120, {0x57, 0x00}), avcFrame(133, false)});
             t.queued({avcFrame(200, false)});
         },
         false,
         {"c0120", "i133", "i200"},
         {"i100"},
         {}},
        {"no AVC history: nothing",
         [](PlaybackHistoryTest& t) {
             t.played({sparkFrame(100, true)});
             t.queued({sparkFrame(200, false)});
         },
         false,
         {"i200"},
         {"k100"},
         {}},
    };
    for (const Case& c : cases) {
        fresh();
        c.setup(*this);
        buffer.m_rewindPending = 1;
        EXPECT_EQ(buffer.rewindIntoHistory(), c.answer) << c.name;
        EXPECT_EQ(queue(1), c.queue) << c.name;
        EXPECT_EQ(history(1), c.history) << c.name;
        if (c.answer) {
            EXPECT_EQ(buffer.m_rewindPending, 0) << c.name;
        }
        if (!c.compositions.empty()) {
            std::vector<int32_t> found;
            for (const media::QKMessage* m = buffer.head(1); m; m = m->link1())
                found.push_back(m->dataBytes() >= 5 && isAvcVideo(*m) && m->payload()[1] == 1
                                    ? seekframes::signed24(seekframes::compositionField(*m))
                                    : 0);
            EXPECT_EQ(found, c.compositions) << c.name;
        }
        int32_t units = 0;
        for (const media::QKMessage* m = buffer.head(1); m; m = m->link1())
            units += isAvcCodedUnit(*m) && !isAvcEndOfSequence(*m) ? 1 : 0;
        EXPECT_EQ(buffer.nalCount(), units) << c.name;
        expectHistoryLinked();
    }
}

TEST_F(PlaybackHistoryTest, StepTargets)
{
    struct Case {
        const char* name;
        std::function<void(PlaybackHistoryTest&)> setup;
        int32_t frames;
        int64_t answer;
        int32_t stepTarget;
    };
    const auto sparkQueue = [](PlaybackHistoryTest& t) {
        t.played({sparkFrame(0, true), sparkFrame(40, false), sparkFrame(80, false)});
        t.queued({sparkFrame(120, false), sparkFrame(160, false), sparkFrame(200, false)});
    };
    const auto avcQueue = [](PlaybackHistoryTest& t) {
        t.played({avcFrame(0, true), avcFrame(40, false), avcFrame(80, false)});
        t.queued({avcFrame(120, false), avcFrame(160, false), avcFrame(200, false), avcFrame(240, false)});
    };
    const std::vector<Case> cases = {
        {"1 with no frame shown", sparkQueue, 1, 120, 0},
        {"1 after a frame shown", [&](PlaybackHistoryTest& t) { sparkQueue(t); t.buffer.m_shownTime = 80; }, 1, 120,
         83},
        {"3 on non-AVC video", sparkQueue, 3, 200, -1},
        {"4 on non-AVC video runs out", sparkQueue, 4, -1, -1},
        {"3 on audio alone",
         [](PlaybackHistoryTest& t) { t.queued({mp3Audio(10), mp3Audio(20), mp3Audio(30), mp3Audio(40)}); }, 3, 30,
         -1},
        {"-1 on non-AVC video", sparkQueue, -1, 40, -1},
        {"-3 on non-AVC video runs out", sparkQueue, -3, -1, -1},
        {"-1 on audio alone", [](PlaybackHistoryTest& t) { t.played({mp3Audio(10), mp3Audio(20)}); }, -1, 20, -1},
        {"2 on AVC shown at the head",
         [&](PlaybackHistoryTest& t) { avcQueue(t); t.buffer.m_shownTime = 120; }, 2, 160, 195},
        {"-1 on AVC shown at the newest history frame",
         [&](PlaybackHistoryTest& t) { avcQueue(t); t.buffer.m_shownTime = 80; }, -1, 40, 35},
    };
    for (const Case& c : cases) {
        fresh();
        c.setup(*this);
        EXPECT_EQ(buffer.stepTarget(c.frames), c.answer) << c.name;
        EXPECT_EQ(buffer.m_stepTarget, c.stepTarget) << c.name;
    }
}

} // namespace
