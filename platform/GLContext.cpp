#include "platform/GLContext.h"

#include "platform/GLLayer.h"
#include "platform/Image.h"
#include "platform/Mutex.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// The libraries by the names every Linux build of them carries (their sonames), found
// where the system's loader looks. Mesa's EGL is reached through the vendor-neutral
// loader these belong to.
constexpr const char* kEglLibraryName = "libEGL.so.1";
constexpr const char* kGlesLibraryName = "libGLESv2.so.2";

#define TARMO_EGL_FUNCTIONS(X) \
    X(GetProcAddress)          \
    X(GetError)                \
    X(GetDisplay)              \
    X(Initialize)              \
    X(QueryString)             \
    X(BindAPI)                 \
    X(ChooseConfig)            \
    X(CreateContext)           \
    X(DestroyContext)          \
    X(CreatePbufferSurface)    \
    X(DestroySurface)          \
    X(MakeCurrent)

struct EglFunctions {
#define TARMO_EGL_MEMBER(name) decltype(&::egl##name) name = nullptr;
    TARMO_EGL_FUNCTIONS(TARMO_EGL_MEMBER)
#undef TARMO_EGL_MEMBER
};

// The libraries and the one display every context of the process lives on: initialised
// with the first context and kept until the process ends (terminating it would take the
// contexts of every other player with it).
struct Loaded {
    EglFunctions egl;
    GLFunctions gl;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    bool surfaceless = false;
    bool complete = false;
    std::string problem;
};

bool hasWord(const char* list, const char* name)
{
    return extensionListHas(list, name);
}

