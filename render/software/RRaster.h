// The raster context of one drawing pass: the bound canvas and its pixel format, the
// current scan line, the flags the writers and readers follow, the SWF version in force,
// the band worker slot and the pools of the thread, and the scan-line loop that paints
// the shapes handed to it.
//
// Everything inside is on the anti-alias grid: a pixel is s x s samples (s = 1, 2 or 4).
// Shapes are lists of edges (`REdge`) over colour records; the context buckets edges by
// their first sub-row, and `paint` sweeps the dirty area top to bottom: per sub-row the
// active edges toggle colours in and out of an ordered colour stack, visible changes
// become spans, and with anti-aliasing the spans of one pixel row gather in runs that
// are resolved into pixels once the row is complete.
#pragma once

#include "render/software/Geometry.h"
#include "render/software/PixelFormats.h"
#include "render/software/RColor.h"
#include "render/software/RasterPools.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace Gelmo {
class BackgroundThreadManager;
}

namespace render {

class Canvas;
class TempAlloc;

// The blend groups enclosing the shapes being added, outermost first: the caller pushes
// a level (blend mode, colour transform, shader) when it enters a group and pops back
// when it leaves. Intake names the top level after the shape's layer and keeps a normal
// level above any other mode, so that each shape of a group has a level of its own.
struct GroupStack {
    int32_t count = 0;
    GroupLevel levels[kMaxGroupLevels];
};

// Layer numbers handed out by `RRaster::nextLayer`: the next one goes to `numbers[position]`.
struct LayerList {
    uint8_t position = 0;
    uint16_t numbers[256] = {};
};

// One edge of a shape, on the grid and oriented downwards (y0 <= y2). A straight edge
// carries its anchors' midpoint as the control point.
struct REdge {
    REdge* next = nullptr;
    // Next edge of the same start bucket; written by `addEdges`.
    REdge* bucketLink = nullptr;
    RColor* colour0 = nullptr;
    // May be null.
    RColor* colour1 = nullptr;
    int16_t x0 = 0;
    int16_t y0 = 0;
    int16_t x1 = 0;
    int16_t y1 = 0;
    int16_t x2 = 0;
    int16_t y2 = 0;
    uint8_t isLine = 1;
    // 0: both colours toggle at a crossing; 1: only colour 0; 2: non-zero winding on colour 0.
    uint8_t kind = 0;
    // +1 or -1, the drawing direction; only kind 2 counts it.
    int8_t direction = 1;
    // The low half of the edge builder's word, carried for whoever reads the edges back.
    uint16_t word = 0;
};

// An edge crossing the current sub-row.
struct RActiveEdge {
    RActiveEdge* next;
    RActiveEdge* prev;
    // Whole grid units, and the sub-row at which the edge ends.
    int32_t x;
    int32_t yEnd;
    // 16.16 position; first and second differences in 24.8 (64 bits: long, steep curves
    // pass 2^31).
    int64_t fx;
    int64_t fy;
    int64_t dx;
    int64_t dy;
    int64_t ddx;
    int64_t ddy;
    // The curve point before the last step.
    int64_t px;
    int64_t py;
    int32_t steps;
    RColor* colour0;
    RColor* colour1;
    uint8_t kind;
    int8_t direction;
    uint8_t edgeClass;
    // 0 fixed, 1 line, 2 curve, 3 curve with exact rows.
    uint8_t mode;
    // kEdgeVaries, kEdgeBackground and kEdgeTranslucent of `RRaster`'s counts of active edges.
    uint8_t traits;
};

// One run of a pixel row: [start, end) in sub-pixels with the colour lists (topmost
// first) each sub-row recorded over it.
constexpr int kMaxColourDepth = 24;
struct RRun {
    RRun* next;
    int32_t start;
    int32_t end;
    uint8_t subRows;
    uint8_t perPixel;
    uint8_t slotsDiffer;
    uint8_t translucent;
    uint8_t needsBackground;
    uint8_t counts[4];
    RColor* slots[4][kMaxColourDepth];
};

// What a list of visible colours asks of the runs it is recorded in (the fields of
// `RRun` of the same names).
struct RunListFlags {
    uint8_t perPixel = 0;
    uint8_t translucent = 0;
    uint8_t needsBackground = 0;
};

// The pending edge pixel of a row: the sum of weighted samples of pixel x, its lanes
// (blue, green, red, alpha) in the four 16-bit fields of `total`.
struct EdgePixel {
    int32_t x = -32000;
    uint64_t total = 0;
};

struct RRaster {
    RRaster() = default;
    // A context ready for `setCanvas`: painter tables set up, background colour and
    // sentinel edges made. `pools` is the caller's; `workerSlot` -1 for a main context.
    // `threadPool` (may be null) lends the workers of parallel passes.
    explicit RRaster(RasterPools* pools, int32_t workerSlot = -1, Gelmo::BackgroundThreadManager* threadPool = nullptr);
    ~RRaster();
    RRaster(RRaster&&) = default;
    RRaster& operator=(RRaster&&) = default;

