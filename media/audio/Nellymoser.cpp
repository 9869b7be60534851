#include "media/audio/Nellymoser.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>

namespace media {

// ---- Tables ----

const int16_t kNellyBandEdges[kNellyBands + 1] = {0,  2,  4,  6,  8,  10, 12, 14, 16,  18,  21,  24,
                                                  28, 32, 37, 43, 49, 56, 64, 73, 83, 95, 109, 124};

const int16_t kNellyInitialTable[64] = {
    3134,  5342,  6870,  7792,  8569,  9185,  9744,  10191, 10631, 11061, 11434, 11770, 12116,
    12513, 12925, 13300, 13674, 14027, 14352, 14716, 15117, 15477, 15824, 16157, 16513, 16804,
    17090, 17401, 17679, 17948, 18238, 18520, 18764, 19078, 19381, 19640, 19921, 20205, 20500,
    20813, 21162, 21465, 21794, 22137, 22453, 22756, 23067, 23350, 23636, 23926, 24227, 24521,
    24819, 25107, 25414, 25730, 26120, 26497, 26895, 27344, 27877, 28463, 29426, 31355};

const int16_t kNellyDeltaTable[32] = {-11725, -9420, -7910, -6801, -5948, -5233, -4599, -4039, -3507, -3030, -2596,
                                      -2170,  -1774, -1383, -1016, -660,  -329,  -1,    337,   696,   1085,  1512,
                                      1962,   2433,  2968,  3569,  4314,  5279,  6622,  8154,  10076, 12975};

namespace {

// The segments of 2, 4, 8, 16, 32 and 64 entries, one after the other.
constexpr float kDequantisation[126] = {
    -0.847256f, 0.722471f,
    -1.524748f, -0.453148f, 0.375361f, 1.47179f,
    -1.982258f, -1.192938f, -0.582937f, -0.069378f, 0.390957f, 0.90692f, 1.486274f, 2.221541f,
    -2.388787f, -1.806754f, -1.410542f, -1.077361f, -0.799501f, -0.555811f, -0.333402f, -0.132449f,
    0.056802f, 0.254877f, 0.477355f, 0.738685f, 1.044306f, 1.395446f, 1.809875f, 2.391876f,
    -2.389383f, -1.988468f, -1.751404f, -1.564312f, -1.392213f, -1.216465f, -1.04695f, -0.89051f,
    -0.764558f, -0.645458f, -0.525928f, -0.405955f, -0.302972f, -0.20969f, -0.123987f, -0.047923f,
    0.025773f, 0.100134f, 0.173718f, 0.258554f, 0.35229f, 0.456988f, 0.576775f, 0.700316f,
    0.842552f, 1.009388f, 1.182135f, 1.353456f, 1.532082f, 1.733262f, 1.972235f, 2.397814f,
    -2.575631f, -2.057332f, -1.898492f, -1.772781f, -1.66626f, -1.574218f, -1.499332f, -1.431664f,
    -1.365228f, -1.300099f, -1.228093f, -1.158858f, -1.092125f, -1.013574f, -0.920285f, -0.828705f,
    -0.737489f, -0.644776f, -0.559094f, -0.485714f, -0.411032f, -0.34597f, -0.285116f, -0.234162f,
    -0.187058f, -0.14425f, -0.110717f, -0.073968f, -0.036561f, -0.007329f, 0.020361f, 0.047904f,
    0.075197f, 0.0981f, 0.122039f, 0.1459f, 0.169435f, 0.197046f, 0.225243f, 0.255687f,
    0.28701f, 0.31971f, 0.352583f, 0.388907f, 0.433492f, 0.476946f, 0.520482f, 0.564453f,
    0.612204f, 0.668593f, 0.734165f, 0.803216f, 0.878404f, 0.956621f, 1.039707f, 1.129377f,
    1.221116f, 1.308028f, 1.40248f, 1.505682f, 1.622773f, 1.772496f, 1.943088f, 2.290393f,
};

constexpr uint32_t kMagic = 0xFACE;
constexpr uint8_t kEncoderKind = 10;
constexpr uint8_t kDecoderKind = 11;
// The noise of a coefficient without bits: its amplitude times 1/sqrt(2).
constexpr float kNoiseLevel = 0.7071f;
constexpr int32_t kStateValues = 64;
constexpr int32_t kFftPoints = 64;

} // namespace

struct NellyCodec {
    uint32_t magic = 0;
    uint8_t kind = 0;
    // The folded overlap carried from one half-block to the next.
    float* state = nullptr;
    // The decoder's own noise generator, so that decoding depends on nothing else.
    unsigned randomState = 0;
};

const float* nellyDequantisation(int32_t bits)
{
    if (bits < 1 || bits > kNellyMaxCodeBits)
        return nullptr;
    return kDequantisation + ((1 << bits) - 2);
}

// ---- Transforms ----

namespace {

using Complex = std::complex<float>;

int reverseBits(int value, int bits)
{
    int out = 0;
    for (int i = 0; i < bits; ++i)
        out |= ((value >> i) & 1) << (bits - 1 - i);
    return out;
}

// What the transforms share: the FFT's twiddles and bit reversal, the rotations around
// it (the post-rotation carries the 1/8 scale) and the sine window.
struct TransformTables {
    std::array<Complex, kFftPoints / 2> twiddle;
    std::array<uint8_t, kFftPoints> reversed;
    std::array<Complex, kFftPoints> preRotation;
    std::array<Complex, kFftPoints> postRotation;
    std::array<float, 2 * kNellyHalfCoefficients> window;

