// The one pixel store behind every bitmap of the player.
//
// A bitmap character keeps only its tag bytes (a counted reference to the movie's data
// buffer) until its pixels are first needed; the first lock decodes them through a
// decode job. The player's bitmap cache may free the decoded pixels again, and the next
// lock decodes them once more, unless the bitmap is pinned. The renderer sees a bitmap
// only as an `RBitmapSource`.
//
// Formats: 0 to 3 indexed (1, 2, 4, 8 bits) through a 256-entry colour table, 4 16-bit
// x1r5g5b5 (always opaque), 5 32-bit premultiplied 0xAARRGGBB, 6 a video frame whose
// pixels belong to a frame source.
#pragma once

#include "player/core/Counted.h"
#include "render/gpu/GPUTextureInterface.h"
#include "render/software/Geometry.h"
#include "render/software/RBitmapSource.h"

#include "memory/Condition.h"
#include "memory/CriticalSection.h"

#include <cstdint>
#include <memory>

namespace Gelmo {
class RCObject;
} // namespace Gelmo

namespace render {
class Canvas;
class IGPUTextureRepOpengles2;
} // namespace render

namespace vello {

class BitmapCacheItem;
class BitmapDecodeLoader;
class BitmapHost;
class BitmapMovie;
class HashTable;
struct PixelSource;
class SBitmapCore;
struct SCharacter;
class SObject;
struct SParserBuffer;

// The decoder behind a format-6 bitmap (a video decompressor of the display list's
// floor): the frames the renderer samples, kept alive by the uses of the bitmaps and
// streams that hold it.
class VideoSourceLink : public Counted, public render::FrameSource {
protected:
    VideoSourceLink() = default;
};

// What a draw into bitmap data asks for: the matrix from the source's twips to the
// bitmap's twips, the colour transform (8.8 multipliers), and a blend mode other than
// normal when `blend` is set.
struct BitmapDrawRecord {
    // The matrix in the units of a rasteriser of that anti-aliasing factor: the terms
    // times rasterScale / 20, the translation times the factor, then divided by 20.
    void toRasterUnits(int32_t rasterScale);
    // A rectangle in raster units as the whole pixels it touches.
    static render::SRECT pixelsOf(const render::SRECT& rasterRect, int32_t rasterScale);

    render::MATRIX matrix;
    render::ColorTransform colorTransform;
    bool blend = false;
    uint8_t blendMode = 1;
};

// A library bitmap's pixels that bitmap-data bitmaps show without a copy of their own;
// the bitmap points back at it (`m_sharedSource`). The bitmap's own hold is one count,
// each bitmap-data bitmap that shares it one more.
struct SharedSource {
    SBitmapCore* source = nullptr;
    int32_t count = 0;
};

class SBitmapCore : public render::RBitmapSource, public render::IGPUTextureInterface {
public:
    enum PixelFormat : int32_t {
        kIndexed1 = 0,
        kIndexed2 = 1,
        kIndexed4 = 2,
        kIndexed8 = 3,
        kRgb555 = 4,
        kArgb32 = 5,
        kVideo = 6,
    };
    // Sides from this size on are refused.
    static constexpr int32_t kSideLimit = 32768;
    // A count word and 256 entries.
    static constexpr int32_t kColorTableWords = 257;
    // Larger bitmaps are not checked for a transparent border.
    static constexpr int64_t kBorderCheckPixels = 262144;

    // Blue, green, red, alpha, each 0 to 255.
    using Sampler = void (*)(SBitmapCore* bitmap, int32_t x, int32_t y, uint16_t out[4]);

    // How a smoothed fill steps through the bitmap per device pixel (16.16).
    struct FootprintStep {
        int32_t dudx = 0, dvdx = 0, dudy = 0, dvdy = 0;
        // The fill draws edges exactly: a transparent border lets it interpolate instead.
        bool edgeExact = false;
    };

    // An empty bitmap (`init`).
    SBitmapCore();
    ~SBitmapCore() override;
    SBitmapCore(const SBitmapCore&) = delete;
    SBitmapCore& operator=(const SBitmapCore&) = delete;

    // --- Set-up ---

