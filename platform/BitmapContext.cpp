#include "platform/BitmapContext.h"

namespace platform {

Ref<BitmapContext> BitmapContext::create(void* pixels, uint32_t width, uint32_t height, uint32_t bitsPerComponent,
                                         uint32_t rowBytes, uint32_t info)
{
    if (!pixels || width == 0 || height == 0)
        return nullptr;
    PixelLayout layout;
    uint64_t bytesPerPixel = 0;
    if (info == uint32_t(PixelLayout::Xrgb32) && bitsPerComponent == 8) {
        layout = PixelLayout::Xrgb32;
        bytesPerPixel = 4;
    } else if (info == uint32_t(PixelLayout::Xrgb1555) && bitsPerComponent == 5) {
        layout = PixelLayout::Xrgb1555;
        bytesPerPixel = 2;
    } else {
        return nullptr;
    }
    if (uint64_t(rowBytes) < width * bytesPerPixel)
        return nullptr;
    return Ref<BitmapContext>(new BitmapContext(static_cast<uint8_t*>(pixels), width, height, rowBytes, layout));
}

Ref<Image> BitmapContext::createImage() const
{
    return Image::copyOf(m_pixels, m_width, m_height, m_rowBytes, m_layout);
}

} // namespace platform
