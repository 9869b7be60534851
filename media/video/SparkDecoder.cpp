#include "media/video/SparkDecoder.h"

#include "media/video/SparkCore_p.h"
#include "memory/SystemAlloc.h"

#include <cstring>
#include <new>

namespace media {

using namespace detail;

namespace {

constexpr int32_t kBorder = 16;
constexpr uint8_t kInitialFill = 127;

struct FrameBuffer {
    Gelmo::SystemBlock<uint8_t> block;
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
};

} // namespace

struct SparkDecoderState {
    int32_t paddedWidth = 0;
    int32_t paddedHeight = 0;
    int32_t mbColumns = 0;
    int32_t mbRows = 0;
    int32_t mbCount = 0;
    int32_t yStride = 0;
    int32_t uvStride = 0;
    FrameBuffer frames[2];
    int32_t current = 0;
    Gelmo::SystemBlock<int16_t> mbType;
    Gelmo::SystemBlock<int32_t> mbQuant;
    Gelmo::SystemBlock<MotionVector[4]> mbVectors;
    int32_t frameCount = 0;
    int32_t deblocking = 0;

    BorderedPlane plane(int32_t frame, int32_t which) const
    {
        const FrameBuffer& f = frames[frame];
        if (which == 0)
            return {f.y, yStride, paddedWidth, paddedHeight, kBorder};
        return {which == 1 ? f.u : f.v, uvStride, paddedWidth / 2, paddedHeight / 2, kBorder};
    }
};

namespace {

template <class T>
Gelmo::SystemBlock<T> allocateArray(size_t count)
{
    return Gelmo::SystemBlock<T>(static_cast<T*>(
        Gelmo::systemAlloc(sizeof(T) * (count ? count : 1), Gelmo::AllocFlags::Zero | Gelmo::AllocFlags::CanFail)));
}

// 32-byte aligned planes, each a picture with a 16-pixel border all round.
bool allocateFrame(FrameBuffer& frame, const SparkDecoderState& s)
{
    const auto align = [](size_t n) { return (n + 31) & ~size_t(31); };
    const size_t lumaBytes = align(size_t(s.yStride) * size_t(s.paddedHeight + 2 * kBorder));
    const size_t chromaBytes = align(size_t(s.uvStride) * size_t(s.paddedHeight / 2 + 2 * kBorder));
    const size_t total = lumaBytes + 2 * chromaBytes + 32;
    frame.block.reset(static_cast<uint8_t*>(Gelmo::systemAlloc(total, Gelmo::AllocFlags::CanFail)));
    if (!frame.block)
        return false;
    std::memset(frame.block.get(), kInitialFill, total);
    uint8_t* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(frame.block.get()) + 31) & ~uintptr_t(31));
    frame.y = base + size_t(kBorder) * s.yStride + kBorder;
    frame.u = base + lumaBytes + size_t(kBorder) * s.uvStride + kBorder;
    frame.v = base + lumaBytes + chromaBytes + size_t(kBorder) * s.uvStride + kBorder;
    return true;
}

void destroyState(SparkDecoderState* state)
{
    if (!state)
        return;
    state->~SparkDecoderState();
    Gelmo::systemFree(state);
    releaseSparkCodeTables();
}

SparkDecoderState* createState(int32_t width, int32_t height)
{
    void* block = Gelmo::systemAlloc(sizeof(SparkDecoderState), Gelmo::AllocFlags::CanFail);
    if (!block)
        return nullptr;
    if (!acquireSparkCodeTables()) {
        Gelmo::systemFree(block);
        return nullptr;
    }
    auto* s = new (block) SparkDecoderState;
    s->paddedWidth = (width + 15) & ~15;
    s->paddedHeight = (height + 15) & ~15;
    s->mbColumns = s->paddedWidth / 16;
    s->mbRows = s->paddedHeight / 16;
    s->mbCount = s->mbColumns * s->mbRows;
    s->yStride = s->paddedWidth + 2 * kBorder;
    s->uvStride = s->paddedWidth / 2 + 2 * kBorder;
    s->mbType = allocateArray<int16_t>(size_t(s->mbCount));
    s->mbQuant = allocateArray<int32_t>(size_t(s->mbCount));
    s->mbVectors = allocateArray<MotionVector[4]>(size_t(s->mbCount));
    if (!s->mbType || !s->mbQuant || !s->mbVectors || !allocateFrame(s->frames[0], *s) ||
        !allocateFrame(s->frames[1], *s)) {
        destroyState(s);
        return nullptr;
    }
    return s;
}

