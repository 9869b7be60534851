// Video for tests, seeds and benchmarks: a moving test picture as 4:2:0 planes and as
// BGRA, PSNR, libavcodec's `flv` encoder and decoder as the Spark codec's independent
// reference (single-threaded, bit-exact; link libavcodec and tarmo_media_video), and its
// `flashsv` and `flashsv2` encoders and decoders as the screen video codecs' reference.
#pragma once

#include "media/video/YuvRgbConverter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace media::videotest {

struct Planes {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> y, u, v;

    Planes() = default;
    Planes(int32_t w, int32_t h)
        : width(w), height(h), y(size_t(w) * h), u(size_t((w + 1) / 2) * ((h + 1) / 2)), v(u.size())
    {
    }
    int32_t chromaWidth() const { return (width + 1) / 2; }
    int32_t chromaHeight() const { return (height + 1) / 2; }

    // The visible part of a decoder's picture.
    static Planes of(const YuvFrame& f)
    {
        Planes p(f.width, f.height);
        for (int32_t r = 0; r < f.height; ++r)
            std::memcpy(&p.y[size_t(r) * f.width], f.y + int64_t(r) * f.yStride, size_t(f.width));
        for (int32_t r = 0; r < p.chromaHeight(); ++r) {
            std::memcpy(&p.u[size_t(r) * p.chromaWidth()], f.u + int64_t(r) * f.uvStride, size_t(p.chromaWidth()));
            std::memcpy(&p.v[size_t(r) * p.chromaWidth()], f.v + int64_t(r) * f.uvStride, size_t(p.chromaWidth()));
        }
        return p;
    }
    bool operator==(const Planes& o) const { return y == o.y && u == o.u && v == o.v; }
};

// A smooth background with a textured square that moves a few pixels a frame and a band
// that scrolls, so that inter pictures carry both vectors and residuals.
inline Planes movingPicture(int32_t w, int32_t h, int32_t frame)
{
    Planes p(w, h);
    const int32_t sx = (frame * 3) % (w > 48 ? w - 48 : 1), sy = (frame * 2) % (h > 48 ? h - 48 : 1);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t value = 60 + (x * 90) / w + (y * 50) / h;
            if (x >= sx && x < sx + 40 && y >= sy && y < sy + 40)
                value = 40 + ((x - sx) * 7 + (y - sy) * 13) % 170;
            if (((y + frame) / 6) % 5 == 0)
                value += 25;
            p.y[size_t(y) * w + x] = uint8_t(value);
        }
    for (int32_t y = 0; y < p.chromaHeight(); ++y)
        for (int32_t x = 0; x < p.chromaWidth(); ++x) {
            p.u[size_t(y) * p.chromaWidth() + x] = uint8_t(110 + (x * 40) / p.chromaWidth() + frame % 7);
            p.v[size_t(y) * p.chromaWidth() + x] = uint8_t(150 - (y * 40) / p.chromaHeight());
        }
    return p;
}

// The same picture as BGRA words, for the encoder's 32-bit input.
inline std::vector<uint8_t> toBgra(const Planes& p, const YuvRgbConverter* converter)
{
    std::vector<uint8_t> pixels(size_t(p.width) * p.height * 4);
    YuvFrame f;
    f.converter = converter;
    f.width = p.width;
    f.height = p.height;
    f.y = p.y.data();
    f.u = p.u.data();
    f.v = p.v.data();
    f.yStride = p.width;
    f.uvStride = p.chromaWidth();
    VideoFrameTarget t;
    t.width = p.width;
    t.height = p.height;
    t.rowBytes = p.width * 4;
    t.pixels = pixels.data();
    convertPictureToRgb(f, t);
    return pixels;
}

inline double psnr(const Planes& a, const Planes& b)
{
    double squares = 0;
    size_t count = 0;
    const std::vector<uint8_t>* pairs[3][2] = {{&a.y, &b.y}, {&a.u, &b.u}, {&a.v, &b.v}};
    for (const auto& pair : pairs)
        for (size_t i = 0; i < pair[0]->size() && i < pair[1]->size(); ++i) {
            const double d = double((*pair[0])[i]) - double((*pair[1])[i]);
            squares += d * d;
            ++count;
        }
    if (squares == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (squares / double(count)));
}

