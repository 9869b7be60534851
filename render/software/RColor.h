// Colour records: what every fill and line style paints.
//
// A record knows its kind (a solid colour, a bitmap, a gradient, glyph coverage, a
// software shader, a clip, a clear), carries the per-kind data the painters need and
// holds the two span functions the scan-line loop calls for each run of pixels: one that
// paints straight into the canvas and one that builds the run's source pixels for
// blending. Records belong to one raster context. When bands are painted in parallel,
// each worker thread paints through its own copy (`RColorClone`, made in the thread's
// temporary arena), so painters may keep per-thread state.
//
// Kinds whose objects come from other parts of the player (bitmaps, gradient ramps,
// glyph images, shader jobs) hold them through the small interfaces below; until those
// parts are in place their records are only allocated, copied and freed here.
#pragma once

#include "render/software/Blend.h"
#include "render/software/Geometry.h"
#include "render/software/PixelFormats.h"
#include "render/software/RBitmapSource.h"
#include "render/software/TempAlloc.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace render {

struct RRaster;

// ---- Colour-transform lookup record ---------------------------------------------------

struct ColourTransformTable {
    enum Mode : uint8_t {
        // Every lane through its table.
        kLookup = 0,
        // Unpremultiply, look up, premultiply again.
        kUnpremultiplied = 1,
        // Every lane scaled by the alpha multiplier; no tables.
        kScaleByAlpha = 3,
    };
    uint8_t red[256];
    uint8_t green[256];
    uint8_t blue[256];
    uint8_t alpha[256];
    uint8_t mode;
    // The transform's terms in `ColorTransform` order: alpha multiplier and offset, then
    // red, green and blue.
    int16_t terms[8];
};

struct SystemFreeDeleter {
    void operator()(void* block) const;
};
using ColourTransformTablePtr = std::unique_ptr<ColourTransformTable, SystemFreeDeleter>;

// The lookup record for a transform, or null when it changes nothing. From SWF 7 on, a
// transform that only scales alpha down gets a scale-only record. `premultipliedSource`:
// the source pixels may be partly transparent, so lookups go through unpremultiplied
// colour.
ColourTransformTablePtr buildColourTransformTable(const RRaster& raster, const ColorTransform& transform,
                                                  bool premultipliedSource);
void applyColourTransform(const ColourTransformTable& table, RPixel* pixels, int32_t count);

// ---- Gradient record --------------------------------------------------------------------

constexpr int kMaxGradientStops = 16;
// Stops in ascending ratio order; colours 0xAARRGGBB. The ramp cache compares records
// byte by byte, so unused stops stay zero.
struct GradientStops {
    uint8_t count = 0;
    uint8_t ratios[kMaxGradientStops] = {};
    uint32_t colours[kMaxGradientStops] = {};
};
// `colours` are 0xRRGGBB; alpha = truncate(alphaPercent / 100 * 255). At most 16 stops.
void packGradientStops(GradientStops* out, int32_t count, const uint8_t* ratios, const uint32_t* colours,
                       const double* alphaPercents);

// 257 premultiplied colours 0xAARRGGBB from the stops; `flags` & 3 == 1 interpolates
// in linear RGB.
constexpr int kGradientRampSize = 257;
void buildGradientRamp(uint32_t* out, const GradientStops& stops, uint8_t flags);

// Where a raster context gets the ramps of its gradient colours: whoever draws owns the
// cache. A ramp acquired for a colour is handed back when the colour's prepared data
// is released.
class GradientRampSource {
public:
    virtual ~GradientRampSource() = default;
    // 257 colours for the stops and interpolation bits, or null when none can be made.
    virtual const uint32_t* acquireRamp(const GradientStops& stops, uint8_t flags) = 0;
    virtual void releaseRamp(const uint32_t* ramp) = 0;
};

// ---- What the kinds hold --------------------------------------------------------------

struct DensityGlyph;
struct GlyphSettings;

