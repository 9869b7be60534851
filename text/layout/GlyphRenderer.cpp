#include "text/layout/GlyphRenderer.h"

#include "text/layout/Charstring.h"
#include "text/layout/HintMap.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace cts {

namespace {

constexpr uint32_t kUnitRenderer = 0x31;
constexpr uint32_t kUnitRequest = 0x2E;
constexpr int32_t kPixel = 0x10000;

int32_t toFixed(double value)
{
    const double rounded = std::floor(value + 0.5);
    if (rounded >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (rounded <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(rounded);
}

int32_t clamp32(int64_t value)
{
    return int32_t(value > std::numeric_limits<int32_t>::max()   ? std::numeric_limits<int32_t>::max()
                   : value < std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min()
                                                                 : value);
}

// The nearest whole pixel, a half rounding up.
int32_t roundPixel(int64_t value)
{
    return clamp32((value + 0x8000) & ~int64_t(0xFFFF));
}

int64_t floorDiv(int64_t a, int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int64_t magnitude(int64_t v)
{
    return v < 0 ? -v : v;
}

bool sameMatrix(const GlyphTransform& a, const GlyphTransform& b)
{
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d;
}

// The device sinks the outline builder feeds.
DeviceSink scanSink(ScanConverter* converter)
{
    DeviceSink sink;
    sink.context = converter;
    sink.moveTo = [](void* c, PathPoint p) { scanMoveTo(static_cast<ScanConverter*>(c), p); };
    sink.lineTo = [](void* c, PathPoint p) { scanLineTo(static_cast<ScanConverter*>(c), p); };
    sink.cubicTo = [](void* c, PathPoint c1, PathPoint c2, PathPoint e) { scanCubicTo(static_cast<ScanConverter*>(c), c1, c2, e); };
    sink.close = [](void* c) { scanClose(static_cast<ScanConverter*>(c)); };
    return sink;
}

DeviceSink pathSink(PathBuilder* builder)
{
    DeviceSink sink;
    sink.context = builder;
    sink.moveTo = [](void* c, PathPoint p) { pathMoveTo(static_cast<PathBuilder*>(c), p); };
    sink.lineTo = [](void* c, PathPoint p) { pathLineTo(static_cast<PathBuilder*>(c), p); };
    sink.cubicTo = [](void* c, PathPoint c1, PathPoint c2, PathPoint e) { pathCubicTo(static_cast<PathBuilder*>(c), c1, c2, e); };
    sink.close = [](void*) {};
    return sink;
}

// Interprets the glyph through the hint map and outline builder into `device`; the
// advance in 16.16 device units.
void interpretGlyph(GlyphRenderer* renderer, uint32_t glyph, DeviceSink device, int32_t advance[2])
{
    struct Maps {
        HintMap current;
        HintMap initial;
        HintMap scratch;
    };
    // Only hinting needs the maps.
    Maps* maps = nullptr;
    if (renderer->hinting) {
        maps = static_cast<Maps*>(allocateBytes(renderer->allocator, sizeof(Maps)));
        if (!maps) {
            setError(&renderer->err, errorCode(0x2B1, 0x2B, kErrorMemory));
            return;
        }
        new (maps) Maps();
    }
    HintData hints;
    hintDataInit(&hints, renderer->allocator, &renderer->err);
    OutlineBuilder builder;
    builderInit(&builder, renderer, &hints, maps ? &maps->current : nullptr, maps ? &maps->initial : nullptr,
                maps ? &maps->scratch : nullptr, device);
    const CFFElement element = cffIndexElement(renderer->cff, &renderer->cff->charStrings, glyph);
    int32_t width = 0;
    if (!renderer->err)
        runCharstring(renderer->cff, renderer, &builder, &hints, &width, element);
    const Scaler& s = renderer->scaler;
    const double u = double(width) * s.xScale;
    advance[0] = toFixed(s.m00 * u);
    advance[1] = toFixed(s.m01 * u);
    hintDataRelease(&hints);
    if (maps) {
        maps->~Maps();
        releaseBytes(renderer->allocator, maps);
    }
}

bool growBitmap(GlyphRenderer* renderer, GlyphBitmap* out, uint64_t size)
{
    if (size > uint64_t(std::numeric_limits<int32_t>::max())) {
        setError(&renderer->err, errorCode(0x28B, kUnitRequest, kErrorOutputFull));
        return false;
    }
    if (size <= out->capacity && (out->buffer || size == 0))
        return true;
    Allocator* allocator = renderer->outputAllocator;
    void* grown = allocator->reallocate(allocator, out->buffer, size_t(size));
    if (!grown) {
        setError(&renderer->err, errorCode(0x28B, kUnitRequest, kErrorOutputFull));
        return false;
    }
    out->buffer = static_cast<uint8_t*>(grown);
    out->capacity = uint32_t(size);
    return true;
}

void filterRow(uint8_t* row, uint8_t* scratch, int32_t samples, bool light)
{
    std::memcpy(scratch, row, size_t(samples));
    auto at = [&](int32_t i) -> int32_t { return i < 0 || i >= samples ? 0 : scratch[i]; };
    for (int32_t i = 0; i < samples; ++i) {
        if (light) {
            row[i] = uint8_t((at(i - 1) + at(i) + at(i + 1) + 1) / 3);
        } else {
            const int32_t sum = at(i - 2) + 11 * at(i - 1) + 12 * at(i) + 11 * at(i + 1) + at(i + 2);
            row[i] = uint8_t((sum + 18) / 36);
        }
    }
}

} // namespace

GlyphRenderer* rendererCreate(Allocator* allocator, ErrorCell* err, Font* font, Allocator* outputAllocator,
                              uint32_t mode, uint32_t flags)
{
    if (!font || !fontHasCFF(font)) {
        setError(err, errorCode(0x70, kUnitRenderer, kErrorUnsupportedFormat));
        return nullptr;
    }
    if (mode >= 3) {
        setError(err, errorCode(0x33D, kUnitRenderer, kErrorMissing));
        return nullptr;
    }
    if (flags >= 16) {
        setError(err, errorCode(0x35F, kUnitRenderer, kErrorMissing));
        return nullptr;
    }
    void* block = allocateBytes(allocator, sizeof(GlyphRenderer));
    if (!block) {
        setError(err, errorCode(0x7A, kUnitRenderer, kErrorMemory));
        return nullptr;
    }
    std::memset(block, 0, sizeof(GlyphRenderer));
    auto* renderer = new (block) GlyphRenderer();
    renderer->allocator = allocator;
    renderer->outputAllocator = outputAllocator ? outputAllocator : allocator;
    renderer->font = font;
    renderer->mode = mode;
    renderer->flags = flags;
    renderer->hinting = flags & kRenderHinting ? 1 : 0;
    renderer->darkening = flags & kRenderDarkening ? 1 : 0;
    int32_t boldX = 0, boldY = 0;
    fontSyntheticBoldOffsets(font, &boldX, &boldY);
    renderer->emboldenX = clamp32(int64_t(boldX) << 16);
    renderer->emboldenY = clamp32(int64_t(boldY) << 16);
    CFFCursor cursor{fontCFFTable(font), &renderer->err, 0};
    renderer->cff = cffOpen(allocator, &renderer->err, &cursor);
    if (!renderer->cff) {
        setError(err, renderer->err ? renderer->err : errorCode(0x7B, kUnitRenderer, kErrorBadTable));
        rendererDestroy(renderer);
        return nullptr;
    }
    return renderer;
}

void rendererDestroy(GlyphRenderer* renderer)
{
    if (!renderer)
        return;
    cffClose(renderer->cff);
    Allocator* allocator = renderer->allocator;
    renderer->~GlyphRenderer();
    releaseBytes(allocator, renderer);
}

uint32_t rendererGlyphCount(const GlyphRenderer* renderer)
{
    return renderer && renderer->cff ? cffGlyphCount(renderer->cff) : 0;
}

void rendererSetMode(GlyphRenderer* renderer, ErrorCell* err, uint32_t mode)
{
    if (mode >= 3) {
        setError(err, errorCode(0x33D, kUnitRenderer, kErrorMissing));
        return;
    }
    renderer->mode = mode;
}

void rendererSetOutlineKind(GlyphRenderer* renderer, ErrorCell* err, uint32_t kind)
{
    if (kind >= 4) {
        setError(err, errorCode(0x350, kUnitRenderer, kErrorMissing));
        return;
    }
    renderer->outlineKind = kind;
}

void rendererSetFlags(GlyphRenderer* renderer, ErrorCell* err, uint32_t flags)
{
    if (flags >= 16) {
        setError(err, errorCode(0x35F, kUnitRenderer, kErrorMissing));
        return;
    }
    renderer->flags = flags;
    renderer->hinting = flags & kRenderHinting ? 1 : 0;
    renderer->darkening = flags & kRenderDarkening ? 1 : 0;
}

bool checkGlyphTransform(ErrorCell* err, const GlyphTransform* t)
{
    const int64_t terms = int64_t(2000) << 16, translation = int64_t(24000) << 16;
    if (magnitude(t->a) > terms || magnitude(t->b) > terms || magnitude(t->c) > terms || magnitude(t->d) > terms
        || magnitude(t->tx) > translation || magnitude(t->ty) > translation) {
        setError(err, errorCode(0x115, kUnitRenderer, kErrorRenderRange));
        return false;
    }
    return true;
}

void setupAxisTransform(Scaler* scaler, const double m[4])
{
    const double a = m[0], b = m[1], c = m[2], d = m[3];
    const double length = std::hypot(a, b);
    if (length == 0) {
        *scaler = Scaler{};
        scaler->xScale = 0;
        scaler->skew = c;
        scaler->yScale = d;
        return;
    }
    const double ux = a / length, uy = b / length;
    const double determinant = a * d - b * c;
    const double sign = determinant < 0 ? -1 : 1;
    const double vx = -uy * sign, vy = ux * sign;
    scaler->xScale = length;
    scaler->skew = c * ux + d * uy;
    scaler->yScale = c * vx + d * vy;
    scaler->m00 = ux;
    scaler->m01 = uy;
    scaler->m10 = vx;
    scaler->m11 = vy;
}

int32_t stemDarkening(bool darkening, double emScale, double pixels, int32_t stem, int32_t embolden,
                      uint32_t unitsPerEm, bool horizontal)
{
    if ((!darkening && embolden == 0) || emScale <= 0.01)
        return 0;
    const double p = pixels < 4 ? 4 : pixels;
    const double e = embolden / 65536.0;
    if (!darkening) {
        double amount = e;
        if (horizontal && amount < unitsPerEm / p)
            amount = unitsPerEm / p;
        return toFixed(amount / 2 * 65536);
    }
    const double widthEm = (stem / 65536.0 + e) * emScale;
    const double x = widthEm * p;
    double amount = 0;
    if (x < 500)
        amount = 400 / p;
    else if (x < 1000)
        amount = 525 / p - 0.25 * widthEm;
    else if (x < 1667)
        amount = 275 / p;
    else if (x <= 2333)
        amount = 963 / p - 0.413 * widthEm;
    if (amount < 0)
        amount = 0;
    return toFixed((amount / (2 * emScale) + e / 2) * 65536);
}

void setupBlueZones(GlyphRenderer* renderer)
{
    BlueZones& blues = renderer->blues;
    blues = BlueZones{};
    const CFFPrivate& priv = renderer->cff->priv;
    const double scale = renderer->scaler.yScale;
    blues.scale = scale;
    const int64_t raise = 2 * int64_t(renderer->darkeningActive ? renderer->darkenY : 0);
    const double onePixel = scale > 0 ? 65536.0 / scale : 0;

    // A zone's flat edge moved to the nearest family edge within one pixel.
    auto familyFlat = [&](const CFFBlueArray& family, bool familyIsBlueValues, bool bottomZone, int32_t flat) {
        int32_t best = flat;
        double bestDistance = onePixel;
        for (uint32_t i = 0; i + 1 < family.count; i += 2) {
            const bool familyBottom = !familyIsBlueValues || i == 0;
            if (familyBottom != bottomZone)
                continue;
            const int32_t candidate = familyBottom ? family.values[i + 1] : family.values[i];
            const double distance = std::fabs(double(candidate) - flat);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = candidate;
            }
        }
        return best;
    };
    auto addZones = [&](const CFFBlueArray& values, uint32_t maxPairs, bool isBlueValues, const CFFBlueArray& family) {
        for (uint32_t i = 0; i + 1 < values.count && i / 2 < maxPairs && blues.count < kMaxBlueZones; i += 2) {
            int32_t bottom = values.values[i], top = values.values[i + 1];
            if (top < bottom)
                continue;
            const bool bottomZone = !isBlueValues || i == 0;
            int32_t flat = familyFlat(family, isBlueValues, bottomZone, bottomZone ? top : bottom);
            if (!bottomZone) {
                bottom = clamp32(bottom + raise);
                top = clamp32(top + raise);
                flat = clamp32(flat + raise);
            }
            blues.zones[blues.count++] = {bottom, top, flat, 0, bottomZone ? 1u : 0u};
        }
    };
    addZones(priv.blueValues, 7, true, priv.familyBlues);
    addZones(priv.otherBlues, 5, false, priv.familyOtherBlues);

    blues.blueScale = priv.blueScale / 65536.0;
    int64_t tallest = 0;
    for (uint32_t i = 0; i < blues.count; ++i)
        tallest = std::max<int64_t>(tallest, int64_t(blues.zones[i].top) - blues.zones[i].bottom);
    if (tallest > 0 && 65536.0 / double(tallest) < blues.blueScale)
        blues.blueScale = 65536.0 / double(tallest);
    blues.blueShift = priv.blueShift;
    blues.blueFuzz = priv.blueFuzz;
    if (scale < blues.blueScale) {
        blues.suppressOvershoot = 1;
        if (!renderer->darkening)
            blues.boost = std::min(toFixed(0.6 * (1 - scale / blues.blueScale) * 65536), 0x7FFF);
    }
    for (uint32_t i = 0; i < blues.count; ++i) {
        BlueZone& zone = blues.zones[i];
        const double device = zone.flat * scale;
        zone.deviceFlat = roundPixel(int64_t(std::floor(zone.bottomZone ? device - blues.boost : device + blues.boost)));
    }

    if (renderer->cff->languageGroup == 1) {
        int32_t ascender = 0, descender = 0, gap = 0;
        fontLineMetrics(renderer->font, &ascender, &descender, &gap);
        const int32_t em = fontUnitsPerEm(renderer->font) ? int32_t(fontUnitsPerEm(renderer->font)) : 1000;
        bool outside = blues.count == 2;
        for (uint32_t i = 0; i < blues.count && outside; ++i)
            outside = blues.zones[i].top <= int64_t(descender) << 16 || blues.zones[i].bottom >= int64_t(ascender) << 16;
        if (priv.blueValues.count == 0 || outside) {
            if (ascender - descender != em) {
                ascender = 880;
                descender = -120;
            }
            blues.count = 0;
            blues.emBox = 1;
            blues.emBoxCharacter[0] = clamp32(int64_t(descender) << 16);
            blues.emBoxCharacter[1] = clamp32((int64_t(ascender) << 16) + raise);
            blues.emBoxDevice[0] = clamp32(int64_t(roundPixel(toFixed(descender * scale * 65536))) - kPixel / 2);
            blues.emBoxDevice[1] = clamp32(int64_t(roundPixel(toFixed(ascender * scale * 65536))) + kPixel / 2);
        }
    }
}

bool blueCapture(const GlyphRenderer* renderer, int32_t bottomCharacter, int32_t topCharacter, int32_t* bottomDevice,
                 int32_t* topDevice, bool hasBottom, bool hasTop)
{
    const BlueZones& blues = renderer->blues;
    const int64_t fuzz = blues.blueFuzz;
    bool captured = false;
    int64_t move = 0;
    for (uint32_t i = 0; i < blues.count && !captured; ++i) {
        const BlueZone& zone = blues.zones[i];
        const int32_t character = zone.bottomZone ? bottomCharacter : topCharacter;
        if (!(zone.bottomZone ? hasBottom : hasTop))
            continue;
        if (character < zone.bottom - fuzz || character > zone.top + fuzz)
            continue;
        const int32_t device = zone.bottomZone ? *bottomDevice : *topDevice;
        int64_t target;
        if (blues.suppressOvershoot)
            target = zone.deviceFlat;
        else if (zone.bottomZone)
            target = int64_t(zone.top) - character < blues.blueShift ? roundPixel(device)
                                                                     : std::min<int64_t>(roundPixel(device), int64_t(zone.deviceFlat) - kPixel);
        else
            target = int64_t(character) - zone.bottom < blues.blueShift ? roundPixel(device)
                                                                        : std::max<int64_t>(roundPixel(device), int64_t(zone.deviceFlat) + kPixel);
        move = target - device;
        captured = true;
    }
    if (!captured)
        return false;
    if (hasBottom)
        *bottomDevice = clamp32(*bottomDevice + move);
    if (hasTop)
        *topDevice = clamp32(*topDevice + move);
    return true;
}

int32_t contourOrientation(ExtremesTracker* tracker)
{
    const int32_t sum = extremesOrientation(tracker);
    return sum > 0 ? 1 : sum < 0 ? -1 : 0;
}

bool setupScaler(GlyphRenderer* renderer, uint32_t glyph, const GlyphTransform* transform, uint32_t supersample)
{
    CFFFont* cff = renderer->cff;
    if (glyph >= cffGlyphCount(cff)) {
        setError(&renderer->err, errorCode(0x12F, kUnitRequest, kErrorMissing));
        return false;
    }
    cffSelectFontDict(cff, glyph);
    if (renderer->err)
        return false;
    const int32_t* fm = cffFontMatrix(cff);
    if (renderer->cacheValid && sameMatrix(renderer->cachedTransform, *transform)
        && std::memcmp(renderer->cachedFontMatrix, fm, sizeof renderer->cachedFontMatrix) == 0
        && renderer->cachedFontDict == cff->fontDict && renderer->cachedSupersample == supersample
        && renderer->cachedDarkening == renderer->darkening && renderer->cachedHinting == renderer->hinting)
        return true;

    const double f[4] = {fm[0] / 1073741824.0, fm[1] / 1073741824.0, fm[2] / 1073741824.0, fm[3] / 1073741824.0};
    const double t[4] = {transform->a / 65536.0, transform->b / 65536.0, transform->c / 65536.0, transform->d / 65536.0};
    double m[4] = {t[0] * f[0] + t[2] * f[1], t[1] * f[0] + t[3] * f[1], t[0] * f[2] + t[2] * f[3], t[1] * f[2] + t[3] * f[3]};
    if (supersample == 3) {
        m[0] *= 3;
        m[2] *= 3;
    }
    renderer->size = std::max(std::max(std::fabs(t[0]), std::fabs(t[1])), std::max(std::fabs(t[2]), std::fabs(t[3])));

    if (renderer->hinting) {
        renderer->snapX = transform->b == 0 ? 0 : 1;
        renderer->snapY = transform->b == 0 ? 1 : transform->a == 0 ? 0 : 1;
    } else {
        renderer->snapX = renderer->snapY = 0;
    }

    setupAxisTransform(&renderer->scaler, m);
    renderer->m00 = toFixed(renderer->scaler.m00 * 65536);
    renderer->m01 = toFixed(renderer->scaler.m01 * 65536);
    renderer->scale = toFixed(renderer->scaler.xScale * 65536);

    const double em = f[0] != 0 ? 1 / std::fabs(f[0]) : 1000;
    const int32_t stdVW = cffStdVW(cff);
    renderer->stemV = stdVW > 0 ? stdVW : toFixed(75 * em / 1000 * 65536);
    renderer->stemH = toFixed((cffHasThinHorizontalStems(cff) ? 75 : 110) * em / 1000 * 65536);

    const uint32_t unitsPerEm = fontUnitsPerEm(renderer->font) ? fontUnitsPerEm(renderer->font) : 1000;
    renderer->darkenX = stemDarkening(renderer->darkening, 1000 * std::fabs(f[0]), renderer->size, renderer->stemV,
                                      renderer->emboldenX, unitsPerEm, true);
    renderer->darkenY = stemDarkening(renderer->darkening, 1000 * std::fabs(f[3]), renderer->size, renderer->stemH,
                                      renderer->emboldenY, unitsPerEm, false);
    renderer->darkeningActive = renderer->darkenX != 0 || renderer->darkenY != 0;

    const double determinant = t[0] * t[3] - t[1] * t[2];
    renderer->expectedOrientation = determinant < 0 ? -1 : 1;

    if (renderer->hinting)
        setupBlueZones(renderer);
    else
        renderer->blues = BlueZones{};

    const double horizontalStem = (renderer->stemH + renderer->darkenY) / 65536.0 * renderer->scaler.yScale;
    const double verticalStem = (renderer->stemV + renderer->darkenX) / 65536.0 * renderer->scaler.xScale
                                / (supersample == 3 ? 3 : 1);
    int32_t threshold = toFixed(255 * std::min(horizontalStem / 2, verticalStem));
    if (threshold > 127)
        threshold = 128;
    // A pixel the outline does not touch is never set.
    renderer->monochromeThreshold = uint32_t(threshold < 1 ? 1 : threshold);

    renderer->cachedTransform = *transform;
    std::memcpy(renderer->cachedFontMatrix, fm, sizeof renderer->cachedFontMatrix);
    renderer->cachedFontDict = cff->fontDict;
    renderer->cachedSupersample = supersample;
    renderer->cachedDarkening = renderer->darkening;
    renderer->cachedHinting = renderer->hinting;
    renderer->cacheValid = 1;
    return true;
}

void quantizeOrigin(const GlyphRenderer* renderer, const GlyphTransform* transform, uint32_t supersample, int32_t* x,
                    int32_t* y)
{
    *x = renderer->snapX ? roundPixel(transform->tx) : transform->tx;
    *y = renderer->snapY ? roundPixel(transform->ty) : transform->ty;
    if (supersample == 3)
        *x = clamp32(int64_t(*x) * 3);
}

void rasterizeGlyph(GlyphRenderer* renderer, uint32_t glyph, const GlyphTransform* transform, GlyphBitmap* out)
{
    if (!checkGlyphTransform(&renderer->err, transform))
        return;
    const uint32_t supersample = renderer->mode == kRenderSubpixel ? 3 : 1;
    if (!setupScaler(renderer, glyph, transform, supersample))
        return;
    int32_t originX, originY;
    quantizeOrigin(renderer, transform, supersample, &originX, &originY);
    // The outline is drawn at the origin's fraction; whole pixels (whole triples of
    // samples) place the bitmap.
    const int64_t wholeX = floorDiv(originX, int64_t(supersample) * kPixel) * supersample;
    const int64_t wholeY = floorDiv(originY, kPixel);
    renderer->scaler.tx = clamp32(originX - wholeX * kPixel);
    renderer->scaler.ty = clamp32(originY - wholeY * kPixel);

    int32_t advance[2] = {0, 0};
    renderer->reverseDarkening = 0;
    for (uint32_t pass = 0; pass < 2; ++pass) {
        if (pass > 0)
            scanEnd(&renderer->scan);
        scanBegin(&renderer->scan, renderer->allocator, &renderer->err, renderer->darkeningActive);
        interpretGlyph(renderer, glyph, scanSink(&renderer->scan), advance);
        scanClose(&renderer->scan);
        if (renderer->err || pass > 0 || !renderer->darkeningActive)
            break;
        const int32_t orientation = contourOrientation(&renderer->scan.extremes);
        if (orientation == 0 || orientation == renderer->expectedOrientation)
            break;
        renderer->reverseDarkening = 1;
    }
    if (renderer->err) {
        scanEnd(&renderer->scan);
        return;
    }

    int32_t xMin, yMin, xMax, yMax;
    scanBounds(&renderer->scan, &xMin, &yMin, &xMax, &yMax);
    const int32_t ownWidth = xMax - xMin;
    int64_t left = xMin, right = xMax;
    if (supersample == 3 && xMax > xMin) {
        const int32_t margin = renderer->flags & kRenderLightSubpixelFilter ? 1 : 2;
        left = floorDiv(left - margin, 3) * 3;
        right = -floorDiv(-(right + margin), 3) * 3;
    }
    const int64_t width = right - left, height = int64_t(yMax) - yMin;
    const uint64_t size = uint64_t(width) * uint64_t(height);
    if (!growBitmap(renderer, out, size)) {
        scanEnd(&renderer->scan);
        return;
    }
    if (size > 0) {
        CoverageBitmap coverage;
        coverage.buffer = out->buffer;
        coverage.capacity = out->capacity;
        scanConvert(&renderer->scan, &coverage);
        if (!renderer->err && width != ownWidth) {
            // Into the wider rows, from the last row back so nothing is overwritten.
            const size_t shift = size_t(xMin - left);
            for (int64_t row = height; row-- > 0;) {
                uint8_t* to = out->buffer + size_t(row * width);
                std::memmove(to + shift, out->buffer + size_t(row * ownWidth), size_t(ownWidth));
                std::memset(to, 0, shift);
                std::memset(to + shift + ownWidth, 0, size_t(width) - shift - size_t(ownWidth));
            }
        }
    }
    scanEnd(&renderer->scan);
    if (renderer->err)
        return;

    if (supersample == 3 && !(renderer->flags & kRenderNoSubpixelFilter) && size > 0) {
        uint8_t* scratch = static_cast<uint8_t*>(allocateBytes(renderer->allocator, size_t(width)));
        if (!scratch) {
            setError(&renderer->err, errorCode(0x2B2, 0x2B, kErrorMemory));
            return;
        }
        for (int64_t row = 0; row < height; ++row)
            filterRow(out->buffer + size_t(row * width), scratch, int32_t(width), renderer->flags & kRenderLightSubpixelFilter);
        releaseBytes(renderer->allocator, scratch);
    }

    out->height = int32_t(height);
    out->bottom = clamp32(yMin + wholeY);
    out->rowBytes = int32_t(width);
    if (supersample == 3) {
        out->width = int32_t(width / 3);
        out->left = clamp32(floorDiv(left + wholeX, 3));
        out->penX = clamp32(int64_t(originX / 3) + (int64_t(advance[0]) + 2) / 3);
    } else {
        out->width = int32_t(width);
        out->left = clamp32(left + wholeX);
        out->penX = clamp32(int64_t(originX) + advance[0]);
    }
    out->penY = clamp32(int64_t(originY) + advance[1]);

    if (renderer->mode == kRenderMonochrome) {
        const int32_t rowBytes = (out->width + 7) / 8;
        for (int32_t row = 0; row < out->height; ++row) {
            const uint8_t* from = out->buffer + size_t(row) * size_t(width);
            uint8_t* to = out->buffer + size_t(row) * size_t(rowBytes);
            uint8_t byte = 0;
            for (int32_t col = 0; col < out->width; ++col) {
                if (from[col] >= renderer->monochromeThreshold)
                    byte |= uint8_t(0x80 >> (col % 8));
                if (col % 8 == 7 || col + 1 == out->width) {
                    to[col / 8] = byte;
                    byte = 0;
                }
            }
        }
        out->rowBytes = rowBytes;
    }
}

void outlineGlyph(GlyphRenderer* renderer, uint32_t glyph, const GlyphTransform* transform, PathOutput* out)
{
    if (!checkGlyphTransform(&renderer->err, transform))
        return;
    if (!setupScaler(renderer, glyph, transform, 1))
        return;
    int32_t originX, originY;
    quantizeOrigin(renderer, transform, 1, &originX, &originY);
    renderer->scaler.tx = originX;
    renderer->scaler.ty = originY;
    const uint32_t kind = renderer->outlineKind == kOutlineAsGiven ? kOutlineCubics : renderer->outlineKind;
    int32_t advance[2] = {0, 0};
    renderer->reverseDarkening = 0;
    for (uint32_t pass = 0; pass < 2; ++pass) {
        if (pass > 0)
            growArrayRelease(&renderer->path.overflow);
        pathBegin(&renderer->path, renderer->allocator, &renderer->err, out, kind, renderer->darkeningActive);
        interpretGlyph(renderer, glyph, pathSink(&renderer->path), advance);
        if (renderer->err || pass > 0 || !renderer->darkeningActive)
            break;
        const int32_t orientation = contourOrientation(&renderer->path.extremes);
        if (orientation == 0 || orientation == renderer->expectedOrientation)
            break;
        renderer->reverseDarkening = 1;
    }
    pathFinish(&renderer->path, renderer->outputAllocator, out);
    if (renderer->err)
        return;
    if (out->xMax < out->xMin || out->yMax < out->yMin)
        out->xMin = out->yMin = out->xMax = out->yMax = 0;
    out->penX = clamp32(int64_t(originX) + advance[0]);
    out->penY = clamp32(int64_t(originY) + advance[1]);
}

void rendererGlyphBitmap(GlyphRenderer* renderer, ErrorCell* err, uint32_t glyph, const GlyphTransform* transform,
                         GlyphBitmap* out)
{
    renderer->err = 0;
    if (renderer->noFont || !renderer->cff)
        setError(&renderer->err, errorCode(0x13F, kUnitRenderer, kErrorUnsupportedFormat));
    else
        rasterizeGlyph(renderer, glyph, transform, out);
    if (renderer->err) {
        setError(err, renderer->err);
        out->width = out->height = out->left = out->bottom = out->rowBytes = 0;
        out->penX = transform->tx;
        out->penY = transform->ty;
    }
}

void rendererGlyphPath(GlyphRenderer* renderer, ErrorCell* err, uint32_t glyph, const GlyphTransform* transform,
                       PathOutput* out)
{
    renderer->err = 0;
    if (renderer->noFont || !renderer->cff)
        setError(&renderer->err, errorCode(0x13F, kUnitRenderer, kErrorUnsupportedFormat));
    else
        outlineGlyph(renderer, glyph, transform, out);
    if (renderer->err) {
        setError(err, renderer->err);
        out->xMin = out->yMin = out->xMax = out->yMax = 0;
        out->moves = out->lines = out->quadratics = out->cubics = out->wordCount = 0;
        out->penX = transform->tx;
        out->penY = transform->ty;
    }
}

} // namespace cts
