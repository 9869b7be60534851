#include "player/bitmaps/GpuReadBack.h"

#include "player/bitmaps/SBitmapCore.h"

#include "render/software/Canvas.h"

namespace vello {

namespace {

// 32-bit premultiplied pixels, as the canvas reads them out.
constexpr int32_t kStoreFormat = 5;

} // namespace

bool readBackGpuCanvas(SBitmapCore& bitmap, render::IGPUCompositing& canvas, int32_t width, int32_t height)
{
    if (!bitmap.m_pixels) {
        if (!bitmap.allocPixels(kStoreFormat, width, height, nullptr, false, false))
            return false;
        bitmap.lockBits(true);
    } else if (!canvas.gpuContentChanged()) {
        return true;
    }
    bitmap.ensureDecoded();
    if (!bitmap.m_pixels || !canvas.readPixels(bitmap.m_pixels, bitmap.m_rowBytes, 0, 0, width, height))
        return false;
    canvas.markSoftwareCopyCurrent();
    return true;
}

} // namespace vello
