// OpenGL ES 2 on Linux, in place of the phone's EAGL: a context on an EGL display of
// Mesa's surfaceless platform, and the functions the GPU path calls through it.
//
// EGL and OpenGL ES 2 are loaded with the first context asked for, not by the program's
// loader, so a software start maps none of them. The GL headers give the types and the
// constants; nothing is linked.
#pragma once

#include "platform/Ref.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class GLLayer;

// The OpenGL ES 2 functions the GPU path calls, by their names without the `gl` prefix.
#define TARMO_GL_FUNCTIONS(X)         \
    X(ActiveTexture)              \
    X(AttachShader)               \
    X(BindAttribLocation)         \
    X(BindBuffer)                 \
    X(BindFramebuffer)            \
    X(BindRenderbuffer)           \
    X(BindTexture)                \
    X(BlendEquationSeparate)      \
    X(BlendFunc)                  \
    X(BlendFuncSeparate)          \
    X(BufferData)                 \
    X(CheckFramebufferStatus)     \
    X(Clear)                      \
    X(ClearColor)                 \
    X(ClearDepthf)                \
    X(ClearStencil)               \
    X(ColorMask)                  \
    X(CompileShader)              \
    X(CopyTexSubImage2D)          \
    X(CreateProgram)              \
    X(CreateShader)               \
    X(CullFace)                   \
    X(DeleteBuffers)              \
    X(DeleteFramebuffers)         \
    X(DeleteProgram)              \
    X(DeleteRenderbuffers)        \
    X(DeleteShader)               \
    X(DeleteTextures)             \
    X(DepthFunc)                  \
    X(DepthMask)                  \
    X(DetachShader)               \
    X(Disable)                    \
    X(DisableVertexAttribArray)   \
    X(DrawArrays)                 \
    X(DrawElements)               \
    X(Enable)                     \
    X(EnableVertexAttribArray)    \
    X(FramebufferRenderbuffer)    \
    X(FramebufferTexture2D)       \
    X(GenBuffers)                 \
    X(GenFramebuffers)            \
    X(GenRenderbuffers)           \
    X(GenTextures)                \
    X(GetAttribLocation)          \
    X(GetBufferParameteriv)       \
    X(GetBooleanv)                \
    X(GetError)                   \
    X(GetIntegerv)                \
    X(GetProgramiv)               \
    X(GetRenderbufferParameteriv) \
    X(GetShaderiv)                \
    X(GetString)                  \
    X(GetUniformLocation)         \
    X(GetUniformfv)               \
    X(GetUniformiv)               \
    X(IsBuffer)                   \
    X(IsEnabled)                  \
    X(LinkProgram)                \
    X(LineWidth)                  \
    X(PixelStorei)                \
    X(ReadPixels)                 \
    X(RenderbufferStorage)        \
    X(Scissor)                    \
    X(ShaderSource)               \
    X(StencilFunc)                \
    X(StencilMask)                \
    X(StencilOp)                  \
    X(TexImage2D)                 \
    X(TexParameteri)              \
    X(TexSubImage2D)              \
    X(Uniform1f)                  \
    X(Uniform1fv)                 \
    X(Uniform1i)                  \
    X(Uniform2f)                  \
    X(Uniform2fv)                 \
    X(Uniform4fv)                 \
    X(UniformMatrix4fv)           \
    X(UseProgram)                 \
    X(VertexAttribPointer)        \
    X(Viewport)

struct GLFunctions {
#define TARMO_GL_MEMBER(name) decltype(&::gl##name) name = nullptr;
    TARMO_GL_FUNCTIONS(TARMO_GL_MEMBER)
#undef TARMO_GL_MEMBER
    // The discard hint of EXT_discard_framebuffer; null where the driver lacks it.
    PFNGLDISCARDFRAMEBUFFEREXTPROC DiscardFramebufferEXT = nullptr;
};

// Whether `name` is one of the space-separated names of `list`: an occurrence counts when
// it ends at a space or at the end of the list. A null or empty list, or a null name,
// holds nothing.
bool extensionListHas(const char* list, const char* name);

// Copies `height` rows of `width` pixels as GL reads them (rows bottom-up, each pixel R,
// G, B, A, rows packed) into `destination` top row first with each pixel B, G, R, A, the
// layout the software canvas writes; `opaque` writes 255 in place of alpha.
void copyReadPixelsTopDown(const uint8_t* read, int32_t width, int32_t height, uint8_t* destination,
                           size_t destinationRowBytes, bool opaque);
// The same in place: `rows` holds `height` packed rows of `width` pixels as GL reads them
// and is left holding them as `copyReadPixelsTopDown` writes them.
void turnReadPixelsInPlace(uint8_t* rows, int32_t width, int32_t height, bool opaque);

class GLContext final : public Object {
public:
    // A new OpenGL ES 2 context, sharing nothing; null when EGL or OpenGL ES 2 cannot be
    // loaded, or the display or the context is refused (`problem` then says why).
    static Ref<GLContext> create();
    static std::string problem();
    // While set, `create` answers null as though no EGL library were installed: how a
    // test takes the machine's GPU path away.
    static void refuseContexts(bool refuse);

    // Makes `context` current on this thread (null: none).
    static bool setCurrentContext(GLContext* context);
    static GLContext* currentContext();
    bool makeCurrent() { return setCurrentContext(this); }

    // The OpenGL ES 2 functions, loaded with the first context.
    const GLFunctions& gl() const { return *m_gl; }
    // Whether the context's GL_EXTENSIONS list names `name` (current context only).
    bool hasExtension(const char* name) const;

    // Gives the renderbuffer bound to `target` RGBA8 storage of the layer's pixel size,
    // and remembers the layer as that renderbuffer's drawable; a null layer detaches
    // the renderbuffer from its drawable (its storage becomes empty). False on a GL
    // error.
    bool renderbufferStorage(GLenum target, GLLayer* drawable);
    // Reads the renderbuffer bound to `target` back, through the framebuffer bound
    // with it, into its drawable's contents and marks the layer for display, so the
    // frame is shown as a software frame is. False when the renderbuffer has no
    // drawable or the read fails.
    bool presentRenderbuffer(GLenum target);

private:
    GLContext() = default;
    ~GLContext() override;

    struct Drawable {
        GLuint renderbuffer;
        Ref<GLLayer> layer;
    };

    const GLFunctions* m_gl = nullptr;
    void* m_context = nullptr;
    // The 1×1 pbuffer made current with the context where the display lacks surfaceless
    // contexts; null where it has them.
    void* m_pbuffer = nullptr;
    std::vector<Drawable> m_drawables;
};

} // namespace platform
