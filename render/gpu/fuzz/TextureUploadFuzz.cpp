// The CPU side of a texture upload over movie pixels: the rectangle scaled into a texture
// that may be stored reduced, and the rows converted from any source layout into any
// texture format, rescaled by nearest neighbour.
#include "render/gpu/GPUTextureRep.h"
#include "render/gpu/Opengles2RenderInterface.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The formats a texture is allocated in: the fallbacks of the table.
constexpr int32_t kTextureFormats[] = {4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 10)
        return 0;
    const int32_t sourceFormat = data[0] % 16;
    const int32_t format = kTextureFormats[data[1] % std::size(kTextureFormats)];
    const int32_t requestedWidth = 1 + data[2] % 64;
    const int32_t requestedHeight = 1 + data[3] % 64;
    const int32_t width = 1 + data[4] % requestedWidth;
    const int32_t height = 1 + data[5] % requestedHeight;
    const int32_t x = data[6] % requestedWidth;
    const int32_t y = data[7] % requestedHeight;
    const int32_t w = 1 + data[8] % (requestedWidth - x);
    const int32_t h = 1 + (data[9] >> 2) % (requestedHeight - y);
    const bool withPalette = data[9] & 1;
    data += 10;
    size -= 10;

    const render::TextureFormat* formats = render::Opengles2RenderInterface::defaultTextureFormats();
    const int32_t rowBytes = int32_t((int64_t(w) * formats[sourceFormat].bitsPerPixel + 7) / 8);
    const int32_t pitch = rowBytes + (size ? data[0] % 8 : 0);
    // Exactly the rows the upload may read, so that any read past them is seen.
    std::vector<uint8_t> pixels(size_t(pitch) * size_t(h));
    std::memcpy(pixels.data(), data, std::min(size, pixels.size()));
    std::array<uint32_t, 256> palette{};
    std::memcpy(palette.data(), data, std::min(size, sizeof palette));

    render::TextureUpload upload;
    render::planTextureUpload(formats, format, width, height, requestedWidth, requestedHeight, x, y, w, h,
                              pixels.data(), pitch, sourceFormat, withPalette ? palette.data() : nullptr, upload);
    return 0;
}
