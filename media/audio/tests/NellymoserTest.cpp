// The Nellymoser codec (transforms against their definitions, the bit allocation, the
// block round trip, the calls' checks) and its sound decompressor.
#include "media/audio/NellyDecomp.h"
#include "media/audio/Nellymoser.h"
#include "testsupport/SoundTestSupport.h"
#include "testsupport/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace media;
using namespace media::soundtest;

constexpr double kPi = std::numbers::pi;

TEST(Nellymoser, TransformsMatchTheirDefinitions)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1000, 1000);
    float x[128];
    for (float& v : x)
        v = value(random);
    float z[128];
    nellyDct4(x, z);
    double worst = 0;
    for (int n = 0; n < 128; ++n) {
        double sum = 0;
        for (int k = 0; k < 128; ++k)
            sum += x[k] * std::cos(kPi / 128 * (n + 0.5) * (k + 0.5));
        worst = std::max(worst, std::abs(sum / 8 - z[n]));
    }
    EXPECT_LT(worst, 0.02) << "the DCT-IV through the FFT";

    // The inverse MDCT of two halves: each half's output is the windowed overlap of the
    // previous half's second part and this one's first part.
    float halves[2][128];
    for (auto& half : halves)
        for (float& v : half)
            v = value(random);
    std::vector<double> y[2];
    for (int h = 0; h < 2; ++h) {
        for (int n = 0; n < 256; ++n) {
            double sum = 0;
            for (int k = 0; k < 128; ++k)
                sum += halves[h][k] * std::cos(kPi / 128 * (n + 0.5 + 64) * (k + 0.5));
            y[h].push_back(sum);
        }
    }
    float state[64] = {};
    float out[128];
    nellyInverseMdct(halves[0], state, out);
    nellyInverseMdct(halves[1], state, out);
    worst = 0;
    for (int n = 0; n < 128; ++n) {
        const double w0 = std::sin(kPi * (n + 128 + 0.5) / 256);
        const double w1 = std::sin(kPi * (n + 0.5) / 256);
        worst = std::max(worst, std::abs((y[0][size_t(n + 128)] * w0 + y[1][size_t(n)] * w1) / 8 - out[n]));
    }
    EXPECT_LT(worst, 0.05);

    // Forward then inverse gives the input back, one half late.
    float forwardState[64] = {};
    float inverseState[64] = {};
    std::vector<float> input(512);
    for (float& v : input)
        v = value(random);
    std::vector<float> output;
    for (int h = 0; h < 4; ++h) {
        float coefficients[128];
        nellyForwardMdct(input.data() + 128 * h, forwardState, coefficients);
        float samples[128];
        nellyInverseMdct(coefficients, inverseState, samples);
        output.insert(output.end(), samples, samples + 128);
    }
    worst = 0;
    for (size_t i = 0; i < 384; ++i)
        worst = std::max(worst, double(std::abs(output[i + 128] - input[i])));
    EXPECT_LT(worst, 0.05);
}

TEST(Nellymoser, TheAllocationNeverSpendsMoreThanItsBudget)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> initial(0, 63);
    std::uniform_int_distribution<int> delta(0, 31);
    int exact = 0;
    for (int round = 0; round < 3000; ++round) {
        float values[kNellyCodedCoefficients];
        int32_t value = kNellyInitialTable[initial(random)];
        for (int band = 0; band < kNellyBands; ++band) {
            if (band > 0)
                value += kNellyDeltaTable[delta(random)];
            for (int i = kNellyBandEdges[band]; i < kNellyBandEdges[band + 1]; ++i)
                values[i] = float(value);
        }
        int32_t bits[kNellyCodedCoefficients];
        const int32_t spare = nellyAllocateBits(values, bits);
        int32_t sum = 0;
        for (int32_t b : bits) {
            ASSERT_GE(b, 0);
            ASSERT_LE(b, kNellyMaxCodeBits);
            sum += b;
        }
        ASSERT_EQ(sum + spare, kNellyDetailBits) << "round " << round;
        ASSERT_GE(spare, 0) << "round " << round;
        exact += spare == 0;
    }
    EXPECT_GT(exact, 1500) << "most envelopes spend the whole budget";
}

double correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t lag, size_t from, size_t count)
{
    double ab = 0;
    double aa = 0;
    double bb = 0;
    for (size_t i = from; i < from + count; ++i) {
        ab += double(a[i]) * b[i + lag];
        aa += double(a[i]) * a[i];
        bb += double(b[i + lag]) * b[i + lag];
    }
    return ab / std::sqrt(aa * bb);
}

