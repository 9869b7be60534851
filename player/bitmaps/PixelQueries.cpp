// The read-only questions scripts ask of bitmap data: where pixels of a colour lie, what a
// placed bitmap hits, and how two bitmaps differ; and the one region writer beside them,
// the flood fill. All of them compare stored words: premultiplied ones on transparent
// canvases, which is why look-alike colours of different alphas stay apart.
#include "player/bitmaps/SBitmapCore.h"

#include "player/bitmaps/PixelLoops_p.h"

#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"

#include "memory/SystemAlloc.h"

#include <algorithm>

namespace vello {

namespace {

// A 32-bit canvas locked whole for one operation, read as words by position.
class LockedWords {
public:
    explicit LockedWords(render::Canvas* canvas)
    {
        if (!detail::is32Bit(canvas) || !canvas->hasPixels() || !canvas->lock(nullptr))
            return;
        int32_t stride = 0;
        m_top = reinterpret_cast<uint32_t*>(canvas->rowAddress(render::SRECT{}, &stride));
        if (!m_top) {
            canvas->unlock(false);
            return;
        }
        m_canvas = canvas;
        m_stride = stride / 4;
    }
    ~LockedWords()
    {
        if (m_canvas)
            m_canvas->unlock(m_changed);
    }
    LockedWords(const LockedWords&) = delete;
    LockedWords& operator=(const LockedWords&) = delete;

