// The VP6 adapter on messages of our stream writer (tools/vp6write): the refused messages,
// the cropping byte, the alpha offset, the decode-ahead thread by processor count, and
// pictures decoded ahead from a queue of the test's own against pictures decoded without
// the thread, across a seek.
#include "player/display/VP6VideoDecompressor.h"
#include "player/display/VideoFrames.h"
#include "player/display/tests/DisplayTestFixture.h"

#include "media/audio/AudioMessage.h"
#include "tools/vp6write/Picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

class VP6VideoDecompressorTest : public test::DisplayTest {
protected:
    VP6VideoDecompressorTest()
    {
        player().viewState().m_screenPixelWidth = 100;
        player().viewState().m_screenPixelHeight = 100;
    }
    SObject* videoNode(uint8_t codec = 4)
    {
        SObject* const node = typed(CharacterType::Video);
        node->character->area.video.codec = codec;
        node->character->bounds = {0, 2000, 0, 2000};
        node->setVideoDisplay(new VideoFrames());
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
        return node;
    }
    VP6VideoDecompressor* make(int32_t processors)
    {
        auto* const decoder = new VP6VideoDecompressor(nullptr, &player(), nullptr);
        decoder->addRef();
        decoder->setProcessorCount(processors);
        return decoder;
    }
};

std::unique_ptr<media::QKMessage> videoMessage(uint8_t frameByte, uint8_t cropByte, const std::vector<uint8_t>& data,
                                               uint32_t timestamp = 0, uint8_t type = 9)
{
    auto made = std::make_unique<media::QKMessage>(uint32_t(data.size() + 2));
    made->setDataSize(uint32_t(data.size() + 2));
    made->setType(type);
    made->setTimestamp(timestamp);
    made->payload()[0] = frameByte;
    made->payload()[1] = cropByte;
    if (!data.empty())
        std::memcpy(made->payload() + 2, data.data(), data.size());
    return made;
}

// A seeded stream of `count` pictures as messages 40 ms apart.
std::vector<std::unique_ptr<media::QKMessage>> stream(int32_t count, int32_t columns, int32_t rows, uint8_t crop)
{
    vp6write::StreamWriter writer;
    vp6write::PlanKind kind;
    kind.columns = columns;
    kind.rows = rows;
    std::vector<std::unique_ptr<media::QKMessage>> messages;
    for (int32_t i = 0; i < count; ++i) {
        const vp6write::PicturePlan plan = vp6write::seededPlan(3, i, kind);
        const uint8_t frame = uint8_t((plan.header.keyFrame ? 1 : 2) << 4 | 4);
        messages.push_back(videoMessage(frame, crop, writer.write(plan), uint32_t(40 * i)));
    }
    return messages;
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

// The queue of a net stream as the test keeps it: the messages after the one being
// decoded.
class TestQueue : public VideoMessageQueue {
public:
    void lockMessageQueue() override { ++locks; }
    void leaveActiveQueueLock() override { --locks; }
    const media::QKMessage* bufferedVideoMessageAt(int32_t n) override
    {
        return size_t(n) < queued.size() ? queued[size_t(n)] : nullptr;
    }
    std::vector<const media::QKMessage*> queued;
    int32_t locks = 0;
};

TEST_F(VP6VideoDecompressorTest, RefusesMessagesWithoutAPictureAndShortAlphaData)
{
    vp6write::StreamWriter writer;
    vp6write::PicturePlan key;
    key.header.columns = 2;
    key.header.rows = 2;
    key.macroblocks.resize(4);
    const std::vector<uint8_t> picture = writer.write(key);
    std::vector<uint8_t> alpha = vp6write::alphaPacket(picture, picture);
    std::vector<uint8_t> shortAlpha = alpha;
    shortAlpha[2] = uint8_t(shortAlpha[2] + 1); // the offset one past the data
    shortAlpha.resize(3 + picture.size());
    const struct Case {
        const char* name;
        std::unique_ptr<media::QKMessage> message;
        bool decoded;
    } cases[] = {
        {"frame type 0", videoMessage(0x05, 0, picture), false},
        {"an audio message", videoMessage(0x14, 0, picture, 0, 8), false},
        {"codec 4 key frame", videoMessage(0x14, 0, picture), true},
        {"type 41", videoMessage(0x14, 0, picture, 0, 41), true},
        {"codec 5 offset past the data", videoMessage(0x15, 0, shortAlpha), false},
        {"codec 5", videoMessage(0x15, 0, alpha), true},
        {"no cropping byte", videoMessage(0x14, 0, {}), false},
    };
    for (const Case& c : cases) {
        SObject* const node = videoNode(4);
        VP6VideoDecompressor* const decoder = make(1);
        if (std::strcmp(c.name, "no cropping byte") == 0)
            c.message->setDataSize(1);
        EXPECT_EQ(decoder->decodeMessage(node, *c.message, true, false), c.decoded) << c.name;
        EXPECT_EQ(decoder->decodedFrames(), c.decoded ? 1 : 0) << c.name;
        node->setVideoDisplay(nullptr);
        decoder->release();
    }
}

TEST_F(VP6VideoDecompressorTest, CodecFiveFramesCarryTheAlphaPictureAsTheirFourthPlane)
{
    const auto flatKey = [](int16_t dc) {
        vp6write::StreamWriter writer;
        vp6write::PicturePlan key;
        key.header.columns = 2;
        key.header.rows = 2;
        key.macroblocks.resize(4);
        // Every luma block takes the first one's DC through the prediction.
        key.macroblocks[0].tokens.blocks[0].coefficients[0] = dc;
        return writer.write(key);
    };
    const auto message = videoMessage(0x15, 0x84, vp6write::alphaPacket(flatKey(0), flatKey(1)));
    SObject* const node = videoNode(5);
    VP6VideoDecompressor* const decoder = make(1);
    ASSERT_TRUE(decoder->decodeMessage(node, *message, true, false));
    EXPECT_EQ(decoder->displayWidth(), 24) << "the cropping applies to both pictures";
    EXPECT_EQ(decoder->displayHeight(), 28);
    const media::YuvFrame* const frame = decoder->getFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->alpha, nullptr);
    EXPECT_EQ(frame->y[0], 128);
    EXPECT_EQ(frame->alpha[0], 128 + 6) << "the alpha picture's luma, DC 1 at quantizer 0";
    EXPECT_EQ(frame->alpha[ptrdiff_t(27) * frame->alphaStride + 23], 128 + 6);
    node->setVideoDisplay(nullptr);
    decoder->release();
}

