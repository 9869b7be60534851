#include "render/software/GradientSpans.h"

#include "render/software/RColor.h"
#include "render/software/RRaster.h"
#include "render/software/SpanGlue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace render {

// ---- Ramps -------------------------------------------------------------------------------

uint8_t srgbToLinear(uint8_t c)
{
    double x = c / 255.0;
    x = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    return uint8_t(std::clamp(x * 255.0, 0.0, 255.0));
}

uint8_t linearToSrgb(uint8_t c)
{
    double x = c / 255.0;
    x = x <= 0.003130805 ? x * 12.92 : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
    return uint8_t(std::clamp(x * 255.0, 0.0, 255.0));
}

namespace {

struct Channels {
    int32_t c[4]; // blue, green, red, alpha
};

Channels channelsOf(uint32_t argb, bool linear)
{
    Channels out{{int32_t(argb & 0xff), int32_t((argb >> 8) & 0xff), int32_t((argb >> 16) & 0xff),
                  int32_t(argb >> 24)}};
    if (linear) {
        for (int i = 0; i < 3; ++i)
            out.c[i] = srgbToLinear(uint8_t(out.c[i]));
    }
    return out;
}

std::array<std::array<uint8_t, 256>, 2> makeConversionTables()
{
    std::array<std::array<uint8_t, 256>, 2> tables{};
    for (int i = 0; i < 256; ++i) {
        tables[0][size_t(i)] = srgbToLinear(uint8_t(i));
        tables[1][size_t(i)] = linearToSrgb(uint8_t(i));
    }
    return tables;
}

} // namespace

void buildGradientRamp(uint32_t* out, const GradientStops& stops, uint8_t flags)
{
    const bool linear = (flags & 3) == 1;
    static const auto conversions = makeConversionTables();
    const int32_t count = std::min<int32_t>(stops.count, kMaxGradientStops);
    if (count == 0) {
        std::fill(out, out + kGradientRampSize, 0u);
        return;
    }
    Channels start = channelsOf(stops.colours[0], linear);
    Channels end = start;
    int32_t startRatio = 0;
    int32_t endRatio = stops.ratios[0];
    int32_t next = 1;
    for (int32_t j = 0; j < kGradientRampSize; ++j) {
        // Stops that share a ratio are passed at once: the entry after the ratio already
        // takes the later colour, which makes a hard edge.
        while (j > endRatio) {
            start = end;
            startRatio = endRatio;
            if (next < count) {
                end = channelsOf(stops.colours[next], linear);
                endRatio = stops.ratios[next];
                ++next;
            } else {
                endRatio = 256;
            }
        }
        int32_t lanes[4];
        for (int i = 0; i < 4; ++i) {
            lanes[i] = startRatio < endRatio
                           ? (start.c[i] * (endRatio - j) + end.c[i] * (j - startRatio)) / (endRatio - startRatio)
                           : start.c[i];
        }
        if (linear) {
            for (int i = 0; i < 3; ++i)
                lanes[i] = conversions[1][size_t(lanes[i])];
        }
        int32_t alpha = lanes[3];
        if (alpha == 0) {
            lanes[0] = lanes[1] = lanes[2] = 0;
        } else if (alpha < 255) {
            for (int i = 0; i < 3; ++i)
                lanes[i] = (lanes[i] + lanes[i] * alpha) >> 8;
        }
        out[j] = uint32_t(alpha) << 24 | uint32_t(lanes[2]) << 16 | uint32_t(lanes[1]) << 8 | uint32_t(lanes[0]);
    }
}

// ---- Ramp indices ------------------------------------------------------------------------

int32_t spreadIndex(int32_t index, uint8_t flags)
{
    switch ((flags >> 2) & 3) {
    case 1:
        if (index & 0x100)
            index = ~index;
        return index & 0xff;
    case 2:
        return index & 0xff;
    default:
        return index < 0 ? 0 : index > 255 ? 256 : index;
    }
}

