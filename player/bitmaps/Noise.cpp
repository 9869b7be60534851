// The seeded generators of bitmap data: random channel noise, Perlin turbulence (the
// lattice gradient noise of the SVG turbulence filter) and the pixel dissolve, whose
// shift register visits every position of a rectangle once in a scattered order. Scripts
// replay results from a seed, so the generator, the order of draws and every constant
// here are part of what the operations answer.
#include "player/bitmaps/SBitmapCore.h"

#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/PixelLoops_p.h"

#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "render/software/PixelSpans.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>

namespace vello {

namespace {

constexpr int64_t kModulus = 2147483647;

// The Park-Miller minimal standard generator, Schrage's form.
struct ParkMiller {
    explicit ParkMiller(int32_t seed) : state(setUp(seed)) {}
    static int32_t setUp(int32_t seed)
    {
        int64_t s = seed;
        if (s <= 0)
            s = 1 - s % (kModulus - 1);
        return int32_t(std::min(s, kModulus - 1));
    }
    int32_t next()
    {
        state = 16807 * (state % 127773) - 2836 * (state / 127773);
        if (state <= 0)
            state += int32_t(kModulus);
        return state;
    }
    int32_t state;
};

enum Channel : uint32_t { kRed = 1, kGreen = 2, kBlue = 4, kAlpha = 8 };

// Ties to even, as the lattice and the channel values round.
int32_t nearest(double value)
{
    return int32_t(std::nearbyint(value));
}

// The lattice of the turbulence: a permutation and four gradient tables of 256 entries,
// each repeated past its end so that a cell's far corners index without a wrap.
constexpr int32_t kLattice = 256;
constexpr int32_t kLatticeMask = 255;
constexpr double kLatticeOffset = 4096;

struct Lattice {
    int32_t selector[2 * kLattice + 2];
    double gradient[4][2 * kLattice + 2][2];

