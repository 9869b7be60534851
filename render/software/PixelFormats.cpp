#include "render/software/PixelFormats.h"

#include "render/software/BitmapSpans.h"
#include "render/software/GlyphSpans.h"
#include "render/software/PixelLanes_p.h"
#include "render/software/ProjectedSpans.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include "platform/SystemInfo.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace render {

const std::array<uint8_t, kCanvasFormatCount> bitsPerPixel = {1, 2, 4, 8, 16, 16, 24, 32, 32, 32, 32};

const uint8_t ditherMatrix[4][4] = {{7, 0, 5, 1}, {2, 6, 4, 3}, {4, 3, 7, 2}, {0, 6, 1, 5}};

const std::array<uint8_t, 32> expand5To8 = {0,   15,  23,  31,  39,  47,  55,  63,  71,  79,  87,
                                            95,  95,  111, 119, 127, 135, 143, 151, 159, 167, 175,
                                            183, 191, 199, 207, 215, 223, 223, 239, 247, 255};

namespace {

template <size_t N>
constexpr std::array<uint16_t, N> channelTable(int shift)
{
    std::array<uint16_t, N> table{};
    for (size_t i = 0; i < N; ++i)
        table[i] = uint16_t(std::min<size_t>(i, N - 2) << shift);
    return table;
}

} // namespace

const std::array<uint16_t, 33> red555Table = channelTable<33>(10);
const std::array<uint16_t, 33> green555Table = channelTable<33>(5);
const std::array<uint16_t, 33> blue5Table = channelTable<33>(0);
const std::array<uint16_t, 33> red565Table = channelTable<33>(11);
const std::array<uint16_t, 65> green565Table = channelTable<65>(5);