namespace {

// Integer square roots of 0..65,535.
const std::array<uint8_t, 65536>& squareRoots()
{
    static const std::array<uint8_t, 65536> table = [] {
        std::array<uint8_t, 65536> t{};
        uint32_t root = 0;
        for (uint32_t i = 0; i < t.size(); ++i) {
            while ((root + 1) * (root + 1) <= i)
                ++root;
            t[i] = uint8_t(root);
        }
        return t;
    }();
    return table;
}

// The step is carried in unsigned arithmetic; reflect keeps 24 bits of the position and
// repeat 23, sign-extended, so that long spans cannot overflow.
template <int Spread>
void linearLoop(uint32_t u, uint32_t step, int32_t count, int32_t* out)
{
    constexpr int kWrapShift = Spread == 1 ? 8 : Spread == 2 ? 9 : 0;
    auto wrap = [](uint32_t p) { return kWrapShift ? uint32_t(int32_t(p << kWrapShift) >> kWrapShift) : p; };
    u = wrap(u);
    for (int32_t i = 0; i < count; ++i) {
        int32_t index = (int32_t(u) >> 15) + 128;
        if constexpr (Spread == 0)
            out[i] = index < 0 ? 0 : index > 255 ? 256 : index;
        else if constexpr (Spread == 1)
            out[i] = ((index & 0x100) ? ~index : index) & 0xff;
        else
            out[i] = index & 0xff;
        u = wrap(u + step);
    }
}

void linearIndices(const GradientFillRecord& r, uint32_t u, uint32_t step, int32_t count, int32_t* out)
{
    const int32_t spread = (r.flags >> 2) & 3;
    if (step < 256) {
        uint32_t first = spread == 1 ? uint32_t(int32_t(u << 8) >> 8) : spread == 2 ? uint32_t(int32_t(u << 9) >> 9) : u;
        std::fill(out, out + count, spreadIndex((int32_t(first) >> 15) + 128, r.flags));
        return;
    }
    if (spread == 1)
        linearLoop<1>(u, step, count, out);
    else if (spread == 2)
        linearLoop<2>(u, step, count, out);
    else
        linearLoop<0>(u, step, count, out);
}

void radialIndices(uint32_t u, uint32_t v, uint32_t du, uint32_t dv, int32_t count, int32_t* out)
{
    const auto& roots = squareRoots();
    for (int32_t i = 0; i < count; ++i) {
        int64_t x = int32_t(u) >> 14;
        int64_t y = int32_t(v) >> 14;
        int64_t r2 = x * x + y * y;
        out[i] = r2 < 65536 ? roots[size_t(r2)] : 256;
        u += du;
        v += dv;
    }
}

void focalIndices(const GradientFillRecord& r, int32_t u, int32_t v, int32_t count, int32_t* out)
{
    double m;
    double l;
    if (r.focal < -250 || r.focal > 250) {
        m = r.focal < 0 ? -0.9765625 : 0.9765625;
        l = 21.586297760210805;
    } else {
        m = r.focal / 256.0;
        l = 1.0 / (1.0 - m * m);
    }
    const double x = std::ldexp(double(u), -22) - m;
    const double y = std::ldexp(double(v), -22);
    const double fx = std::ldexp(double(r.matrix._fixed.a), -30);
    const double fy = std::ldexp(double(r.matrix._fixed.b), -30);
    double t = m * x * l;
    const double du = l * m * fx;
    double a = t * t + l * (x * x + y * y);
    double b = 2 * l * (x * fx + fy * y) + l * (fx * fx + fy * fy) + du * du + 2 * du * t;
    const double c = 2 * du * du + 2 * l * (fx * fx + fy * fy);
    double d = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t left = count - i;
        double root = a > 0 ? a : 0;
        if ((left & 16) || i == 0 || d <= 0) {
            d = std::sqrt(root);
        } else {
            d = (d + root / d) * 0.5;
            d = (d + root / d) * 0.5;
        }
        out[i] = spreadIndex(sat_cast<int32_t>(std::nearbyint((d + t) * 256.0)), r.flags);
        t += du;
        a += b;
        b += c;
    }
}

} // namespace

void gradientIndices(const GradientFillRecord& r, int32_t x0, int32_t y, int32_t count, int32_t* out)
{
    if (count <= 0)
        return;
    int32_t u = 0;
    int32_t v = 0;
    painterTables().pointTransform(r.matrix, x0 * 256, y * 256, &u, &v);
    const auto du = uint32_t(r.matrix._fixed.a >> 8);
    const auto dv = uint32_t(r.matrix._fixed.b >> 8);
    switch (r.type) {
    case kGradientFocal:
        focalIndices(r, u, v, count, out);
        break;
    case kGradientRadial:
        radialIndices(uint32_t(u), uint32_t(v), du, dv, count, out);
        break;
    default:
        linearIndices(r, uint32_t(u), du, count, out);
        break;
    }
}

