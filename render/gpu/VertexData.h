// The GL buffer objects of triangulated shapes: the vertices (floats) or the 16-bit
// indices of one shape, filled once and drawn any number of times. Their names come from
// the render interface's pool and go back to it when the data goes; the contents stay in
// GL until the name is reused or the pool is emptied.
#pragma once

#include "platform/GLContext.h"

#include <cstdint>

namespace render {

class Opengles2RenderInterface;

class IGPUVertexData {
public:
    virtual ~IGPUVertexData() = default;

    virtual void setVertices(int32_t components, int32_t count, const float* data) = 0;
    virtual void setIndices(int32_t count, const uint16_t* data) = 0;
    virtual void bindBuffer() = 0;
    virtual void unbindBuffer() = 0;
    virtual int32_t getCount() const = 0;
    virtual int32_t getComponents() const = 0;
};

class Opengles2VertexData final : public IGPUVertexData {
public:
    enum Kind : int32_t { kVertices = 0, kIndices = 1 };

    // Takes a buffer name from the owner's pool.
    explicit Opengles2VertexData(Opengles2RenderInterface& owner);
    // Gives the name back to the pool.
    ~Opengles2VertexData() override;
    Opengles2VertexData(const Opengles2VertexData&) = delete;
    Opengles2VertexData& operator=(const Opengles2VertexData&) = delete;

    void setVertices(int32_t components, int32_t count, const float* data) override;
    void setIndices(int32_t count, const uint16_t* data) override;
    void bindBuffer() override;
    void unbindBuffer() override;
    int32_t getCount() const override { return m_count; }
    int32_t getComponents() const override { return m_components; }

    GLuint buffer() const { return m_buffer; }
    Kind kind() const { return m_kind; }

private:
    GLenum target() const { return m_kind == kVertices ? GLenum(GL_ARRAY_BUFFER) : GLenum(GL_ELEMENT_ARRAY_BUFFER); }
    void fill(Kind kind, size_t bytes, const void* data);

    Opengles2RenderInterface& m_owner;
    GLuint m_buffer = 0;
    int32_t m_count = 0;
    int32_t m_components = 0;
    Kind m_kind = kVertices;
};

} // namespace render
