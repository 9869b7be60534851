// Audio messages: the message record, the block and rate rules of the formats, the
// linear upsampler and the transcoder of Speex and Nellymoser messages.
#include "media/audio/AudioTranscoder.h"
#include "media/audio/NellyDecomp.h"
#include "testsupport/SoundTestSupport.h"
#include "testsupport/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace media;
using namespace media::soundtest;

std::unique_ptr<QKMessage> audioMessage(uint8_t header, const std::vector<uint8_t>& data)
{
    auto message = std::make_unique<QKMessage>(uint32_t(data.size() + 1));
    message->setType(8);
    message->payload()[0] = header;
    std::copy(data.begin(), data.end(), message->payload() + 1);
    EXPECT_TRUE(message->setDataSize(uint32_t(data.size() + 1)));
    message->setTimestamp(0x12345678);
    message->setStreamId(0x010203);
    return message;
}

TEST(QKMessage, HeaderFieldsAreBigEndianAndThePayloadGrowsKeepingItsBytes)
{
    QKMessage message(3);
    EXPECT_EQ(message.header(), (std::array<uint8_t, 11>{}));
    message.setType(9);
    message.setTimestamp(0xAABBCCDD);
    message.setStreamId(0x123456);
    std::memcpy(message.payload(), "abc", 3);
    ASSERT_TRUE(message.setDataSize(3));
    EXPECT_EQ(message.header(), (std::array<uint8_t, 11>{9, 0, 0, 3, 0xBB, 0xCC, 0xDD, 0xAA, 0x12, 0x34, 0x56}));
    EXPECT_EQ(message.timestamp(), 0xAABBCCDDu);
    EXPECT_EQ(message.payload()[3], 0) << "guard bytes";

    ASSERT_TRUE(message.setDataSize(10));
    EXPECT_EQ(message.payloadLength(), 10u);
    EXPECT_EQ(message.dataSize(), 10u);
    EXPECT_EQ(std::memcmp(message.payload(), "abc", 3), 0);
    ASSERT_TRUE(message.setDataSize(2));
    EXPECT_EQ(message.payloadLength(), 10u) << "no shrinking";
    ASSERT_TRUE(message.resize(1));
    EXPECT_EQ(message.dataSize(), 2u) << "a resize keeps the header";
    EXPECT_EQ(message.dataBytes(), 1u);
    EXPECT_FALSE(message.setDataSize(QKMessage::kMaxDataSize + 1));

    const std::unique_ptr<QKMessage> copy = message.clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->header(), message.header());
    EXPECT_EQ(copy->payloadLength(), 1u);
    EXPECT_EQ(copy->payload()[0], 'a');
}

TEST(AudioFormats, SamplesPerBlockAndRatesFollowTheFormat)
{
    struct Row {
        uint32_t format;
        int32_t dataLength;
        int32_t speexFrames;
        int32_t speexKHz;
        int32_t samples;
    };
    const Row rows[] = {
        {0x0F, 4096, 0, 0, 1024}, {0x0F, 0, 0, 0, 1024},   {0x0E, 4096, 0, 0, 2048}, {0x02, 0, 0, 0, 128},
        {0x3D, 4096, 0, 0, 2048}, {0x0C, 4096, 0, 0, 4096}, {0x10, 999, 0, 0, 256},  {0x1F, 0, 0, 0, 2048},
        {0x40, 0, 0, 0, 768},     {0x50, 0, 0, 0, 256},     {0x50, 130, 0, 0, 512},  {0x60, 0, 0, 0, 256},
        {0x64, 0, 0, 0, 512},     {0x68, 0, 0, 0, 1024},     {0x6C, 0, 0, 0, 2048},   {0xB2, 0, 2, 16, 640},
        {0xB2, 0, 3, 8, 480},     {0x70, 100, 0, 0, 1024},
    };
    for (const Row& r : rows) {
        SSound sound;
        sound.m_securityContext = &r;
        sound.m_dataLength = 77;
        EXPECT_EQ(sound.prepareBlock(r.format, r.dataLength, true, r.speexFrames, r.speexKHz), r.samples)
            << std::hex << r.format << std::dec << " " << r.dataLength;
        EXPECT_EQ(sound.m_sampleCount, r.samples);
        EXPECT_EQ(sound.m_format, r.format);
        EXPECT_EQ(sound.m_dataLength, 0);
        EXPECT_TRUE(sound.m_complete);
        EXPECT_EQ(sound.m_securityContext, &r) << "the reset keeps the context";
    }
    SSound mp3;
    mp3.m_sampleCount = 1152;
    EXPECT_EQ(mp3.prepareBlock(0x2E, 400, false, 0, 0), 1152) << "MP3 keeps its count";
    EXPECT_EQ(mp3.prepareBlock(0x2E, 400, true, 0, 0), 0);

    const std::pair<uint32_t, int32_t> rates[] = {{0x50, 8000},  {0x40, 16000}, {0xB0, 16000}, {0x5C, 8000},
                                                  {0x60, 5512},  {0x64, 11025}, {0x68, 22050}, {0x2F, 44100}};
    for (const auto& [format, rate] : rates) {
        SSound sound;
        sound.m_format = format;
        EXPECT_EQ(sound.sampleRate(), rate) << std::hex << format;
    }
}

TEST(AudioFormats, LinearUpsamplingStretchesInPlace)
{
    std::vector<int16_t> samples = {0, 100, 200, 300, 0, 0, 0, 0};
    upsampleLinear(samples.data(), 4, 8);
    EXPECT_EQ(samples, (std::vector<int16_t>{0, 100, 100, 150, 200, 250, 300, 300}));
    std::vector<int16_t> same = {5, -7, 9};
    upsampleLinear(same.data(), 3, 3);
    EXPECT_EQ(same, (std::vector<int16_t>{5, -7, 9}));
}