// The glyph renderer, which owns the cached glyph images; images are released under
// `canvasSpinLock()`.
class GlyphImageOwner {
public:
    virtual ~GlyphImageOwner() = default;
    virtual void releaseImage(void* image) = 0;
    // Gives a glyph not yet cached its image (`image` and `coverage`) and marks it cached,
    // with or without an image, so that it is asked for once. Painters of several bands
    // may ask at the same time: the owner serialises itself, tests `cached` under its own
    // lock and stores it last with release order (painters load it with acquire order).
    virtual void renderImage(DensityGlyph& glyph, const GlyphSettings& settings) = 0;
};

// Set up by the perspective projection of a kind-6 bitmap.
struct PerspectiveProjection;

// Kind 1.
struct BitmapFillRecord {
    // Bits of `quality`.
    static constexpr uint8_t kSmoothed = 1;
    static constexpr uint8_t kPixelCentres = 2;
    static constexpr uint8_t kHighQuality = 4;

    // The SWF bitmap fill codes 0x40..0x43: bit 0 clipped (not repeating), bit 1 not smoothed.
    uint16_t fillType = 0;
    uint8_t quality = 0;
    RBitmapSource* bitmap = nullptr;
    // Canvas pixels to bitmap pixels, 16.16 terms and translation (fixed form).
    MATRIX matrix;
    ColorTransform transform;
    // Half-size levels below the bitmap's own that preparation chose.
    int32_t mipLevel = 0;
    // The level locked by preparation (the bitmap or one of its levels), unlocked by the
    // release.
    RBitmapSource* lockHandle = nullptr;
    // The locked level's pixels.
    RBitmapPixels source;
    ColourTransformTable* transformTable = nullptr;
    // The nearest or smoothed sampler into intermediate pixels, and the one writing
    // canvas pixels (null when there is none or a colour transform is involved).
    SampleFn samplers[2] = {};
    // `matrix` scaled to the chosen level.
    MATRIX inverse;
    // Added to the mapped position of a pixel (16.16).
    int32_t centreX = 0;
    int32_t centreY = 0;
    // Made by each preparation, freed with its release.
    void* buffer = nullptr;
};

// Kind 2.
struct GradientFillRecord {
    // 16 linear, 18 radial, 19 focal radial.
    int32_t type = 0;
    // Canvas pixels (times 256) to gradient space, where the gradient square spans
    // -2^22..2^22 on each axis.
    MATRIX matrix;
    GradientStops stops;
    // 257 premultiplied colours from the ramp source, handed back to it on release.
    const uint32_t* ramp = nullptr;
    GradientRampSource* rampSource = nullptr;
    // Bits 0-1 interpolation (1 linear RGB), bits 2-3 spread (0 pad, 1 reflect, 2 repeat).
    uint8_t flags = 0;
    // 256 = 1.0.
    int16_t focal = 0;
};

// How a kind-6 colour maps a canvas pixel (x, y) to its texel: U, V and W are linear
// functions (x · row[0] + y · row[1] + row[2]; row[3] unused) and the texel is
// (U / W, V / W) in 16.16 units, no further than (maxU, maxV). The span offsets are added
// to a span's first pixel.
struct PerspectiveMapping {
    float u[4] = {};
    float v[4] = {};
    float w[4] = {};
    int32_t maxU = 0;
    int32_t maxV = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
};

// Kind 6.
struct ProjectedBitmapRecord;
// Samples `count` pixels of row y from pixel x on into intermediate pixels.
using ProjectedSampleFn = void (*)(const ProjectedBitmapRecord& record, int32_t x, int32_t y, int32_t count,
                                   RPixel* out);

