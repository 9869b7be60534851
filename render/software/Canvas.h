// The canvas: a rectangle of pixels the renderer draws into (the stage's frame buffer in
// CPU mode, scratch surfaces of bitmap drawing, filters and text, and the GPU renderer's
// surfaces, which derive from it). The base class owns the geometry, the pixel format,
// the pixel pointer and row stride, a lock count and the locked rectangle; subclasses
// supply the memory. Pixels may be touched only between `lock` and `unlock`.
#pragma once

#include "render/software/Geometry.h"
#include "render/software/PixelSpans.h"

#include "platform/SpinLock.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {
class BitmapContext;
}

namespace render {

// The one lock of the process that guards every canvas's lock count and locked
// rectangle, and the release of glyph images that bands render lazily. Held for the
// bookkeeping only, never while painting.
platform::SpinLock& canvasSpinLock();

// The compositing interface of GPU canvases: a canvas that offers one draws shapes on the
// GPU itself, and the rasteriser skips its CPU work. The display list, bitmaps and
// filters ask it for clears, read-backs and copies. Its operations follow its two
// destructors in this order.
class IGPUCompositing {
public:
    virtual ~IGPUCompositing() = default;
    virtual void beginCompositing() = 0;
    // Copies `rect` of what the canvas shows into its display context's scratch texture.
    virtual void copyToScratch(const SRECT& rect) = 0;
    virtual int32_t acceptsMode(int32_t mode) { return mode == 1; }
    virtual void selectMode(int32_t mode) { (void)mode; }
    // Clears colour, depth and stencil, the colour to `argb`.
    virtual void clear(uint32_t argb) = 0;
    // Hands a painted rectangle of the canvas over for compositing.
    virtual bool handOverRect(const SRECT& rect) = 0;
    // Fills a rectangle (pixels) with an ARGB colour; true when it did.
    virtual bool fillRect(const SRECT& rect, uint32_t argb, int32_t state) = 0;
    virtual int32_t pendingLayerCount() = 0;
    virtual bool beginLayer() = 0;
    virtual bool endLayer() = 0;
    virtual bool beginMask() = 0;
    virtual bool endMask() { return false; }
    virtual void discardLayers() = 0;
    // The software copy of the pixels is as new as the GPU's again.
    virtual void markSoftwareCopyCurrent() = 0;
    // Draws go to `target` from now on, within `rect` (null: the whole canvas).
    virtual void setTarget(void* target, const SRECT* rect) = 0;
    // Reads `width` x `height` pixels at (x, y) into `destination`, rows top-down of
    // `rowBytes` bytes, each pixel B, G, R, A.
    virtual bool readPixels(uint8_t* destination, int32_t rowBytes, int32_t x, int32_t y, int32_t width,
                            int32_t height) = 0;
    // Moves the top-left `width` x `height` by (dx, dy); false when it cannot.
    virtual bool shiftContent(int32_t dx, int32_t dy, int32_t height, int32_t width) = 0;
    virtual bool popMask() = 0;
    virtual int32_t maskDepth() = 0;

    // Whether the GPU's pixels are newer than any software copy of them.
    bool gpuContentChanged() const { return m_gpuContentChanged != 0; }

protected:
    uint8_t m_gpuContentChanged = 1;
    float m_renderTexelWidth = 0;
    float m_renderTexelHeight = 0;
    void* m_lastTarget = nullptr;
    // Set: the canvas hides this interface.
    uint32_t m_hidden = 0;
};

class Canvas;

// The GPU side of a GPU-backed canvas: the bitmap-data services hand it their fills,
// copies and scrolls instead of touching pixels.
class CanvasGpuTarget {
public:
    virtual ~CanvasGpuTarget() = default;
    // Fills `rect` with one ready-made pixel word, no blending.
    virtual void fillRect(const SRECT& rect, uint32_t word) = 0;
    // Takes over the pixels of `rect` the CPU just wrote, blended over its own unless
    // `replace`.
    virtual void takeRect(const SRECT& rect, bool replace) = 0;
    virtual void scroll(int32_t dx, int32_t dy, int32_t height, int32_t width) = 0;
    // A text field's frame: with `background` the rectangle less its last row and
    // column in `backgroundArgb`, with `border` its one-pixel outline (first and last
    // rows and columns) in `borderArgb`; colours opaque ARGB, replacing what is there.
    virtual void fillFieldFrame(const SRECT& rect, uint32_t borderArgb, uint32_t backgroundArgb, bool border,
                                bool background) = 0;
    // Draws `source` (pixels) of `canvas` onto `destination` (pixels), through
    // `transform` when given, over what is there; false when it cannot.
    virtual bool drawCanvas(const SRECT& source, const SRECT& destination, Canvas& canvas,
                            const ColorTransform* transform) = 0;
    // A platform context over CPU-side rows of the canvas's own, made on first use, for
    // device text: from then on the canvas's platform context, and its fills land in it
    // too; drawing the canvas takes them along. Null where the canvas has no such side.
    virtual platform::BitmapContext* deviceTextContext() = 0;
};

// An object a canvas owns and deletes with itself.
class CanvasAttachment {
public:
    virtual ~CanvasAttachment() = default;
};

class Canvas {
public:
    // Creation flag asking for a CPU-addressable bitmap.
    static constexpr uint32_t kCpuAddressable = 0x100;
    // Creation flag of a GPU-backed canvas whose target takes each copy written into it.
    static constexpr uint32_t kGpuTakesCopies = 0x4000;

