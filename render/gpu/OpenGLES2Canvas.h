// Canvases with a GL side. `OpenGLES2Canvas` keeps its pixels in a GL texture: the
// software side may still lock it and write pixels, which are uploaded on unlock.
// `OpenGLES2CompositingCanvas` is a render target: the screen itself (drawing into the
// drawing surface's framebuffer) or an offscreen target whose colour is a texture
// attached to a framebuffer; it answers the compositing interface and takes the bitmap
// data's fills, copies and scrolls.
//
// Texture rows run bottom-up: framebuffer row 0 is the canvas's bottom row. GL failures
// answer false and say nothing. While the owner forbids it (the player shuts down, or
// its drawing is suspended) GL names are forgotten, never deleted.
#pragma once

#include "render/gpu/GPURenderInterface.h"
#include "render/gpu/GPUTextureInterface.h"
#include "render/software/Canvas.h"

#include "platform/BitmapContext.h"
#include "platform/GLContext.h"
#include "platform/Ref.h"

#include <cstdint>
#include <memory>

namespace render {

class OpenGLES2Canvas;
class Opengles2RenderInterface;

// What a GPU canvas, and the render interface, need of the display context that made
// them.
//
// The display context owns the GL side of its canvases, not the canvases: a bitmap may
// keep its canvas after the display context is gone. So the owner knows every canvas it
// made, and before it goes `detachCanvases` releases their GL objects and cuts them
// loose; a detached canvas has no GL side and never reaches its owner again.
class GPUCanvasOwner {
public:
    struct Viewport {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        bool clipped = false;
    };

    virtual const platform::GLFunctions& gl() const = 0;
    // False while the player shuts down or its drawing is suspended.
    virtual bool mayDeleteGLNames() const = 0;
    // Makes the GL context current on this thread.
    virtual bool makeCurrent() = 0;
    // The player of the owner's view, or null; the render interface hands it on.
    virtual void* player() const = 0;
    // The render interface, made on first use; null when none could be made.
    virtual IGPURenderInterface* gpuRenderInterface() = 0;
    // The drawing surface: whether it takes its framebuffer from the screen canvas, the
    // framebuffer on-screen drawing targets, and the hand-over.
    virtual bool surfaceAcceptsFramebuffer() = 0;
    virtual GLuint surfaceDrawFramebuffer() = 0;
    virtual bool setSurfaceFramebuffer(GLuint framebuffer) = 0;
    // The scratch texture, grown to at least `width` x `height`; 0 when there is none.
    virtual GLuint growScratchTexture(int32_t width, int32_t height) = 0;
    // Its size, which may exceed what was last asked for.
    virtual void scratchTextureSize(int32_t* width, int32_t* height) const = 0;
    // The viewport a canvas set without a render interface, and the projection used
    // then for the whole canvas.
    virtual void setViewport(const Viewport& viewport) = 0;
    virtual const float* defaultProjection() const = 0;

    bool hasCanvases() const { return m_canvases != nullptr; }

protected:
    ~GPUCanvasOwner();
    // With the GL context current and the owner still whole: its last call to its
    // canvases.
    void detachCanvases();

private:
    friend class OpenGLES2Canvas;

    OpenGLES2Canvas* m_canvases = nullptr;
};

class OpenGLES2Canvas : public Canvas, public IGPUTextureInterface {
public:
    // Creation flags.
    static constexpr uint32_t kTexture4444 = 0x8;
    static constexpr uint32_t kGpuOnly = 0x10;
    static constexpr uint32_t kScreenTarget = 0x800;
    static constexpr uint32_t kVideo = 0x1000;
    static constexpr uint32_t kOwnRenderTexture = 0x2000;
    static constexpr uint32_t kFramebufferTarget = 0x4000;
    // The pixel format of every GPU canvas: 32-bit with alpha, as its staged pixels are.
    static constexpr int32_t kPixelFormat = 8;

    OpenGLES2Canvas(GPUCanvasOwner& owner, void* view, int32_t width, int32_t height, uint32_t flags);
    ~OpenGLES2Canvas() override;

    // Ready: the screen canvas always, another once it has its texture.
    bool hasPixels() const override { return (m_flags & kScreenTarget) || m_texture != 0; }
    // Stages the locked rectangle in a buffer of its own, unless the pixels live only on
    // the GPU or the canvas is the screen.
    bool lockPixels() override;
    // Uploads the staged rectangle when it changed, then frees it.
    void unlockPixels(bool changed) override;

    virtual bool createGLObjects() { return createTexture(); }
    virtual void releaseGLObjects() { deleteTexture(); }
    // The texture of the canvas's size; false when the size is above the driver's
    // largest texture or GL fails. The screen canvas gets no texture.
    bool createTexture();
    void deleteTexture();