    // Format 0, no size, the empty sampler, every flag false, an empty data record.
    void init();
    // A bitmap defined by the character's tag: a reference to its movie's body buffer
    // (or a record over the character's own bytes) and the tag's range. No pixels yet.
    // `movie` is the character's movie (null without one).
    void initFromCharacter(SCharacter* character, BitmapMovie* movie);
    // The same over a given record and range (the tag's header included).
    void initFromTag(SParserBuffer* data, const uint8_t* tag, int32_t tagLength);
    // Every size, pointer, count and flag to zero, a fresh empty data record; the shared
    // source only when asked.
    void reset(bool clearSharedSource);
    // New pixels (not zeroed) of a format and size; indexed formats copy `colorTable`'s
    // count word and entries. False, with no buffer, for a side of 32,768 or more, an
    // empty buffer or one of 2 GiB or more, or when memory runs out.
    bool allocPixels(int32_t format, int32_t width, int32_t height, const uint32_t* colorTable, bool align16,
                     bool noDerived);

    // --- Pixel access ---

    // The counted lock: the first (or any while `m_bits` is null) decodes.
    void lockBits(bool willModify);
    void unlockBits();
    void ensureDecoded() override;
    // Marks the GPU copy stale, so that the next bind uploads again; records the change
    // for a running decode.
    void notifyModified(int32_t flag);

    void sample(int32_t x, int32_t y, uint16_t out[4]) { m_sampler(this, x, y, out); }
    // 16.16 positions; eighths through the renderer's weight table.
    void sampleBilinear(int32_t x, int32_t y, uint16_t out[4]);
    // 16.16 positions; an average over a minified footprint, else 8-bit bilinear.
    void sampleFootprint(int32_t x, int32_t y, uint16_t out[4], const FootprintStep& step);
    void checkTransparentBorder();

    // The nearest sampler of a format (the empty one for unknown formats).
    static Sampler samplerOf(int32_t format);
    static int32_t bitsPerPixel(int32_t format);
    // A 5-bit field as 8 bits: 0 stays 0, the rest become 8i + 7.
    static constexpr uint16_t expand5(uint32_t v) { return static_cast<uint16_t>(v == 0 ? 0 : 8 * v + 7); }
    static int32_t rowBytesFor(int32_t format, int32_t width);

    // --- Memory ---

    // Links the bitmap to the decoder that fills it: a use of the new one taken, the old
    // one's given up.
    void setDecompressor(VideoSourceLink* decoder) { m_videoSource = decoder; }
    VideoSourceLink* decompressor() const { return m_videoSource.get(); }
    // The pixels a decoder changed (pixels, right and bottom exclusive): the GPU copy goes
    // stale and the half-size levels follow.
    void markChanged(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax);
    void freeBits(bool alsoDerived);
    void freeDerived();
    // Makes the bitmap external over a canvas's pixels (32-bit), or, with no canvas and
    // size 0 x 0, detaches it; pixels, levels and the cache entry it owned go first.
    void attachCanvas(render::Canvas* canvas, int32_t width, int32_t height);

    // --- Half-size levels (HalfSizeLevels.cpp) ---

    // The next level, made (without pixels) on first use when both sides are even and at
    // least 2 and levels may be derived; null otherwise.
    SBitmapCore* getHalfSize(BitmapHost* player);
    // Makes (or remakes `rect`, in level pixels, right and bottom inclusive) a level's
    // pixels by 2 x 2 reduction from the nearest ancestor that has pixels.
    void buildDerived(const render::SRECT* rect);
    // After a change of `rect` (pixels): rebuilds its halves in every level with pixels.
    void updateDerivedRect(const render::SRECT& rect);
    // The 2 x 2 reduction of destination rows `rect.ymin` to `rect.ymax`, columns
    // `rect.xmin` to `rect.xmax`, into 32-bit pixels; `source` points at source row
    // 2 x `rect.ymin`, `destination` at destination row `rect.ymin`. Source formats 3, 4
    // and 5 only: false for the others.
    static bool halveRows(const uint8_t* source, int32_t sourceRowBytes, int32_t sourceFormat, uint8_t* destination,
                          int32_t destinationRowBytes, const render::SRECT& rect, const uint32_t* colorTable);
    // One destination row, columns `xmin` to `xmax`, from the 2^`levels` source rows at
    // `rows`, halved `levels` times through the two scratch halves (rows of
    // `scratchRowBytes`, half as many as the source rows). False for a source format
    // halveRows refuses.
    static bool reduceRows(const uint8_t* rows, int32_t rowBytes, int32_t format, const uint32_t* colorTable,
                           int32_t levels, int32_t xmin, int32_t xmax, uint8_t* destination, uint8_t* scratch[2],
                           int32_t scratchRowBytes);
    // Decodes the root's tag straight into `level` at 1 / `scale` its size (2, 4 or 8):
    // lossless tags and JPEG data (its alpha plane reduced alike); false for PNG, GIF and
    // other data, and when the decode fails, leaving the level without pixels.
    static bool decodeScaled(SBitmapCore* level, SBitmapCore* root, int32_t scale);
    // Pixels for a level (format 5, 16-byte rows), its lock count kept.
    bool allocLevelPixels();