// Mesa's surfaceless platform where the client library offers it, else the default
// display (a pbuffer then stands in for the surface).
EGLDisplay openDisplay(const EglFunctions& egl)
{
    const char* const clientExtensions = egl.QueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (hasWord(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(egl.GetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay) {
            EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (display != EGL_NO_DISPLAY)
                return display;
        }
    }
    return egl.GetDisplay(EGL_DEFAULT_DISPLAY);
}

bool loadFunctions(Loaded& loaded)
{
    // Never closed: the driver's threads may run until the process ends.
    void* const eglHandle = dlopen(kEglLibraryName, RTLD_NOW | RTLD_LOCAL);
    void* const glesHandle = eglHandle ? dlopen(kGlesLibraryName, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!eglHandle || !glesHandle) {
        const char* const error = dlerror();
        loaded.problem = std::string("cannot load EGL and OpenGL ES 2: ") + (error ? error : kEglLibraryName);
        return false;
    }
#define TARMO_EGL_FIND(name)                                                                             \
    loaded.egl.name = reinterpret_cast<decltype(loaded.egl.name)>(dlsym(eglHandle, "egl" #name));         \
    if (!loaded.egl.name) {                                                                              \
        loaded.problem = std::string("EGL lacks egl") + #name;                                           \
        return false;                                                                                    \
    }
    TARMO_EGL_FUNCTIONS(TARMO_EGL_FIND)
#undef TARMO_EGL_FIND
#define TARMO_GL_FIND(name)                                                                              \
    loaded.gl.name = reinterpret_cast<decltype(loaded.gl.name)>(dlsym(glesHandle, "gl" #name));           \
    if (!loaded.gl.name) {                                                                               \
        loaded.problem = std::string("OpenGL ES 2 lacks gl") + #name;                                    \
        return false;                                                                                    \
    }
    TARMO_GL_FUNCTIONS(TARMO_GL_FIND)
#undef TARMO_GL_FIND
    loaded.gl.DiscardFramebufferEXT =
        reinterpret_cast<PFNGLDISCARDFRAMEBUFFEREXTPROC>(loaded.egl.GetProcAddress("glDiscardFramebufferEXT"));
    return true;
}

Loaded load()
{
    Loaded loaded;
    if (!loadFunctions(loaded))
        return loaded;
    const EglFunctions& egl = loaded.egl;
    loaded.display = openDisplay(egl);
    EGLint major = 0, minor = 0;
    if (loaded.display == EGL_NO_DISPLAY || !egl.Initialize(loaded.display, &major, &minor)) {
        loaded.problem = "no EGL display could be initialised";
        return loaded;
    }
    loaded.surfaceless = hasWord(egl.QueryString(loaded.display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                 EGL_RED_SIZE,        8,                   EGL_GREEN_SIZE,  8,
                                 EGL_BLUE_SIZE,       8,                   EGL_NONE};
    EGLint count = 0;
    if (!egl.BindAPI(EGL_OPENGL_ES_API) || !egl.ChooseConfig(loaded.display, attributes, &loaded.config, 1, &count) ||
        count < 1) {
        loaded.problem = "the EGL display has no OpenGL ES 2 configuration";
        return loaded;
    }
    loaded.complete = true;
    return loaded;
}

const Loaded* loadedLibraries()
{
    static const Loaded once = load();
    return &once;
}

std::atomic<bool> g_refused{false};

thread_local GLContext* t_current = nullptr;

Mutex& problemMutex()
{
    static Mutex mutex;
    return mutex;
}

std::string& lastProblem()
{
    static std::string problem;
    return problem;
}

void setProblem(std::string problem)
{
    MutexLocker locker(problemMutex());
    lastProblem() = std::move(problem);
}

} // namespace

bool extensionListHas(const char* list, const char* name)
{
    if (!list || !name || !*list || !*name)
        return false;
    const size_t length = std::strlen(name);
    for (const char* found = std::strstr(list, name); found; found = std::strstr(found + 1, name)) {
        const char end = found[length];
        if (end == ' ' || end == '\0')
            return true;
    }
    return false;
}

namespace {

// R, G, B, A in memory read as 0xAABBGGRR on this little-endian target: red and blue trade
// places, which the compiler turns into vector shuffles.
inline uint32_t blueFirst(uint32_t pixel, uint32_t alpha)
{
    return (pixel & 0xFF00FF00u) | ((pixel & 0xFFu) << 16) | ((pixel >> 16) & 0xFFu) | alpha;
}

} // namespace

void copyReadPixelsTopDown(const uint8_t* read, int32_t width, int32_t height, uint8_t* destination,
                           size_t destinationRowBytes, bool opaque)
{
    const size_t readRowBytes = size_t(width) * 4;
    const uint32_t alpha = opaque ? 0xFF000000u : 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* from = read + size_t(height - 1 - y) * readRowBytes;
        uint8_t* to = destination + size_t(y) * destinationRowBytes;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, from + size_t(x) * 4, 4);
            pixel = blueFirst(pixel, alpha);
            std::memcpy(to + size_t(x) * 4, &pixel, 4);
        }
    }
}

void turnReadPixelsInPlace(uint8_t* rows, int32_t width, int32_t height, bool opaque)
{
    // The rows meet in the middle: each pass takes one from either end and writes each
    // into the other's place; an odd middle row is only turned.
    const size_t rowBytes = size_t(width) * 4;
    const uint32_t alpha = opaque ? 0xFF000000u : 0;
    for (int32_t top = 0, bottom = height - 1; top <= bottom; ++top, --bottom) {
        uint8_t* const upper = rows + size_t(top) * rowBytes;
        uint8_t* const lower = rows + size_t(bottom) * rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t a, b;
            std::memcpy(&a, upper + size_t(x) * 4, 4);
            std::memcpy(&b, lower + size_t(x) * 4, 4);
            a = blueFirst(a, alpha);
            b = blueFirst(b, alpha);
            std::memcpy(upper + size_t(x) * 4, &b, 4);
            std::memcpy(lower + size_t(x) * 4, &a, 4);
        }
    }
}

Ref<GLContext> GLContext::create()
{
    if (g_refused.load(std::memory_order_relaxed)) {
        setProblem("GPU contexts are refused");
        return nullptr;
    }
    const Loaded* const loaded = loadedLibraries();
    if (!loaded->complete) {
        setProblem(loaded->problem);
        return nullptr;
    }
    const EglFunctions& egl = loaded->egl;
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = egl.CreateContext(loaded->display, loaded->config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        setProblem("the EGL display refused an OpenGL ES 2 context");
        return nullptr;
    }
    Ref<GLContext> made(new GLContext);
    made->m_gl = &loaded->gl;
    made->m_context = context;
    if (!loaded->surfaceless) {
        const EGLint pbufferAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        made->m_pbuffer = egl.CreatePbufferSurface(loaded->display, loaded->config, pbufferAttributes);
        if (made->m_pbuffer == EGL_NO_SURFACE) {
            setProblem("the EGL display has neither surfaceless contexts nor a pbuffer");
            return nullptr;
        }
    }
    return made;
}

std::string GLContext::problem()
{
    MutexLocker locker(problemMutex());
    return lastProblem();
}

void GLContext::refuseContexts(bool refuse)
{
    g_refused.store(refuse, std::memory_order_relaxed);
}

GLContext::~GLContext()
{
    const Loaded* const loaded = loadedLibraries();
    if (t_current == this)
        setCurrentContext(nullptr);
    if (m_pbuffer)
        loaded->egl.DestroySurface(loaded->display, m_pbuffer);
    if (m_context)
        loaded->egl.DestroyContext(loaded->display, m_context);
}

bool GLContext::setCurrentContext(GLContext* context)
{
    if (t_current == context)
        return true;
    if (!context) {
        const Loaded* const loaded = loadedLibraries();
        if (loaded->complete)
            loaded->egl.MakeCurrent(loaded->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        t_current = nullptr;
        return true;
    }
    const Loaded* const loaded = loadedLibraries();
    EGLSurface surface = context->m_pbuffer ? context->m_pbuffer : EGL_NO_SURFACE;
    if (!loaded->egl.MakeCurrent(loaded->display, surface, surface, context->m_context))
        return false;
    t_current = context;
    return true;
}

GLContext* GLContext::currentContext()
{
    return t_current;
}

bool GLContext::hasExtension(const char* name) const
{
    return extensionListHas(reinterpret_cast<const char*>(m_gl->GetString(GL_EXTENSIONS)), name);
}

bool GLContext::renderbufferStorage(GLenum target, GLLayer* drawable)
{
    const GLFunctions& gl = *m_gl;
    GLint bound = 0;
    gl.GetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    const auto name = GLuint(bound);
    std::erase_if(m_drawables, [name](const Drawable& kept) { return kept.renderbuffer == name; });
    if (!drawable) {
        gl.RenderbufferStorage(target, GL_RGBA8_OES, 0, 0);
        return gl.GetError() == GL_NO_ERROR;
    }
    const GLenum format =
        drawable->drawableProperties().colorFormat == GLLayer::ColorFormat::RGB565 ? GL_RGB565 : GL_RGBA8_OES;
    gl.RenderbufferStorage(target, format, drawable->pixelWidth(), drawable->pixelHeight());
    if (gl.GetError() != GL_NO_ERROR)
        return false;
    m_drawables.push_back({name, Ref<GLLayer>(drawable)});
    return true;
}

bool GLContext::presentRenderbuffer(GLenum target)
{
    const GLFunctions& gl = *m_gl;
    GLint bound = 0;
    gl.GetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    const auto drawable = std::find_if(m_drawables.begin(), m_drawables.end(),
                                       [bound](const Drawable& kept) { return kept.renderbuffer == GLuint(bound); });
    if (bound == 0 || drawable == m_drawables.end())
        return false;
    GLint width = 0, height = 0;
    gl.GetRenderbufferParameteriv(target, GL_RENDERBUFFER_WIDTH, &width);
    gl.GetRenderbufferParameteriv(target, GL_RENDERBUFFER_HEIGHT, &height);
    if (width <= 0 || height <= 0)
        return false;
    const size_t rowBytes = size_t(width) * 4;
    // GL's rows land in the shown image itself, and are turned there: top row first, each
    // pixel B, G, R, A. No buffer of GL's own order is kept.
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[rowBytes * size_t(height)]);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.get());
    if (gl.GetError() != GL_NO_ERROR)
        return false;
    turnReadPixelsInPlace(pixels.get(), width, height, true);
    GLLayer& layer = *drawable->layer;
    layer.setContents(Image::adopt(std::move(pixels), uint32_t(width), uint32_t(height), uint32_t(rowBytes),
                                   PixelLayout::Xrgb32));
    layer.setNeedsDisplay();
    return true;
}

} // namespace platform