    // The texture side the GPU samples through; the render interface is not needed.
    bool bindTexture(IGPURenderInterface* renderInterface, int32_t unit, int32_t level) override;
    void unbindTexture(IGPURenderInterface* renderInterface, int32_t unit) override;
    // With a render interface the render interface keeps the texture; without one (it
    // goes) the texture goes.
    void releaseTexture(IGPURenderInterface* renderInterface, bool keepName) override;
    int32_t getTextureWidth() const override { return m_textureWidth; }
    int32_t getTextureHeight() const override { return m_textureHeight; }
    uint32_t getTextureFlags(IGPURenderInterface*) const override
    {
        return m_textureWidth != m_width || m_textureHeight != m_height ? kLargerThanContent : 0;
    }
    int32_t getContentWidth() const override { return m_width; }
    int32_t getContentHeight() const override { return m_height; }
    GLuint texture() const { return m_texture; }
    // Whether the canvas still has the display context that made it.
    bool attached() const { return m_owner != nullptr; }
    bool stagesPixels() const { return m_staging != nullptr; }

protected:
    // Only while attached.
    const platform::GLFunctions& gl() const { return m_owner->gl(); }
    // Draws what the render interface keeps waiting, before GL is used directly.
    void drawDeferred() const
    {
        if (IGPURenderInterface* renderInterface = m_owner ? m_owner->gpuRenderInterface() : nullptr)
            renderInterface->flushDeferred();
    }

    GPUCanvasOwner* m_owner;
    GLuint m_texture = 0;
    int32_t m_textureWidth = 0;
    int32_t m_textureHeight = 0;

private:
    friend class GPUCanvasOwner;

    void detach();

    std::unique_ptr<uint8_t[]> m_staging;
    // The owner's list of its canvases.
    OpenGLES2Canvas* m_previousCanvas = nullptr;
    OpenGLES2Canvas* m_nextCanvas = nullptr;
};

class OpenGLES2CompositingCanvas final : public OpenGLES2Canvas, public IGPUCompositing, public CanvasGpuTarget {
public:
    OpenGLES2CompositingCanvas(GPUCanvasOwner& owner, void* view, int32_t width, int32_t height, uint32_t flags);
    ~OpenGLES2CompositingCanvas() override;

    size_t byteSize() const override { return size_t(m_width) * size_t(m_height) * 4; }
    IGPUCompositing* compositingInterface() override { return m_hidden ? nullptr : this; }
    CanvasGpuTarget* gpuTarget() override { return this; }
    // The device-text context once `deviceTextContext` made it (none for a GPU-only
    // canvas or the screen); drawing the canvas first uploads its rows into the texture.
    platform::BitmapContext* graphicsContext() override { return m_deviceLayer.get(); }

    // The texture, then the framebuffer and render texture the flags ask for.
    bool createGLObjects() override;
    // A render interface drawing into the canvas stops first: no pass goes on into a
    // target without GL side.
    void releaseGLObjects() override;

    GLuint framebuffer() const { return m_framebuffer; }
    GLuint renderTexture() const { return m_renderTexture; }
    // The texture a pass drawn for the canvas ends in: its render texture when it has a
    // framebuffer of its own, else its texture.
    GLuint colourTexture() const
    {
        return m_framebuffer && !(m_flags & kGpuOnly) ? m_renderTexture : m_texture;
    }
    // The texel size shaders sample the canvas with.
    float texelWidth() const;
    float texelHeight() const;
    // The projection `setTarget` made without a render interface.
    const float* projection() const { return m_projection; }

    // The compositing interface.
    void beginCompositing() override {}
    void copyToScratch(const SRECT& rect) override;
    int32_t acceptsMode(int32_t) override { return 0; }
    void clear(uint32_t argb) override;
    bool handOverRect(const SRECT&) override { return true; }
    bool fillRect(const SRECT&, uint32_t, int32_t) override { return true; }
    int32_t pendingLayerCount() override { return 0; }
    bool beginLayer() override { return true; }
    bool endLayer() override { return true; }
    bool beginMask() override { return true; }
    bool endMask() override { return true; }
    void discardLayers() override {}
    void markSoftwareCopyCurrent() override { m_gpuContentChanged = 0; }
    void setTarget(void* target, const SRECT* rect) override;
    bool readPixels(uint8_t* destination, int32_t rowBytes, int32_t x, int32_t y, int32_t width,
                    int32_t height) override;
    // Draws the moved content through the render interface, from a copy in the scratch
    // texture when the canvas cannot sample itself; false without a render interface.
    bool shiftContent(int32_t dx, int32_t dy, int32_t height, int32_t width) override;
    bool popMask() override { return true; }
    int32_t maskDepth() override { return 0; }

    // The bitmap data's GPU branches.
    void fillRect(const SRECT& rect, uint32_t word) override;
    void takeRect(const SRECT& rect, bool replace) override;
    void scroll(int32_t dx, int32_t dy, int32_t height, int32_t width) override;
    // Scissored clears of the framebuffer.
    void fillFieldFrame(const SRECT& rect, uint32_t borderArgb, uint32_t backgroundArgb, bool border,
                        bool background) override;
    // Through the owner's render interface: a GPU canvas samples its texture, after its
    // platform context's pixels reached it.
    bool drawCanvas(const SRECT& source, const SRECT& destination, Canvas& canvas,
                    const ColorTransform* transform) override;
    platform::BitmapContext* deviceTextContext() override;

private:
    friend class Opengles2RenderInterface;

    // Binds `m_framebuffer` when the canvas has one.
    void bindOwnFramebuffer();
    // The platform context's rows into the texture.
    void uploadDeviceLayer();
    bool createRenderTarget();

    // The render interface whose current target the canvas is, or null. Whichever goes
    // first cuts the link: the canvas's GL side or the render interface.
    Opengles2RenderInterface* m_targetOf = nullptr;
    GLuint m_framebuffer = 0;
    float m_textureTexelWidth = 0;
    float m_textureTexelHeight = 0;
    GLuint m_renderTexture = 0;
    float m_projection[4] = {};
    platform::Ref<platform::BitmapContext> m_deviceLayer;
};

} // namespace render
