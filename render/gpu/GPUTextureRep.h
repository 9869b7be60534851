// The GL texture object behind an `IGPUTextureInterface`: `IGPUTextureRepOpengles2`
// allocates it in one of the texture formats (no larger than the driver's largest, the
// content keeping its requested size) and uploads rectangles of pixels in any of the
// sixteen source layouts, converted and rescaled on the way. `Opengles2Texture` is a
// scratch render texture of the render interface, made lazily at a size that only grows.
//
// Destroying a rep only forgets its GL name: a texture whose GL object must go is
// released first.
#pragma once

#include "render/gpu/GPUTextureInterface.h"

#include "memory/SystemAlloc.h"
#include "platform/GLContext.h"

#include <cstdint>

namespace render {

class IGPURenderInterface;

// How a source layout of pixels becomes a GL texture: entry i of the render interface's
// table describes layout i and, through its fallback, the texture a bitmap of it gets.
struct TextureFormat {
    GLenum internalFormat;
    GLenum format;
    GLenum type;
    int32_t fallback;
    int32_t bitsPerPixel;
    bool swapsRedBlue;
};

class IGPUTextureRepInterface {
public:
    virtual ~IGPUTextureRepInterface() = default;

    virtual bool hasTexture() const = 0;
    virtual void release(IGPURenderInterface* renderInterface, bool keepName) = 0;
    virtual bool bind(IGPURenderInterface* renderInterface, int32_t unit) = 0;
    virtual void unbind(IGPURenderInterface* renderInterface, int32_t unit) = 0;
    virtual bool allocate(IGPURenderInterface* renderInterface, int32_t width, int32_t height, int32_t format) = 0;
    // `palette` (256 words 0xAARRGGBB) serves the palette layouts 0 to 3.
    virtual bool upload(IGPURenderInterface* renderInterface, int32_t x, int32_t y, int32_t width, int32_t height,
                        const uint8_t* pixels, int32_t pitch, int32_t sourceFormat, const uint32_t* palette) = 0;
};

// What an upload sends to GL: the rectangle in texels of the allocated texture and its
// rows, the caller's own when they already have the texture's layout, else a converted
// copy.
struct TextureUpload {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* data = nullptr;
    int32_t pitch = 0;
    Gelmo::SystemBlock<uint8_t> buffer;
};

// The texture's side of an upload, without GL: false on bad arguments. The texture is
// `width` × `height` texels in table entry `format` and shows content of the requested
// size; the rectangle is in content pixels, `pixels` holds its `height` rows of `pitch`
// bytes in `sourceFormat`.
bool planTextureUpload(const TextureFormat* formats, int32_t format, int32_t width,
                       int32_t height, int32_t requestedWidth, int32_t requestedHeight, int32_t x, int32_t y,
                       int32_t w, int32_t h, const uint8_t* pixels, int32_t pitch, int32_t sourceFormat,
                       const uint32_t* palette, TextureUpload& upload);

class IGPUTextureRepOpengles2 final : public IGPUTextureRepInterface {
public:
    static constexpr int32_t kNoFormat = 16;

    explicit IGPUTextureRepOpengles2(const platform::GLFunctions& gl) : m_gl(gl) {}
    ~IGPUTextureRepOpengles2() override { release(nullptr, true); }
    IGPUTextureRepOpengles2(const IGPUTextureRepOpengles2&) = delete;
    IGPUTextureRepOpengles2& operator=(const IGPUTextureRepOpengles2&) = delete;

    bool hasTexture() const override { return m_name != 0; }
    void release(IGPURenderInterface* renderInterface, bool keepName) override;
    bool bind(IGPURenderInterface* renderInterface, int32_t unit) override;
    void unbind(IGPURenderInterface* renderInterface, int32_t unit) override;
    bool allocate(IGPURenderInterface* renderInterface, int32_t width, int32_t height, int32_t format) override;
    bool upload(IGPURenderInterface* renderInterface, int32_t x, int32_t y, int32_t width, int32_t height,
                const uint8_t* pixels, int32_t pitch, int32_t sourceFormat, const uint32_t* palette) override;

    GLuint name() const { return m_name; }
    int32_t format() const { return m_format; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t requestedWidth() const { return m_requestedWidth; }
    int32_t requestedHeight() const { return m_requestedHeight; }

private:
    const platform::GLFunctions& m_gl;
    GLuint m_name = 0;
    int32_t m_format = kNoFormat;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_requestedWidth = 0;
    int32_t m_requestedHeight = 0;
};

// The first power of two from `n` on, stopping at the first that reaches the driver's
// largest texture (asked every time); 1 for n or a largest of 1 or less.
int32_t nextTextureSize(const platform::GLFunctions& gl, int32_t n);

// A scratch render texture: RGBA bytes, clamped at the edges, filtered linearly or by
// nearest texel.
class Opengles2Texture final : public IGPUTextureInterface {
public:
    explicit Opengles2Texture(const platform::GLFunctions& gl, bool linear = false)
        : linear(linear)
        , m_gl(gl)
    {
    }
    ~Opengles2Texture() override;
    Opengles2Texture(const Opengles2Texture&) = delete;
    Opengles2Texture& operator=(const Opengles2Texture&) = delete;

    bool bindTexture(IGPURenderInterface* renderInterface, int32_t unit, int32_t level) override;
    void unbindTexture(IGPURenderInterface* renderInterface, int32_t unit) override;
    void releaseTexture(IGPURenderInterface* renderInterface, bool keepName) override;
    int32_t getTextureWidth() const override { return width; }
    int32_t getTextureHeight() const override { return height; }
    uint32_t getTextureFlags(IGPURenderInterface*) const override { return 0; }

    // Grows the texture to hold w × h in powers of two; a changed size makes the next
    // bind recreate it.
    void ensureScratchSize(int32_t w, int32_t h);
    // The GL name, the texture made first when it has none or is stale.
    GLuint scratchTextureName();
    // Attaches the texture to the bound framebuffer and sizes the viewport to it; false,
    // with framebuffer 0 bound, when the framebuffer is not complete.
    bool attachScratchTexture();
    // Deletes the GL texture and forgets its size: the next bind makes it at the size
    // `ensureScratchSize` sets then.
    void deleteScratchTexture();

    bool dirty = false;
    bool linear = false;
    int32_t width = 0;
    int32_t height = 0;
    GLuint name = 0;

private:
    void create();

    const platform::GLFunctions& m_gl;
};

// Binds `*framebuffer` (made first with `create` when it is 0).
void bindScratchFramebuffer(const platform::GLFunctions& gl, GLuint* framebuffer, bool create);

} // namespace render