TEST(Nellymoser, AToneComesBackDelayedByHalfABlock)
{
    const std::vector<int16_t> input = sineTone(8000, 0.5, 440, 12000);
    const std::vector<int16_t> output = nellyDecodeBlocks(nellyEncodeSamples(input));
    ASSERT_EQ(output.size(), input.size() / 256 * 256);
    const size_t count = output.size() - 512;
    double best = -1;
    size_t bestLag = 0;
    for (size_t lag = 100; lag <= 156; ++lag) {
        const double c = correlation(input, output, lag, 128, count - 128);
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    EXPECT_EQ(bestLag, 128u);
    EXPECT_GT(best, 0.97);
    // And at its own level: the transform pair has unit gain.
    double inEnergy = 0;
    double outEnergy = 0;
    for (size_t i = 256; i < count; ++i) {
        inEnergy += double(input[i]) * input[i];
        outEnergy += double(output[i + 128]) * output[i + 128];
    }
    EXPECT_NEAR(std::sqrt(outEnergy / inEnergy), 1.0, 0.15);
}

TEST(Nellymoser, ZeroBytesDecodeToSmallOutput)
{
    NellyCodec* decoder = nullptr;
    ASSERT_EQ(nellyCreateDecoder(&decoder), kNellyOk);
    std::vector<uint8_t> zeros(kNellyBlockBytes, 0);
    std::vector<int16_t> samples(kNellyBlockSamples, 0x5555);
    for (int round = 0; round < 3; ++round) {
        NellyPacket packet;
        packet.samples = samples.data();
        packet.data = zeros.data();
        packet.dataSize = kNellyBlockBytes;
        ASSERT_EQ(nellyDecode(decoder, &packet), kNellyOk);
        for (int16_t s : samples)
            ASSERT_LE(std::abs(s), 2000);
    }
    nellyDestroyDecoder(&decoder);
}

TEST(Nellymoser, CallsCheckTheirHandleAndPacketInOrder)
{
    NellyCodec* decoder = nullptr;
    NellyCodec* encoder = nullptr;
    ASSERT_EQ(nellyCreateDecoder(&decoder), kNellyOk);
    ASSERT_EQ(nellyCreateEncoder(&encoder), kNellyOk);
    std::vector<uint8_t> data(kNellyBlockBytes);
    std::vector<int16_t> samples(kNellyBlockSamples);
    const auto packet = [&] {
        NellyPacket p;
        p.samples = samples.data();
        p.data = data.data();
        p.dataSize = kNellyBlockBytes;
        return p;
    };
    struct Case {
        const char* name;
        NellyCodec* codec;
        bool decode;
        void (*change)(NellyPacket&);
        int32_t error;
    };
    const Case cases[] = {
        {"no handle", nullptr, true, [](NellyPacket&) {}, kNellyBadHandle},
        {"an encoder decoding", encoder, true, [](NellyPacket&) {}, kNellyNotDecoder},
        {"a decoder encoding", decoder, false, [](NellyPacket&) {}, kNellyNotEncoder},
        {"no data before no samples", decoder, true, [](NellyPacket& p) { p.data = nullptr; p.samples = nullptr; },
         kNellyNoData},
        {"no samples", encoder, false, [](NellyPacket& p) { p.samples = nullptr; }, kNellyNoSamples},
        {"read index at the size", decoder, true, [](NellyPacket& p) { p.readIndex = 64; p.readBit = 8; },
         kNellyBadReadIndex},
        {"write index at the size", decoder, true, [](NellyPacket& p) { p.writeIndex = 64; p.readBit = 8; },
         kNellyBadWriteIndex},
        {"read bit 8", decoder, true, [](NellyPacket& p) { p.readBit = 8; p.writeBit = 8; }, kNellyBadReadBit},
        {"write bit 8", encoder, false, [](NellyPacket& p) { p.writeBit = 8; }, kNellyBadWriteBit},
    };
    for (const Case& c : cases) {
        NellyPacket p = packet();
        c.change(p);
        EXPECT_EQ(c.decode ? nellyDecode(c.codec, &p) : nellyEncode(c.codec, &p), c.error) << c.name;
    }
    EXPECT_EQ(nellyDecode(decoder, nullptr), kNellyNoPacket);

    EXPECT_EQ(nellyDestroyEncoder(&decoder), kNellyNotEncoder);
    ASSERT_NE(decoder, nullptr) << "a refused destroy leaves the handle alive";
    NellyPacket p = packet();
    EXPECT_EQ(nellyDecode(decoder, &p), kNellyOk);
    EXPECT_EQ(nellyDestroyDecoder(&encoder), kNellyNotEncoder);
    EXPECT_EQ(nellyDestroyDecoder(&decoder), kNellyOk);
    EXPECT_EQ(nellyDestroyDecoder(&decoder), kNellyNoPacket) << "a null handle";
    EXPECT_EQ(nellyDestroyEncoder(&encoder), kNellyOk);
    EXPECT_EQ(nellyCreateDecoder(nullptr), kNellyNoPacket);
}

TEST(Nellymoser, TheBitRingWrapsAtTheDataSize)
{
    // A block written from byte 40 of a 64-byte ring wraps to its start and reads back
    // the same from there.
    NellyCodec* encoder = nullptr;
    NellyCodec* decoder = nullptr;
    nellyCreateEncoder(&encoder);
    nellyCreateDecoder(&decoder);
    const swfgen::Samples input = tone(11025, false, 256.0 / 11025);
    std::vector<int16_t> samples(input.data.begin(), input.data.begin() + 256);
    std::vector<uint8_t> ring(kNellyBlockBytes);
    NellyPacket p;
    p.samples = samples.data();
    p.data = ring.data();
    p.dataSize = kNellyBlockBytes;
    p.writeIndex = 40;
    p.readIndex = 40;
    ASSERT_EQ(nellyEncode(encoder, &p), kNellyOk);
    EXPECT_EQ(p.writeIndex, 40);
    EXPECT_EQ(p.writeBit, 0);
    std::vector<int16_t> wrapped(kNellyBlockSamples);
    p.samples = wrapped.data();
    ASSERT_EQ(nellyDecode(decoder, &p), kNellyOk);
    EXPECT_EQ(p.sampleCount, kNellyBlockSamples);
    EXPECT_EQ(p.readIndex, 40) << "a whole block read comes round to where it began";
    EXPECT_EQ(p.readBit, 0);

    std::rotate(ring.begin(), ring.begin() + 40, ring.end());
    NellyCodec* straight = nullptr;
    nellyCreateDecoder(&straight);
    std::vector<int16_t> plain(kNellyBlockSamples);
    NellyPacket q;
    q.samples = plain.data();
    q.data = ring.data();
    q.dataSize = kNellyBlockBytes;
    ASSERT_EQ(nellyDecode(straight, &q), kNellyOk);
    EXPECT_EQ(wrapped, plain);
    nellyDestroyDecoder(&straight);
    nellyDestroyDecoder(&decoder);
    nellyDestroyEncoder(&encoder);
}

struct NellySound {
    explicit NellySound(double seconds)
        : data(nellyEncodeSamples(sineTone(8000, seconds)))
        , record(soundtest::record(formatWord(kSoundNelly8k, 5512, false), data, int32_t(data.size() * 4)))
    {
    }
    std::vector<uint8_t> data;
    SSound record;
};

TEST(NellyDecomp, TheFactoryMakesItForTheThreeCodesAndItDeliversTheCodecsBlocks)
{
    for (uint32_t code : {kSoundNelly16k, kSoundNelly8k, kSoundNelly})
        EXPECT_NE(dynamic_cast<CNellyDecomp*>(CSoundDecomp::create(code).get()), nullptr) << code;
    NellySound sound(0.5);
    auto decomp = CSoundDecomp::create(kSoundNelly8k);
    decomp->setSound(&sound.record, true, false);
    const std::vector<int16_t> expected = nellyDecodeBlocks(sound.data);
    std::vector<int16_t> decoded;
    std::vector<int16_t> chunk(100);
    while (decoded.size() < expected.size()) {
        EXPECT_EQ(decomp->decompress(chunk.data(), 100), 100);
        decoded.insert(decoded.end(), chunk.begin(), chunk.end());
    }
    decoded.resize(expected.size());
    EXPECT_EQ(decoded, expected) << "every decoder seeds its noise alike";
}

TEST(NellyDecomp, ASkipPassesWholeBlocksUndecodedAndKeepsTheRestOfTheLastOne)
{
    NellySound sound(1.0);
    auto decomp = CSoundDecomp::create(kSoundNelly8k);
    decomp->setSound(&sound.record, true, false);
    EXPECT_EQ(decomp->decompress(nullptr, 1000), 1000);
    // Blocks 0 to 2 were passed over, so the 4th was decoded first, and 232 of its frames
    // skipped.
    std::vector<int16_t> rest(24);
    EXPECT_EQ(decomp->decompress(rest.data(), 24), 24);
    const std::vector<int16_t> expected = nellyDecodeBlocks(sound.data, 3, 2);
    EXPECT_EQ(rest, std::vector<int16_t>(expected.begin() + 232, expected.begin() + 256));

    // Attaching again keeps the frames left in the buffer: they come before the new
    // start's first block.
    std::vector<int16_t> part(100);
    decomp->decompress(part.data(), 100);
    EXPECT_EQ(part, std::vector<int16_t>(expected.begin() + 256, expected.begin() + 356));
    decomp->setSound(&sound.record, true, false);
    std::vector<int16_t> after(156 + 256);
    EXPECT_EQ(decomp->decompress(after.data(), int32_t(after.size())), int32_t(after.size()));
    EXPECT_EQ(std::vector<int16_t>(after.begin(), after.begin() + 156),
              std::vector<int16_t>(expected.begin() + 356, expected.end()));
    EXPECT_NE(std::vector<int16_t>(after.begin() + 156, after.end()), std::vector<int16_t>(256, 0))
        << "then block 0 again";
}

TEST(NellyDecomp, BlocksPastTheDataPlayAsSilence)
{
    const std::vector<uint8_t> data(100, 0x5A);
    SSound sound = record(formatWord(kSoundNelly16k, 5512, false), data);
    auto decomp = CSoundDecomp::create(kSoundNelly16k);
    decomp->setSound(&sound, true, false);
    std::vector<int16_t> out(1024, 0x1234);
    EXPECT_EQ(decomp->decompress(out.data(), 1024), 1024);
    EXPECT_TRUE(std::all_of(out.begin() + 256, out.end(), [](int16_t s) { return s == 0; }))
        << "the 36 bytes after the first block are no block";
}

} // namespace
