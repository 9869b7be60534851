#include "media/video/vp6/VP6Decoder.h"

#include "media/video/vp6/VP6DecoderState_p.h"
#include "media/video/vp6/VP6Reconstruction.h"
#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace media {

VP6Tables g_vp6Tables;

namespace {

constexpr int32_t kWorkAreaBytes = 6 * 640;
// The twelve candidate positions, (column, row) offsets in macroblocks.
constexpr int8_t kCandidatePositions[12][2] = {{0, -1}, {-1, 0}, {-1, -1}, {1, -1}, {0, -2}, {-2, 0},
                                               {-2, -1}, {-1, -2}, {1, -2}, {2, -1}, {-2, -2}, {2, -2}};

// The decoder's buffers and tables all come from one 32-byte aligned allocator.
void* allocate(size_t bytes)
{
    return Gelmo::systemAllocAligned(32, bytes ? bytes : 1, Gelmo::AllocFlags::Zero | Gelmo::AllocFlags::CanFail);
}
void release(void* block) { Gelmo::systemFreeAligned(block); }

void buildTables()
{
    static bool built = false;
    if (built)
        return;
    for (int32_t i = 0; i < 768; ++i)
        g_vp6Tables.clamp[i] = uint8_t(i < 256 ? 0 : i < 512 ? i - 256 : 255);
    g_vp6Tables.transform[0] = vp6TransformDcOnly;
    g_vp6Tables.transform[1] = vp6TransformReduced;
    g_vp6Tables.transform[2] = vp6TransformFull;
    built = true;
}

void releaseFrame(VP6FrameBuffer& frame)
{
    release(frame.allocation);
    frame = VP6FrameBuffer{};
}

bool allocateFrame(VP6FrameBuffer& frame, int32_t width, int32_t height, bool lumaOnly)
{
    frame.width = width;
    frame.height = height;
    frame.lumaStride = (width + 2 * VP6FrameBuffer::kBorder + 15) & ~15;
    frame.chromaWidth = width / 2;
    frame.chromaHeight = height / 2;
    frame.chromaStride = (width / 2 + 2 * VP6FrameBuffer::kChromaBorder + 15) & ~15;
    const size_t lumaRows = size_t(height) + 2 * VP6FrameBuffer::kBorder;
    const size_t chromaRows = size_t(height / 2) + 2 * VP6FrameBuffer::kChromaBorder;
    const size_t lumaBytes = size_t(frame.lumaStride) * lumaRows;
    const size_t chromaBytes = lumaOnly ? 0 : size_t(frame.chromaStride) * chromaRows;
    // A spare luma row in front, and a spare chroma row behind: the edge filter's margin
    // of a chroma block at the allowed area's limit reaches one row past the border.
    const size_t total = size_t(frame.lumaStride) + lumaBytes + 2 * chromaBytes + size_t(frame.chromaStride) + 64;
    auto* base = static_cast<uint8_t*>(allocate(total));
    if (!base)
        return false;
    frame.allocation = base;
    frame.y = base + frame.lumaStride + size_t(VP6FrameBuffer::kBorder) * frame.lumaStride + VP6FrameBuffer::kBorder;
    if (!lumaOnly) {
        uint8_t* chroma = base + frame.lumaStride + lumaBytes;
        frame.u = chroma + size_t(VP6FrameBuffer::kChromaBorder) * frame.chromaStride + VP6FrameBuffer::kChromaBorder;
        frame.v = frame.u + chromaBytes;
    }
    return true;
}

void releaseArrays(VP6DecoderState& s)
{
    releaseFrame(s.current);
    releaseFrame(s.previous);
    releaseFrame(s.golden);
    release(s.typeMap);
    release(s.vectorMap);
    release(s.aboveY);
    release(s.aboveU);
    release(s.aboveV);
    release(s.workArea);
    s.typeMap = nullptr;
    s.vectorMap = nullptr;
    s.aboveY = s.aboveU = s.aboveV = nullptr;
    s.workArea = nullptr;
    s.hasPicture = false;
}

template <class T>
T* allocateArray(size_t count)
{
    return static_cast<T*>(allocate(sizeof(T) * count));
}

// Re-dimensions for a picture of width × height (multiples of 16). On failure the
// decoder is left without dimensions, so that inter pictures are refused until a key
// frame re-dimensions it.
bool setDimensions(VP6DecoderState& s, int32_t width, int32_t height)
{
    releaseArrays(s);
    s.width = width;
    s.height = height;
    s.blockColumns = width / 8;
    s.blockRows = height / 8;
    s.gridColumns = width / 16 + 6;
    s.gridRows = height / 16 + 6;
    for (int32_t i = 0; i < 12; ++i)
        s.candidateOffsets[i] = kCandidatePositions[i][1] * s.gridColumns + kCandidatePositions[i][0];
    const size_t cells = size_t(s.gridColumns) * size_t(s.gridRows);
    s.typeMap = allocateArray<uint8_t>(cells);
    s.vectorMap = allocateArray<int16_t>(2 * cells);
    s.aboveY = allocateArray<VP6DcRecord>(size_t(s.blockColumns) + 8);
    s.aboveU = allocateArray<VP6DcRecord>(size_t(s.blockColumns / 2) + 4);
    s.aboveV = allocateArray<VP6DcRecord>(size_t(s.blockColumns / 2) + 4);
    s.workArea = allocateArray<uint8_t>(kWorkAreaBytes);
    const bool ok = s.typeMap && s.vectorMap && s.aboveY && s.aboveU && s.aboveV && s.workArea &&
                    allocateFrame(s.current, width, height, s.alphaOnly) &&
                    allocateFrame(s.previous, width, height, s.alphaOnly) &&
                    allocateFrame(s.golden, width, height, s.alphaOnly);
    if (!ok) {
        releaseArrays(s);
        s.width = s.height = 0;
        s.blockColumns = s.blockRows = 0;
        return false;
    }
    std::memset(s.typeMap, 1, cells);
    return true;
}

void extendPlane(uint8_t* plane, int32_t stride, int32_t width, int32_t height, int32_t border)
{
    if (!plane || width <= 0 || height <= 0)
        return;
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* row = plane + ptrdiff_t(r) * stride;
        std::memset(row - border, row[0], size_t(border));
        std::memset(row + width, row[width - 1], size_t(border));
    }
    const size_t span = size_t(width) + 2 * size_t(border);
    const uint8_t* first = plane - border;
    const uint8_t* last = plane + ptrdiff_t(height - 1) * stride - border;
    for (int32_t k = 1; k <= border; ++k) {
        std::memcpy(plane - ptrdiff_t(k) * stride - border, first, span);
        std::memcpy(plane + ptrdiff_t(height - 1 + k) * stride - border, last, span);
    }
}