// A factory that counts what it makes.
struct CountingFactory {
    AudioTranscoder::DecompFactory factory()
    {
        return [this](uint32_t code) {
            codes.push_back(code);
            return CSoundDecomp::create(code);
        };
    }
    std::vector<uint32_t> codes;
};

std::vector<int16_t> samplesOf(const QKMessage& message)
{
    std::vector<int16_t> out((message.payloadLength() - 1) / 2);
    std::memcpy(out.data(), message.payload() + 1, out.size() * 2);
    return out;
}

TEST(AudioTranscoder, Nellymoser8kBecomesUncompressed11kInWholeBlocks)
{
    const std::vector<uint8_t> blocks = nellyEncodeSamples(sineTone(8000, 0.2));
    CountingFactory made;
    AudioTranscoder transcoder(made.factory());
    // Two blocks, then one block and 36 bytes too few for another.
    for (const size_t bytes : {size_t(128), size_t(99)}) {
        const size_t used = bytes / 64;
        const std::vector<uint8_t> data(blocks.begin(), blocks.begin() + long(bytes));
        bool converted = false;
        std::unique_ptr<QKMessage> result = transcoder.transcode(audioMessage(0x52, data), &converted);
        ASSERT_TRUE(converted);
        ASSERT_EQ(result->payloadLength(), 1 + used * 704) << bytes;
        EXPECT_EQ(result->dataSize(), 1 + used * 704);
        EXPECT_EQ(result->payload()[0], 0x06);
        EXPECT_EQ(result->timestamp(), 0x12345678u) << "the header is the message's";
        EXPECT_EQ(result->type(), 8);

        // What a fresh decompressor decodes, stretched by 352 / 256.
        SSound sound = record(kSoundNelly8k, data, int32_t(used * 256));
        CNellyDecomp reference;
        reference.setSound(&sound, true, false);
        std::vector<int16_t> expected(used * 352);
        reference.decompress(expected.data(), int32_t(used * 256));
        upsampleLinear(expected.data(), int32_t(used * 256), int32_t(used * 352));
        // Only the first message meets a fresh decoder: the second's block carries on
        // from the first's overlap.
        if (bytes == 128) {
            EXPECT_EQ(samplesOf(*result), expected);
        }
    }
    EXPECT_EQ(made.codes, std::vector<uint32_t>{kSoundNelly8k}) << "one decompressor for one codec";
}

TEST(AudioTranscoder, SpeexBecomesUncompressed22kByItsDecodedCount)
{
    const auto packets = speexEncode(speexTone(2), 2);
    CountingFactory made;
    AudioTranscoder transcoder(made.factory());
    bool converted = false;
    std::unique_ptr<QKMessage> result = transcoder.transcode(audioMessage(0xB2, packets[0]), &converted);
    ASSERT_TRUE(converted);
    EXPECT_EQ(result->payload()[0], 0x0A);
    EXPECT_EQ(result->payloadLength(), 1765u) << "640 × 22,050 / 16,000 = 882 samples";
    EXPECT_EQ(result->dataSize(), 1765u) << "the header follows the payload";
    const std::vector<int16_t> out = samplesOf(*result);
    EXPECT_GT(std::count_if(out.begin(), out.end(), [](int16_t s) { return std::abs(s) > 1000; }), 300);

    // A message of nothing decodable holds only its header byte.
    result = transcoder.transcode(audioMessage(0xB2, {}), &converted);
    EXPECT_TRUE(converted);
    EXPECT_EQ(result->payloadLength(), 1u);
}

TEST(AudioTranscoder, OtherCodecsPassAndAlternatingCodecsRemakeTheDecoder)
{
    CountingFactory made;
    AudioTranscoder transcoder(made.factory());
    for (uint8_t header : {uint8_t(0x2F), uint8_t(0x3E), uint8_t(0x0A), uint8_t(0xA0)}) {
        std::unique_ptr<QKMessage> message = audioMessage(header, std::vector<uint8_t>(64, 1));
        const QKMessage* before = message.get();
        bool converted = true;
        EXPECT_EQ(transcoder.transcode(std::move(message), &converted).get(), before) << int(header);
        EXPECT_FALSE(converted);
    }
    EXPECT_TRUE(made.codes.empty());

    const std::vector<uint8_t> nelly(64, 0);
    const auto speex = speexEncode(speexTone(1), 1);
    for (int round = 0; round < 2; ++round) {
        transcoder.transcode(audioMessage(0xB2, speex[0]), nullptr);
        transcoder.transcode(audioMessage(0x42, nelly), nullptr);
        transcoder.transcode(audioMessage(0x42, nelly), nullptr);
    }
    EXPECT_EQ(made.codes, (std::vector<uint32_t>{kSoundSpeex, kSoundNelly16k, kSoundSpeex, kSoundNelly16k}));
    transcoder.releaseDecoder();
    EXPECT_EQ(transcoder.decoder(), nullptr);

    // Without a decompressor the message stays as it came.
    AudioTranscoder none([](uint32_t) { return std::unique_ptr<CSoundDecomp>(); });
    std::unique_ptr<QKMessage> message = audioMessage(0x52, nelly);
    const QKMessage* before = message.get();
    bool converted = true;
    EXPECT_EQ(none.transcode(std::move(message), &converted).get(), before);
    EXPECT_FALSE(converted);
}

} // namespace
