#include "media/video/SparkEncoder.h"

#include "media/video/SparkCore_p.h"
#include "memory/SystemAlloc.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace media {

using namespace detail;

namespace {

constexpr int32_t kLumaBorder = 32;
constexpr int32_t kChromaBorder = 16;
// A macroblock is coded intra at the latest on its 132nd coding.
constexpr int32_t kRefreshPeriod = 132;
constexpr int32_t kNoCost = INT32_MAX / 2;

enum LumaPlane { kFull = 0, kHalfX = 1, kHalfY = 2, kHalfXY = 3 };

struct EncoderFrame {
    Gelmo::SystemBlock<uint8_t> block;
    uint8_t* luma[4] = {};
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
};

struct RateControl {
    int32_t budget = 0; // bits a frame; 0 is quality mode
    int64_t balance = 0;
    int32_t target = 0;
    int32_t quant = 5;
    int32_t wanted = 5;
    int64_t quantSum = 0;
    int32_t quantCount = 0;
    int32_t average = 5;
    int32_t halvedAverage = 5;
    int32_t maxQuant = kSparkMaxQuant;
    bool firstFrame = true;
};

// The C library's range, from a generator of the encoder's own.
class Generator {
public:
    int32_t next()
    {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return int32_t((m_state >> 33) & 0x7FFFFFFF);
    }

private:
    uint64_t m_state = 0;
};

struct MacroblockState {
    MotionVector blocks[4];
};

} // namespace

struct SparkEncoderState {
    int32_t paddedWidth = 0;
    int32_t paddedHeight = 0;
    int32_t mbColumns = 0;
    int32_t mbRows = 0;
    int32_t mbCount = 0;
    int32_t lumaStride = 0;
    int32_t chromaStride = 0;
    int32_t temporalReference = 0;
    EncoderFrame frames[2];
    int32_t current = 0;
    Gelmo::SystemBlock<MotionVector[4]> vectors;
    Gelmo::SystemBlock<MotionVector> mbVector;
    Gelmo::SystemBlock<int16_t> mbType;
    Gelmo::SystemBlock<int32_t> refresh;
    Gelmo::SystemBlock<uint8_t> input; // Y, then U, then V, at the padded size
    RateControl rate;
    SparkEncoderParams params;
    Generator generator;
    // Disposable pictures since the last inter picture; an intra picture counts as a full run.
    int32_t disposableCount = 0;
    bool lastWasIntra = false;
    bool hasPrevious = false;
    // The buffer the last coded frame went into.
    int32_t lastCoded = 0;

    uint8_t* inputY() const { return input.get(); }
    uint8_t* inputU() const { return input.get() + size_t(paddedWidth) * paddedHeight; }
    uint8_t* inputV() const { return inputU() + size_t(paddedWidth / 2) * (paddedHeight / 2); }
};

namespace {

template <class T>
Gelmo::SystemBlock<T> allocateArray(size_t count)
{
    return Gelmo::SystemBlock<T>(static_cast<T*>(
        Gelmo::systemAlloc(sizeof(T) * (count ? count : 1), Gelmo::AllocFlags::Zero | Gelmo::AllocFlags::CanFail)));
}

bool allocateFrame(EncoderFrame& f, const SparkEncoderState& s)
{
    const auto align = [](size_t n) { return (n + 31) & ~size_t(31); };
    const size_t lumaBytes = align(size_t(s.lumaStride) * size_t(s.paddedHeight + 2 * kLumaBorder));
    const size_t chromaBytes = align(size_t(s.chromaStride) * size_t(s.paddedHeight / 2 + 2 * kChromaBorder));
    const size_t total = 4 * lumaBytes + 2 * chromaBytes + 32;
    f.block.reset(static_cast<uint8_t*>(Gelmo::systemAlloc(total, Gelmo::AllocFlags::CanFail)));
    if (!f.block)
        return false;
    // The decoder's first reference is mid-grey: so is ours.
    std::memset(f.block.get(), 127, total);
    uint8_t* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(f.block.get()) + 31) & ~uintptr_t(31));
    for (int32_t i = 0; i < 4; ++i)
        f.luma[i] = base + size_t(i) * lumaBytes + size_t(kLumaBorder) * s.lumaStride + kLumaBorder;
    f.u = base + 4 * lumaBytes + size_t(kChromaBorder) * s.chromaStride + kChromaBorder;
    f.v = f.u + chromaBytes;
    return true;
}

void destroyState(SparkEncoderState* s)
{
    if (!s)
        return;
    s->~SparkEncoderState();
    Gelmo::systemFree(s);
    releaseSparkCodeTables();
}

