// The GPU programs: `IShader` is what every GPU program answers, `ShaderGLSL` keeps the
// GLSL text of its two stages, and `ShaderGLSLES2` is the OpenGL ES 2 program object
// made of them, with its uniforms set by name.
//
// Uniforms are set by name at every draw, so a program remembers up to 64 locations,
// keyed by the address of the name's text, not by its characters: a caller passes one
// constant text per uniform. Compile and link failures are silent; the program is kept.
#pragma once

#include "platform/GLContext.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace render::shaders {

// A name bound to a location, a texture unit or an index: the name is cut to 63
// characters and always ends in a NUL.
struct ShaderBinding {
    static constexpr size_t kNameSize = 64;

    ShaderBinding(int32_t index, const char* name);

    int32_t index = 0;
    char name[kNameSize] = {};
};

// A growable text of bytes, grown to max(16, length + n, 2 × capacity): its length, not a
// NUL, ends it. A text that never had anything appended has no buffer at all.
class ShaderText {
public:
    void append(const char* bytes, size_t count);
    void append(const char* text);
    void clear() { m_length = 0; }
    bool hasBuffer() const { return m_data != nullptr; }
    const char* data() const { return m_data.get(); }
    size_t length() const { return m_length; }
    size_t capacity() const { return m_capacity; }

private:
    std::unique_ptr<char[]> m_data;
    size_t m_capacity = 0;
    size_t m_length = 0;
};

class IShader {
public:
    virtual ~IShader() = default;

    virtual bool setUniform1fv(const char* name, const float* values, int32_t count) = 0;
    virtual bool setUniform2fv(const char* name, const float* values, int32_t count) = 0;
    virtual bool setUniform4fv(const char* name, const float* values, int32_t count) = 0;
    virtual bool hasUniform(const char* name) = 0;
    // A colour of four bytes, sent as one vec4 of fractions of 255.
    virtual bool setUniformColor(const char* name, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // Through `setUniform4fv` by default: four vec4 values per matrix.
    virtual bool setUniformMatrix4fv(const char* name, const float* values, int32_t count);
    virtual bool setUniform1f(const char* name, float value);
    virtual bool setUniform2f(const char* name, float x, float y);
    virtual bool use() = 0;
    virtual bool isTranslated() const { return false; }
    virtual void setLocationCacheEnabled(bool) {}
};

class ShaderGLSL : public IShader {
public:
    enum Stage : int32_t { kFragment = 0, kVertex = 1 };

    ShaderText& source(int32_t stage) { return m_sources[stage]; }
    const ShaderText& source(int32_t stage) const { return m_sources[stage]; }

    // Compiles both stages and links them, the attributes bound to their locations first.
    virtual bool link(const std::vector<ShaderBinding>& attributes) = 0;

private:
    ShaderText m_sources[2];
};

class ShaderGLSLES2 final : public ShaderGLSL {
public:
    static constexpr size_t kLocationCacheSize = 64;

    explicit ShaderGLSLES2(const platform::GLFunctions& gl) : m_gl(gl) {}
    ~ShaderGLSLES2() override;

    bool setUniform1fv(const char* name, const float* values, int32_t count) override;
    bool setUniform2fv(const char* name, const float* values, int32_t count) override;
    bool setUniform4fv(const char* name, const float* values, int32_t count) override;
    // Asks GL, without the cache; false without a program.
    bool hasUniform(const char* name) override;
    bool setUniformMatrix4fv(const char* name, const float* values, int32_t count) override;
    bool setUniform1f(const char* name, float value) override;
    bool setUniform2f(const char* name, float x, float y) override;
    bool setUniform1i(const char* name, int32_t value);
    bool use() override;
    // Off empties the cache and sends every lookup to GL; on fills it again from empty.
    void setLocationCacheEnabled(bool enabled) override;
    bool link(const std::vector<ShaderBinding>& attributes) override;

    GLuint program() const { return m_program; }
    GLuint fragmentShader() const { return m_fragmentShader; }
    GLuint vertexShader() const { return m_vertexShader; }
    size_t cachedLocationCount() const { return m_locationCount; }
    const platform::GLFunctions& gl() const { return m_gl; }

private:
    friend GLint uniformLocation(ShaderGLSLES2& shader, const char* name);

    // Sends a uniform's value to its location; false, and nothing sent, without one.
    template <typename Send>
    bool sendTo(const char* name, Send send)
    {
        const GLint location = uniformLocation(*this, name);
        if (location < 0)
            return false;
        send(location);
        return true;
    }

    struct CachedLocation {
        const char* name;
        GLint location;
    };

    const platform::GLFunctions& m_gl;
    GLuint m_fragmentShader = 0;
    GLuint m_vertexShader = 0;
    GLuint m_program = 0;
    CachedLocation m_locations[kLocationCacheSize] = {};
    size_t m_locationCount = 0;
    bool m_cacheDisabled = false;
};

// A compiled shader of `type` from `length` bytes of `source`; 0 when the driver has no
// compiler or the source does not compile.
GLuint compileShaderStage(const platform::GLFunctions& gl, GLenum type, const char* source, size_t length);
// The location of `name` in the shader's program, through its cache; below 0 when the
// program has no such uniform.
GLint uniformLocation(ShaderGLSLES2& shader, const char* name);

} // namespace render::shaders
