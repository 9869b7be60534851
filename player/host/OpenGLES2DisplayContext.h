// The display contexts of the GPU render mode. `OpenGLES2CompositingDisplayContext` is
// the one the view client makes: it owns the drawing surface, the main canvas that stands
// for the screen (drawing into the surface's framebuffer), the scratch texture canvases
// copy framebuffer contents into, and the GPU resources released and restored with the
// GL state. Per frame it makes the context current, lets the display list draw, fills
// the letterbox bars with the stage's background colour and presents the surface.
//
// The context owns the render interface, made on first use, and the GL side of every
// canvas it made: before it goes it releases them and cuts the canvases loose, so a
// bitmap that keeps its canvas longer keeps one without GL objects. The compositing
// context hands the display list its render interface, and the display list draws each
// frame through it into the main canvas.
#pragma once

#include "player/host/DisplayContext.h"
#include "player/host/GLDrawingSurface.h"
#include "player/host/GPUResourceManager.h"

#include "render/gpu/OpenGLES2Canvas.h"
#include "render/gpu/Opengles2RenderInterface.h"

#include <cstdint>
#include <memory>

namespace vello {

class OpenGLES2DisplayContext : public DisplayContext, public GPUResourceManager {
public:
    // The canvas flags of the main canvas: the on-screen layer target, drawn through a
    // framebuffer.
    static constexpr uint32_t kMainCanvasFlags = render::OpenGLES2Canvas::kScreenTarget |
                                                 render::OpenGLES2Canvas::kFramebufferTarget;

    OpenGLES2DisplayContext(coreplayer::View* view, coreplayer::PixelSize size, GLSurfaceHost& host);
    ~OpenGLES2DisplayContext() override;

    bool keepsContent() override { return m_keepsContent; }
    bool drawsOnGpu() const override { return true; }
    // Makes the context current when the stage has a size; answers true in every case.
    bool beginFrame(int32_t scaleLevel) override;
    void invalidateRect(int32_t, int32_t, int32_t, int32_t) override {}
    // The display list's render interface: none here; the compositing context's own.
    render::IGPURenderInterface* renderInterface() override { return nullptr; }

    virtual void releaseGPUResources();
    virtual bool initGPUResources();
    // Whether the context's GL_EXTENSIONS list names `name`.
    bool hasGLExtension(const char* name) const;

    GLDrawingSurface& surface() { return *m_surface; }
    coreplayer::PixelSize size() const { return {m_width, m_height}; }

protected:
    // Builds the surface's framebuffers and clears them white.
    bool createFramebuffersAndClear();
    bool mayDeleteGLNames() const;
    const platform::GLFunctions& gl() const;

    GLSurfaceHost& m_host;
    std::unique_ptr<GLDrawingSurface> m_surface;
    bool m_keepsContent = false;
    // The projection a canvas's viewport takes without a render interface.
    float m_defaultProjection[4] = {};
    int32_t m_width = 0;
    int32_t m_height = 0;
    // Made by the compositing context on first use.
    std::unique_ptr<render::Opengles2RenderInterface> m_renderInterface;
};

class OpenGLES2CompositingDisplayContext final : public OpenGLES2DisplayContext, public render::GPUCanvasOwner {
public:
    OpenGLES2CompositingDisplayContext(coreplayer::View* view, coreplayer::PixelSize size,
                                       coreplayer::PixelSize initialSize, GLSurfaceHost& host);
    ~OpenGLES2CompositingDisplayContext() override;

    render::Canvas* getCanvas() override { return m_mainCanvas.get(); }
    // The display list draws through the render interface (null when it cannot start).
    render::IGPURenderInterface* renderInterface() override { return getRenderInterface(); }
    render::OpenGLES2CompositingCanvas* mainCanvas() const { return m_mainCanvas.get(); }
    // Builds the surface's framebuffers again; a main canvas of another size is replaced
    // by one of the new size with the same flags.
    bool resize(coreplayer::PixelSize size) override;
    // The bars in the stage's background colour, then the surface's present.
    void present() override;
    // A compositing canvas unless a software one is asked for (`kCpuAddressable`); a
    // video canvas waits for the video textures. Null when the canvas cannot be made.
    render::Canvas* createCanvas(int32_t width, int32_t height, int32_t format, uint32_t flags) override;

    void releaseGPUResources() override;
    bool initGPUResources() override;
    // The GPU render interface, made and started on first use; null when it cannot
    // start (the next call tries again).
    render::Opengles2RenderInterface* getRenderInterface();

    GLuint scratchTexture() const { return m_scratchTexture; }
    coreplayer::PixelSize scratchSize() const { return {m_scratchWidth, m_scratchHeight}; }
    // 1 over the scratch texture's width and height.
    float scratchTexelWidth() const { return m_scratchTexelWidth; }
    float scratchTexelHeight() const { return m_scratchTexelHeight; }
    coreplayer::PixelSize initialSize() const { return {m_initialWidth, m_initialHeight}; }
    const Viewport& viewport() const { return m_viewport; }

    // The canvases' owner.
    const platform::GLFunctions& gl() const override { return OpenGLES2DisplayContext::gl(); }
    bool mayDeleteGLNames() const override { return OpenGLES2DisplayContext::mayDeleteGLNames(); }
    bool makeCurrent() override { return m_surface->makeCurrent(); }
    void* player() const override;
    render::IGPURenderInterface* gpuRenderInterface() override { return getRenderInterface(); }
    bool surfaceAcceptsFramebuffer() override { return m_surface->acceptsFramebuffer(); }
    GLuint surfaceDrawFramebuffer() override { return m_surface->getDrawFramebuffer(); }
    bool setSurfaceFramebuffer(GLuint framebuffer) override { return m_surface->setFramebuffer(framebuffer, 0); }
    GLuint growScratchTexture(int32_t width, int32_t height) override;
    void scratchTextureSize(int32_t* width, int32_t* height) const override
    {
        *width = m_scratchWidth;
        *height = m_scratchHeight;
    }
    void setViewport(const Viewport& viewport) override { m_viewport = viewport; }
    const float* defaultProjection() const override { return m_defaultProjection; }

private:
    void deleteScratchTexture();
    void fillBars();

    GLuint m_scratchTexture = 0;
    float m_scratchTexelWidth = 0;
    float m_scratchTexelHeight = 0;
    int32_t m_initialWidth = 0;
    int32_t m_initialHeight = 0;
    int32_t m_scratchWidth = 0;
    int32_t m_scratchHeight = 0;
    std::unique_ptr<render::OpenGLES2CompositingCanvas> m_mainCanvas;
    Viewport m_viewport;
};

} // namespace vello