void extendBorders(const VP6FrameBuffer& frame, bool lumaOnly)
{
    extendPlane(frame.y, frame.lumaStride, frame.width, frame.height, VP6FrameBuffer::kBorder);
    if (lumaOnly)
        return;
    extendPlane(frame.u, frame.chromaStride, frame.chromaWidth, frame.chromaHeight, VP6FrameBuffer::kChromaBorder);
    extendPlane(frame.v, frame.chromaStride, frame.chromaWidth, frame.chromaHeight, VP6FrameBuffer::kChromaBorder);
}

void copyPlane(uint8_t* to, const uint8_t* from, int32_t stride, int32_t width, int32_t height)
{
    if (!to || !from)
        return;
    for (int32_t r = 0; r < height; ++r)
        std::memcpy(to + ptrdiff_t(r) * stride, from + ptrdiff_t(r) * stride, size_t(width));
}

bool lumaOnly(const VP6DecoderState& s) { return s.alphaOnly || !s.previous.u; }

// The picture header; sets up the main boolean decoder. False when refused.
bool parseHeader(VP6DecoderState& s, const uint8_t* data, size_t length)
{
    VP6BitReader bits;
    bits.init(data, length);
    const bool inter = bits.readBits(1);
    const int32_t quantizer = int32_t(bits.readBits(6));
    const bool separated = bits.readBits(1);
    const auto startMain = [&](size_t at) { s.main.init(data + std::min(at, length), data + length); };
    if (inter) {
        if (s.width == 0)
            return false;
        s.isInter = true;
        s.quantizer = quantizer;
        s.separatedCoefficients = separated;
        if (separated || s.filterHeader == 0) {
            s.coefficientOffset = int32_t(bits.readBits(16));
            startMain(3);
        } else {
            startMain(1);
        }
        VP6BoolDecoder& d = s.main;
        s.goldenRefresh = d.decodeBool(128);
        if (s.filterHeader != 0) {
            s.deblockEdges = int32_t(d.decodeBool(128));
            if (s.deblockEdges)
                s.deblockEdges = 2 + int32_t(d.decodeBool(128));
            if (s.subVersion <= 7) {
                s.filterSelect = 16;
            } else if (d.decodeBool(128)) {
                if (d.decodeBool(128)) {
                    s.filterMode = 2;
                    s.varianceThreshold = int32_t(d.readBits(5));
                    s.maxVectorBits = int32_t(d.readBits(3));
                } else if (d.decodeBool(128)) {
                    s.filterMode = 1;
                } else {
                    s.filterMode = 0;
                }
                s.filterSelect = int32_t(d.readBits(4));
            }
        }
    } else {
        const int32_t subVersion = int32_t(bits.readBits(5));
        const int32_t filterHeader = int32_t(bits.readBits(2));
        const bool interlaced = bits.readBits(1);
        if (subVersion > 8 || interlaced)
            return false;
        s.isInter = false;
        s.quantizer = quantizer;
        s.separatedCoefficients = separated;
        s.goldenRefresh = false;
        s.subVersion = subVersion;
        s.filterHeader = filterHeader;
        if (separated || filterHeader == 0) {
            s.coefficientOffset = int32_t(bits.readBits(16));
            startMain(4);
        } else {
            startMain(2);
        }
        VP6BoolDecoder& d = s.main;
        const int32_t rows = int32_t(d.readBits(8));
        const int32_t columns = int32_t(d.readBits(8));
        (void)d.readBits(8);
        (void)d.readBits(8);
        (void)d.readBits(2);
        if (2 * rows != s.blockRows || 2 * columns != s.blockColumns || s.width == 0) {
            if (rows == 0 || columns == 0)
                return false;
            if (!setDimensions(s, 16 * columns, 16 * rows))
                return false;
        }
        if (filterHeader != 0) {
            if (d.decodeBool(128)) {
                s.filterMode = 2;
                s.varianceThreshold = int32_t(d.readBits(5)) << (subVersion < 8 ? 5 : 0);
                s.maxVectorBits = int32_t(d.readBits(3));
            } else {
                s.filterMode = d.decodeBool(128) ? 1 : 0;
            }
            s.filterSelect = subVersion < 8 ? 16 : int32_t(d.readBits(4));
        }
    }
    s.useHuffman = s.main.decodeBool(128);
    vp6SetQuantizer(s, s.quantizer);
    return true;
}

