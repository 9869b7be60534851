#include "render/gpu/OpenGLES2Canvas.h"

#include "render/gpu/GPUDrawTypes.h"
#include "render/gpu/GPUStyles.h"
#include "render/gpu/OpenGLES2YUVTexture.h"
#include "render/gpu/Opengles2RenderInterface.h"

#include "platform/Assert.h"

#include <algorithm>

namespace render {

namespace {

// The flag word of a canvas's own texture lent to a fill, and the blend mode that
// replaces the destination.
constexpr uint32_t kWrappedCanvasFlags = 4;
constexpr int32_t kReplaceBlendMode = 0;
// The platform context's layout: 32 bits a pixel, premultiplied, alpha first in the word.
constexpr uint32_t kDeviceLayerInfo = 0x2006;
constexpr uint32_t kDeviceLayerAlignment = 16;

void setNearestClamped(const platform::GLFunctions& gl)
{
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

} // namespace

// ---- GPUCanvasOwner -----------------------------------------------------------------

GPUCanvasOwner::~GPUCanvasOwner()
{
    // A canvas left in the list would reach a destroyed owner from its own destructor.
    TARMO_ASSERT(!m_canvases);
}

void GPUCanvasOwner::detachCanvases()
{
    while (OpenGLES2Canvas* canvas = m_canvases)
        canvas->detach();
}

// ---- OpenGLES2Canvas ----------------------------------------------------------------

OpenGLES2Canvas::OpenGLES2Canvas(GPUCanvasOwner& owner, void* view, int32_t width, int32_t height, uint32_t flags)
    : Canvas(view, width, height, kPixelFormat, flags)
    , m_owner(&owner)
    , m_nextCanvas(owner.m_canvases)
{
    if (m_nextCanvas)
        m_nextCanvas->m_previousCanvas = this;
    owner.m_canvases = this;
}

OpenGLES2Canvas::~OpenGLES2Canvas()
{
    deleteTexture();
    if (m_owner)
        detach();
}

void OpenGLES2Canvas::detach()
{
    // The most derived part is still whole here: the owner detaches a living canvas, and
    // a canvas's own destructor has released its GL side before it gets here.
    releaseGLObjects();
    if (m_previousCanvas)
        m_previousCanvas->m_nextCanvas = m_nextCanvas;
    else
        m_owner->m_canvases = m_nextCanvas;
    if (m_nextCanvas)
        m_nextCanvas->m_previousCanvas = m_previousCanvas;
    m_previousCanvas = m_nextCanvas = nullptr;
    m_owner = nullptr;
}

bool OpenGLES2Canvas::lockPixels()
{
    if (m_flags & (kGpuOnly | kScreenTarget))
        return true;
    const SRECT& locked = m_lockedRect;
    const int32_t rowBytes = (locked.xmax - locked.xmin) * 4;
    m_staging.reset(new uint8_t[size_t(rowBytes) * size_t(locked.ymax - locked.ymin)]);
    m_rowBytes = rowBytes;
    // Pixel (x, y) of the canvas addresses the staging buffer, as long as it lies in the
    // locked rectangle: the pointer is moved back by the rectangle's origin.
    m_pixels = m_staging.get() - (intptr_t(locked.ymin) * rowBytes + intptr_t(locked.xmin) * 4);
    return true;
}

void OpenGLES2Canvas::unlockPixels(bool changed)
{
    drawDeferred();
    if (m_staging) {
        if (changed && m_texture) {
            const SRECT& locked = m_lockedRect;
            gl().BindTexture(GL_TEXTURE_2D, m_texture);
            gl().TexSubImage2D(GL_TEXTURE_2D, 0, locked.xmin, locked.ymin, locked.xmax - locked.xmin,
                               locked.ymax - locked.ymin, GL_RGBA, GL_UNSIGNED_BYTE, m_staging.get());
            gl().BindTexture(GL_TEXTURE_2D, 0);
        }
        m_staging.reset();
    }
    m_pixels = nullptr;
    m_rowBytes = 0;
}

bool OpenGLES2Canvas::createTexture()
{
    if (!m_owner)
        return false;
    if (m_flags & kGpuOnly) {
        m_pixels = nullptr;
        m_rowBytes = 0;
        m_format = kPixelFormat;
    }
    GLint largest = 0;
    gl().GetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (largest < std::max(m_width, m_height))
        return false;
    m_textureWidth = m_width;
    m_textureHeight = m_height;
    if (m_flags & kScreenTarget)
        return true;
    gl().GenTextures(1, &m_texture);
    if (!m_texture)
        return false;
    gl().BindTexture(GL_TEXTURE_2D, m_texture);
    const GLenum type = (m_flags & kTexture4444) ? GL_UNSIGNED_SHORT_4_4_4_4 : GL_UNSIGNED_BYTE;
    gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_textureWidth, m_textureHeight, 0, GL_RGBA, type,
                    (m_flags & kGpuOnly) ? nullptr : m_pixels);
    setNearestClamped(gl());
    return gl().GetError() == GL_NO_ERROR;
}

void OpenGLES2Canvas::deleteTexture()
{
    if (!m_texture)
        return;
    if (m_owner && m_owner->mayDeleteGLNames())
        gl().DeleteTextures(1, &m_texture);
    m_texture = 0;
}

bool OpenGLES2Canvas::bindTexture(IGPURenderInterface*, int32_t unit, int32_t)
{
    if (!m_owner)
        return false;
    gl().ActiveTexture(GLenum(GL_TEXTURE0 + unit));
    gl().BindTexture(GL_TEXTURE_2D, m_texture);
    return m_texture != 0;
}

void OpenGLES2Canvas::unbindTexture(IGPURenderInterface*, int32_t unit)
{
    if (!m_owner)
        return;
    gl().ActiveTexture(GLenum(GL_TEXTURE0 + unit));
    gl().BindTexture(GL_TEXTURE_2D, 0);
}

void OpenGLES2Canvas::releaseTexture(IGPURenderInterface* renderInterface, bool)
{
    if (!renderInterface)
        deleteTexture();
}

// ---- OpenGLES2CompositingCanvas -------------------------------------------------------

OpenGLES2CompositingCanvas::OpenGLES2CompositingCanvas(GPUCanvasOwner& owner, void* view, int32_t width,
                                                       int32_t height, uint32_t flags)
    : OpenGLES2Canvas(owner, view, width, height, flags)
{
}

OpenGLES2CompositingCanvas::~OpenGLES2CompositingCanvas()
{
    releaseGLObjects();
}

bool OpenGLES2CompositingCanvas::createGLObjects()
{
    m_gpuContentChanged = 1;
    if (!createTexture())
        return false;
    m_textureTexelWidth = 1.0f / float(m_textureWidth);
    m_textureTexelHeight = 1.0f / float(m_textureHeight);
    if (m_flags & kFramebufferTarget) {
        if (m_flags & kGpuOnly) {
            m_renderTexture = 0;
            m_renderTexelWidth = m_textureTexelWidth;
            m_renderTexelHeight = m_textureTexelHeight;
            return true;
        }
        if (m_flags & kScreenTarget) {
            if (m_owner->surfaceAcceptsFramebuffer()) {
                m_framebuffer = m_owner->surfaceDrawFramebuffer();
                if (!m_framebuffer) {
                    gl().GenFramebuffers(1, &m_framebuffer);
                    if (!m_framebuffer)
                        return false;
                    m_owner->setSurfaceFramebuffer(m_framebuffer);
                }
            }
        } else if (!createRenderTarget()) {
            return false;
        }
        m_renderTexelWidth = 1.0f / float(m_textureWidth);
        m_renderTexelHeight = 1.0f / float(m_textureHeight);
    } else if (m_flags & kOwnRenderTexture) {
        m_renderTexture = m_texture;
        m_renderTexelWidth = m_textureTexelWidth;
        m_renderTexelHeight = m_textureTexelHeight;
    }
    return true;
}

bool OpenGLES2CompositingCanvas::createRenderTarget()
{
    const platform::GLFunctions& g = gl();
    g.GenTextures(1, &m_renderTexture);
    g.BindTexture(GL_TEXTURE_2D, m_renderTexture);
    g.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_textureWidth, m_textureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    setNearestClamped(g);
    g.BindTexture(GL_TEXTURE_2D, 0);
    if (!m_renderTexture || g.GetError() != GL_NO_ERROR) {
        releaseGLObjects();
        return false;
    }
    g.GenFramebuffers(1, &m_framebuffer);
    if (!m_framebuffer)
        return false;
    g.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    g.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_renderTexture, 0);
    if (g.GetError() != GL_NO_ERROR || g.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        g.BindFramebuffer(GL_FRAMEBUFFER, 0);
        releaseGLObjects();
        return false;
    }
    return true;
}

