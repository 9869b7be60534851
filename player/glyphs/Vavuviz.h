// The glyph renderer front: the one object per process through which text reaches the
// distance-field rasteriser. It owns the core context, the two process-wide caches (the
// glyphs' distance fields and their finished images), the built-in cutoff tables, the
// display mode and the time stamp cache entries are stamped with. Every player of the
// process shares it through the globals' `GlyphGlobals`; the globals' teardown deletes
// it. It is the glyph colours' image owner: painters ask it for the image of a queued
// glyph and hand images back to it.
#pragma once

#include "player/glyphs/CSMTables.h"
#include "player/glyphs/GlyphGlobals.h"
#include "render/gpu/GlyphImageCache.h"
#include "render/software/RColor.h"
#include "text/glyphs/core/GlyphCacheTable.h"
#include "text/glyphs/core/GlyphPlacement.h"

#include <cstdint>

namespace vello {
class DisplayHost;
class DisplayMovie;
class SObject;
struct GlyphAlignmentTable;
struct SCharacter;
}

namespace saffron {

// The ten words of a distance-field glyph's image-cache key.
constexpr uint32_t kImageKeyWords = 10;
// The three words of a distance-field cache key.
constexpr uint32_t kFieldKeyWords = 3;
// Neither side of an image may be larger.
constexpr int32_t kMaxImageSide = 1023;
// Cache entries not used for this long (frame time) go.
constexpr uint32_t kCacheAgeMs = 30000;

class Vavuviz final : public render::GlyphImageOwner, public render::GlyphReferences {
public:
    static constexpr uint32_t kFieldCacheBytes = 3145728;
    static constexpr uint32_t kImageCacheBytes = 10480000;
    static constexpr uint32_t kCacheMaxEntries = 13631488;
    static constexpr uint32_t kCacheLog2Buckets = 13;
    // The default grid fit before anything sets it: read as pixel fitting.
    static constexpr int32_t kGridFitUnset = 999;

    Vavuviz();
    ~Vavuviz() override;
    Vavuviz(const Vavuviz&) = delete;
    Vavuviz& operator=(const Vavuviz&) = delete;

    // The process's front, made on first use. The common case reads the published
    // pointer without locking; creation happens once, under the globals' lock.
    static Vavuviz* forPlayer(vello::DisplayHost* player);
    static Vavuviz* forGlobals(GlyphGlobals& globals);
    // Whether the player's globals already hold a front (none is made).
    static bool existsForPlayer(vello::DisplayHost* player);
    // Deletes the globals' front, if any, under their lock.
    static void destroyForGlobals(GlyphGlobals& globals);

    // The frame advance's ageing: stamps `now` and drops, from both caches, every entry
    // last used at or before now - 30 s (0 while now is smaller); images still held by
    // glyphs stay.
    static void ageForFrame(vello::DisplayHost* player, uint32_t now);
    void ageCaches(uint32_t threshold);

    GlyphCacheTable* distanceFieldCache();
    GlyphCacheTable* imageCache();
    GlyphCacheTable* createDistanceFieldCache();
    GlyphCacheTable* createImageCache();

    // Drops one reference of an image; the last one frees it.
    void releaseGlyphImage(GlyphImage* image);

    // The movie's `TextRenderer.maxLevel`; setting 3, 4 or 7 when it differs stores it
    // and marks the movie's root changed, anything else is ignored.
    static int32_t maxLevel(const vello::DisplayMovie* movie);
    static void setMaxLevel(uint32_t value, vello::DisplayMovie* movie);

    // The grid fit that texts inheriting it take: pixel fitting while unset.
    int32_t defaultGridFitType() const { return m_gridFitType == kGridFitUnset ? 1 : m_gridFitType; }

    // Completes a queued glyph: gives it its image (from the image cache, else rendered
    // from its distance field) and its pixel box, with `entry`'s adjusted cutoffs. False
    // when it gets none (its outline fails, or the image would be too large).
    bool renderQueuedGlyph(render::DensityGlyph& glyph, const CSMEntry& entry);

    // The image-cache key of a distance-field glyph (real values in 16.16, rounded to
    // nearest, ties to even).
    static void makeImageKey(uint32_t* key, uint32_t fontHash, uint16_t code, float x, float y, float size, float scaleX,
                             float scaleY, int32_t displayMode, int32_t gridFit, float inside, float outside,
                             int32_t movieVersion, int32_t versionInForce);