// ---- Span functions ----------------------------------------------------------------------

namespace {

void buildRampPixels(RColor* colour, int32_t x0, int32_t count, RPixel* out)
{
    const GradientFillRecord& r = *colour->gradientRecord();
    int32_t indices[kMaxSpanPixels];
    gradientIndices(r, x0, colour->m_raster->m_y, count, indices);
    for (int32_t i = 0; i < count; ++i)
        out[i] = expandArgbPixel(r.ramp[indices[i]]);
}

} // namespace

namespace {

// The last linear span a thread painted onto a 32-bit canvas: a linear gradient's
// pixels depend only on the start position, the step, the ramp's stops and the spread,
// so a later line that starts at the same position (every line of an unrotated
// gradient) copies them.
struct LinearRowCache {
    static constexpr int32_t kCapacity = 2048;
    GradientStops stops;
    uint8_t flags = 0;
    bool valid = false;
    uint32_t opaque = 0;
    int32_t u = 0;
    int32_t step = 0;
    int32_t count = 0;
    // Where the row was last used, for a matrix without a y term: x0, the x scale and
    // the offset fix the start position on every line.
    bool level = false;
    int32_t x0 = 0;
    int32_t a = 0;
    int32_t tx = 0;
    uint32_t words[kCapacity];
};
thread_local LinearRowCache t_linearRow;

bool sameStops(const GradientStops& a, const GradientStops& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Ramp words straight into a 32-bit canvas row: the ramp holds premultiplied ARGB words,
// which is what the 32-bit writer would pack.
void paintRamp32(RColor* colour, const GradientFillRecord& r, int32_t x0, int32_t x1, bool forceOpaque)
{
    RRaster* raster = colour->m_raster;
    auto* out = reinterpret_cast<uint32_t*>(pixelAddress(raster, x0, 4));
    const uint32_t opaque = forceOpaque ? 0xff000000u : 0;
    const int32_t count = x1 - x0;
    LinearRowCache* cache = nullptr;
    int32_t u = 0;
    int32_t v = 0;
    if (r.type == kGradientLinear && count <= LinearRowCache::kCapacity) {
        cache = &t_linearRow;
        const bool level = r.matrix._fixed.c == 0;
        const bool sameRow = cache->valid && cache->count == count && cache->opaque == opaque &&
                             cache->flags == r.flags && sameStops(cache->stops, r.stops);
        if (sameRow && level && cache->level && cache->x0 == x0 && cache->a == r.matrix._fixed.a &&
            cache->tx == r.matrix.tx) {
            std::memcpy(out, cache->words, size_t(count) * sizeof(uint32_t));
            return;
        }
        painterTables().pointTransform(r.matrix, x0 * 256, raster->m_y * 256, &u, &v);
        cache->level = level;
        cache->x0 = x0;
        cache->a = r.matrix._fixed.a;
        cache->tx = r.matrix.tx;
        if (sameRow && cache->u == u && cache->step == (r.matrix._fixed.a >> 8)) {
            std::memcpy(out, cache->words, size_t(count) * sizeof(uint32_t));
            return;
        }
    }
    int32_t indices[kMaxSpanPixels];
    for (int32_t done = 0; done < count; done += kMaxSpanPixels) {
        int32_t n = std::min(count - done, kMaxSpanPixels);
        gradientIndices(r, x0 + done, raster->m_y, n, indices);
        for (int32_t i = 0; i < n; ++i)
            out[done + i] = r.ramp[indices[i]] | opaque;
    }
    if (cache) {
        std::memcpy(cache->words, out, size_t(count) * sizeof(uint32_t));
        cache->valid = true;
        cache->u = u;
        cache->step = r.matrix._fixed.a >> 8;
        cache->count = count;
        cache->opaque = opaque;
        cache->flags = r.flags;
        cache->stops = r.stops;
    }
}

} // namespace

bool gradientRowsRepeat(const RColor& colour)
{
    const GradientFillRecord* r = colour.gradientRecord();
    // Without a second coefficient the line adds nothing to the linear position.
    return r && r->ramp && r->type == kGradientLinear && r->matrix._fixed.c == 0;
}

void gradientPaintSpan(RColor* colour, int32_t x0, int32_t x1, bool forceOpaque)
{
    RRaster* raster = colour->m_raster;
    const GradientFillRecord* r = colour->gradientRecord();
    if (!r || !r->ramp || !raster->m_writeSpan || x1 <= x0)
        return;
    if (raster->m_format == kFormat32 || raster->m_format == kFormat32Alpha) {
        paintRamp32(colour, *r, x0, x1, forceOpaque);
        return;
    }
    SpanBuffer bufferStore;
    RPixel* const buffer = bufferStore.data();
    for (int32_t chunk = x0; chunk < x1; chunk += kMaxSpanPixels) {
        int32_t end = std::min(x1, chunk + kMaxSpanPixels);
        buildRampPixels(colour, chunk, end - chunk, buffer);
        raster->m_writeSpan(raster, chunk, end, buffer, forceOpaque);
    }
}

void gradientBuildCopy(RColor* colour, int32_t x0, int32_t x1, RPixel* out)
{
    const GradientFillRecord* r = colour->gradientRecord();
    if (!r || !r->ramp)
        return;
    for (int32_t chunk = x0; chunk < x1; chunk += kMaxSpanPixels) {
        int32_t end = std::min(x1, chunk + kMaxSpanPixels);
        buildRampPixels(colour, chunk, end - chunk, out + (chunk - x0));
    }
}

void gradientBuildJoin(RColor* colour, int32_t x0, int32_t x1, RPixel* out)
{
    const GradientFillRecord* r = colour->gradientRecord();
    if (!r || !r->ramp)
        return;
    SpanBuffer sourceStore;
    RPixel* const source = sourceStore.data();
    for (int32_t chunk = x0; chunk < x1; chunk += kMaxSpanPixels) {
        int32_t end = std::min(x1, chunk + kMaxSpanPixels);
        buildRampPixels(colour, chunk, end - chunk, source);
        joinSpan(colour, source, out + (chunk - x0), end - chunk);
    }
}

void gradientPixel(RColor* colour, int32_t x)
{
    const GradientFillRecord* r = colour->gradientRecord();
    if (!r || !r->ramp)
        return;
    int32_t index = 0;
    gradientIndices(*r, x, colour->m_raster->m_y, 1, &index);
    colour->m_colour = expandArgbPixel(r->ramp[index]);
}

// ---- The gradient form of a colour ---------------------------------------------------------

void RColor::setGradient(const ColorTransform& transform, bool linear, uint8_t mode, int32_t focal,
                         const MATRIX& matrix, const GradientStops& stops)
{
    releasePrepared();
    m_colour = RPixel{0, 0, 0, 255};
    setKind(kGradient);
    GradientFillRecord* r = gradientRecord();
    r->flags = mode;
    if (focal != 0 || (!linear && (mode & 0xc)))
        r->type = kGradientFocal;
    else
        r->type = linear ? kGradientLinear : kGradientRadial;
    // The focal ratio is a signed 9-bit field.
    r->focal = r->type == kGradientFocal ? int16_t(int16_t(uint16_t(focal) << 7) >> 7) : int16_t(focal);
    r->matrix = matrix;
    r->stops = stops;
    r->stops.count = uint8_t(std::min<int32_t>(stops.count, kMaxGradientStops));
    const bool multiply = (transform.flags & ColorTransform::kHasMultiply) != 0;
    const int32_t multipliers[4] = {transform.blueMultiplier, transform.greenMultiplier, transform.redMultiplier,
                                    transform.alphaMultiplier};
    const int32_t offsets[4] = {transform.blueOffset, transform.greenOffset, transform.redOffset,
                                transform.alphaOffset};
    bool translucent = false;
    for (int32_t i = 0; i < r->stops.count; ++i) {
        uint32_t word = r->stops.colours[i];
        uint32_t result = 0;
        for (int lane = 0; lane < 4; ++lane) {
            int32_t c = int32_t((word >> (8 * lane)) & 0xff);
            c = multiply ? offsets[lane] + (c * multipliers[lane] >> 8) : c + offsets[lane];
            result |= uint32_t(std::clamp(c, 0, 255)) << (8 * lane);
        }
        r->stops.colours[i] = result;
        translucent = translucent || (result >> 24) != 255;
    }
    m_blend = translucent ? 1 : 0;
}

} // namespace render
