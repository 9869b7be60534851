// What the GPU path samples: bitmaps, text images, glyph textures, canvases, video
// frames, gradient ramps. Each binds its GL texture on a unit when asked, and releases it
// when the render interface lets its GL objects go; implementers that own a GL texture
// register themselves with the render interface so that it can.
#pragma once

#include <cstdint>

namespace render {

class IGPURenderInterface;

class IGPUTextureInterface {
public:
    // Texture flags.
    static constexpr uint32_t kBlueFirst = 0x1;
    static constexpr uint32_t kTwoPlaneVideo = 0x8;
    static constexpr uint32_t kTwoPlaneVideoWithAlpha = 0x10;
    static constexpr uint32_t kReducedCopies = 0x20;
    static constexpr uint32_t kLargerThanContent = 0x40;

    virtual ~IGPUTextureInterface() = default;

    // Uploads when needed and binds on `unit`; `level` asks for a copy reduced that many
    // times by half, and the texture binds the best one it has.
    virtual bool bindTexture(IGPURenderInterface* renderInterface, int32_t unit, int32_t level) = 0;
    virtual void unbindTexture(IGPURenderInterface* renderInterface, int32_t unit) = 0;
    // Frees the GL texture, or with `keepName` only forgets it; a null render interface
    // means the render interface itself goes.
    virtual void releaseTexture(IGPURenderInterface* renderInterface, bool keepName) = 0;
    virtual int32_t getTextureWidth() const = 0;
    virtual int32_t getTextureHeight() const = 0;
    virtual uint32_t getTextureFlags(IGPURenderInterface* renderInterface) const = 0;
    virtual int32_t getContentWidth() const { return getTextureWidth(); }
    virtual int32_t getContentHeight() const { return getTextureHeight(); }
};

} // namespace render
