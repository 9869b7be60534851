#include "render/gpu/OpenGLES2YUVTexture.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace render {

namespace {

constexpr size_t kRowAlignment = 32;
// Room to align the buffer and for the rows' extra texel.
constexpr size_t kPlaneSlack = 34;
// Chroma that no source sample reaches (a frame one pixel wide or high) is neutral.
constexpr uint8_t kNeutralChroma = 0x80;

int32_t roundUpToEven(int32_t value)
{
    return (value + 1) & ~1;
}

} // namespace

// ---- OpenGLES2YUVTexture ------------------------------------------------------------

OpenGLES2YUVTexture::OpenGLES2YUVTexture(GPUCanvasOwner& owner, void* view, int32_t width, int32_t height,
                                         uint32_t flags)
    : OpenGLES2Canvas(owner, view, width, height, flags)
{
    m_format = (flags & kWithAlpha) ? kAlphaFormat : kOpaqueFormat;
}

OpenGLES2YUVTexture::~OpenGLES2YUVTexture()
{
    destroyPlanes();
}

bool OpenGLES2YUVTexture::allocatePlane(Plane& plane, int32_t width, int32_t height, int32_t bytesPerPixel,
                                        GLenum format)
{
    plane.width = uint16_t(width);
    plane.height = uint16_t(height);
    plane.format = format;
    plane.rowBytes = bytesPerPixel * width;
    const size_t bytes = size_t(plane.rowBytes) * size_t(height);
    plane.rawBuffer.reset(new (std::nothrow) uint8_t[bytes + kPlaneSlack]);
    if (!plane.rawBuffer)
        return false;
    const uintptr_t raw = reinterpret_cast<uintptr_t>(plane.rawBuffer.get());
    plane.data = plane.rawBuffer.get() + ((kRowAlignment - raw % kRowAlignment) % kRowAlignment);
    ++m_planeCount;
    return true;
}

bool OpenGLES2YUVTexture::setupPlanes()
{
    kind = 3;
    // A texture side is at most 16 bits in the plane records, and the driver's limit
    // is checked when the textures are made.
    if (m_width <= 0 || m_height <= 0 || m_width > 0xFFFE || m_height > 0xFFFE)
        return false;
    m_evenWidth = roundUpToEven(m_width);
    m_evenHeight = roundUpToEven(m_height);
    m_texelWidth = 1.0f / float(m_evenWidth);
    m_texelHeight = 1.0f / float(m_evenHeight);
    const bool alpha = withAlpha();
    if (!allocatePlane(m_planes[0], m_evenWidth, m_evenHeight, alpha ? 2 : 1,
                       alpha ? GL_LUMINANCE_ALPHA : GL_LUMINANCE) ||
        !allocatePlane(m_planes[1], m_evenWidth / 2, m_evenHeight / 2, 2, GL_LUMINANCE_ALPHA)) {
        destroyPlanes();
        return false;
    }
    std::memset(m_planes[0].data, 0, size_t(m_planes[0].rowBytes) * m_planes[0].height);
    std::memset(m_planes[1].data, kNeutralChroma, size_t(m_planes[1].rowBytes) * m_planes[1].height);
    if (!createPlaneTextures()) {
        destroyPlanes();
        return false;
    }
    return true;
}

bool OpenGLES2YUVTexture::createPlaneTextures()
{
    if (!m_owner || m_planeCount == 0)
        return false;
    const platform::GLFunctions& g = gl();
    GLint largest = 0;
    g.GetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (largest < std::max(m_evenWidth, m_evenHeight))
        return false;
    // Names left by an earlier attempt that failed half-way are not lost.
    deletePlaneTextures(false);
    for (int32_t i = 0; i < m_planeCount; ++i) {
        Plane& plane = m_planes[i];
        g.GenTextures(1, &plane.texture);
        if (!plane.texture)
            return false;
        g.BindTexture(GL_TEXTURE_2D, plane.texture);
        g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        g.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        g.TexImage2D(GL_TEXTURE_2D, 0, GLint(plane.format), plane.width, plane.height, 0, plane.format,
                     GL_UNSIGNED_BYTE, nullptr);
        if (g.GetError() != GL_NO_ERROR)
            return false;
    }
    m_texturesCreated = true;
    // The rows already written reach the new textures at the next bind.
    m_uploadPending = true;
    return true;
}

void OpenGLES2YUVTexture::deletePlaneTextures(bool keepName)
{
    for (Plane& plane : m_planes) {
        if (!plane.texture)
            continue;
        if (!keepName && m_owner && m_owner->mayDeleteGLNames())
            gl().DeleteTextures(1, &plane.texture);
        plane.texture = 0;
    }
    m_texturesCreated = false;
}

void OpenGLES2YUVTexture::releaseGLObjects()
{
    deletePlaneTextures(!m_owner || !m_owner->mayDeleteGLNames());
}

void OpenGLES2YUVTexture::destroyPlanes()
{
    deletePlaneTextures(false);
    for (Plane& plane : m_planes)
        plane = Plane{};
    if (m_owner)
        gl().BindTexture(GL_TEXTURE_2D, 0);
    m_planeCount = 0;
    empty = true;
}

