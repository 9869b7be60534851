// Video frames on the GPU path, and the smallest texture object.
//
// `OpenGLES2YUVTexture` is the canvas a video decoder fills row by row: the planar Y, Cb,
// Cr (and alpha) rows are repacked into two GL textures, luminance (with alpha
// interleaved when the frame has it) and the two chroma planes interleaved, which the
// two-plane video programs sample and turn into RGB. Both textures have even sides; an
// odd frame's extra column and row repeat its last ones, so sampling at the edge picks up
// no garbage. Rows are copied at once and uploaded at the next bind.
//
// `GLES2TextureWrapper` lends the texture interface to a bare GL texture name; it owns
// nothing.
#pragma once

#include "render/gpu/OpenGLES2Canvas.h"

#include <cstdint>
#include <memory>

namespace render {

// What a shader needs to know of a texture it blends: its kind and its texel size.
class IGPUBlendTexture {
public:
    enum Kind : int32_t { kRgba = 0, kTwoPlaneYuv = 8, kTwoPlaneYuvWithAlpha = 10 };

    virtual ~IGPUBlendTexture() = default;
    virtual int32_t blendKind() const = 0;
    virtual void texelSize(float* width, float* height) const = 0;
};

// The rows of one band of a decoded frame: the luminance, the two chroma planes (the
// second and third source planes, kept in that order) and the alpha plane or null.
struct VideoRows {
    const uint8_t* planes[3] = {};
    const uint8_t* alpha = nullptr;
};

// What a video decoder writes its frames into.
class IVideoBuffer {
public:
    virtual ~IVideoBuffer() = default;

    // Kind 3 once the buffer takes decoded rows; 2 buffers take none.
    virtual bool takesRows() const { return kind != 2; }
    virtual bool ready() const { return true; }
    virtual bool setSource(const void* frameSource)
    {
        source = frameSource;
        return true;
    }
    virtual void clearSource()
    {
        source = nullptr;
        empty = false;
    }
    // Copies `count` rows from row `first` on; rows past the frame's height are ignored.
    virtual bool writeRows(const VideoRows& rows, int32_t first, int32_t count, int32_t lumaStride,
                           int32_t chromaStride, int32_t alphaStride) = 0;
    virtual bool offerSource(const void* frameSource)
    {
        source = frameSource;
        return false;
    }
    virtual void finishFrame() {}
    // Whether the buffer takes the decoder's next frame (its picture record), before any
    // row of it is written.
    virtual bool acceptFrame(const void* frame) { return setSource(frame); }
    // Whether the buffer keeps an alpha plane beside the luminance.
    virtual bool canHoldAlpha() const { return false; }

    int32_t kind = 0;
    const void* source = nullptr;
    bool empty = true;
};

// The part of a frame to show.
class IVideoCropper {
public:
    virtual ~IVideoCropper() = default;
    virtual void setCrop(const SPOINT& topLeft, const SPOINT& bottomRight)
    {
        crop = {topLeft.x, bottomRight.x, topLeft.y, bottomRight.y};
    }

