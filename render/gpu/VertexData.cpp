#include "render/gpu/VertexData.h"

#include "render/gpu/Opengles2RenderInterface.h"

namespace render {

Opengles2VertexData::Opengles2VertexData(Opengles2RenderInterface& owner)
    : m_owner(owner)
    , m_buffer(owner.takeBufferName())
{
}

Opengles2VertexData::~Opengles2VertexData() { m_owner.returnBufferName(m_buffer); }

void Opengles2VertexData::fill(Kind kind, size_t bytes, const void* data)
{
    m_kind = kind;
    const platform::GLFunctions& gl = m_owner.glFunctions();
    gl.BindBuffer(target(), m_buffer);
    gl.BufferData(target(), GLsizeiptr(bytes), data, GL_STATIC_DRAW);
    gl.BindBuffer(target(), 0);
}

void Opengles2VertexData::setVertices(int32_t components, int32_t count, const float* data)
{
    fill(kVertices, size_t(components) * size_t(count) * sizeof(float), data);
    m_count = count;
    m_components = components;
}

void Opengles2VertexData::setIndices(int32_t count, const uint16_t* data)
{
    fill(kIndices, size_t(count) * sizeof(uint16_t), data);
    m_count = count;
    m_components = 1;
}

void Opengles2VertexData::bindBuffer() { m_owner.glFunctions().BindBuffer(target(), m_buffer); }

void Opengles2VertexData::unbindBuffer() { m_owner.glFunctions().BindBuffer(target(), 0); }

} // namespace render
