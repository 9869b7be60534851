#include "render/gpu/Opengles2RenderInterface.h"

#include "render/gpu/GPUShape.h"
#include "render/gpu/GradientRamp.h"
#include "render/gpu/RenderPrograms.h"
#include "render/gpu/VertexData.h"
#include "render/gpu/triangulation/TriangulationMorphShape.h"
#include "render/gpu/triangulation/TriangulationShapeBuilder.h"

#include "platform/Assert.h"

#include <algorithm>
#include <cstring>

namespace render {

namespace {

// The GL texture of each source layout of pixels, and the layout it falls back to.
constexpr Opengles2RenderInterface::TextureFormat kDefaultTextureFormats[] = {
    {GL_RGBA, 0, 0, 11, 1, true},
    {GL_RGBA, 0, 0, 11, 2, true},
    {GL_RGBA, 0, 0, 11, 4, true},
    {GL_RGBA, 0, 0, 11, 8, true},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 4, 16, false},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 5, 16, false},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 6, 16, false},
    {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 8, 16, false},
    {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 8, 16, false},
    {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 9, 24, false},
    {GL_RGB, GL_RGBA, GL_UNSIGNED_BYTE, 10, 32, true},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 11, 32, true},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 12, 32, true},
    {GL_RGB, GL_RGBA, GL_UNSIGNED_BYTE, 13, 32, false},
    {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 14, 8, false},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 15, 32, false},
    {0, 0, 0, 16, 0, false},
};
static_assert(std::size(kDefaultTextureFormats) == Opengles2RenderInterface::kTextureFormatCount);

// A GL blend state: the RGB equation, then the source and destination factors of RGB
// and of alpha. Colours are premultiplied, so the normal mode is (ONE, 1 - SRC_ALPHA).
struct BlendState {
    GLenum equation;
    GLenum sourceRgb;
    GLenum destinationRgb;
    GLenum sourceAlpha;
    GLenum destinationAlpha;
};