struct ProjectedBitmapRecord {
    RBitmapSource* bitmap = nullptr;
    RBitmapSource* lockHandle = nullptr;
    ColourTransformTable* transformTable = nullptr;
    uint16_t fillType = 0;
    uint8_t quality = 0;
    ColorTransform transform;
    PerspectiveProjection* projection = nullptr;
    // The mapping of a textured triangle, and whether its texel coordinates stay
    // normalised (1.0 = 65536) rather than scaled to the bitmap's size.
    PerspectiveMapping mapping;
    bool normalised = false;
    // Made by each preparation: the locked pixels, the largest texel positions the sampler
    // may reach in them (16.16; for a normalised mapping the last column and row), and the
    // sampler.
    RBitmapPixels source;
    int32_t limitU = 0;
    int32_t limitV = 0;
    ProjectedSampleFn sampler = nullptr;
};

// Kind 7.
struct ShaderFillRecord {
    MATRIX matrix;
    ColorTransform transform;
    ShaderJob* job = nullptr;
    // Canvas pixels to fill space, and the offsets added after mapping (16.16).
    MATRIX inverse;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    ColourTransformTable* transformTable = nullptr;
    void* buffer = nullptr;
};

// ---- Glyph coverage (kinds 3 and 4) ---------------------------------------------------------

// One anti-aliasing parameter set of the glyph renderer (a row of the text tables): the
// size in pixels it applies at, the colour type (0 dark text, 1 light), the inside and
// outside cutoffs, a unit no step reads, and the cutoffs adjusted for the glyph being
// drawn. A new one holds the defaults.
struct GlyphSettings {
    float size = 16.0f;
    int32_t colorType = 0;
    float insideCutoff = 0.5f;
    float outsideCutoff = -0.56f;
    float unit = 1.0f;
    float inside = 0;
    float outside = 0;

    friend bool operator==(const GlyphSettings&, const GlyphSettings&) = default;
};

// A glyph's coverage as the painters read it: `height` rows of `width` pixels stored
// bottom-up (row 0 is the glyph's bottom row), one byte per pixel for grey coverage; for
// sub-pixel coverage one word per pixel, the blue, green and red coverage from the low
// byte up and in the top byte a count of further pixels to skip.
struct GlyphCoverageImage {
    const void* pixels = nullptr;
    uint16_t width = 0;
    uint16_t height = 0;
};

// What the glyph renderer asked for when it queued a glyph, kept with the glyph until
// its image is made: the font (opaque here), its hash and the character code, the text's
// rotation and scales, the display mode and grid fitting, the origin in device pixels
// (y up), the size in quarter pixels at scale 1, the versions of the text's defining
// movie and of the movie in force, and flags of the renderer's own (byte 0 set for
// images made at once rather than from a distance field).
struct GlyphRequestFields {
    const void* font = nullptr;
    float angle = 0;
    float scaleX = 0;
    float scaleY = 0;
    uint8_t displayMode = 0;
    uint8_t gridFit = 0;
    uint16_t code = 0;
    uint32_t fontHash = 0;
    float x = 0;
    float y = 0;
    int16_t size = 0;
    uint8_t movieVersion = 0;
    uint8_t versionInForce = 0;
    uint8_t flags[4] = {};
};

struct DensityGlyph {
    const void* glyph = nullptr;
    // Orders glyphs by their top row.
    uint16_t key = 0;
    int16_t left = 0;
    int16_t right = 0;
    int16_t top = 0;
    int16_t bottom = 0;
    MATRIX transform;
    uint32_t colour = 0;
    // The glyph renderer's cached image, released through it, and its pixels.
    void* image = nullptr;
    GlyphCoverageImage coverage;
    uint16_t settingsIndex = 0;
    // 1 once the renderer was asked for the image (which may not have come).
    uint8_t cached = 0;
    // Non-zero: the colour is blended in a linear space over opaque pixels, and the
    // coverage goes through the curve of `luminanceClass` (1 to 7) over the others.
    uint8_t gammaMode = 0;
    uint8_t luminanceClass = 1;
    GlyphRequestFields request;
};

struct DensityIndexEntry {
    uint16_t key = 0;
    DensityGlyph* glyph = nullptr;
};

