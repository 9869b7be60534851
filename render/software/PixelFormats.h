// Pixel formats and the span painters of the software rasteriser.
//
// The rasteriser paints runs of pixels ("spans") of one scan line. Colours are computed
// and blended as intermediate pixels (`RPixel`: four 16-bit lanes blue, green, red,
// alpha, each 0..255, colour premultiplied) and then written to the canvas in its own
// format by a writer; readers bring canvas pixels back, solid fillers paint one colour
// straight into the canvas. Which painter a raster context or a colour record uses is
// chosen once per pass from the process-wide tables below, filled once by
// `initPainterTables()` and read-only afterwards, so every painter runs on any band thread.
//
// Canvas pixel formats (`Canvas::format`): 0-3 indexed (1, 2, 4, 8 bits; no painters),
// 4 16-bit 5-5-5 (red 10-14, green 5-9, blue 0-4), 5 16-bit 5-6-5 (no painters: a 16-bit
// stage canvas is made in format 4), 6 24-bit bytes blue, green, red, 7 32-bit with the
// alpha byte ignored by the screen, 8 32-bit with alpha kept, 9 and 10 GPU-backed (no
// painters). A raster context bound to a format without painters paints nothing.
#pragma once

#include "render/software/Geometry.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace render {

class RColor;
struct RRaster;

// One intermediate pixel: in memory two 32-bit words, green << 16 | blue and
// alpha << 16 | red.
struct RPixel {
    uint16_t b = 0;
    uint16_t g = 0;
    uint16_t r = 0;
    uint16_t a = 0;

    friend bool operator==(const RPixel&, const RPixel&) = default;
};
static_assert(sizeof(RPixel) == 8);

// Painters that work through a buffer on the stack use at most this many pixels, 16-byte
// aligned.
constexpr int kMaxSpanPixels = 256;

enum PixelFormat : int32_t {
    kFormat1Bit = 0,
    kFormat2Bit = 1,
    kFormat4Bit = 2,
    kFormat8Bit = 3,
    kFormat555 = 4,
    kFormat565 = 5,
    kFormat24 = 6,
    kFormat32 = 7,
    kFormat32Alpha = 8,
    kFormatGpu = 9,
    kFormatGpuAlpha = 10,
};
constexpr int kCanvasFormatCount = 11;
// The formats the painter tables are indexed by (0..8).
constexpr int kPaintableFormatCount = 9;
// Source bitmap formats: 3 palette, 4 5-5-5, 5 32-bit premultiplied, 6 external frames.
constexpr int kSourceFormatCount = 7;
constexpr int kSourceFormatFrames = 6;
// Colour kinds with a one-pixel painter (8, clear, shares kind 0's).
constexpr int kOnePixelKindCount = 8;

// Bits per pixel of each canvas format.
extern const std::array<uint8_t, kCanvasFormatCount> bitsPerPixel;

// ---- Shared lookup tables ---------------------------------------------------------

// The 4 x 4 ordered dither, values 0..7: row = scan line & 3.
extern const uint8_t ditherMatrix[4][4];
// 5-bit to 8-bit expansion. Entries 12 and 28 are 95 and 223, not 103 and 231: the
// screens these pixels were tuned on show them so.
extern const std::array<uint8_t, 32> expand5To8;
// An 8-bit channel plus dither, >> 3 (>> 2 for 6-bit green), to the packed channel of a
// 5-5-5 or 5-6-5 pixel; the last entry repeats the maximum.
extern const std::array<uint16_t, 33> red555Table;
extern const std::array<uint16_t, 33> green555Table;
extern const std::array<uint16_t, 33> blue5Table;
extern const std::array<uint16_t, 33> red565Table;
extern const std::array<uint16_t, 65> green565Table;

// Every table computed by `initPainterTables()`.
struct LookupTables {
    // Entry a = 65,280 / a (entry 1 = 65,280, entry 0 = 0): un-premultiplying a channel c
    // of alpha a is c * entry[a] >> 8.
    std::array<uint32_t, 256> alphaReciprocal{};
    // Entry j = 2^24 / j (8.24), entry 0 = 0: curve-edge set-up.
    std::array<uint32_t, 513> edgeStepReciprocal{};
    // [fy * 8 + fx]: top-left, top-right, bottom-left, bottom-right weights in eighths,
    // summing to exactly 8.
    std::array<std::array<uint8_t, 4>, 64> bilinearWeights{};
    // For 5-5-5 writers: entry k of a row dithers a pixel pair, as the bytes
    // (d[k], d[k], d[k+1], d[k+1]) of one word (k + 1 wraps to 0).
    std::array<std::array<uint32_t, 4>, 4> ditherPairs555{};
    // For 5-6-5 conversion: (d, d >> 1, d, 0) added to blue, green, red, alpha.
    std::array<std::array<std::array<uint8_t, 4>, 4>, 4> dither565{};
    // min(15, processors), at least 1: the band workers a pass may use.
    int workerSlotCount = 1;
    // Always set: the painters that have vector forms use them.
    bool vectorUnit = false;
};

// ---- Span function types ------------------------------------------------------------

// Writes x0..x1-1 of the raster's current line from intermediate pixels.
using WriteSpanFn = void (*)(RRaster* raster, int32_t x0, int32_t x1, const RPixel* pixels,
                             bool forceOpaque);
