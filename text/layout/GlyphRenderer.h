// The CFF glyph renderer: one per embedded font with CFF outlines, drawing its glyphs for
// a transform either as a coverage bitmap (one bit a pixel, eight-bit coverage, or
// three coverage samples a pixel for subpixel text) or as a path of lines and curves.
// Each request sets up the scaler for the transform (origin snapping, the split of the
// matrix into the hinted vertical scale and the rest, stem darkening, blue zones), runs
// the glyph's charstring through the hint map and outline builder (`HintMap.h`) and
// hands the device outline to the scan converter or the path builder. The set-up that
// depends on the matrix is kept and redone only when the transform, the FontMatrix,
// the font dictionary, the supersampling or the darkening switch change.
//
// Coordinates are 16.16; the scaler's own terms are kept as doubles so that small
// pixels-per-unit scales keep their precision.
#pragma once

#include "text/layout/Allocator.h"
#include "text/layout/CFFFont.h"
#include "text/layout/Errors.h"
#include "text/layout/Font.h"
#include "text/layout/GlyphPath.h"
#include "text/layout/ScanConverter.h"

#include <cstdint>

namespace cts {

enum RendererMode : uint32_t {
    kRenderMonochrome = 0,
    kRenderCoverage = 1,
    kRenderSubpixel = 2,
};

enum RendererFlags : uint32_t {
    kRenderHinting = 1,
    kRenderDarkening = 2,
    kRenderNoSubpixelFilter = 4,
    kRenderLightSubpixelFilter = 8,
};

// The caller's matrix, 16.16: device x = a x + c y + tx, device y = b x + d y + ty.
struct GlyphTransform {
    int32_t a = 0x10000;
    int32_t b = 0;
    int32_t c = 0;
    int32_t d = 0x10000;
    int32_t tx = 0;
    int32_t ty = 0;
};

// The caller's bitmap record; the renderer grows the buffer through its output
// allocator. Rows from the top; `left` and `bottom` place the lower-left pixel.
struct GlyphBitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t penX = 0;
    int32_t penY = 0;
    int32_t rowBytes = 0;
    uint32_t capacity = 0;
    uint8_t* buffer = nullptr;
};

constexpr uint32_t kMaxBlueZones = 12;

struct BlueZone {
    // Character space, 16.16 font units.
    int32_t bottom = 0;
    int32_t top = 0;
    int32_t flat = 0;
    // Device space, 16.16 pixels, a whole pixel.
    int32_t deviceFlat = 0;
    uint32_t bottomZone = 0;
};

struct BlueZones {
    double scale = 0;
    uint32_t count = 0;
    BlueZone zones[kMaxBlueZones];
    uint32_t suppressOvershoot = 0;
    // 16.16 pixels.
    int32_t boost = 0;
    // Used values: BlueScale in pixels per unit, BlueShift and BlueFuzz in 16.16 units.
    double blueScale = 0;
    int32_t blueShift = 0;
    int32_t blueFuzz = 0;
    // Em-box edges of LanguageGroup 1 fonts without usable zones: character and device
    // positions (16.16), bottom then top.
    uint32_t emBox = 0;
    int32_t emBoxCharacter[2] = {};
    int32_t emBoxDevice[2] = {};
};

// The matrix split for hinting: u = x * xScale + y * skew, v = the hinted y (y * yScale
// without hints), device = rest * (u, v) + translation. `rest` is a rotation, mirrored
// when the transform mirrors.
struct Scaler {
    double xScale = 1;
    double skew = 0;
    double yScale = 1;
    double m00 = 1;
    double m01 = 0;
    double m10 = 0;
    double m11 = 1;
    // 16.16 pixels.
    int32_t tx = 0;
    int32_t ty = 0;
};

// What the charstring interpreter reads (the error cell, the CFF font and the terms its
// advance is turned by) first, then the renderer's own state.
struct GlyphRenderer {
    ErrorCell err = 0;
    CFFFont* cff = nullptr;
    // 16.16: the scaler's m00, m01 and x scale, for the interpreter's advance.
    int32_t m00 = 0x10000;
    int32_t m01 = 0;
    int32_t scale = 0x10000;