constexpr BlendState kBlendStates[] = {
    {GL_FUNC_ADD, GL_ZERO, GL_ZERO, GL_ZERO, GL_ZERO},
    {GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
    {GL_FUNC_ADD, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
    {GL_FUNC_ADD, GL_ONE, GL_ONE, GL_ONE, GL_ONE},
    {GL_FUNC_REVERSE_SUBTRACT, GL_ONE, GL_ONE, GL_ONE, GL_ONE},
    {GL_FUNC_ADD, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
    {GL_FUNC_ADD, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
    {GL_FUNC_ADD, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA},
    {GL_FUNC_ADD, GL_ZERO, GL_SRC_ALPHA, GL_ZERO, GL_SRC_ALPHA},
};

// The key of the blend state of each blend mode of the movie, 1 normal to 14 hard light.
// The GL blend equations only approximate several of them; the fragment program does
// the rest where it can read the framebuffer.
constexpr int32_t kBlendKeyOfMode[] = {0, 1, 1, 2, 3, 3, 2, 5, 3, 4, 6, 8, 7, 2, 1};
constexpr int32_t kLastBlendMode = 14;

int32_t nextPowerOfTwo(int32_t value)
{
    int32_t power = 1;
    while (power < value)
        power <<= 1;
    return power;
}

// GL_DEPTH_STENCIL_ATTACHMENT, which the ES 2 headers name only for ES 3.
constexpr GLenum kDepthStencilAttachment = 0x821A;

} // namespace

Opengles2RenderInterface::Opengles2RenderInterface(GPUCanvasOwner& displayContext)
    : m_displayContext(displayContext)
    , m_ramps(std::make_unique<GradientRampCache>())
    , m_shapeBuilder(std::make_unique<Triangulation::TriangulationShapeBuilder>())
{
    m_gpuCache.sizeLimit = kGPUCacheLimit;
    auto morphBuilder = std::make_unique<Triangulation::TriangulationMorphShapeBuilder>();
    morphBuilder->setShapeBuilder(m_shapeBuilder.get());
    m_morphShapeBuilder = std::move(morphBuilder);
}

Opengles2RenderInterface::~Opengles2RenderInterface()
{
    // The target outlives the render interface (a bitmap keeps it): only the link goes.
    setCurrentTarget(nullptr);
    m_destroying = true;
    releaseResources();
    // The atlas leaves the texture registry while the registry is there.
    m_glyphImageCache.reset();
    releaseGradientRamps();
    m_textures.clear();
    if (m_framebuffer && m_displayContext.mayDeleteGLNames())
        gl().DeleteFramebuffers(1, &m_framebuffer);
    m_framebuffer = 0;
}

bool Opengles2RenderInterface::init()
{
    const auto* extensions = reinterpret_cast<const char*>(gl().GetString(GL_EXTENSIONS));
    m_hasFramebufferFetch = platform::extensionListHas(extensions, "GL_NV_shader_framebuffer_fetch");
    std::copy(std::begin(kDefaultTextureFormats), std::end(kDefaultTextureFormats), m_textureFormats);
    for (TextureFormat& format : m_textureFormats) {
        if (format.bitsPerPixel == 0)
            break;
        format.swapsRedBlue = m_textureFormats[format.fallback].swapsRedBlue;
    }
    GLint largest = 0;
    gl().GetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    m_maxTextureSize = largest;
    return true;
}

// ---- Targets ----------------------------------------------------------------------------

bool Opengles2RenderInterface::beginRender(OpenGLES2CompositingCanvas* target, int32_t x0, int32_t y0, int32_t x1,
                                           int32_t y1)
{
    makeCurrent();
    flushDeferred();
    if (target && target == m_currentTarget)
        return true;
    if (!setRenderTarget(target))
        return false;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, target->width());
    y1 = std::min(y1, target->height());
    if (x1 <= x0 || y1 <= y0) {
        // Nothing of the target is drawn, and a refused pass leaves no target current.
        setScissor(0, 0, 0, 0);
        resolveTarget();
        return false;
    }
    if (target->flags() & OpenGLES2Canvas::kScreenTarget) {
        // The layer's rows run top-down, GL's bottom-up.
        const int32_t top = y0;
        y0 = target->height() - y1;
        y1 = target->height() - top;
    }
    setScissor(x0, y0, x1, y1);
    // The offscreen framebuffer is drawn whole and copied back by the rectangle.
    if (m_copyBackPending)
        enableCached(GL_SCISSOR_TEST, m_scissorOn, false);
    resetStateCache();
    return true;
}

void Opengles2RenderInterface::resetStateCache()
{
    const platform::GLFunctions& g = gl();
    g.DepthMask(GL_FALSE);
    m_depthWritesOn = false;
    g.Disable(GL_DEPTH_TEST);
    m_depthTestOn = false;
    g.StencilMask(0);
    m_stencilWritesOn = false;
    m_stencilDirty = m_depthDirty = true;
    g.Disable(GL_STENCIL_TEST);
    g.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    g.Disable(GL_BLEND);
    m_blendOn = false;
    m_currentProgram = nullptr;
    m_blendKey = -1;
    std::fill(std::begin(m_vertexAttributes), std::end(m_vertexAttributes), VertexAttribute{});
}

void Opengles2RenderInterface::endRender()
{
    flushDeferred();
    resolveTarget();
    enableCached(GL_SCISSOR_TEST, m_scissorOn, false);
}

bool Opengles2RenderInterface::setRenderTarget(OpenGLES2CompositingCanvas* target)
{
    flushDeferred();
    if (target == m_currentTarget)
        return target != nullptr;
    if (m_currentTarget)
        resolveTarget();
    if (target && bindTarget(target))
        setCurrentTarget(target);
    return m_currentTarget != nullptr;
}

bool Opengles2RenderInterface::bindTarget(OpenGLES2CompositingCanvas* target)
{
    flushDeferred();
    const platform::GLFunctions& g = gl();
    g.GetError();
    const uint32_t flags = target->flags();
    const auto complete = [&g] {
        return g.GetError() == GL_NO_ERROR && g.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    };
    if (flags & OpenGLES2Canvas::kGpuOnly) {
        if (!ensureOffscreenFramebuffer(target)) {
            g.BindFramebuffer(GL_FRAMEBUFFER, 0);
            return false;
        }
        g.BindFramebuffer(GL_FRAMEBUFFER, m_offscreenFramebuffer);
        if (!complete()) {
            setCurrentTarget(nullptr);
            m_copyBackPending = false;
            g.BindFramebuffer(GL_FRAMEBUFFER, 0);
            return false;
        }
    } else if (flags & OpenGLES2Canvas::kScreenTarget) {
        const GLuint surface = m_displayContext.surfaceDrawFramebuffer();
        g.BindFramebuffer(GL_FRAMEBUFFER, surface);
        if (surface && !complete()) {
            g.BindFramebuffer(GL_FRAMEBUFFER, 0);
            return false;
        }
    } else {
        // A target with a framebuffer of its own draws into it; binding the default
        // framebuffer would send the pass where nothing reads it.
        g.BindFramebuffer(GL_FRAMEBUFFER, target->framebuffer());
    }
    setViewport(0, 0, target->width(), target->height());
    setTargetSize(target->width(), target->height());
    m_stencilDirty = m_depthDirty = true;
    return true;
}

bool Opengles2RenderInterface::ensureOffscreenFramebuffer(OpenGLES2CompositingCanvas* target)
{
    // One offscreen pass at a time: a nested one is refused and its caller skips it.
    if (m_copyBackPending)
        return false;
    m_copyBackPending = true;
    if (m_offscreenFramebuffer && target->width() <= m_offscreenWidth && target->height() <= m_offscreenHeight)
        return true;
    const auto grown = [](int32_t wanted, int32_t current) {
        wanted = std::max(wanted, kOffscreenMinimum);
        return wanted > current ? nextPowerOfTwo(wanted) : current;
    };
    m_offscreenWidth = grown(target->width(), m_offscreenWidth);
    m_offscreenHeight = grown(target->height(), m_offscreenHeight);
    if (!createOffscreenFramebuffer()) {
        m_copyBackPending = false;
        deleteOffscreenFramebuffer();
        return false;
    }
    return true;
}

bool Opengles2RenderInterface::createOffscreenFramebuffer()
{
    const platform::GLFunctions& g = gl();
    if (!m_offscreenFramebuffer)
        g.GenFramebuffers(1, &m_offscreenFramebuffer);
    for (GLuint* renderbuffer :
         {&m_offscreenColorRenderbuffer, &m_offscreenStencilRenderbuffer, &m_offscreenDepthRenderbuffer}) {
        if (!*renderbuffer)
            g.GenRenderbuffers(1, renderbuffer);
    }
    if (!m_offscreenFramebuffer || !m_offscreenColorRenderbuffer || !m_offscreenStencilRenderbuffer ||
        !m_offscreenDepthRenderbuffer)
        return false;
    g.BindFramebuffer(GL_FRAMEBUFFER, m_offscreenFramebuffer);
    for (GLenum attachment : {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT})
        g.FramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, 0);
    g.GetError();

    g.BindRenderbuffer(GL_RENDERBUFFER, m_offscreenColorRenderbuffer);
    bool coloured = false;
    for (GLenum format : {GLenum(GL_RGBA8_OES), GLenum(GL_RGBA4), GLenum(GL_RGBA)}) {
        g.RenderbufferStorage(GL_RENDERBUFFER, format, m_offscreenWidth, m_offscreenHeight);
        if (g.GetError() != GL_NO_ERROR)
            continue;
        g.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  m_offscreenColorRenderbuffer);
        if (g.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            coloured = true;
            break;
        }
        g.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    }
    const bool made = coloured && attachDepthAndStencil();
    g.BindRenderbuffer(GL_RENDERBUFFER, 0);
    g.BindFramebuffer(GL_FRAMEBUFFER, 0);
    return made;
}

