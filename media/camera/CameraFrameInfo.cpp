#include "media/camera/CameraFrameInfo.h"

namespace media {

void CameraFrameInfo::setPixels(const uint8_t* pixels, int32_t bytesPerPixel)
{
    m_pixels = pixels;
    m_bytesPerPixel = bytesPerPixel;
}

} // namespace media