    TransformTables()
    {
        constexpr double pi = std::numbers::pi;
        constexpr int n = kNellyHalfCoefficients;
        for (int k = 0; k < kFftPoints / 2; ++k)
            twiddle[size_t(k)] = Complex(std::polar(1.0, -2 * pi * k / kFftPoints));
        for (int i = 0; i < kFftPoints; ++i) {
            reversed[size_t(i)] = uint8_t(reverseBits(i, std::countr_zero(unsigned(kFftPoints))));
            preRotation[size_t(i)] = Complex(std::polar(1.0, -pi * (4 * i + 1) / (4 * n)));
            postRotation[size_t(i)] = Complex(std::polar(1.0 / 8, -pi * i / n));
        }
        for (int i = 0; i < 2 * n; ++i)
            window[size_t(i)] = float(std::sin(pi * (i + 0.5) / (2 * n)));
    }
};

const TransformTables& tables()
{
    static const TransformTables t;
    return t;
}

// In place, radix 2, forward (e^-i).
void fft64(Complex* x)
{
    const TransformTables& t = tables();
    for (int i = 0; i < kFftPoints; ++i) {
        const int j = t.reversed[size_t(i)];
        if (j > i)
            std::swap(x[i], x[j]);
    }
    for (int size = 2; size <= kFftPoints; size *= 2) {
        const int half = size / 2;
        const int step = kFftPoints / size;
        for (int start = 0; start < kFftPoints; start += size) {
            for (int k = 0; k < half; ++k) {
                const Complex odd = x[start + k + half] * t.twiddle[size_t(k * step)];
                x[start + k + half] = x[start + k] - odd;
                x[start + k] += odd;
            }
        }
    }
}

} // namespace

void nellyDct4(const float* input, float* output)
{
    constexpr int n = kNellyHalfCoefficients;
    const TransformTables& t = tables();
    Complex c[kFftPoints];
    for (int j = 0; j < kFftPoints; ++j)
        c[j] = Complex(input[2 * j], input[n - 1 - 2 * j]) * t.preRotation[size_t(j)];
    fft64(c);
    for (int p = 0; p < kFftPoints; ++p) {
        const Complex d = c[p] * t.postRotation[size_t(p)];
        output[2 * p] = d.real();
        output[n - 1 - 2 * p] = -d.imag();
    }
}

// The output of a half is the overlap of the previous half's windowed second part and
// this one's windowed first part. Both parts of the inverse MDCT are the DCT-IV z read
// in mirrored runs: the first part is z[64..127] then -z[127..64], the second -z[63..0]
// then -z[0..63], so the state keeps z[0..63].
void nellyInverseMdct(const float* coefficients, float* state, float* samples)
{
    constexpr int q = kNellyHalfCoefficients / 2;
    const float* w = tables().window.data();
    float z[kNellyHalfCoefficients];
    nellyDct4(coefficients, z);
    for (int i = 0; i < q; ++i) {
        samples[i] = -state[q - 1 - i] * w[i + 2 * q] + z[i + q] * w[i];
        samples[i + q] = -state[i] * w[i + 3 * q] - z[2 * q - 1 - i] * w[i + q];
    }
    std::memcpy(state, z, sizeof(float) * q);
}

// The windowed 256 samples fold into the 128 inputs of a DCT-IV: the first 64 from the
// new samples, the last 64 from the previous ones, which the state keeps folded.
void nellyForwardMdct(const float* samples, float* state, float* coefficients)
{
    constexpr int q = kNellyHalfCoefficients / 2;
    const float* w = tables().window.data();
    float folded[kNellyHalfCoefficients];
    for (int j = 0; j < q; ++j) {
        folded[j] = -samples[q - 1 - j] * w[3 * q - 1 - j] - samples[q + j] * w[3 * q + j];
        folded[j + q] = state[j];
    }
    for (int m = 0; m < q; ++m)
        state[m] = samples[m] * w[m] - samples[2 * q - 1 - m] * w[2 * q - 1 - m];
    nellyDct4(folded, coefficients);
}

// ---- Bit allocation ----

namespace {

int32_t wrap32(int64_t value)
{
    return int32_t(uint32_t(uint64_t(value)));
}

int16_t wrap16(int32_t value)
{
    return int16_t(uint16_t(uint32_t(value)));
}

// Left by `shift`, or arithmetically right when it is negative.
int32_t shiftSigned(int32_t value, int32_t shift)
{
    if (shift >= 0)
        return wrap32(int64_t(value) * (int64_t(1) << std::min(shift, 32)));
    return value >> std::min(-shift, 31);
}

// Left shifts that bring a value to bit 30: a positive one to at least 2^30, a negative
// one to at most -2^30; 31 for zero.
int32_t normShifts(int32_t value)
{
    if (value == 0)
        return 31;
    int32_t shifts = 0;
    while (value > 0 ? value < (1 << 30) : value > -(1 << 30)) {
        value = wrap32(int64_t(value) * 2);
        ++shifts;
    }
    return shifts;
}

struct Allocation {
    int16_t q[kNellyCodedCoefficients];
    int32_t s;