void OpenGLES2CompositingCanvas::releaseGLObjects()
{
    if (m_targetOf)
        m_targetOf->dropTarget(*this);
    const bool mayDelete = m_owner && m_owner->mayDeleteGLNames();
    // Only the screen canvas shares the surface's framebuffer; the surface deletes it.
    if (m_framebuffer && mayDelete && m_framebuffer != m_owner->surfaceDrawFramebuffer()) {
        gl().BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        gl().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl().DeleteFramebuffers(1, &m_framebuffer);
    }
    m_framebuffer = 0;
    if (m_renderTexture && m_renderTexture != m_texture && mayDelete)
        gl().DeleteTextures(1, &m_renderTexture);
    m_renderTexture = 0;
    deleteTexture();
}

float OpenGLES2CompositingCanvas::texelWidth() const
{
    return !m_framebuffer || (m_flags & kGpuOnly) ? m_textureTexelWidth : m_renderTexelWidth;
}

float OpenGLES2CompositingCanvas::texelHeight() const
{
    return !m_framebuffer || (m_flags & kGpuOnly) ? m_textureTexelHeight : m_renderTexelHeight;
}

void OpenGLES2CompositingCanvas::bindOwnFramebuffer()
{
    drawDeferred();
    if (m_framebuffer)
        gl().BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
}

