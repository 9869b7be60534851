// The shadow family: settings and their records, bounds, the run and the band kernel
// (mask, byte blur, bilinear offset sampling, colour, composition).
#include "player/bitmaps/DropShadowFilter.h"

#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/FilterArguments.h"
#include "player/bitmaps/FilterFields_p.h"
#include "player/bitmaps/PixelSource.h"
#include "player/bitmaps/SBitmapCore.h"

#include "player/objects/ScriptObject.h"
#include "render/software/BoxBlur.h"
#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "render/software/PixelSpans.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace vello {

namespace {

constexpr double kNoBlur = 1.00001;
// A quarter turn to nine decimals: the angle 0 points along x.
constexpr double kQuarterTurn = 1.57079632;
// Offsets are kept within the huge rectangle's range, so that no rectangle arithmetic
// overflows; a shadow that far away lies outside every canvas.
constexpr double kMaxOffset = 4194303.0;
// The effect colours of the mask values -255..255.
constexpr int32_t kEffectLevels = 511;

uint32_t premultiply(uint32_t argb)
{
    return render::scaleArgb(argb | 0xff000000u, argb >> 24);
}

int32_t alphaOf(uint32_t argb)
{
    return int32_t(argb >> 24);
}

// e over s, each channel e + (s x (256 - alpha of e) >> 8).
uint32_t over(uint32_t effect, uint32_t s)
{
    const uint32_t k = 256 - (effect >> 24);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= ((effect >> shift & 0xff) + ((s >> shift & 0xff) * k >> 8)) << shift;
    return out;
}

int32_t spreadOf(double scaled, int32_t quality)
{
    return int32_t(std::lrint((1.0 + double(passSpreadFactor(quality)) * (scaled > 1.0 ? scaled : 1.0)) * 0.5));
}

// The whole part (toward zero, less 256) and the fraction in 1/256 of 65,536 + 256 x v.
void splitOffset(double v, int32_t* whole, int32_t* fraction)
{
    const long p = std::lrint(65536.0 + 256.0 * v);
    *whole = int32_t(p / 256) - 256;
    const long rest = (p - 256L * *whole - 65536L) % 256;
    *fraction = int32_t(rest < 0 ? rest + 256 : rest);
}

} // namespace

// ---- Settings ------------------------------------------------------------------------

DropShadowFilter::DropShadowFilter() = default;

DropShadowFilter::DropShadowFilter(SParser& parser)
{
    m_color = detail::readRgba(parser);
    readRecordTail(parser, true, 5);
}

DropShadowFilter::DropShadowFilter(const FilterArguments& arguments)
{
    takeOffset(arguments, 0);
    takeColour(arguments, 2, m_color);
    takeBlur(arguments, 4);
    if (arguments.has(8))
        m_inner = arguments.boolean(8);
    if (arguments.has(9))
        m_knockout = arguments.boolean(9);
    if (arguments.has(10))
        m_compositeSource = !arguments.boolean(10);
}

void DropShadowFilter::takeOffset(const FilterArguments& arguments, int32_t first)
{
    if (arguments.has(first))
        m_distance = arguments.number(first);
    if (arguments.has(first + 1))
        m_angle = arguments.angle(first + 1);
}

void DropShadowFilter::takeColour(const FilterArguments& arguments, int32_t first, uint32_t& colour)
{
    if (arguments.has(first))
        colour = arguments.colour(first, colour);
    if (arguments.has(first + 1))
        colour = arguments.alpha(first + 1, colour);
}

void DropShadowFilter::takeBlur(const FilterArguments& arguments, int32_t first)
{
    if (arguments.has(first))
        m_blurX = arguments.blur(first);
    if (arguments.has(first + 1))
        m_blurY = arguments.blur(first + 1);
    if (arguments.has(first + 2))
        m_strength = arguments.strength(first + 2);
    if (arguments.has(first + 3))
        m_quality = arguments.quality(first + 3);
}

void DropShadowFilter::takeTypeAndKnockout(const FilterArguments& arguments, int32_t first)
{
    // "inner", "outer", anything else full.
    if (arguments.has(first)) {
        const bool inner = arguments.textIs(first, "inner", false);
        m_inner = inner;
        m_full = !inner && !arguments.textIs(first, "outer", false);
    }
    if (arguments.has(first + 1))
        m_knockout = arguments.boolean(first + 1);
}