    // Binds the canvas (null: none) and the clip rectangle in pixels (null: the whole
    // canvas). `antiAlias` 0 keeps the factor. `floatMatrices` is what the movie's
    // player answers for new matrices.
    void setCanvas(Canvas* canvas, const SRECT* clip, int32_t antiAlias, int32_t swfVersion,
                   bool floatMatrices);
    void selectLine(int32_t y);
    void resetBuckets();
    // Buckets a shape's edges; an edge without colour ends the list and raises
    // `m_fontsChanged` (the caller tells the player, whose glyph shapes are then rebuilt).
    void addEdges(REdge* first, bool dropThreadCopies);
    void startEdges(int32_t y);
    // Starts the edges of one bucket at a later line (a band catching up to its first row).
    void startBucket(int32_t bucketRow, int32_t line);
    void sortActive();
    // The first sub-row after y whose bucket is not empty, or the band end.
    int32_t nextBusyLine(int32_t y) const;

    // Adds one shape: its edges and the colours they refer to (linked through
    // `m_shapeLink`). `clip` is 0, kClipChainEnd or the clip shape's colour; `groups`
    // the enclosing blend groups (may be null), which intake may grow by a level.
    void addShape(REdge* edges, RColor* colours, RColor* clip, GroupStack* groups = nullptr);
    // The background shape: the clip rectangle in the given blue, green and red.
    void setBackground(uint8_t blue, uint8_t green, uint8_t red);

    void scanSubRow();
    void emitSpan(int32_t x);
    void paintPixelSpan(int32_t start, int32_t x);
    void paintAlignedRows(bool paint, int32_t endRow);
    // Paints the spans kept from an aligned row into the current line.
    void repeatKeptSpans();
    // Whether every kept span paints the same pixels on every line; then the current
    // line copies them from `first`, the row they were painted in.
    bool keptSpansRepeat() const;
    void copyKeptSpans(const uint8_t* first);
    void processEdges();
    void compositeSpan(int32_t x0, int32_t x1, RColor* const* colours, int32_t count);
    // Composite the bottom entry of `colours[0..count)` (topmost first), which has a
    // group record, with the other entries of its group, into `out` (x0..x1-1, or the
    // one pixel x). `level` is the group level reached so far, -1 from outside any
    // group. Both answer the number of entries not yet consumed.
    int32_t compositeGroupSpan(RColor* const* colours, int32_t count, int32_t x0, int32_t x1, RPixel* out,
                               int32_t level);
    int32_t compositeGroupPixel(RColor* const* colours, int32_t count, int32_t x, RPixel* out, int32_t level);
    void renderBand(int32_t start, int32_t first, int32_t end);
    // Renders every collected edge into the bound canvas, whose pixels are locked.
    void paint();

    // Makes this band context a copy of `main`'s pass state; the bucket table is shared.
    void copyForBand(const RRaster& main);