void OpenGLES2CompositingCanvas::copyToScratch(const SRECT& rect)
{
    drawDeferred();
    if (!m_owner)
        return;
    bindOwnFramebuffer();
    const GLuint scratch = m_owner->growScratchTexture(m_width, m_height);
    if (!scratch)
        return;
    const int32_t x = std::max(rect.xmin, 0);
    const int32_t y = std::max(rect.ymin, 0);
    const int32_t width = std::min(rect.xmax, m_width) - x;
    const int32_t height = std::min(rect.ymax, m_height) - y;
    if (width <= 0 || height <= 0)
        return;
    gl().BindTexture(GL_TEXTURE_2D, scratch);
    gl().CopyTexSubImage2D(GL_TEXTURE_2D, 0, x, y, x, y, width, height);
}

void OpenGLES2CompositingCanvas::clear(uint32_t argb)
{
    if (IGPURenderInterface* renderInterface = m_owner ? m_owner->gpuRenderInterface() : nullptr)
        renderInterface->clear(argb, true, true, true);
}

void OpenGLES2CompositingCanvas::setTarget(void* target, const SRECT* rect)
{
    drawDeferred();
    m_lastTarget = target;
    if (!m_owner || m_owner->gpuRenderInterface())
        return;
    GPUCanvasOwner::Viewport viewport;
    if (rect) {
        viewport = {rect->xmin, m_height - rect->ymax, rect->xmax - rect->xmin, rect->ymax - rect->ymin, true};
        if (viewport.width > 0 && viewport.height > 0) {
            m_projection[0] = 2.0f / float(viewport.width);
            m_projection[1] = -2.0f / float(viewport.height);
            m_projection[2] = -1.0f - m_projection[0] * float(rect->xmin);
            m_projection[3] = 1.0f - m_projection[1] * float(rect->ymin);
        }
    } else {
        viewport = {0, 0, m_width, m_height, false};
        std::copy_n(m_owner->defaultProjection(), 4, m_projection);
    }
    m_owner->setViewport(viewport);
    gl().Viewport(viewport.x, viewport.y, viewport.width, viewport.height);
}

bool OpenGLES2CompositingCanvas::readPixels(uint8_t* destination, int32_t rowBytes, int32_t x, int32_t y,
                                            int32_t width, int32_t height)
{
    if (!m_owner || !destination || width <= 0 || height <= 0 || rowBytes < width * 4)
        return false;
    bindOwnFramebuffer();
    gl().PixelStorei(GL_PACK_ALIGNMENT, 4);
    const size_t readRowBytes = size_t(width) * 4;
    std::unique_ptr<uint8_t[]> read(new uint8_t[readRowBytes * size_t(height)]);
    // GL counts rows from the bottom of the canvas.
    gl().ReadPixels(x, m_height - y - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, read.get());
    if (gl().GetError() != GL_NO_ERROR)
        return false;
    platform::copyReadPixelsTopDown(read.get(), width, height, destination, size_t(rowBytes), false);
    return true;
}