    int32_t bitsFor(int32_t offset, int32_t i) const
    {
        if (q[i] < offset)
            return 0;
        const int32_t round = s > 0 ? 1 << (s - 1) : 0;
        return std::min(shiftSigned(q[i] - offset + round, -s), kNellyMaxCodeBits);
    }
    int32_t sumFor(int32_t offset) const
    {
        int32_t sum = 0;
        for (int32_t i = 0; i < kNellyCodedCoefficients; ++i)
            sum += bitsFor(offset, i);
        return sum;
    }
};

// The reciprocal of the coefficient count in fixed point: 4,228 / 2^19 is about 1/124.
constexpr int32_t kReciprocal = 4228;

} // namespace

int32_t nellyAllocateBits(const float* values, int32_t* bits)
{
    Allocation a;
    int32_t max = 0;
    for (int32_t i = 0; i < kNellyCodedCoefficients; ++i)
        max = std::max(max, int32_t(values[i]));
    const int32_t h = normShifts(max);
    int32_t sum = 0;
    for (int32_t i = 0; i < kNellyCodedCoefficients; ++i) {
        const int16_t shifted = wrap16(shiftSigned(int32_t(values[i]), h - 16));
        a.q[i] = wrap16((int32_t(shifted) * 24576) >> 15);
        sum += a.q[i];
    }
    a.s = h - 5;
    const int32_t total = wrap32(int64_t(sum) - int64_t(kNellyDetailBits) * (int64_t(1) << std::clamp(a.s, 0, 32)));
    const int32_t k = normShifts(total);
    const int32_t normalised = shiftSigned(total, k);
    int16_t offset = wrap16(shiftSigned((kReciprocal * (normalised >> 16)) >> 15, -k - 19 + 31));
    int32_t bitSum = a.sumFor(offset);

    if (bitSum != kNellyDetailBits) {
        // Secant steps from the first offset until the sums straddle the budget.
        int32_t d = bitSum - kNellyDetailBits;
        int32_t doublings = 0;
        if (d < 0) {
            while (d > -16385) {
                d *= 2;
                ++doublings;
            }
        } else {
            do {
                d *= 2;
                ++doublings;
            } while (d < 16383);
        }
        const int16_t step = wrap16(shiftSigned((kReciprocal * d) >> 15, a.s - doublings - 19 + 15));
        int32_t evaluations = 0;
        int16_t previous = offset;
        int32_t previousSum = bitSum;
        while (evaluations < 19) {
            previous = offset;
            previousSum = bitSum;
            offset = wrap16(offset + step);
            bitSum = a.sumFor(offset);
            ++evaluations;
            if (bitSum == kNellyDetailBits || (previousSum > kNellyDetailBits) != (bitSum > kNellyDetailBits))
                break;
        }
        if (bitSum != kNellyDetailBits) {
            // Then bisection between the last offset above the budget and the other.
            int16_t big = offset;
            int32_t bigSum = bitSum;
            int16_t small = previous;
            int32_t smallSum = previousSum;
            if (bitSum <= kNellyDetailBits) {
                std::swap(big, small);
                std::swap(bigSum, smallSum);
            }
            while (bitSum != kNellyDetailBits && evaluations < 19) {
                offset = wrap16((int32_t(big) + small) >> 1);
                bitSum = a.sumFor(offset);
                ++evaluations;
                if (bitSum > kNellyDetailBits) {
                    big = offset;
                    bigSum = bitSum;
                } else {
                    small = offset;
                    smallSum = bitSum;
                }
            }
            offset = std::abs(bigSum - kNellyDetailBits) < std::abs(smallSum - kNellyDetailBits) ? big : small;
        }
    }

    int32_t used = 0;
    for (int32_t i = 0; i < kNellyCodedCoefficients; ++i) {
        bits[i] = std::min(a.bitsFor(offset, i), kNellyDetailBits - used);
        used += bits[i];
    }
    return kNellyDetailBits - used;
}

// ---- Blocks ----

namespace {

class BitRing {
public:
    BitRing(const NellyPacket& packet, bool reading)
        : m_data(packet.data)
        , m_size(packet.dataSize)
        , m_index(reading ? packet.readIndex : packet.writeIndex)
        , m_bit(reading ? packet.readBit : packet.writeBit)
    {
    }