namespace {

LookupTables g_lookup;
PainterTables g_painters;
std::once_flag g_tablesOnce;

inline uint16_t saturate255(uint32_t v)
{
    return uint16_t(v > 255 ? 255 : v);
}

inline uint16_t pack555(uint32_t b, uint32_t g, uint32_t r)
{
    return uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

// ---- Writers ------------------------------------------------------------------------

void write555Pixel(uint16_t* out, const RPixel& p, uint32_t dBlueRed, uint32_t dGreen)
{
    *out = pack555(saturate255(p.b + dBlueRed), saturate255(p.g + dGreen), saturate255(p.r + dBlueRed));
}

// Dithered pixels are taken in pairs: the pair entry k of the row dithers its first
// pixel with column k and its second with column k + 1. An odd lone first pixel takes
// the entry n & 3 with blue and red dithered by d[k] and green by d[k + 1].
void writeSpan555(RRaster* raster, int32_t x0, int32_t x1, const RPixel* pixels, bool)
{
    if (x1 <= x0)
        return;
    auto* out = reinterpret_cast<uint16_t*>(pixelAddress(raster, x0, 2));
    int32_t n = x1 - x0;
    if (!raster->m_dither) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = pack555(pixels[i].b & 0xff, pixels[i].g & 0xff, pixels[i].r & 0xff);
        return;
    }
    const uint8_t* d = ditherMatrix[raster->m_y & 3];
    if (n & 1) {
        int32_t k = n & 3;
        write555Pixel(out, pixels[0], d[k], d[(k + 1) & 3]);
        ++out;
        ++pixels;
        --n;
    }
    for (int32_t i = 0; i < n; ++i) {
        uint32_t dv = d[(n + i) & 3];
        write555Pixel(out + i, pixels[i], dv, dv);
    }
}

void writeSpan24(RRaster* raster, int32_t x0, int32_t x1, const RPixel* pixels, bool)
{
    uint8_t* out = pixelAddress(raster, x0, 3);
    for (int32_t i = 0; i < x1 - x0; ++i, out += 3) {
        out[0] = uint8_t(pixels[i].b);
        out[1] = uint8_t(pixels[i].g);
        out[2] = uint8_t(pixels[i].r);
    }
}

// Every lane is clamped to 0..255 first, so an out-of-range lane never spills into the
// next channel; on valid pixels this is the plain packing. Two pixels per vector step.
void writeSpan32(RRaster* raster, int32_t x0, int32_t x1, const RPixel* pixels, bool forceOpaque)
{
    auto* out = reinterpret_cast<uint32_t*>(pixelAddress(raster, x0, 4));
    int32_t n = x1 - x0;
    int32_t i = 0;
    for (; i + 2 <= n; i += 2)
        lanes::pack2(out + i, lanes::load2(pixels + i));
    for (; i < n; ++i) {
        const RPixel& p = pixels[i];
        out[i] = uint32_t(saturate255(p.a)) << 24 | uint32_t(saturate255(p.r)) << 16 |
                 uint32_t(saturate255(p.g)) << 8 | saturate255(p.b);
    }
    if (forceOpaque) {
        for (i = 0; i < n; ++i)
            out[i] |= 0xff000000u;
    }
}

// ---- Solid fillers ----------------------------------------------------------------------

void solidSpan555(RColor* colour, int32_t x0, int32_t x1, bool)
{
    const RRaster* raster = colour->m_raster;
    const auto* pattern = static_cast<const uint16_t*>(colour->m_kindRecord);
    if (!pattern || x1 <= x0)
        return;
    const uint16_t* row = pattern + (raster->m_y & 3) * 4;
    auto* out = reinterpret_cast<uint16_t*>(pixelAddress(raster, x0, 2));
    int32_t column = (x0 + raster->m_xOrigin) & 3;
    for (int32_t i = 0; i < x1 - x0; ++i)
        out[i] = row[(column + i) & 3];
}

void solidSpan24(RColor* colour, int32_t x0, int32_t x1, bool)
{
    const auto* value = static_cast<const uint32_t*>(colour->m_kindRecord);
    if (!value)
        return;
    uint8_t* out = pixelAddress(colour->m_raster, x0, 3);
    for (int32_t i = 0; i < x1 - x0; ++i, out += 3) {
        out[0] = uint8_t(*value);
        out[1] = uint8_t(*value >> 8);
        out[2] = uint8_t(*value >> 16);
    }
}

void solidSpan32(RColor* colour, int32_t x0, int32_t x1, bool forceOpaque)
{
    const auto* value = static_cast<const uint32_t*>(colour->m_kindRecord);
    if (!value || x1 <= x0)
        return;
    uint32_t v = *value | (forceOpaque ? 0xff000000u : 0);
    auto* out = reinterpret_cast<uint32_t*>(pixelAddress(colour->m_raster, x0, 4));
    std::fill(out, out + (x1 - x0), v);
}

// ---- Readers ---------------------------------------------------------------------------

void readSpan555(RRaster* raster, int32_t x0, int32_t x1, RPixel* out)
{
    const auto* in = reinterpret_cast<const uint16_t*>(pixelAddress(raster, x0, 2));
    for (int32_t i = 0; i < x1 - x0; ++i) {
        uint16_t v = in[i];
        out[i] = RPixel{expand5To8[v & 31], expand5To8[(v >> 5) & 31], expand5To8[(v >> 10) & 31], 255};
    }
}

void readSpan24(RRaster* raster, int32_t x0, int32_t x1, RPixel* out)
{
    const uint8_t* in = pixelAddress(raster, x0, 3);
    for (int32_t i = 0; i < x1 - x0; ++i, in += 3)
        out[i] = RPixel{in[0], in[1], in[2], 255};
}

void readSpan32(RRaster* raster, int32_t x0, int32_t x1, RPixel* out)
{
    const auto* in = reinterpret_cast<const uint32_t*>(pixelAddress(raster, x0, 4));
    expandArgb(in, x1 - x0, out);
    if (raster->m_format == kFormat32 && raster->m_hasGroups) {
        for (int32_t i = 0; i < x1 - x0; ++i)
            out[i].a = 255;
    }
}

void readOpaqueWhite(RRaster*, int32_t x0, int32_t x1, RPixel* out)
{
    std::fill(out, out + std::max(0, x1 - x0), RPixel{255, 255, 255, 255});
}

void readTransparent(RRaster*, int32_t x0, int32_t x1, RPixel* out)
{
    std::fill(out, out + std::max(0, x1 - x0), RPixel{});
}

// ---- One pixel ------------------------------------------------------------------------

// Kinds 0 and 5 compute nothing; a clear colour (kind 8) zeroes the canvas pixel.
void clearPixel(RColor* colour, int32_t x)
{
    if (colour->m_kind != RColor::kClear)
        return;
    RRaster* raster = colour->m_raster;
    switch (raster->m_format) {
    case kFormat555:
    case kFormat565:
        *reinterpret_cast<uint16_t*>(pixelAddress(raster, x, 2)) = 0;
        break;
    case kFormat32:
    case kFormat32Alpha:
    case kFormatGpu:
    case kFormatGpuAlpha:
        *reinterpret_cast<uint32_t*>(pixelAddress(raster, x, 4)) = 0;
        break;
    default:
        break;
    }
}

void shaderPixel(RColor* colour, int32_t x)
{
    colour->shaderPixel(x);
}

// ---- External-frame samplers ------------------------------------------------------------

void sampleNothing(const SampleContext&, int32_t*, int32_t*, int32_t, void*) {}

inline uint16_t argbTo555(uint32_t v)
{
    return pack555(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff);
}

// Brings the source pixels one output row of `count` pixels touches into the slot's
// row buffer when the mapping is a plain horizontal scale, fetching only when the row
// cache asks for it; answers null when the mapping is not one.
template <typename Pixel>
const Pixel* frameRowSegment(const SampleContext& c, int32_t x, int32_t y, int32_t count, Pixel* out,
                             bool* direct)
{
    *direct = false;
    if (c.dy != 0 || c.dx < 0)
        return nullptr;
    int64_t end = int64_t(x) + int64_t(count) * c.dx;
    int32_t first = x >> 16;
    int32_t sourceY = y >> 16;
    if (int64_t(count) + first == (end >> 16)) {
        if constexpr (sizeof(Pixel) == 4)
            c.frames->fetchRow32(first, sourceY, count, out);
        else
            c.frames->fetchRow16(first, sourceY, count, out);
        *direct = true;
        return out;
    }
    // At least the one pixel a zero step repeats.
    auto length = std::max(int32_t(((end + 0xffff) >> 16) - first), 1);
    auto* buffer = static_cast<Pixel*>(c.frames->rowBuffer(c.slot, size_t(length) * sizeof(Pixel)));
    if (c.frames->rowNeedsFetch(c.slot, first, sourceY, length)) {
        if constexpr (sizeof(Pixel) == 4)
            c.frames->fetchRow32(first, sourceY, length, buffer);
        else
            c.frames->fetchRow16(first, sourceY, length, buffer);
    }
    return buffer;
}

template <typename Pixel>
void sampleFrames(const SampleContext& c, int32_t* px, int32_t* py, int32_t count, Pixel* out)
{
    if (count <= 0)
        return;
    int32_t x = *px;
    int32_t y = *py;
    bool direct = false;
    const Pixel* row = frameRowSegment(c, x, y, count, out, &direct);
    if (row && !direct) {
        int32_t first = x >> 16;
        int32_t xi = x;
        for (int32_t i = 0; i < count; ++i, xi += c.dx)
            out[i] = row[(xi >> 16) - first];
    } else if (!row) {
        int32_t xi = x;
        int32_t yi = y;
        for (int32_t i = 0; i < count; ++i, xi += c.dx, yi += c.dy) {
            uint32_t v = c.frames->fetchPixel(xi >> 16, yi >> 16);
            if constexpr (sizeof(Pixel) == 4)
                out[i] = v;
            else
                out[i] = argbTo555(v);
        }
    }
    *px = int32_t(uint32_t(x) + uint32_t(count) * uint32_t(c.dx));
    *py = int32_t(uint32_t(y) + uint32_t(count) * uint32_t(c.dy));
}

void sampleFramesToIntermediate(const SampleContext& c, int32_t* x, int32_t* y, int32_t count, void* out)
{
    auto* pixels = static_cast<RPixel*>(out);
    uint32_t words[kMaxSpanPixels];
    for (int32_t done = 0; done < count;) {
        int32_t n = std::min(count - done, kMaxSpanPixels);
        sampleFrames<uint32_t>(c, x, y, n, words);
        expandArgb(words, n, pixels + done);
        done += n;
    }
}

void sampleFramesInto32(const SampleContext& c, int32_t* x, int32_t* y, int32_t count, void* out)
{
    sampleFrames<uint32_t>(c, x, y, count, static_cast<uint32_t*>(out));
}

void sampleFramesInto16(const SampleContext& c, int32_t* x, int32_t* y, int32_t count, void* out)
{
    sampleFrames<uint16_t>(c, x, y, count, static_cast<uint16_t*>(out));
}

// ---- Initialisation --------------------------------------------------------------------

void fillLookupTables(LookupTables* t)
{
    t->workerSlotCount = workerSlotCountFor(platform::cpuCount());
    computeBilinearWeights(&t->bilinearWeights);
    t->vectorUnit = true;
    t->alphaReciprocal[0] = 0;
    for (uint32_t a = 1; a < 256; ++a)
        t->alphaReciprocal[a] = 65280 / a;
    t->edgeStepReciprocal[0] = 0;
    for (uint32_t j = 1; j < t->edgeStepReciprocal.size(); ++j)
        t->edgeStepReciprocal[j] = (1u << 24) / j;
    for (int row = 0; row < 4; ++row) {
        for (int k = 0; k < 4; ++k) {
            uint32_t d0 = ditherMatrix[row][k];
            uint32_t d1 = ditherMatrix[row][(k + 1) & 3];
            t->ditherPairs555[row][k] = d0 | d0 << 8 | d1 << 16 | d1 << 24;
            t->dither565[row][k] = {uint8_t(d0), uint8_t(d0 >> 1), uint8_t(d0), 0};
        }
    }
}

void fillPainterTables(PainterTables* p)
{
    *p = PainterTables{};
    p->writeSpan[kFormat555] = writeSpan555;
    p->writeSpan[kFormat24] = writeSpan24;
    p->writeSpan[kFormat32] = writeSpan32;
    p->writeSpan[kFormat32Alpha] = writeSpan32;
    p->solidSpan[kFormat555] = solidSpan555;
    p->solidSpan[kFormat24] = solidSpan24;
    p->solidSpan[kFormat32] = solidSpan32;
    p->solidSpan[kFormat32Alpha] = solidSpan32;
    p->readSpan[kFormat555] = readSpan555;
    p->readSpan[kFormat24] = readSpan24;
    p->readSpan[kFormat32] = readSpan32;
    p->readSpan[kFormat32Alpha] = readSpan32;
    // Source formats 0-2 have no pixels to sample; 3-5 are installed by the bitmap spans.
    for (int source : {0, 1, 2}) {
        p->sampleToIntermediate[source] = sampleNothing;
        p->smoothedOpaque[source] = sampleNothing;
        p->smoothedBlending[source] = sampleNothing;
        p->smoothedCentres[source] = sampleNothing;
    }
    p->smoothedOpaque[kSourceFormatFrames] = sampleNothing;
    p->smoothedBlending[kSourceFormatFrames] = sampleNothing;
    p->smoothedCentres[kSourceFormatFrames] = sampleNothing;
    p->sampleToIntermediate[kSourceFormatFrames] = sampleFramesToIntermediate;
    p->sampleIntoCanvas[kFormat555][kSourceFormatFrames] = sampleFramesInto16;
    p->sampleIntoCanvas[kFormat32][kSourceFormatFrames] = sampleFramesInto32;
    p->sampleIntoCanvas[kFormat32Alpha][kSourceFormatFrames] = sampleFramesInto32;
    p->onePixel[RColor::kSolid] = clearPixel;
    p->onePixel[RColor::kClip] = clearPixel;
    p->onePixel[RColor::kShader] = shaderPixel;
    p->pointTransform = transformPoint16;
    p->readOpaqueWhite = readOpaqueWhite;
    p->readTransparent = readTransparent;
    installFillPainters(p);
    installGlyphPainters(p);
    installProjectedPainters(p);
}

} // namespace