SparkEncoderState* createState(int32_t width, int32_t height)
{
    void* block = Gelmo::systemAlloc(sizeof(SparkEncoderState), Gelmo::AllocFlags::CanFail);
    if (!block)
        return nullptr;
    if (!acquireSparkCodeTables()) {
        Gelmo::systemFree(block);
        return nullptr;
    }
    auto* s = new (block) SparkEncoderState;
    s->paddedWidth = (width + 15) & ~15;
    s->paddedHeight = (height + 15) & ~15;
    s->mbColumns = s->paddedWidth / 16;
    s->mbRows = s->paddedHeight / 16;
    s->mbCount = s->mbColumns * s->mbRows;
    s->lumaStride = s->paddedWidth + 2 * kLumaBorder;
    s->chromaStride = s->paddedWidth / 2 + 2 * kChromaBorder;
    const size_t mbs = size_t(s->mbCount);
    s->vectors = allocateArray<MotionVector[4]>(mbs);
    s->mbVector = allocateArray<MotionVector>(mbs);
    s->mbType = allocateArray<int16_t>(mbs);
    s->refresh = allocateArray<int32_t>(mbs);
    s->input = allocateArray<uint8_t>(size_t(s->paddedWidth) * s->paddedHeight * 3 / 2);
    if (!s->vectors || !s->mbVector || !s->mbType || !s->refresh || !s->input || !allocateFrame(s->frames[0], *s) ||
        !allocateFrame(s->frames[1], *s)) {
        destroyState(s);
        return nullptr;
    }
    return s;
}

// RGB to YUV, BT.601 video range: luma per pixel, chroma from each 2 × 2 block's
// averages; the padding repeats the last column and row.
template <int32_t BytesPerPixel>
void convertInput(SparkEncoderState& s, const VideoFrameTarget& source, int32_t width, int32_t height,
                  const RgbYuvTables& t)
{
    const auto row = [&](int32_t y) {
        return static_cast<const uint8_t*>(source.pixels) + int64_t(source.flip ? height - 1 - y : y) * source.rowBytes;
    };
    uint8_t* plane = s.inputY();
    const int32_t pw = s.paddedWidth;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* out = plane + int64_t(y) * pw;
        const uint8_t* p = row(y);
        for (int32_t x = 0; x < width; ++x, p += BytesPerPixel)
            out[x] = uint8_t(((t.yR[p[2]] + t.yG[p[1]] + t.yB[p[0]]) >> 8) + 16);
        std::memset(out + width, out[width - 1], size_t(pw - width));
    }
    for (int32_t y = height; y < s.paddedHeight; ++y)
        std::memcpy(plane + int64_t(y) * pw, plane + int64_t(height - 1) * pw, size_t(pw));

    const int32_t cw = (width + 1) / 2, ch = (height + 1) / 2, pcw = pw / 2, pch = s.paddedHeight / 2;
    for (int32_t cy = 0; cy < ch; ++cy) {
        const uint8_t* r0 = row(2 * cy);
        const uint8_t* r1 = row(std::min(2 * cy + 1, height - 1));
        uint8_t* u = s.inputU() + int64_t(cy) * pcw;
        uint8_t* v = s.inputV() + int64_t(cy) * pcw;
        for (int32_t cx = 0; cx < cw; ++cx) {
            const int32_t x0 = 2 * cx * BytesPerPixel, x1 = std::min(2 * cx + 1, width - 1) * BytesPerPixel;
            const int32_t b = (r0[x0] + r0[x1] + r1[x0] + r1[x1]) >> 2;
            const int32_t g = (r0[x0 + 1] + r0[x1 + 1] + r1[x0 + 1] + r1[x1 + 1]) >> 2;
            const int32_t r = (r0[x0 + 2] + r0[x1 + 2] + r1[x0 + 2] + r1[x1 + 2]) >> 2;
            u[cx] = uint8_t(((t.uR[r] + t.uG[g] + t.uB[b]) >> 8) + 128);
            v[cx] = uint8_t(((t.vR[r] + t.vG[g] + t.vB[b]) >> 8) + 128);
        }
        std::memset(u + cw, u[cw - 1], size_t(pcw - cw));
        std::memset(v + cw, v[cw - 1], size_t(pcw - cw));
    }
    for (int32_t cy = ch; cy < pch; ++cy) {
        std::memcpy(s.inputU() + int64_t(cy) * pcw, s.inputU() + int64_t(ch - 1) * pcw, size_t(pcw));
        std::memcpy(s.inputV() + int64_t(cy) * pcw, s.inputV() + int64_t(ch - 1) * pcw, size_t(pcw));
    }
}

// The sum of absolute differences of a size × size block, stopping once it reaches `limit`.
int32_t blockSad(const uint8_t* a, int32_t aStride, const uint8_t* b, int32_t bStride, int32_t size, int32_t limit)
{
    int32_t sum = 0;
    for (int32_t y = 0; y < size; ++y, a += aStride, b += bStride) {
        for (int32_t x = 0; x < size; ++x)
            sum += std::abs(int32_t(a[x]) - int32_t(b[x]));
        if (sum >= limit)
            return sum;
    }
    return sum;
}

int32_t roundToInt(double value) { return int32_t(std::lround(value)); }

