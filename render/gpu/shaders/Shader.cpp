#include "render/gpu/shaders/Shader.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace render::shaders {

// ---- ShaderText, ShaderBinding ----------------------------------------------------------

void ShaderText::append(const char* bytes, size_t count)
{
    if (m_length + count >= m_capacity) {
        const size_t capacity = std::max({size_t(16), m_length + count, 2 * m_capacity});
        std::unique_ptr<char[]> grown(new char[capacity]);
        if (m_length)
            std::memcpy(grown.get(), m_data.get(), m_length);
        m_data = std::move(grown);
        m_capacity = capacity;
    }
    if (count)
        std::memcpy(m_data.get() + m_length, bytes, count);
    m_length += count;
}

void ShaderText::append(const char* text)
{
    append(text, std::strlen(text));
}

ShaderBinding::ShaderBinding(int32_t bindingIndex, const char* bindingName) : index(bindingIndex)
{
    const size_t length = strnlen(bindingName, kNameSize - 1);
    std::memcpy(name, bindingName, length);
    name[length] = '\0';
}

// ---- IShader ----------------------------------------------------------------------------

bool IShader::setUniformColor(const char* name, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    constexpr float kByte = 0.003921569f;
    const float colour[4] = {float(r) * kByte, float(g) * kByte, float(b) * kByte, float(a) * kByte};
    return setUniform4fv(name, colour, 1);
}

bool IShader::setUniformMatrix4fv(const char* name, const float* values, int32_t count)
{
    return setUniform4fv(name, values, count * 4);
}

bool IShader::setUniform1f(const char* name, float value)
{
    const float vector[4] = {value, 0, 0, 0};
    return setUniform4fv(name, vector, 1);
}

bool IShader::setUniform2f(const char* name, float x, float y)
{
    const float vector[4] = {x, y, 0, 0};
    return setUniform4fv(name, vector, 1);
}

// ---- ShaderGLSLES2 ----------------------------------------------------------------------

ShaderGLSLES2::~ShaderGLSLES2()
{
    for (GLuint* shader : {&m_fragmentShader, &m_vertexShader}) {
        if (!*shader)
            continue;
        if (m_program)
            m_gl.DetachShader(m_program, *shader);
        m_gl.DeleteShader(*shader);
    }
    if (m_program)
        m_gl.DeleteProgram(m_program);
}

bool ShaderGLSLES2::setUniform1fv(const char* name, const float* values, int32_t count)
{
    return sendTo(name, [&](GLint at) { m_gl.Uniform1fv(at, count, values); });
}

bool ShaderGLSLES2::setUniform2fv(const char* name, const float* values, int32_t count)
{
    return sendTo(name, [&](GLint at) { m_gl.Uniform2fv(at, count, values); });
}

bool ShaderGLSLES2::setUniform4fv(const char* name, const float* values, int32_t count)
{
    return sendTo(name, [&](GLint at) { m_gl.Uniform4fv(at, count, values); });
}

bool ShaderGLSLES2::hasUniform(const char* name)
{
    return m_program && m_gl.GetUniformLocation(m_program, name) >= 0;
}

bool ShaderGLSLES2::setUniformMatrix4fv(const char* name, const float* values, int32_t count)
{
    return sendTo(name, [&](GLint at) { m_gl.UniformMatrix4fv(at, count, GL_FALSE, values); });
}

bool ShaderGLSLES2::setUniform1f(const char* name, float value)
{
    return sendTo(name, [&](GLint at) { m_gl.Uniform1f(at, value); });
}

bool ShaderGLSLES2::setUniform2f(const char* name, float x, float y)
{
    return sendTo(name, [&](GLint at) { m_gl.Uniform2f(at, x, y); });
}

bool ShaderGLSLES2::setUniform1i(const char* name, int32_t value)
{
    return sendTo(name, [&](GLint at) { m_gl.Uniform1i(at, value); });
}

bool ShaderGLSLES2::use()
{
    m_gl.UseProgram(m_program);
    return true;
}

void ShaderGLSLES2::setLocationCacheEnabled(bool enabled)
{
    m_cacheDisabled = !enabled;
    if (!enabled)
        m_locationCount = 0;
}

namespace {

// The text GL compiles: a translated stage ends in a NUL byte, which is no character of
// GLSL ES, so it is left out of the length.
size_t compiledLength(const ShaderText& text)
{
    const size_t length = text.length();
    return length && text.data()[length - 1] == '\0' ? length - 1 : length;
}

} // namespace

bool ShaderGLSLES2::link(const std::vector<ShaderBinding>& attributes)
{
    const ShaderText& fragment = source(kFragment);
    const ShaderText& vertex = source(kVertex);
    if (fragment.hasBuffer())
        m_fragmentShader = compileShaderStage(m_gl, GL_FRAGMENT_SHADER, fragment.data(), compiledLength(fragment));
    if (vertex.hasBuffer())
        m_vertexShader = compileShaderStage(m_gl, GL_VERTEX_SHADER, vertex.data(), compiledLength(vertex));
    if (!m_fragmentShader && !m_vertexShader)
        return true;
    m_program = m_gl.CreateProgram();
    if (!m_program)
        return false;
    if (m_vertexShader)
        m_gl.AttachShader(m_program, m_vertexShader);
    if (m_fragmentShader)
        m_gl.AttachShader(m_program, m_fragmentShader);
    for (const ShaderBinding& attribute : attributes)
        m_gl.BindAttribLocation(m_program, GLuint(attribute.index), attribute.name);
    m_gl.LinkProgram(m_program);
    GLint status = 0;
    m_gl.GetProgramiv(m_program, GL_LINK_STATUS, &status);
    return status != 0;
}

// ---- Free functions ---------------------------------------------------------------------

GLuint compileShaderStage(const platform::GLFunctions& gl, GLenum type, const char* source, size_t length)
{
    const GLuint shader = gl.CreateShader(type);
    GLboolean compiler = GL_FALSE;
    gl.GetBooleanv(GL_SHADER_COMPILER, &compiler);
    if (!compiler) {
        if (shader)
            gl.DeleteShader(shader);
        return 0;
    }
    const GLint sourceLength = GLint(length);
    gl.ShaderSource(shader, 1, &source, &sourceLength);
    gl.CompileShader(shader);
    GLint status = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (!status) {
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

GLint uniformLocation(ShaderGLSLES2& shader, const char* name)
{
    using Entry = ShaderGLSLES2::CachedLocation;
    Entry* const begin = shader.m_locations;
    Entry* const end = begin + shader.m_locationCount;
    // Ordered by the names' addresses: the key is the text object, not its characters.
    Entry* const found = std::lower_bound(
        begin, end, name, [](const Entry& entry, const char* key) { return std::less<const char*>()(entry.name, key); });
    if (found != end && found->name == name)
        return found->location;
    // Without a program GL would only record an error.
    if (!shader.m_program)
        return -1;
    const GLint location = shader.m_gl.GetUniformLocation(shader.m_program, name);
    if (location >= 0 && !shader.m_cacheDisabled && shader.m_locationCount < ShaderGLSLES2::kLocationCacheSize) {
        std::move_backward(found, end, end + 1);
        *found = {name, location};
        ++shader.m_locationCount;
    }
    return location;
}

} // namespace render::shaders