    // Whether a paint area of h sub-rows and the given pixel width is split into bands.
    static bool shouldSplit(int32_t widthPixels, int32_t h, int32_t s, int32_t processors);
    // The height of each worker's band for n workers (a multiple of s); the calling
    // thread renders the rest.
    static int32_t bandHeight(int32_t h, int32_t s, int32_t workers);
    // How many workers a split paint asks the pool for at most.
    static int32_t maxBandWorkers();
    // How many workers a paint of a whole canvas of this many pixels asks the pool for
    // at most, whatever its anti-aliasing (a larger factor only splits more readily); 0
    // when such a paint may stay whole. A canvas's owner starts that many ahead.
    static int32_t wholeCanvasBandWorkers(int32_t widthPixels, int32_t heightPixels);
    // The job type of band rendering on the worker pool.
    static constexpr int kBandJob = 1;
    // Band contexts beside the calling thread's share: one per worker slot.
    static constexpr int32_t kMaxBandWorkers = 15;

    // A canvas with a compositing interface: locks, paints, unlocks and hands the painted
    // rectangle over; then resets for the next pass. Nothing without edges.
    void flush();
    // The first call clears the clip to the clear colour (when there is one); paints what
    // was collected and resets for the next pass.
    void beginPaint();
    // Whether the pass draws over a backdrop of its own (a cached surface): alpha and
    // erase groups then draw against it. The stage pass leaves it clear.
    void setBackdrop(bool backdrop) { m_backdrop = backdrop; }
    // Asks for the clip to be set to `word` (a pixel word of the 32-bit canvas bound)
    // before anything is drawn in it, as a fill of the clip would: a paint then sets
    // each pixel row just before it draws in it (and the rows it does not draw in), so
    // that a row is written while it is in the processor's cache rather than all of
    // the clip ahead of the paint. Whoever writes the canvas other than by a paint calls
    // `beginPaint` first, which sets the whole clip at once when it has nothing to
    // paint. False, asking nothing, for a canvas not written so (not 32-bit, unlocked,
    // compositing or on the GPU).
    bool clearBehind(uint32_t word);
    // Sets at once what an asked clear has not set yet (nothing was painted).
    void settleClear();

    // The paint area in sub-pixels (ymin rounded down, ymax up to whole pixels, clipped).
    SRECT paintArea() const;

    // Stores the current layer number in `list` (may be null) at its position, then
    // moves to the next layer number.
    void nextLayer(LayerList* list);
    // Names a blend group's level (its id in `*layerId`) with the next layer number,
    // which then advances: the shapes added in it next come after everything before.
    void openLayer(uint16_t* layerId);

    // Between pixels and the anti-alias grid.
    void pointToGrid(SPOINT* point) const;
    void pointFromGrid(SPOINT* point) const;
    void rectFromGrid(SRECT* rect) const;
    // A matrix into pixels from one into grid units: scaled by 1 / s (float when new
    // matrices are float), unchanged at s = 1.
    void matrixToGrid(const MATRIX& in, MATRIX* out) const;
    void matrixToGrid(MATRIX* matrix) const { matrixToGrid(MATRIX(*matrix), matrix); }
    // Releases what the background colour prepared.
    void releaseBackgroundCache();

    Canvas* m_canvas = nullptr;
    // The locked canvas: pixel pointer, row stride, format, height and x origin.
    uint8_t* m_pixels = nullptr;
    int32_t m_rowBytes = 0;
    int32_t m_format = 0;
    int32_t m_height = 0;
    int32_t m_xOrigin = 0;
    bool m_bottomUp = false;

    // The current scan line and its first byte.
    int32_t m_y = 0;
    uint8_t* m_rowAddress = nullptr;

    // 16-bit writers dither when set.
    bool m_dither = false;
    // A shape with group records or glyph-mask colours was added: a format-7 canvas then
    // reads as opaque, since its alpha byte holds nothing meaningful.
    bool m_hasGroups = false;
    // SWF version of the movie in force.
    int32_t m_swfVersion = 0;
    // Bitmap fills may be smoothed; smoothing uses the high-quality (area) sampler when
    // minifying.
    bool m_smoothing = true;
    bool m_highQuality = false;
    // Where gradient colours get their ramps (null: gradients paint nothing).
    GradientRampSource* m_rampSource = nullptr;