DropShadowFilter::~DropShadowFilter()
{
    m_color = 0;
    m_shadowColor = 0;
    m_blurX = 0.0;
    m_blurY = 0.0;
    m_quality = 0;
    m_strength = 0;
    m_angle = 0.0;
    m_distance = 0.0;
    m_inner = m_knockout = m_compositeSource = m_bevel = m_full = false;
}

void DropShadowFilter::readRecordTail(SParser& parser, bool withOffset, int passBits)
{
    m_blurX = detail::readUFixed16(parser);
    m_blurY = detail::readUFixed16(parser);
    if (withOffset) {
        m_angle = detail::readSFixed16(parser);
        m_distance = detail::readSFixed16(parser);
    } else {
        m_angle = 0.0;
        m_distance = 0.0;
    }
    m_strength = detail::readFixed8(parser);
    const uint8_t flags = detail::readFilterByte(parser);
    m_inner = flags & 0x80;
    m_knockout = flags & 0x40;
    m_compositeSource = flags & 0x20;
    if (passBits == 4)
        m_full = flags & 0x10;
    m_quality = flags & ((1 << passBits) - 1);
}

void DropShadowFilter::copySettingsTo(DropShadowFilter& other) const
{
    other.m_color = m_color;
    other.m_shadowColor = m_shadowColor;
    other.m_blurX = m_blurX;
    other.m_blurY = m_blurY;
    other.m_quality = m_quality;
    other.m_strength = m_strength;
    other.m_angle = m_angle;
    other.m_distance = m_distance;
    other.m_inner = m_inner;
    other.m_knockout = m_knockout;
    other.m_compositeSource = m_compositeSource;
    other.m_bevel = m_bevel;
    other.m_full = m_full;
}

bool DropShadowFilter::settingsEqual(const DropShadowFilter& other) const
{
    return m_color == other.m_color && m_shadowColor == other.m_shadowColor && m_blurX == other.m_blurX
        && m_blurY == other.m_blurY && m_quality == other.m_quality && m_strength == other.m_strength
        && m_angle == other.m_angle && m_distance == other.m_distance && m_inner == other.m_inner
        && m_knockout == other.m_knockout && m_compositeSource == other.m_compositeSource
        && m_bevel == other.m_bevel && m_full == other.m_full;
}

SurfaceFilter* DropShadowFilter::clone() const
{
    auto* copy = new DropShadowFilter();
    copySettingsTo(*copy);
    return copy;
}

bool DropShadowFilter::isEqual(const SurfaceFilter& other) const
{
    return other.getType() == getType() && settingsEqual(static_cast<const DropShadowFilter&>(other));
}

GlowFilter::GlowFilter()
{
    m_color = 0xffff0000u;
    m_blurX = 6.0;
    m_blurY = 6.0;
    m_strength = 512;
    m_angle = 0.0;
    m_distance = 0.0;
}

GlowFilter::GlowFilter(SParser& parser)
{
    m_color = detail::readRgba(parser);
    readRecordTail(parser, false, 5);
}

GlowFilter::GlowFilter(const FilterArguments& arguments)
    : GlowFilter()
{
    takeColour(arguments, 0, m_color);
    takeBlur(arguments, 2);
    if (arguments.has(6))
        m_inner = arguments.boolean(6);
    if (arguments.has(7))
        m_knockout = arguments.boolean(7);
}

SurfaceFilter* GlowFilter::clone() const
{
    auto* copy = new GlowFilter();
    copySettingsTo(*copy);
    return copy;
}

BevelFilter::BevelFilter()
{
    m_color = 0xffffffffu;
    m_inner = true;
    m_bevel = true;
}

BevelFilter::BevelFilter(SParser& parser)
    : BevelFilter()
{
    m_color = detail::readRgba(parser);
    m_shadowColor = detail::readRgba(parser);
    readRecordTail(parser, true, 4);
}

BevelFilter::BevelFilter(const FilterArguments& arguments)
    : BevelFilter()
{
    takeOffset(arguments, 0);
    takeColour(arguments, 2, m_color);
    takeColour(arguments, 4, m_shadowColor);
    takeBlur(arguments, 6);
    takeTypeAndKnockout(arguments, 10);
}

SurfaceFilter* BevelFilter::clone() const
{
    auto* copy = new BevelFilter();
    copySettingsTo(*copy);
    return copy;
}

GradientGlowAndBevelFilter::GradientGlowAndBevelFilter(bool bevel)
{
    m_inner = true;
    m_bevel = bevel;
}