TEST_F(VP6VideoDecompressorTest, CroppingByteOfKeyFramesSetsTheDisplayedSize)
{
    std::vector<std::unique_ptr<media::QKMessage>> messages = stream(2, 20, 15, 0x84);
    messages[1]->payload()[1] = 0x00;
    SObject* const node = videoNode(4);
    VP6VideoDecompressor* const decoder = make(1);
    ASSERT_TRUE(decoder->decodeMessage(node, *messages[0], true, false));
    EXPECT_EQ(decoder->displayWidth(), 312);
    EXPECT_EQ(decoder->displayHeight(), 236);
    ASSERT_NE(decoder->getFrame(), nullptr);
    EXPECT_EQ(decoder->getFrame()->width, 312);
    ASSERT_TRUE(decoder->decodeMessage(node, *messages[1], true, false));
    EXPECT_EQ(decoder->displayWidth(), 312) << "an inter frame keeps the key frame's size";
    EXPECT_EQ(decoder->displayHeight(), 236);
    EXPECT_STREQ(decoder->getDecoderName(), "VP6 - On2");
    EXPECT_EQ(decoder->getCodecId(0), 4);
    EXPECT_EQ(decoder->getCodecId(1), 5);
    EXPECT_EQ(decoder->getCodecId(2), -1);
    node->setVideoDisplay(nullptr);
    decoder->release();
}

TEST_F(VP6VideoDecompressorTest, DecodeAheadThreadOnlyWithTwoProcessors)
{
    for (int32_t processors : {1, 2}) {
        std::vector<std::unique_ptr<media::QKMessage>> messages = stream(2, 2, 2, 0);
        SObject* const node = videoNode(4);
        VP6VideoDecompressor* const decoder = make(processors);
        EXPECT_EQ(decoder->threadMode(), 2) << "not decided before the first message";
        ASSERT_TRUE(decoder->decodeMessage(node, *messages[0], true, false));
        EXPECT_EQ(decoder->threadMode(), processors == 1 ? 0 : 1) << processors;
        EXPECT_EQ(decoder->hasEvents(), processors == 2) << processors;
        EXPECT_EQ(decoder->threadRunning(), processors == 2) << processors;
        ASSERT_TRUE(decoder->decodeMessage(node, *messages[1], true, false));
        EXPECT_EQ(decoder->threadMode(), processors == 1 ? 0 : 1) << "decided once";
        node->setVideoDisplay(nullptr);
        decoder->release();
    }
}