// One frame's coding.
class FrameEncode {
public:
    FrameEncode(SparkEncoderState& s, const SparkCodeTables& codes, const int16_t* quant, const int16_t* dequant,
                SparkBitWriter& writer, int32_t type, int32_t width, int32_t height)
        : m_s(s), m_codes(codes), m_quant(quant), m_dequant(dequant), m_writer(writer), m_type(type), m_width(width),
          m_height(height)
    {
    }

    int32_t run()
    {
        writeHeader();
        const bool intraPicture = m_type == kSparkIntra;
        std::memset(static_cast<void*>(m_s.vectors.get()), 0, sizeof(MotionVector[4]) * size_t(m_s.mbCount));
        for (int32_t row = 0; row < m_s.mbRows; ++row) {
            for (int32_t column = 0; column < m_s.mbColumns; ++column) {
                const int32_t result = macroblock(row * m_s.mbColumns + column, intraPicture);
                if (result)
                    return result;
            }
            endOfRow(row, intraPicture);
        }
        m_writer.align();
        return kSparkOk;
    }

    int32_t intraCount() const { return m_intraCount; }
    int32_t largestSad() const { return m_largestSad; }

    // The largest zero-vector SAD of the frame against the reference, for the score.
    void measureAgainstReference()
    {
        for (int32_t mb = 0; mb < m_s.mbCount; ++mb)
            m_largestSad = std::max(m_largestSad, zeroSad(mb));
    }

private:
    void writeHeader()
    {
        const int32_t w = m_width, h = m_height;
        m_writer.put(33, 22); // the start code and version 1
        m_writer.put(uint32_t(m_s.temporalReference), 8);
        struct Size {
            int32_t code, width, height;
        };
        static constexpr Size kSizes[] = {{2, 352, 288}, {3, 176, 144}, {4, 128, 96}, {5, 320, 240}, {6, 160, 120}};
        int32_t code = w < 256 && h < 256 ? 0 : 1;
        for (const Size& size : kSizes)
            if (size.width == w && size.height == h)
                code = size.code;
        m_writer.put(uint32_t(code), 3);
        if (code == 0) {
            m_writer.put(uint32_t(w), 8);
            m_writer.put(uint32_t(h), 8);
        } else if (code == 1) {
            m_writer.put(uint32_t(w), 16);
            m_writer.put(uint32_t(h), 16);
        }
        m_writer.put(uint32_t(m_type), 2);
        m_writer.put(m_s.params.deblockingFlag ? 1 : 0, 1);
        m_writer.put(uint32_t(m_s.rate.quant), 5);
        m_writer.put(0, 1);
    }

    int32_t mbX(int32_t mb) const { return mb % m_s.mbColumns; }
    int32_t mbY(int32_t mb) const { return mb / m_s.mbColumns; }
    const EncoderFrame& reference() const { return m_s.frames[1 - m_s.current]; }
    const EncoderFrame& current() const { return m_s.frames[m_s.current]; }

    const uint8_t* sourceLuma(int32_t mb) const
    {
        return m_s.inputY() + int64_t(mbY(mb)) * 16 * m_s.paddedWidth + mbX(mb) * 16;
    }
    // The reference luma at a half-pixel position of a block's top-left corner.
    const uint8_t* referenceAt(int32_t halfX, int32_t halfY) const
    {
        const int32_t plane = (halfX & 1) | (halfY & 1) << 1;
        return reference().luma[plane] + int64_t(halfY >> 1) * m_s.lumaStride + (halfX >> 1);
    }

    int32_t zeroSad(int32_t mb) const
    {
        return blockSad(sourceLuma(mb), m_s.paddedWidth, referenceAt(mbX(mb) * 32, mbY(mb) * 32), m_s.lumaStride, 16,
                        INT32_MAX);
    }

    // The best vector of a size × size block at (x, y) among whole-pixel displacements,
    // then its eight half-pixel neighbours; a candidate must be strictly better.
    MotionVector search(const uint8_t* source, int32_t x, int32_t y, int32_t size, int32_t low, int32_t high,
                        int32_t& cost, bool wholeFromZero) const
    {
        MotionVector best;
        for (int32_t dy = low; dy <= high; ++dy)
            for (int32_t dx = low; dx <= high; ++dx) {
                if (wholeFromZero && dx == 0 && dy == 0)
                    continue;
                if (x + dx < -8 || x + dx + size > m_s.paddedWidth + 8 || y + dy < -8 || y + dy + size > m_s.paddedHeight + 8)
                    continue;
                const int32_t sad =
                    blockSad(source, m_s.paddedWidth, referenceAt(2 * (x + dx), 2 * (y + dy)), m_s.lumaStride, size, cost);
                if (sad < cost) {
                    cost = sad;
                    best = {2 * dx, 2 * dy};
                }
            }
        const MotionVector whole = best;
        for (int32_t hy = -1; hy <= 1; ++hy)
            for (int32_t hx = -1; hx <= 1; ++hx) {
                if (!hx && !hy)
                    continue;
                const MotionVector v{whole.x + hx, whole.y + hy};
                const int32_t sad =
                    blockSad(source, m_s.paddedWidth, referenceAt(2 * x + v.x, 2 * y + v.y), m_s.lumaStride, size, cost);
                if (sad < cost) {
                    cost = sad;
                    best = v;
                }
            }
        return best;
    }