bool Opengles2RenderInterface::attachDepthAndStencil()
{
    const platform::GLFunctions& g = gl();
    const auto dropStencilRenderbuffer = [this, &g] {
        if (m_displayContext.mayDeleteGLNames())
            g.DeleteRenderbuffers(1, &m_offscreenStencilRenderbuffer);
        m_offscreenStencilRenderbuffer = 0;
    };
    // One packed buffer where the driver has it, two separate ones where not.
    g.BindRenderbuffer(GL_RENDERBUFFER, m_offscreenDepthRenderbuffer);
    g.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, m_offscreenWidth, m_offscreenHeight);
    GLenum error = g.GetError();
    if (error == GL_NO_ERROR) {
        g.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_offscreenDepthRenderbuffer);
        g.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  m_offscreenDepthRenderbuffer);
        dropStencilRenderbuffer();
        return true;
    }
    if (error == GL_OUT_OF_MEMORY)
        return false;
    g.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24_OES, m_offscreenWidth, m_offscreenHeight);
    error = g.GetError();
    g.BindRenderbuffer(GL_RENDERBUFFER, m_offscreenStencilRenderbuffer);
    g.RenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, m_offscreenWidth, m_offscreenHeight);
    const GLenum stencilError = g.GetError();
    if (error == GL_NO_ERROR && stencilError == GL_NO_ERROR) {
        g.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_offscreenDepthRenderbuffer);
        g.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  m_offscreenStencilRenderbuffer);
        return true;
    }
    if (error == GL_OUT_OF_MEMORY || stencilError == GL_OUT_OF_MEMORY)
        return false;
    g.BindRenderbuffer(GL_RENDERBUFFER, m_offscreenDepthRenderbuffer);
    g.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_STENCIL_OES, m_offscreenWidth, m_offscreenHeight);
    if (g.GetError() != GL_NO_ERROR)
        return false;
    g.FramebufferRenderbuffer(GL_FRAMEBUFFER, kDepthStencilAttachment, GL_RENDERBUFFER, m_offscreenDepthRenderbuffer);
    dropStencilRenderbuffer();
    return true;
}

