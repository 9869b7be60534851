// The text scratch canvas: one canvas that text is drawn into before it reaches the
// screen, reused while it is large enough and of the right pixel format. The canvas comes
// from the view; it is an item of the player's bitmap cache, which may free it (and with
// it the device) while the player does not ask to keep it.
#pragma once

#include "player/bitmaps/BitmapCache.h"

#include "render/software/Canvas.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vello {

class CorePlayer;

struct ScratchRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// The cache entry of the scratch canvas.
class TextScratchBufferBitmapCacheItem final : public BitmapCacheItem {
public:
    TextScratchBufferBitmapCacheItem(CorePlayer* owner, BitmapCache* cache, const render::Canvas* canvas)
        : BitmapCacheItem(cache, kTextScratch)
        , m_owner(owner)
        , m_canvas(canvas)
    {
    }
    ~TextScratchBufferBitmapCacheItem() override { removeFromCache(); }

    int32_t kind() const override { return kTextScratch; }
    // The canvas's pixel memory.
    uint32_t byteSize() const override;
    // Only while the player does not ask to keep its scratch canvas.
    bool canFree() const override;
    // Hands the owner to its scratch release, which frees the device with this item.
    void freeMemory() override;

private:
    CorePlayer* m_owner;
    const render::Canvas* m_canvas;
};

// STAND-IN for the drawing device of device text, which comes with device fonts: the
// canvas, the rectangle drawing is clipped to and the graphics state pushed when the
// device was made (restored before it goes).
struct TextScratchDevice {
    // The item goes before its canvas.
    std::unique_ptr<render::Canvas> canvas;
    std::unique_ptr<TextScratchBufferBitmapCacheItem> item;
    ScratchRect clip;
    int32_t savedStates = 0;
};

} // namespace vello