    SRECT crop;
};

class OpenGLES2YUVTexture final : public OpenGLES2Canvas, public IGPUBlendTexture, public IVideoBuffer,
                                  public IVideoCropper {
public:
    // Creation flag: the frame has an alpha plane.
    static constexpr uint32_t kWithAlpha = 0x8000;
    static constexpr int32_t kOpaqueFormat = 7;
    static constexpr int32_t kAlphaFormat = 8;

    OpenGLES2YUVTexture(GPUCanvasOwner& owner, void* view, int32_t width, int32_t height, uint32_t flags);
    ~OpenGLES2YUVTexture() override;

    // The plane buffers and their textures; false, with nothing kept, when any fails.
    bool setupPlanes();
    // Deletes the textures, or with `keepName` only forgets them; the rows stay.
    void deletePlaneTextures(bool keepName);
    void destroyPlanes();

    size_t byteSize() const override { return size_t(m_width) * size_t(m_height) * 3 / 2; }
    bool hasPixels() const override { return m_planes[0].texture != 0; }
    // A frame has no pixels the software side could address.
    bool lockPixels() override { return false; }
    void unlockPixels(bool) override {}
    bool createGLObjects() override { return createPlaneTextures(); }
    void releaseGLObjects() override;

    // The texture interface: both planes bound from `unit` on, uploaded first when rows
    // came since the last bind.
    bool bindTexture(IGPURenderInterface* renderInterface, int32_t unit, int32_t level) override;
    void unbindTexture(IGPURenderInterface*, int32_t) override {}
    void releaseTexture(IGPURenderInterface*, bool keepName) override { deletePlaneTextures(keepName); }
    int32_t getTextureWidth() const override { return m_evenWidth; }
    int32_t getTextureHeight() const override { return m_evenHeight; }
    uint32_t getTextureFlags(IGPURenderInterface*) const override
    {
        return withAlpha() ? kTwoPlaneVideoWithAlpha : kTwoPlaneVideo;
    }
    int32_t getContentWidth() const override { return getTextureWidth(); }
    int32_t getContentHeight() const override { return getTextureHeight(); }

    int32_t blendKind() const override { return withAlpha() ? kTwoPlaneYuvWithAlpha : kTwoPlaneYuv; }
    void texelSize(float* width, float* height) const override
    {
        *width = m_texelWidth;
        *height = m_texelHeight;
    }

    bool writeRows(const VideoRows& rows, int32_t first, int32_t count, int32_t lumaStride, int32_t chromaStride,
                   int32_t alphaStride) override;
    bool canHoldAlpha() const override { return withAlpha(); }

    // A plane: its GL texture, its size and the bytes uploaded from.
    struct Plane {
        GLuint texture = 0;
        int32_t rowBytes = 0;
        std::unique_ptr<uint8_t[]> rawBuffer;
        // `rawBuffer` aligned to 32 bytes.
        uint8_t* data = nullptr;
        uint16_t width = 0;
        uint16_t height = 0;
        GLenum format = 0;
    };
    static constexpr int32_t kPlanes = 2;

    const Plane& plane(int32_t index) const { return m_planes[index]; }
    int32_t planeCount() const { return m_planeCount; }
    bool uploadPending() const { return m_uploadPending; }
    bool texturesCreated() const { return m_texturesCreated; }

private:
    bool withAlpha() const { return m_flags & kWithAlpha; }
    bool createPlaneTextures();
    bool allocatePlane(Plane& plane, int32_t width, int32_t height, int32_t bytesPerPixel, GLenum format);
    void writeLumaRows(const VideoRows& rows, int32_t first, int32_t count, int32_t lumaStride, int32_t alphaStride);
    void writeChromaRows(const VideoRows& rows, int32_t first, int32_t count, int32_t chromaStride);

    Plane m_planes[kPlanes];
    int32_t m_planeCount = 0;
    bool m_uploadPending = false;
    bool m_texturesCreated = false;
    int32_t m_evenWidth = 0;
    int32_t m_evenHeight = 0;
    float m_texelWidth = 0;
    float m_texelHeight = 0;
};

class GLES2TextureWrapper final : public IGPUTextureInterface {
public:
    GLES2TextureWrapper(const platform::GLFunctions& gl, GLuint texture, int32_t width, int32_t height,
                        uint32_t flags)
        : m_gl(gl)
        , m_texture(texture)
        , m_width(width)
        , m_height(height)
        , m_flags(flags)
    {
    }

    bool bindTexture(IGPURenderInterface*, int32_t unit, int32_t) override;
    void unbindTexture(IGPURenderInterface*, int32_t unit) override;
    void releaseTexture(IGPURenderInterface*, bool) override {}
    int32_t getTextureWidth() const override { return m_width; }
    int32_t getTextureHeight() const override { return m_height; }
    uint32_t getTextureFlags(IGPURenderInterface*) const override { return m_flags; }

private:
    const platform::GLFunctions& m_gl;
    GLuint m_texture;
    int32_t m_width;
    int32_t m_height;
    uint32_t m_flags;
};

} // namespace render
