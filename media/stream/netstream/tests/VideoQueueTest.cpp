// The stream's queued video as its VP6 decoder reads it ahead: FLV bytes of our writer's
// pictures (tools/vp6write) appended to a stream with a buffer time, each picture taken
// from the buffer and decoded while the decode-ahead thread decodes the next one from the
// stream's queue; with the bytes arriving on another thread, across a reset that frees
// the queued messages, and the queue locks the stream enters and leaves.
#include "media/stream/netstream/NetStream.h"

#include "media/stream/containers/tests/FlvBuilder.h"
#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/StreamMessages.h"
#include "player/display/VP6VideoDecompressor.h"
#include "player/display/VideoFrames.h"
#include "tools/vp6write/Picture.h"

#include "memory/GCAutoEnter.h"
#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace vello;

namespace {

constexpr uint32_t kFrameMs = 40;

// A seeded stream of `count` pictures of 11 × 9 macroblocks: the payloads of FLV video
// tags (frame byte, cropping byte, VP6 data). Picture 10 is a key frame, as picture 0.
std::vector<media::testing::Bytes> vp6Payloads(int32_t count)
{
    vp6write::StreamWriter writer;
    vp6write::PlanKind kind;
    kind.columns = 11;
    kind.rows = 9;
    std::vector<media::testing::Bytes> payloads;
    for (int32_t i = 0; i < count; ++i) {
        const vp6write::PicturePlan plan = vp6write::seededPlan(3, i, kind);
        media::testing::Bytes payload{uint8_t((plan.header.keyFrame ? 1 : 2) << 4 | 4), 0};
        const std::vector<uint8_t> picture = writer.write(plan);
        payload.insert(payload.end(), picture.begin(), picture.end());
        payloads.push_back(std::move(payload));
    }
    return payloads;
}

// The FLV file of pictures `first` to `last - 1`, each at its own time.
media::testing::Bytes flvOf(const std::vector<media::testing::Bytes>& payloads, int32_t first, int32_t last)
{
    media::testing::FlvFile file(0x01);
    for (int32_t i = first; i < last; ++i)
        file.tag(9, uint32_t(i) * kFrameMs, payloads[size_t(i)]);
    return file.bytes;
}

std::vector<uint8_t> planesOf(const media::YuvFrame* frame)
{
    std::vector<uint8_t> out;
    if (!frame)
        return out;
    for (int32_t p = 0; p < 3; ++p) {
        const uint8_t* plane = p == 0 ? frame->y : p == 1 ? frame->u : frame->v;
        const int32_t stride = p ? frame->uvStride : frame->yStride;
        const int32_t w = p ? (frame->width + 1) / 2 : frame->width, h = p ? (frame->height + 1) / 2 : frame->height;
        for (int32_t r = 0; r < h; ++r)
            out.insert(out.end(), plane + ptrdiff_t(r) * stride, plane + ptrdiff_t(r) * stride + w);
    }
    return out;
}

class VideoQueueTest : public test::StreamFixture {
protected:
    VideoQueueTest()
        : entered(std::make_unique<Gelmo::GCAutoEnter>(gc.get()))
        , stream(std::make_unique<test::RecordingStream>(player.get(), nullptr, 0))
    {
        player->viewState().m_screenPixelWidth = 100;
        player->viewState().m_screenPixelHeight = 100;
        stream->applyBufferTime(3000, false);
        // Reset as a play resets it: no pause sent, so the stream takes messages.
        stream->m_playback.reset(false, false);
    }
    ~VideoQueueTest() override
    {
        for (SObject* node : nodes)
            node->setVideoDisplay(nullptr);
        stream.reset();
        for (SCharacter* record : characters)
            Gelmo::systemFree(record);
        entered.reset();
    }

    SObject* videoNode()
    {
        SCharacter* const record = allocCharacter(1, nullptr);
        characters.push_back(record);
        record->type = CharacterType::Video;
        record->area.video.codec = 4;
        record->bounds = {0, 2000, 0, 2000};
        auto* const node =
            new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        node->setCharacter(record);
        node->setVideoDisplay(new VideoFrames());
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
        nodes.push_back(node);
        return node;
    }

    // The stream's VP6 decoder, made as the stream's service makes it, on a device with
    // `processors` processors.
    VP6VideoDecompressor* decoderFor(NetStream* of, int32_t processors)
    {
        VideoDecompressor* const made = VideoDecompressor::createForCodec(4, videoNode(), player.get(), of);
        made->addRef();
        auto* const vp6 = static_cast<VP6VideoDecompressor*>(made);
        vp6->setProcessorCount(processors);
        return vp6;
    }