    int32_t activity(int32_t mb) const
    {
        int32_t total = 0;
        for (int32_t block = 0; block < 4; ++block) {
            const uint8_t* p = sourceLuma(mb) + (block >> 1) * 8 * m_s.paddedWidth + (block & 1) * 8;
            int32_t sum = 0;
            for (int32_t y = 0; y < 8; ++y)
                for (int32_t x = 0; x < 8; ++x)
                    sum += p[y * m_s.paddedWidth + x];
            const int32_t mean = (sum + 32) >> 6;
            for (int32_t y = 0; y < 8; ++y)
                for (int32_t x = 0; x < 8; ++x)
                    total += std::abs(p[y * m_s.paddedWidth + x] - mean);
        }
        return total;
    }

    // Mode decision in an inter picture: type 0, 2 or 3, with the vectors.
    int32_t decide(int32_t mb, MotionVector (&blocks)[4])
    {
        for (MotionVector& v : blocks)
            v = {};
        const int32_t sad0 = zeroSad(mb);
        m_largestSad = std::max(m_largestSad, sad0);
        int32_t& refresh = m_s.refresh.get()[mb];
        if (refresh == kRefreshPeriod - 1) {
            refresh = 0;
            return 3;
        }
        ++refresh;

        // A bias towards the zero vector, whose macroblocks cost least to code.
        int32_t best = sad0 - 100;
        MotionVector vector;
        int32_t fourCost = kNoCost;
        MotionVector four[4];
        if (!m_s.params.zeroMotion) {
            const int32_t x = mbX(mb) * 16, y = mbY(mb) * 16;
            vector = search(sourceLuma(mb), x, y, 16, -4, 3, best, true);
            fourCost = 0;
            for (int32_t block = 0; block < 4; ++block) {
                const int32_t bx = x + (block & 1) * 8, by = y + (block >> 1) * 8;
                int32_t cost = kNoCost;
                four[block] = search(m_s.inputY() + int64_t(by) * m_s.paddedWidth + bx, bx, by, 8, -1, 0, cost, false);
                fourCost += cost;
            }
        }
        int32_t type = 0;
        int32_t cost = best;
        if (fourCost < best - 100) {
            type = 2;
            cost = fourCost;
        }
        // The activity is never negative: with a cost of 500 or less it cannot win.
        if (cost > 500 && activity(mb) < cost - 500) {
            refresh = 0;
            return 3;
        }
        for (int32_t block = 0; block < 4; ++block)
            blocks[block] = type == 2 ? four[block] : vector;
        return type;
    }

    struct CodedBlock {
        int16_t levels[64]; // in scan order
        bool coded;
        int32_t intraDc;
    };

    // Quantises one block and writes its reconstruction. Intra: `pixels` is the source;
    // inter: the residual's prediction is already in `out`.
    void codeBlock(const uint8_t* source, int32_t sourceStride, uint8_t* out, int32_t outStride, bool intra,
                   CodedBlock& coded)
    {
        int16_t samples[64], coefficients[64];
        coded.coded = false;
        int32_t magnitude = 0;
        if (intra) {
            for (int32_t y = 0; y < 8; ++y)
                for (int32_t x = 0; x < 8; ++x)
                    samples[y * 8 + x] = source[y * sourceStride + x];
        } else {
            for (int32_t y = 0; y < 8; ++y)
                for (int32_t x = 0; x < 8; ++x)
                    samples[y * 8 + x] = int16_t(source[y * sourceStride + x] - out[y * outStride + x]);
            for (int32_t i = 0; i < 64; ++i)
                magnitude += samples[i] < 0 ? -samples[i] : samples[i];
        }
        // No coefficient of the exact transform passes a quarter of the residual's absolute
        // sum; below the smallest that quantises to a level (with room for the integer
        // transform's rounding) every level is zero, and the transform can be left out.
        const int32_t qp = m_s.rate.quant;
        if (!intra && magnitude < 4 * (2 * qp + qp / 2) - 16)
            return;
        forwardTransform(samples, coefficients);
        int16_t rebuilt[64] = {};
        int32_t first = 0, lastPosition = 0;
        if (intra) {
            coded.intraDc = std::clamp((coefficients[0] + 4) >> 3, 1, 254);
            coded.levels[0] = 0;
            rebuilt[0] = int16_t(coded.intraDc * 8);
            first = 1;
        }
        // A coefficient below 2 QP + QP / 2 either way quantises to 0: when every one is,
        // the block is not coded, and the scan is left out.
        const int32_t smallest = 2 * qp + qp / 2;
        const int16_t dc = coefficients[0];
        if (intra)
            coefficients[0] = 0;
        uint32_t passing = 0;
        for (int32_t i = 0; i < 64; ++i)
            passing |= uint32_t(coefficients[i] + smallest - 1) > uint32_t(2 * smallest - 2) ? 1u : 0u;
        coefficients[0] = dc;
        if (!passing) {
            if (intra)
                for (int32_t y = 0; y < 8; ++y)
                    std::memset(out + y * outStride, coded.intraDc, 8);
            return;
        }
        for (int32_t position = first; position < 64; ++position) {
            const int32_t level = quantise(m_quant, m_s.rate.quant, coefficients[kZigzag[position]]);
            coded.levels[position] = int16_t(level);
            if (level) {
                coded.coded = true;
                lastPosition = position;
                rebuilt[kZigzag[position]] = dequantise(m_dequant, m_s.rate.quant, level);
            }
        }
        if (!coded.coded) {
            if (intra)
                for (int32_t y = 0; y < 8; ++y)
                    std::memset(out + y * outStride, coded.intraDc, 8);
            return;
        }
        // The decoder's forms, whose results are the full transform's.
        int16_t values[64];
        if (!intra && lastPosition < 10)
            inverseTransformTopLeft(rebuilt, values);
        else
            inverseTransform(rebuilt, values);
        if (intra)
            storeBlock(values, out, outStride);
        else
            addResidual(values, out, outStride);
    }