class FlvDecoder {
public:
    FlvDecoder()
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_FLV1);
        m_context = avcodec_alloc_context3(codec);
        m_context->thread_count = 1;
        m_context->flags |= AV_CODEC_FLAG_BITEXACT;
        avcodec_open2(m_context, codec, nullptr);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
    }
    ~FlvDecoder()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_context);
    }
    bool ok() const { return m_context && m_frame && m_packet; }

    // One frame's bytes in, its picture out; false when the decoder gives none.
    bool decode(const std::vector<uint8_t>& bytes, Planes& out)
    {
        std::vector<uint8_t> padded(bytes);
        padded.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        m_packet->data = padded.data();
        m_packet->size = int(bytes.size());
        if (avcodec_send_packet(m_context, m_packet) < 0)
            return false;
        if (avcodec_receive_frame(m_context, m_frame) < 0)
            return false;
        out = Planes(m_frame->width, m_frame->height);
        for (int32_t r = 0; r < out.height; ++r)
            std::memcpy(&out.y[size_t(r) * out.width], m_frame->data[0] + int64_t(r) * m_frame->linesize[0],
                        size_t(out.width));
        for (int32_t r = 0; r < out.chromaHeight(); ++r) {
            std::memcpy(&out.u[size_t(r) * out.chromaWidth()], m_frame->data[1] + int64_t(r) * m_frame->linesize[1],
                        size_t(out.chromaWidth()));
            std::memcpy(&out.v[size_t(r) * out.chromaWidth()], m_frame->data[2] + int64_t(r) * m_frame->linesize[2],
                        size_t(out.chromaWidth()));
        }
        av_frame_unref(m_frame);
        return true;
    }

private:
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
};

// libavcodec's encoder at a fixed quantiser, with a key frame every `gop` frames and the
// zero motion search.
class FlvEncoder {
public:
    FlvEncoder(int32_t w, int32_t h, int32_t gop, int32_t quantiser)
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FLV1);
        m_context = avcodec_alloc_context3(codec);
        m_context->width = w;
        m_context->height = h;
        m_context->pix_fmt = AV_PIX_FMT_YUV420P;
        m_context->time_base = {1, 15};
        m_context->gop_size = gop;
        m_context->max_b_frames = 0;
        m_context->thread_count = 1;
        m_context->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
        m_context->global_quality = FF_QP2LAMBDA * quantiser;
        av_opt_set(m_context->priv_data, "motion_est", "zero", 0);
        m_open = avcodec_open2(m_context, codec, nullptr) == 0;
        m_frame = av_frame_alloc();
        m_frame->format = AV_PIX_FMT_YUV420P;
        m_frame->width = w;
        m_frame->height = h;
        av_frame_get_buffer(m_frame, 0);
        m_packet = av_packet_alloc();
    }
    ~FlvEncoder()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_context);
    }
    bool ok() const { return m_open; }

    std::vector<uint8_t> encode(const Planes& p)
    {
        av_frame_make_writable(m_frame);
        for (int32_t r = 0; r < p.height; ++r)
            std::memcpy(m_frame->data[0] + int64_t(r) * m_frame->linesize[0], &p.y[size_t(r) * p.width], size_t(p.width));
        for (int32_t r = 0; r < p.chromaHeight(); ++r) {
            std::memcpy(m_frame->data[1] + int64_t(r) * m_frame->linesize[1], &p.u[size_t(r) * p.chromaWidth()],
                        size_t(p.chromaWidth()));
            std::memcpy(m_frame->data[2] + int64_t(r) * m_frame->linesize[2], &p.v[size_t(r) * p.chromaWidth()],
                        size_t(p.chromaWidth()));
        }
        m_frame->pts = m_pts++;
        m_frame->quality = m_context->global_quality;
        std::vector<uint8_t> bytes;
        if (avcodec_send_frame(m_context, m_frame) < 0)
            return bytes;
        if (avcodec_receive_packet(m_context, m_packet) == 0) {
            bytes.assign(m_packet->data, m_packet->data + m_packet->size);
            av_packet_unref(m_packet);
        }
        return bytes;
    }

private:
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int64_t m_pts = 0;
    bool m_open = false;
};

// A picture of `colours` flat colours in moving bands and a block that walks, as BGR24
// top-down rows: screen content, whose unchanged blocks an encoder leaves out.
inline std::vector<uint8_t> screenPicture(int32_t w, int32_t h, int32_t frame, int32_t colours = 0)
{
    std::vector<uint8_t> bgr(size_t(w) * h * 3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* const p = &bgr[(size_t(y) * w + x) * 3];
            uint32_t value = uint32_t(x * 255 / std::max(w, 1)) << 16 | uint32_t(y * 255 / std::max(h, 1)) << 8
                | uint32_t((x ^ y) & 0xff);
            if (colours > 0)
                value = 0x102030u * uint32_t(((x / 8) + (y / 8)) % colours + 1);
            const int32_t bx = (frame * 5) % std::max(w - 24, 1);
            if (x >= bx && x < bx + 24 && y >= h / 3 && y < h / 3 + 20)
                value = 0xF0E010u ^ uint32_t(frame * 0x050301);
            p[0] = uint8_t(value);
            p[1] = uint8_t(value >> 8);
            p[2] = uint8_t(value >> 16);
        }
    return bgr;
}