    // The pictures of `payloads` in the order given, decoded one by one without the
    // thread.
    std::vector<std::vector<uint8_t>> decodedInTurn(const std::vector<media::testing::Bytes>& payloads,
                                                    const std::vector<int32_t>& order)
    {
        VP6VideoDecompressor* const decoder = decoderFor(nullptr, 1);
        std::vector<std::vector<uint8_t>> pictures;
        for (int32_t i : order) {
            media::QKMessage* const message = test::streamMessage(9, uint32_t(i) * kFrameMs);
            message->append(payloads[size_t(i)].data(), uint32_t(payloads[size_t(i)].size()));
            EXPECT_TRUE(decoder->decodeMessage(nodes.back(), *message, true, false)) << i;
            pictures.push_back(planesOf(decoder->getFrame()));
            media::releaseQKMessage(message);
        }
        decoder->release();
        return pictures;
    }

    // The head of the stream's video queue, taken under the stream's queue lock as the
    // service takes it; null when nothing is queued.
    media::QKMessage* takeQueuedPicture()
    {
        stream->lockMessageQueue();
        media::QKMessage* const head = stream->m_playback.dropHead(1);
        stream->leaveActiveQueueLock();
        return head;
    }

    std::unique_ptr<Gelmo::GCAutoEnter> entered;
    std::unique_ptr<test::RecordingStream> stream;
    std::vector<SObject*> nodes;
    std::vector<SCharacter*> characters;
};

TEST_F(VideoQueueTest, TheDecoderOfAStreamReadsItsQueueThroughTheInstalledHook)
{
    const std::vector<media::testing::Bytes> payloads = vp6Payloads(24);
    const media::testing::Bytes bytes = flvOf(payloads, 0, 24);
    stream->m_byteStream.append(bytes.data(), uint32_t(bytes.size()));
    ASSERT_EQ(stream->m_playback.queueCount(1), 24) << "every tag queued as a video message";

    std::vector<int32_t> order;
    for (int32_t i = 0; i < 24; ++i)
        order.push_back(i);
    const std::vector<std::vector<uint8_t>> inTurn = decodedInTurn(payloads, order);

    VP6VideoDecompressor* const decoder = decoderFor(stream.get(), 2);
    int32_t decodedAhead = 0;
    for (int32_t i = 0; i < 24; ++i) {
        media::QKMessage* const message = takeQueuedPicture();
        ASSERT_NE(message, nullptr) << i;
        EXPECT_EQ(message->timestamp(), uint32_t(i) * kFrameMs);
        decodedAhead += decoder->picturePending();
        ASSERT_TRUE(decoder->decodeMessage(nodes.back(), *message, true, false)) << i;
        ASSERT_EQ(planesOf(decoder->getFrame()), inTurn[size_t(i)]) << "picture " << i;
        media::releaseQKMessage(message);
        // The picture after this one, and only when there is one, is with the thread.
        EXPECT_EQ(decoder->picturePending(), i < 23) << i;
    }
    EXPECT_EQ(decodedAhead, 23) << "every picture after the first came from the thread";
    EXPECT_TRUE(decoder->threadRunning());
    decoder->release();
}

TEST_F(VideoQueueTest, PicturesArrivingOnAnotherThreadAreDecodedAheadAsInTurn)
{
    const std::vector<media::testing::Bytes> payloads = vp6Payloads(30);
    std::vector<int32_t> order;
    for (int32_t i = 0; i < 30; ++i)
        order.push_back(i);
    const std::vector<std::vector<uint8_t>> inTurn = decodedInTurn(payloads, order);

    // The transport's side: the header, then one tag at a time.
    const media::testing::Bytes bytes = flvOf(payloads, 0, 30);
    std::atomic<bool> delivered{false};
    std::thread transport([&] {
        const size_t headerBytes = 13;
        stream->m_byteStream.append(bytes.data(), uint32_t(headerBytes));
        size_t at = headerBytes;
        while (at < bytes.size()) {
            const size_t tagBytes = 11 + (size_t(bytes[at + 1]) << 16 | size_t(bytes[at + 2]) << 8 | bytes[at + 3]) + 4;
            stream->m_byteStream.append(bytes.data() + at, uint32_t(tagBytes));
            at += tagBytes;
            std::this_thread::yield();
        }
        delivered = true;
    });

    VP6VideoDecompressor* const decoder = decoderFor(stream.get(), 2);
    int32_t taken = 0;
    while (taken < 30) {
        media::QKMessage* const message = takeQueuedPicture();
        if (!message) {
            ASSERT_FALSE(delivered.load() && stream->m_playback.queueCount(1) == 0 && taken < 30)
                << "a delivered picture went missing after " << taken;
            std::this_thread::yield();
            continue;
        }
        ASSERT_TRUE(decoder->decodeMessage(nodes.back(), *message, true, false)) << taken;
        ASSERT_EQ(planesOf(decoder->getFrame()), inTurn[size_t(taken)]) << "picture " << taken;
        media::releaseQKMessage(message);
        ++taken;
    }
    transport.join();
    decoder->release();
}

TEST_F(VideoQueueTest, AResetThatFreesThePendingMessageLeavesItsPictureUnused)
{
    // Pictures 0 to 5 queued; after picture 4 the stream is reset (its queued messages
    // freed, picture 5 with them) and starts again at a key frame: back at 0 or on at 10.
    const std::vector<media::testing::Bytes> payloads = vp6Payloads(14);
    struct Case {
        const char* name;
        int32_t restart;
    };
    for (const Case& c : {Case{"back to the first key frame", 0}, Case{"on to a later key frame", 10}}) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> order{0, 1, 2, 3, 4};
        for (int32_t i = c.restart; i < c.restart + 4; ++i)
            order.push_back(i);
        const std::vector<std::vector<uint8_t>> inTurn = decodedInTurn(payloads, order);

        stream->m_byteStream.reset(true);
        const media::testing::Bytes before = flvOf(payloads, 0, 6);
        stream->m_byteStream.append(before.data(), uint32_t(before.size()));
        VP6VideoDecompressor* const decoder = decoderFor(stream.get(), 2);
        size_t k = 0;
        for (; k < 5; ++k) {
            media::QKMessage* const message = takeQueuedPicture();
            ASSERT_NE(message, nullptr);
            ASSERT_TRUE(decoder->decodeMessage(nodes.back(), *message, true, false)) << k;
            media::releaseQKMessage(message);
        }
        ASSERT_TRUE(decoder->picturePending()) << "picture 5 with the thread";
        stream->applyBufferTime(3000, true);
        stream->m_playback.reset(false, false);
        EXPECT_EQ(stream->m_playback.queueCount(1), 0);
        stream->m_byteStream.reset(true);
        const media::testing::Bytes after = flvOf(payloads, c.restart, c.restart + 4);
        stream->m_byteStream.append(after.data(), uint32_t(after.size()));
        for (; k < order.size(); ++k) {
            media::QKMessage* const message = takeQueuedPicture();
            ASSERT_NE(message, nullptr) << k;
            ASSERT_TRUE(decoder->decodeMessage(nodes.back(), *message, true, false)) << k;
            ASSERT_EQ(planesOf(decoder->getFrame()), inTurn[k]) << "delivery " << k;
            media::releaseQKMessage(message);
        }
        decoder->release();
        stream->applyBufferTime(3000, true);
        stream->m_playback.reset(false, false);
    }
}