    // --- Decoding ---

    // A synchronous job: init, begin, run, finish.
    void decodeNow(BitmapHost* player, BitmapMovie* scriptPlayer, bool headerOnly);
    // Keeps the lock and sharer counts across the decode; waits for a queued one instead.
    // `character`, when given, is the bitmap's own (`m_character`), whose movie supplies
    // the JPEG tables.
    void decode(BitmapHost* player, SCharacter* character, bool headerOnly);
    // Gives the bitmap its format, size and alpha flag once, for a fill being set up.
    void prepareForDrawing(BitmapHost* player);

    // The background decode of a loaded image (BitmapBackgroundDecoder.h).
    class BitmapBackgroundDecoder;
    // Queues the decode of `content`'s bitmap with the background work manager of the
    // Loader's player and answers the work, which the Loader keeps; null (nothing queued)
    // unless `scriptPlayer` was loaded as a JPEG, PNG or GIF file and `content` shows a
    // loaded image's bitmap that no other decode has been queued for.
    static BitmapBackgroundDecoder* startBackgroundDecode(BitmapDecodeLoader* loader, Gelmo::RCObject* content,
                                                          BitmapMovie* scriptPlayer);

    // In place: bytes of every 16-bit value swapped (format 4), of every 32-bit value
    // reversed (format 5); other formats untouched.
    static void swapRowBytes(uint8_t* row, int32_t byteCount, int32_t format);

    // --- Sharing ---

    void addSharer() { ++m_sharerCount; }
    void removeSharer() { --m_sharerCount; }
    // Drops one hold of `record`. While holds remain, a `keepSource` caller (the source
    // going first) clears the record's source. At the last the record goes, and unless
    // `keepSource` the source bitmap with it.
    static void releaseSharedSource(SharedSource* record, bool keepSource);

    // --- Bitmap data: users and changes (BitmapData.cpp) ---
    //
    // A bitmap that scripts write to: its own canvas of format 7 (opaque) or 8
    // (premultiplied alpha), locked for the bitmap's life, the display objects that show
    // it, a count of its holders (it dies with the last), the canvas bytes charged to the
    // player's collector, and the library bitmap it may still share. Every pixel
    // operation ends with one change notice over the area it was asked to touch.

    // Creation flags of a bitmap's own canvas, of the scratch canvases of clones and
    // copies, and the bit the natives add to either.
    static constexpr uint32_t kBitmapDataCanvas = 0x10100;
    static constexpr uint32_t kScratchCanvas = 0x100;
    static constexpr uint32_t kNativeCanvas = 0x1;