    explicit operator bool() const { return m_canvas != nullptr; }
    uint32_t* row(int32_t y) const { return m_top + intptr_t(y) * m_stride; }
    uint32_t& at(int32_t x, int32_t y) const { return row(y)[x]; }
    void markChanged() { m_changed = true; }

private:
    render::Canvas* m_canvas = nullptr;
    uint32_t* m_top = nullptr;
    intptr_t m_stride = 0;
    bool m_changed = false;
};

// Where a bitmap placed at `point` lies.
render::SRECT placedRect(const SBitmapCore* bitmap, render::SPOINT point)
{
    return render::SRECT{point.x, detail::saturate(int64_t(point.x) + bitmap->bitmapDataWidth()), point.y,
                         detail::saturate(int64_t(point.y) + bitmap->bitmapDataHeight())};
}

// The overlap of two rectangles, false when it has no width or height.
bool overlap(const render::SRECT& a, const render::SRECT& b, render::SRECT* out)
{
    *out = render::SRECT{std::max(a.xmin, b.xmin), std::min(a.xmax, b.xmax), std::max(a.ymin, b.ymin),
                         std::min(a.ymax, b.ymax)};
    return out->xmin < out->xmax && out->ymin < out->ymax;
}

// The first stored word of `area` (placed coordinates) at or above the threshold.
bool anyWordAtLeast(const SBitmapCore* bitmap, render::SPOINT placedAt, const render::SRECT& area, uint32_t limit)
{
    if (!bitmap->m_topRow)
        return false;
    for (int32_t y = area.ymin; y < area.ymax; ++y) {
        const uint32_t* row = bitmap->m_topRow + intptr_t(y - placedAt.y) * bitmap->m_rowStride;
        for (int32_t x = area.xmin; x < area.xmax; ++x)
            if (row[x - placedAt.x] >= limit)
                return true;
    }
    return false;
}

} // namespace

// ---- Colour bounds ----

bool SBitmapCore::getColorBounds(render::Canvas* canvas, const render::SRECT& rect, uint32_t mask, uint32_t colour,
                                 render::SRECT* outRect, bool findColor)
{
    const LockedWords words(canvas);
    if (!words)
        return false;
    if (!detail::keepsAlpha(canvas)) {
        mask |= 0xff000000u;
        colour |= 0xff000000u;
    }
    const render::SRECT area{std::max(rect.xmin, 0), std::min(rect.xmax, canvas->width()), std::max(rect.ymin, 0),
                             std::min(rect.ymax, canvas->height())};
    const auto hit = [&](int32_t x, int32_t y) { return ((words.at(x, y) & mask) == colour) == findColor; };

    int32_t top = -1, leftCandidate = 0;
    for (int32_t y = area.ymin; y < area.ymax && top < 0; ++y)
        for (int32_t x = area.xmin; x < area.xmax; ++x)
            if (hit(x, y)) {
                top = y;
                leftCandidate = x;
                break;
            }
    if (top < 0) {
        *outRect = render::SRECT{0, 0, 0, 0};
        return true;
    }
    int32_t bottom = -1, rightCandidate = 0;
    for (int32_t y = area.ymax - 1; y >= top && bottom < 0; --y)
        for (int32_t x = area.xmax - 1; x >= area.xmin; --x)
            if (hit(x, y)) {
                bottom = y;
                rightCandidate = x;
                break;
            }
    int32_t left = std::min(leftCandidate, rightCandidate);
    int32_t right = std::max(leftCandidate, rightCandidate);
    // One row found both ends; over several, the columns outside them may hold hits.
    if (top != bottom) {
        const auto columnHits = [&](int32_t x) {
            for (int32_t y = top; y <= bottom; ++y)
                if (hit(x, y))
                    return true;
            return false;
        };
        for (int32_t x = area.xmin; x < left; ++x)
            if (columnHits(x)) {
                left = x;
                break;
            }
        for (int32_t x = area.xmax - 1; x > right; --x)
            if (columnHits(x)) {
                right = x;
                break;
            }
    }
    *outRect = render::SRECT{left, right + 1, top, bottom + 1};
    return true;
}

// ---- Hit tests ----

bool SBitmapCore::hitTestPoint(const SBitmapCore* bitmap, uint32_t alphaThreshold, render::SPOINT firstPoint,
                               render::SPOINT point)
{
    const render::SRECT placed = placedRect(bitmap, firstPoint);
    // Every edge counts as inside, the right and bottom ones too.
    if (point.x < placed.xmin || point.x > placed.xmax || point.y < placed.ymin || point.y > placed.ymax)
        return false;
    if (!bitmap->isTransparent())
        return true;
    // Past the right or bottom edge the read gives 0, which no threshold passes.
    return bitmap->getPixel32(point.x - firstPoint.x, point.y - firstPoint.y) > alphaThreshold << 24;
}

bool SBitmapCore::hitTestRect(const SBitmapCore* bitmap, uint32_t alphaThreshold, render::SPOINT firstPoint,
                              const render::SRECT& rect)
{
    render::SRECT area;
    if (!overlap(placedRect(bitmap, firstPoint), rect, &area))
        return false;
    if (!bitmap->isTransparent())
        return true;
    return anyWordAtLeast(bitmap, firstPoint, area, alphaThreshold << 24);
}

bool SBitmapCore::hitTestBitmap(const SBitmapCore* bitmap, uint32_t alphaThreshold, render::SPOINT firstPoint,
                                const SBitmapCore* other, uint32_t secondThreshold, render::SPOINT secondPoint)
{
    const render::SRECT first = placedRect(bitmap, firstPoint);
    const render::SRECT second = placedRect(other, secondPoint);
    const bool firstTransparent = bitmap->isTransparent();
    const bool secondTransparent = other->isTransparent();
    if (firstTransparent && secondTransparent) {
        render::SRECT area;
        if (!overlap(first, second, &area) || !bitmap->m_topRow || !other->m_topRow)
            return false;
        const uint32_t firstLimit = alphaThreshold << 24;
        const uint32_t secondLimit = secondThreshold << 24;
        for (int32_t y = area.ymin; y < area.ymax; ++y) {
            const uint32_t* a = bitmap->m_topRow + intptr_t(y - firstPoint.y) * bitmap->m_rowStride - firstPoint.x;
            const uint32_t* b = other->m_topRow + intptr_t(y - secondPoint.y) * other->m_rowStride - secondPoint.x;
            for (int32_t x = area.xmin; x < area.xmax; ++x)
                if (a[x] >= firstLimit && b[x] >= secondLimit)
                    return true;
        }
        return false;
    }
    if (firstTransparent)
        return hitTestRect(bitmap, alphaThreshold, firstPoint, second);
    if (secondTransparent)
        return hitTestRect(other, secondThreshold, secondPoint, first);
    // Rectangles that only touch along an edge overlap too.
    return first.xmin <= second.xmax && second.xmin <= first.xmax && first.ymin <= second.ymax
        && second.ymin <= first.ymax;
}

// ---- Compare ----

SBitmapCore* SBitmapCore::compare(SBitmapCore* first, SBitmapCore* second)
{
    if (!first->m_canvas || !second->m_canvas)
        return nullptr;
    const int32_t width = first->m_canvas->width();
    const int32_t height = first->m_canvas->height();
    if (width != second->m_canvas->width() || height != second->m_canvas->height())
        return nullptr;
    const LockedWords a(first->m_canvas.get());
    const LockedWords b(second->m_canvas.get());
    if (!a || !b)
        return nullptr;
    const bool firstTransparent = first->isTransparent();
    const bool secondTransparent = second->isTransparent();
    const uint32_t firstOr = firstTransparent ? 0 : 0xff000000u;
    const uint32_t secondOr = secondTransparent ? 0 : 0xff000000u;
    SBitmapCore* result = nullptr;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t p = a.at(x, y) | firstOr;
            uint32_t q = b.at(x, y) | secondOr;
            if (p == q)
                continue;
            if (!result) {
                result = createBitmapCore();
                result->initWithSize(first->m_player, width, height, true, 0, false);
            }
            if (firstTransparent)
                p = render::unpremultiplyArgb(p);
            if (secondTransparent)
                q = render::unpremultiplyArgb(q);
            uint32_t difference;
            if ((p & 0xffffffu) != (q & 0xffffffu)) {
                difference = 0xff000000u | (((p >> 16) - (q >> 16)) & 0xff) << 16 | (((p >> 8) - (q >> 8)) & 0xff) << 8
                    | ((p - q) & 0xff);
            } else {
                difference = ((p >> 24) - (q >> 24)) << 24 | 0xffffffu;
            }
            result->setPixel32(x, y, difference);
        }
    }
    return result;
}

