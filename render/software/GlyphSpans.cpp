#include "render/software/GlyphSpans.h"

#include "render/software/PixelFormats.h"
#include "render/software/RRaster.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace render {

namespace {

#include "CoverageTables.inc"

// ---- Row collection ----------------------------------------------------------------

bool isCached(DensityGlyph& glyph)
{
    return std::atomic_ref<uint8_t>(glyph.cached).load(std::memory_order_acquire) != 0;
}

bool activeBefore(const RDensityInfo::ActiveGlyph& a, const RDensityInfo::ActiveGlyph& b)
{
    return a.left != b.left ? a.left < b.left : a.right < b.right;
}

// ---- Compositing -----------------------------------------------------------------------

// One lane of the glyph colour (channel `colour`, alpha `alpha`) over lane `lane`,
// weighted by `coverage`.
inline uint16_t coverLane(int32_t lane, int32_t colour, int32_t alpha, int32_t coverage)
{
    return uint16_t(lane + ((coverage * (colour - (lane * alpha >> 8))) >> 8));
}

// One colour lane blended in the linear space over an opaque pixel.
inline uint16_t linearLane(int32_t lane, int32_t colour, int32_t alpha, int32_t coverage)
{
    const int32_t over = alpha < 255 ? (colour + (lane * (256 - alpha) >> 8)) & 0xff : colour;
    const int32_t below = kGammaDecode[lane];
    return kGammaEncode[below + ((coverage * (kGammaDecode[over] - below)) >> 8)];
}

struct GlyphColour {
    int32_t b, g, r, a;
    bool gamma;
    const uint8_t* curve;
};

GlyphColour colourOf(const DensityGlyph& glyph)
{
    const uint32_t c = glyph.colour;
    const int32_t luminanceClass = std::clamp<int32_t>(glyph.luminanceClass, 1, 7);
    return {int32_t(c & 0xff),   int32_t(c >> 8 & 0xff),   int32_t(c >> 16 & 0xff),
            int32_t(c >> 24),    glyph.gammaMode != 0,      kLuminanceCurves[luminanceClass - 1]};
}

// Grey coverage `coverage` (not 0) of one glyph over one pixel.
inline void coverGrey(RPixel& pixel, const GlyphColour& colour, int32_t coverage)
{
    if (colour.gamma && pixel.a == 255) {
        pixel.b = linearLane(pixel.b, colour.b, colour.a, coverage);
        pixel.g = linearLane(pixel.g, colour.g, colour.a, coverage);
        pixel.r = linearLane(pixel.r, colour.r, colour.a, coverage);
        return;
    }
    if (colour.gamma)
        coverage = colour.curve[coverage];
    pixel.b = coverLane(pixel.b, colour.b, colour.a, coverage);
    pixel.g = coverLane(pixel.g, colour.g, colour.a, coverage);
    pixel.r = coverLane(pixel.r, colour.r, colour.a, coverage);
    pixel.a = coverLane(pixel.a, colour.a, colour.a, coverage);
}

// A row of grey coverage of a glyph without gamma mode over `count` pixels.
#if defined(__SSE2__)
void coverGreyRow(RPixel* pixels, const uint8_t* coverage, int32_t count, const GlyphColour& colour)
{
    // Per pixel, the four lanes at once: the glyph's lanes C and the pixel's L x A >> 8
    // interleaved, so that one multiply-add of (c, -c) pairs gives c (C - (L A >> 8)).
    const __m128i lanes = _mm_setr_epi16(int16_t(colour.b), int16_t(colour.g), int16_t(colour.r),
                                         int16_t(colour.a), 0, 0, 0, 0);
    const __m128i alpha = _mm_set1_epi16(int16_t(colour.a));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t c = coverage[i];
        if (!c)
            continue;
        RPixel& pixel = pixels[i];
        const __m128i below = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pixel));
        const __m128i scaled = _mm_srli_epi16(_mm_mullo_epi16(below, alpha), 8);
        const __m128i weights = _mm_set1_epi32(int32_t(uint32_t(c) | uint32_t(-c) << 16));
        const __m128i change = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(lanes, scaled), weights), 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&pixel), _mm_add_epi16(below, _mm_packs_epi32(change, change)));
    }
}
#else
void coverGreyRow(RPixel* pixels, const uint8_t* coverage, int32_t count, const GlyphColour& colour)
{
    for (int32_t i = 0; i < count; ++i) {
        if (const int32_t c = coverage[i])
            coverGrey(pixels[i], colour, c);
    }
}
#endif

// Sub-pixel coverage (blue, green, red from the low byte up) of one glyph over one pixel.
inline void coverChannels(RPixel& pixel, const GlyphColour& colour, uint32_t word)
{
    int32_t coverage[3] = {int32_t(word & 0xff), int32_t(word >> 8 & 0xff), int32_t(word >> 16 & 0xff)};
    uint16_t* lanes[3] = {&pixel.b, &pixel.g, &pixel.r};
    const int32_t channels[3] = {colour.b, colour.g, colour.r};
    const bool linear = colour.gamma && pixel.a == 255;
    for (int i = 0; i < 3; ++i) {
        if (coverage[i] == 0)
            continue;
        if (linear) {
            *lanes[i] = linearLane(*lanes[i], channels[i], colour.a, coverage[i]);
        } else {
            const int32_t c = colour.gamma ? colour.curve[coverage[i]] : coverage[i];
            *lanes[i] = coverLane(*lanes[i], channels[i], colour.a, c);
        }
    }
}

