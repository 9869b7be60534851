#include "platform/BitmapContext.h"
#include "platform/FileData.h"
#include "platform/Png.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <png.h>
#include <vector>
#include <zlib.h>

namespace {

using platform::BitmapContext;
using platform::PixelLayout;

constexpr uint32_t kWidth = 17;
constexpr uint32_t kHeight = 3;
constexpr uint32_t kRowPixels = 32; // a 17-pixel canvas rounds its rows up to 32 pixels

void putPixel32(std::vector<uint8_t>& pixels, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b)
{
    uint8_t* pixel = pixels.data() + y * kRowPixels * 4 + x * 4;
    pixel[0] = b;
    pixel[1] = g;
    pixel[2] = r;
    pixel[3] = 0; // the skipped byte: never seen
}

// Decodes with libpng itself, asking for RGBA with a filler of 255 where the file has
// no alpha.
std::vector<uint8_t> decodeRgba(const std::vector<uint8_t>& file, uint32_t* width, uint32_t* height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    *width = image.width;
    *height = image.height;
    return pixels;
}

TEST(ImageTest, AnImageIsACopyOfTheCallersPixelsAtThatMoment)
{
    std::vector<uint8_t> pixels(kRowPixels * 4 * kHeight, 0);
    auto context = BitmapContext::create(pixels.data(), kWidth, kHeight, 8, kRowPixels * 4, 0x2006);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->rowBytes(), kRowPixels * 4);
    putPixel32(pixels, 16, 2, 10, 20, 30);
    auto first = context->createImage();
    putPixel32(pixels, 0, 1, 200, 100, 50);
    auto second = context->createImage();

    EXPECT_EQ(first->rgbaAt(16, 2), (std::array<uint8_t, 4>{10, 20, 30, 255}));
    EXPECT_EQ(first->rgbaAt(0, 1), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(second->rgbaAt(0, 1), (std::array<uint8_t, 4>{200, 100, 50, 255}));
    EXPECT_NE(platform::imageChecksum(*first), platform::imageChecksum(*second));

    // Padding and the skipped byte do not count.
    pixels[kWidth * 4 + 5] = 0x77;
    pixels[3] = 0x99;
    EXPECT_EQ(platform::imageChecksum(*context->createImage()), platform::imageChecksum(*second));
}

// A context over its own rows shares them with the image it makes, and draws on in a
// copy once told it is about to draw while the image is held.
TEST(ImageTest, AnImageOfAContextsOwnRowsKeepsThemAsTheyWere)
{
    auto context = BitmapContext::createWithOwnRows(kWidth, kHeight, 8, kRowPixels * 4, 0x2006, 16);
    ASSERT_TRUE(context);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(context->pixels()) % 16, 0u);
    const auto draw = [&](uint32_t x, uint32_t y, uint8_t r) {
        ASSERT_TRUE(context->prepareToDraw());
        uint8_t* pixel = context->pixels() + size_t(y) * context->rowBytes() + x * 4;
        pixel[0] = 1, pixel[1] = 2, pixel[2] = r;
    };
    EXPECT_EQ(context->createImage()->rgbaAt(5, 1), (std::array<uint8_t, 4>{0, 0, 0, 255})) << "rows start zeroed";

    draw(5, 1, 90);
    const uint8_t* const unshared = context->pixels();
    auto first = context->createImage();
    draw(6, 2, 120);
    EXPECT_NE(context->pixels(), unshared) << "the held image keeps the rows";
    auto second = context->createImage();
    EXPECT_EQ(first->rgbaAt(5, 1), (std::array<uint8_t, 4>{90, 2, 1, 255}));
    EXPECT_EQ(first->rgbaAt(6, 2), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(second->rgbaAt(5, 1), (std::array<uint8_t, 4>{90, 2, 1, 255})) << "the copy goes on from the rows";
    EXPECT_EQ(second->rgbaAt(6, 2), (std::array<uint8_t, 4>{120, 2, 1, 255}));

    // Once the images are let go of, drawing goes on in the same rows.
    first = nullptr;
    second = nullptr;
    const uint8_t* const kept = context->pixels();
    draw(7, 0, 30);
    EXPECT_EQ(context->pixels(), kept);
}

TEST(ImageTest, ContextsExistOnlyForTheTwoLayouts)
{
    std::vector<uint8_t> pixels(64 * 4 * 4);
    struct Case {
        const char* name;
        uint32_t width, height, bitsPerComponent, rowBytes, info;
        bool made;
    };
    const Case cases[] = {
        {"32-bit", 17, 3, 8, 128, 0x2006, true},
        {"16-bit", 17, 3, 5, 64, 0x1006, true},
        {"zero width", 0, 3, 8, 128, 0x2006, false},
        {"zero height", 17, 0, 8, 128, 0x2006, false},
        {"other info", 17, 3, 8, 128, 0x2002, false},
        {"wrong component size", 17, 3, 5, 128, 0x2006, false},
        {"rows too short", 17, 3, 8, 64, 0x2006, false},
    };
    for (const Case& c : cases) {
        auto context = BitmapContext::create(pixels.data(), c.width, c.height, c.bitsPerComponent, c.rowBytes, c.info);
        EXPECT_EQ(bool(context), c.made) << c.name;
    }
    EXPECT_FALSE(BitmapContext::create(nullptr, 17, 3, 8, 128, 0x2006));
}

TEST(ImageTest, SixteenBitPixelsExpandByBitReplication)
{
    std::vector<uint16_t> pixels(kRowPixels * kHeight, 0);
    // skip bit set, red 31, green 0, blue 16
    pixels[kRowPixels + 3] = uint16_t(0x8000 | (31 << 10) | (0 << 5) | 16);
    auto context = BitmapContext::create(pixels.data(), kWidth, kHeight, 5, kRowPixels * 2, 0x1006);
    ASSERT_TRUE(context);
    auto image = context->createImage();
    EXPECT_EQ(image->rgbaAt(3, 1), (std::array<uint8_t, 4>{255, 0, 132, 255}));

    uint32_t width = 0;
    uint32_t height = 0;
    const auto rgba = decodeRgba(platform::encodePng(*image), &width, &height);
    ASSERT_EQ(rgba.size(), size_t(kWidth) * kHeight * 4);
    const uint8_t* pixel = &rgba[(1 * kWidth + 3) * 4];
    EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 4), (std::vector<uint8_t>{255, 0, 132, 255}));

    pixels[0] = 0x7FFF & pixels[0]; // the skip bit does not count
    const uint32_t before = platform::imageChecksum(*context->createImage());
    pixels[0] |= 0x8000;
    EXPECT_EQ(platform::imageChecksum(*context->createImage()), before);
}