    explicit Lattice(int32_t seed)
    {
        ParkMiller random(seed);
        for (auto& table : gradient) {
            for (int32_t i = 0; i < kLattice; ++i) {
                for (double& component : table[i])
                    component = double(random.next() % (2 * kLattice) - kLattice) / kLattice;
                // A gradient of (0, 0) stays so: its lattice point adds nothing.
                const double length = std::hypot(table[i][0], table[i][1]);
                if (length > 0) {
                    table[i][0] /= length;
                    table[i][1] /= length;
                }
            }
        }
        for (int32_t i = 0; i < kLattice; ++i)
            selector[i] = i;
        for (int32_t i = kLattice - 1; i > 0; --i)
            std::swap(selector[i], selector[random.next() % kLattice]);
        for (int32_t i = 0; i < kLattice + 2; ++i) {
            selector[kLattice + i] = selector[i];
            for (auto& table : gradient) {
                table[kLattice + i][0] = table[i][0];
                table[kLattice + i][1] = table[i][1];
            }
        }
    }
};

struct Stitch {
    int32_t width = 0, height = 0, wrapX = 0, wrapY = 0;
};

// One octave's gradient noise of `channel` at lattice coordinates (tx, ty).
double latticeNoise(const Lattice& lattice, int32_t channel, double tx, double ty, const Stitch* stitch)
{
    int32_t bx0 = nearest(tx - 0.5);
    int32_t by0 = nearest(ty - 0.5);
    const double rx0 = tx - bx0;
    const double ry0 = ty - by0;
    const double rx1 = rx0 - 1;
    const double ry1 = ry0 - 1;
    int32_t bx1 = bx0 + 1;
    int32_t by1 = by0 + 1;
    if (stitch) {
        if (bx0 >= stitch->wrapX)
            bx0 -= stitch->width;
        if (bx1 >= stitch->wrapX)
            bx1 -= stitch->width;
        if (by0 >= stitch->wrapY)
            by0 -= stitch->height;
        if (by1 >= stitch->wrapY)
            by1 -= stitch->height;
    }
    const int32_t i = lattice.selector[bx0 & kLatticeMask];
    const int32_t j = lattice.selector[bx1 & kLatticeMask];
    const auto& table = lattice.gradient[channel];
    const double* q00 = table[lattice.selector[i + (by0 & kLatticeMask)]];
    const double* q10 = table[lattice.selector[j + (by0 & kLatticeMask)]];
    const double* q01 = table[lattice.selector[i + (by1 & kLatticeMask)]];
    const double* q11 = table[lattice.selector[j + (by1 & kLatticeMask)]];
    const double sx = rx0 * rx0 * (3 - 2 * rx0);
    const double sy = ry0 * ry0 * (3 - 2 * ry0);
    const double u0 = rx0 * q00[0] + ry0 * q00[1];
    const double v0 = rx1 * q10[0] + ry0 * q10[1];
    const double a = u0 + sx * (v0 - u0);
    const double u1 = rx0 * q01[0] + ry1 * q01[1];
    const double v1 = rx1 * q11[0] + ry1 * q11[1];
    const double b = u1 + sx * (v1 - u1);
    return a + sy * (b - a);
}

// The frequency nearest `f` that fits a whole number of periods into `size`.
double stitchedFrequency(double f, double size)
{
    const double lo = std::floor(size * f) / size;
    const double hi = std::ceil(size * f) / size;
    return f / lo < hi / f ? lo : hi;
}

// The feedback masks of maximal-length registers by bit count.
constexpr uint32_t kDissolveMasks[33] = {
    0,         0,         0x3,       0x6,        0xc,        0x14,       0x30,       0x60,      0xb8,
    0x110,     0x240,     0x500,     0xca0,      0x1b00,     0x3500,     0x6000,     0xb400,    0x12000,
    0x20400,   0x72000,   0x90000,   0x140000,   0x300000,   0x420000,   0xd80000,   0x1200000, 0x3880000,
    0x7200000, 0x9000000, 0x14000000, 0x32800000, 0x48000000, 0xa3000000,
};

} // namespace

int32_t SBitmapCore::noiseSeed(int32_t seed)
{
    return ParkMiller::setUp(seed);
}

void SBitmapCore::noise(const render::SRECT& rect, int32_t seed, uint32_t low, uint32_t high, uint32_t channelOptions,
                        bool grayScale)
{
    if (!m_topRow)
        return;
    const render::SRECT area{std::max(rect.xmin, 0), std::min(rect.xmax, m_canvas->width()), std::max(rect.ymin, 0),
                             std::min(rect.ymax, m_canvas->height())};
    // As the native clamps them: a range of at least one value.
    low = std::min(low, 255u);
    high = std::clamp(high, low, 255u);
    const uint32_t range = high - low + 1;
    const bool transparent = isTransparent();
    ParkMiller random(seed);
    const auto draw = [&] { return low + uint32_t(random.next()) % range; };
    for (int32_t y = area.ymin; y < area.ymax; ++y) {
        uint32_t* row = m_topRow + intptr_t(y) * m_rowStride;
        for (int32_t x = area.xmin; x < area.xmax; ++x) {
            uint32_t colour = 0;
            if (grayScale) {
                const uint32_t value = draw() & 0xff;
                colour = value << 16 | value << 8 | value;
            } else {
                if (channelOptions & kRed)
                    colour |= (draw() & 0xff) << 16;
                if (channelOptions & kGreen)
                    colour |= (draw() & 0xff) << 8;
                if (channelOptions & kBlue)
                    colour |= draw() & 0xff;
            }
            if (transparent) {
                const uint32_t alpha = channelOptions & kAlpha ? draw() & 0xff : 0xff;
                row[x] = render::scaleArgb(colour | 0xff000000u, alpha);
            } else {
                row[x] = colour | 0xff000000u;
            }
        }
    }
}

bool SBitmapCore::perlinNoise(const render::SRECT& rect, double baseX, double baseY, int32_t numOctaves, int32_t seed,
                              bool stitch, bool fractalNoise, uint32_t channelOptions, bool grayScale,
                              const double* offsetsX, const double* offsetsY)
{
    if (!m_topRow)
        return false;
    const Lattice lattice(seed);
    double fx = baseX == 0 ? 0 : 1 / std::fabs(baseX);
    double fy = baseY == 0 ? 0 : 1 / std::fabs(baseY);
    const int32_t width = rect.xmax - rect.xmin;
    const int32_t height = rect.ymax - rect.ymin;
    Stitch first;
    const bool stitching = stitch && width > 0 && height > 0;
    if (stitching) {
        if (fx != 0)
            fx = stitchedFrequency(fx, width);
        if (fy != 0)
            fy = stitchedFrequency(fy, height);
        first.width = nearest(fx * width);
        first.wrapX = first.width + int32_t(kLatticeOffset);
        first.height = nearest(fy * height);
        first.wrapY = first.height + int32_t(kLatticeOffset);
    }
    const bool transparent = isTransparent();
    int32_t channels[4];
    int32_t channelCount = 0;
    if (grayScale) {
        channels[channelCount++] = kRed | kGreen | kBlue;
    } else {
        for (uint32_t channel : {kRed, kGreen, kBlue})
            if (channelOptions & channel)
                channels[channelCount++] = int32_t(channel);
    }
    if (transparent && (channelOptions & kAlpha))
        channels[channelCount++] = kAlpha;

    const render::SRECT area{std::max(rect.xmin, 0), std::min(rect.xmax, m_canvas->width()), std::max(rect.ymin, 0),
                             std::min(rect.ymax, m_canvas->height())};
    for (int32_t y = area.ymin; y < area.ymax; ++y) {
        uint32_t* row = m_topRow + intptr_t(y) * m_rowStride;
        for (int32_t x = area.xmin; x < area.xmax; ++x) {
            double sums[4] = {0, 0, 0, 0};
            Stitch octaveStitch = first;
            double frequencyX = fx, frequencyY = fy, amplitude = 255;
            for (int32_t octave = 0; octave < numOctaves; ++octave) {
                const double tx = frequencyX * (x - rect.xmin + offsetsX[octave]) + kLatticeOffset;
                const double ty = frequencyY * (y - rect.ymin + offsetsY[octave]) + kLatticeOffset;
                for (int32_t k = 0; k < channelCount; ++k) {
                    const double value = latticeNoise(lattice, k, tx, ty, stitching ? &octaveStitch : nullptr);
                    sums[k] += amplitude * (fractalNoise ? value : std::fabs(value));
                }
                frequencyX *= 2;
                frequencyY *= 2;
                amplitude /= 2;
                if (stitching) {
                    octaveStitch.width *= 2;
                    octaveStitch.wrapX = 2 * octaveStitch.wrapX - int32_t(kLatticeOffset);
                    octaveStitch.height *= 2;
                    octaveStitch.wrapY = 2 * octaveStitch.wrapY - int32_t(kLatticeOffset);
                }
            }
            int32_t values[4];
            for (int32_t k = 0; k < channelCount; ++k)
                values[k] = fractalNoise ? nearest(sums[k] + 255) >> 1 : nearest(sums[k]);
            uint32_t alpha = 255;
            if (channelCount > 0 && channels[channelCount - 1] == kAlpha)
                alpha = uint32_t(std::clamp(values[channelCount - 1], 0, 255));
            uint32_t word = alpha << 24;
            for (int32_t k = 0; k < channelCount; ++k) {
                if (channels[k] == kAlpha)
                    continue;
                const uint32_t value = uint32_t(std::clamp(values[k], 0, int32_t(alpha)));
                if (channels[k] & kRed)
                    word |= value << 16;
                if (channels[k] & kGreen)
                    word |= value << 8;
                if (channels[k] & kBlue)
                    word |= value;
            }
            row[x] = word;
        }
    }
    return true;
}

uint32_t SBitmapCore::pixelDissolve(BitmapHost* player, render::Canvas* sourceCanvas, const render::SRECT& sourceRect,
                                    render::Canvas* destCanvas, render::SPOINT destPoint, uint32_t seed,
                                    uint32_t numPixels, uint32_t fillColor)
{
    render::SRECT from = sourceRect;
    render::SRECT to = rectAtPoint(destPoint, sourceRect);
    if (!sourceCanvas || !clipCopyRects(sourceCanvas->width(), sourceCanvas->height(), destCanvas, from, to))
        return seed;
    const int32_t destFormat = destCanvas->format();
    if (destFormat != render::kFormat32 && destFormat != render::kFormat32Alpha)
        return seed;
    if (destFormat == render::kFormat32)
        fillColor |= 0xff000000u;
    const bool sameCanvas = sourceCanvas == destCanvas;
    std::unique_ptr<render::Canvas> scratch;
    render::Canvas* reading = sourceCanvas;
    if (!sameCanvas && sourceCanvas->format() != destFormat) {
        scratch.reset(player->createBitmapCanvas(destCanvas->view(), from.xmax - from.xmin, from.ymax - from.ymin,
                                                 destFormat, kScratchCanvas));
        if (!scratch || !scratch->hasPixels())
            return seed;
        copyCanvasRect(sourceCanvas, from, scratch.get(), render::SPOINT{0, 0}, true);
        from = render::SRECT{0, from.xmax - from.xmin, 0, from.ymax - from.ymin};
        reading = scratch.get();
    }
    const int32_t w = to.xmax - to.xmin;
    const int32_t h = to.ymax - to.ymin;
    const int32_t bx = std::bit_width(uint32_t(w - 1));
    const int32_t by = std::bit_width(uint32_t(h - 1));
    if (bx == 0 || by == 0 || !reading->hasPixels())
        return seed;
    if (!reading->lock(nullptr))
        return seed;
    if (!destCanvas->lock(nullptr)) {
        reading->unlock(false);
        return seed;
    }
    int32_t sourceStride = 0, destStride = 0;
    const uint8_t* sourceTop = reading->rowAddress(from, &sourceStride);
    uint8_t* destTop = destCanvas->rowAddress(to, &destStride);
    const auto write = [&](uint32_t px, uint32_t py) {
        uint32_t* d = reinterpret_cast<uint32_t*>(destTop + intptr_t(py) * destStride) + px;
        *d = sameCanvas ? fillColor : reinterpret_cast<const uint32_t*>(sourceTop + intptr_t(py) * sourceStride)[px];
    };
    write(0, 0);
    const int32_t n = bx + by;
    const uint32_t mask = kDissolveMasks[n];
    uint32_t reg = seed ? seed : mask;
    // Past w x h - 1 pixels every position has been written: one period of the register
    // ends the walk.
    const uint64_t period = (uint64_t(1) << n) - 1;
    const uint32_t columnMask = (uint32_t(1) << bx) - 1;
    uint32_t written = 0;
    for (uint64_t step = 0; written < numPixels && step < period; ++step) {
        const uint32_t px = reg & columnMask;
        const uint32_t py = reg >> bx;
        if (px < uint32_t(w) && py < uint32_t(h)) {
            write(px, py);
            ++written;
        }
        reg = reg & 1 ? mask ^ (reg >> 1) : reg >> 1;
    }
    destCanvas->unlock(true);
    reading->unlock(false);
    return reg;
}

} // namespace vello