bool OpenGLES2CompositingCanvas::shiftContent(int32_t dx, int32_t dy, int32_t height, int32_t width)
{
    drawDeferred();
    IGPURenderInterface* renderInterface = m_owner ? m_owner->gpuRenderInterface() : nullptr;
    if (!renderInterface)
        return false;
    // The top-left width x height moved by (dx, dy), clipped to the canvas.
    const SRECT moved{std::max(dx, 0), std::min(dx + width, m_width), std::max(dy, 0), std::min(dy + height, m_height)};
    if (moved.xmax <= moved.xmin || moved.ymax <= moved.ymin)
        return true;
    // A texture attached to the framebuffer drawn into cannot be sampled by the same draw:
    // such a canvas (and the screen) moves a copy of itself. A GPU-only canvas draws
    // through the render interface's own framebuffer, so its texture is sampled directly.
    GLuint source = 0;
    int32_t sourceWidth = m_textureWidth;
    int32_t sourceHeight = m_textureHeight;
    if ((m_flags & kGpuOnly) || !m_framebuffer)
        source = m_texture;
    if (!source) {
        copyToScratch(SRECT{0, m_width, 0, m_height});
        source = m_owner->growScratchTexture(m_width, m_height);
        m_owner->scratchTextureSize(&sourceWidth, &sourceHeight);
    }
    if (!source)
        return false;

    GLES2TextureWrapper wrapper(gl(), source, sourceWidth, sourceHeight, kWrappedCanvasFlags);
    GPUBitmapFillStyle fill;
    fill.bitmap = &wrapper;
    // A GPU-only canvas keeps the render interface's rows in its texture, top row first.
    // A framebuffer's rows run bottom-up, as the canvas's own fills and read-backs count
    // them; the render interface draws the screen top-down, so there the copy flips.
    const bool gpuOnly = m_flags & kGpuOnly;
    const bool screen = m_flags & kScreenTarget;
    const float s = float(renderInterface->getCoordinateScale());
    if (gpuOnly)
        fill.setMatrixFloat(GPUMatrix{s, 0, 0, s, s * float(dx), s * float(dy)});
    else if (screen)
        fill.setMatrixFloat(GPUMatrix{s, 0, 0, -s, s * float(dx), s * float(m_height + dy)});
    else
        fill.setMatrixFloat(GPUMatrix{s, 0, 0, s, s * float(dx), -s * float(dy)});
    const bool topDown = gpuOnly || screen;
    const int32_t y0 = topDown ? moved.ymin : m_height - moved.ymax;
    const int32_t y1 = topDown ? moved.ymax : m_height - moved.ymin;
    if (!renderInterface->beginRender(this, moved.xmin, y0, moved.xmax, y1))
        return false;
    // The moved pixels replace what was there, as the software scroll does: a
    // translucent pixel is not blended over the one it lands on.
    if (renderInterface->prepareFill(nullptr, nullptr, &fill, false, 0, 0, kReplaceBlendMode, nullptr, false))
        renderInterface->fillRect(s * float(moved.xmin), s * float(y0), s * float(moved.xmax), s * float(y1));
    renderInterface->endRender();
    m_gpuContentChanged = 1;
    return true;
}

platform::BitmapContext* OpenGLES2CompositingCanvas::deviceTextContext()
{
    if (!m_deviceLayer && !(m_flags & (kGpuOnly | kScreenTarget)) && m_width > 0 && m_height > 0) {
        m_deviceLayer = platform::BitmapContext::createWithOwnRows(uint32_t(m_width), uint32_t(m_height), 8,
                                                                   uint32_t(m_width) * 4, kDeviceLayerInfo,
                                                                   kDeviceLayerAlignment);
    }
    return m_deviceLayer.get();
}

void OpenGLES2CompositingCanvas::uploadDeviceLayer()
{
    if (!m_deviceLayer || !m_texture || !m_owner)
        return;
    // The rows keep blue, green, red, alpha; the texture red first.
    const size_t count = size_t(m_width) * size_t(m_height);
    std::unique_ptr<uint8_t[]> texels(new uint8_t[count * 4]);
    for (int32_t y = 0; y < m_height; ++y) {
        const uint8_t* from = m_deviceLayer->pixels() + size_t(y) * m_deviceLayer->rowBytes();
        uint8_t* to = texels.get() + size_t(y) * size_t(m_width) * 4;
        for (int32_t x = 0; x < m_width; ++x, from += 4, to += 4) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = from[3];
        }
    }
    gl().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl().BindTexture(GL_TEXTURE_2D, m_texture);
    gl().TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, texels.get());
    gl().BindTexture(GL_TEXTURE_2D, 0);
}