// The glyphs a text colour paints.
class RDensityInfo {
public:
    static constexpr int32_t kInitialGlyphs = 32;
    static constexpr int32_t kFirstGrowth = 20;
    static constexpr int32_t kInitialSettings = 2;
    static constexpr int32_t kMaxSettings = 32768;

    explicit RDensityInfo(GlyphImageOwner* renderer = nullptr)
        : m_renderer(renderer)
    {
    }
    virtual ~RDensityInfo();
    RDensityInfo(const RDensityInfo&) = delete;
    RDensityInfo& operator=(const RDensityInfo&) = delete;

    // A glyph of the current row's active list, with its horizontal extent as its key.
    struct ActiveGlyph {
        int16_t left = 0;
        int16_t right = 0;
        DensityGlyph* glyph = nullptr;
    };
    // The key of the active list's closing entry, and the row cache's bounds.
    static constexpr int32_t kRowLimit = 32767;
    static constexpr int32_t kActiveCloneCapacity = 8;

    void init();
    // Grows the glyph array and its index to `n` entries.
    void reserve(int32_t n);
    void addGlyph(const DensityGlyph& glyph, uint16_t settingsIndex);
    // Uses an equal stored settings set, or appends this one.
    void addGlyphWithSettings(const DensityGlyph& glyph, const GlyphSettings& settings);
    // Releases the cached images and empties the list, keeping its memory.
    void reset();
    // Releases the cached images and frees everything.
    void release();

    // Makes `row` the current row: the glyphs of the index that reach it (from the
    // index position on, sorted by their top row) become the active list, sorted by x
    // and closed by an entry of key kRowLimit; a glyph without an image is asked for
    // it first and is left out when none comes. Rows inside the cached range keep the
    // list; a row above the current one starts the index walk again.
    void collectRow(int32_t row);
    // Forgets the row cache: the next row collects from the start of the index.
    void resetRowCache();
    // Asks the renderer for the image of every glyph that has none yet. A raster does it
    // before its bands share the records: making an image writes its glyph's box and
    // coverage, which the bands read without a lock.
    void makeImages();

    // A glyph the GPU path draws as its outline: the font and the player that draws it
    // (both opaque here), the glyph, the colour (0xAARRGGBB) and the glyph's matrix.
    struct OutlineGlyph {
        void* font = nullptr;
        void* player = nullptr;
        uint16_t glyph = 0;
        uint32_t colour = 0;
        MATRIX matrix;
    };
    void addOutlineGlyph(const OutlineGlyph& glyph) { m_outlineGlyphs.push_back(glyph); }

    GlyphImageOwner* m_renderer = nullptr;
    // Emptied with the image glyphs.
    std::vector<OutlineGlyph> m_outlineGlyphs;
    DensityGlyph* m_glyphs = nullptr;
    int32_t m_glyphCount = 0;
    int32_t m_glyphCapacity = 0;
    DensityIndexEntry* m_index = nullptr;
    GlyphSettings* m_settings = nullptr;
    uint16_t m_settingsCount = 0;
    int32_t m_settingsCapacity = 0;
    void* m_workBuffers[2] = {};
    size_t m_workSizes[2] = {};
    int32_t m_bound = 0;

    // The row cache: the current row, the rows [m_cacheFirst, m_cacheEnd) over which the
    // active list stands (kRowLimit as the end once the index is exhausted) and the index
    // position reached.
    int32_t m_currentRow = kRowLimit;
    int32_t m_cacheFirst = -kRowLimit;
    int32_t m_cacheEnd = -kRowLimit;
    int32_t m_indexPosition = 0;
    // The first index entry not yet taken into the active list.
    int32_t m_taken = 0;
    ActiveGlyph* m_active = nullptr;
    int32_t m_activeCount = 0;
    int32_t m_activeCapacity = 0;
    // The span cursor: the first active glyph the row's last span had not passed, and
    // that span's start.
    int32_t m_cursor = 0;
    int32_t m_cursorX = 0;

protected:
    // A band copy borrows its source's arrays and frees nothing.
    bool m_borrowed = false;
    // Where a band copy's active list grows (the band's arena); null for a main list,
    // whose active list grows on the heap.
    TempAlloc* m_arena = nullptr;

private:
    void releaseImages();
    void freeAll();
    // Room for `count` active glyphs and the closing entry; false when none can be had.
    bool reserveActive(int32_t count);
    // Whether the glyph has an image, asking the renderer for it first when it was not.
    bool hasImage(DensityGlyph& glyph);
};