    // -1 for a main context, 0..14 for the band context of that worker slot.
    int32_t m_workerSlot = -1;
    TempAlloc* m_tempAlloc = nullptr;

    // From the painter tables for the canvas format; null when it has none.
    WriteSpanFn m_writeSpan = nullptr;
    ReadSpanFn m_readSpan = nullptr;

    // ---- The scan-line loop --------------------------------------------------------
    // The current sub-row (grid row); `m_y` is the pixel row being written.
    int32_t m_subRow = 0;
    RColor* m_stackHead = nullptr;
    RColor* m_stackTail = nullptr;
    bool m_needsSort = false;
    RActiveEdge* m_active = nullptr;
    // Owned by a main context; band contexts read the main context's table.
    std::unique_ptr<REdge*[], void (*)(REdge**)> m_buckets{nullptr, freeBuckets};
    REdge** m_bucketRows = nullptr;
    int32_t m_bucketCapacity = 0;
    // The lowest and highest bucket filled since the buckets were last reset (the
    // others are empty).
    int32_t m_bucketsUsedLow = INT_MAX;
    int32_t m_bucketsUsedHigh = -1;
    int32_t m_lineCount = 0;
    // The dirty area on the grid.
    int32_t m_ymin = 0;
    int32_t m_ymax = 0;
    int32_t m_xmin = 0;
    int32_t m_xmax = 0;
    RRun* m_runs = nullptr;
    RRun* m_runCursor = nullptr;
    int32_t m_antiAlias = 1;
    int32_t m_shift = 0;
    uint32_t m_layer = 0;
    bool m_canvasHasContent = false;
    bool m_hasEdges = false;
    bool m_nothingToPaint = true;
    bool m_backdrop = false;
    bool m_fontsChanged = false;
    bool m_floatMatrices = false;
    RasterPools* m_pools = nullptr;
    RRunAllocator* m_runPool = nullptr;
    RActiveEdgeAllocator* m_edgePool = nullptr;
    SRECT m_gridClip;
    SRECT m_pixelClip;
    int32_t m_spanStart = 0;
    int32_t m_depthLimit = 24;
    struct ColourDeleter {
        void operator()(RColor* colour) const;
    };
    std::unique_ptr<RColor, ColourDeleter> m_background;
    std::unique_ptr<REdge[]> m_sentinels;
    int32_t m_classCount[3] = {};
    // Active edges with a colour that is not a plain solid (or without colour), and
    // active edges of the background.
    int32_t m_varyingEdges = 0;
    int32_t m_backgroundEdges = 0;
    // Active edges of plain colours that let what lies below show through (a solid
    // colour below full alpha), not counted among the varying ones.
    int32_t m_translucentEdges = 0;
    // The background's two edges (a band's are its main context's).
    const REdge* m_backgroundSources = nullptr;
    // The current pixel row sums its samples in the coverage cells; the current sub-row
    // lost its colours past an edge (nothing more is recorded in it).
    bool m_accumulating = false;
    bool m_subRowCut = false;
    // Per pixel of the clip from `m_cellOrigin`: a cover change and an area word, both
    // lane words taken modulo 2^64, then a bit per pixel touched in the row.
    std::unique_ptr<uint64_t[], void (*)(uint64_t*)> m_cells{nullptr, freeCells};
    uint64_t* m_touched = nullptr;
    int32_t m_cellCapacity = 0;
    int32_t m_cellOrigin = 0;
    int32_t m_cellCount = 0;
    int32_t m_alignShift = 0;
    EdgePixel m_pending;
    // Opaque edge pixels are stored as packed words (a 32-bit canvas with its own writer).
    bool m_packEdgePixels = false;
    // The last colour lists of plain solid colours composited while resolving a row
    // (count -1: none), with their values, replaced in turn.
    struct KeptList {
        int32_t count = -1;
        RColor* colours[kMaxColourDepth];
        RPixel value;
    };
    static constexpr int32_t kKeptLists = 4;
    KeptList m_keptLists[kKeptLists];
    int32_t m_nextKept = 0;
    // The spans of the last aligned row walked, kept while `m_keepSpans` is set: each
    // span's pixels and its colour list (topmost first) in `m_keptColours`.
    struct KeptSpan {
        int32_t start;
        int32_t end;
        uint16_t first;
        uint16_t count;
    };
    static constexpr int32_t kMaxKeptSpans = 64;
    static constexpr int32_t kMaxKeptColours = 256;
    KeptSpan m_keptSpans[kMaxKeptSpans];
    RColor* m_keptColours[kMaxKeptColours];
    int32_t m_keptSpanCount = 0;
    int32_t m_keptColourCount = 0;
    bool m_keepSpans = false;
    // More spans or colours than the arrays hold: the row cannot be repeated.
    bool m_keptOverflow = false;
    int32_t m_paintCount = 0;
    // 0xAARRGGBB, 0 for none.
    uint32_t m_clearColour = 0;
    // `clearBehind`: the clip is still to be set to the word; while a band is painted,
    // its pixel rows from `m_clearNext` up to `m_clearEnd` are still to be set.
    bool m_clearPending = false;
    uint32_t m_clearWord = 0;
    bool m_clearingRows = false;
    int32_t m_clearNext = 0;
    int32_t m_clearEnd = 0;
    Gelmo::BackgroundThreadManager* m_threadPool = nullptr;
    int32_t m_processors = 1;
    // Band contexts of worker slots 0..14, made on first use.
    std::unique_ptr<RRaster> m_bands[kMaxBandWorkers];
    // This band's rows: the start the edges catch up from, the first painted and the end.
    int32_t m_bandStart = 0;
    int32_t m_bandFirst = 0;
    int32_t m_bandEnd = 0;
    // Quiet pool exhaustion, counted: sub-rows cut short and edges not started.
    int64_t m_cutSubRows = 0;
    int64_t m_edgesNotStarted = 0;
    // Whole pixel rows crossed by the same pixel-aligned edges repeat the spans kept
    // from the first of them rather than walking the edges again (tests clear it to
    // compare with the walk).
    bool m_repeatAlignedRows = true;
    // Pixel rows painted that way.
    int64_t m_repeatedRows = 0;