    uint32_t read(int32_t width)
    {
        uint32_t value = 0;
        for (int32_t got = 0; got < width;) {
            const int32_t take = std::min(8 - m_bit, width - got);
            value |= uint32_t((m_data[m_index] >> m_bit) & ((1 << take) - 1)) << got;
            got += take;
            advance(take);
        }
        return value;
    }
    void write(uint32_t value, int32_t width)
    {
        while (width > 0) {
            const int32_t take = std::min(8 - m_bit, width);
            const uint8_t part = uint8_t(value & ((1u << take) - 1));
            if (m_bit == 0)
                m_data[m_index] = part;
            else
                m_data[m_index] = uint8_t(m_data[m_index] | (part << m_bit));
            value >>= take;
            width -= take;
            advance(take);
        }
    }
    // In pieces of at most 8 bits.
    void skip(int32_t bits)
    {
        for (; bits > 0; bits -= 8)
            read(std::min(bits, 8));
    }
    void writeZeros(int32_t bits)
    {
        for (; bits > 0; bits -= 8)
            write(0, std::min(bits, 8));
    }
    void storeRead(NellyPacket& packet) const
    {
        packet.readIndex = m_index;
        packet.readBit = uint8_t(m_bit);
    }
    void storeWrite(NellyPacket& packet) const
    {
        packet.writeIndex = m_index;
        packet.writeBit = uint8_t(m_bit);
    }

private:
    void advance(int32_t bits)
    {
        m_bit += bits;
        if (m_bit == 8) {
            m_bit = 0;
            if (++m_index >= m_size)
                m_index = 0;
        }
    }

    uint8_t* m_data;
    uint16_t m_size;
    uint16_t m_index;
    int32_t m_bit;
};

// Every coefficient takes its band's value.
struct Envelope {
    float values[kNellyCodedCoefficients];
    float amplitudes[kNellyCodedCoefficients];