void Opengles2RenderInterface::deleteOffscreenFramebuffer()
{
    const platform::GLFunctions& g = gl();
    const bool mayDelete = m_displayContext.mayDeleteGLNames();
    if (m_offscreenFramebuffer && mayDelete)
        g.DeleteFramebuffers(1, &m_offscreenFramebuffer);
    m_offscreenFramebuffer = 0;
    for (GLuint* renderbuffer :
         {&m_offscreenColorRenderbuffer, &m_offscreenStencilRenderbuffer, &m_offscreenDepthRenderbuffer}) {
        if (*renderbuffer && mayDelete)
            g.DeleteRenderbuffers(1, renderbuffer);
        *renderbuffer = 0;
    }
    m_offscreenWidth = m_offscreenHeight = 0;
}

void Opengles2RenderInterface::resolveTarget()
{
    flushDeferred();
    if (m_copyBackPending && m_currentTarget) {
        const platform::GLFunctions& g = gl();
        // From the offscreen framebuffer even when a refused nested pass bound another.
        g.BindFramebuffer(GL_FRAMEBUFFER, m_offscreenFramebuffer);
        g.BindTexture(GL_TEXTURE_2D, m_currentTarget->colourTexture());
        const ScissorRect& r = m_scissorRect;
        if (r.x1 > r.x0 && r.y1 > r.y0)
            g.CopyTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        g.BindTexture(GL_TEXTURE_2D, 0);
    }
    m_copyBackPending = false;
    setCurrentTarget(nullptr);
}

void Opengles2RenderInterface::dropTarget(const OpenGLES2CompositingCanvas& target)
{
    if (&target != m_currentTarget)
        return;
    dropDeferred();
    m_copyBackPending = false;
    setCurrentTarget(nullptr);
}