GradientGlowAndBevelFilter::GradientGlowAndBevelFilter(SParser& parser, bool bevel)
    : GradientGlowAndBevelFilter(bevel)
{
    const int32_t count = detail::readFilterByte(parser);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t colour = detail::readRgba(parser);
        if (i < kMaxStops)
            m_gradientColors[i] = colour;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t ratio = detail::readFilterByte(parser);
        if (i < kMaxStops)
            m_ratios[i] = ratio;
    }
    m_colorCount = uint8_t(std::min(count, kMaxStops));
    buildRamp();
    readRecordTail(parser, true, 4);
}

GradientGlowAndBevelFilter::GradientGlowAndBevelFilter(const FilterArguments& arguments, bool bevel)
    : GradientGlowAndBevelFilter(bevel)
{
    takeOffset(arguments, 0);
    if (arguments.count > 0 && arguments.player) {
        m_colorCount = 0;
        if (ScriptObject* colours = arguments.has(2) ? arguments.object(2) : nullptr) {
            m_colorCount = uint8_t(std::min<uint32_t>(colours->getLength(), kMaxStops));
            for (int32_t i = 0; i < m_colorCount; ++i) {
                ScriptAtom element;
                colours->getElementAt(i, element);
                const FilterArguments one{arguments.player, 1, &element};
                m_gradientColors[i] = one.colour(0, 0);
            }
        }
        if (ScriptObject* alphas = arguments.has(3) ? arguments.object(3) : nullptr) {
            const uint32_t length = alphas->getLength();
            for (int32_t i = 0; i < m_colorCount; ++i) {
                uint32_t alpha = 255;
                if (uint32_t(i) < length) {
                    ScriptAtom element;
                    alphas->getElementAt(i, element);
                    const FilterArguments one{arguments.player, 1, &element};
                    alpha = uint32_t(clampNumber(one.number(0) * 255.0 + 0.5, 0.0, 255.0));
                }
                m_gradientColors[i] = (m_gradientColors[i] & 0x00ffffffu) | alpha << 24;
            }
        }
        if (ScriptObject* ratios = arguments.has(4) ? arguments.object(4) : nullptr) {
            m_colorCount = uint8_t(std::min<uint32_t>(m_colorCount, ratios->getLength()));
            for (int32_t i = 0; i < m_colorCount; ++i) {
                ScriptAtom element;
                ratios->getElementAt(i, element);
                const FilterArguments one{arguments.player, 1, &element};
                m_ratios[i] = uint8_t(std::clamp(one.integer(0), 0, 255));
            }
        }
        buildRamp();
    }
    takeBlur(arguments, 5);
    takeTypeAndKnockout(arguments, 9);
}

GradientGlowAndBevelFilter::~GradientGlowAndBevelFilter()
{
    m_colorCount = 0;
    std::memset(m_ratios, 0, sizeof m_ratios);
    std::memset(m_gradientColors, 0, sizeof m_gradientColors);
    std::memset(m_ramp, 0, sizeof m_ramp);
}

void GradientGlowAndBevelFilter::buildRamp()
{
    render::GradientStops stops;
    stops.count = m_colorCount;
    std::copy_n(m_ratios, m_colorCount, stops.ratios);
    std::copy_n(m_gradientColors, m_colorCount, stops.colours);
    render::buildGradientRamp(m_ramp, stops, 0);
}

void GradientGlowAndBevelFilter::assign(const GradientGlowAndBevelFilter& other)
{
    DropShadowFilter::assign(other);
    m_colorCount = other.m_colorCount;
    std::copy_n(other.m_ratios, kMaxStops, m_ratios);
    std::copy_n(other.m_gradientColors, kMaxStops, m_gradientColors);
    std::copy_n(other.m_ramp, render::kGradientRampSize, m_ramp);
}

SurfaceFilter* GradientGlowAndBevelFilter::clone() const
{
    auto* copy = new GradientGlowAndBevelFilter(m_bevel);
    copy->assign(*this);
    return copy;
}

bool GradientGlowAndBevelFilter::isEqual(const SurfaceFilter& other) const
{
    if (!DropShadowFilter::isEqual(other))
        return false;
    const auto& gradient = static_cast<const GradientGlowAndBevelFilter&>(other);
    return m_colorCount == gradient.m_colorCount && std::equal(m_ratios, m_ratios + m_colorCount, gradient.m_ratios)
        && std::equal(m_gradientColors, m_gradientColors + m_colorCount, gradient.m_gradientColors);
}

