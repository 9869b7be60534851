#include "render/gpu/GPUTextureRep.h"

#include "render/gpu/Opengles2RenderInterface.h"
#include "render/gpu/PixelConverters.h"

namespace render {

namespace {

// Only the OpenGL ES 2 render interface hands out these reps.
Opengles2RenderInterface* es2(IGPURenderInterface* renderInterface)
{
    return static_cast<Opengles2RenderInterface*>(renderInterface);
}

// The largest of 8, 4, 2 and 1 that divides both the address and the pitch.
GLint unpackAlignment(const void* data, int32_t pitch)
{
    const uintptr_t bits = reinterpret_cast<uintptr_t>(data) | uintptr_t(uint32_t(pitch));
    for (GLint alignment : {8, 4, 2})
        if ((bits & uintptr_t(alignment - 1)) == 0)
            return alignment;
    return 1;
}

int32_t rowBytes(const TextureFormat& format, int32_t width)
{
    return int32_t((int64_t(width) * format.bitsPerPixel + 7) / 8);
}

// A requested position or length in texels of a texture stored reduced.
int32_t scaled(int32_t value, int32_t allocated, int32_t requested)
{
    return allocated == requested ? value : int32_t(int64_t(allocated) * value / requested);
}

} // namespace

bool planTextureUpload(const TextureFormat* formats, int32_t format, int32_t width,
                       int32_t height, int32_t requestedWidth, int32_t requestedHeight, int32_t x, int32_t y,
                       int32_t w, int32_t h, const uint8_t* pixels, int32_t pitch, int32_t sourceFormat,
                       const uint32_t* palette, TextureUpload& upload)
{
    if (!pixels || format < 0 || format >= IGPUTextureRepOpengles2::kNoFormat || sourceFormat < 0 ||
        sourceFormat >= kPixelLayoutCount || w <= 0 || h <= 0 || x < 0 || y < 0 || x > requestedWidth - w ||
        y > requestedHeight - h || pitch < rowBytes(formats[sourceFormat], w))
        return false;
    upload.x = scaled(x, width, requestedWidth);
    upload.width = scaled(w, width, requestedWidth);
    upload.y = scaled(y, height, requestedHeight);
    upload.height = scaled(h, height, requestedHeight);
    const TextureFormat& target = formats[format];
    const int32_t targetPitch = rowBytes(target, upload.width);
    if (width == requestedWidth && height == requestedHeight && sourceFormat == format && pitch == targetPitch) {
        upload.data = pixels;
        upload.pitch = pitch;
        return true;
    }
    // The ignored byte of the two layouts without alpha goes to GL as alpha: zero, not
    // whatever the block held.
    const bool ignoredByte = target.bitsPerPixel == 32 && target.internalFormat == GL_RGB;
    upload.buffer.reset(static_cast<uint8_t*>(Gelmo::systemAlloc(
        size_t(targetPitch) * size_t(upload.height) + 1, ignoredByte ? Gelmo::AllocFlags::Zero : Gelmo::AllocFlags::None)));
    upload.data = upload.buffer.get();
    upload.pitch = targetPitch;
    // A reader never writes through its data.
    const auto reader = makePixelConverter(sourceFormat, const_cast<uint8_t*>(pixels), pitch, w, h, palette);
    const auto writer =
        makePixelConverter(format, upload.buffer.get(), targetPitch, upload.width, upload.height, nullptr);
    convertPixels(*reader, *writer);
    return true;
}

// ---- IGPUTextureRepOpengles2 --------------------------------------------------------------

void IGPUTextureRepOpengles2::release(IGPURenderInterface*, bool keepName)
{
    if (m_name && !keepName)
        m_gl.DeleteTextures(1, &m_name);
    m_name = 0;
    m_format = kNoFormat;
    m_width = m_height = m_requestedWidth = m_requestedHeight = 0;
}

bool IGPUTextureRepOpengles2::bind(IGPURenderInterface*, int32_t unit)
{
    if (!m_name)
        return false;
    m_gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
    m_gl.BindTexture(GL_TEXTURE_2D, m_name);
    return true;
}

void IGPUTextureRepOpengles2::unbind(IGPURenderInterface*, int32_t unit)
{
    m_gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
    m_gl.BindTexture(GL_TEXTURE_2D, 0);
}

bool IGPUTextureRepOpengles2::allocate(IGPURenderInterface* renderInterface, int32_t width, int32_t height,
                                       int32_t format)
{
    if (format < 0 || format >= kNoFormat || width <= 0 || height <= 0 || !renderInterface) {
        release(renderInterface, false);
        return false;
    }
    if (!m_name)
        m_gl.GenTextures(1, &m_name);
    if (!m_name)
        return false;
    m_requestedWidth = m_width = width;
    m_requestedHeight = m_height = height;
    renderInterface->clampTextureSize(&m_width, &m_height);
    m_format = es2(renderInterface)->textureFormat(format).fallback;
    const TextureFormat& entry = es2(renderInterface)->textureFormat(m_format);
    // ES 2 refuses an RGB texture of RGBA data, which two entries pair: those get RGBA.
    const GLenum internalFormat =
        entry.internalFormat == GL_RGB && entry.format == GL_RGBA ? GLenum(GL_RGBA) : entry.internalFormat;
    m_gl.BindTexture(GL_TEXTURE_2D, m_name);
    m_gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), m_width, m_height, 0, entry.format, entry.type,
                    nullptr);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    m_gl.BindTexture(GL_TEXTURE_2D, 0);
    return true;
}