    // Pixel rows whose colours are all plain solids over the background sum their
    // samples in coverage cells rather than in runs: each span adds its value to the
    // cells of its two end pixels, and the row is written once its sub-rows are walked
    // (tests clear it to compare with the runs).
    bool m_accumulateRows = true;
    // Pixel rows painted that way.
    int64_t m_accumulatedRows = 0;
    // What an active edge's colours are, counted over the active edges.
    static constexpr uint8_t kEdgeVaries = 1;
    static constexpr uint8_t kEdgeBackground = 2;
    static constexpr uint8_t kEdgeTranslucent = 4;

private:
    static void freeBuckets(REdge** buckets);
    // Sets pixel rows [from, to) of the clip to the clear word.
    void clearRows(int32_t from, int32_t to);
    // `selectLine`, but a row still to be cleared is left to the caller, who then sets
    // all of the clip in it (true).
    bool selectLineToSet(int32_t y);
    static void freeCells(uint64_t* cells);
    uint8_t edgeTraits(const RActiveEdge& edge, const REdge& source) const;
    void countEdge(const RActiveEdge& edge, int32_t sign);
    // Whether the pixel row starting at sub-row y sums its samples in the cells.
    bool rowAccumulates(int32_t y);
    void accumulateSpan(int32_t start, int32_t x);
    // The value of the colours drawn at the current place (0: none), lanes in 16-bit fields.
    uint64_t visibleValue() const;
    void resolveCells();
    // With `cleared` the pixels are cleared first where what is written is not opaque.
    void fillCells(uint32_t* row, int32_t from, int32_t to, uint64_t total, bool cleared);
    void writeCell(uint32_t* row, int32_t i, uint64_t total, bool cleared);
    void setUpEdge(RActiveEdge* edge, const REdge& source, int32_t y);
    void classify(RActiveEdge* edge, const REdge& source);
    void advanceCurve(RActiveEdge* edge, int32_t line);
    int32_t curveX(const RActiveEdge& edge, int32_t line) const;
    void insertActive(RActiveEdge* edge, RActiveEdge** hint);
    void stepEdges(int32_t y);
    void stepEdge(RActiveEdge* edge, int32_t y);
    void retire(RActiveEdge* edge);
    void toggle(RColor* colour, int32_t x);
    void wind(RColor* colour, int32_t direction, int32_t x);
    void insertColour(RColor* colour, int32_t x);
    void removeColour(RColor* colour, int32_t x);
    void clearStack();
    template <bool kStep>
    void walkEdges(int32_t y);
    // The colours drawn at the current place, topmost first; `flags` (may be null) gathers
    // what they ask of a run.
    int32_t visibleColours(RColor** out, int32_t limit, RunListFlags* flags = nullptr) const;
    RRun* splitRun(RRun* run, int32_t at);
    void resolveRun(const RRun& run);
    void addPending(int32_t x, uint64_t total, int32_t weight);
    void flushPending();
    // The run's colours at pixel x summed over its sub-rows, lanes in 16-bit fields.
    uint64_t runTotal(const RRun& run, int32_t x);
    RPixel slotComposite(const RRun& run, int32_t slot, int32_t x);
    RPixel listValue(const RRun& run, int32_t slot, int32_t x);
    int32_t compositeGroup(RColor* const* colours, int32_t count, int32_t x0, int32_t x1, RPixel* out,
                           int32_t level, bool onePixel);
    const RPixel& valueAt(RColor* colour, int32_t x);
};

// Luminance class 1..7 of a colour for text settings.
int32_t luminanceClass(uint8_t red, uint8_t green, uint8_t blue);

// Every coordinate times `factor`.
void rectToGrid(SRECT* rect, int32_t factor);
// Sorts by key, ascending (quicksort around the middle element).
void sortPairs(DensityIndexEntry* pairs, int32_t count);
// Appends (x0, y0), (x1, y0), (x0, y1), (x1, y1).
void appendRectCorners(const SRECT& rect, std::vector<SPOINT>* points);

// A list of records that grows by doubling from 8; each new record's first word is zero.
template <typename T>
class GrowableList {
public:
    T* append()
    {
        if (m_count == m_capacity) {
            size_t capacity = m_capacity ? m_capacity * 2 : 8;
            auto grown = std::make_unique<T[]>(capacity);
            std::copy(m_items.get(), m_items.get() + m_count, grown.get());
            m_items = std::move(grown);
            m_capacity = capacity;
        }
        T* item = &m_items[m_count++];
        *item = T{};
        return item;
    }
    T* data() { return m_items.get(); }
    size_t size() const { return m_count; }
    size_t capacity() const { return m_capacity; }

private:
    std::unique_ptr<T[]> m_items;
    size_t m_count = 0;
    size_t m_capacity = 0;
};

// An object's pair of cached bounds, made empty on first request.
struct CachedBounds {
    SRECT bounds[2];
};
CachedBounds& cachedBounds(std::unique_ptr<CachedBounds>* slot);

// Whether a bitmap is being drawn from: set by one thread at a time.
class BitmapBusyFlag {
public:
    // True (and now set) when it was clear.
    bool trySet() { return !m_busy.exchange(true, std::memory_order_acquire); }
    void clear() { m_busy.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_busy{false};
};

// Makes `y` the raster's current line (rows count from the bottom on a bottom-up canvas).
inline void selectRow(RRaster* raster, int32_t y)
{
    raster->m_y = y;
    int32_t row = raster->m_bottomUp ? raster->m_height - y - 1 : y;
    raster->m_rowAddress = raster->m_pixels + intptr_t(raster->m_rowBytes) * row;
}

// The first byte of pixel x of the current line.
inline uint8_t* pixelAddress(const RRaster* raster, int32_t x, int32_t bytesPerPixel)
{
    return raster->m_rowAddress + intptr_t(x + raster->m_xOrigin) * bytesPerPixel;
}

} // namespace render