bool OpenGLES2YUVTexture::writeRows(const VideoRows& rows, int32_t first, int32_t count, int32_t lumaStride,
                                    int32_t chromaStride, int32_t alphaStride)
{
    if (first < 0 || m_planeCount < kPlanes)
        return false;
    count = std::min(count, m_height - first);
    if (count <= 0)
        return true;
    if (!m_texturesCreated)
        createPlaneTextures();
    if (!m_planes[0].texture)
        return false;
    writeLumaRows(rows, first, count, lumaStride, alphaStride);
    writeChromaRows(rows, first, count, chromaStride);
    empty = false;
    m_uploadPending = true;
    return true;
}

void OpenGLES2YUVTexture::writeLumaRows(const VideoRows& rows, int32_t first, int32_t count, int32_t lumaStride,
                                        int32_t alphaStride)
{
    const Plane& plane = m_planes[0];
    const bool interleaved = withAlpha() && rows.alpha;
    const int32_t texel = withAlpha() ? 2 : 1;
    for (int32_t r = 0; r < count; ++r) {
        const uint8_t* luma = rows.planes[0] + ptrdiff_t(r) * lumaStride;
        uint8_t* out = plane.data + ptrdiff_t(first + r) * plane.rowBytes;
        if (interleaved) {
            const uint8_t* alpha = rows.alpha + ptrdiff_t(r) * alphaStride;
            for (int32_t x = 0; x < m_width; ++x) {
                out[2 * x] = luma[x];
                out[2 * x + 1] = alpha[x];
            }
        } else if (texel == 2) {
            // A frame of alpha without its alpha rows is opaque.
            for (int32_t x = 0; x < m_width; ++x) {
                out[2 * x] = luma[x];
                out[2 * x + 1] = 0xFF;
            }
        } else {
            std::memcpy(out, luma, size_t(m_width));
        }
        if (m_evenWidth > m_width)
            std::memcpy(out + m_width * texel, out + (m_width - 1) * texel, size_t(texel));
    }
    if ((m_height & 1) && first + count == m_height) {
        const uint8_t* last = plane.data + ptrdiff_t(m_height - 1) * plane.rowBytes;
        std::memcpy(plane.data + ptrdiff_t(m_height) * plane.rowBytes, last, size_t(plane.rowBytes));
    }
}

// Chroma rows and columns are whole: an odd frame's last luma row or column shares the
// chroma before it, which the padding texel repeats.
void OpenGLES2YUVTexture::writeChromaRows(const VideoRows& rows, int32_t first, int32_t count, int32_t chromaStride)
{
    const Plane& plane = m_planes[1];
    const int32_t chromaWidth = m_width / 2;
    const int32_t chromaHeight = m_height / 2;
    const int32_t chromaFirst = first / 2;
    const int32_t chromaCount = std::min(count / 2, chromaHeight - chromaFirst);
    for (int32_t r = 0; r < chromaCount; ++r) {
        const uint8_t* blue = rows.planes[1] + ptrdiff_t(r) * chromaStride;
        const uint8_t* red = rows.planes[2] + ptrdiff_t(r) * chromaStride;
        uint8_t* out = plane.data + ptrdiff_t(chromaFirst + r) * plane.rowBytes;
        for (int32_t x = 0; x < chromaWidth; ++x) {
            out[2 * x] = blue[x];
            out[2 * x + 1] = red[x];
        }
        if (chromaWidth > 0 && plane.width > chromaWidth)
            std::memcpy(out + 2 * chromaWidth, out + 2 * (chromaWidth - 1), 2);
    }
    if ((m_height & 1) && chromaCount > 0 && chromaFirst + chromaCount == chromaHeight) {
        const uint8_t* last = plane.data + ptrdiff_t(chromaHeight - 1) * plane.rowBytes;
        std::memcpy(plane.data + ptrdiff_t(chromaHeight) * plane.rowBytes, last, size_t(plane.rowBytes));
    }
}

bool OpenGLES2YUVTexture::bindTexture(IGPURenderInterface*, int32_t unit, int32_t)
{
    if (!m_owner)
        return false;
    const platform::GLFunctions& g = gl();
    for (int32_t i = m_planeCount - 1; i >= 0; --i) {
        const Plane& plane = m_planes[i];
        g.ActiveTexture(GLenum(GL_TEXTURE0 + unit + i));
        g.BindTexture(GL_TEXTURE_2D, plane.texture);
        if (m_uploadPending) {
            g.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
            g.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, plane.width, plane.height, plane.format, GL_UNSIGNED_BYTE,
                            plane.data);
            if (g.GetError() != GL_NO_ERROR)
                return false;
        }
    }
    m_uploadPending = false;
    return true;
}

// ---- GLES2TextureWrapper ------------------------------------------------------------

bool GLES2TextureWrapper::bindTexture(IGPURenderInterface*, int32_t unit, int32_t)
{
    m_gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
    m_gl.BindTexture(GL_TEXTURE_2D, m_texture);
    return true;
}

void GLES2TextureWrapper::unbindTexture(IGPURenderInterface*, int32_t unit)
{
    m_gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
    m_gl.BindTexture(GL_TEXTURE_2D, 0);
}

} // namespace render