// One frame's walk over the macroblocks.
class FrameDecode {
public:
    FrameDecode(SparkDecoderState& s, SparkBitReader& reader, const SparkPictureHeader& header,
                const SparkCodeTables& codes, const int16_t* dequant)
        : m_s(s), m_reader(reader), m_header(header), m_codes(codes), m_dequant(dequant), m_quant(header.quantiser)
    {
    }

    int32_t intraPicture()
    {
        for (int32_t mb = 0; mb < m_s.mbCount; ++mb) {
            int32_t mcbpc;
            do
                mcbpc = decodeValue(m_codes.mcbpcI);
            while (mcbpc == kMcbpcIStuffing);
            if (mcbpc == kNoCode)
                return kSparkBadMacroblockType;
            const int32_t cbpy = decodeValue(m_codes.cbpy);
            if (cbpy == kNoCode)
                return kSparkBadMacroblockType;
            if (mcbpc >= 4)
                applyDquant();
            intraMacroblock(mb, cbpy << 2 | (mcbpc & 3));
            m_s.mbType.get()[mb] = int16_t(mcbpc >= 4 ? 4 : 3);
        }
        return kSparkOk;
    }

    int32_t interPicture()
    {
        const int32_t reference = 1 - m_s.current;
        for (int32_t which = 0; which < 3; ++which)
            extendBorders(m_s.plane(reference, which));
        std::memset(static_cast<void*>(m_s.mbVectors.get()), 0, sizeof(MotionVector[4]) * size_t(m_s.mbCount));

        for (int32_t mb = 0; mb < m_s.mbCount; ++mb) {
            bool notCoded = false;
            int32_t mcbpc = kMcbpcPStuffing;
            while (mcbpc == kMcbpcPStuffing) {
                if (m_reader.read(1)) {
                    notCoded = true;
                    break;
                }
                mcbpc = decodeValue(m_codes.mcbpcP);
            }
            if (notCoded) {
                // COD 1: the reference's macroblock, unchanged.
                copyMacroblock(mb);
                m_s.mbType.get()[mb] = 0;
                m_s.mbQuant.get()[mb] = m_quant;
                continue;
            }
            if (mcbpc == kNoCode)
                return kSparkBadMacroblockType;
            const int32_t type = mcbpc >> 2;
            if (type > 4)
                return kSparkBadMacroblockType;
            int32_t cbpy = decodeValue(m_codes.cbpy);
            if (cbpy == kNoCode)
                return kSparkBadMacroblockType;
            if (type < 3)
                cbpy ^= 15;
            if (type == 1 || type == 4)
                applyDquant();
            const int32_t cbp = cbpy << 2 | (mcbpc & 3);
            m_s.mbType.get()[mb] = int16_t(type);
            if (type >= 3) {
                intraMacroblock(mb, cbp);
                continue;
            }
            if (!interMacroblock(mb, type == 2, cbp))
                return kSparkBadMacroblockType;
        }
        return kSparkOk;
    }

private:
    // The value of the next code; past the end of the data the zero bits start no code,
    // and the walk goes on with the table's first value so that it reaches the end.
    int32_t decodeValue(const VlcLookup& table)
    {
        const int32_t value = m_reader.decode(table);
        if (value == kNoCode && (m_reader.overrun() || m_reader.endWithin(table.bits))) {
            m_reader.markOverrun();
            return 0;
        }
        return value;
    }

    void applyDquant()
    {
        static constexpr int32_t kChange[4] = {-1, -2, 1, 2};
        m_quant += kChange[m_reader.read(2)];
        m_quant = m_quant < 1 ? 1 : m_quant > kSparkMaxQuant ? kSparkMaxQuant : m_quant;
    }

