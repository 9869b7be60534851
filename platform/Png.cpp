#include "platform/Png.h"

#include "platform/FileData.h"

#include <cstdio>
#include <cstring>
#include <png.h>

namespace platform {

namespace {

// Larger pictures are refused rather than allocated: 2^26 pixels (256 MB decoded).
constexpr uint64_t kMostDecodedPixels = uint64_t(1) << 26;

} // namespace

std::vector<uint8_t> encodePng(const Image& image)
{
    const uint32_t width = image.width();
    const uint32_t height = image.height();
    if (width == 0 || height == 0)
        return {};
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    uint8_t* out = rgb.data();
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const std::array<uint8_t, 4> pixel = image.rgbaAt(x, y);
            *out++ = pixel[0];
            *out++ = pixel[1];
            *out++ = pixel[2];
        }
    }

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = width;
    png.height = height;
    png.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgb.data(), 0, nullptr))
        return {};
    std::vector<uint8_t> encoded(size);
    if (!png_image_write_to_memory(&png, encoded.data(), &size, 0, rgb.data(), 0, nullptr))
        return {};
    encoded.resize(size);
    return encoded;
}

bool writePng(const Image& image, const std::string& path)
{
    const std::vector<uint8_t> encoded = encodePng(image);
    if (encoded.empty())
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(encoded.data(), 1, encoded.size(), file) == encoded.size();
    return std::fclose(file) == 0 && written;
}

Ref<Image> decodePng(std::span<const uint8_t> data)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.data(), data.size()))
        return nullptr;
    if (png.width == 0 || png.height == 0 || uint64_t(png.width) * png.height > kMostDecodedPixels) {
        png_image_free(&png);
        return nullptr;
    }
    // Blue, green, red, alpha: the 32-bit layout, alpha in the skipped byte.
    png.format = PNG_FORMAT_BGRA;
    const uint32_t rowBytes = png.width * 4;
    auto pixels = std::make_unique_for_overwrite<uint8_t[]>(size_t(rowBytes) * png.height);
    if (!png_image_finish_read(&png, nullptr, pixels.get(), int32_t(rowBytes), nullptr)) {
        png_image_free(&png);
        return nullptr;
    }
    return Image::adopt(std::move(pixels), png.width, png.height, rowBytes, PixelLayout::Xrgb32);
}

Ref<Image> readPng(const std::string& path)
{
    const std::optional<std::string> contents = readWholeFile(path);
    if (!contents)
        return nullptr;
    return decodePng(std::span(reinterpret_cast<const uint8_t*>(contents->data()), contents->size()));
}

} // namespace platform