void Opengles2RenderInterface::setCurrentTarget(OpenGLES2CompositingCanvas* target)
{
    // One render interface draws into a canvas at a time.
    TARMO_ASSERT(!target || !target->m_targetOf || target->m_targetOf == this);
    if (m_currentTarget)
        m_currentTarget->m_targetOf = nullptr;
    m_currentTarget = target;
    if (target)
        target->m_targetOf = this;
}

void Opengles2RenderInterface::setScissor(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    flushDeferred();
    gl().Scissor(x0, y0, x1 - x0, y1 - y0);
    enableCached(GL_SCISSOR_TEST, m_scissorOn, true);
    m_scissorRect = {x0, y0, x1, y1};
}

void Opengles2RenderInterface::setTargetSize(int32_t width, int32_t height)
{
    flushDeferred();
    m_targetWidth = width;
    m_targetHeight = height;
}

void Opengles2RenderInterface::setViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    flushDeferred();
    gl().Viewport(x, y, width, height);
    m_viewport = {x, y, width, height};
}

void Opengles2RenderInterface::setCoordinateScale(int32_t unitsPerPixel)
{
    flushDeferred();
    m_coordinateScale = unitsPerPixel;
    m_coordinateScaleLog2 = 0;
    for (int32_t value = unitsPerPixel; value > 1; value /= 2)
        ++m_coordinateScaleLog2;
}

void Opengles2RenderInterface::setViewTransform(shaders::IShader& program)
{
    const float s = float(m_coordinateScale);
    const float x = float(m_viewport.x);
    const float y = float(m_viewport.y);
    const float width = float(m_viewport.width);
    const float height = float(m_viewport.height);
    const bool layer = m_currentTarget && (m_currentTarget->flags() & OpenGLES2Canvas::kScreenTarget);
    float transform[4];
    transform[0] = 2.0f / (width * s);
    transform[2] = -2.0f * x / width - 1.0f;
    if (layer) {
        transform[1] = -2.0f / (height * s);
        transform[3] = -2.0f * (y - float(m_targetHeight)) / height - 1.0f;
    } else {
        transform[1] = 2.0f / (height * s);
        transform[3] = -2.0f * y / height - 1.0f;
    }
    program.setUniform4fv(kViewTransformUniform, transform, 1);
}

// ---- State ------------------------------------------------------------------------------

void Opengles2RenderInterface::enableCached(GLenum capability, bool& cached, bool on)
{
    if (cached == on)
        return;
    if (on)
        gl().Enable(capability);
    else
        gl().Disable(capability);
    cached = on;
}

void Opengles2RenderInterface::setDepthWrites(bool on)
{
    if (m_depthWritesOn == on)
        return;
    gl().DepthMask(on ? GL_TRUE : GL_FALSE);
    m_depthWritesOn = on;
}

void Opengles2RenderInterface::setStencilWrites(bool on)
{
    if (m_stencilWritesOn == on)
        return;
    gl().StencilMask(on ? 0xFF : 0);
    m_stencilWritesOn = on;
}

void Opengles2RenderInterface::clear(uint32_t argb, bool colour, bool depth, bool stencil)
{
    flushDeferred();
    const platform::GLFunctions& g = gl();
    GLbitfield mask = 0;
    if (colour) {
        const auto channel = [argb](int shift) { return float((argb >> shift) & 0xFF) / 255.0f; };
        g.ClearColor(channel(16), channel(8), channel(0), channel(24));
        mask |= GL_COLOR_BUFFER_BIT;
    }
    bool depthCleared = false;
    bool stencilCleared = false;
    // Depth and stencil share one buffer on most drivers: asking for either clears both.
    if (depth || stencil) {
        if (m_depthDirty) {
            setDepthWrites(true);
            enableCached(GL_DEPTH_TEST, m_depthTestOn, true);
            g.DepthFunc(GL_ALWAYS);
            g.ClearDepthf(0);
            mask |= GL_DEPTH_BUFFER_BIT;
            m_depthValue = 0;
            m_depthDirty = false;
            depthCleared = true;
        }
        if (m_stencilDirty) {
            g.StencilMask(0xFF);
            m_stencilWritesOn = true;
            g.ClearStencil(0);
            mask |= GL_STENCIL_BUFFER_BIT;
            m_stencilDirty = false;
            stencilCleared = true;
        }
    }
    if (!mask)
        return;
    g.Clear(mask);
    if (depthCleared) {
        setDepthWrites(false);
        enableCached(GL_DEPTH_TEST, m_depthTestOn, false);
    }
    if (stencilCleared)
        setStencilWrites(false);
}