int workerSlotCountFor(int processors)
{
    return std::clamp(processors, 1, 15);
}

void computeBilinearWeights(std::array<std::array<uint8_t, 4>, 64>* out)
{
    for (int fy = 0; fy < 8; ++fy) {
        for (int fx = 0; fx < 8; ++fx) {
            int raw[4] = {(8 - fy) * (8 - fx), fy * (8 - fx), fx * (8 - fy), fx * fy};
            int w[4];
            int sum = 0;
            int largest = 0;
            for (int i = 0; i < 4; ++i) {
                w[i] = (raw[i] + 4) / 8;
                sum += w[i];
                if (w[i] > w[largest])
                    largest = i;
            }
            w[largest] += 8 - sum;
            for (int i = 0; i < 4; ++i)
                (*out)[fy * 8 + fx][i] = uint8_t(w[i]);
        }
    }
}

void initPainterTables()
{
    std::call_once(g_tablesOnce, [] {
        fillLookupTables(&g_lookup);
        fillPainterTables(&g_painters);
    });
}

const PainterTables& painterTables()
{
    initPainterTables();
    return g_painters;
}

const LookupTables& lookupTables()
{
    initPainterTables();
    return g_lookup;
}

#if defined(__x86_64__)
bool detail::hasWideLanes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}();