TEST(ImageTest, WrittenPngsReadBackWithTheirPixelsAndOpaqueAlpha)
{
    std::vector<uint8_t> pixels(kRowPixels * 4 * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            putPixel32(pixels, x, y, uint8_t(x * 15), uint8_t(y * 100), uint8_t(x ^ y));
    auto image = BitmapContext::create(pixels.data(), kWidth, kHeight, 8, kRowPixels * 4, 0x2006)->createImage();

    const auto path = std::filesystem::temp_directory_path() / "tarmo-image-test.png";
    ASSERT_TRUE(platform::writePng(*image, path.string()));
    const auto file = platform::readWholeFile(path.string());
    std::filesystem::remove(path);
    ASSERT_TRUE(file);
    const std::vector<uint8_t> bytes(file->begin(), file->end());
    EXPECT_EQ(bytes, platform::encodePng(*image)); // the same image, the same bytes

    uint32_t width = 0;
    uint32_t height = 0;
    const auto rgba = decodeRgba(bytes, &width, &height);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const auto expected = image->rgbaAt(x, y);
            EXPECT_EQ(std::vector<uint8_t>(&rgba[(y * kWidth + x) * 4], &rgba[(y * kWidth + x) * 4 + 4]),
                      std::vector<uint8_t>(expected.begin(), expected.end()))
                << x << "," << y;
        }
    }

    // Our own decoder gives the same picture.
    auto decoded = platform::decodePng(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(platform::imageChecksum(*decoded), platform::imageChecksum(*image));
}

TEST(ImageTest, MalformedPngsDecodeToNothing)
{
    std::vector<uint8_t> pixels(4 * 4, 0x40);
    auto image = BitmapContext::create(pixels.data(), 2, 2, 8, 8, 0x2006)->createImage();
    const auto good = platform::encodePng(*image);
    ASSERT_TRUE(platform::decodePng(good));
    EXPECT_FALSE(platform::decodePng(std::span(good.data(), good.size() / 2)));
    EXPECT_FALSE(platform::decodePng({}));
    EXPECT_FALSE(platform::readPng("/nonexistent/tarmo.png"));
}

TEST(ImageTest, ChecksumCountsSkippedBitsAsSetInEveryLayoutAndSize)
{
    struct Case {
        const char* name;
        PixelLayout layout;
        uint32_t width;
        uint32_t height;
    };
    const Case cases[] = {
        {"32-bit, many cache pieces", PixelLayout::Xrgb32, 100, 100},
        {"16-bit, odd width", PixelLayout::Xrgb1555, 101, 90},
    };
    for (const Case& c : cases) {
        const uint32_t bytesPerPixel = c.layout == PixelLayout::Xrgb32 ? 4 : 2;
        const size_t size = size_t(c.width) * bytesPerPixel * c.height;
        std::vector<uint8_t> withSkipped(size);
        for (size_t i = 0; i < size; ++i)
            withSkipped[i] = uint8_t(i * 13 + i / 977);
        // The reference: the skipped bits set by hand, the rest as they are.
        std::vector<uint8_t> reference = withSkipped;
        for (size_t i = 0; i < size; ++i) {
            if (c.layout == PixelLayout::Xrgb32 && i % 4 == 3)
                reference[i] = 255;
            if (c.layout == PixelLayout::Xrgb1555 && i % 2 == 1)
                reference[i] |= 0x80;
        }
        const auto expected = uint32_t(crc32(0, reference.data(), uInt(size)));
        const uint32_t rowBytes = c.width * bytesPerPixel;
        EXPECT_EQ(platform::imageChecksum(*platform::Image::copyOf(withSkipped.data(), c.width, c.height, rowBytes, c.layout)),
                  expected) << c.name;
        EXPECT_EQ(platform::imageChecksum(*platform::Image::copyOf(reference.data(), c.width, c.height, rowBytes, c.layout)),
                  expected) << c.name;
    }
}

} // namespace
