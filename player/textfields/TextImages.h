// Device-font text on the GPU path. A drawing device rasterises each run of text once,
// in opaque white, on the player's text scratch canvas and keeps it as a single-channel
// texture (`TextImage`); drawing the same run again in the same font (`TextFontKey`) is
// one textured quad in the text colour. A device's images live in its
// `TextImageCache`, least recently used last, never holding more pixels than the scratch
// canvas has; the render interface lists every cache and destroys them all when it lets
// its GL objects go.
#pragma once

#include "player/textfields/TextFormats.h"

#include "render/gpu/GPURenderInterface.h"
#include "render/gpu/GPUTextureInterface.h"
#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace render {
class Canvas;
class IGPUTextureRepOpengles2;
}

namespace vello {

class EDevice;
class TextImageCache;

// The font a run was rasterised in, as the device measured it when the key was made.
struct TextFontKey {
    TextFontKey* next = nullptr;
    std::string fontName;
    // The format's bold and italic bits.
    uint8_t styleBits = 0;
    int16_t height = 0;
    int16_t ascent = 0;
    int16_t descent = 0;
};

class TextImage final : public render::IGPUTextureInterface {
public:
    explicit TextImage(render::IGPURenderInterface* renderInterface);
    // Frees the rep and leaves the render interface's texture registry.
    ~TextImage() override;
    TextImage(const TextImage&) = delete;
    TextImage& operator=(const TextImage&) = delete;

    bool bindTexture(render::IGPURenderInterface* renderInterface, int32_t unit, int32_t level) override;
    void unbindTexture(render::IGPURenderInterface* renderInterface, int32_t unit) override;
    // Releases the rep, leaves the owner's list and deletes the image.
    void releaseTexture(render::IGPURenderInterface* renderInterface, bool keepName) override;
    int32_t getTextureWidth() const override { return width; }
    int32_t getTextureHeight() const override { return height; }
    uint32_t getTextureFlags(render::IGPURenderInterface*) const override { return 0; }

    // Towards the most recently used, and away from it.
    TextImage* previous = nullptr;
    TextImage* next = nullptr;
    TextFontKey* fontKey = nullptr;
    // The run's characters: bytes, or UTF-16 code units when `wide`.
    std::string textBytes;
    std::u16string textWide;
    bool wide = false;
    // The image holds only the part of the run that the clip or the scratch canvas let
    // through, the run's origin at (clipX, clipY) when it was made.
    bool clipped = false;
    int32_t clipX = 0;
    int32_t clipY = 0;
    // The pen on the baseline inside the image, pixels.
    int16_t originX = 0;
    int16_t originY = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    std::unique_ptr<render::IGPUTextureRepOpengles2> rep;
    render::IGPURenderInterface* renderInterface = nullptr;
    TextImageCache* owner = nullptr;
};

// The images of one drawing device.
class TextImageCache final : public render::TextImageCacheLink {
public:
    // Links the cache at the head of the render interface's list.
    TextImageCache(EDevice* device, render::IGPURenderInterface* renderInterface);
    // Frees the keys, releases and deletes every image, leaves the render interface's
    // list and the device.
    ~TextImageCache() override;
    TextImageCache(const TextImageCache&) = delete;
    TextImageCache& operator=(const TextImageCache&) = delete;

    // Draws `count` characters in the device's current font with the pen at (x, y)
    // (pixels, y on the baseline) in `color`, cut to `clip` (pixels); `canvas` is the
    // scratch canvas runs are rasterised on and `scale` the display's scale factor. With
    // `colorTransform` (the device's, applied when its flag is set) the quad carries the
    // transformed colour while the image is made untransformed; the transform is the same
    // after the call. The quad is moved by minus `origin` (device units: where the pass's
    // target lies in the frame).
    void drawText(render::Canvas* canvas, int32_t x, int32_t y, const EChar* characters, int32_t count,
                  render::SRGB color, int32_t swfVersion, const render::SRECT& clip, int32_t scale,
                  render::ColorTransform* colorTransform, const render::SPOINT& origin = render::SPOINT{0, 0});
    // The key of the device's current font, made when it is new; null without a current
    // format.
    TextFontKey* fontKey(int32_t swfVersion);
    // The image of the run in the current font; `wide` says which of the texts is given.
    TextImage* findImage(const std::string& textBytes, const std::u16string& textWide, bool wide, int32_t swfVersion);
    // The device's font changed.
    void resetFontKey() { m_currentFontKey = nullptr; }

    // Takes `image` off the list (its pixels no longer counted).
    void unlink(TextImage* image);

    EDevice* device() const { return m_device; }
    render::IGPURenderInterface* renderInterface() const { return m_renderInterface; }
    TextImage* head() const { return m_head; }
    TextImage* tail() const { return m_tail; }
    uint32_t totalPixels() const { return m_totalPixels; }
    // The runs rasterised so far.
    uint32_t rasterisedRuns() const { return m_rasterisedRuns; }

private:
    void pushHead(TextImage* image);
    void discard(TextImage* image);
    void drawQuad(const TextImage& image, const render::SRECT& rect, uint32_t argb, int32_t scale,
                  const render::SPOINT& origin);

    EDevice* m_device;
    render::IGPURenderInterface* m_renderInterface;
    TextFontKey* m_fontKeys = nullptr;
    TextFontKey* m_currentFontKey = nullptr;
    TextImage* m_head = nullptr;
    TextImage* m_tail = nullptr;
    uint32_t m_totalPixels = 0;
    uint32_t m_rasterisedRuns = 0;
};

} // namespace vello
