#include "media/video/YuvRgbConverter.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

namespace media {

namespace {

// The packed word: B in bits 0-9, G in 10-19, R in 20-29. The luma entry holds y' in all
// three fields; each chroma entry holds its terms plus 256, so a sum of the three entries
// never borrows from a neighbouring field (every field stays within 0..1023) and the bias
// comes off after the sum: 256 for R and B, 512 for G, which takes a term from both.
constexpr int32_t kBiasRB = 256;
constexpr int32_t kBiasG = 512;

struct MatrixCoefficients {
    double crToR, cbToB, crToG, cbToG;
};

MatrixCoefficients coefficientsFor(int32_t matrixType)
{
    if (matrixType == kYuvMatrixSmpte240M)
        return {1.576, 1.826, 0.334112 / 0.701, 0.158862 / 0.701};
    if (matrixType > kYuvMatrixSmpte240M)
        return {1.4, 1.78, 0.42 / 0.59, 0.1958 / 0.59};
    if (matrixType == kYuvMatrixBt709)
        return {1.5748, 1.8556, 0.33480248 / 0.7152, 0.13397432 / 0.7152};
    return {1.402, 1.772, 0.419198 / 0.587, 0.202008 / 0.587};
}

// ⌊T(128 + 256·x) / 256⌋: to nearest, halves up.
int32_t roundedTerm(double x)
{
    const auto truncated = static_cast<int64_t>(std::trunc(128.0 + 256.0 * x));
    return static_cast<int32_t>(truncated >> 8);
}

uint32_t field(int32_t value, int shift) { return static_cast<uint32_t>(value) << shift; }

inline uint32_t saturate(int32_t value) { return static_cast<uint32_t>(std::clamp(value, 0, 255)); }

// The components of a summed word, saturated.
struct Rgb {
    uint32_t r, g, b;
};
inline Rgb unpack(uint32_t sum)
{
    return {saturate(static_cast<int32_t>((sum >> 20) & 1023) - kBiasRB),
            saturate(static_cast<int32_t>((sum >> 10) & 1023) - kBiasG),
            saturate(static_cast<int32_t>(sum & 1023) - kBiasRB)};
}

inline uint32_t argb(uint32_t sum)
{
    const Rgb c = unpack(sum);
    return 0xFF000000u | c.r << 16 | c.g << 8 | c.b;
}

// With alpha the colour is already premultiplied: no channel may pass the alpha.
inline uint32_t argbWithAlpha(uint32_t sum, uint32_t alpha)
{
    if (alpha == 0)
        return 0;
    const Rgb c = unpack(sum);
    return alpha << 24 | std::min(c.r, alpha) << 16 | std::min(c.g, alpha) << 8 | std::min(c.b, alpha);
}

inline uint16_t rgb16(uint32_t sum, int32_t format)
{
    const Rgb c = unpack(sum);
    if (format == kRgb16x565)
        return static_cast<uint16_t>((c.r >> 3) << 11 | (c.g >> 3) << 6 | (c.b >> 3));
    return static_cast<uint16_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
}

inline int32_t chromaStep(const YuvFrame& frame) { return frame.u == frame.v + 1 ? 2 : 1; }

inline uint32_t chromaTerm(const YuvRgbConverter& tables, const uint8_t* u, const uint8_t* v, int32_t index)
{
    return tables.crTable[v[index]] + tables.cbTable[u[index]];
}

// One pass converts two picture rows (one chroma row), or the last row of an odd height
// alone; each chroma sample's two reads serve up to four pixels.
template <int Step, bool WithAlpha>
void convertRows(const YuvFrame& frame, uint8_t* firstRow, int64_t rowStep)
{
    const YuvRgbConverter& tables = *frame.converter;
    const int32_t chromaWidth = (frame.width + 1) / 2;
    for (int32_t row = 0; row < frame.height; row += 2) {
        const bool pair = row + 1 < frame.height;
        const uint8_t* y0 = frame.y + int64_t(row) * frame.yStride;
        const uint8_t* y1 = y0 + frame.yStride;
        const uint8_t* u = frame.u + int64_t(row / 2) * frame.uvStride;
        const uint8_t* v = frame.v + int64_t(row / 2) * frame.uvStride;
        const uint8_t* a0 = WithAlpha ? frame.alpha + int64_t(row) * frame.alphaStride : nullptr;
        const uint8_t* a1 = WithAlpha ? a0 + frame.alphaStride : nullptr;
        auto* out0 = reinterpret_cast<uint32_t*>(firstRow + rowStep * row);
        auto* out1 = reinterpret_cast<uint32_t*>(firstRow + rowStep * (row + 1));
        for (int32_t cx = 0; cx < chromaWidth; ++cx) {
            const uint32_t c = chromaTerm(tables, u, v, cx * Step);
            const int32_t x = cx * 2;
            const bool second = x + 1 < frame.width;
            if constexpr (WithAlpha) {
                out0[x] = argbWithAlpha(tables.yTable[y0[x]] + c, a0[x]);
                if (second)
                    out0[x + 1] = argbWithAlpha(tables.yTable[y0[x + 1]] + c, a0[x + 1]);
                if (pair) {
                    out1[x] = argbWithAlpha(tables.yTable[y1[x]] + c, a1[x]);
                    if (second)
                        out1[x + 1] = argbWithAlpha(tables.yTable[y1[x + 1]] + c, a1[x + 1]);
                }
            } else {
                out0[x] = argb(tables.yTable[y0[x]] + c);
                if (second)
                    out0[x + 1] = argb(tables.yTable[y0[x + 1]] + c);
                if (pair) {
                    out1[x] = argb(tables.yTable[y1[x]] + c);
                    if (second)
                        out1[x + 1] = argb(tables.yTable[y1[x + 1]] + c);
                }
            }
        }
    }
}

bool runInside(const YuvFrame& frame, int32_t x, int32_t y, int32_t count)
{
    return frame.y && frame.converter && x >= 0 && count >= 0 && int64_t(x) + count <= frame.width && y >= 0 &&
           y < frame.height;
}

// The summed word of one picture pixel, inside the picture.
inline uint32_t pixelSum(const YuvFrame& frame, int32_t step, int32_t x, int32_t y)
{
    const YuvRgbConverter& tables = *frame.converter;
    const uint8_t* u = frame.u + int64_t(y / 2) * frame.uvStride;
    const uint8_t* v = frame.v + int64_t(y / 2) * frame.uvStride;
    return tables.yTable[frame.y[int64_t(y) * frame.yStride + x]] + chromaTerm(tables, u, v, (x / 2) * step);
}

template <class Out, class Convert>
void convertRun(const YuvFrame& frame, int32_t x, int32_t y, int32_t count, Out* out, Convert convert)
{
    const int32_t step = chromaStep(frame);
    // The first pixel of an odd x shares its chroma sample with the pixel before it: it
    // goes alone, and pairs follow.
    int32_t i = 0;
    if (x & 1) {
        out[i] = convert(pixelSum(frame, step, x, y));
        ++i;
    }
    for (; i < count; ++i)
        out[i] = convert(pixelSum(frame, step, x + i, y));
}

RgbYuvTables g_rgbYuv;
// Set once the tables are filled; a converter's creation fills them once for the process.
std::atomic<bool> g_rgbYuvFilled{false};

// round(v × k), halves away from zero, for either sign of k.
int32_t scaledSample(int32_t value, double k) { return static_cast<int32_t>(std::lround(value * k)); }

void fillRgbYuvTables()
{
    static const bool filled = [] {
        for (int32_t v = 0; v < 256; ++v) {
            g_rgbYuv.yR[v] = scaledSample(v, 65.738);
            g_rgbYuv.yG[v] = scaledSample(v, 129.057);
            g_rgbYuv.yB[v] = scaledSample(v, 25.064);
            g_rgbYuv.uR[v] = scaledSample(v, -37.945);
            g_rgbYuv.uG[v] = scaledSample(v, -74.494);
            g_rgbYuv.uB[v] = scaledSample(v, 112.439);
            g_rgbYuv.vR[v] = scaledSample(v, 112.439);
            g_rgbYuv.vG[v] = scaledSample(v, -94.154);
            g_rgbYuv.vB[v] = scaledSample(v, -18.285);
        }
        g_rgbYuvFilled.store(true, std::memory_order_release);
        return true;
    }();
    static_cast<void>(filled);
}

} // namespace

const RgbYuvTables* rgbYuvTables() { return g_rgbYuvFilled.load(std::memory_order_acquire) ? &g_rgbYuv : nullptr; }

YuvRgbConverter* yuvConverterCreate(int32_t matrixType, bool fullRange)
{
    void* block = Gelmo::systemAlloc(sizeof(YuvRgbConverter), Gelmo::AllocFlags::CanFail);
    if (!block)
        return nullptr;
    auto* converter = new (block) YuvRgbConverter;
    yuvConverterSetMatrix(converter, matrixType, fullRange);
    fillRgbYuvTables();
    return converter;
}

void yuvConverterSetMatrix(YuvRgbConverter* converter, int32_t matrixType, bool fullRange)
{
    if (converter->matrixType == matrixType && (converter->fullRange != 0) == fullRange)
        return;
    converter->matrixType = matrixType;
    converter->fullRange = fullRange ? 1 : 0;

    MatrixCoefficients k = coefficientsFor(matrixType);
    double lumaOffset = 0;
    double lumaScale = 256;
    if (!fullRange) {
        // Video range: chroma spans 224 codes and luma 219 where full range spans 255.
        constexpr double kChromaStretch = 255.0 / 224.0;
        k.crToR *= kChromaStretch;
        k.cbToB *= kChromaStretch;
        k.crToG *= kChromaStretch;
        k.cbToG *= kChromaStretch;
        lumaOffset = 16;
        lumaScale = 256.0 * 255.0 / 219.0;
    }
    for (int32_t i = 0; i < 256; ++i) {
        const double luma = (std::clamp(i, 16, 235) - lumaOffset) * lumaScale;
        const auto y = static_cast<int32_t>(static_cast<int64_t>(std::trunc(128.0 + luma)) >> 8);
        const int32_t c = std::clamp(i - 128, -112, 112);
        const int32_t tR = roundedTerm(c * k.crToR);
        const int32_t tGr = roundedTerm(-c * k.crToG);
        const int32_t tB = roundedTerm(c * k.cbToB);
        const int32_t tGb = roundedTerm(-c * k.cbToG);
        converter->yTable[i] = field(y, 20) | field(y, 10) | field(y, 0);
        converter->crTable[i] = field(tR + 256, 20) | field(tGr + 256, 10);
        converter->cbTable[i] = field(tGb + 256, 10) | field(tB + 256, 0);
    }
}

void yuvConverterDestroy(YuvRgbConverter* converter)
{
    if (!converter)
        return;
    converter->~YuvRgbConverter();
    Gelmo::systemFree(converter);
}

int32_t convertPictureToRgb(const YuvFrame& frame, const VideoFrameTarget& target)
{
    if (!frame.y || !frame.converter || !target.pixels)
        return 0;
    if (target.format != kVideoFrameArgb32)
        return kYuvConvertBadFormat;
    if (target.width < frame.width || target.height < frame.height || frame.width <= 0 || frame.height <= 0)
        return 0;
    auto* first = static_cast<uint8_t*>(target.pixels);
    int64_t rowStep = target.rowBytes;
    if (target.flip) {
        first += int64_t(target.rowBytes) * (target.height - 1);
        rowStep = -rowStep;
    }
    if (chromaStep(frame) == 2)
        convertRows<2, false>(frame, first, rowStep);
    else if (frame.alpha)
        convertRows<1, true>(frame, first, rowStep);
    else
        convertRows<1, false>(frame, first, rowStep);
    return 0;
}

void convertRunToRgb32(const YuvFrame& frame, int32_t x, int32_t y, int32_t count, uint32_t* out)
{
    x >>= 16;
    y >>= 16;
    if (!runInside(frame, x, y, count)) {
        std::fill(out, out + std::max(count, 0), 0xFF000000u);
        return;
    }
    convertRun(frame, x, y, count, out, [](uint32_t sum) { return argb(sum); });
}

void convertPixelToRgb32(const YuvFrame& frame, int32_t x, int32_t y, uint32_t* out)
{
    *out = runInside(frame, x, y, 1) ? argb(pixelSum(frame, chromaStep(frame), x, y)) : 0xFF000000u;
}

void convertRunToRgb16(const YuvFrame& frame, int32_t x, int32_t y, int32_t count, uint16_t* out, int32_t format)
{
    x >>= 16;
    y >>= 16;
    if (!runInside(frame, x, y, count)) {
        std::fill(out, out + std::max(count, 0), uint16_t(0));
        return;
    }
    convertRun(frame, x, y, count, out, [format](uint32_t sum) { return rgb16(sum, format); });
}

void convertPixelToRgb16(const YuvFrame& frame, int32_t x, int32_t y, uint16_t* out, int32_t format)
{
    *out = runInside(frame, x, y, 1) ? rgb16(pixelSum(frame, chromaStep(frame), x, y), format) : uint16_t(0);
}

} // namespace media
