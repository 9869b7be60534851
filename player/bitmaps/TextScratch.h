// The text scratch canvas: one canvas that text is drawn into before it reaches the
// screen, reused while it is large enough and of the right pixel format.
//
// STAND-INS for the view, the renderer and the bitmap cache: `TextScratchView` makes the
// canvas, `TextScratchDevice` is the drawing device clipped to the rectangle, and
// `TextScratchCache` is the player's bitmap cache as far as the scratch item goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vello {

class CorePlayer;

struct ScratchCanvas {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelFormat = 0;
    bool locked = false;
    virtual ~ScratchCanvas() = default;
};

struct ScratchRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

class TextScratchView {
public:
    // The canvas flag of scratch canvases.
    static constexpr uint32_t kScratchCanvas = 0x100;
    virtual ~TextScratchView() = default;
    virtual ScratchCanvas* createCanvas(int32_t width, int32_t height, int32_t pixelFormat, uint32_t flags) = 0;
};

// The cache entry of the scratch canvas.
class TextScratchBufferBitmapCacheItem {
public:
    static constexpr int32_t kKind = 14;
    TextScratchBufferBitmapCacheItem(CorePlayer* owner, ScratchCanvas* canvas)
        : m_owner(owner)
        , m_canvas(canvas)
    {
    }
    virtual ~TextScratchBufferBitmapCacheItem() = default;
    int32_t kind() const { return kKind; }
    size_t byteSize() const;
    // Only while the player does not ask to keep its scratch canvas.
    bool mayBeFreed() const;
    // Hands the owner to its scratch release.
    void release();

private:
    CorePlayer* m_owner;
    ScratchCanvas* m_canvas;
};

class TextScratchCache {
public:
    virtual ~TextScratchCache() = default;
    virtual void add(TextScratchBufferBitmapCacheItem* item) = 0;
    virtual void touch(TextScratchBufferBitmapCacheItem* item) = 0;
    // Takes the item out without releasing it.
    virtual void remove(TextScratchBufferBitmapCacheItem* item) = 0;
};

struct TextScratchDevice {
    // The item goes before its canvas.
    std::unique_ptr<ScratchCanvas> canvas;
    std::unique_ptr<TextScratchBufferBitmapCacheItem> item;
    ScratchRect clip;
    // The graphics state pushed when the device was made, restored before it goes.
    int32_t savedStates = 0;
};

} // namespace vello