    struct BlockPlace {
        uint8_t* out;
        int32_t stride;
    };
    BlockPlace place(int32_t frame, int32_t mb, int32_t block) const
    {
        const int32_t mbX = mb % m_s.mbColumns, mbY = mb / m_s.mbColumns;
        const FrameBuffer& f = m_s.frames[frame];
        if (block < 4) {
            const int32_t x = mbX * 16 + (block & 1) * 8, y = mbY * 16 + (block >> 1) * 8;
            return {f.y + int64_t(y) * m_s.yStride + x, m_s.yStride};
        }
        uint8_t* plane = block == 4 ? f.u : f.v;
        return {plane + int64_t(mbY * 8) * m_s.uvStride + mbX * 8, m_s.uvStride};
    }

    // Coefficient events from scan position `position` into `coefficients` (natural
    // order). False when a run passes position 63: the block is abandoned.
    bool readCoefficients(int16_t coefficients[64], int32_t position, int32_t& lastPosition)
    {
        for (;;) {
            const int32_t index = m_reader.decode(m_codes.tcoef);
            if (index == kNoCode) {
                if (m_reader.endWithin(m_codes.tcoef.bits))
                    m_reader.markOverrun();
                return true;
            } // a code that matches nothing ends the block
            int32_t last, run, level;
            if (index == kTcoefEscape) {
                const bool wide = m_header.version == 1 && m_reader.read(1);
                last = int32_t(m_reader.read(1));
                run = int32_t(m_reader.read(6));
                level = m_header.version == 0 ? m_reader.readSigned(8) : m_reader.readSigned(wide ? 11 : 7);
            } else {
                const TcoefEvent& e = m_codes.events[index];
                last = e.last;
                run = e.run;
                level = m_reader.read(1) ? -int32_t(e.level) : int32_t(e.level);
            }
            position += run;
            if (position > 63)
                return false;
            coefficients[kZigzag[position]] = dequantise(m_dequant, m_quant, level);
            lastPosition = position;
            if (last)
                return true;
            ++position;
        }
    }

    void intraMacroblock(int32_t mb, int32_t cbp)
    {
        for (int32_t block = 0; block < 6; ++block) {
            const BlockPlace at = place(m_s.current, mb, block);
            int32_t dc = int32_t(m_reader.read(8));
            if (dc == 255)
                dc = 128;
            if (!(cbp & (32 >> block))) {
                for (int32_t y = 0; y < 8; ++y)
                    std::memset(at.out + int64_t(y) * at.stride, dc, 8);
                continue;
            }
            int16_t coefficients[64] = {};
            coefficients[0] = int16_t(dc * 8);
            int32_t lastPosition = 0;
            if (!readCoefficients(coefficients, 1, lastPosition))
                continue;
            int16_t values[64];
            inverseTransform(coefficients, values);
            storeBlock(values, at.out, at.stride);
        }
        std::memset(static_cast<void*>(m_s.mbVectors.get()[mb]), 0, sizeof(MotionVector[4]));
        m_s.mbQuant.get()[mb] = m_quant;
    }

    void copyMacroblock(int32_t mb)
    {
        const int32_t reference = 1 - m_s.current;
        for (int32_t block = 0; block < 6; ++block) {
            const BlockPlace from = place(reference, mb, block);
            const BlockPlace to = place(m_s.current, mb, block);
            predictBlock(from.out, from.stride, 8, 0, 0, to.out, to.stride);
        }
    }

    bool readVector(int32_t mb, int32_t block, MotionVector& vector)
    {
        const MotionVector predictor =
            predictVector(m_s.mbVectors.get(), m_s.mbColumns, mb % m_s.mbColumns, mb / m_s.mbColumns, block);
        const int32_t dx = decodeValue(m_codes.mvd);
        if (dx == kNoCode)
            return false;
        const int32_t dy = decodeValue(m_codes.mvd);
        if (dy == kNoCode)
            return false;
        vector = {wrapVector(predictor.x + dx), wrapVector(predictor.y + dy)};
        return true;
    }

