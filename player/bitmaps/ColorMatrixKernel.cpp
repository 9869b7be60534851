// The colour matrix kernel: the choice of path when the matrix is set and the three
// per-pixel paths (alpha scaling on premultiplied words, fixed point, floating point).
#include "player/bitmaps/FilterRecordKinds.h"

#include "player/bitmaps/PixelSource.h"

#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "render/software/PixelSpans.h"

#include <algorithm>
#include <cmath>

namespace vello {

namespace {

uint32_t clampChannel(int64_t value)
{
    return uint32_t(std::clamp<int64_t>(value, 0, 255));
}

// The straight colour (alpha in the top byte) as the destination stores it: opaque as it
// is, else premultiplied on a format-8 canvas and opaque on a format-7 one.
uint32_t storedPixel(uint32_t r, uint32_t g, uint32_t b, uint32_t a, bool premultiplied)
{
    const uint32_t opaque = 0xff000000u | r << 16 | g << 8 | b;
    if (a >= 255 || !premultiplied)
        return opaque;
    return render::scaleArgb(opaque, a);
}

} // namespace

void ColorMatrixFilter::prepare()
{
    m_useFixedPoint = false;
    m_alphaOnly = false;
    bool identity = true;
    for (int i = 0; i < kEntries; ++i) {
        if (i == 18)
            continue;
        const float wanted = i == 0 || i == 6 || i == 12 ? 1.0f : 0.0f;
        identity = identity && m_matrix[i] == wanted;
    }
    if (identity && m_matrix[18] >= 0.0f && m_matrix[18] <= 1.0f) {
        m_alphaOnly = true;
        return;
    }
    for (int row = 0; row < 4; ++row) {
        double positive = 0.0;
        double negative = 0.0;
        for (int column = 0; column < 5; ++column) {
            const double entry = m_matrix[row * 5 + column];
            // A NaN has no fixed-point form: it stays on the floating-point path.
            if (std::isnan(entry))
                return;
            const double term = entry * (column == 4 ? 4.0 : double(kFixedOne));
            if (term > 0.0)
                positive += term;
            else if (term < 0.0)
                negative += term;
        }
        if (positive > kFixedRowLimit || negative < -kFixedRowLimit)
            return;
    }
    for (int i = 0; i < kEntries; ++i)
        m_fixedMatrix[i] = int32_t(std::lrint(double(m_matrix[i]) * kFixedOne));
    m_useFixedPoint = true;
}

bool ColorMatrixFilter::apply(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect,
                              render::Canvas* dest, const render::SRECT& destRect, const render::SRECT& clip,
                              const FilterScale& scale)
{
    if (!source || !dest)
        return false;
    if (!source->lock(&sourceRect))
        return false;
    if (!dest->lock(&destRect)) {
        source->unlock(false);
        return false;
    }
    applyInBands(player, source, sourceRect, dest, destRect, clip, scale, nullptr);
    dest->unlock(true);
    source->unlock(false);
    return true;
}

bool ColorMatrixFilter::applyBand(BitmapHost*, render::Canvas* source, const render::SRECT& sourceRect,
                                  render::Canvas* dest, const render::SRECT& destRect, const render::SRECT&,
                                  const FilterScale&, int32_t, const render::SRECT*)
{
    render::SRECT from = sourceRect;
    render::SRECT to = destRect;
    if (!source || !dest || !clipCopyRects(source->width(), source->height(), dest, from, to))
        return true;
    if (!isFilterFormat(source->format()) || !isFilterFormat(dest->format()))
        return false;
    const bool premultiplied = dest->format() == render::kFormat32Alpha;
    const bool straightSource = source->format() == render::kFormat32Alpha;
    const auto offset = [&](int i) { return clampChannel(std::lrint(double(m_matrix[i]))); };
    const uint32_t transparent = storedPixel(offset(4), offset(9), offset(14), offset(19), premultiplied);
    if (!source->hasPixels() || !dest->hasPixels())
        return true;

    int32_t sourceStride = 0;
    int32_t destStride = 0;
    const uint8_t* s = source->rowAddress(from, &sourceStride);
    uint8_t* d = dest->rowAddress(to, &destStride);
    const int32_t width = to.xmax - to.xmin;
    const int32_t height = to.ymax - to.ymin;
    const uint32_t k = uint32_t(std::clamp(m_matrix[18] * 256.0f, 0.0f, 256.0f));
    const uint32_t opaqueAlpha = premultiplied ? 0 : 0xff000000u;
    for (int32_t row = 0; row < height; ++row, s += sourceStride, d += destStride) {
        const auto* in = reinterpret_cast<const uint32_t*>(s);
        auto* out = reinterpret_cast<uint32_t*>(d);
        if (m_alphaOnly) {
            // Two channels per multiply, each in a 16-bit lane.
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t p = in[x];
                const uint32_t redBlue = ((p & 0x00ff00ffu) * k >> 8) & 0x00ff00ffu;
                const uint32_t alphaGreen = ((p >> 8) & 0x00ff00ffu) * k & 0xff00ff00u;
                out[x] = redBlue | alphaGreen | opaqueAlpha;
            }
            continue;
        }
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = straightSource ? render::unpremultiplyArgb(in[x]) : in[x];
            if (p == 0) {
                out[x] = transparent;
                continue;
            }
            const int32_t channels[4] = {int32_t(p >> 16 & 0xff), int32_t(p >> 8 & 0xff), int32_t(p & 0xff),
                                         int32_t(p >> 24)};
            uint32_t result[4];
            if (m_useFixedPoint) {
                for (int c = 0; c < 4; ++c) {
                    const int32_t* m = m_fixedMatrix + c * 5;
                    const int32_t sum = m[4] + m[0] * channels[0] + m[1] * channels[1] + m[2] * channels[2]
                        + m[3] * channels[3];
                    result[c] = clampChannel(sum >> 11);
                }
            } else {
                for (int c = 0; c < 4; ++c) {
                    const float* m = m_matrix + c * 5;
                    const double sum = double(m[0] * float(channels[0])) + double(m[1] * float(channels[1]))
                        + double(m[2] * float(channels[2])) + double(m[3] * float(channels[3])) + double(m[4]);
                    result[c] = std::isnan(sum) ? 0 : uint32_t(std::clamp(std::nearbyint(sum), 0.0, 255.0));
                }
            }
            out[x] = storedPixel(result[0], result[1], result[2], result[3], premultiplied);
        }
    }
    return true;
}

} // namespace vello
