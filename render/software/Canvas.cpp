#include "render/software/Canvas.h"

#include "render/software/PixelFormats.h"

#include "platform/Assert.h"

#include <algorithm>
#include <cstdlib>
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

uint8_t* Canvas::rowAddress(const SRECT& rect, int32_t* outStride) const
{
    uint8_t* const pixels = getPixels();
    const int32_t bytesPerPixel = bytesPerPixelOfFormat(m_format);
    if (!pixels) {
        *outStride = 0;
        return nullptr;
    }
    const int32_t row = isBottomUp() ? m_height - rect.ymin - 1 : rect.ymin;
    *outStride = isBottomUp() ? -m_rowBytes : m_rowBytes;
    return pixels + intptr_t(m_rowBytes) * row + intptr_t(rect.xmin) * bytesPerPixel;
}

void Canvas::scroll(int32_t dx, int32_t dy, int32_t height, int32_t width)
{
    height = std::min(height, m_height);
    width = std::min(width, m_width);
    const int64_t rows = int64_t(height) - std::abs(int64_t(dy));
    const int64_t rowBytes = (int64_t(width) - std::abs(int64_t(dx))) * bytesPerPixelOfFormat(m_format);
    if ((dx == 0 && dy == 0) || rows <= 0 || rowBytes <= 0)
        return;
    if (CanvasGpuTarget* target = gpuTarget()) {
        target->scroll(dx, dy, height, width);
        return;
    }
    if (!lock(nullptr))
        return;
    const int32_t destinationColumn = std::max(dx, 0);
    const int32_t sourceColumn = std::max(-dx, 0);
    // Rows move away from the side they come from, so none is read after it was written.
    for (int64_t i = 0; i < rows; ++i) {
        const int32_t destinationRow = int32_t(dy < 0 ? i : height - 1 - i);
        const int32_t sourceRow = destinationRow - dy;
        int32_t stride;
        uint8_t* to = rowAddress(SRECT{destinationColumn, 0, destinationRow, 0}, &stride);
        const uint8_t* from = rowAddress(SRECT{sourceColumn, 0, sourceRow, 0}, &stride);
        // Only a row moved right onto itself needs the copy from the back.
        if (dy == 0 && dx > 0)
            std::memmove(to, from, size_t(rowBytes));
        else
            copyBytesForward(to, from, size_t(rowBytes));
    }
    unlock(true);
}

} // namespace render
