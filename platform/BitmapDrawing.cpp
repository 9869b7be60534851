// The drawing operations of the bitmap context: rectangles and glyph outlines under the
// current transform, filled by FreeType's anti-aliased rasteriser, span by span, into the
// rows inside the clip.
#include "platform/BitmapContext.h"

#include "platform/FontFace_p.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {

namespace {

// 26.6 fixed point, FreeType's unit of outline coordinates.
FT_Pos toSubpixels(double value)
{
    return static_cast<FT_Pos>(std::lround(value * 64));
}

uint8_t blendChannel(uint8_t destination, uint32_t source, uint32_t weight)
{
    // `source` is the straight channel (0 to 255); `weight` the source's alpha times its
    // coverage, 0 to 65025. Source over, premultiplied, rounded.
    return static_cast<uint8_t>((source * weight + destination * (65025 - weight) + 32512) / 65025);
}

struct SpanTarget {
    uint8_t* pixels;
    uint32_t rowBytes;
    int32_t height;
    PixelLayout layout;
    int32_t left, bottom, right, top;
    // Premultiplied 8-bit channels of the fill and its alpha out of 255.
    uint8_t red, green, blue;
    uint32_t alpha;
    // The straight channels, 0 to 255.
    uint8_t straightRed, straightGreen, straightBlue;
};

void blendSpan(SpanTarget& target, int y, int x, int length, uint32_t weight)
{
    uint8_t* row = target.pixels + size_t(target.height - 1 - y) * target.rowBytes;
    if (target.layout == PixelLayout::Xrgb32) {
        // Bytes B, G, R, A, premultiplied.
        for (uint8_t* p = row + size_t(x) * 4; length-- > 0; p += 4) {
            if (weight == 65025) {
                p[0] = target.blue;
                p[1] = target.green;
                p[2] = target.red;
                p[3] = 255;
                continue;
            }
            p[0] = blendChannel(p[0], target.straightBlue, weight);
            p[1] = blendChannel(p[1], target.straightGreen, weight);
            p[2] = blendChannel(p[2], target.straightRed, weight);
            p[3] = blendChannel(p[3], 255, weight);
        }
        return;
    }
    // 16-bit little-endian x1r5g5b5; the top bit stays as it is.
    for (uint8_t* p = row + size_t(x) * 2; length-- > 0; p += 2) {
        const uint32_t pixel = p[0] | uint32_t(p[1]) << 8;
        const auto expand = [](uint32_t five) { return static_cast<uint8_t>(five << 3 | five >> 2); };
        const uint8_t r = blendChannel(expand(pixel >> 10 & 31), target.straightRed, weight);
        const uint8_t g = blendChannel(expand(pixel >> 5 & 31), target.straightGreen, weight);
        const uint8_t b = blendChannel(expand(pixel & 31), target.straightBlue, weight);
        const uint32_t out = (pixel & 0x8000) | uint32_t(r >> 3) << 10 | uint32_t(g >> 3) << 5 | uint32_t(b >> 3);
        p[0] = static_cast<uint8_t>(out);
        p[1] = static_cast<uint8_t>(out >> 8);
    }
}

void spanCallback(int y, int count, const FT_Span* spans, void* user)
{
    auto& target = *static_cast<SpanTarget*>(user);
    if (y < target.bottom || y >= target.top)
        return;
    for (int i = 0; i < count; ++i) {
        const int from = std::max<int>(spans[i].x, target.left);
        const int to = std::min<int>(spans[i].x + spans[i].len, target.right);
        if (from < to && spans[i].coverage != 0)
            blendSpan(target, y, from, to - from, target.alpha * spans[i].coverage);
    }
}

} // namespace

void BitmapContext::saveState()
{
    m_savedStates.push_back(m_state);
}

void BitmapContext::restoreState()
{
    if (m_savedStates.empty())
        return;
    m_state = std::move(m_savedStates.back());
    m_savedStates.pop_back();
}

void BitmapContext::concatTransform(const AffineTransform& transform)
{
    m_state.transform = transform.concat(m_state.transform);
}

void BitmapContext::clipToRect(const Rect& rect)
{
    const AffineTransform& t = m_state.transform;
    const Point corners[4] = {t.apply({rect.minX(), rect.minY()}), t.apply({rect.maxX(), rect.minY()}),
                              t.apply({rect.minX(), rect.maxY()}), t.apply({rect.maxX(), rect.maxY()})};
    double left = corners[0].x, right = left, bottom = corners[0].y, top = bottom;
    for (const Point& p : corners) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        bottom = std::min(bottom, p.y);
        top = std::max(top, p.y);
    }
    // A pixel is inside when its centre is; the bounds stay within the rows.
    const auto pixel = [](double edge, int32_t limit) {
        return static_cast<int32_t>(std::clamp(std::round(edge), 0.0, double(limit)));
    };
    m_state.clipLeft = std::max(m_state.clipLeft, pixel(left, int32_t(m_width)));
    m_state.clipRight = std::min(m_state.clipRight, pixel(right, int32_t(m_width)));
    m_state.clipBottom = std::max(m_state.clipBottom, pixel(bottom, int32_t(m_height)));
    m_state.clipTop = std::min(m_state.clipTop, pixel(top, int32_t(m_height)));
}