// Another thread that takes a section and leaves it at once; `took` tells when it got in.
struct LockProbe {
    explicit LockProbe(Gelmo::CriticalSection& section)
        : thread([this, &section] {
            Gelmo::CriticalSectionGuard guard(section);
            took = true;
        })
    {
    }
    ~LockProbe() { thread.join(); }
    std::atomic<bool> took{false};
    std::thread thread;
};

bool waitFor(const std::atomic<bool>& flag)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(VideoQueueTest, TheLeaveGivesBackTheLockTheEnterTook)
{
    struct Case {
        const char* name;
        uint32_t bufferTime;
        bool unbufferedActive;
        // The transport's next message arrives between the enter and the leave.
        bool activateUnbuffered;
        bool bufferHeld;
        bool unbufferedHeld;
    };
    const Case cases[] = {
        {"buffer time, nothing unbuffered", 3000, false, false, true, false},
        {"the unbuffered queue active", 3000, true, false, false, true},
        {"no buffer time, nothing unbuffered", 0, false, false, false, false},
        {"the unbuffered queue becomes active meanwhile", 3000, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stream->applyBufferTime(c.bufferTime, true);
        if (c.unbufferedActive)
            stream->queueUnbuffered(test::videoFrame(10));
        Gelmo::CriticalSection& buffer = stream->m_playback.lock();
        Gelmo::CriticalSection& unbuffered = stream->m_unbufferedQueue.lock();
        stream->lockMessageQueue();
        if (c.activateUnbuffered) {
            std::thread transport([&] { stream->queueUnbuffered(test::videoFrame(20)); });
            transport.join();
            EXPECT_TRUE(stream->m_unbufferedQueue.active());
        }
        {
            LockProbe bufferProbe(buffer);
            LockProbe unbufferedProbe(unbuffered);
            // What the enter did not take, another thread takes; what it took stays shut.
            if (!c.bufferHeld) {
                EXPECT_TRUE(waitFor(bufferProbe.took));
            }
            if (!c.unbufferedHeld) {
                EXPECT_TRUE(waitFor(unbufferedProbe.took));
            }
            EXPECT_EQ(bufferProbe.took.load(), !c.bufferHeld);
            EXPECT_EQ(unbufferedProbe.took.load(), !c.unbufferedHeld);
            stream->leaveActiveQueueLock();
            EXPECT_TRUE(waitFor(bufferProbe.took)) << "the buffer's lock given back";
            EXPECT_TRUE(waitFor(unbufferedProbe.took)) << "the unbuffered queue's lock given back";
        }
        stream->closeStream();
    }
}

} // namespace