    int32_t writeEvents(const CodedBlock& block, int32_t first)
    {
        int32_t lastPosition = -1;
        for (int32_t p = 63; p >= first; --p)
            if (block.levels[p]) {
                lastPosition = p;
                break;
            }
        int32_t run = 0;
        for (int32_t p = first; p <= lastPosition; ++p) {
            const int32_t level = block.levels[p];
            if (!level) {
                ++run;
                continue;
            }
            const int32_t last = p == lastPosition ? 1 : 0;
            const int32_t magnitude = std::abs(level);
            const int32_t index = magnitude <= 12 ? m_codes.eventIndex[last][run][magnitude] : -1;
            if (index >= 0) {
                m_writer.put(m_codes.tcoefCode[index]);
                m_writer.put(level < 0 ? 1 : 0, 1);
            } else {
                if (level < kSparkLevelMin || level > kSparkLevelMax)
                    return kSparkBadCode;
                const bool wide = level < -64 || level > 63;
                m_writer.put(m_codes.tcoefCode[kTcoefEscape]);
                m_writer.put(wide ? 1 : 0, 1);
                m_writer.put(uint32_t(last), 1);
                m_writer.put(uint32_t(run), 6);
                const int32_t bits = wide ? 11 : 7;
                m_writer.put(uint32_t(level) & ((1u << bits) - 1), bits);
            }
            run = 0;
        }
        return kSparkOk;
    }

    int32_t writeVector(int32_t mb, int32_t block, MotionVector v)
    {
        const MotionVector predictor =
            predictVector(m_s.vectors.get(), m_s.mbColumns, mbX(mb), mbY(mb), block);
        const int32_t dx = wrapVector(v.x - predictor.x), dy = wrapVector(v.y - predictor.y);
        if (dx < -32 || dx > 31 || dy < -32 || dy > 31)
            return kSparkBadVector;
        m_writer.put(m_codes.mvdCode[dx + 32]);
        m_writer.put(m_codes.mvdCode[dy + 32]);
        return kSparkOk;
    }