bool IGPUTextureRepOpengles2::upload(IGPURenderInterface* renderInterface, int32_t x, int32_t y, int32_t width,
                                     int32_t height, const uint8_t* pixels, int32_t pitch, int32_t sourceFormat,
                                     const uint32_t* palette)
{
    if (!pixels || !m_name || !renderInterface)
        return false;
    TextureUpload upload;
    if (!planTextureUpload(es2(renderInterface)->textureFormats(), m_format, m_width, m_height, m_requestedWidth,
                           m_requestedHeight, x, y, width, height, pixels, pitch, sourceFormat, palette, upload))
        return false;
    const TextureFormat& entry = es2(renderInterface)->textureFormat(m_format);
    m_gl.PixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment(upload.data, upload.pitch));
    m_gl.BindTexture(GL_TEXTURE_2D, m_name);
    m_gl.TexSubImage2D(GL_TEXTURE_2D, 0, upload.x, upload.y, upload.width, upload.height, entry.format, entry.type,
                       upload.data);
    const GLenum error = m_gl.GetError();
    m_gl.BindTexture(GL_TEXTURE_2D, 0);
    return error == GL_NO_ERROR;
}

// ---- Scratch textures ------------------------------------------------------------------

int32_t nextTextureSize(const platform::GLFunctions& gl, int32_t n)
{
    GLint largest = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (n <= 1 || largest <= 1)
        return 1;
    int32_t size = 1;
    while (size < n && size < largest)
        size <<= 1;
    return size;
}

Opengles2Texture::~Opengles2Texture()
{
    if (name)
        m_gl.DeleteTextures(1, &name);
}

void Opengles2Texture::create()
{
    if (!name)
        m_gl.GenTextures(1, &name);
    m_gl.BindTexture(GL_TEXTURE_2D, name);
    m_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    m_gl.BindTexture(GL_TEXTURE_2D, 0);
    dirty = false;
}

bool Opengles2Texture::bindTexture(IGPURenderInterface*, int32_t unit, int32_t)
{
    if (!name || dirty)
        create();
    m_gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
    m_gl.BindTexture(GL_TEXTURE_2D, name);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    return true;
}

void Opengles2Texture::unbindTexture(IGPURenderInterface*, int32_t unit)
{
    m_gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
    m_gl.BindTexture(GL_TEXTURE_2D, 0);
}

void Opengles2Texture::releaseTexture(IGPURenderInterface*, bool keepName)
{
    if (keepName) {
        name = 0;
        return;
    }
    deleteScratchTexture();
}

void Opengles2Texture::ensureScratchSize(int32_t w, int32_t h)
{
    if (width < w) {
        const int32_t grown = nextTextureSize(m_gl, w);
        dirty = dirty || grown != width;
        width = grown;
    }
    if (height < h) {
        const int32_t grown = nextTextureSize(m_gl, h);
        dirty = dirty || grown != height;
        height = grown;
    }
}

GLuint Opengles2Texture::scratchTextureName()
{
    if (!name || dirty)
        create();
    return name;
}

bool Opengles2Texture::attachScratchTexture()
{
    m_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scratchTextureName(), 0);
    m_gl.Viewport(0, 0, width, height);
    if (m_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        return false;
    }
    return true;
}

void Opengles2Texture::deleteScratchTexture()
{
    if (name)
        m_gl.DeleteTextures(1, &name);
    name = 0;
    width = height = 0;
}

void bindScratchFramebuffer(const platform::GLFunctions& gl, GLuint* framebuffer, bool create)
{
    if (create && !*framebuffer)
        gl.GenFramebuffers(1, framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, *framebuffer);
}

} // namespace render