namespace {

// The leading multiple of eight words with AVX2, four to each 256-bit vector; answers the
// words done.
__attribute__((target("avx2"))) int32_t expandArgbWide(const uint32_t* source, int32_t count, RPixel* out)
{
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_cvtepu8_epi16(low));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 4), _mm256_cvtepu8_epi16(high));
    }
    return i;
}

} // namespace
#endif

void expandArgb(const uint32_t* source, int32_t count, RPixel* out)
{
    int32_t i = 0;
#if defined(__x86_64__)
    if (detail::hasWideLanes)
        i = expandArgbWide(source, count, out);
#endif
    for (; i + 4 <= count; i += 4) {
        lanes::u16x8 low;
        lanes::u16x8 high;
        lanes::expand4(source + i, &low, &high);
        lanes::store2(out + i, low);
        lanes::store2(out + i + 2, high);
    }
    for (; i + 2 <= count; i += 2)
        lanes::store2(out + i, lanes::expand2(source + i));
    for (; i < count; ++i)
        out[i] = expandArgbPixel(source[i]);
}

void packArgb(const RPixel* source, int32_t count, uint32_t* out)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = packArgbPixel(source[i]);
}

void buildSolidPattern555(const RPixel& colour, uint16_t out[16])
{
    for (int row = 0; row < 4; ++row) {
        for (int c = 0; c < 4; ++c) {
            uint32_t d = ditherMatrix[row][c];
            out[row * 4 + c] = uint16_t(red555Table[std::min<uint32_t>((colour.r + d) >> 3, 32)] |
                                        green555Table[std::min<uint32_t>((colour.g + d) >> 3, 32)] |
                                        blue5Table[std::min<uint32_t>((colour.b + d) >> 3, 32)]);
        }
    }
}

void transformPoint16(const MATRIX& m, int32_t x, int32_t y, int32_t* outX, int32_t* outY)
{
    auto saturate = [](int64_t v) {
        return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    int64_t u = int64_t(m.tx) * 65536 + int64_t(m._fixed.a) * x + int64_t(m._fixed.c) * y;
    int64_t v = int64_t(m.ty) * 65536 + int64_t(m._fixed.b) * x + int64_t(m._fixed.d) * y;
    *outX = saturate(u >> 16);
    *outY = saturate(v >> 16);
}

} // namespace render