class RDensityInfoClone final : public RDensityInfo, public TempAllocator {
public:
    // Shares `source`'s glyphs, index and settings; its own row cache starts empty and
    // its active list (room for kActiveCloneCapacity) lives in `arena`.
    RDensityInfoClone(const RDensityInfo& source, TempAlloc* arena);
    ~RDensityInfoClone() override = default;
};

// ---- The colour record ------------------------------------------------------------------

class RColorClone;

// A clip parent value that ends a clip chain.
inline constexpr uintptr_t kClipChainEnd = 1;

// Up to 24 nested blend groups a colour is drawn inside.
constexpr int kMaxGroupLevels = 24;
struct GroupLevel {
    uint32_t groupId = 0;
    uint8_t blendMode = 0;
    ColorTransform transform;
    ColourTransformTable* transformTable = nullptr;
    ShaderJob* shader = nullptr;
};
struct GroupRecord {
    uint8_t levelCount = 0;
    uint8_t currentLevel = 0;
    GroupLevel levels[kMaxGroupLevels];
};

class RColor {
public:
    enum Kind : uint8_t {
        kSolid = 0,
        kBitmap = 1,
        kGradient = 2,
        kGlyphCoverage = 3,
        kGlyphText = 4,
        kClip = 5,
        kProjectedBitmap = 6,
        kShader = 7,
        kClear = 8,
    };
    // Flags bit 7: prepared data exists.
    static constexpr uint8_t kPrepared = 0x80;
    // Stamp of a band copy that has painted nothing yet.
    static constexpr uint32_t kNoPosition = 0x80008000u;

    // Unless `noThreadSlots`, one per-thread copy slot per worker slot.
    RColor(RRaster* raster, bool noThreadSlots);
    virtual ~RColor();
    RColor(const RColor&) = delete;
    RColor& operator=(const RColor&) = delete;

    // The colour to paint with on `raster`'s thread: the colour itself for a main
    // context, else the band's copy, made in its arena on first request (null when the
    // arena is exhausted).
    virtual RColor* getThreadCopy(RRaster* raster);

    // Frees the current kind data and allocates the record of `kind`; the same kind
    // again is a no-op (kind 0 only once its record exists).
    void setKind(Kind kind);
    // A solid colour from 0xAARRGGBB through `transform` (may be null), premultiplied.
    void setSolid(uint32_t argb, const ColorTransform* transform);
    // A bitmap fill; without a bitmap the colour becomes transparent solid.
    // `matrix` maps canvas pixels to bitmap pixels (16.16).
    void setBitmap(const ColorTransform& styleTransform, RBitmapSource* bitmap, const MATRIX& matrix, bool clipped,
                   bool smooth);
    // A gradient fill through `transform`: `mode` bits 0-1 interpolation, 2-3 spread;
    // `focal` the 9-bit focal ratio; `matrix` canvas pixels (times 256) to gradient space.
    void setGradient(const ColorTransform& transform, bool linear, uint8_t mode, int32_t focal, const MATRIX& matrix,
                     const GradientStops& stops);
    // Makes the span functions and per-canvas data for the bound raster's canvas; a
    // prepared colour is left alone.
    void prepare();
    // Becomes what `source` paints: its kind, blend byte, colour lanes and the part of its
    // kind record that says what is painted (not what a preparation made), ready to be
    // prepared for this colour's own raster. Glyph kinds are not copied (they become
    // solid).
    void copyFillFrom(const RColor& source);
    void setShader(const ColorTransform& styleTransform, const MATRIX& matrix, ShaderJob* job);
    // Kind 7: shades x0..x1-1 of the current line.
    void shaderSpan(int32_t x0, int32_t x1, RPixel* out);
    // Kind 7: shades pixel x of the current line into the colour.
    void shaderPixel(int32_t x);