VP6TokenSource setUpTokenSource(VP6DecoderState& s, const uint8_t* data, size_t length)
{
    if (s.useHuffman)
        s.coefficients.buildHuffmanTrees(s.models);
    if (s.separatedCoefficients || s.filterHeader == 0) {
        const size_t from = std::min(size_t(s.coefficientOffset), length);
        if (s.useHuffman) {
            s.huffman.init(data + from, length - from);
            return VP6TokenSource::Huffman;
        }
        s.second.init(data + from, data + length);
        return VP6TokenSource::SecondBool;
    }
    if (s.useHuffman) {
        s.huffman.init(data, length);
        return VP6TokenSource::Huffman;
    }
    return VP6TokenSource::MainBool;
}

void clearOutput(VP6Decoder& d)
{
    d.width = d.height = 0;
    for (const uint8_t*& plane : d.planes)
        plane = nullptr;
    d.lumaStride = d.chromaStride = d.alphaStride = 0;
}

} // namespace

VP6Decoder* VP6Decoder::create()
{
    buildTables();
    void* block = Gelmo::systemAlloc(sizeof(VP6Decoder), Gelmo::AllocFlags::Zero | Gelmo::AllocFlags::CanFail);
    if (!block)
        return nullptr;
    auto* decoder = new (block) VP6Decoder;
    decoder->converter = yuvConverterCreate(kYuvMatrixBt601, false);
    void* stateBlock = allocate(sizeof(VP6DecoderState));
    if (stateBlock)
        decoder->state = new (stateBlock) VP6DecoderState;
    if (!decoder->converter || !decoder->state || !setDimensions(*decoder->state, 0, 0)) {
        destroy(decoder);
        return nullptr;
    }
    return decoder;
}

void VP6Decoder::destroy(VP6Decoder* decoder)
{
    if (!decoder)
        return;
    yuvConverterDestroy(decoder->converter);
    if (decoder->state) {
        releaseArrays(*decoder->state);
        decoder->state->~VP6DecoderState();
        release(decoder->state);
    }
    decoder->~VP6Decoder();
    Gelmo::systemFree(decoder);
}

void VP6Decoder::setOptions(VP6Decoder*, int32_t, bool) {}

int32_t VP6Decoder::peekFrameSize(VP6Decoder* decoder, const uint8_t* data, size_t length, int32_t, int32_t* width,
                                  int32_t* height)
{
    clearOutput(*decoder);
    VP6DecoderState& s = *decoder->state;
    if (!parseHeader(s, data, length))
        return kVP6BadHeader;
    if (width)
        *width = s.blockColumns * 8;
    if (height)
        *height = s.blockRows * 8;
    return kVP6Ok;
}