    bool interMacroblock(int32_t mb, bool fourVectors, int32_t cbp)
    {
        MotionVector* vectors = m_s.mbVectors.get()[mb];
        if (fourVectors) {
            for (int32_t block = 0; block < 4; ++block)
                if (!readVector(mb, block, vectors[block]))
                    return false;
        } else {
            MotionVector vector;
            if (!readVector(mb, 0, vector))
                return false;
            for (int32_t block = 0; block < 4; ++block)
                vectors[block] = vector;
        }
        m_s.mbQuant.get()[mb] = m_quant;

        int16_t residuals[6][64];
        bool coded[6];
        for (int32_t block = 0; block < 6; ++block) {
            coded[block] = (cbp & (32 >> block)) != 0;
            if (!coded[block])
                continue;
            int16_t coefficients[64] = {};
            int32_t lastPosition = 0;
            if (!readCoefficients(coefficients, 0, lastPosition)) {
                coded[block] = false;
                continue;
            }
            inverseResidual(coefficients, lastPosition, residuals[block]);
        }

        const int32_t reference = 1 - m_s.current;
        const int32_t mbX = mb % m_s.mbColumns, mbY = mb / m_s.mbColumns;
        for (int32_t block = 0; block < 4; ++block) {
            const MotionVector v = vectors[block];
            const int32_t x = mbX * 32 + (block & 1) * 16 + v.x, y = mbY * 32 + (block >> 1) * 16 + v.y;
            const uint8_t* from = m_s.frames[reference].y + int64_t(wholePart(y)) * m_s.yStride + wholePart(x);
            const BlockPlace to = place(m_s.current, mb, block);
            predictBlock(from, m_s.yStride, 8, halfPart(x), halfPart(y), to.out, to.stride);
            if (coded[block])
                addResidual(residuals[block], to.out, to.stride);
        }
        int32_t cx, cy;
        if (fourVectors) {
            cx = chromaVectorFour(vectors[0].x + vectors[1].x + vectors[2].x + vectors[3].x);
            cy = chromaVectorFour(vectors[0].y + vectors[1].y + vectors[2].y + vectors[3].y);
        } else {
            cx = chromaVectorOne(vectors[0].x);
            cy = chromaVectorOne(vectors[0].y);
        }
        for (int32_t block = 4; block < 6; ++block) {
            const int32_t x = mbX * 16 + cx, y = mbY * 16 + cy;
            const uint8_t* plane = block == 4 ? m_s.frames[reference].u : m_s.frames[reference].v;
            const uint8_t* from = plane + int64_t(wholePart(y)) * m_s.uvStride + wholePart(x);
            const BlockPlace to = place(m_s.current, mb, block);
            predictBlock(from, m_s.uvStride, 8, halfPart(x), halfPart(y), to.out, to.stride);
            if (coded[block])
                addResidual(residuals[block], to.out, to.stride);
        }
        return true;
    }

    // A residual's transform by the last scan position its events reached: the DC alone
    // has every output (DC × 4 + 16) >> 5; up to position 9 the coefficients lie in the
    // top-left 4 × 4, whose short form gives the full transform's results.
    static void inverseResidual(const int16_t coefficients[64], int32_t lastPosition, int16_t out[64])
    {
        if (lastPosition == 0) {
            const int16_t value = int16_t((coefficients[0] * 4 + 16) >> 5);
            for (int32_t i = 0; i < 64; ++i)
                out[i] = value;
        } else if (lastPosition < 10) {
            inverseTransformTopLeft(coefficients, out);
        } else {
            inverseTransform(coefficients, out);
        }
    }

    SparkDecoderState& m_s;
    SparkBitReader& m_reader;
    const SparkPictureHeader& m_header;
    const SparkCodeTables& m_codes;
    const int16_t* m_dequant;
    int32_t m_quant;
};

void publish(SparkDecoder& d)
{
    const SparkDecoderState& s = *d.state;
    const FrameBuffer& f = s.frames[s.current];
    d.picture.converter = d.converter;
    d.picture.width = d.width;
    d.picture.height = d.height;
    d.picture.y = f.y;
    d.picture.u = f.u;
    d.picture.v = f.v;
    d.picture.alpha = nullptr;
    d.picture.yStride = s.yStride;
    d.picture.uvStride = s.uvStride;
    d.picture.alphaStride = 0;
}

} // namespace