    int32_t macroblock(int32_t mb, bool intraPicture)
    {
        MotionVector blocks[4];
        int32_t type = intraPicture ? 3 : decide(mb, blocks);

        // The quantiser moves towards the wanted one by at most 2; four-vector macroblocks
        // cannot carry the change.
        static constexpr int32_t kDquantCode[5] = {1, 0, -1, 2, 3}; // by change + 2
        const int32_t previousQuant = m_s.rate.quant;
        int32_t dquant = -1;
        if (type != 2 && m_s.rate.budget > 0) {
            const int32_t change = std::clamp(m_s.rate.wanted - m_s.rate.quant, -2, 2);
            if (change) {
                m_s.rate.quant += change;
                dquant = kDquantCode[change + 2];
                type = type == 3 ? 4 : 1;
            }
        }
        const bool intra = type >= 3;
        if (intra) {
            ++m_intraCount;
            for (MotionVector& v : blocks)
                v = {};
        }

        // Prediction and reconstruction into the current frame.
        const EncoderFrame& cur = current();
        const EncoderFrame& ref = reference();
        const int32_t x = mbX(mb) * 16, y = mbY(mb) * 16;
        CodedBlock coded[6];
        int32_t cbp = 0;
        for (int32_t block = 0; block < 6; ++block) {
            const bool luma = block < 4;
            const int32_t bx = luma ? x + (block & 1) * 8 : x / 2, by = luma ? y + (block >> 1) * 8 : y / 2;
            const int32_t outStride = luma ? m_s.lumaStride : m_s.chromaStride;
            uint8_t* out = (luma ? cur.luma[kFull] : block == 4 ? cur.u : cur.v) + int64_t(by) * outStride + bx;
            const int32_t sourceStride = luma ? m_s.paddedWidth : m_s.paddedWidth / 2;
            const uint8_t* source = (luma ? m_s.inputY() : block == 4 ? m_s.inputU() : m_s.inputV()) +
                                    int64_t(by) * sourceStride + bx;
            if (!intra) {
                int32_t vx, vy;
                if (luma) {
                    vx = blocks[block].x;
                    vy = blocks[block].y;
                } else if (type == 2) {
                    vx = chromaVectorFour(blocks[0].x + blocks[1].x + blocks[2].x + blocks[3].x);
                    vy = chromaVectorFour(blocks[0].y + blocks[1].y + blocks[2].y + blocks[3].y);
                } else {
                    vx = chromaVectorOne(blocks[0].x);
                    vy = chromaVectorOne(blocks[0].y);
                }
                const uint8_t* plane = luma ? ref.luma[kFull] : block == 4 ? ref.u : ref.v;
                const int32_t hx = 2 * bx + vx, hy = 2 * by + vy;
                predictBlock(plane + int64_t(wholePart(hy)) * outStride + wholePart(hx), outStride, 8, halfPart(hx),
                             halfPart(hy), out, outStride);
            }
            codeBlock(source, sourceStride, out, outStride, intra, coded[block]);
            if (coded[block].coded)
                cbp |= 32 >> block;
        }

        if (!intraPicture && !intra && type != 2 && cbp == 0 && blocks[0].x == 0 && blocks[0].y == 0) {
            // Not coded: the reconstruction is the reference's macroblock, and a quantiser
            // change is given back.
            m_s.rate.quant = previousQuant;
            m_writer.put(1, 1);
            m_s.mbType.get()[mb] = 0;
            m_s.mbVector.get()[mb] = {};
            m_s.rate.quantSum += m_s.rate.quant;
            return kSparkOk;
        }

        if (type > 4)
            return kSparkBadMacroblockType;
        if ((type == 1 || type == 4) != (dquant >= 0))
            return kSparkBadQuantiserChange;
        if (!intraPicture)
            m_writer.put(0, 1);
        const int32_t cbpy = cbp >> 2, cbpc = cbp & 3;
        if (intraPicture)
            m_writer.put(m_codes.mcbpcICode[(type - 3) * 4 + cbpc]);
        else
            m_writer.put(m_codes.mcbpcPCode[type * 4 + cbpc]);
        m_writer.put(m_codes.cbpyCode[intra ? cbpy : cbpy ^ 15]);
        if (dquant >= 0)
            m_writer.put(uint32_t(dquant), 2);
        if (!intra) {
            for (int32_t block = 0; block < 4; ++block)
                m_s.vectors.get()[mb][block] = blocks[block];
            for (int32_t block = 0; block < (type == 2 ? 4 : 1); ++block)
                if (const int32_t result = writeVector(mb, block, blocks[block]))
                    return result;
        }
        for (int32_t block = 0; block < 6; ++block) {
            if (intra)
                m_writer.put(coded[block].intraDc == 128 ? 255u : uint32_t(coded[block].intraDc), 8);
            if (coded[block].coded)
                if (const int32_t result = writeEvents(coded[block], intra ? 1 : 0))
                    return result;
        }
        m_s.mbType.get()[mb] = int16_t(type);
        m_s.mbVector.get()[mb] = blocks[0];
        m_s.rate.quantSum += m_s.rate.quant;
        return kSparkOk;
    }

    void endOfRow(int32_t row, bool intraPicture)
    {
        RateControl& r = m_s.rate;
        if (r.budget <= 0 || intraPicture) {
            r.wanted = r.quant;
            return;
        }
        const int32_t done = (row + 1) * m_s.mbColumns;
        const double average = double(r.quantSum) / done;
        const double expected = double(r.target) * done / m_s.mbCount;
        const int32_t wanted =
            roundToInt(average * ((double(m_writer.bits()) - expected) * 1.2 / r.target + 1.0));
        r.wanted = std::clamp(wanted, 1, std::min(kSparkMaxQuant, r.maxQuant));
    }

    SparkEncoderState& m_s;
    const SparkCodeTables& m_codes;
    const int16_t* m_quant;
    const int16_t* m_dequant;
    SparkBitWriter& m_writer;
    int32_t m_type;
    int32_t m_width;
    int32_t m_height;
    int32_t m_intraCount = 0;
    int32_t m_largestSad = 0;
};