// One glyph's image row over buffer pixels [from, to) (buffer index 0 is pixel x0).
template <bool Subpixel>
void coverGlyphRow(const DensityGlyph& glyph, int32_t row, int32_t x0, int32_t from, int32_t to, RPixel* buffer)
{
    const GlyphCoverageImage& image = glyph.coverage;
    const int32_t imageRow = image.height - 1 - (row - glyph.top);
    const int32_t column = from - glyph.left;
    const GlyphColour colour = colourOf(glyph);
    if constexpr (Subpixel) {
        const auto* words = static_cast<const uint32_t*>(image.pixels) + size_t(imageRow) * image.width;
        for (int32_t x = from, i = column; x < to; ++x, ++i) {
            const uint32_t word = words[i];
            if (word & 0xffffff)
                coverChannels(buffer[x - x0], colour, word);
            const int32_t skip = int32_t(word >> 24);
            x += skip;
            i += skip;
        }
    } else {
        const uint8_t* bytes = static_cast<const uint8_t*>(image.pixels) + size_t(imageRow) * image.width;
        if (colour.gamma) {
            for (int32_t x = from, i = column; x < to; ++x, ++i) {
                if (const int32_t coverage = bytes[i])
                    coverGrey(buffer[x - x0], colour, coverage);
            }
        } else {
            coverGreyRow(buffer + (from - x0), bytes + column, to - from, colour);
        }
    }
}

template <bool Subpixel>
void coverageSpan(RColor* colour, int32_t x0, int32_t x1, RPixel* buffer)
{
    RDensityInfo* density = colour->densityInfo();
    if (!density || x0 >= RDensityInfo::kRowLimit || x0 >= x1)
        return;
    const int32_t row = colour->m_raster->m_y;
    if (row != density->m_currentRow)
        density->collectRow(row);
    if (density->m_activeCount == 0)
        return;
    // Spans of a row mostly come left to right: a glyph that ended before an earlier
    // span's start is done with for the row.
    int32_t first = x0 >= density->m_cursorX ? density->m_cursor : 0;
    density->m_cursorX = x0;
    const RDensityInfo::ActiveGlyph* active = density->m_active;
    while (active[first].right <= x0)
        ++first;
    density->m_cursor = first;
    // The closing entry's left (kRowLimit) ends the walk.
    for (int32_t i = first; active[i].left < x1; ++i) {
        const DensityGlyph& glyph = *active[i].glyph;
        if (row < glyph.top || row >= glyph.bottom || row - glyph.top >= glyph.coverage.height)
            continue;
        const int32_t from = std::max<int32_t>(x0, glyph.left);
        const int32_t to = std::min({x1, int32_t(glyph.right), glyph.left + int32_t(glyph.coverage.width)});
        if (from < to)
            coverGlyphRow<Subpixel>(glyph, row, x0, from, to, buffer);
    }
}

// The colour-at-x forms: kind 3 shapes the value below it, which the scan leaves in the
// colour; kind 4 gives its glyphs over a transparent pixel, which the scan composites.
void subpixelCoveragePixel(RColor* colour, int32_t x)
{
    subpixelCoverageSpan(colour, x, x + 1, &colour->m_colour);
}

void greyCoveragePixel(RColor* colour, int32_t x)
{
    colour->m_colour = RPixel{};
    greyCoverageSpan(colour, x, x + 1, &colour->m_colour);
}

void pushColour(RColor* colour, RColor** listHead, uint32_t& order)
{
    colour->m_order = order++;
    if (listHead) {
        // As the drawers' colours: the owner's list, which the raster's intake walks too.
        colour->m_link = colour->m_shapeLink = *listHead;
        *listHead = colour;
    }
}

} // namespace

// ---- RDensityInfo: the row cache ----------------------------------------------------------

void RDensityInfo::resetRowCache()
{
    m_currentRow = kRowLimit;
    m_cacheFirst = m_cacheEnd = -kRowLimit;
    m_indexPosition = 0;
    m_taken = 0;
    m_activeCount = 0;
    m_cursor = 0;
    m_cursorX = -kRowLimit;
}

bool RDensityInfo::reserveActive(int32_t count)
{
    if (count <= m_activeCapacity)
        return true;
    const int32_t grown = std::max(count, m_activeCapacity ? m_activeCapacity * 2 : kActiveCloneCapacity);
    // One more entry for the closing one.
    const size_t bytes = sizeof(ActiveGlyph) * size_t(grown + 1);
    auto* list = static_cast<ActiveGlyph*>(m_arena ? m_arena->alloc(bytes) : Gelmo::systemAlloc(bytes));
    if (!list)
        return false;
    if (m_activeCount)
        std::memcpy(list, m_active, sizeof(ActiveGlyph) * size_t(m_activeCount));
    // A band's old list stays in its arena until the pass ends.
    if (!m_arena)
        Gelmo::systemFree(m_active);
    m_active = list;
    m_activeCapacity = grown;
    return true;
}