void Opengles2RenderInterface::setBlendMode(int32_t mode)
{
    if (m_hasFramebufferFetch || mode == 0) {
        // The fragment program blends by itself.
        enableCached(GL_BLEND, m_blendOn, false);
        return;
    }
    const int32_t key = mode > 0 && mode <= kLastBlendMode ? kBlendKeyOfMode[mode] : 0;
    if (key != m_blendKey) {
        const BlendState& state = kBlendStates[key];
        gl().BlendEquationSeparate(state.equation, GL_FUNC_ADD);
        gl().BlendFuncSeparate(state.sourceRgb, state.destinationRgb, state.sourceAlpha, state.destinationAlpha);
        m_blendKey = key;
    }
    enableCached(GL_BLEND, m_blendOn, key != 0);
}

void Opengles2RenderInterface::setDepthMasking(bool on)
{
    if (!on) {
        enableCached(GL_DEPTH_TEST, m_depthTestOn, false);
        setDepthWrites(false);
        return;
    }
    // Past the limit the buffer must be cleared even though nothing else dirtied it.
    if (double(m_depthValue) > kDepthLimit)
        m_depthDirty = true;
    if (m_depthDirty)
        clear(0, false, true, false);
    enableCached(GL_DEPTH_TEST, m_depthTestOn, true);
    setDepthWrites(true);
    gl().DepthFunc(GL_GREATER);
    m_depthValue += kDepthStep;
}

// ---- Masks ------------------------------------------------------------------------------

void Opengles2RenderInterface::beginMask()
{
    flushDeferred();
    if (m_drawingMask)
        return;
    m_drawingMask = true;
    const platform::GLFunctions& g = gl();
    g.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    if (m_maskDepth == 0) {
        g.Enable(GL_STENCIL_TEST);
        setStencilWrites(true);
        clear(0, false, false, true);
        m_stencilBit = 0;
    } else {
        ++m_stencilBit;
    }
    // A ninth and deeper level has no bit: its content is clipped by the first eight.
    if (m_stencilBit < kStencilBits) {
        const GLuint bit = 1u << m_stencilBit;
        g.StencilMask(bit);
        g.StencilFunc(GL_ALWAYS, GLint(bit), bit);
        g.StencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
    }
    ++m_maskDepth;
}