    // `view` is the owner's: the renderer only keeps it for the owner to read back.
    Canvas(void* view, int32_t width, int32_t height, int32_t format, uint32_t flags);
    virtual ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // The pixel offset the rasteriser adds to every x.
    virtual int32_t xOrigin() const { return 0; }
    virtual size_t byteSize() const { return size_t(m_rowBytes) * size_t(m_height); }
    // The object the rasteriser asks for each band's part of the canvas; none here.
    virtual void* companion() { return nullptr; }
    virtual bool hasPixels() const = 0;
    // True when row 0 is the bottom row.
    virtual bool isBottomUp() const { return false; }
    // Describes the whole canvas (its pixels locked and unlocked around it).
    virtual bool describePixels(PixelView* out);
    // Called by the first lock: whether there are pixels.
    virtual bool lockPixels() { return m_pixels != nullptr; }
    // Called by the last unlock.
    virtual void unlockPixels(bool changed) { (void)changed; }
    virtual IGPUCompositing* compositingInterface() { return nullptr; }
    // The GPU side of a GPU-backed canvas; none for the software canvases.
    virtual CanvasGpuTarget* gpuTarget() { return nullptr; }
    // The platform context device text is drawn through, over the canvas's pixels; none
    // for a canvas without one.
    virtual platform::BitmapContext* graphicsContext() { return nullptr; }

    // Locks `rect` (null: the whole canvas) clipped to the canvas; a nested lock only
    // counts. Fails, leaving the count at 0, when the clipped rectangle is empty or
    // there are no pixels.
    bool lock(const SRECT* rect);
    // Every unlock follows a successful lock.
    void unlock(bool changed);
    // The pixels while locked, else null.
    uint8_t* getPixels() const;
    int32_t getRowBytes() const { return m_rowBytes; }
    // Zeroes `rect` (null: the whole canvas) within the locked rectangle; canvases of
    // fewer than 8 bits per pixel are left alone.
    void clearRect(const SRECT* rect);
    // While locked: the address of pixel (rect.xmin, rect.ymin) and, in `outStride`, the
    // bytes from one row to the next below it (negative for a bottom-up canvas).
    uint8_t* rowAddress(const SRECT& rect, int32_t* outStride) const;
    // Moves the pixels of the top-left `width` x `height` by (dx, dy), overlap-safe;
    // what no row moved onto keeps its pixels. Nothing when the move leaves nothing.
    void scroll(int32_t dx, int32_t dy, int32_t height, int32_t width);

    uint32_t id() const { return m_id; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t format() const { return m_format; }
    uint32_t flags() const { return m_flags; }
    void* view() const { return m_view; }
    const SRECT& lockedRect() const { return m_lockedRect; }
    int32_t lockCount() const { return m_lockCount; }
    void setAttachment(std::unique_ptr<CanvasAttachment> attachment) { m_attachment = std::move(attachment); }
    CanvasAttachment* attachment() const { return m_attachment.get(); }

protected:
    uint32_t m_id = 0;
    int32_t m_height = 0;
    int32_t m_width = 0;
    int32_t m_format = 0;
    void* m_view = nullptr;
    uint32_t m_flags = 0;
    uint8_t* m_pixels = nullptr;
    int32_t m_rowBytes = 0;
    SRECT m_lockedRect;
    // Changed only under the canvas lock guard; read without it by the bands of a filter
    // that draw from a canvas their caller holds locked, so the count is atomic.
    std::atomic<int32_t> m_lockCount = 0;
    std::unique_ptr<CanvasAttachment> m_attachment;
};

} // namespace render
