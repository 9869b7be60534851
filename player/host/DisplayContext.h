// The rendering target of a view on its platform surface, and the software one: a
// canvas whose pixels sit in memory the canvas owns, under a platform bitmap context
// that can copy them into an image for the surface's layer.
#pragma once

#include "player/display/DisplaySeams.h"
#include "player/host/ViewClient.h"

#include "platform/BitmapContext.h"
#include "platform/Ref.h"
#include "render/software/Canvas.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace vello {

namespace coreplayer {
class View;
}

// The display list renders into the context's canvas (the context is its canvas
// provider) or, with a GPU, through its render interface.
class DisplayContext : public CanvasProvider {
public:
    explicit DisplayContext(coreplayer::View* view)
        : m_view(view)
    {
        render::rectSetEmpty(&m_clipRect);
    }
    ~DisplayContext() override = default;
    DisplayContext(const DisplayContext&) = delete;
    DisplayContext& operator=(const DisplayContext&) = delete;

    render::Canvas* canvas() override { return getCanvas(); }
    render::IGPURenderInterface* renderInterface() override { return nullptr; }

    virtual render::Canvas* getCanvas() = 0;
    // Whether the platform surface behind the context still exists.
    virtual bool isReady() { return true; }
    // Whether the context keeps what it showed between presents (else every frame is
    // drawn whole).
    virtual bool keepsContent() { return true; }
    // Whether the context draws the whole screen on the GPU (full screen at the screen's
    // size, with its own bars).
    virtual bool drawsOnGpu() const { return false; }
    // True when a redraw of everything was asked for or the canvas has another size.
    virtual bool needsResize(coreplayer::PixelSize size);
    virtual bool resize(coreplayer::PixelSize size) = 0;
    // A rectangle of the surface, in pixels, is to be shown again.
    virtual void invalidateRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void present() = 0;
    // A scratch canvas; null unless `flags` holds `Canvas::kCpuAddressable`, or on failure.
    virtual render::Canvas* createCanvas(int32_t width, int32_t height, int32_t format, uint32_t flags) = 0;
    // Where the canvas shows on the screen, in pixels: the part of the canvas shown
    // (`source`), where it goes (`destination`), the screen's size and, with `borders`
    // (room for two), the bars the destination leaves uncovered. Not full screen, the
    // canvas is both and its size the screen's. Full screen, the full-screen source
    // rectangle is fitted to the screen keeping its aspect ratio and centred, the bars
    // above then below it or left then right of it, each only when it is not empty.
    // Answers how many bars were written.
    int32_t computeLayout(render::SRECT* source, render::SRECT* destination, render::SRECT* borders,
                          coreplayer::PixelSize* screenSize);

    // Points the context at `canvas`'s compositing target before drawing into it or
    // from it: the target draws within `rect`, in units of 1 / `scale` pixel (none
    // for a canvas without one).
    void setTarget(render::Canvas& canvas, int32_t scale, const render::SRECT& rect);

    // The view sets both when the stage must be redrawn whole and clears them once it is
    // resized.
    void setRedrawFlags(bool redrawAll, bool resized)
    {
        m_redrawAll = redrawAll;
        m_resized = resized;
    }
    bool redrawAll() const { return m_redrawAll; }
    coreplayer::View* view() const { return m_view; }

protected:
    render::SRECT m_clipRect;
    coreplayer::View* m_view;
    bool m_redrawAll = false;
    bool m_resized = false;
};

// A canvas over memory it owns: rows of whole multiples of 16 pixels, 16-byte aligned,
// with a platform bitmap context over them.
class SoftwareCanvas final : public render::Canvas {
public:
    // Neither side of a canvas goes beyond this (the screen's and the scratch sizes
    // stay far below it), so the row and buffer sizes cannot overflow.
    static constexpr int32_t kMaxSide = 16384;

    SoftwareCanvas(void* view, int32_t width, int32_t height, int32_t format, uint32_t flags)
        : Canvas(view, width, height, format, flags)
    {
    }

    bool hasPixels() const override { return m_pixels != nullptr; }
    // Allocates the rows and makes the bitmap context over them; false when the size or
    // the format has no bitmap context. A 16-bit format becomes format 4, and a 24-bit
    // one gets 32-bit rows.
    bool createContext();
    const platform::Ref<platform::BitmapContext>& bitmapContext() const { return m_context; }
    platform::BitmapContext* graphicsContext() override { return m_context.get(); }
    // The first lock gives the context rows of its own again when a presented image
    // still shares them.
    bool lockPixels() override;

private:
    platform::Ref<platform::BitmapContext> m_context;
};

// The display context of the software render mode: one software canvas of the surface's
// size, replaced on every resize. `present` goes to the function the host gives.
class SoftwareDisplayContext final : public DisplayContext {
public:
    // The canvas flags of the stage canvas.
    static constexpr uint32_t kStageCanvasFlags = 0x4900;

    SoftwareDisplayContext(coreplayer::View* view, coreplayer::PixelSize size, int32_t format,
                           std::function<void()> present);

    // Makes the canvas's bitmap context; false when it cannot be made.
    bool initialise() { return m_canvas->createContext(); }
    render::Canvas* getCanvas() override { return m_canvas.get(); }
    SoftwareCanvas* softwareCanvas() const { return m_canvas.get(); }
    bool resize(coreplayer::PixelSize size) override;
    void invalidateRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void present() override;
    render::Canvas* createCanvas(int32_t width, int32_t height, int32_t format, uint32_t flags) override;

    // The union of the rectangles invalidated since the last present (empty: none).
    const render::SRECT& dirtyRegion() const { return m_dirtyRegion; }

private:
    std::unique_ptr<SoftwareCanvas> m_canvas;
    std::function<void()> m_present;
    render::SRECT m_dirtyRegion;
};

} // namespace vello
