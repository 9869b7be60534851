// The text scratch canvas.
#include "player/host/PlayerTextScratch.h"

#include "player/bitmaps/RenderSupport.h"

#include <memory>

namespace vello {

TextScratchDevice* PlayerTextScratch::acquireTextScratch(TextScratchView* view, const ScratchRect& rect, int32_t pixelFormat)
{
    if (m_render.m_textScratchInUse)
        return nullptr;
    if (m_render.m_textScratch) {
        const ScratchCanvas* canvas = m_render.m_textScratch->canvas.get();
        if (canvas->pixelFormat == pixelFormat && canvas->width >= rect.width && canvas->height >= rect.height) {
            if (m_render.m_bitmapCache)
                m_render.m_bitmapCache->touch(m_render.m_textScratch->item.get());
            m_render.m_textScratch->clip = rect;
            m_render.m_textScratchInUse = true;
            return m_render.m_textScratch.get();
        }
        destroyTextScratch();
    }
    if (!view)
        return nullptr;
    ScratchCanvas* canvas = view->createCanvas(rect.width, rect.height, pixelFormat, TextScratchView::kScratchCanvas);
    if (!canvas)
        return nullptr;
    auto device = std::make_unique<TextScratchDevice>();
    device->canvas.reset(canvas);
    device->item = std::make_unique<TextScratchBufferBitmapCacheItem>(m_owner, canvas);
    if (m_render.m_bitmapCache)
        m_render.m_bitmapCache->add(device->item.get());
    canvas->locked = true;
    device->clip = rect;
    device->savedStates = 1;
    m_render.m_textScratch = std::move(device);
    m_render.m_textScratchInUse = true;
    return m_render.m_textScratch.get();
}

void PlayerTextScratch::destroyTextScratch()
{
    if (TextScratchDevice* device = m_render.m_textScratch.get()) {
        device->savedStates = 0;
        device->canvas->locked = false;
        if (m_render.m_bitmapCache)
            m_render.m_bitmapCache->remove(device->item.get());
    }
    m_render.m_textScratch.reset();
    m_render.m_textScratchInUse = false;
}

} // namespace vello