    // Detaches any canvas from the store's fields, then the player, the holder count and
    // every other field of the bitmap-data part cleared.
    void initBitmapDataFields(BitmapHost* player, int32_t userCount);
    // The placeholder of a Bitmap whose bitmapData is null: no holder yet.
    void initEmpty(BitmapHost* player);
    // A new bitmap of a size, held by its creator, filled with `fillColor` (0xAARRGGBB,
    // its alpha ignored when opaque); empty when the size is below 1 x 1, not allowed,
    // or its canvas has no pixels. `flag` is the natives' canvas bit.
    void initWithSize(BitmapHost* player, int32_t width, int32_t height, bool transparent, uint32_t fillColor,
                      bool flag);
    // Whether there are pixels to show: a canvas with pixels, or a shared source that has
    // them or can decode them.
    bool hasContent() const;
    // The canvas's size, else the shared source's, else 0.
    int32_t bitmapDataWidth() const;
    int32_t bitmapDataHeight() const;
    // Format 8: the canvas keeps alpha.
    bool isTransparent() const;
    void addUser(SObject* user);
    // At the last holder the bitmap destroys and frees itself: nothing of it may be used
    // after the call that lets the last go.
    void releaseUser(SObject* user);
    // The pixels in `rect` (pixels) changed: derived data is stale, and unless the bitmap
    // is locked its levels rebuild and each user hears of it.
    void notifyChanged(const render::SRECT& rect);
    void notifyUser(SObject* user, const render::SRECT& rect);
    // The collector's charge follows the canvas and the scaled copy (when charging).
    void updateMemoryCharge();
    // Stops sharing a library bitmap; with `purge` the library bitmap's pixels go too
    // when nobody locks or shares them.
    void releaseShared(bool purge);
    // What the dispose of bitmap data leaves: no canvas, no size.
    void disposeContents();
    // The bitmap-data part's end; the destructor runs it (it may run before: a second run
    // finds nothing to do).
    void destroyContents();

    // --- Bitmap data: drawing bitmaps, library pixels and scaled copies (BitmapDraw.cpp) ---

    // Draws bitmap data `source` into `dest` through `record` (its matrix in twips),
    // inside `clipRect` (pixels), and reports the area the source can cover.
    static void drawBitmapData(SBitmapCore* dest, SBitmapCore* source, BitmapDrawRecord& record,
                               const render::SRECT& clipRect, bool smoothing, int32_t rasterScale);
    // Renders `source` (decoded, shared or over a canvas) into `destCanvas`: a plain
    // blended copy when nothing transforms it and the clip is its whole rectangle, else
    // a bitmap-filled quadrilateral through the rasteriser of `dest`'s player. The
    // record's matrix is left in raster units.
    static void drawBitmap(SBitmapCore* dest, render::Canvas* destCanvas, SBitmapCore* source,
                           BitmapDrawRecord& record, const render::SRECT& clipRect, bool smoothing,
                           int32_t rasterScale);
    // A held bitmap over a library bitmap's pixels, shown without a copy while nothing
    // writes to it; empty unless `character` is a bitmap character.
    void initForBitmapData(BitmapHost* player, SCharacter* character);
    static void initForBitmapDataEntry(SBitmapCore* bitmap, BitmapHost* player, SCharacter* character);
    // A bitmap still showing library pixels takes a copy of its own; nothing otherwise.
    void flushPending();
    // `m_scaledCopy` becomes a width x height resampling of the canvas, drawn again only
    // when the bitmap changed or the size did.
    void makeScaledCopy(int32_t width, int32_t height, bool smoothing, int32_t rasterScale);

    // --- Bitmap data: pixel access (PixelSource.cpp) ---

    // The straight colour of a pixel; 0 outside the bitmap or without pixels.
    uint32_t getPixel32(int32_t x, int32_t y) const;
    // Stores a straight colour (premultiplied when transparent) and reports the pixel.
    void setPixel32(int32_t x, int32_t y, uint32_t argb);
    // Stores a colour under the pixel's stored alpha and reports the pixel.
    void setPixel(int32_t x, int32_t y, uint32_t rgb);
    // Moves the whole canvas by (dx, dy); the native reports the whole bitmap.
    void scroll(int32_t dx, int32_t dy);

    // --- Bitmap data: copies (CopyPixels.cpp) ---

