#include "render/gpu/PixelConverters.h"

#include <algorithm>

namespace render {

namespace {

// A row moves through the common form in runs of this many pixels.
constexpr int32_t kRunPixels = 256;

template <typename Converter, typename... Extra>
std::unique_ptr<PixelConverterDescription> make(uint8_t* data, int32_t pitch, int32_t width, int32_t height,
                                                Extra... extra)
{
    return std::make_unique<Converter>(data, pitch, width, height, extra...);
}

} // namespace

std::unique_ptr<PixelConverterDescription> makePixelConverter(int32_t layout, uint8_t* data, int32_t pitch,
                                                              int32_t width, int32_t height,
                                                              const uint32_t* palette)
{
    using Rgb555 = PixelConverterDescription16Bits<10, 5, 0, 15, 5, 5, 5, 0, 8>;
    using Argb1555 = PixelConverterDescription16Bits<10, 5, 0, 15, 5, 5, 5, 1, 8>;
    using Bgra = PixelConverterDescriptionInt<2, 1, 0, 3, 4, unsigned char>;
    switch (layout) {
    case 0:
        return make<PixelConverterDescriptionIndexedLut<2, 1, 0, 3, 1, 3>>(data, pitch, width, height, palette);
    case 1:
        return make<PixelConverterDescriptionIndexedLut<2, 1, 0, 3, 2, 2>>(data, pitch, width, height, palette);
    case 2:
        return make<PixelConverterDescriptionIndexedLut<2, 1, 0, 3, 4, 1>>(data, pitch, width, height, palette);
    case 3:
        return make<PixelConverterDescriptionIndexedLut<2, 1, 0, 3, 8, 0>>(data, pitch, width, height, palette);
    case 4:
        return make<PixelConverterDescription16Bits<12, 8, 4, 0, 4, 4, 4, 4, 8>>(data, pitch, width, height);
    case 5:
    case 6:
        return make<Argb1555>(data, pitch, width, height);
    case 7:
        return make<Rgb555>(data, pitch, width, height);
    case 8:
        return make<PixelConverterDescription16Bits<11, 5, 0, 0, 5, 6, 5, 0, 8>>(data, pitch, width, height);
    case 9:
        return make<PixelConverterDescriptionInt<0, 1, 2, -1, 3, unsigned char>>(data, pitch, width, height);
    case 10:
        return make<PixelConverterDescriptionInt<2, 1, 0, -1, 4, unsigned char>>(data, pitch, width, height);
    case 11:
    case 12:
        return make<Bgra>(data, pitch, width, height);
    case 13:
        return make<PixelConverterDescriptionInt<0, 1, 2, -1, 4, unsigned char>>(data, pitch, width, height);
    case 14:
        return make<PixelConverterDescriptionRSingle<unsigned char>>(data, pitch, width, height);
    case 15:
        return make<PixelConverterDescriptionInt<0, 1, 2, 3, 4, unsigned char>>(data, pitch, width, height);
    default:
        return nullptr;
    }
}

void convertPixels(const PixelConverterDescription& reader, PixelConverterDescription& writer)
{
    if (writer.width <= 0 || writer.height <= 0 || reader.width <= 0 || reader.height <= 0)
        return;
    // 8.8 steps through the source.
    const int64_t stepX = (int64_t(reader.width) << 8) / writer.width;
    const int64_t stepY = (int64_t(reader.height) << 8) / writer.height;
    uint8_t run[kRunPixels * 4];
    for (int32_t j = 0; j < writer.height; ++j) {
        const int32_t sourceRow = int32_t((j * stepY) >> 8);
        if (reader.width == writer.width) {
            for (int32_t x = 0; x < writer.width; x += kRunPixels) {
                const int32_t count = std::min(kRunPixels, writer.width - x);
                reader.readPixels(x, sourceRow, run, count);
                writer.writePixels(x, j, run, count);
            }
            continue;
        }
        for (int32_t i = 0; i < writer.width; ++i) {
            reader.readPixels(int32_t((i * stepX) >> 8), sourceRow, run, 1);
            writer.writePixels(i, j, run, 1);
        }
    }
}

} // namespace render