// libavcodec's screen video encoder (`flashsv` or `flashsv2`), with a key frame every
// `gop` frames. Its packets lack the FLV video byte; `encode` puts it first (frame type 1
// for a key frame, else 2, with the codec id), as a stream or a VideoFrame tag carries it.
class ScreenEncoder {
public:
    ScreenEncoder(const char* name, int32_t w, int32_t h, int32_t gop)
        : m_codecId(std::strcmp(name, "flashsv2") == 0 ? 6 : 3)
    {
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        m_context = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!m_context)
            return;
        m_context->width = w;
        m_context->height = h;
        m_context->pix_fmt = AV_PIX_FMT_BGR24;
        m_context->time_base = {1, 15};
        m_context->gop_size = gop;
        m_context->thread_count = 1;
        m_context->flags |= AV_CODEC_FLAG_BITEXACT;
        m_open = avcodec_open2(m_context, codec, nullptr) == 0;
        m_frame = av_frame_alloc();
        m_frame->format = AV_PIX_FMT_BGR24;
        m_frame->width = w;
        m_frame->height = h;
        av_frame_get_buffer(m_frame, 0);
        m_packet = av_packet_alloc();
    }
    ~ScreenEncoder()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_context);
    }
    bool ok() const { return m_open; }

    // BGR24 top-down rows in, the frame's bytes out (empty when the encoder gives none).
    std::vector<uint8_t> encode(const std::vector<uint8_t>& bgr)
    {
        std::vector<uint8_t> bytes;
        if (!m_open)
            return bytes;
        av_frame_make_writable(m_frame);
        for (int32_t r = 0; r < m_context->height; ++r)
            std::memcpy(m_frame->data[0] + int64_t(r) * m_frame->linesize[0], &bgr[size_t(r) * m_context->width * 3],
                        size_t(m_context->width) * 3);
        m_frame->pts = m_pts++;
        if (avcodec_send_frame(m_context, m_frame) < 0)
            return bytes;
        if (avcodec_receive_packet(m_context, m_packet) == 0) {
            const bool key = m_packet->flags & AV_PKT_FLAG_KEY;
            bytes.push_back(uint8_t((key ? 0x10 : 0x20) | m_codecId));
            bytes.insert(bytes.end(), m_packet->data, m_packet->data + m_packet->size);
            av_packet_unref(m_packet);
        }
        return bytes;
    }

private:
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int64_t m_pts = 0;
    int32_t m_codecId;
    bool m_open = false;
};

// libavcodec's screen video decoder for codec id 3 or 6: a frame's bytes (with the FLV
// video byte first) in, BGR24 top-down rows out.
class ScreenDecoder {
public:
    explicit ScreenDecoder(int32_t codecId)
    {
        const AVCodec* codec = avcodec_find_decoder(codecId == 6 ? AV_CODEC_ID_FLASHSV2 : AV_CODEC_ID_FLASHSV);
        m_context = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!m_context)
            return;
        m_context->thread_count = 1;
        m_open = avcodec_open2(m_context, codec, nullptr) == 0;
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
    }
    ~ScreenDecoder()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_context);
    }
    bool ok() const { return m_open; }

    bool decode(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& bgr, int32_t* width, int32_t* height)
    {
        if (!m_open || bytes.size() < 2)
            return false;
        std::vector<uint8_t> padded(bytes.begin() + 1, bytes.end());
        padded.resize(padded.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        m_packet->data = padded.data();
        m_packet->size = int(bytes.size() - 1);
        // Version 2 keeps a key frame's blocks for the inter frames that refer to them.
        m_packet->flags = (bytes[0] >> 4) == 1 ? AV_PKT_FLAG_KEY : 0;
        if (avcodec_send_packet(m_context, m_packet) < 0 || avcodec_receive_frame(m_context, m_frame) < 0)
            return false;
        *width = m_frame->width;
        *height = m_frame->height;
        bgr.resize(size_t(*width) * *height * 3);
        for (int32_t r = 0; r < *height; ++r)
            std::memcpy(&bgr[size_t(r) * *width * 3], m_frame->data[0] + int64_t(r) * m_frame->linesize[0],
                        size_t(*width) * 3);
        av_frame_unref(m_frame);
        return true;
    }

private:
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    bool m_open = false;
};

} // namespace media::videotest