    // Nulls the per-thread slots; when `recursive`, also those of the clip chain.
    void dropThreadCopies(bool recursive);
    // Releases prepared data, the group record and the thread copies.
    void releaseCache();
    // Gives the colour its own copy of the enclosing blend groups (at most 24 levels),
    // each level's colour transform with its lookup record; no levels frees the record.
    void setGroupLevels(const RRaster& raster, const GroupLevel* levels, int32_t count);
    void freeKindData();

    RDensityInfo* densityInfo() const;
    BitmapFillRecord* bitmapRecord() const;
    GradientFillRecord* gradientRecord() const;
    ProjectedBitmapRecord* projectedRecord() const;
    ShaderFillRecord* shaderRecord() const;
    bool hasClipParent() const { return reinterpret_cast<uintptr_t>(m_clipParent) > kClipChainEnd; }

    // The position last painted (line * 65,536 + x).
    uint32_t m_stamp = 0;
    uint32_t m_order = 0;
    RPixel m_colour;
    RRaster* m_raster = nullptr;
    RColor* m_next = nullptr;
    RColor* m_prev = nullptr;
    RColor* m_insertionHint = nullptr;
    RColor* m_shapeLink = nullptr;
    // 0 or kClipChainEnd: none.
    RColor* m_clipParent = nullptr;
    // 0 copied, 1 source-over, 2 and above a blend mode.
    uint8_t m_blend = 0;
    // In the colour stack of the scan-line loop: 0 outside, 1 inside, or the signed
    // winding count of a non-zero-winding fill.
    uint8_t m_coverage = 0;
    uint8_t m_kind = kSolid;
    uint8_t m_flags = 0;
    RColor* m_link = nullptr;
    // The bounds the edge builders gather for this colour while a shape is built (empty
    // until then): the fill's own, and those of a second pass over mapped geometry. A
    // scale-9 drawing maps a bitmap or gradient from the first onto the second.
    static constexpr int kFillBounds = 0;
    static constexpr int kSecondBounds = 1;
    SRECT m_bounds[2] = {{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty},
                         {kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty}};
    PaintSpanFn m_paintSpan;
    BuildSpanFn m_buildSpan;
    // Owned; freed with the kind record.
    void* m_auxBuffer = nullptr;
    GroupRecord* m_groupRecord = nullptr;
    RColorClone** m_threadCopies = nullptr;
    void* m_kindRecord = nullptr;
    // Bytes of the kind record (kind 0's depends on the canvas when it was made).
    uint32_t m_kindRecordSize = 0;

protected:
    // Band copies live in an arena and free nothing.
    bool m_borrowed = false;

private:
    void releasePrepared();
    void prepareSolidRecord();
    void prepareBitmap();
    void prepareProjected();
    void prepareShader();
    // An unusable bitmap paints nothing: a transparent solid colour, prepared.
    void becomeTransparent();
    void freeGroupRecord();
};

class RColorClone final : public RColor, public TempAllocator {
public:
    // The copy of `source` for `band`, inside `clipParent` (the band's copy of the
    // source's clip parent, or its 0 or end value); `kindRecord` and `groupRecord` are
    // arena memory for the copies the kind needs (null when it shares the source's).
    RColorClone(const RColor& source, RRaster* band, RColor* clipParent, void* kindRecord, void* groupRecord);
    ~RColorClone() override = default;
    RColor* getThreadCopy(RRaster*) override { return this; }
};

} // namespace render
