#include "render/software/Canvas.h"

#include "render/software/PixelFormats.h"

#include "platform/Assert.h"

#include <algorithm>
#include <cstring>

namespace render {

namespace {

// Canvases are created on the main thread, so the counter needs no guard.
uint32_t g_nextCanvasId = 0;

class CanvasLockGuard {
public:
    CanvasLockGuard() { canvasSpinLock().lock(); }
    ~CanvasLockGuard() { canvasSpinLock().unlock(); }
    CanvasLockGuard(const CanvasLockGuard&) = delete;
    CanvasLockGuard& operator=(const CanvasLockGuard&) = delete;
};

} // namespace

platform::SpinLock& canvasSpinLock()
{
    static platform::SpinLock lock;
    return lock;
}

Canvas::Canvas(void* view, int32_t width, int32_t height, int32_t format, uint32_t flags)
    : m_id(g_nextCanvasId++)
    , m_height(height)
    , m_width(width)
    , m_format(format)
    , m_view(view)
    , m_flags(flags)
{
}

Canvas::~Canvas() = default;

bool Canvas::lock(const SRECT* rect)
{
    CanvasLockGuard guard;
    if (m_lockCount > 0) {
        ++m_lockCount;
        return true;
    }
    if (rect) {
        m_lockedRect = SRECT{std::max(rect->xmin, 0), std::min(rect->xmax, m_width), std::max(rect->ymin, 0),
                             std::min(rect->ymax, m_height)};
    } else {
        m_lockedRect = SRECT{0, m_width, 0, m_height};
    }
    if (m_lockedRect.xmin < m_lockedRect.xmax && m_lockedRect.ymin < m_lockedRect.ymax && lockPixels()) {
        m_lockCount = 1;
        return true;
    }
    return false;
}

void Canvas::unlock(bool changed)
{
    CanvasLockGuard guard;
    TARMO_ASSERT(m_lockCount > 0);
    if (m_lockCount <= 0)
        return;
    if (m_lockCount == 1)
        unlockPixels(changed);
    --m_lockCount;
}

uint8_t* Canvas::getPixels() const
{
    return m_lockCount > 0 ? m_pixels : nullptr;
}

bool Canvas::describePixels(PixelView* out)
{
    if (!lock(nullptr))
        return false;
    out->format = (m_format == kFormat555 || m_format == kFormat565) ? PixelView::kClass16Bit
                                                                     : PixelView::kClass32Bit;
    out->width = m_width;
    out->height = m_height;
    if (isBottomUp()) {
        out->pixels = m_pixels + intptr_t(m_rowBytes) * (m_height - 1);
        out->rowBytes = -m_rowBytes;
    } else {
        out->pixels = m_pixels;
        out->rowBytes = m_rowBytes;
    }
    unlock(false);
    return true;
}

void Canvas::clearRect(const SRECT* rect)
{
    if (!lock(rect))
        return;
    int32_t bytesPerPixel = (m_format >= 0 && m_format < kCanvasFormatCount) ? bitsPerPixel[size_t(m_format)] / 8 : 0;
    if (m_pixels && bytesPerPixel > 0) {
        SRECT area = m_lockedRect;
        if (rect) {
            area = SRECT{std::max(area.xmin, rect->xmin), std::min(area.xmax, rect->xmax),
                         std::max(area.ymin, rect->ymin), std::min(area.ymax, rect->ymax)};
        }
        for (int32_t y = area.ymin; y < area.ymax && area.xmin < area.xmax; ++y) {
            int32_t row = isBottomUp() ? m_height - 1 - y : y;
            std::memset(m_pixels + intptr_t(m_rowBytes) * row + intptr_t(area.xmin) * bytesPerPixel, 0,
                        size_t(area.xmax - area.xmin) * size_t(bytesPerPixel));
        }
    }
    unlock(false);
}

} // namespace render
