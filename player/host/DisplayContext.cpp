#include "player/host/DisplayContext.h"

#include "render/software/PixelFormats.h"

#include <utility>

namespace vello {

namespace {

// CoreGraphics-style bitmap infos: 32-bit and 16-bit little-endian pixels, alpha skipped.
constexpr uint32_t kInfo32 = 0x2006;
constexpr uint32_t kInfo16 = 0x1006;
constexpr uintptr_t kRowAlignment = 16;

} // namespace

bool DisplayContext::needsResize(coreplayer::PixelSize size)
{
    const render::Canvas* const target = getCanvas();
    return m_redrawAll || !target || target->width() != size.width || target->height() != size.height;
}

bool SoftwareCanvas::createContext()
{
    if (m_width < 1 || m_height < 1 || m_width > kMaxSide || m_height > kMaxSide || m_format < 0 ||
        m_format >= render::kCanvasFormatCount)
        return false;
    int32_t bitsPerPixel = render::bitsPerPixel[size_t(m_format)];
    const int32_t width16 = (m_width + 15) & ~15;
    uint32_t bitsPerComponent = 8;
    if (bitsPerPixel == 24) {
        bitsPerPixel = 32;
        m_rowBytes = width16 * 4;
    } else if (bitsPerPixel == 16) {
        m_format = render::kFormat555;
        m_rowBytes = width16 * 2;
        bitsPerComponent = 5;
    } else {
        m_rowBytes = width16 * bitsPerPixel / 8;
    }
    const size_t bytes = size_t(m_height) * size_t(m_rowBytes) + (kRowAlignment - 1);
    m_memory = std::make_unique<uint8_t[]>(bytes);
    const uintptr_t address = reinterpret_cast<uintptr_t>(m_memory.get());
    m_pixels = m_memory.get() + ((kRowAlignment - address % kRowAlignment) % kRowAlignment);
    const bool thirtyTwo = m_format == render::kFormat32 || m_format == render::kFormat32Alpha;
    m_context = platform::BitmapContext::create(m_pixels, uint32_t(m_width), uint32_t(m_height), bitsPerComponent,
                                                uint32_t(m_rowBytes), thirtyTwo ? kInfo32 : kInfo16);
    return bool(m_context);
}

SoftwareDisplayContext::SoftwareDisplayContext(coreplayer::View* view, coreplayer::PixelSize size, int32_t format,
                                               std::function<void()> present)
    : DisplayContext(view)
    , m_canvas(std::make_unique<SoftwareCanvas>(view, size.width, size.height, format, kStageCanvasFlags))
    , m_present(std::move(present))
{
    render::rectSetEmpty(&m_dirtyRegion);
}

bool SoftwareDisplayContext::resize(coreplayer::PixelSize size)
{
    const int32_t format = m_canvas->format();
    m_canvas = std::make_unique<SoftwareCanvas>(m_view, size.width, size.height, format, kStageCanvasFlags);
    return m_canvas->createContext();
}

void SoftwareDisplayContext::invalidateRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    render::SRECT rect;
    render::rectSet(x, y, x + width, y + height, &rect);
    render::rectUnion(m_dirtyRegion, rect, &m_dirtyRegion);
}

void SoftwareDisplayContext::present()
{
    render::rectSetEmpty(&m_dirtyRegion);
    if (m_present)
        m_present();
}

render::Canvas* SoftwareDisplayContext::createCanvas(int32_t width, int32_t height, int32_t format, uint32_t flags)
{
    if (!(flags & render::Canvas::kCpuAddressable))
        return nullptr;
    auto scratch = std::make_unique<SoftwareCanvas>(m_view, width, height, format, flags);
    return scratch->createContext() ? scratch.release() : nullptr;
}

} // namespace vello
