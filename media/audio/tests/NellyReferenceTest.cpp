// The Nellymoser codec against an independent one (libavcodec's encoder and decoder):
// blocks of either encoder decode alike in both decoders, apart from the noise each
// decoder draws for the coefficients that get no bits.
#include "media/audio/Nellymoser.h"
#include "testsupport/SoundTestSupport.h"
#include "testsupport/VoiceTestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace media;
using namespace media::soundtest;

constexpr int kRate = 8000;

AVCodecContext* openCodec(bool encoder)
{
    const AVCodec* codec = encoder ? avcodec_find_encoder(AV_CODEC_ID_NELLYMOSER)
                                   : avcodec_find_decoder(AV_CODEC_ID_NELLYMOSER);
    EXPECT_NE(codec, nullptr);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->sample_rate = kRate;
    context->sample_fmt = AV_SAMPLE_FMT_FLT;
    av_channel_layout_default(&context->ch_layout, 1);
    EXPECT_EQ(avcodec_open2(context, codec, nullptr), 0);
    return context;
}

// The library's blocks for 16-bit samples (taken as floats of full scale 1).
std::vector<uint8_t> referenceEncode(const std::vector<int16_t>& samples)
{
    AVCodecContext* context = openCodec(true);
    EXPECT_EQ(context->frame_size, kNellyBlockSamples);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::vector<uint8_t> out;
    const auto drain = [&] {
        while (avcodec_receive_packet(context, packet) == 0) {
            out.insert(out.end(), packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    };
    for (size_t at = 0; at + kNellyBlockSamples <= samples.size(); at += kNellyBlockSamples) {
        frame->nb_samples = kNellyBlockSamples;
        frame->format = AV_SAMPLE_FMT_FLT;
        frame->sample_rate = kRate;
        av_channel_layout_default(&frame->ch_layout, 1);
        EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
        auto* data = reinterpret_cast<float*>(frame->data[0]);
        for (int i = 0; i < kNellyBlockSamples; ++i)
            data[i] = float(samples[at + size_t(i)]) / 32768.0f;
        EXPECT_EQ(avcodec_send_frame(context, frame), 0);
        av_frame_unref(frame);
        drain();
    }
    avcodec_send_frame(context, nullptr);
    drain();
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return out;
}

std::vector<int16_t> referenceDecode(const std::vector<uint8_t>& blocks)
{
    AVCodecContext* context = openCodec(false);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::vector<int16_t> out;
    for (size_t at = 0; at + kNellyBlockBytes <= blocks.size(); at += kNellyBlockBytes) {
        EXPECT_EQ(av_new_packet(packet, kNellyBlockBytes), 0);
        std::memcpy(packet->data, blocks.data() + at, kNellyBlockBytes);
        EXPECT_EQ(avcodec_send_packet(context, packet), 0);
        av_packet_unref(packet);
        while (avcodec_receive_frame(context, frame) == 0) {
            const auto* data = reinterpret_cast<const float*>(frame->data[0]);
            for (int i = 0; i < frame->nb_samples; ++i)
                out.push_back(int16_t(std::clamp(data[i] * 32768.0f, -32768.0f, 32767.0f)));
            av_frame_unref(frame);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return out;
}

// Signals whose envelopes differ: tones, a chirp, noise, loud and quiet, with silence.
std::vector<int16_t> signals()
{
    std::vector<int16_t> out;
    for (const double frequency : {220.0, 440.0, 1500.0, 3100.0}) {
        const std::vector<int16_t> tone = sineTone(kRate, 0.5, frequency, frequency < 1000 ? 20000 : 3000);
        out.insert(out.end(), tone.begin(), tone.end());
    }
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, 4000);
    for (int i = 0; i < kRate / 2; ++i)
        out.push_back(int16_t(std::clamp(noise(random), -32768.0, 32767.0)));
    for (int i = 0; i < kRate; ++i) {
        const double t = double(i) / kRate;
        out.push_back(int16_t(12000 * std::sin(2 * std::numbers::pi * (100 + 1800 * t) * t)));
    }
    out.insert(out.end(), kRate / 4, 0);
    return out;
}

// Per block of 256, the signal-to-difference of `actual` against `expected`: the blocks
// with some signal whose difference is as loud as they are.
size_t blocksThatDisagree(const std::vector<int16_t>& expected, const std::vector<int16_t>& actual, double* overall)
{
    size_t disagreeing = 0;
    for (size_t at = 0; at + 256 <= std::min(expected.size(), actual.size()); at += 256) {
        const std::vector<int16_t> a(expected.begin() + long(at), expected.begin() + long(at + 256));
        const std::vector<int16_t> b(actual.begin() + long(at), actual.begin() + long(at + 256));
        double energy = 0;
        for (int16_t s : a)
            energy += double(s) * s;
        if (energy / 256 > 100 * 100 && snrDb(a, b) < 6)
            ++disagreeing;
    }
    *overall = snrDb(expected, actual);
    return disagreeing;
}

// The library's decoder and ours make the same of the blocks: no block with some signal
// disagrees, and the whole differs by little.
void expectBothDecodeAlike(const std::vector<uint8_t>& blocks)
{
    const std::vector<int16_t> reference = referenceDecode(blocks);
    const std::vector<int16_t> ours = nellyDecodeBlocks(blocks);
    ASSERT_EQ(reference.size(), ours.size());
    double overall = 0;
    EXPECT_EQ(blocksThatDisagree(reference, ours, &overall), 0u);
    EXPECT_GT(overall, 15) << "dB";
}

TEST(NellyReference, TheLibrarysBlocksDecodeAsTheLibraryDecodesThem)
{
    const std::vector<uint8_t> blocks = referenceEncode(signals());
    ASSERT_GT(blocks.size(), 100u * kNellyBlockBytes);
    expectBothDecodeAlike(blocks);
}

TEST(NellyReference, OurBlocksDecodeInTheLibraryAsInOurs)
{
    expectBothDecodeAlike(nellyEncodeSamples(signals()));
}

} // namespace