namespace detail {

int32_t readSparkPictureHeader(SparkBitReader& reader, SparkPictureHeader& h)
{
    if (reader.read(17) != 1)
        return kSparkBadHeader;
    h.version = int32_t(reader.read(5));
    if (h.version > 1)
        return kSparkBadHeader;
    h.temporalReference = int32_t(reader.read(8));
    static constexpr int32_t kSizes[7][2] = {{0, 0}, {0, 0}, {352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
    const uint32_t size = reader.read(3);
    if (size == 0) {
        h.width = int32_t(reader.read(8));
        h.height = int32_t(reader.read(8));
    } else if (size == 1) {
        h.width = int32_t(reader.read(16));
        h.height = int32_t(reader.read(16));
    } else if (size < 7) {
        h.width = kSizes[size][0];
        h.height = kSizes[size][1];
    } else {
        return kSparkBadHeader;
    }
    if (h.width == 0 || h.height == 0)
        return kSparkBadHeader;
    h.type = int32_t(reader.read(2));
    h.deblocking = int32_t(reader.read(1));
    h.quantiser = int32_t(reader.read(5));
    // Quantiser 0 has no inverse quantisation: such a header is as bad as a bad size.
    if (h.quantiser == 0)
        return kSparkBadHeader;
    while (reader.read(1))
        reader.skip(8);
    return kSparkOk;
}

} // namespace detail

SparkDecoder* sparkDecoderCreate(int32_t width, int32_t height)
{
    if (width < 1 || height < 1 || width > kSparkMaxSide || height > kSparkMaxSide || !sparkInverseQuantTable())
        return nullptr;
    void* block = Gelmo::systemAlloc(sizeof(SparkDecoder), Gelmo::AllocFlags::CanFail);
    if (!block)
        return nullptr;
    auto* d = new (block) SparkDecoder;
    d->width = width;
    d->height = height;
    d->converter = yuvConverterCreate(kYuvMatrixBt601, false);
    d->state = d->converter ? createState(width, height) : nullptr;
    if (!d->state) {
        sparkDecoderDestroy(d);
        return nullptr;
    }
    return d;
}

void sparkDecoderDestroy(SparkDecoder* decoder)
{
    if (!decoder)
        return;
    yuvConverterDestroy(decoder->converter);
    destroyState(decoder->state);
    decoder->~SparkDecoder();
    Gelmo::systemFree(decoder);
}

int32_t sparkDecoderSetOption(SparkDecoder* decoder, const SparkOption& option)
{
    if (!decoder || !decoder->state)
        return kSparkNoState;
    if (option.id != kSparkOptionDeblocking)
        return kSparkBadOption;
    decoder->state->deblocking = option.value;
    return kSparkOk;
}

int32_t sparkDecoderGetFrameInfo(SparkDecoder* decoder, const uint8_t* data, size_t length, int32_t* pictureType,
                                 int32_t* width, int32_t* height)
{
    if (!decoder || !decoder->state)
        return kSparkNoState;
    SparkBitReader reader(data, length);
    SparkPictureHeader header;
    if (const int32_t result = readSparkPictureHeader(reader, header))
        return result;
    if (pictureType)
        *pictureType = header.type;
    if (width)
        *width = header.width;
    if (height)
        *height = header.height;
    return kSparkOk;
}

int32_t sparkDecodeFrame(SparkDecoder* decoder, const uint8_t* data, size_t length, const VideoFrameTarget* target)
{
    if (!decoder || !decoder->state)
        return kSparkNoState;
    SparkDecoderState& s = *decoder->state;
    SparkBitReader reader(data, length);
    SparkPictureHeader header;
    if (const int32_t result = readSparkPictureHeader(reader, header))
        return result;
    if (header.width != decoder->width || header.height != decoder->height)
        return kSparkSizeChanged;
    const SparkCodeTables* codes = sparkCodeTables();
    const int16_t* dequant = sparkInverseQuantTable();
    if (!codes || !dequant)
        return kSparkNoState;

    if (header.type != 3) {
        FrameDecode walk(s, reader, header, *codes, dequant);
        const int32_t result = header.type == kSparkIntra ? walk.intraPicture() : walk.interPicture();
        if (result)
            return result;
        if (reader.overrun())
            return kSparkDataRanOut;
    }
    // Picture type 3 has no macroblocks: the current buffer is published as it stands.
    publish(*decoder);
    if (header.type != kSparkDisposable)
        s.current = 1 - s.current;
    ++s.frameCount;
    if (target)
        convertPictureToRgb(decoder->picture, *target);
    return kSparkOk;
}

const YuvFrame& sparkDecoderGetPicture(const SparkDecoder* decoder) { return decoder->picture; }

int32_t sparkReleaseCodeTables() { return releaseSparkCodeTables(); }

} // namespace media