TEST_F(VP6VideoDecompressorTest, PicturesDecodedAheadEqualPicturesDecodedInTurnAcrossASeek)
{
    std::vector<std::unique_ptr<media::QKMessage>> messages = stream(24, 11, 9, 0);
    // The order of delivery: pictures 0 to 14, a seek back to the key frame at 10, then on.
    std::vector<int32_t> order;
    for (int32_t i = 0; i < 15; ++i)
        order.push_back(i);
    for (int32_t i = 10; i < 24; ++i)
        order.push_back(i);

    std::vector<std::vector<uint8_t>> inTurn;
    {
        SObject* const node = videoNode(4);
        VP6VideoDecompressor* const decoder = make(1);
        for (int32_t i : order) {
            ASSERT_TRUE(decoder->decodeMessage(node, *messages[size_t(i)], true, false)) << i;
            inTurn.push_back(planesOf(decoder->getFrame()));
        }
        node->setVideoDisplay(nullptr);
        decoder->release();
    }

    SObject* const node = videoNode(4);
    VP6VideoDecompressor* const decoder = make(2);
    TestQueue queue;
    decoder->setMessageQueue(&queue);
    int32_t decodedAhead = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        // The stream queues what follows in delivery order; a seek empties it.
        queue.queued.clear();
        for (size_t j = k + 1; j < order.size() && order[j] == order[j - 1] + 1; ++j)
            queue.queued.push_back(messages[size_t(order[j])].get());
        const bool ahead = decoder->picturePending();
        ASSERT_TRUE(decoder->decodeMessage(node, *messages[size_t(order[k])], true, false)) << "delivery " << k;
        decodedAhead += ahead && order[k] == order[k - 1] + 1;
        ASSERT_EQ(planesOf(decoder->getFrame()), inTurn[k]) << "delivery " << k << ", picture " << order[k];
        EXPECT_EQ(queue.locks, 0);
    }
    EXPECT_GT(decodedAhead, 20) << "most pictures came from the thread";
    node->setVideoDisplay(nullptr);
    decoder->release();
}

TEST_F(VP6VideoDecompressorTest, AnEarlierMessageAfterASeekDropsThePendingPicture)
{
    std::vector<std::unique_ptr<media::QKMessage>> messages = stream(12, 3, 2, 0);
    SObject* const node = videoNode(4);
    VP6VideoDecompressor* const decoder = make(2);
    TestQueue queue;
    decoder->setMessageQueue(&queue);
    queue.queued = {messages[11].get()};
    ASSERT_TRUE(decoder->decodeMessage(node, *messages[10], true, false));
    EXPECT_TRUE(decoder->picturePending()) << "picture 11 decoded ahead";
    queue.queued.clear();
    // The seek delivers the first key frame again: its picture, not picture 11's.
    ASSERT_TRUE(decoder->decodeMessage(node, *messages[0], true, false));
    EXPECT_FALSE(decoder->picturePending());
    VP6VideoDecompressor* const fresh = make(1);
    ASSERT_TRUE(fresh->decodeMessage(node, *messages[0], true, false));
    EXPECT_EQ(planesOf(decoder->getFrame()), planesOf(fresh->getFrame()));
    node->setVideoDisplay(nullptr);
    fresh->release();
    decoder->release();
}

TEST_F(VP6VideoDecompressorTest, AnotherMessageAtThePendingOnesAddressIsDecodedItself)
{
    // The stream freed the message decoded ahead and another took its address: after a
    // seek on to the key frame at 10, at a later time or at the freed message's own.
    const struct Case {
        const char* name;
        int32_t picture;
        uint32_t timestamp;
    } cases[] = {
        {"the key frame at 10, later", 10, 40 * 20},
        {"the key frame at 10, at picture 5's time", 10, 40 * 5},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<media::QKMessage>> messages = stream(12, 3, 2, 0);
        SObject* const node = videoNode(4);
        VP6VideoDecompressor* const decoder = make(2);
        TestQueue queue;
        decoder->setMessageQueue(&queue);
        for (int32_t i = 0; i < 4; ++i)
            ASSERT_TRUE(decoder->decodeMessage(node, *messages[size_t(i)], true, false)) << c.name;
        queue.queued = {messages[5].get()};
        ASSERT_TRUE(decoder->decodeMessage(node, *messages[4], true, false)) << c.name;
        ASSERT_TRUE(decoder->picturePending()) << c.name;
        queue.queued.clear();
        // Message 5's place now holds another message.
        media::QKMessage* const reused = messages[5].get();
        ASSERT_EQ(messages[size_t(c.picture)]->copyTo(reused), reused);
        reused->setTimestamp(c.timestamp);
        ASSERT_TRUE(decoder->decodeMessage(node, *reused, true, false)) << c.name;
        EXPECT_FALSE(decoder->picturePending()) << c.name;
        // What decoding it after picture 4 without the thread gives.
        VP6VideoDecompressor* const inTurn = make(1);
        std::vector<std::unique_ptr<media::QKMessage>> again = stream(12, 3, 2, 0);
        for (int32_t i = 0; i <= 4; ++i)
            ASSERT_TRUE(inTurn->decodeMessage(node, *again[size_t(i)], true, false)) << c.name;
        ASSERT_TRUE(inTurn->decodeMessage(node, *again[size_t(c.picture)], true, false)) << c.name;
        EXPECT_EQ(planesOf(decoder->getFrame()), planesOf(inTurn->getFrame())) << c.name;
        node->setVideoDisplay(nullptr);
        inTurn->release();
        decoder->release();
    }
}

} // namespace
} // namespace vello
