// The drawing surface the whole GPU path finally draws into: it binds the player's GL
// context to the stage view's GL layer and owns the framebuffer and renderbuffers of the
// layer. `EGLDrawingSurface` is the Linux one; the layer's colour storage is an ordinary
// renderbuffer of the context, read back into the layer's contents at each present.
//
// Multisampling (the phone's APPLE framebuffer extension) is absent on Mesa: a sample
// count of 2 or more builds the single-sampled framebuffer.
#pragma once

#include "player/host/ViewClient.h"

#include "platform/GLContext.h"
#include "platform/GLLayer.h"
#include "platform/Ref.h"

#include <cstdint>
#include <memory>

namespace vello {

// Where a surface takes its context and its layer from.
class GLSurfaceHost {
public:
    virtual platform::GLContext* glContext() = 0;
    // Null when the stage view's layer is not a GL layer.
    virtual platform::GLLayer* glLayer() = 0;
    // False while the player shuts down or its drawing is suspended: GL names are then
    // forgotten, never deleted.
    virtual bool mayDeleteGLNames() const = 0;

protected:
    ~GLSurfaceHost() = default;
};

class GLDrawingSurface {
public:
    // Only the object goes: GL names are deleted by `releaseFramebuffers`.
    virtual ~GLDrawingSurface() = default;
    // Takes the context and the layer from the host; the layer becomes opaque, without
    // retained backing, RGBA8. False when the host has neither.
    virtual bool attachToLayer() = 0;
    // Builds the renderbuffers and the framebuffer for the layer's current size; false
    // for a sample count below 1 (nothing changes) or on a GL failure. Without a
    // framebuffer name yet it answers true and waits for `setFramebuffer`.
    virtual bool createFramebuffers(int32_t unused, int32_t sampleCount) = 0;
    // The size the layer's renderbuffer gets from now on (no layer sizes its drawable
    // here); the display context builds the framebuffers again afterwards.
    virtual bool resize(coreplayer::PixelSize size) = 0;
    virtual void releaseFramebuffers() = 0;
    virtual bool makeCurrent() = 0;
    // Discards depth and stencil and presents the colour renderbuffer.
    virtual void present() = 0;
    virtual bool isValid() const = 0;
    virtual bool hasContext() const = 0;
    // Whether the surface takes its framebuffer name from its caller.
    virtual bool acceptsFramebuffer() const = 0;
    // Releases the framebuffers when there are any, keeps `framebuffer` and builds them
    // again around it.
    virtual bool setFramebuffer(GLuint framebuffer, int32_t unused) = 0;
    // The framebuffer on-screen drawing targets.
    virtual GLuint getDrawFramebuffer() const = 0;
    virtual bool isRetainedBacking() const = 0;
};

class EGLDrawingSurface final : public GLDrawingSurface {
public:
    explicit EGLDrawingSurface(GLSurfaceHost& host)
        : m_host(host)
    {
    }

    bool attachToLayer() override;
    bool createFramebuffers(int32_t unused, int32_t sampleCount) override;
    bool resize(coreplayer::PixelSize size) override;
    void releaseFramebuffers() override;
    bool makeCurrent() override { return m_context && m_context->makeCurrent(); }
    void present() override;
    bool isValid() const override { return m_layer && m_framebuffer && m_colorRenderbuffer; }
    bool hasContext() const override { return bool(m_context); }
    bool acceptsFramebuffer() const override { return true; }
    bool setFramebuffer(GLuint framebuffer, int32_t unused) override;
    GLuint getDrawFramebuffer() const override { return m_framebuffer; }
    bool isRetainedBacking() const override;

    int32_t sampleCount() const { return m_sampleCount; }
    GLuint colorRenderbuffer() const { return m_colorRenderbuffer; }
    GLuint depthRenderbuffer() const { return m_depthRenderbuffer; }
    GLuint stencilRenderbuffer() const { return m_stencilRenderbuffer; }

private:
    const platform::GLFunctions& gl() const { return m_context->gl(); }
    // Detaches the layer from the colour renderbuffer, deletes the renderbuffers and
    // zeroes their names.
    void deleteRenderbuffers();
    bool attachLayerStorage();
    // Depth and stencil of the colour renderbuffer's size: packed when the driver can,
    // else 16-bit depth and 8-bit stencil.
    bool attachDepthStencil();

    GLSurfaceHost& m_host;
    platform::Ref<platform::GLLayer> m_layer;
    platform::Ref<platform::GLContext> m_context;
    int32_t m_sampleCount = 1;
    GLuint m_colorRenderbuffer = 0;
    GLuint m_depthRenderbuffer = 0;
    GLuint m_stencilRenderbuffer = 0;
    GLuint m_framebuffer = 0;
};

} // namespace vello
