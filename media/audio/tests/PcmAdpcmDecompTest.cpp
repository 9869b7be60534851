// The uncompressed and ADPCM decompressors and the factory.
#include "media/audio/AdpcmDecomp.h"
#include "media/audio/PCMDecomp.h"
#include "testsupport/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace media;
using namespace media::soundtest;

TEST(PcmDecomp, SampleCountLimitsDeliveryAndThenAnswersNothing)
{
    const auto samples = tone(22050, false, 1000.0 / 22050);
    ASSERT_EQ(samples.frames(), 1000u);
    const auto bytes = swfgen::encodePcm16(samples);
    SSound sound = record(formatWord(kSoundPcmLittle, 22050, false), bytes, 1000);
    auto decomp = CSoundDecomp::create(sound.formatCode());
    decomp->setSound(&sound, true, false);
    EXPECT_EQ(decomp->decompress(nullptr, 900), 900);
    std::vector<int16_t> out(4096, 0x5555);
    EXPECT_EQ(decomp->decompress(out.data(), 4096), 100);
    EXPECT_EQ(std::memcmp(out.data(), samples.data.data() + 900, 200), 0);
    EXPECT_EQ(out[100], 0x5555) << "nothing is written past the sample count";
    EXPECT_EQ(decomp->decompress(out.data(), 4096), 0);
}

TEST(PcmDecomp, NoSampleCountDeliversEveryRequestAndCopiesOnlyTheData)
{
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    SSound sound = record(formatWord(kSoundPcmNative, 11025, true, false), bytes);
    auto decomp = CSoundDecomp::create(sound.formatCode());
    decomp->setSound(&sound, true, false);
    std::vector<uint8_t> out(100, 0xEE);
    EXPECT_EQ(decomp->decompress(out.data(), 3), 3);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6));
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_EQ(decomp->decompress(out.data(), 50), 50);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[3], 10);
    EXPECT_EQ(out[4], 0xEE) << "8-bit stereo: two bytes a frame, two frames left in the data";
    EXPECT_EQ(decomp->decompress(out.data(), 50), 50);
    SSound empty = sound;
    empty.m_data = nullptr;
    decomp->setSound(&empty, true, false);
    EXPECT_EQ(decomp->decompress(out.data(), 50), 0) << "no data: nothing delivered";
}

