// The text scratch canvas and its bitmap cache item.
#include "player/host/PlayerTextScratch.h"

#include "player/host/CorePlayer.h"

#include <memory>

namespace vello {

size_t TextScratchBufferBitmapCacheItem::byteSize() const
{
    return m_canvas ? size_t(m_canvas->width) * size_t(m_canvas->height) * 4 : 0;
}

bool TextScratchBufferBitmapCacheItem::mayBeFreed() const
{
    return !m_owner->render().m_keepTextScratch;
}

void TextScratchBufferBitmapCacheItem::release()
{
    m_owner->render().releaseTextScratch();
}

TextScratchDevice* PlayerTextScratch::acquireTextScratch(TextScratchView* view, const ScratchRect& rect, int32_t pixelFormat)
{
    RenderSupport& render = m_player.render();
    if (render.m_textScratchInUse)
        return nullptr;
    if (render.m_textScratch) {
        const ScratchCanvas* canvas = render.m_textScratch->canvas.get();
        if (canvas->pixelFormat == pixelFormat && canvas->width >= rect.width && canvas->height >= rect.height) {
            if (render.m_bitmapCache)
                render.m_bitmapCache->touch(render.m_textScratch->item.get());
            render.m_textScratch->clip = rect;
            render.m_textScratchInUse = true;
            return render.m_textScratch.get();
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
    device->item = std::make_unique<TextScratchBufferBitmapCacheItem>(&m_player, canvas);
    if (render.m_bitmapCache)
        render.m_bitmapCache->add(device->item.get());
    canvas->locked = true;
    device->clip = rect;
    device->savedStates = 1;
    render.m_textScratch = std::move(device);
    render.m_textScratchInUse = true;
    return render.m_textScratch.get();
}

void PlayerTextScratch::destroyTextScratch()
{
    RenderSupport& render = m_player.render();
    if (TextScratchDevice* device = render.m_textScratch.get()) {
        device->savedStates = 0;
        device->canvas->locked = false;
        if (render.m_bitmapCache)
            render.m_bitmapCache->remove(device->item.get());
    }
    render.m_textScratch.reset();
    render.m_textScratchInUse = false;
}

} // namespace vello