    uint32_t noFont = 0;
    Allocator* allocator = nullptr;
    Allocator* outputAllocator = nullptr;
    Font* font = nullptr;
    TableReader* cffReader = nullptr;
    uint32_t mode = kRenderCoverage;
    uint32_t outlineKind = kOutlineAsGiven;
    // 16.16 font units.
    int32_t emboldenX = 0;
    int32_t emboldenY = 0;
    PathBuilder path;
    ScanConverter scan;
    uint32_t flags = 0;
    uint32_t hinting = 0;
    uint32_t darkeningActive = 0;
    uint32_t darkening = 0;

    // The cache key of the matrix-dependent set-up.
    uint32_t cacheValid = 0;
    GlyphTransform cachedTransform;
    int32_t cachedFontMatrix[6] = {};
    int32_t cachedFontDict = -1;
    uint32_t cachedSupersample = 0;
    uint32_t cachedDarkening = 0;
    uint32_t cachedHinting = 0;

    Scaler scaler;
    // Pixels.
    double size = 0;
    // Origin snapping per axis: 1 rounded, 0 exact.
    uint32_t snapX = 0;
    uint32_t snapY = 0;
    // 16.16 font units.
    int32_t stemV = 0;
    int32_t stemH = 0;
    // Per-side darkening offsets, 16.16 font units.
    int32_t darkenX = 0;
    int32_t darkenY = 0;
    uint32_t reverseDarkening = 0;
    int32_t expectedOrientation = 1;
    uint32_t monochromeThreshold = 128;
    BlueZones blues;
};

// Null with `err` set when the font has no CFF outlines (0x703104), memory runs out
// (0x7A3101), the mode or flags are out of range, or the CFF table does not open.
// Bitmaps and paths grow through `outputAllocator`.
GlyphRenderer* rendererCreate(Allocator* allocator, ErrorCell* err, Font* font, Allocator* outputAllocator,
                              uint32_t mode, uint32_t flags);
// Null is ignored.
void rendererDestroy(GlyphRenderer* renderer);
uint32_t rendererGlyphCount(const GlyphRenderer* renderer);
void rendererSetMode(GlyphRenderer* renderer, ErrorCell* err, uint32_t mode);
void rendererSetOutlineKind(GlyphRenderer* renderer, ErrorCell* err, uint32_t kind);
void rendererSetFlags(GlyphRenderer* renderer, ErrorCell* err, uint32_t flags);

// Glyph requests. On any error the output is empty and the pen stays at the origin.
void rendererGlyphBitmap(GlyphRenderer* renderer, ErrorCell* err, uint32_t glyph, const GlyphTransform* transform,
                         GlyphBitmap* out);
void rendererGlyphPath(GlyphRenderer* renderer, ErrorCell* err, uint32_t glyph, const GlyphTransform* transform,
                       PathOutput* out);

// The pieces of a request, for the tests and the outline builder.
bool checkGlyphTransform(ErrorCell* err, const GlyphTransform* transform);
// False with the renderer's cell set for a glyph past the count.
bool setupScaler(GlyphRenderer* renderer, uint32_t glyph, const GlyphTransform* transform, uint32_t supersample);
// The origin in 16.16 pixels after snapping (x tripled for subpixel rendering).
void quantizeOrigin(const GlyphRenderer* renderer, const GlyphTransform* transform, uint32_t supersample, int32_t* x,
                    int32_t* y);
// Splits the matrix (16.16 font units to 16.16 pixels, as doubles) into the scaler.
void setupAxisTransform(Scaler* scaler, const double matrix[4]);
// The per-side offset in 16.16 font units for one axis: `emScale` is 1000 times the
// FontMatrix term, `pixels` the size, `stem` and `embolden` 16.16 font units.
int32_t stemDarkening(bool darkening, double emScale, double pixels, int32_t stem, int32_t embolden,
                      uint32_t unitsPerEm, bool horizontal);
void setupBlueZones(GlyphRenderer* renderer);
// Moves a stem whose edge a zone captures onto the zone's device edge (16.16 device
// positions, both edges by the same amount): true when captured. A stem with only a
// bottom (or top) edge passes the other as null.
bool blueCapture(const GlyphRenderer* renderer, int32_t bottomCharacter, int32_t topCharacter, int32_t* bottomDevice,
                 int32_t* topDevice, bool hasBottom, bool hasTop);
int32_t contourOrientation(ExtremesTracker* tracker);
void rasterizeGlyph(GlyphRenderer* renderer, uint32_t glyph, const GlyphTransform* transform, GlyphBitmap* out);
void outlineGlyph(GlyphRenderer* renderer, uint32_t glyph, const GlyphTransform* transform, PathOutput* out);

} // namespace cts