// ---- Geometry and bounds ---------------------------------------------------------------

DropShadowFilter::Geometry DropShadowFilter::geometry(const FilterScale& scale) const
{
    Geometry g;
    g.bx = 1.0 + (m_blurX - 1.0) * scale.x;
    g.by = 1.0 + (m_blurY - 1.0) * scale.y;
    g.spreadX = spreadOf(g.bx, m_quality);
    g.spreadY = spreadOf(g.by, m_quality);
    const double angle = std::isnan(m_angle) ? 0.0 : m_angle;
    const double distance = std::isnan(m_distance) ? 0.0 : m_distance;
    const double a = angle + kQuarterTurn;
    const double x = distance * std::sin(a) * scale.x;
    const double y = distance * std::cos(a) * scale.y;
    const double length = std::sqrt(x * x + y * y);
    const double t = std::atan2(x, y);
    const double along = std::isfinite(length) ? length : 0.0;
    splitOffset(std::clamp(along * std::sin(t), -kMaxOffset, kMaxOffset), &g.dx, &g.fx);
    splitOffset(std::clamp(-along * std::cos(t), -kMaxOffset, kMaxOffset), &g.dy, &g.fy);
    g.w10 = g.fy * (256 - g.fx) / 256;
    g.w01 = g.fx * (256 - g.fy) / 256;
    g.w00 = (256 - g.fx) * (256 - g.fy) / 256;
    g.w11 = 256 - g.w10 - g.w01 - g.w00;
    return g;
}

void DropShadowFilter::computeBounds(const render::SRECT& sourceBounds, const render::SRECT& input,
                                     render::SRECT* output, int32_t unit, const FilterScale& scale) const
{
    *output = input;
    if (render::rectIsEmpty(input))
        return;
    const Geometry g = geometry(scale);
    const int32_t a = unit * g.dx;
    const int32_t b = unit * g.dy;
    const int32_t sx = unit * g.spreadX;
    const int32_t sy = unit * g.spreadY;
    if (m_bevel) {
        output->xmin -= sx + std::abs(a);
        output->xmax += sx + std::abs(a);
        output->ymin -= sy + std::abs(b);
        output->ymax += sy + std::abs(b);
    } else {
        output->xmin += std::min(a - sx, 0);
        output->xmax += std::max(a + sx, 0);
        output->ymin += std::min(b - sy, 0);
        output->ymax += std::max(b + sy, 0);
    }
    if (m_inner)
        render::rectIntersect(*output, sourceBounds, output);
}

// ---- The run -----------------------------------------------------------------------------

bool DropShadowFilter::apply(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect,
                             render::Canvas* dest, const render::SRECT& destRect, const render::SRECT& clip,
                             const FilterScale& scale)
{
    (void)sourceRect;
    if (!source || !dest || dest->format() != render::kFormat32Alpha)
        return false;
    // Bands read source rows around their own while others write theirs: within one
    // canvas every read comes from a copy.
    std::unique_ptr<render::Canvas> scratch;
    if (source == dest) {
        if (!player)
            return false;
        scratch.reset(player->createBitmapCanvas(dest->view(), dest->width(), dest->height(),
                                                 render::kFormat32Alpha, SBitmapCore::kScratchCanvas));
        if (!scratch || !scratch->hasPixels())
            return false;
        copyCanvasRect(dest, render::SRECT{0, dest->width(), 0, dest->height()}, scratch.get(), render::SPOINT{0, 0}, true);
        source = scratch.get();
    }
    int32_t gx = 0;
    int32_t gy = 0;
    if (!m_inner) {
        render::SRECT grown;
        computeBounds(render::SRECT{0, 100, 0, 100}, render::SRECT{0, 100, 0, 100}, &grown, 1, scale);
        gx = -grown.xmin;
        gy = -grown.ymin;
    }
    render::SRECT moved = destRect;
    render::rectOffset(gx, gy, &moved);
    render::SRECT to;
    render::rectIntersect(moved, render::SRECT{0, dest->width(), 0, dest->height()}, &to);
    if (!rectHasArea(to))
        return true;
    // The source side: the destination rectangle in the source's space, clipped alike.
    const render::SRECT from{to.xmin - gx, to.xmax - gx, to.ymin - gy, to.ymax - gy};
    if (!source->lock(nullptr))
        return false;
    if (!dest->lock(&to)) {
        source->unlock(false);
        return false;
    }
    const bool result = applyInBands(player, source, from, dest, to, clip, scale, &from);
    dest->unlock(true);
    source->unlock(false);
    return result;
}