    void setBand(int32_t band, int32_t value)
    {
        const float amplitude = float(std::exp2(value / 2048.0));
        for (int32_t i = kNellyBandEdges[band]; i < kNellyBandEdges[band + 1]; ++i) {
            values[i] = float(value);
            amplitudes[i] = amplitude;
        }
    }
};

int16_t toSample(float value)
{
    // Envelopes past any real signal's overflow the amplitudes; what they give is silence.
    if (std::isnan(value))
        return 0;
    if (value > 32767.0f)
        return 32767;
    if (value < -32768.0f)
        return -32768;
    return int16_t(value);
}

void decodeBlock(NellyCodec& codec, NellyPacket& packet)
{
    BitRing ring(packet, true);
    Envelope envelope;
    int32_t value = kNellyInitialTable[ring.read(6)];
    envelope.setBand(0, value);
    for (int32_t band = 1; band < kNellyBands; ++band) {
        value += kNellyDeltaTable[ring.read(5)];
        envelope.setBand(band, value);
    }
    int32_t bits[kNellyCodedCoefficients];
    const int32_t spare = nellyAllocateBits(envelope.values, bits);
    for (int32_t half = 0; half < 2; ++half) {
        float coefficients[kNellyHalfCoefficients] = {};
        for (int32_t i = 0; i < kNellyCodedCoefficients; ++i) {
            if (bits[i] > 0) {
                coefficients[i] = envelope.amplitudes[i] * nellyDequantisation(bits[i])[ring.read(bits[i])];
            } else {
                const bool negative = rand_r(&codec.randomState) <= 16384;
                coefficients[i] = envelope.amplitudes[i] * (negative ? -kNoiseLevel : kNoiseLevel);
            }
        }
        ring.skip(spare);
        float samples[kNellyHalfCoefficients];
        nellyInverseMdct(coefficients, codec.state, samples);
        for (int32_t i = 0; i < kNellyHalfCoefficients; ++i)
            packet.samples[half * kNellyHalfCoefficients + i] = toSample(samples[i]);
    }
    ring.storeRead(packet);
    packet.sampleCount = kNellyBlockSamples;
}

template <size_t N>
int32_t nearestIndex(const int16_t (&table)[N], int32_t target)
{
    int32_t best = 0;
    for (int32_t i = 1; i < int32_t(N); ++i) {
        if (std::abs(table[i] - target) < std::abs(table[best] - target))
            best = i;
    }
    return best;
}

// The nearest entry of an ascending segment; between two, the upper only when strictly
// nearer.
uint32_t quantise(const float* segment, int32_t entries, float value)
{
    if (value <= segment[0])
        return 0;
    if (value >= segment[entries - 1])
        return uint32_t(entries - 1);
    int32_t low = 0;
    int32_t high = entries - 1;
    while (high - low > 1) {
        const int32_t middle = (low + high) / 2;
        if (segment[middle] <= value)
            low = middle;
        else
            high = middle;
    }
    return uint32_t(segment[high] - value < value - segment[low] ? high : low);
}

void encodeBlock(NellyCodec& codec, NellyPacket& packet)
{
    float coefficients[2][kNellyHalfCoefficients];
    for (int32_t half = 0; half < 2; ++half) {
        float samples[kNellyHalfCoefficients];
        for (int32_t i = 0; i < kNellyHalfCoefficients; ++i)
            samples[i] = packet.samples[half * kNellyHalfCoefficients + i];
        nellyForwardMdct(samples, codec.state, coefficients[half]);
    }
    BitRing ring(packet, false);
    Envelope envelope;
    int32_t reconstructed = 0;
    for (int32_t band = 0; band < kNellyBands; ++band) {
        const int32_t from = kNellyBandEdges[band];
        const int32_t to = kNellyBandEdges[band + 1];
        float energy = 0;
        for (int32_t i = from; i < to; ++i)
            energy += coefficients[0][i] * coefficients[0][i] + coefficients[1][i] * coefficients[1][i];
        energy = std::max(energy / float(2 * (to - from)), 1.0f);
        const auto e = int32_t(std::floor(std::log(energy) * 1.442695f * 1024.0f + 0.5f));
        if (band == 0) {
            const int32_t index = nearestIndex(kNellyInitialTable, e);
            ring.write(uint32_t(index), 6);
            reconstructed = kNellyInitialTable[index];
        } else {
            const int32_t index = nearestIndex(kNellyDeltaTable, e - reconstructed);
            ring.write(uint32_t(index), 5);
            reconstructed += kNellyDeltaTable[index];
        }
        envelope.setBand(band, reconstructed);
    }
    int32_t bits[kNellyCodedCoefficients];
    const int32_t spare = nellyAllocateBits(envelope.values, bits);
    for (int32_t half = 0; half < 2; ++half) {
        for (int32_t i = 0; i < kNellyCodedCoefficients; ++i) {
            if (bits[i] == 0)
                continue;
            const float normalised = coefficients[half][i] * (1.0f / envelope.amplitudes[i]);
            ring.write(quantise(nellyDequantisation(bits[i]), 1 << bits[i], normalised), bits[i]);
        }
        ring.writeZeros(spare);
    }
    ring.storeWrite(packet);
}

int32_t createCodec(NellyCodec** handle, uint8_t kind)
{
    if (!handle)
        return kNellyNoPacket;
    *handle = nullptr;
    auto* codec = static_cast<NellyCodec*>(Gelmo::systemAlloc(sizeof(NellyCodec), Gelmo::AllocFlags::CanFail));
    auto* state = static_cast<float*>(
        Gelmo::systemAlloc(sizeof(float) * kStateValues, Gelmo::AllocFlags::Zero | Gelmo::AllocFlags::CanFail));
    if (!codec || !state) {
        Gelmo::systemFree(codec);
        Gelmo::systemFree(state);
        return kNellyOutOfMemory;
    }
    codec = new (codec) NellyCodec;
    codec->magic = kMagic;
    codec->kind = kind;
    codec->state = state;
    codec->randomState = 1;
    *handle = codec;
    return kNellyOk;
}

int32_t destroyCodec(NellyCodec** handle, uint8_t kind)
{
    if (!handle || !*handle)
        return kNellyNoPacket;
    NellyCodec* codec = *handle;
    if (codec->magic != kMagic)
        return kNellyBadHandle;
    if (codec->kind != kind)
        return kNellyNotEncoder;
    codec->magic = 0;
    codec->kind = 0;
    Gelmo::systemFree(codec->state);
    Gelmo::systemFree(codec);
    *handle = nullptr;
    return kNellyOk;
}

int32_t checkCall(const NellyCodec* codec, uint8_t kind, const NellyPacket* packet)
{
    if (!codec || codec->magic != kMagic)
        return kNellyBadHandle;
    if (codec->kind != kind)
        return kind == kDecoderKind ? kNellyNotDecoder : kNellyNotEncoder;
    if (!packet)
        return kNellyNoPacket;
    if (!packet->data)
        return kNellyNoData;
    if (!packet->samples)
        return kNellyNoSamples;
    if (packet->readIndex >= packet->dataSize)
        return kNellyBadReadIndex;
    if (packet->writeIndex >= packet->dataSize)
        return kNellyBadWriteIndex;
    if (packet->readBit > 7)
        return kNellyBadReadBit;
    if (packet->writeBit > 7)
        return kNellyBadWriteBit;
    return kNellyOk;
}

} // namespace

int32_t nellyCreateDecoder(NellyCodec** handle)
{
    return createCodec(handle, kDecoderKind);
}

int32_t nellyCreateEncoder(NellyCodec** handle)
{
    return createCodec(handle, kEncoderKind);
}

int32_t nellyDecode(NellyCodec* decoder, NellyPacket* packet)
{
    if (const int32_t error = checkCall(decoder, kDecoderKind, packet))
        return error;
    decodeBlock(*decoder, *packet);
    return kNellyOk;
}

int32_t nellyEncode(NellyCodec* encoder, NellyPacket* packet)
{
    if (const int32_t error = checkCall(encoder, kEncoderKind, packet))
        return error;
    encodeBlock(*encoder, *packet);
    return kNellyOk;
}

int32_t nellyDestroyDecoder(NellyCodec** handle)
{
    return destroyCodec(handle, kDecoderKind);
}

int32_t nellyDestroyEncoder(NellyCodec** handle)
{
    return destroyCodec(handle, kEncoderKind);
}

} // namespace media