Rect BitmapContext::clipBounds() const
{
    if (m_state.clipLeft >= m_state.clipRight || m_state.clipBottom >= m_state.clipTop)
        return {};
    return makeRect(m_state.clipLeft, m_state.clipBottom, m_state.clipRight - m_state.clipLeft,
                    m_state.clipTop - m_state.clipBottom);
}

namespace {

// Fills `outline` (26.6 device coordinates, y-up) with the context's colour inside its clip.
void fillOutline(FT_Outline* outline, SpanTarget& target)
{
    if (target.left >= target.right || target.bottom >= target.top || target.alpha == 0)
        return;
    FT_Raster_Params params{};
    params.source = outline;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = spanCallback;
    params.user = &target;
    params.clip_box = FT_BBox{target.left, target.bottom, target.right, target.top};
    FT_Outline_Render(freeTypeLibrary(), outline, &params);
}

SpanTarget spanTarget(uint8_t* pixels, uint32_t rowBytes, uint32_t height, PixelLayout layout, int32_t left,
                      int32_t bottom, int32_t right, int32_t top, const BitmapContext::Color& fill)
{
    const auto channel = [](double value) {
        return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
    };
    BitmapContext::Color color{std::clamp(fill.red, 0.0, 1.0), std::clamp(fill.green, 0.0, 1.0),
                               std::clamp(fill.blue, 0.0, 1.0), std::clamp(fill.alpha, 0.0, 1.0)};
    return SpanTarget{pixels,
                      rowBytes,
                      int32_t(height),
                      layout,
                      left,
                      bottom,
                      right,
                      top,
                      channel(color.red * color.alpha),
                      channel(color.green * color.alpha),
                      channel(color.blue * color.alpha),
                      channel(color.alpha),
                      channel(color.red),
                      channel(color.green),
                      channel(color.blue)};
}

} // namespace

void BitmapContext::fillRect(const Rect& rect)
{
    const AffineTransform& t = m_state.transform;
    const Point corners[4] = {t.apply({rect.minX(), rect.minY()}), t.apply({rect.maxX(), rect.minY()}),
                              t.apply({rect.maxX(), rect.maxY()}), t.apply({rect.minX(), rect.maxY()})};
    FT_Vector points[4];
    char tags[4];
    for (int i = 0; i < 4; ++i) {
        points[i] = FT_Vector{toSubpixels(corners[i].x), toSubpixels(corners[i].y)};
        tags[i] = FT_CURVE_TAG_ON;
    }
    short contourEnd = 3;
    FT_Outline outline{};
    outline.n_contours = 1;
    outline.n_points = 4;
    outline.points = points;
    outline.tags = tags;
    outline.contours = &contourEnd;
    SpanTarget target = spanTarget(m_pixels, m_rowBytes, m_height, m_layout, m_state.clipLeft, m_state.clipBottom,
                                   m_state.clipRight, m_state.clipTop, m_state.fill);
    fillOutline(&outline, target);
}

void BitmapContext::showGlyph(uint16_t glyph, Point at)
{
    const FontFace* face = m_state.font ? m_state.font->face() : nullptr;
    if (!face || face->face->units_per_EM == 0)
        return;
    const GlyphOutline* const kept = face->outline(glyph);
    if (!kept)
        return;
    // Font units to user space, then the transform, in 26.6, in one pass over the points.
    const double scale = m_state.fontSize / face->face->units_per_EM * 64;
    const AffineTransform& t = m_state.transform;
    const double xx = t.a * scale, xy = t.c * scale, yx = t.b * scale, yy = t.d * scale;
    const Point origin = t.apply(at);
    const double ox = origin.x * 64, oy = origin.y * 64;
    thread_local std::vector<FT_Vector> points;
    points.resize(kept->points.size());
    const auto round = [](double v) { return static_cast<FT_Pos>(v >= 0 ? v + 0.5 : v - 0.5); };
    for (size_t i = 0; i < points.size(); ++i) {
        const double x = double(kept->points[i].x);
        const double y = double(kept->points[i].y);
        points[i] = FT_Vector{round(xx * x + xy * y + ox), round(yx * x + yy * y + oy)};
    }
    FT_Outline outline{};
    outline.n_contours = static_cast<short>(kept->contours.size());
    outline.n_points = static_cast<short>(points.size());
    outline.points = points.data();
    // The rasteriser only reads the tags and contour ends.
    outline.tags = const_cast<char*>(kept->tags.data());
    outline.contours = const_cast<short*>(kept->contours.data());
    outline.flags = kept->flags;
    SpanTarget target = spanTarget(m_pixels, m_rowBytes, m_height, m_layout, m_state.clipLeft, m_state.clipBottom,
                                   m_state.clipRight, m_state.clipTop, m_state.fill);
    fillOutline(&outline, target);
}

void BitmapContext::showGlyphsWithAdvances(const uint16_t* glyphs, const Size* advances, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        showGlyph(glyphs[i], m_textPosition);
        m_textPosition.x += advances[i].width + m_state.characterSpacing;
        m_textPosition.y += advances[i].height;
    }
}

void BitmapContext::showGlyphsAtPositions(const uint16_t* glyphs, const Point* positions, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        showGlyph(glyphs[i], positions[i]);
}

} // namespace platform