    // The object's engine-glyph colour (kind 4 grey; a sub-pixel kind-3 one is never asked
    // for while the display mode is 0): made when missing over the object's bounds under
    // `matrix`, widened outward to multiples of 4, with this front as its image owner.
    // 1 for a sub-pixel colour, else 0.
    int32_t prepareEngineColour(vello::SObject* object, const render::MATRIX& matrix, bool forceGrey);

    // Rasterises a DefineFont4 glyph through the text engine for `font` and `code` under
    // `glyphMatrix` (16.16, device pixels) and queues it, with its image, on the object's
    // glyph colour. The image is cached when the matrix has no rotation other than a
    // quarter turn. `snapped` asks for whole-pixel positions (and a hinted image). Runs
    // on the main thread. False when nothing was queued.
    bool renderEngineGlyph(vello::SObject* object, vello::SCharacter* font, uint16_t code,
                           const render::MATRIX& glyphMatrix, render::SRGB colour, bool snapped, bool subpixel);

    // The image-cache key of an engine glyph: its own family (word 0 at least 0x10000),
    // the matrix in 16.16 and the brightness class when the grey bytes are mapped.
    static void makeEngineImageKey(uint32_t* key, uint32_t fontHash, uint16_t code, const render::MATRIX& glyphMatrix,
                                   bool subpixel, bool snapped, int32_t brightnessClass, int32_t movieVersion,
                                   int32_t versionInForce);

    // Copies the engine's grey bitmap (rows top-down, `rowBytes` apart) into `pixels`
    // (`width` bytes a row), each byte through the class's grey mapping when the class is
    // not 0.
    static void copyEngineBitmap(const uint8_t* bitmap, int32_t width, int32_t height, int32_t rowBytes,
                                 int32_t brightnessClass, uint8_t* pixels);

    // GlyphImageOwner.
    void releaseImage(void* image) override;
    // GlyphReferences: the GPU glyph atlas holds a reference on each image it keeps, so
    // that no image it knows by its address is freed and another made at that address.
    void retainGlyph(const void* glyph) override;
    void releaseGlyph(const void* glyph) override;
    void renderImage(render::DensityGlyph& glyph, const render::GlyphSettings& settings) override;

    // Sets the source's alignment values and flags for its code from the font's alignment
    // table, and to 0 when the font has none. With the analysis switch on, a font without
    // a table is analysed first, once: its reference glyphs, then each of its glyphs, whose
    // values the font keeps. `player` reads the font's shapes (the font's own when null).
    void loadAlignment(vello::SCharacter* font, GlyphOutlineSource* source, vello::DisplayHost* player);
    // The per-font alignment analysis: off for the life of the front, as no setting or
    // script can change it; tests turn it on.
    bool analysesFonts() const { return m_analyseFonts != 0; }
    void setAnalyseFontsForTesting(bool on) { m_analyseFonts = on ? 1 : 0; }

    SaffronContext* context() const { return m_context; }
    const CSMTables& builtinTables() const { return m_builtinTables; }
    // The lock that serialises the caches: set by `forGlobals` to its globals' lock.
    GlyphGlobals* globals() const { return m_globals; }

    SaffronContext* m_context = nullptr;
    GlyphCacheTable* m_fieldCache = nullptr;
    GlyphCacheTable* m_imageCache = nullptr;
    CSMTables m_builtinTables;
    uint32_t m_fieldCacheBytes = kFieldCacheBytes;
    uint32_t m_imageCacheBytes = kImageCacheBytes;
    // 0: glyphs are grey coverage; nothing stores another value.
    int32_t m_displayMode = 0;
    int32_t m_gridFitType = kGridFitUnset;
    // The current frame's time stamp in milliseconds.
    uint32_t m_now = 0;

private:
    // The font's alignment table, made from its glyphs.
    const vello::GlyphAlignmentTable* analyseFont(vello::SCharacter* font, vello::DisplayHost* player);

    GlyphGlobals* m_globals = nullptr;
    uint8_t m_analyseFonts = 0;
};

} // namespace saffron
