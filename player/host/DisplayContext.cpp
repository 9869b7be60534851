#include "player/host/DisplayContext.h"

#include "player/host/CorePlayer.h"
#include "player/host/View.h"

#include "render/software/PixelFormats.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vello {

namespace {

// CoreGraphics-style bitmap infos: 32-bit and 16-bit little-endian pixels, alpha skipped.
constexpr uint32_t kInfo32 = 0x2006;
constexpr uint32_t kInfo16 = 0x1006;
constexpr uintptr_t kRowAlignment = 16;

} // namespace

void DisplayContext::setTarget(render::Canvas& canvas, int32_t scale, const render::SRECT& rect)
{
    render::IGPUCompositing* const compositing = canvas.compositingInterface();
    if (!compositing)
        return;
    const int32_t s = std::max(scale, 1);
    const render::SRECT pixels{rect.xmin / s, (rect.xmax + s - 1) / s, rect.ymin / s, (rect.ymax + s - 1) / s};
    compositing->setTarget(&canvas, &pixels);
}

bool DisplayContext::needsResize(coreplayer::PixelSize size)
{
    const render::Canvas* const target = getCanvas();
    return m_redrawAll || !target || target->width() != size.width || target->height() != size.height;
}

int32_t DisplayContext::computeLayout(render::SRECT* source, render::SRECT* destination, render::SRECT* borders,
                                      coreplayer::PixelSize* screenSize)
{
    CorePlayer* const player = m_view ? m_view->player() : nullptr;
    if (!player || !m_view->isFullScreen()) {
        const render::Canvas* const target = getCanvas();
        const coreplayer::PixelSize canvas{target ? target->width() : 0, target ? target->height() : 0};
        *source = {0, canvas.width, 0, canvas.height};
        *destination = *source;
        if (screenSize)
            *screenSize = canvas;
        return 0;
    }
    coreplayer::PixelSize screen;
    player->getScreenPixelSize(&screen.width, &screen.height);
    if (screenSize)
        *screenSize = screen;
    const render::SRECT& wanted = player->stage().m_fullScreenSourceRect;
    const int32_t sourceWidth = wanted.xmax - wanted.xmin;
    const int32_t sourceHeight = wanted.ymax - wanted.ymin;
    if (render::rectIsEmpty(wanted) || sourceWidth <= 0 || sourceHeight <= 0) {
        *source = {0, screen.width, 0, screen.height};
        *destination = *source;
        return 0;
    }
    *source = {0, sourceWidth, 0, sourceHeight};
    render::SRECT bars[2];
    if (double(screen.width) / sourceWidth < double(screen.height) / sourceHeight) {
        // Full width, letterboxed.
        const auto height = int32_t(std::rint(double(screen.width) / sourceWidth * sourceHeight));
        const int32_t top = (screen.height - height) / 2;
        *destination = {0, screen.width, top, top + height};
        bars[0] = {0, screen.width, 0, top};
        bars[1] = {0, screen.width, top + height, screen.height};
    } else {
        // Full height, pillarboxed.
        const auto width = int32_t(std::rint(double(sourceWidth) * screen.height / sourceHeight));
        const int32_t left = (screen.width - width) / 2;
        *destination = {left, left + width, 0, screen.height};
        bars[0] = {0, left, 0, screen.height};
        bars[1] = {left + width, screen.width, 0, screen.height};
    }
    if (!borders)
        return 0;
    int32_t written = 0;
    for (const render::SRECT& bar : bars) {
        if (bar.xmax > bar.xmin && bar.ymax > bar.ymin)
            borders[written++] = bar;
    }
    return written;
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
    const bool thirtyTwo = m_format == render::kFormat32 || m_format == render::kFormat32Alpha;
    // The context's own rows: the image that presents a frame shares them until the
    // next drawing.
    m_context = platform::BitmapContext::createWithOwnRows(uint32_t(m_width), uint32_t(m_height), bitsPerComponent,
                                                           uint32_t(m_rowBytes), thirtyTwo ? kInfo32 : kInfo16,
                                                           uint32_t(kRowAlignment));
    m_pixels = m_context ? m_context->pixels() : nullptr;
    return bool(m_context);
}

bool SoftwareCanvas::lockPixels()
{
    if (!m_context || !m_context->prepareToDraw())
        return false;
    m_pixels = m_context->pixels();
    return true;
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
