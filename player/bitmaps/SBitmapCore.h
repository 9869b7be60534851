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
} // namespace render

namespace vello {

class BitmapCacheItem;
class BitmapDecodeLoader;
class BitmapHost;
class BitmapMovie;
struct SCharacter;
struct SParserBuffer;

class SBitmapCore : public render::RBitmapSource {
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
    // A GPU copy would be marked stale here; records the change for a running decode.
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

    // --- The defining tag, as its header reads (0 when it is not all there) ---

    uint16_t tagCode() const;
    uint16_t characterId() const;
    // The range holds a whole tag header and the character id.
    bool tagHoldsHeader() const;

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }

    // --- RBitmapSource ---

    bool hasPixels() const override { return m_external ? m_bits != nullptr : m_pixels != nullptr; }
    bool hasPendingDecode() const override;
    render::FrameSource* frameSource() const override { return m_videoSource; }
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
    // Not owned here: the frame sources own themselves.
    render::FrameSource* m_videoSource = nullptr;
    Sampler m_sampler = nullptr;
    bool m_transparentBorder = false;
    bool m_borderChecked = false;
    // The character whose tag this is: its player and movie serve the first decode.
    SCharacter* m_character = nullptr;
    // The character's movie, as the store asks it; set and cleared with m_character.
    BitmapMovie* m_movie = nullptr;
    // Counts the modification hook's runs (a GPU copy would be marked stale each time).
    int32_t m_modifications = 0;

private:
    void releaseMovieData();
    void freeAll();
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