void buildHalfPlanes(const SparkEncoderState& s, const EncoderFrame& f)
{
    // Over the bordered area but its last column and row, which have no right or lower
    // neighbour.
    const int32_t stride = s.lumaStride;
    const int32_t rows = s.paddedHeight + 2 * kLumaBorder - 1, columns = stride - 1;
    const uint8_t* full = f.luma[kFull] - int64_t(kLumaBorder) * stride - kLumaBorder;
    uint8_t* hx = f.luma[kHalfX] - int64_t(kLumaBorder) * stride - kLumaBorder;
    uint8_t* hy = f.luma[kHalfY] - int64_t(kLumaBorder) * stride - kLumaBorder;
    uint8_t* hxy = f.luma[kHalfXY] - int64_t(kLumaBorder) * stride - kLumaBorder;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* a = full + int64_t(y) * stride;
        const uint8_t* c = a + stride;
        const int64_t at = int64_t(y) * stride;
        for (int32_t x = 0; x < columns; ++x) {
            hx[at + x] = uint8_t((a[x] + a[x + 1] + 1) >> 1);
            hy[at + x] = uint8_t((a[x] + c[x] + 1) >> 1);
            hxy[at + x] = uint8_t((a[x] + a[x + 1] + c[x] + c[x + 1] + 2) >> 2);
        }
    }
}

int32_t quantForQuality(int32_t quality) { return (3050 - 30 * quality) / 100 + 1; }

void startRateControl(SparkEncoderState& s, int32_t type, int32_t bytesPerFrame, int32_t quality)
{
    RateControl& r = s.rate;
    r.budget = bytesPerFrame > 0 ? bytesPerFrame * 8 : 0;
    if (r.budget == 0) {
        r.quant = quantForQuality(quality);
    } else if (type == kSparkIntra) {
        r.target = r.budget;
        r.quant = r.firstFrame ? 5 : s.params.intraQpFromHalf ? r.halvedAverage : r.average;
    } else {
        r.target = r.balance < -r.budget / 2 ? r.budget / 2 : int32_t(r.budget + r.balance);
        r.quant = r.average;
    }
    r.quant = std::clamp(r.quant, 1, r.maxQuant);
    r.wanted = r.quant;
    r.quantSum = 0;
}

void finishRateControl(SparkEncoderState& s, int32_t type, size_t bits)
{
    RateControl& r = s.rate;
    if (r.budget > 0)
        r.balance += r.budget - int64_t(bits);
    r.average = std::max(1, roundToInt(double(r.quantSum) / s.mbCount));
    if (type != kSparkIntra)
        r.halvedAverage = std::max(1, roundToInt(0.5 + r.average / 2.0));
    else if (s.lastWasIntra && !r.firstFrame && r.budget > 0)
        r.halvedAverage =
            std::clamp(roundToInt(r.average * ((double(bits) - r.target) * 1.2 / r.target + 1.0)), 1, kSparkMaxQuant);
    else
        r.halvedAverage = r.average;
    r.firstFrame = false;
}

// Counters at 0 start again from a random place, so that refreshes spread over the period.
void spreadRefreshes(SparkEncoderState& s)
{
    for (int32_t mb = 0; mb < s.mbCount; ++mb) {
        int32_t& counter = s.refresh.get()[mb];
        if (counter == 0)
            counter = roundToInt(double(s.generator.next()) / 2147483647.0 * kRefreshPeriod) % kRefreshPeriod;
    }
}

int32_t scoreFor(int32_t type, int32_t largestSad, bool measured, float frameRate)
{
    double s = 0;
    if (type != kSparkIntra)
        s = 100.0 * (1.0 - largestSad / 56064.0);
    else if (measured)
        s = 100.0 * (1.0 - largestSad / 65280.0);
    const double rate = std::max(double(frameRate), 10.0);
    return std::clamp(roundToInt(s + (3000.0 - 30.0 * s) * 0.14 / rate), 0, 100);
}

} // namespace

SparkEncoder* sparkEncoderCreate(int32_t width, int32_t height)
{
    if (width < 1 || height < 1 || width > kSparkMaxSide || height > kSparkMaxSide || !sparkQuantTable() ||
        !sparkInverseQuantTable())
        return nullptr;
    void* block = Gelmo::systemAlloc(sizeof(SparkEncoder), Gelmo::AllocFlags::CanFail);
    if (!block)
        return nullptr;
    auto* e = new (block) SparkEncoder;
    e->width = width;
    e->height = height;
    e->converter = yuvConverterCreate(kYuvMatrixBt601, false);
    e->state = e->converter ? createState(width, height) : nullptr;
    if (!e->state) {
        sparkEncoderDestroy(e);
        return nullptr;
    }
    return e;
}

void sparkEncoderDestroy(SparkEncoder* encoder)
{
    if (!encoder)
        return;
    yuvConverterDestroy(encoder->converter);
    destroyState(encoder->state);
    encoder->~SparkEncoder();
    Gelmo::systemFree(encoder);
}

int32_t sparkEncoderGetParams(const SparkEncoder* encoder, SparkEncoderParams* params)
{
    if (!encoder || !encoder->state || !params)
        return kSparkNoState;
    if (params->recordSize != int32_t(sizeof(SparkEncoderParams)))
        return kSparkBadOption;
    *params = encoder->state->params;
    return kSparkOk;
}