int32_t VP6Decoder::decodeFrame(VP6Decoder* decoder, const uint8_t* data, size_t length)
{
    VP6DecoderState& s = *decoder->state;
    if (!parseHeader(s, data, length)) {
        s.decodeFailed = true;
        return kVP6NoPicture;
    }
    if (!s.isInter) {
        s.models.resetForKeyFrame();
        std::memset(s.typeMap, 1, size_t(s.gridColumns) * size_t(s.gridRows));
    } else {
        s.models.parseMbTypeModels(s.main);
        s.models.parseVectorModels(s.main);
    }
    if (s.models.parseCoefficientModels(s.main, !s.isInter) || !s.isInter)
        s.coefficients.rebuildScan(s.models.coeffReorder, s.subVersion);

    VP6Reconstruction(s, setUpTokenSource(s, data, length)).decodeMacroblocks();

    std::swap(s.current, s.previous);
    const bool luma = lumaOnly(s);
    extendBorders(s.previous, luma);
    if (!s.isInter || s.goldenRefresh) {
        const VP6FrameBuffer& p = s.previous;
        copyPlane(s.golden.y, p.y, p.lumaStride, p.width, p.height);
        if (!luma) {
            copyPlane(s.golden.u, p.u, p.chromaStride, p.chromaWidth, p.chromaHeight);
            copyPlane(s.golden.v, p.v, p.chromaStride, p.chromaWidth, p.chromaHeight);
        }
        extendBorders(s.golden, luma);
    }
    s.hasPicture = true;
    s.decodeFailed = false;
    return kVP6Ok;
}

int32_t VP6Decoder::outputFrame(VP6Decoder* decoder, const VideoFrameTarget* surface, int32_t width, int32_t height,
                                void* receiver, VP6PlaneReceiver receiverCallback)
{
    const VP6DecoderState& s = *decoder->state;
    const VP6FrameBuffer& picture = s.previous;
    if (s.decodeFailed || !s.hasPicture || width < 0 || height < 0 || picture.width < width ||
        picture.height < height)
        return kVP6NoPicture;
    decoder->planes[0] = picture.y;
    decoder->planes[1] = s.alphaOnly ? nullptr : picture.u;
    decoder->planes[2] = s.alphaOnly ? nullptr : picture.v;
    decoder->lumaStride = picture.lumaStride;
    decoder->chromaStride = picture.chromaStride;
    decoder->width = width;
    decoder->height = height;
    if (receiver && receiverCallback)
        receiverCallback(receiver, 0, height, decoder->planes, decoder->lumaStride, decoder->chromaStride);
    if (surface && convertPictureToRgb(decoder->frame(), *surface) != 0)
        return kVP6ConvertFailed;
    return kVP6Ok;
}

void VP6Decoder::setAlphaSource(VP6Decoder* decoder, VP6Decoder* alpha)
{
    if (!alpha) {
        decoder->planes[3] = nullptr;
        decoder->alphaStride = 0;
        return;
    }
    decoder->planes[3] = alpha->planes[0];
    decoder->alphaStride = alpha->lumaStride;
    alpha->state->alphaOnly = true;
}

void VP6Decoder::getPlanes(const VP6Decoder* decoder, const uint8_t* planes[4], int32_t* lumaStride,
                           int32_t* chromaStride, int32_t* alphaStride)
{
    for (int32_t i = 0; i < 4; ++i)
        planes[i] = decoder->planes[i];
    *lumaStride = decoder->lumaStride;
    *chromaStride = decoder->chromaStride;
    *alphaStride = decoder->alphaStride;
}

YuvFrame VP6Decoder::frame() const
{
    YuvFrame f;
    f.converter = converter;
    f.width = width;
    f.height = height;
    f.y = planes[0];
    f.u = planes[1];
    f.v = planes[2];
    f.alpha = planes[3];
    f.yStride = lumaStride;
    f.uvStride = chromaStride;
    f.alphaStride = alphaStride;
    return f;
}

VP6PlaneView vp6ReferencePlane(const VP6Decoder* decoder, VP6Reference reference, int32_t plane)
{
    const VP6DecoderState& s = *decoder->state;
    if (!s.hasPicture)
        return {};
    const VP6FrameBuffer& frame = reference == VP6Reference::Golden ? s.golden : s.previous;
    VP6PlaneView view;
    view.data = frame.plane(plane);
    view.stride = frame.stride(plane);
    view.width = plane == 0 ? frame.width : frame.chromaWidth;
    view.height = plane == 0 ? frame.height : frame.chromaHeight;
    return view;
}

} // namespace media