void OpenGLES2CompositingCanvas::fillRect(const SRECT& rect, uint32_t word)
{
    drawDeferred();
    if (m_deviceLayer) {
        const SRECT area{std::max(rect.xmin, 0), std::min(rect.xmax, m_width), std::max(rect.ymin, 0),
                         std::min(rect.ymax, m_height)};
        if (area.xmax <= area.xmin || area.ymax <= area.ymin || !m_deviceLayer->prepareToDraw())
            return;
        // The word as the rows keep it: blue, green, red, alpha in memory.
        for (int32_t y = area.ymin; y < area.ymax; ++y) {
            uint8_t* const bytes = m_deviceLayer->pixels() + size_t(y) * m_deviceLayer->rowBytes();
            auto* const row = reinterpret_cast<uint32_t*>(bytes);
            std::fill(row + area.xmin, row + area.xmax, word);
        }
        return;
    }
    if (!m_framebuffer || rect.xmax <= rect.xmin || rect.ymax <= rect.ymin)
        return;
    // The word is premultiplied 0xAARRGGBB, as the framebuffer keeps its colours.
    const auto channel = [word](int shift) { return float((word >> shift) & 0xFF) / 255.0f; };
    const platform::GLFunctions& g = gl();
    g.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    g.Enable(GL_SCISSOR_TEST);
    g.Scissor(rect.xmin, m_height - rect.ymax, rect.xmax - rect.xmin, rect.ymax - rect.ymin);
    g.ClearColor(channel(16), channel(8), channel(0), channel(24));
    g.Clear(GL_COLOR_BUFFER_BIT);
    g.Disable(GL_SCISSOR_TEST);
    m_gpuContentChanged = 1;
}

void OpenGLES2CompositingCanvas::fillFieldFrame(const SRECT& rect, uint32_t borderArgb, uint32_t backgroundArgb,
                                                bool border, bool background)
{
    const int32_t right = rect.xmax - 1;
    const int32_t bottom = rect.ymax - 1;
    if (right < rect.xmin || bottom < rect.ymin)
        return;
    if (background)
        fillRect(SRECT{rect.xmin, right, rect.ymin, bottom}, backgroundArgb);
    if (!border)
        return;
    // Top and bottom rows, then the columns between them.
    fillRect(SRECT{rect.xmin, rect.xmax, rect.ymin, rect.ymin + 1}, borderArgb);
    fillRect(SRECT{rect.xmin, rect.xmax, bottom, rect.ymax}, borderArgb);
    fillRect(SRECT{rect.xmin, rect.xmin + 1, rect.ymin, rect.ymax}, borderArgb);
    fillRect(SRECT{right, rect.xmax, rect.ymin, rect.ymax}, borderArgb);
}

bool OpenGLES2CompositingCanvas::drawCanvas(const SRECT& source, const SRECT& destination, Canvas& canvas,
                                            const ColorTransform* transform)
{
    IGPURenderInterface* const renderInterface = m_owner ? m_owner->gpuRenderInterface() : nullptr;
    if (!renderInterface || !dynamic_cast<IGPUTextureInterface*>(&canvas) || source.xmax <= source.xmin
        || source.ymax <= source.ymin || destination.xmax <= destination.xmin
        || destination.ymax <= destination.ymin)
        return false;
    if (auto* const layered = dynamic_cast<OpenGLES2CompositingCanvas*>(&canvas))
        layered->uploadDeviceLayer();
    if (!renderInterface->beginRender(this, 0, 0, m_width, m_height))
        return false;
    GPUDrawParameters parameters;
    if (transform)
        parameters.colorTransform = *transform;
    // The canvas region works in the target's GL rows, bottom-up here but on the screen:
    // the destination is mirrored into them, and the source with it, whose texture
    // keeps the canvas's top row first.
    SRECT from = source;
    SRECT to = destination;
    if (!(m_flags & kScreenTarget)) {
        to.ymin = m_height - destination.ymax;
        to.ymax = m_height - destination.ymin;
        std::swap(from.ymin, from.ymax);
    }
    const bool drawn = renderInterface->prepareCanvasRegion(&canvas, from, to, &parameters);
    if (drawn)
        renderInterface->drawUnitQuad();
    renderInterface->endRender();
    m_gpuContentChanged = 1;
    return drawn;
}

void OpenGLES2CompositingCanvas::takeRect(const SRECT&, bool)
{
    // The unlock uploaded the rectangle into the texture; drawing it into the
    // framebuffer is the render interface's, and waits for it.
    m_gpuContentChanged = 1;
}

void OpenGLES2CompositingCanvas::scroll(int32_t dx, int32_t dy, int32_t height, int32_t width)
{
    shiftContent(dx, dy, height, width);
}

} // namespace render
