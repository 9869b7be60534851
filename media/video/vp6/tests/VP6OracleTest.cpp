// Our VP6 decoder against libavcodec's (`vp6f`, and `vp6a` for pictures with an alpha
// channel) on seeded streams of our writer: every plane of every picture the same. The
// seeded plans keep clear of the two places where the two decoders disagree (a vector
// limit of 0, and blocks ending at index 1 or 10 up to sub-version 6); VP6DecoderTest
// pins our reading of those.
#include "media/video/vp6/VP6Decoder.h"
#include "tools/vp6write/Picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace media;

class ReferenceDecoder {
public:
    explicit ReferenceDecoder(AVCodecID id)
    {
        const AVCodec* codec = avcodec_find_decoder(id);
        m_context = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!m_context)
            return;
        m_context->thread_count = 1;
        m_context->flags |= AV_CODEC_FLAG_BITEXACT;
        m_open = avcodec_open2(m_context, codec, nullptr) == 0;
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
    }
    ~ReferenceDecoder()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_context);
    }
    bool ok() const { return m_open; }

    // Planes Y, U, V (and alpha) of one picture, rows packed.
    bool decode(const std::vector<uint8_t>& bytes, std::vector<std::vector<uint8_t>>& planes)
    {
        std::vector<uint8_t> padded(bytes);
        padded.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        m_packet->data = padded.data();
        m_packet->size = int(bytes.size());
        if (avcodec_send_packet(m_context, m_packet) < 0 || avcodec_receive_frame(m_context, m_frame) < 0)
            return false;
        planes.clear();
        for (int32_t p = 0; p < 4 && m_frame->data[p]; ++p) {
            const int32_t w = p == 1 || p == 2 ? (m_frame->width + 1) / 2 : m_frame->width;
            const int32_t h = p == 1 || p == 2 ? (m_frame->height + 1) / 2 : m_frame->height;
            std::vector<uint8_t> plane(size_t(w) * size_t(h));
            for (int32_t r = 0; r < h; ++r)
                std::memcpy(&plane[size_t(r) * size_t(w)], m_frame->data[p] + int64_t(r) * m_frame->linesize[p],
                            size_t(w));
            planes.push_back(std::move(plane));
        }
        av_frame_unref(m_frame);
        return true;
    }

private:
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    bool m_open = false;
};

std::vector<uint8_t> packed(const uint8_t* data, int32_t stride, int32_t width, int32_t height)
{
    std::vector<uint8_t> plane(size_t(width) * size_t(height));
    for (int32_t r = 0; r < height; ++r)
        std::memcpy(&plane[size_t(r) * size_t(width)], data + ptrdiff_t(r) * stride, size_t(width));
    return plane;
}

// The first differing pixel, for the failure message.
std::string firstDifference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs, int32_t width)
{
    if (ours.size() != theirs.size())
        return "sizes " + std::to_string(ours.size()) + " and " + std::to_string(theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        if (ours[i] != theirs[i])
            return "at " + std::to_string(i % size_t(width)) + "," + std::to_string(i / size_t(width)) + ": ours " +
                   std::to_string(ours[i]) + ", libavcodec " + std::to_string(theirs[i]);
    }
    return "none";
}

struct StreamCase {
    const char* name;
    vp6write::PlanKind kind;
};

std::vector<StreamCase> streamCases()
{
    std::vector<StreamCase> cases;
    for (const auto& [columns, rows] : {std::pair{11, 9}, std::pair{20, 15}}) {
        for (bool huffman : {false, true}) {
            for (int32_t subVersion : {6, 7, 8}) {
                vp6write::PlanKind kind;
                kind.columns = columns;
                kind.rows = rows;
                kind.subVersion = subVersion;
                kind.useHuffman = huffman;
                kind.separated = huffman || subVersion != 7;
                kind.filterHeader = subVersion == 6 ? 0 : 1;
                cases.push_back({huffman ? "huffman" : "boolean", kind});
            }
        }
    }
    return cases;
}