// ---- Flood fill ----

namespace {

struct FillSegment {
    int32_t y, xLeft, xRight, dy;
};

constexpr int32_t kFillStackEntries = 16000;

} // namespace

bool SBitmapCore::floodFill(render::Canvas* canvas, const render::SRECT& boundsRect, int32_t x, int32_t y,
                            uint32_t word, render::SRECT* outChanged)
{
    if (x < boundsRect.xmin || x >= boundsRect.xmax || y < boundsRect.ymin || y >= boundsRect.ymax)
        return false;
    LockedWords words(canvas);
    if (!words)
        return false;
    const int32_t width = canvas->width();
    const int32_t height = canvas->height();
    if (x < 0 || x >= width || y < 0 || y >= height)
        return false;
    if (!detail::keepsAlpha(canvas))
        word |= 0xff000000u;
    const uint32_t old = words.at(x, y);
    const auto fillable = [&](int32_t px, int32_t py) {
        return px >= boundsRect.xmin && px < boundsRect.xmax && py >= boundsRect.ymin && py < boundsRect.ymax
            && words.at(px, py) == old && old != word;
    };
    bool wrote = false;
    const auto fill = [&](int32_t px, int32_t py) {
        words.at(px, py) = word;
        render::rectUnionPoint(render::SPOINT{px, py}, outChanged);
        wrote = true;
    };

    Gelmo::SystemBlock<FillSegment> stack(
        static_cast<FillSegment*>(Gelmo::systemAlloc(sizeof(FillSegment) * kFillStackEntries)));
    int32_t depth = 0;
    bool overflowed = false;
    // A segment of row `sy` whose next row, sy + dy, lies inside the canvas.
    const auto push = [&](int32_t sy, int32_t left, int32_t right, int32_t dy) {
        if (overflowed || sy + dy < 0 || sy + dy >= height)
            return;
        if (depth >= kFillStackEntries - 1) {
            overflowed = true;
            return;
        }
        stack.get()[depth++] = FillSegment{sy, left, right, dy};
    };
    push(y - 1, x, x, 1);
    while (depth > 0 && !overflowed) {
        const FillSegment segment = stack.get()[--depth];
        const int32_t x1 = segment.xLeft;
        const int32_t x2 = segment.xRight;
        const int32_t dy = segment.dy;
        const int32_t row = segment.y + dy;
        int32_t px = x1;
        for (; px >= 0 && fillable(px, row); --px)
            fill(px, row);
        // When nothing left of x1 was filled, the rightward run starts at the skip.
        bool runRight = px < x1;
        int32_t left = px + 1;
        if (runRight) {
            push(row, left, x1, -dy);
            px = x1 + 1;
        } else {
            px = x1;
        }
        for (;;) {
            if (runRight) {
                for (; px < width && fillable(px, row); ++px)
                    fill(px, row);
                push(row, left, px - 1, dy);
                if (px > x2 + 1)
                    push(row, x2 + 1, px - 1, -dy);
            }
            for (++px; px <= x2 && !fillable(px, row); ++px) {
            }
            if (px > x2)
                break;
            left = px;
            runRight = true;
        }
    }
    if (wrote)
        words.markChanged();
    return wrote;
}

} // namespace vello