int32_t sparkEncoderSetParams(SparkEncoder* encoder, const SparkEncoderParams* params)
{
    if (!encoder || !encoder->state || !params)
        return kSparkNoState;
    if (params->recordSize != int32_t(sizeof(SparkEncoderParams)))
        return kSparkBadOption;
    SparkEncoderState& s = *encoder->state;
    s.params = *params;
    s.rate.maxQuant = params->dropFrames ? std::clamp(quantForQuality(params->minQuality), 1, kSparkMaxQuant)
                                         : kSparkMaxQuant;
    return kSparkOk;
}

int32_t sparkEncodeFrame(SparkEncoder* encoder, const VideoFrameTarget& source, bool keyFrame, int32_t bytesPerFrame,
                         int32_t quality, float frameRate, uint8_t* out, int32_t* length, int32_t* score,
                         int32_t* pictureType)
{
    if (!encoder || !encoder->state || !length)
        return kSparkNoState;
    SparkEncoderState& s = *encoder->state;
    const int32_t bytesPerPixel = source.format == kVideoFrameBgr24 ? 3 : 4;
    if ((source.format != kVideoFrameBgr24 && source.format != kVideoFrameArgb32) || !source.pixels ||
        source.width < encoder->width || source.height < encoder->height ||
        source.rowBytes < encoder->width * bytesPerPixel)
        return kSparkBadSourceFormat;
    const SparkCodeTables* codes = sparkCodeTables();
    const RgbYuvTables* rgb = rgbYuvTables();
    if (!codes || !rgb || !sparkQuantTable() || !sparkInverseQuantTable())
        return kSparkNoState;

    int32_t type = kSparkIntra;
    if (!keyFrame)
        type = s.disposableCount < s.params.disposableRun ? kSparkDisposable : kSparkInter;
    if (pictureType)
        *pictureType = type;
    if (score)
        *score = 0;

    const int32_t budget = bytesPerFrame > 0 ? bytesPerFrame * 8 : 0;
    if (budget > 0 && s.params.dropFrames && s.rate.balance < -budget / 2) {
        // Skipped: nothing coded, nothing advances but the balance.
        s.rate.balance += budget;
        *length = 0;
        return kSparkOk;
    }

    if (bytesPerPixel == 3)
        convertInput<3>(s, source, encoder->width, encoder->height, *rgb);
    else
        convertInput<4>(s, source, encoder->width, encoder->height, *rgb);
    startRateControl(s, type, bytesPerFrame, quality);
    if (type != kSparkIntra && !s.params.zeroMotion) {
        const EncoderFrame& ref = s.frames[1 - s.current];
        extendBorders({ref.luma[kFull], s.lumaStride, s.paddedWidth, s.paddedHeight, kLumaBorder});
        extendBorders({ref.u, s.chromaStride, s.paddedWidth / 2, s.paddedHeight / 2, kChromaBorder});
        extendBorders({ref.v, s.chromaStride, s.paddedWidth / 2, s.paddedHeight / 2, kChromaBorder});
        buildHalfPlanes(s, ref);
    }

    SparkBitWriter writer(out, size_t(std::max(*length, 0)));
    FrameEncode frame(s, *codes, sparkQuantTable(), sparkInverseQuantTable(), writer, type, encoder->width,
                      encoder->height);
    if (type == kSparkIntra && s.hasPrevious)
        frame.measureAgainstReference();
    if (const int32_t result = frame.run())
        return result;

    finishRateControl(s, type, writer.bits());
    if (type == kSparkIntra) {
        std::memset(s.refresh.get(), 0, sizeof(int32_t) * size_t(s.mbCount));
        spreadRefreshes(s);
    } else if (frame.intraCount() * 10 > s.mbCount * 3) {
        spreadRefreshes(s);
    }
    s.lastWasIntra = type == kSparkIntra;
    if (type == kSparkIntra)
        s.disposableCount = s.params.disposableRun;
    else if (type == kSparkInter)
        s.disposableCount = 0;
    else
        ++s.disposableCount;
    s.temporalReference = (s.temporalReference + 1) & 255;
    const bool measured = type != kSparkIntra || s.hasPrevious;
    s.hasPrevious = true;
    s.lastCoded = s.current;
    if (type != kSparkDisposable)
        s.current = 1 - s.current;

    if (score)
        *score = scoreFor(type, frame.largestSad(), measured, frameRate);
    *length = int32_t((writer.bits() + 7) / 8);
    return writer.full() ? kSparkOutputFull : kSparkOk;
}

YuvFrame sparkEncoderGetPicture(const SparkEncoder* encoder)
{
    YuvFrame f;
    if (!encoder || !encoder->state || !encoder->state->hasPrevious)
        return f;
    const SparkEncoderState& s = *encoder->state;
    const EncoderFrame& frame = s.frames[s.lastCoded];
    f.converter = encoder->converter;
    f.width = encoder->width;
    f.height = encoder->height;
    f.y = frame.luma[kFull];
    f.u = frame.u;
    f.v = frame.v;
    f.yStride = s.lumaStride;
    f.uvStride = s.chromaStride;
    return f;
}

} // namespace media