bool RDensityInfo::hasImage(DensityGlyph& glyph)
{
    // The renderer is asked without the canvas lock: it serialises itself, and each
    // image is made once however many bands meet the glyph.
    if (!isCached(glyph) && m_renderer) {
        const GlyphSettings settings =
            glyph.settingsIndex < m_settingsCount ? m_settings[glyph.settingsIndex] : GlyphSettings{};
        m_renderer->renderImage(glyph, settings);
    }
    return isCached(glyph) && glyph.coverage.pixels && glyph.coverage.width && glyph.coverage.height;
}

void RDensityInfo::makeImages()
{
    if (!m_renderer)
        return;
    for (int32_t i = 0; i < m_glyphCount; ++i)
        hasImage(m_glyphs[i]);
}

void RDensityInfo::collectRow(int32_t row)
{
    const bool below = row > m_currentRow && m_cacheEnd != -kRowLimit;
    if (row < m_currentRow) {
        m_cacheFirst = m_cacheEnd = -kRowLimit;
        m_indexPosition = 0;
    }
    m_currentRow = row;
    if (row >= m_cacheFirst && row < m_cacheEnd)
        return;
    int32_t kept = 0;
    if (below) {
        // Further down the same walk: the list is the last row's without the glyphs that
        // ended above this one, which is what collecting it again would give, in order.
        for (int32_t i = 0; i < m_activeCount; ++i) {
            if (m_active[i].glyph->bottom > row)
                m_active[kept++] = m_active[i];
        }
    } else {
        while (m_indexPosition < m_glyphCount && m_index[m_indexPosition].glyph->bottom <= row)
            ++m_indexPosition;
        m_taken = m_indexPosition;
    }
    m_activeCount = kept;
    int32_t next = m_taken;
    for (; next < m_glyphCount; ++next) {
        DensityGlyph& glyph = *m_index[next].glyph;
        if (glyph.top > row)
            break;
        if (glyph.bottom <= row || !hasImage(glyph))
            continue;
        if (!reserveActive(m_activeCount + 1))
            break;
        m_active[m_activeCount++] = ActiveGlyph{glyph.left, glyph.right, &glyph};
    }
    m_taken = next;
    m_cacheFirst = row;
    m_cacheEnd = next < m_glyphCount ? m_index[next].glyph->top : kRowLimit;
    if (m_activeCount) {
        // The glyphs just taken (a few a row) go into the ordered list one by one.
        for (int32_t i = kept; i < m_activeCount; ++i) {
            const ActiveGlyph taken = m_active[i];
            int32_t at = i;
            for (; at > 0 && activeBefore(taken, m_active[at - 1]); --at)
                m_active[at] = m_active[at - 1];
            m_active[at] = taken;
        }
        m_active[m_activeCount] = ActiveGlyph{int16_t(kRowLimit), int16_t(kRowLimit), nullptr};
    }
    m_cursor = 0;
    m_cursorX = -kRowLimit;
}

// ---- The painters ------------------------------------------------------------------------

void greyCoverageSpan(RColor* colour, int32_t x0, int32_t x1, RPixel* buffer)
{
    coverageSpan<false>(colour, x0, x1, buffer);
}

void subpixelCoverageSpan(RColor* colour, int32_t x0, int32_t x1, RPixel* buffer)
{
    coverageSpan<true>(colour, x0, x1, buffer);
}

void installGlyphPainters(PainterTables* tables)
{
    tables->onePixel[RColor::kGlyphCoverage] = subpixelCoveragePixel;
    tables->onePixel[RColor::kGlyphText] = greyCoveragePixel;
}

uint8_t luminanceCurve(int32_t luminanceClass, uint8_t i)
{
    return kLuminanceCurves[std::clamp<int32_t>(luminanceClass, 1, 7) - 1][i];
}

// ---- Text colours ----------------------------------------------------------------------------

RColor* createGlyphCoverageColour(RRaster* raster, RColor** listHead, uint32_t& order, bool direct)
{
    auto* colour = new RColor(raster, false);
    colour->setKind(direct ? RColor::kGlyphCoverage : RColor::kGlyphText);
    colour->m_blend = 1;
    colour->m_colour = RPixel{0, 255, 0, 255};
    pushColour(colour, listHead, order);
    return colour;
}

RColor* createTextColour(RRaster* raster, RColor** listHead, uint32_t argb, const ColorTransform* transform,
                         uint32_t& order)
{
    auto* colour = new RColor(raster, false);
    pushColour(colour, listHead, order);
    colour->setSolid(argb, transform);
    if (raster && raster->m_canvas)
        colour->prepare();
    return colour;
}

} // namespace render