    // Copies `sourceRect` of `source` to `destPoint` of `destCanvas`: source words as
    // they are where the formats allow when `replace`, else blended over. With an alpha
    // canvas (32-bit, with pixels) and point, the source is first masked by its alpha.
    // Areas of 65,537 pixels or more split their rows over idle workers of `player`'s
    // pool. `outChanged`, when given, receives the destination rectangle written.
    static void copyPixels(BitmapHost* player, PixelSource& source, render::Canvas* destCanvas,
                           const render::SRECT& sourceRect, render::SPOINT destPoint, render::Canvas* alphaCanvas,
                           const render::SPOINT* alphaPoint, bool replace, render::SRECT* outChanged);
    // The copyPixels method of bitmap data into this bitmap: an alpha bitmap counts only
    // when it has a transparent canvas, a copy within one bitmap whose rectangles overlap
    // reads from a scratch copy of its source, and the rectangle written is reported.
    void copyPixelsFrom(SBitmapCore* source, const render::SRECT& sourceRect, render::SPOINT destPoint,
                        SBitmapCore* alphaBitmap, const render::SPOINT* alphaPoint, bool mergeAlpha);
    // Makes `newBitmap` (constructed) a held copy of `source`: sharing the same library
    // bitmap when the source still does, else a new canvas with the source's pixels.
    static void clone(SBitmapCore* newBitmap, BitmapHost* player, SBitmapCore* source, bool flag);
    // Channel codes: 1 red, 2 green, 4 blue, 8 alpha.
    static void copyChannel(render::Canvas* dest, render::Canvas* sourceCanvas, const render::SRECT& sourceRect,
                            render::SPOINT destPoint, int32_t sourceChannel, int32_t destChannel);

    // --- Bitmap data: colour operations (ColorOperations.cpp) ---

    // The threshold tests: (pixel & mask) against (threshold & mask), unsigned.
    enum class ThresholdOperation : int32_t {
        kLess = 0,
        kGreater = 1,
        kEqual = 2,
        kNotEqual = 3,
        kLessOrEqual = 4,
        kGreaterOrEqual = 5,
    };
    // The operation of "<", ">", "==", "!=", "<=" or ">="; false for any other text.
    static bool thresholdOperationOf(const char* text, ThresholdOperation* out);

    // Bakes a colour transform into `rect` of a 32-bit canvas, its rows split over idle
    // workers of `player`'s pool.
    static void colorTransform(BitmapHost* player, render::Canvas* canvas, const render::SRECT& rect,
                               const render::ColorTransform& transform);
    // Tables of 256 words, any of them null (that channel then passes).
    static void paletteMap(render::Canvas* source, render::Canvas* destCanvas, const render::SRECT& sourceRect,
                           render::SPOINT destPoint, const uint32_t* redTable, const uint32_t* greenTable,
                           const uint32_t* blueTable, const uint32_t* alphaTable);
    // Writes `colour` (premultiplied) where the source passes, the source word where it
    // does not when `copySource`; answers how many passed.
    static uint32_t threshold(render::Canvas* source, render::Canvas* destCanvas, const render::SRECT& sourceRect,
                              render::SPOINT destPoint, uint32_t threshold, uint32_t colour, uint32_t mask,
                              ThresholdOperation operation, bool copySource);
    // Multipliers out of 256, taken as unsigned 32-bit values.
    static void merge(render::Canvas* dest, render::Canvas* sourceCanvas, const render::SRECT& sourceRect,
                      render::SPOINT destPoint, uint32_t redMultiplier, uint32_t greenMultiplier,
                      uint32_t blueMultiplier, uint32_t alphaMultiplier);

    // --- Bitmap data: pixel queries and the flood fill (PixelQueries.cpp) ---

