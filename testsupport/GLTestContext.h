// The GL test context the GPU renderer's tests share: a surfaceless OpenGL ES 2 context
// of Mesa's software driver, a display-context stand-in that owns the canvases, a small
// offscreen target canvas, and a wrapped copy of the GL function table through which a
// test sees every call that reaches GL (its name and its numeric arguments).
//
// The machine has Mesa (scripts/setup.sh installs it): a missing context fails the test
// rather than skipping it.
#pragma once

#include "render/gpu/OpenGLES2Canvas.h"

#include "platform/GLContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace testsupport {

struct GLCall {
    std::string name;
    // The integer and floating-point arguments as numbers; pointers as their addresses.
    std::vector<double> args;
};

// Every call made through `table()` is recorded while recording is on, then forwarded
// to the real function. One log at a time: the table's entries are plain functions.
class GLCallLog {
public:
    explicit GLCallLog(const platform::GLFunctions& real)
    {
        s_real = real;
        s_active = this;
        m_table = real;
#define TARMO_GL_WRAP(fn) \
    m_table.fn = [](auto... args) { return GLCallLog::forward(#fn, &platform::GLFunctions::fn, args...); };
        TARMO_GL_FUNCTIONS(TARMO_GL_WRAP)
#undef TARMO_GL_WRAP
    }
    ~GLCallLog() { s_active = nullptr; }
    GLCallLog(const GLCallLog&) = delete;
    GLCallLog& operator=(const GLCallLog&) = delete;

    const platform::GLFunctions& table() const { return m_table; }
    const platform::GLFunctions& real() const { return s_real; }

    // Starts a fresh record.
    void start()
    {
        m_calls.clear();
        m_recording = true;
    }
    void stop() { m_recording = false; }
    const std::vector<GLCall>& calls() const { return m_calls; }
    size_t count(const std::string& name) const
    {
        size_t n = 0;
        for (const GLCall& call : m_calls)
            n += call.name == name;
        return n;
    }
    // The calls of one name, in order.
    std::vector<GLCall> named(const std::string& name) const
    {
        std::vector<GLCall> found;
        for (const GLCall& call : m_calls) {
            if (call.name == name)
                found.push_back(call);
        }
        return found;
    }
    // Whether a call of that name had exactly these arguments.
    bool sent(const std::string& name, const std::vector<double>& args) const
    {
        for (const GLCall& call : m_calls) {
            if (call.name == name && call.args == args)
                return true;
        }
        return false;
    }

private:
    template <typename T>
    static double number(T value)
    {
        if constexpr (std::is_pointer_v<T>)
            return double(reinterpret_cast<uintptr_t>(value));
        else
            return double(value);
    }

    template <typename Function, typename... Args>
    static std::invoke_result_t<Function, Args...> forward(const char* name, Function platform::GLFunctions::*entry,
                                                           Args... args)
    {
        if (s_active && s_active->m_recording)
            s_active->m_calls.push_back({name, {number(args)...}});
        return (s_real.*entry)(args...);
    }

    static inline platform::GLFunctions s_real;
    static inline GLCallLog* s_active = nullptr;
    platform::GLFunctions m_table;
    std::vector<GLCall> m_calls;
    bool m_recording = false;
};

// A display context's part the canvases and the render interface use, over the wrapped
// table; its "surface" framebuffer is made by the test when it needs one.
class TestCanvasOwner final : public render::GPUCanvasOwner {
public:
    TestCanvasOwner(platform::GLContext& context, const platform::GLFunctions& table)
        : m_context(context)
        , m_table(table)
    {
    }
    ~TestCanvasOwner()
    {
        m_context.makeCurrent();
        detachCanvases();
    }

    const platform::GLFunctions& gl() const override { return m_table; }
    bool mayDeleteGLNames() const override { return mayDelete; }
    bool makeCurrent() override { return m_context.makeCurrent(); }
    void* player() const override { return playerValue; }
    render::IGPURenderInterface* gpuRenderInterface() override { return renderInterface; }
    bool surfaceAcceptsFramebuffer() override { return true; }
    GLuint surfaceDrawFramebuffer() override { return surfaceFramebuffer; }
    bool setSurfaceFramebuffer(GLuint framebuffer) override
    {
        surfaceFramebuffer = framebuffer;
        return true;
    }
    // None unless the test made one.
    GLuint growScratchTexture(int32_t, int32_t) override { return scratchTexture; }
    void scratchTextureSize(int32_t* width, int32_t* height) const override
    {
        *width = scratchWidth;
        *height = scratchHeight;
    }
    void setViewport(const Viewport& set) override { viewport = set; }
    const float* defaultProjection() const override { return projection; }
    // What the owner's destructor does: the canvases still alive lose their GL side.
    void detachAll() { detachCanvases(); }

    bool mayDelete = true;
    void* playerValue = nullptr;
    render::IGPURenderInterface* renderInterface = nullptr;
    GLuint surfaceFramebuffer = 0;
    GLuint scratchTexture = 0;
    int32_t scratchWidth = 0;
    int32_t scratchHeight = 0;
    Viewport viewport;
    float projection[4] = {1, 1, 0, 0};

private:
    platform::GLContext& m_context;
    const platform::GLFunctions& m_table;
};

// The fixture: the context made current, the wrapped table, the owner, and a small
// offscreen target canvas (pixels only on the GPU, drawn through a framebuffer).
class GLTestContext : public ::testing::Test {
protected:
    static constexpr int32_t kTargetWidth = 16;
    static constexpr int32_t kTargetHeight = 16;
    static constexpr uint32_t kOffscreenTargetFlags =
        render::OpenGLES2Canvas::kGpuOnly | render::OpenGLES2Canvas::kFramebufferTarget;

    void SetUp() override
    {
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        m_context = platform::GLContext::create();
        ASSERT_TRUE(m_context && m_context->makeCurrent())
            << "no OpenGL ES 2 context: " << platform::GLContext::problem();
        m_log = std::make_unique<GLCallLog>(m_context->gl());
        m_owner = std::make_unique<TestCanvasOwner>(*m_context, m_log->table());
        m_target = std::make_unique<render::OpenGLES2CompositingCanvas>(*m_owner, nullptr, kTargetWidth,
                                                                        kTargetHeight, kOffscreenTargetFlags);
        ASSERT_TRUE(m_target->createGLObjects());
    }
    void TearDown() override
    {
        m_target.reset();
        m_owner.reset();
        m_log.reset();
        platform::GLContext::setCurrentContext(nullptr);
    }

    // The real functions, whose calls are not recorded.
    const platform::GLFunctions& gl() const { return m_context->gl(); }

    // The texture's pixels as GL reads them: rows bottom-up, each pixel R, G, B, A.
    std::vector<uint8_t> readTexture(GLuint texture, int32_t width, int32_t height) const
    {
        GLint bound = 0;
        gl().GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        GLuint framebuffer = 0;
        gl().GenFramebuffers(1, &framebuffer);
        gl().BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
        gl().ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        gl().BindFramebuffer(GL_FRAMEBUFFER, GLuint(bound));
        gl().DeleteFramebuffers(1, &framebuffer);
        return pixels;
    }

    platform::Ref<platform::GLContext> m_context;
    std::unique_ptr<GLCallLog> m_log;
    std::unique_ptr<TestCanvasOwner> m_owner;
    std::unique_ptr<render::OpenGLES2CompositingCanvas> m_target;
};

} // namespace testsupport