bool DropShadowFilter::applyBand(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect,
                                 render::Canvas* dest, const render::SRECT& destRect, const render::SRECT& clip,
                                 const FilterScale& scale, int32_t, const render::SRECT* extra)
{
    if (!source || !dest || dest->format() != render::kFormat32Alpha || !rectHasArea(destRect))
        return false;
    const render::SRECT band = extra ? *extra : sourceRect;
    const int32_t width = destRect.xmax - destRect.xmin;
    const int32_t height = destRect.ymax - destRect.ymin;
    const bool invert = m_inner && !m_bevel;
    const Geometry g = geometry(scale);

    // Every pixel of the band is written below, inner and full compositions reading the
    // source where it lies under the band: no copy of it into the band comes first.

    // The mask: the band's source area around the offset and the blur's reach.
    const int32_t marginX = g.spreadX + 1;
    int32_t marginY = g.spreadY + 1;
    render::SRECT maskRect;
    if (m_bevel) {
        maskRect = render::SRECT{band.xmin - std::abs(g.dx) - marginX, band.xmin + width + std::abs(g.dx) + marginX + 1,
                                 band.ymin - std::abs(g.dy) - marginY, band.ymin + height + std::abs(g.dy) + marginY + 1};
    } else {
        maskRect = render::SRECT{band.xmin - g.dx - marginX, band.xmin + width - g.dx + marginX + 1,
                                 band.ymin - g.dy - marginY, band.ymin + height - g.dy + marginY + 1};
    }
    // A band lower than its blur would limit the blur to half its height.
    const int32_t half = (maskRect.ymax - maskRect.ymin) >> 1;
    if (g.by > half) {
        const int32_t more = int32_t(std::lrint(g.by - half));
        maskRect.ymin -= more;
        maskRect.ymax += more;
    }
    const int32_t maskWidth = maskRect.xmax - maskRect.xmin;
    const int32_t maskHeight = maskRect.ymax - maskRect.ymin;
    const bool allowed = player ? player->scratchSizeAllowed(maskWidth, maskHeight)
                                : maskWidth > 0 && maskHeight > 0
                                      && int64_t(maskWidth) * maskHeight <= BitmapHost::kMaxScratchBytes;
    if (!allowed)
        return false;
    const size_t maskBytes = size_t(maskWidth) * size_t(maskHeight);
    Gelmo::SystemBlock<uint8_t> mask(static_cast<uint8_t*>(Gelmo::systemAlloc(maskBytes, Gelmo::AllocFlags::CanFail)));
    if (!mask)
        return false;
    std::memset(mask.get(), invert ? 255 : 0, maskBytes);

    // The source alpha where the source is valid.
    render::SRECT valid;
    render::rectIntersect(clip, render::SRECT{0, source->width(), 0, source->height()}, &valid);
    render::SRECT covered;
    render::rectIntersect(maskRect, valid, &covered);
    int32_t sourceStride = 0;
    const uint8_t* sourceTop = source->rowAddress(render::SRECT{0, 0, 0, 0}, &sourceStride);
    const bool opaqueSource = source->format() != render::kFormat32Alpha;
    if (rectHasArea(covered) && sourceTop) {
        for (int32_t y = covered.ymin; y < covered.ymax; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(sourceTop + intptr_t(y) * sourceStride);
            uint8_t* out = mask.get() + size_t(y - maskRect.ymin) * size_t(maskWidth);
            for (int32_t x = covered.xmin; x < covered.xmax; ++x) {
                const uint32_t a = opaqueSource ? 255 : row[x] >> 24;
                out[x - maskRect.xmin] = uint8_t(invert ? 255 - a : a);
            }
        }
    }
    if (g.bx > kNoBlur || g.by > kNoBlur) {
        Gelmo::SystemBlock<uint8_t> transposed(
            static_cast<uint8_t*>(Gelmo::systemAlloc(maskBytes, Gelmo::AllocFlags::CanFail)));
        if (!transposed)
            return false;
        using Masks = render::ByteLanes;
        if (!render::blurPassesScalar<Masks>(mask.get(), maskWidth, transposed.get(), maskHeight, maskWidth,
                                             maskHeight, g.bx > 1.0 ? g.bx : 1.0, m_quality)
            || !render::blurPassesScalar<Masks>(transposed.get(), maskHeight, mask.get(), maskWidth, maskHeight,
                                                maskWidth, g.by > 1.0 ? g.by : 1.0, m_quality))
            return false;
    }

    // The effect colour of every mask value.
    uint32_t levels[kEffectLevels];
    const uint32_t colour = premultiply(m_color);
    const uint32_t shadowColour = premultiply(m_shadowColor);
    for (int32_t v = -255; v <= 255; ++v)
        levels[v + 255] = effectColour(v, colour, shadowColour);

    const uint8_t* m = mask.get();
    const auto sampleBehind = [&](int32_t px, int32_t py) {
        // The position moved back by the offset, and its neighbours up and to the left.
        const size_t at = size_t(py - g.dy - maskRect.ymin) * size_t(maskWidth) + size_t(px - g.dx - maskRect.xmin);
        return int32_t(m[at] * g.w00 + m[at - 1] * g.w01 + m[at - size_t(maskWidth)] * g.w10
                       + m[at - size_t(maskWidth) - 1] * g.w11) >> 8;
    };
    const auto sampleAhead = [&](int32_t px, int32_t py) {
        const size_t at = size_t(py + g.dy - maskRect.ymin) * size_t(maskWidth) + size_t(px + g.dx - maskRect.xmin);
        return int32_t(m[at] * g.w00 + m[at + 1] * g.w01 + m[at + size_t(maskWidth)] * g.w10
                       + m[at + size_t(maskWidth) + 1] * g.w11) >> 8;
    };
    int32_t destStride = 0;
    uint8_t* destRow = dest->rowAddress(destRect, &destStride);
    if (!destRow)
        return false;
    const bool outerKnockout = m_knockout && !m_inner;
    const bool innerAlone = m_inner && (m_knockout || !m_compositeSource);
    const bool innerOver = m_inner && !innerAlone;
    const bool fullOver = !m_inner && !m_knockout && m_full && m_compositeSource;
    for (int32_t row = 0; row < height; ++row, destRow += destStride) {
        const int32_t py = band.ymin + row;
        auto* out = reinterpret_cast<uint32_t*>(destRow);
        const bool rowValid = py >= valid.ymin && py < valid.ymax && sourceTop;
        const auto* sourceRow = rowValid ? reinterpret_cast<const uint32_t*>(sourceTop + intptr_t(py) * sourceStride)
                                         : nullptr;
        for (int32_t column = 0; column < width; ++column) {
            const int32_t px = band.xmin + column;
            const int32_t v = m_bevel ? sampleAhead(px, py) - sampleBehind(px, py) : sampleBehind(px, py);
            const uint32_t effect = levels[v + 255];
            const uint32_t s = sourceRow && px >= valid.xmin && px < valid.xmax ? sourceRow[px] : 0;
            uint32_t result = effect;
            if (outerKnockout) {
                result = render::scaleArgb(effect, 255 - uint32_t(alphaOf(s)));
            } else if (innerAlone) {
                result = render::scaleArgb(effect, uint32_t(alphaOf(s)));
            } else if (innerOver) {
                const int32_t a = alphaOf(s);
                if (a == 255)
                    result = over(effect, s);
                else
                    result = a == 0 ? 0 : render::scaleArgb(over(effect, render::unpremultiplyArgb(s) | 0xff000000u),
                                                            uint32_t(a));
            } else if (fullOver) {
                result = over(effect, s);
            }
            out[column] = result;
        }
    }
    if (!m_inner && !m_knockout && m_compositeSource && !m_full)
        copyCanvasRect(source, band, dest, render::SPOINT{destRect.xmin, destRect.ymin}, false);
    return true;
}

uint32_t DropShadowFilter::effectColour(int32_t v, uint32_t colour, uint32_t shadowColour) const
{
    if (m_bevel && v < 0)
        return render::scaleArgb(shadowColour, uint32_t(std::min(255, (m_strength * -v) >> 8)));
    return render::scaleArgb(colour, uint32_t(std::clamp((v * m_strength) >> 8, 0, 255)));
}

uint32_t GradientGlowAndBevelFilter::effectColour(int32_t v, uint32_t, uint32_t) const
{
    int32_t index = (m_strength * v) >> 8;
    if (m_bevel)
        index = (index + 256) / 2;
    return m_ramp[std::clamp(index, 0, 255)];
}

} // namespace vello
