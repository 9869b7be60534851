#include "player/host/GLDrawingSurface.h"

namespace vello {

bool EGLDrawingSurface::attachToLayer()
{
    m_context = platform::Ref<platform::GLContext>(m_host.glContext());
    m_layer = platform::Ref<platform::GLLayer>(m_host.glLayer());
    if (!m_context || !m_layer)
        return false;
    m_layer->setOpaque(true);
    m_layer->setDrawableProperties({.retainedBacking = false, .colorFormat = platform::GLLayer::ColorFormat::RGBA8});
    return true;
}

bool EGLDrawingSurface::resize(coreplayer::PixelSize size)
{
    if (m_layer)
        m_layer->setDrawableSize(size.width, size.height);
    return true;
}

bool EGLDrawingSurface::createFramebuffers(int32_t, int32_t sampleCount)
{
    if (sampleCount < 1 || !m_context)
        return false;
    // No multisampled framebuffer on this platform: every count builds the single one.
    m_sampleCount = 1;
    if (!m_framebuffer)
        return true;
    const platform::GLFunctions& g = gl();
    g.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    if (!m_colorRenderbuffer) {
        GLuint names[3] = {};
        g.GenRenderbuffers(3, names);
        m_colorRenderbuffer = names[0];
        m_depthRenderbuffer = names[1];
        m_stencilRenderbuffer = names[2];
        if (g.GetError() != GL_NO_ERROR) {
            g.BindFramebuffer(GL_FRAMEBUFFER, 0);
            return false;
        }
    }
    const bool built = attachLayerStorage() && attachDepthStencil();
    g.BindFramebuffer(GL_FRAMEBUFFER, 0);
    g.BindRenderbuffer(GL_RENDERBUFFER, 0);
    return built;
}

bool EGLDrawingSurface::attachLayerStorage()
{
    const platform::GLFunctions& g = gl();
    g.BindRenderbuffer(GL_RENDERBUFFER, m_colorRenderbuffer);
    const bool stored = m_context->renderbufferStorage(GL_RENDERBUFFER, m_layer.get());
    g.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorRenderbuffer);
    if (!stored || g.GetError() != GL_NO_ERROR) {
        g.BindRenderbuffer(GL_RENDERBUFFER, 0);
        return false;
    }
    return true;
}

bool EGLDrawingSurface::attachDepthStencil()
{
    const platform::GLFunctions& g = gl();
    GLint width = 0, height = 0;
    g.GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    g.GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    const auto complete = [&g] { return g.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; };

    g.BindRenderbuffer(GL_RENDERBUFFER, m_depthRenderbuffer);
    g.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width, height);
    bool fine = g.GetError() == GL_NO_ERROR;
    g.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthRenderbuffer);
    g.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthRenderbuffer);
    if (g.GetError() == GL_NO_ERROR && fine && complete())
        return true;

    g.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    fine = g.GetError() == GL_NO_ERROR;
    g.BindRenderbuffer(GL_RENDERBUFFER, m_stencilRenderbuffer);
    g.RenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
    fine = g.GetError() == GL_NO_ERROR && fine;
    g.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthRenderbuffer);
    g.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_stencilRenderbuffer);
    return fine && complete();
}

void EGLDrawingSurface::deleteRenderbuffers()
{
    if (!m_context)
        return;
    const bool mayDelete = m_host.mayDeleteGLNames();
    const platform::GLFunctions& g = gl();
    if (m_colorRenderbuffer && mayDelete) {
        g.BindRenderbuffer(GL_RENDERBUFFER, m_colorRenderbuffer);
        m_context->renderbufferStorage(GL_RENDERBUFFER, nullptr);
        g.BindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    GLuint names[3] = {m_colorRenderbuffer, m_depthRenderbuffer, m_stencilRenderbuffer};
    if (names[0] && mayDelete)
        g.DeleteRenderbuffers(3, names);
    m_colorRenderbuffer = m_depthRenderbuffer = m_stencilRenderbuffer = 0;
}

void EGLDrawingSurface::releaseFramebuffers()
{
    if (m_framebuffer && m_context && m_host.mayDeleteGLNames())
        gl().DeleteFramebuffers(1, &m_framebuffer);
    m_framebuffer = 0;
    deleteRenderbuffers();
}

void EGLDrawingSurface::present()
{
    if (!m_context || !m_framebuffer)
        return;
    const platform::GLFunctions& g = gl();
    g.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    // A hint: the next frame is drawn whole, so depth and stencil need not be kept.
    if (g.DiscardFramebufferEXT && m_context->hasExtension("GL_EXT_discard_framebuffer")) {
        const GLenum attachments[] = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
        g.DiscardFramebufferEXT(GL_FRAMEBUFFER, 2, attachments);
    }
    g.BindRenderbuffer(GL_RENDERBUFFER, m_colorRenderbuffer);
    m_context->presentRenderbuffer(GL_RENDERBUFFER);
    g.BindRenderbuffer(GL_RENDERBUFFER, 0);
    g.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool EGLDrawingSurface::setFramebuffer(GLuint framebuffer, int32_t)
{
    if (m_framebuffer)
        releaseFramebuffers();
    m_framebuffer = framebuffer;
    return createFramebuffers(0, m_sampleCount);
}

bool EGLDrawingSurface::isRetainedBacking() const
{
    return m_layer && m_layer->drawableProperties().retainedBacking;
}

} // namespace vello