    // The bounds of the pixels of `rect` whose (word & mask) == colour equals
    // `findColor`, as (left, right + 1, top, bottom + 1), or all zero when none is; an
    // opaque canvas gets alpha 0xff in mask and colour. False (nothing written) when the
    // canvas has no pixels or does not lock.
    static bool getColorBounds(render::Canvas* canvas, const render::SRECT& rect, uint32_t mask, uint32_t colour,
                               render::SRECT* outRect, bool findColor);
    // Whether `bitmap` placed at `firstPoint` hits a point (every edge inside), a
    // rectangle or another placed bitmap; transparent pixels count from their alpha
    // threshold on (0 to 255).
    static bool hitTestPoint(const SBitmapCore* bitmap, uint32_t alphaThreshold, render::SPOINT firstPoint,
                             render::SPOINT point);
    static bool hitTestRect(const SBitmapCore* bitmap, uint32_t alphaThreshold, render::SPOINT firstPoint,
                            const render::SRECT& rect);
    static bool hitTestBitmap(const SBitmapCore* bitmap, uint32_t alphaThreshold, render::SPOINT firstPoint,
                              const SBitmapCore* other, uint32_t secondThreshold, render::SPOINT secondPoint);
    // A new transparent bitmap of the differences, held by the caller: (first - second)
    // per colour channel at alpha 0xff, or the alpha difference over white; null when
    // the sizes differ, a canvas is missing or nothing differs.
    static SBitmapCore* compare(SBitmapCore* first, SBitmapCore* second);
    // Replaces the 4-connected region of `boundsRect` that has the stored word at (x, y)
    // with `word` (alpha 0xff on opaque canvases). True when a pixel was written;
    // `outChanged` gains every written position (right and bottom inclusive). A very
    // ragged region may exhaust the segment stack and stay partly unfilled.
    static bool floodFill(render::Canvas* canvas, const render::SRECT& boundsRect, int32_t x, int32_t y, uint32_t word,
                          render::SRECT* outChanged);

    // --- Bitmap data: generators (Noise.cpp) ---
    //
    // The natives report the whole bitmap after each of them.

    // The first state of the seeded generator of noise and perlinNoise.
    static int32_t noiseSeed(int32_t seed);
    // Random values from low to high (low <= high <= 255) in the selected channels (1 red,
    // 2 green, 4 blue, 8 alpha) of `rect`, or one grey value.
    void noise(const render::SRECT& rect, int32_t seed, uint32_t low, uint32_t high, uint32_t channelOptions,
               bool grayScale);
    // Fractal or turbulent gradient noise of `numOctaves` octaves; `offsetsX` and
    // `offsetsY` hold numOctaves + 1 offsets. False, drawing nothing, without pixels.
    bool perlinNoise(const render::SRECT& rect, double baseX, double baseY, int32_t numOctaves, int32_t seed,
                     bool stitch, bool fractalNoise, uint32_t channelOptions, bool grayScale, const double* offsetsX,
                     const double* offsetsY);
    // Moves up to `numPixels` pixels of `sourceRect` (`fillColor` when the source is the
    // destination) into the rectangle at `destPoint`, in the order of a shift register
    // started at `seed`; answers the register, the seed that continues the sequence.
    static uint32_t pixelDissolve(BitmapHost* player, render::Canvas* sourceCanvas, const render::SRECT& sourceRect,
                                  render::Canvas* destCanvas, render::SPOINT destPoint, uint32_t seed,
                                  uint32_t numPixels, uint32_t fillColor);

    // --- The defining tag, as its header reads (0 when it is not all there) ---

    uint16_t tagCode() const;
    uint16_t characterId() const;
    // The range holds a whole tag header and the character id.
    bool tagHoldsHeader() const;

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }

    // --- The GPU texture (BitmapTexture.cpp) ---
    //
    // The bitmap's GL texture, uploaded whole from its pixels on the first bind and after
    // every change; a level above 0 binds the half-size level that many times down, else
    // the first size that binds from the full one.

    // The texture format table index of a pixel format (formats 0 to 6).
    static int32_t textureFormatOf(int32_t format);
    bool bindTexture(render::IGPURenderInterface* renderInterface, int32_t unit, int32_t level) override;
    void unbindTexture(render::IGPURenderInterface* renderInterface, int32_t unit) override;
    void releaseTexture(render::IGPURenderInterface* renderInterface, bool keepName) override;
    int32_t getTextureWidth() const override { return m_width; }
    int32_t getTextureHeight() const override { return m_height; }
    uint32_t getTextureFlags(render::IGPURenderInterface* renderInterface) const override;
    bool uploadTexture(render::IGPURenderInterface* renderInterface, int32_t unit, int32_t levels);
    bool uploadLevel(render::IGPURenderInterface* renderInterface, int32_t unit, int32_t gpuFormat);
    const render::IGPUTextureRepOpengles2* textureRep() const { return m_texture.get(); }

    // --- RBitmapSource ---