TEST(PcmDecomp, BothUncompressedCodesGiveTheSameDecompressorAndBytes)
{
    const auto bytes = swfgen::encodePcm16(tone(44100, true, 0.05));
    const auto frames = int32_t(bytes.size() / 4);
    std::vector<int16_t> outputs[2];
    const uint32_t codes[2] = {kSoundPcmNative, kSoundPcmLittle};
    for (int i = 0; i < 2; ++i) {
        SSound sound = record(formatWord(codes[i], 44100, true), bytes, frames);
        auto decomp = CSoundDecomp::create(codes[i]);
        ASSERT_NE(dynamic_cast<CPCMDecomp*>(decomp.get()), nullptr) << "code " << codes[i];
        decomp->setSound(&sound, true, false);
        outputs[i] = drain(*decomp, 2, 700);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(std::memcmp(outputs[0].data(), bytes.data(), bytes.size()), 0);
}

TEST(SoundDecompFactory, GivesADecompressorForEachCodeItDecodes)
{
    const struct {
        uint32_t code;
        bool made;
    } cases[] = {{kSoundPcmNative, true}, {kSoundAdpcm, true},  {kSoundMp3, true},    {kSoundPcmLittle, true},
                 {kSoundNelly16k, true},  {kSoundNelly8k, true},  {kSoundNelly, true},  {kSoundSpeex, true},
                 {kSoundScript, true},    {160, false},          {112, false}};
    for (const auto& c : cases)
        EXPECT_EQ(CSoundDecomp::create(c.code) != nullptr, c.made) << "code " << c.code;
}

// The whole sound, decoded in one request.
std::vector<int16_t> decodeAdpcm(const std::vector<uint8_t>& bytes, const swfgen::Samples& samples)
{
    SSound sound = record(formatWord(kSoundAdpcm, samples.rate, samples.channels == 2), bytes);
    CAdpcmDecomp decomp;
    decomp.setSound(&sound, true, false);
    std::vector<int16_t> out(samples.data.size());
    EXPECT_EQ(decomp.decompress(out.data(), static_cast<int32_t>(samples.frames())), int32_t(samples.frames()));
    return out;
}

TEST(AdpcmDecomp, DecodesTheEncodersTonesWithinTheCodecsErrorAtEveryCodeSize)
{
    // Signal-to-difference floors: each added bit of code buys roughly 6 dB. A decoder
    // that loses its way for a packet falls far below them.
    const double floors[] = {20, 26, 32, 38};
    for (bool stereo : {false, true}) {
        const auto samples = tone(22050, stereo, 1.0);
        for (int bits = 2; bits <= 5; ++bits) {
            const auto out = decodeAdpcm(swfgen::encodeAdpcm(samples, bits), samples);
            for (size_t channel = 0; channel < size_t(samples.channels); ++channel) {
                EXPECT_GT(snrDb(samples.data, out, size_t(samples.channels), channel), floors[bits - 2])
                    << bits << "-bit codes, channel " << channel << (stereo ? " of stereo" : " of mono");
            }
            // Packet headers carry the sample itself, left then right.
            for (size_t frame = 0; frame < samples.frames(); frame += CAdpcmDecomp::kPacketFrames)
                for (size_t channel = 0; channel < size_t(samples.channels); ++channel) {
                    const size_t i = frame * size_t(samples.channels) + channel;
                    EXPECT_EQ(out[i], samples.data[i]) << "header frame " << frame << ", " << bits << " bits";
                }
        }
    }
}

TEST(AdpcmDecomp, SkipThenDecodeEqualsAStraightDecode)
{
    for (bool stereo : {false, true}) {
        const auto samples = tone(22050, stereo, 1.0, "chirp");
        const auto bytes = swfgen::encodeAdpcm(samples, 4);
        const auto straight = decodeAdpcm(bytes, samples);
        SSound sound = record(formatWord(kSoundAdpcm, 22050, stereo), bytes);
        CAdpcmDecomp decomp;
        decomp.setSound(&sound, true, false);
        EXPECT_EQ(decomp.decompress(nullptr, 10000), 10000);
        std::vector<int16_t> out(size_t(3000 * samples.channels));
        EXPECT_EQ(decomp.decompress(out.data(), 3000), 3000);
        const auto begin = straight.begin() + 10000 * samples.channels;
        EXPECT_EQ(out, std::vector<int16_t>(begin, begin + 3000 * samples.channels)) << (stereo ? "stereo" : "mono");
    }
}

// A few bits written most significant first.
struct Bits {
    std::vector<uint8_t> bytes;
    int used = 8;
    void put(uint32_t value, int count)
    {
        while (count-- > 0) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= uint8_t(((value >> count) & 1) << (7 - used++));
        }
    }
};

TEST(AdpcmDecomp, AClampedSampleIsTheNextPrediction)
{
    Bits bits;
    bits.put(2, 2);      // 4-bit codes
    bits.put(32000, 16); // header sample
    bits.put(63, 6);     // step index 63: step 3,024
    bits.put(0b0111, 4); // +5,670 would reach 37,670: clamped to 32,767; index 71, step 6,484
    bits.put(0b1000, 4); // -(6,484 >> 3) = -810
    SSound sound = record(formatWord(kSoundAdpcm, 5512, false), bits.bytes);
    CAdpcmDecomp decomp;
    decomp.setSound(&sound, true, false);
    int16_t out[3] = {};
    decomp.decompress(out, 3);
    EXPECT_EQ(out[0], 32000);
    EXPECT_EQ(out[1], 32767);
    EXPECT_EQ(out[2], 32767 - 810) << "the prediction went on from the clamped sample";
}

TEST(AdpcmDecomp, ASkipPastTheEndLeavesTheReaderThere)
{
    const auto samples = tone(11025, false, 0.01);
    const auto bytes = swfgen::encodeAdpcm(samples, 3);
    SSound sound = record(formatWord(kSoundAdpcm, 11025, false), bytes);
    CAdpcmDecomp decomp;
    decomp.setSound(&sound, true, false);
    EXPECT_EQ(decomp.decompress(nullptr, 10000), 10000);
    std::vector<int16_t> out(64, 0x1234);
    EXPECT_EQ(decomp.decompress(out.data(), 64), 64);
    EXPECT_EQ(out, std::vector<int16_t>(64, 0x1234)) << "nothing decoded after the end";
    decomp.setSound(&sound, true, false);
    EXPECT_EQ(decomp.decompress(out.data(), 64), 64);
    EXPECT_EQ(out[0], samples.data[0]) << "setSound starts over";
}

} // namespace