namespace {

// Content is drawn where every bit of the active levels is set.
void testActiveLevels(const platform::GLFunctions& g, int32_t innermostBit)
{
    const GLuint bits = (1u << (innermostBit + 1)) - 1;
    g.StencilMask(bits);
    g.StencilFunc(GL_EQUAL, GLint(bits), bits);
    g.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

} // namespace

void Opengles2RenderInterface::endMask()
{
    flushDeferred();
    if (!m_drawingMask)
        return;
    m_drawingMask = false;
    gl().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (m_stencilBit < kStencilBits)
        testActiveLevels(gl(), m_stencilBit);
}

void Opengles2RenderInterface::popMask()
{
    flushDeferred();
    if (m_maskDepth == 0)
        return;
    if (--m_maskDepth == 0) {
        gl().Disable(GL_STENCIL_TEST);
        setStencilWrites(false);
        m_stencilDirty = true;
        return;
    }
    // The released bit keeps its contents until the next stencil clear.
    if (--m_stencilBit < kStencilBits)
        testActiveLevels(gl(), m_stencilBit);
}

void Opengles2RenderInterface::setMasksAside()
{
    m_masksAside.emplace_back(m_maskDepth, m_stencilBit);
    if (m_maskDepth > 0) {
        gl().Disable(GL_STENCIL_TEST);
        setStencilWrites(false);
    }
    m_maskDepth = 0;
    m_stencilBit = 0;
}

void Opengles2RenderInterface::takeMasksUp()
{
    if (m_masksAside.empty())
        return;
    const auto [depth, bit] = m_masksAside.back();
    m_masksAside.pop_back();
    m_maskDepth = depth;
    m_stencilBit = bit;
    if (m_maskDepth == 0)
        return;
    // The target's stencil buffer still holds the levels' bits: it must not be cleared
    // before the first of them is popped.
    gl().Enable(GL_STENCIL_TEST);
    m_stencilDirty = false;
    if (m_stencilBit < kStencilBits)
        testActiveLevels(gl(), m_stencilBit);
    else
        testActiveLevels(gl(), kStencilBits - 1);
}

// ---- Textures and resources ---------------------------------------------------------------

void Opengles2RenderInterface::registerTexture(IGPUTextureInterface* texture)
{
    if (isTextureRegistered(texture))
        return;
    if (m_textures.size() == m_textures.capacity())
        m_textures.reserve(std::max({size_t(16), m_textures.size() + 1, 2 * m_textures.capacity()}));
    m_textures.push_back(texture);
}

void Opengles2RenderInterface::unregisterTexture(IGPUTextureInterface* texture)
{
    const auto found = std::find(m_textures.begin(), m_textures.end(), texture);
    if (found == m_textures.end())
        return;
    // While the registry is walked for the last time an entry only goes blank.
    if (m_destroying)
        *found = nullptr;
    else
        m_textures.erase(found);
}

bool Opengles2RenderInterface::isTextureRegistered(IGPUTextureInterface* texture) const
{
    return std::find(m_textures.begin(), m_textures.end(), texture) != m_textures.end();
}

bool Opengles2RenderInterface::formatSwapsRedBlue(int32_t format) const
{
    return format >= 0 && format < kTextureFormatCount && m_textureFormats[format].swapsRedBlue;
}

void Opengles2RenderInterface::clampTextureSize(int32_t* width, int32_t* height) const
{
    *width = std::min(*width, m_maxTextureSize);
    *height = std::min(*height, m_maxTextureSize);
}

void Opengles2RenderInterface::releaseTextures()
{
    // From the last to the first: a texture may leave the registry as it is released.
    for (size_t i = m_textures.size(); i-- > 0;) {
        if (i >= m_textures.size())
            continue;
        if (IGPUTextureInterface* texture = m_textures[i])
            texture->releaseTexture(m_destroying ? nullptr : this, false);
    }
    if (m_destroying)
        m_textures.clear();
}

GlyphImageCache* Opengles2RenderInterface::getGlyphImageCache()
{
    if (!m_glyphImageCache)
        m_glyphImageCache = std::make_unique<GlyphImageCache>(this, m_glyphReferences);
    return m_glyphImageCache.get();
}

void Opengles2RenderInterface::dropDeferred()
{
    m_deferredHairlines.clear();
    m_deferredPositions.clear();
    m_deferredIndices.clear();
}

void Opengles2RenderInterface::releaseResources()
{
    // Waiting hairlines are dropped with the GL side. The cached shapes give their buffer
    // names back to the pool first; the text images leave the texture registry with their
    // caches.
    dropDeferred();
    m_gpuCache.clear();
    while (m_textImageCaches)
        delete m_textImageCaches;
    deleteOffscreenFramebuffer();
    gl().UseProgram(0);
    m_programs.clear();
    m_currentProgram = nullptr;
    releaseTextures();
    if (m_framebuffer && m_displayContext.mayDeleteGLNames())
        gl().DeleteFramebuffers(1, &m_framebuffer);
    m_framebuffer = 0;
    for (Opengles2Texture* texture : {&m_scratchTexture, &m_filterTexture1, &m_filterTexture2})
        texture->releaseTexture(this, !m_displayContext.mayDeleteGLNames());
    if (!m_bufferNames.empty() && m_displayContext.mayDeleteGLNames())
        gl().DeleteBuffers(GLsizei(m_bufferNames.size()), m_bufferNames.data());
    m_bufferNames.clear();
    m_bufferNames.shrink_to_fit();
}

// ---- Programs ---------------------------------------------------------------------------

shaders::ShaderGLSLES2* Opengles2RenderInterface::fillProgram(uint32_t kind, uint32_t flags)
{
    // A solid hairline builds the solid fill's text (a hairline has no extrusion, a solid
    // fill no texture coordinates): it takes the fill's program, so outlined solid shapes
    // and the fills between them draw without switching programs.
    if (kind == kSolidFillProgram && (flags & kHairlineFlag))
        flags &= ~(kStrokeFlag | kHairlineFlag);
    const shaders::ShaderCacheHelper::Key key{kind, flags, this};
    if (shaders::ShaderGLSLES2* program = lookupProgram(key))
        return program;
    m_currentProgram = nullptr;
    return insertProgram(key, programs::buildFillProgram(gl(), m_hasFramebufferFetch, kind, flags));
}

shaders::ShaderGLSLES2* Opengles2RenderInterface::canvasRegionProgram(uint32_t flags)
{
    const shaders::ShaderCacheHelper::Key key{kCanvasRegionProgram, flags, this};
    if (shaders::ShaderGLSLES2* program = lookupProgram(key))
        return program;
    m_currentProgram = nullptr;
    return insertProgram(key, programs::buildCanvasRegionProgram(gl(), m_hasFramebufferFetch, flags));
}

shaders::ShaderGLSLES2* Opengles2RenderInterface::textQuadProgram()
{
    const shaders::ShaderCacheHelper::Key key{kTextQuadProgram, uint32_t(m_textBlendMode), this};
    if (shaders::ShaderGLSLES2* program = lookupProgram(key))
        return program;
    m_currentProgram = nullptr;
    return insertProgram(key, programs::buildTextQuadProgram(gl(), m_hasFramebufferFetch, m_textBlendMode));
}

// ---- Texture representations, vertex data and ramps -----------------------------------

const Opengles2RenderInterface::TextureFormat* Opengles2RenderInterface::defaultTextureFormats()
{
    return kDefaultTextureFormats;
}

std::unique_ptr<IGPUTextureRepOpengles2> Opengles2RenderInterface::createTextureRep()
{
    return std::make_unique<IGPUTextureRepOpengles2>(gl());
}

std::unique_ptr<Opengles2VertexData> Opengles2RenderInterface::createVertexData()
{
    return std::make_unique<Opengles2VertexData>(*this);
}

GLuint Opengles2RenderInterface::takeBufferName()
{
    if (!m_bufferNames.empty()) {
        const GLuint name = m_bufferNames.back();
        m_bufferNames.pop_back();
        return name;
    }
    // A failure goes unnoticed: the data then uses buffer 0.
    GLuint name = 0;
    gl().GenBuffers(1, &name);
    return name;
}

void Opengles2RenderInterface::returnBufferName(GLuint name)
{
    if (m_bufferNames.size() == m_bufferNames.capacity())
        m_bufferNames.reserve(std::max({size_t(16), m_bufferNames.size() + 1, 2 * m_bufferNames.capacity()}));
    m_bufferNames.push_back(name);
}

GLGPUGradientRamp* Opengles2RenderInterface::getGradientRamp(const GPUGradient& gradient,
                                                             const ColorTransform* transform)
{
    return m_ramps->get(gradient, transform ? *transform : m_identityTransform);
}

void Opengles2RenderInterface::releaseGradientRamps() { m_ramps->clear(); }

} // namespace render
