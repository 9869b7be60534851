#include "player/host/OpenGLES2DisplayContext.h"

#include "player/display/DisplayList.h"
#include "player/glyphs/Vavuviz.h"
#include "player/host/CorePlayer.h"
#include "player/host/View.h"
#include "render/gpu/OpenGLES2YUVTexture.h"

#include <algorithm>
#include <iterator>

namespace vello {

namespace {

// The stage's sample count: single-sampled (the platform has no multisampling).
constexpr int32_t kStageSampleCount = 1;

} // namespace

// ---- OpenGLES2DisplayContext ------------------------------------------------------------

OpenGLES2DisplayContext::OpenGLES2DisplayContext(coreplayer::View* view, coreplayer::PixelSize size,
                                                 GLSurfaceHost& host)
    : DisplayContext(view)
    , m_host(host)
    , m_surface(std::make_unique<EGLDrawingSurface>(host))
    , m_width(size.width)
    , m_height(size.height)
{
}

OpenGLES2DisplayContext::~OpenGLES2DisplayContext() = default;

const platform::GLFunctions& OpenGLES2DisplayContext::gl() const
{
    return m_host.glContext()->gl();
}

bool OpenGLES2DisplayContext::mayDeleteGLNames() const
{
    return m_host.mayDeleteGLNames();
}

bool OpenGLES2DisplayContext::beginFrame(int32_t)
{
    const DisplayList* const list = m_view ? m_view->displayList() : nullptr;
    if (list && list->root.value() && list->stageWidth != 0 && list->stageHeight != 0)
        m_surface->makeCurrent();
    return true;
}

bool OpenGLES2DisplayContext::hasGLExtension(const char* name) const
{
    platform::GLContext* const context = m_host.glContext();
    return context && context->hasExtension(name);
}

bool OpenGLES2DisplayContext::createFramebuffersAndClear()
{
    if (!m_surface->createFramebuffers(0, kStageSampleCount))
        return false;
    m_keepsContent = m_surface->isRetainedBacking();
    const platform::GLFunctions& g = gl();
    // Into the surface's framebuffer: with none bound the clear would reach nothing.
    g.BindFramebuffer(GL_FRAMEBUFFER, m_surface->getDrawFramebuffer());
    g.Disable(GL_SCISSOR_TEST);
    g.ClearColor(1, 1, 1, 1);
    g.Clear(GL_COLOR_BUFFER_BIT);
    g.BindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

void OpenGLES2DisplayContext::releaseGPUResources()
{
    m_surface->makeCurrent();
    if (m_renderInterface)
        m_renderInterface->releaseResources();
    m_surface->releaseFramebuffers();
    releaseAll();
}

bool OpenGLES2DisplayContext::initGPUResources()
{
    if (!m_surface->attachToLayer() || !m_surface->makeCurrent())
        return false;
    m_surface->resize({m_width, m_height});
    if (!createFramebuffersAndClear())
        return false;
    return restoreAll();
}

// ---- OpenGLES2CompositingDisplayContext ----------------------------------------------------

OpenGLES2CompositingDisplayContext::OpenGLES2CompositingDisplayContext(coreplayer::View* view,
                                                                       coreplayer::PixelSize size,
                                                                       coreplayer::PixelSize initialSize,
                                                                       GLSurfaceHost& host)
    : OpenGLES2DisplayContext(view, size, host)
    , m_initialWidth(initialSize.width)
    , m_initialHeight(initialSize.height)
    , m_mainCanvas(std::make_unique<render::OpenGLES2CompositingCanvas>(*this, view, size.width, size.height,
                                                                        kMainCanvasFlags))
{
}

OpenGLES2CompositingDisplayContext::~OpenGLES2CompositingDisplayContext()
{
    m_surface->makeCurrent();
    m_renderInterface.reset();
    releaseGPUResources();
    m_mainCanvas.reset();
    // What bitmaps still hold loses its GL side now, while the context can delete it.
    detachCanvases();
}

render::Opengles2RenderInterface* OpenGLES2CompositingDisplayContext::getRenderInterface()
{
    if (!m_renderInterface) {
        m_surface->makeCurrent();
        m_renderInterface = std::make_unique<render::Opengles2RenderInterface>(*this);
        if (!m_renderInterface->init()) {
            m_renderInterface.reset();
        } else if (m_view && m_view->player()) {
            // The atlas keeps the glyph renderer's images by reference.
            m_renderInterface->setGlyphReferences(saffron::Vavuviz::forPlayer(m_view->player()));
        }
    }
    return m_renderInterface.get();
}

void* OpenGLES2CompositingDisplayContext::player() const
{
    return m_view ? m_view->player() : nullptr;
}

bool OpenGLES2CompositingDisplayContext::initGPUResources()
{
    if (!OpenGLES2DisplayContext::initGPUResources() || !m_mainCanvas->createGLObjects())
        return false;
    // The main canvas handed the surface its framebuffer only now.
    return createFramebuffersAndClear();
}

void OpenGLES2CompositingDisplayContext::releaseGPUResources()
{
    m_surface->makeCurrent();
    deleteScratchTexture();
    m_mainCanvas->releaseGLObjects();
    OpenGLES2DisplayContext::releaseGPUResources();
}

bool OpenGLES2CompositingDisplayContext::resize(coreplayer::PixelSize size)
{
    m_surface->makeCurrent();
    // The layer takes its drawable size from the surface on every resize.
    m_surface->resize(size);
    if (!createFramebuffersAndClear())
        return false;
    m_width = size.width;
    m_height = size.height;
    if (!m_mainCanvas)
        return false;
    if (m_mainCanvas->width() == size.width && m_mainCanvas->height() == size.height)
        return true;
    const uint32_t flags = m_mainCanvas->flags();
    m_mainCanvas.reset();
    m_mainCanvas = std::make_unique<render::OpenGLES2CompositingCanvas>(*this, m_view, size.width, size.height, flags);
    m_mainCanvas->createGLObjects();
    return true;
}

void OpenGLES2CompositingDisplayContext::present()
{
    m_surface->makeCurrent();
    fillBars();
    m_surface->present();
}

void OpenGLES2CompositingDisplayContext::fillBars()
{
    render::SRECT source, destination, bars[2];
    coreplayer::PixelSize screen;
    const int32_t count = computeLayout(&source, &destination, bars, &screen);
    const DisplayList* const list = m_view ? m_view->displayList() : nullptr;
    // Bars lie around a stage drawn at the screen's size only.
    if (count <= 0 || !list || !m_view->drawsStageAtScreenSize())
        return;
    const platform::GLFunctions& g = gl();
    // The stage's background colour, its bytes red, green, blue, alpha.
    const auto channel = [list](size_t index) { return float(list->background[index]) / 255.0f; };
    g.BindFramebuffer(GL_FRAMEBUFFER, m_surface->getDrawFramebuffer());
    g.Enable(GL_SCISSOR_TEST);
    g.ClearColor(channel(0), channel(1), channel(2), channel(3));
    for (int32_t i = count - 1; i >= 0; --i) {
        const render::SRECT& bar = bars[size_t(i)];
        g.Scissor(bar.xmin, screen.height - bar.ymax, bar.xmax - bar.xmin, bar.ymax - bar.ymin);
        g.Clear(GL_COLOR_BUFFER_BIT);
    }
    g.Disable(GL_SCISSOR_TEST);
    g.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

render::Canvas* OpenGLES2CompositingDisplayContext::createCanvas(int32_t width, int32_t height, int32_t format,
                                                                 uint32_t flags)
{
    if (flags & render::OpenGLES2Canvas::kVideo) {
        m_surface->makeCurrent();
        auto video = std::make_unique<render::OpenGLES2YUVTexture>(*this, m_view, width, height, flags);
        return video->setupPlanes() ? video.release() : nullptr;
    }
    if (!(flags & render::Canvas::kCpuAddressable)) {
        m_surface->makeCurrent();
        auto canvas = std::make_unique<render::OpenGLES2CompositingCanvas>(*this, m_view, width, height, flags);
        if (canvas->createGLObjects())
            return canvas.release();
        return nullptr;
    }
    auto software = std::make_unique<SoftwareCanvas>(m_view, width, height, format, flags);
    return software->createContext() ? software.release() : nullptr;
}

GLuint OpenGLES2CompositingDisplayContext::growScratchTexture(int32_t width, int32_t height)
{
    if (m_scratchTexture && m_scratchWidth >= width && m_scratchHeight >= height)
        return m_scratchTexture;
    if (m_scratchTexture && mayDeleteGLNames())
        gl().DeleteTextures(1, &m_scratchTexture);
    m_scratchTexture = 0;
    m_scratchWidth = std::max(m_scratchWidth, width);
    m_scratchHeight = std::max(m_scratchHeight, height);
    const platform::GLFunctions& g = gl();
    g.GenTextures(1, &m_scratchTexture);
    g.BindTexture(GL_TEXTURE_2D, m_scratchTexture);
    g.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_scratchWidth, m_scratchHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (g.GetError() != GL_NO_ERROR) {
        g.DeleteTextures(1, &m_scratchTexture);
        m_scratchTexture = 0;
        return 0;
    }
    g.BindTexture(GL_TEXTURE_2D, 0);
    m_scratchTexelWidth = 1.0f / float(m_scratchWidth);
    m_scratchTexelHeight = 1.0f / float(m_scratchHeight);
    return m_scratchTexture;
}

void OpenGLES2CompositingDisplayContext::deleteScratchTexture()
{
    if (!m_scratchTexture)
        return;
    if (mayDeleteGLNames())
        gl().DeleteTextures(1, &m_scratchTexture);
    m_scratchTexture = 0;
    m_scratchWidth = m_scratchHeight = 0;
}

} // namespace vello
