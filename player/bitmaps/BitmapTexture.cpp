#include "player/bitmaps/SBitmapCore.h"

#include "render/gpu/GPURenderInterface.h"
#include "render/gpu/GPUTextureRep.h"

#include <iterator>

namespace vello {

int32_t SBitmapCore::textureFormatOf(int32_t format)
{
    static constexpr int32_t kTableIndex[] = {0, 1, 2, 3, 7, 11, 11};
    return format >= 0 && format < int32_t(std::size(kTableIndex)) ? kTableIndex[format] : 11;
}

uint32_t SBitmapCore::getTextureFlags(render::IGPURenderInterface* renderInterface) const
{
    uint32_t flags = renderInterface->formatSwapsRedBlue(textureFormatOf(m_format)) ? kBlueFirst : 0;
    if (!m_noDerived && !(m_width & 1) && !(m_height & 1))
        flags |= kReducedCopies;
    return flags;
}

bool SBitmapCore::bindTexture(render::IGPURenderInterface* renderInterface, int32_t unit, int32_t level)
{
    return uploadTexture(renderInterface, unit, level);
}

bool SBitmapCore::uploadTexture(render::IGPURenderInterface* renderInterface, int32_t unit, int32_t levels)
{
    SBitmapCore* level = this;
    for (int32_t n = 0; n < levels; ++n) {
        SBitmapCore* smaller = level->getHalfSize(m_player);
        if (!smaller)
            break;
        level = smaller;
    }
    // Each size uploads in the layout of its own pixels: the levels are 32-bit.
    if (level->uploadLevel(renderInterface, unit, textureFormatOf(level->m_format)))
        return true;
    for (SBitmapCore* size = this; size; size = size->getHalfSize(m_player)) {
        if (size != level && size->uploadLevel(renderInterface, unit, textureFormatOf(size->m_format)))
            return true;
    }
    return false;
}

bool SBitmapCore::uploadLevel(render::IGPURenderInterface* renderInterface, int32_t unit, int32_t gpuFormat)
{
    if (m_textureOwner != renderInterface) {
        if (m_textureOwner) {
            releaseTexture(m_textureOwner, false);
            m_textureOwner->unregisterTexture(this);
        }
        m_textureOwner = renderInterface;
        renderInterface->registerTexture(this);
    }
    if (!m_texture)
        m_texture = renderInterface->createTextureRep();
    if (!m_texture)
        return false;
    touch();
    if (!m_texture->hasTexture() || m_textureStale) {
        // Locked to read the pixels: that lock is no change of them.
        const bool stale = m_textureStale;
        lockBits(false);
        m_textureStale = stale;
        const uint8_t* pixels = m_bits;
        bool uploaded = false;
        if (pixels && m_texture->allocate(renderInterface, m_width, m_height, gpuFormat)) {
            const uint32_t* palette = m_format <= kIndexed8 && m_colorTable ? m_colorTable + 1 : nullptr;
            uploaded = m_texture->upload(renderInterface, 0, 0, m_width, m_height, pixels, m_rowBytes, gpuFormat,
                                         palette);
        }
        unlockBits();
        if (!uploaded)
            return false;
        m_textureStale = false;
    }
    return m_texture->bind(renderInterface, unit);
}

void SBitmapCore::unbindTexture(render::IGPURenderInterface* renderInterface, int32_t unit)
{
    if (m_texture)
        m_texture->unbind(renderInterface, unit);
}

void SBitmapCore::releaseTexture(render::IGPURenderInterface* renderInterface, bool keepName)
{
    if (m_texture)
        m_texture->release(renderInterface, keepName);
    // A null render interface is going: the bitmap leaves its registry with it.
    if (!renderInterface)
        m_textureOwner = nullptr;
}

} // namespace vello