    bool hasPixels() const override { return m_external ? m_bits != nullptr : m_pixels != nullptr; }
    bool hasPendingDecode() const override;
    render::FrameSource* frameSource() const override { return m_videoSource.get(); }
    int32_t format() const override { return m_format; }
    bool hasAlpha() const override { return m_hasAlpha; }
    void lock() override { lockBits(false); }
    void unlock() override { unlockBits(); }
    render::RBitmapPixels pixels() const override;
    void touch() override;

    uint8_t* m_pixels = nullptr;
    uint8_t* m_bits = nullptr;
    uint32_t* m_colorTable = nullptr;
    int32_t m_format = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_rowBytes = 0;
    int32_t m_lockCount = 0;
    int32_t m_sharerCount = 0;
    std::unique_ptr<BitmapCacheItem> m_cacheItem;
    SBitmapCore* m_parent = nullptr;
    CountedPtr<SParserBuffer> m_movieData;
    const uint8_t* m_tagData = nullptr;
    int32_t m_tagLength = 0;
    bool m_hasAlpha = false;
    bool m_external = false;
    Gelmo::CriticalSection m_lock;
    Gelmo::Condition m_decodeDone;
    bool m_decodeQueued = false;
    bool m_decodeRunning = false;
    bool m_freePending = false;
    bool m_freePendingDerived = false;
    bool m_changePending = false;
    bool m_noDerived = false;
    bool m_pinned = false;
    SBitmapCore* m_halfSize = nullptr;
    // Shared with bitmap-data bitmaps; the record is freed by its last holder.
    SharedSource* m_sharedSource = nullptr;
    // One use of the decoder that fills the bitmap: given up by `freeBits`, `reset` and
    // the bitmap's end, the last use deleting the decoder.
    CountedPtr<VideoSourceLink> m_videoSource;
    Sampler m_sampler = nullptr;
    bool m_transparentBorder = false;
    bool m_borderChecked = false;
    // The character whose tag this is: its player and movie serve the first decode.
    SCharacter* m_character = nullptr;
    // The character's movie, as the store asks it; set and cleared with m_character.
    BitmapMovie* m_movie = nullptr;
    // Counts the modification hook's runs.
    int32_t m_modifications = 0;
    // The GL texture and the render interface it is registered with; stale after a change.
    std::unique_ptr<render::IGPUTextureRepOpengles2> m_texture;
    render::IGPURenderInterface* m_textureOwner = nullptr;
    bool m_textureStale = true;

    // The bitmap-data part.
    BitmapHost* m_player = nullptr;
    // Null while the bitmap is empty, disposed or still sharing a library bitmap.
    std::unique_ptr<render::Canvas> m_canvas;
    std::unique_ptr<render::Canvas> m_scaledCopy;
    bool m_scaledCopyValid = false;
    // Between the lock and unlock of bitmap data: changes go unreported.
    bool m_locked = false;
    bool m_chargeMemory = false;
    uint32_t m_chargedBytes = 0;
    // The display objects that show the bitmap, made with the first.
    std::unique_ptr<HashTable> m_users;
    int32_t m_userCount = 0;
    // The library bitmap shown while the bitmap has no pixels of its own.
    SharedSource* m_sharing = nullptr;
    // The canvas's top row and the words from one row to the one below (negative when
    // the canvas stores its rows bottom-up).
    uint32_t* m_topRow = nullptr;
    int32_t m_rowStride = 0;

private:
    void releaseMovieData();
    void freeAll();
    // Locks the new canvas for the bitmap's life, counts it in the cache under
    // `counterKind` and takes its row addresses.
    void adoptCanvas(int32_t counterKind);
    // Unlocks and deletes the canvas.
    void releaseCanvas();
    // The private canvas of a bitmap that stops sharing `source`, holding its pixels.
    void takeOwnPixels(SBitmapCore* source);
    // The nearest ancestor with pixels (or external), `levels` halvings up; the root when
    // none has them.
    SBitmapCore* nearestSource(int32_t* levels);
};

// A new empty bitmap (plain allocator), and its release. The bitmap over a
// definition's tag is made by its movie (createBitmapCore(SCharacter*),
// player/movie/CharacterLife.h).
SBitmapCore* createBitmapCore();
void destroyBitmapCore(SBitmapCore* core);

} // namespace vello