// Reads x0..x1-1 of the raster's current line into intermediate pixels.
using ReadSpanFn = void (*)(RRaster* raster, int32_t x0, int32_t x1, RPixel* out);
// Paints x0..x1-1 of the colour's raster's current line straight into the canvas.
using PaintSpanFn = void (*)(RColor* colour, int32_t x0, int32_t x1, bool forceOpaque);
// Computes the source pixels of x0..x1-1 of the current line.
using BuildSpanFn = void (*)(RColor* colour, int32_t x0, int32_t x1, RPixel* out);
// Computes the colour of the single pixel x of the current line.
using OnePixelFn = void (*)(RColor* colour, int32_t x);
// Maps (x, y) in 16.16 through a 16.16 matrix, saturated to 32 bits.
using PointTransformFn = void (*)(const MATRIX& m, int32_t x, int32_t y, int32_t* outX,
                                  int32_t* outY);

// What a bitmap sampler reads: the colour, the step per output pixel in source space
// (16.16) and the source. Samplers take the position in 16.16 and advance it by
// `count` steps.
class FrameSource;
struct SampleContext {
    RColor* colour = nullptr;
    int32_t dx = 0;
    int32_t dy = 0;
    FrameSource* frames = nullptr;
    // The band worker slot the sampler runs for (0 on the calling thread).
    int32_t slot = 0;
};
// `out` is intermediate pixels, or a canvas row of the table's pixel size.
using SampleFn = void (*)(const SampleContext& context, int32_t* x, int32_t* y, int32_t count,
                          void* out);

// Frames made by an external decoder (a video decompressor), read by the samplers of
// source format 6. Each band worker has its own row buffer and row cache.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The slot's row buffer, at least `bytes` long.
    virtual void* rowBuffer(int32_t slot, size_t bytes) = 0;
    // True when the slot's buffer does not hold the `count` pixels starting at (x, y).
    virtual bool rowNeedsFetch(int32_t slot, int32_t x, int32_t y, int32_t count) = 0;
    // Row segments as 32-bit premultiplied ARGB or 5-5-5 pixels.
    virtual void fetchRow32(int32_t x, int32_t y, int32_t count, uint32_t* out) = 0;
    virtual void fetchRow16(int32_t x, int32_t y, int32_t count, uint16_t* out) = 0;
    virtual uint32_t fetchPixel(int32_t x, int32_t y) = 0;
};

// ---- The painter tables -----------------------------------------------------------------

struct PainterTables {
    std::array<WriteSpanFn, kPaintableFormatCount> writeSpan{};
    std::array<PaintSpanFn, kPaintableFormatCount> solidSpan{};
    std::array<ReadSpanFn, kPaintableFormatCount> readSpan{};
    // Bitmap samplers into intermediate pixels, by source format.
    std::array<SampleFn, kSourceFormatCount> sampleToIntermediate{};
    // By canvas format, then source format: samplers writing canvas pixels (canvas
    // formats 4, 7 and 8 only).
    std::array<std::array<SampleFn, kSourceFormatCount>, kPaintableFormatCount> sampleIntoCanvas{};
    std::array<SampleFn, kSourceFormatCount> smoothedInto32{};
    std::array<SampleFn, kSourceFormatCount> smoothedOpaque{};
    std::array<SampleFn, kSourceFormatCount> smoothedBlending{};
    std::array<SampleFn, kSourceFormatCount> smoothedCentres{};
    std::array<OnePixelFn, kOnePixelKindCount> onePixel{};
    PointTransformFn pointTransform = nullptr;
    // Used when a band has no readable canvas.
    ReadSpanFn readOpaqueWhite = nullptr;
    ReadSpanFn readTransparent = nullptr;
};

// Fills every table once per process; later calls return at once. Any thread may call it.
void initPainterTables();
// The tables, filled on first use.
const PainterTables& painterTables();
const LookupTables& lookupTables();

// min(15, processors), at least 1.
int workerSlotCountFor(int processors);
void computeBilinearWeights(std::array<std::array<uint8_t, 4>, 64>* out);

#if defined(__x86_64__)
namespace detail {
// Set at start-up when the processor has AVX2 (false before that): the expansion of
// ARGB words and the 32-bit composite then run eight pixels per step, with the same
// results as the 128-bit steps. Tests clear it for a while to check those too.
extern bool hasWideLanes;
} // namespace detail
#endif

// ---- Pixel conversions ------------------------------------------------------------------

// 32-bit premultiplied ARGB words to intermediate pixels and back (each lane's low byte).
void expandArgb(const uint32_t* source, int32_t count, RPixel* out);
void packArgb(const RPixel* source, int32_t count, uint32_t* out);

inline RPixel expandArgbPixel(uint32_t argb)
{
    return RPixel{uint16_t(argb & 0xff), uint16_t((argb >> 8) & 0xff), uint16_t((argb >> 16) & 0xff),
                  uint16_t(argb >> 24)};
}

inline uint32_t packArgbPixel(const RPixel& p)
{
    return uint32_t(p.a & 0xff) << 24 | uint32_t(p.r & 0xff) << 16 | uint32_t(p.g & 0xff) << 8 |
           uint32_t(p.b & 0xff);
}

// The 4 x 4 pre-dithered 5-5-5 pattern of a solid colour on a 16-bit canvas: row = line
// & 3, pixel of column c from the channel tables at (lane + d[row][c]) >> 3.
void buildSolidPattern555(const RPixel& colour, uint16_t out[16]);
// The same for 5-6-5: green takes half the dither over 6 bits, saturating at 63.
void buildSolidPattern565(const RPixel& colour, uint16_t out[16]);

void transformPoint16(const MATRIX& m, int32_t x, int32_t y, int32_t* outX, int32_t* outY);

} // namespace render
