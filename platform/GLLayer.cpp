#include "platform/GLLayer.h"

#include <algorithm>
#include <cmath>

namespace platform {

int32_t GLLayer::pixelWidth() const
{
    if (m_drawableWidth > 0 && m_drawableHeight > 0)
        return m_drawableWidth;
    return std::max(0, int32_t(std::lround(bounds().size.width)));
}

int32_t GLLayer::pixelHeight() const
{
    if (m_drawableWidth > 0 && m_drawableHeight > 0)
        return m_drawableHeight;
    return std::max(0, int32_t(std::lround(bounds().size.height)));
}

} // namespace platform
