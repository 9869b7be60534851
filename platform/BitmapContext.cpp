#include "platform/BitmapContext.h"

#include "platform/Assert.h"

#include <cstdlib>
#include <cstring>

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

Ref<BitmapContext> BitmapContext::createWithOwnRows(uint32_t width, uint32_t height, uint32_t bitsPerComponent,
                                                    uint32_t rowBytes, uint32_t info, uint32_t alignment)
{
    TARMO_ASSERT(alignment > 0 && (alignment & (alignment - 1)) == 0);
    if (width == 0 || height == 0)
        return nullptr;
    std::shared_ptr<uint8_t> rows = allocateRows(size_t(height) * rowBytes, alignment, true);
    if (!rows)
        return nullptr;
    Ref<BitmapContext> context = create(rows.get(), width, height, bitsPerComponent, rowBytes, info);
    if (context) {
        context->m_ownRows = std::move(rows);
        context->m_alignment = alignment;
    }
    return context;
}

std::shared_ptr<uint8_t> BitmapContext::allocateRows(size_t bytes, uint32_t alignment, bool zeroed)
{
    // Zeroed memory from calloc is the system's fresh pages for a large block: nothing
    // is written until the rows are drawn into.
    const size_t size = bytes + alignment - 1;
    void* block = zeroed ? std::calloc(1, size) : std::malloc(size);
    if (!block)
        return nullptr;
    const auto address = reinterpret_cast<uintptr_t>(block);
    auto* first = reinterpret_cast<uint8_t*>((address + alignment - 1) & ~uintptr_t(alignment - 1));
    const std::shared_ptr<uint8_t> owner(static_cast<uint8_t*>(block), [](uint8_t* p) { std::free(p); });
    return std::shared_ptr<uint8_t>(owner, first);
}

Ref<Image> BitmapContext::createImage() const
{
    if (m_ownRows)
        return Image::share(m_ownRows, m_width, m_height, m_rowBytes, m_layout);
    return Image::copyOf(m_pixels, m_width, m_height, m_rowBytes, m_layout);
}

bool BitmapContext::prepareToDraw()
{
    // Only this context makes references to its rows, so a count of one cannot grow
    // behind its back; an image let go of on another thread at most costs a copy.
    if (!m_ownRows || m_ownRows.use_count() == 1)
        return true;
    const size_t bytes = size_t(m_height) * m_rowBytes;
    std::shared_ptr<uint8_t> rows = allocateRows(bytes, m_alignment, false);
    if (!rows)
        return false;
    std::memcpy(rows.get(), m_pixels, bytes);
    m_ownRows = std::move(rows);
    m_pixels = m_ownRows.get();
    return true;
}

} // namespace platform
