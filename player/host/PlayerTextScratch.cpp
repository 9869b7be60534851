// The text scratch canvas.
#include "player/host/PlayerTextScratch.h"

#include "player/bitmaps/RenderSupport.h"
#include "player/host/View.h"

#include <memory>

namespace vello {

TextScratchDevice* PlayerTextScratch::acquireTextScratch(coreplayer::View* view, const ScratchRect& rect,
                                                         int32_t pixelFormat)
{
    if (m_render.m_textScratchInUse)
        return nullptr;
    if (TextScratchDevice* device = m_render.m_textScratch.get()) {
        const render::Canvas* canvas = device->canvas.get();
        if (canvas->format() == pixelFormat && canvas->width() >= rect.width && canvas->height() >= rect.height) {
            m_render.bitmapStoreCache().touch(device->item.get());
            device->clip = rect;
            m_render.m_textScratchInUse = true;
            return device;
        }
        destroyTextScratch();
    }
    if (!view)
        return nullptr;
    std::unique_ptr<render::Canvas> canvas(
        view->createCanvas(rect.width, rect.height, pixelFormat, coreplayer::View::kClientCanvas));
    // Text is drawn through the pixels: a canvas without them is no scratch canvas.
    if (!canvas || !canvas->lock(nullptr))
        return nullptr;
    auto device = std::make_unique<TextScratchDevice>();
    device->item = std::make_unique<TextScratchBufferBitmapCacheItem>(m_owner, &m_render.bitmapStoreCache(), canvas.get());
    device->canvas = std::move(canvas);
    device->item->addToCache();
    device->clip = rect;
    device->savedStates = 1;
    m_render.m_textScratch = std::move(device);
    m_render.m_textScratchInUse = true;
    return m_render.m_textScratch.get();
}

void PlayerTextScratch::destroyTextScratch()
{
    if (std::unique_ptr<TextScratchDevice> device = std::move(m_render.m_textScratch)) {
        device->savedStates = 0;
        // The item leaves the cache before its canvas goes.
        device->item.reset();
        device->canvas->unlock(false);
    }
    m_render.m_textScratchInUse = false;
}

void PlayerTextScratch::releaseTextScratchBuffer()
{
    if (!m_render.m_textScratch)
        return;
    destroyTextScratch();
    m_render.m_keepTextScratch = false;
}

} // namespace vello