TEST(VP6Oracle, PlanesEqualLibavcodecOnSeededStreams)
{
    uint32_t seed = 100;
    for (const StreamCase& c : streamCases()) {
        ReferenceDecoder reference(AV_CODEC_ID_VP6F);
        ASSERT_TRUE(reference.ok());
        VP6Decoder* ours = VP6Decoder::create();
        vp6write::StreamWriter writer;
        const std::string name = std::string(c.name) + " " + std::to_string(c.kind.columns * 16) + "x" +
                                 std::to_string(c.kind.rows * 16) + " sub-version " +
                                 std::to_string(c.kind.subVersion);
        ++seed;
        for (int32_t index = 0; index < 30; ++index) {
            const std::vector<uint8_t> picture = writer.write(vp6write::seededPlan(seed, index, c.kind));
            ASSERT_EQ(VP6Decoder::decodeFrame(ours, picture.data(), picture.size()), kVP6Ok) << name;
            const int32_t w = c.kind.columns * 16, h = c.kind.rows * 16;
            ASSERT_EQ(VP6Decoder::outputFrame(ours, nullptr, w, h, nullptr, nullptr), kVP6Ok);
            std::vector<std::vector<uint8_t>> theirs;
            ASSERT_TRUE(reference.decode(picture, theirs)) << name << " picture " << index;
            ASSERT_GE(theirs.size(), 3u);
            for (int32_t p = 0; p < 3; ++p) {
                const int32_t pw = p ? w / 2 : w, ph = p ? h / 2 : h;
                const std::vector<uint8_t> mine = packed(ours->planes[p], p ? ours->chromaStride : ours->lumaStride,
                                                         pw, ph);
                ASSERT_TRUE(mine == theirs[size_t(p)]) << name << " picture " << index << " plane " << p << ": "
                                                       << firstDifference(mine, theirs[size_t(p)], pw);
            }
        }
        VP6Decoder::destroy(ours);
    }
}

TEST(VP6Oracle, AlphaPicturesEqualLibavcodecVp6a)
{
    ReferenceDecoder reference(AV_CODEC_ID_VP6A);
    ASSERT_TRUE(reference.ok());
    VP6Decoder* colour = VP6Decoder::create();
    VP6Decoder* alpha = VP6Decoder::create();
    vp6write::StreamWriter colourWriter, alphaWriter;
    vp6write::PlanKind kind;
    kind.columns = 11;
    kind.rows = 9;
    for (int32_t index = 0; index < 30; ++index) {
        const std::vector<uint8_t> c = colourWriter.write(vp6write::seededPlan(7, index, kind));
        const std::vector<uint8_t> a = alphaWriter.write(vp6write::seededPlan(8, index, kind));
        ASSERT_EQ(VP6Decoder::decodeFrame(alpha, a.data(), a.size()), kVP6Ok);
        ASSERT_EQ(VP6Decoder::outputFrame(alpha, nullptr, 176, 144, nullptr, nullptr), kVP6Ok);
        ASSERT_EQ(VP6Decoder::decodeFrame(colour, c.data(), c.size()), kVP6Ok);
        VP6Decoder::setAlphaSource(colour, alpha);
        ASSERT_EQ(VP6Decoder::outputFrame(colour, nullptr, 176, 144, nullptr, nullptr), kVP6Ok);
        std::vector<std::vector<uint8_t>> theirs;
        ASSERT_TRUE(reference.decode(vp6write::alphaPacket(c, a), theirs)) << index;
        ASSERT_EQ(theirs.size(), 4u);
        for (int32_t p = 0; p < 4; ++p) {
            const int32_t pw = p == 1 || p == 2 ? 88 : 176, ph = p == 1 || p == 2 ? 72 : 144;
            const int32_t stride = p == 3 ? colour->alphaStride : p ? colour->chromaStride : colour->lumaStride;
            const std::vector<uint8_t> mine = packed(colour->planes[p], stride, pw, ph);
            ASSERT_TRUE(mine == theirs[size_t(p)])
                << "picture " << index << " plane " << p << ": " << firstDifference(mine, theirs[size_t(p)], pw);
        }
    }
    VP6Decoder::destroy(colour);
    VP6Decoder::destroy(alpha);
}

} // namespace
