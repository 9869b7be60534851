// libpng and giflib as the PNG and GIF readers' oracles and baselines: images written
// through the libraries' own encoders and decoded by their own decoders, for the tests
// and benchmarks only (their users link PNG::PNG and GIF::GIF).
//
// libpng reports errors by a long jump to the set-up of each call; every call sits in a
// function whose frame holds nothing with a destructor, so the jump skips no object.
#pragma once

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace testsupport {

// ---- PNG

struct PngSpec {
    uint32_t width = 1;
    uint32_t height = 1;
    int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    int depth = 8;
    bool interlace = false;
    // A PNG_FILTER_* mask, or 0 for libpng's own choice.
    int filters = 0;
    // Packed rows as the file holds them (16-bit samples big-endian).
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;
    // A tRNS colour for gray and RGB images.
    bool transparentColor = false;
    png_color_16 transparent{};
    // gAMA as 100,000 times the gamma; 0 for none.
    uint32_t gamma = 0;
    // The IDAT chunks' most bytes.
    size_t idatBytes = 8192;
};

namespace detail {

inline void appendBytes(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

inline void noFlush(png_structp) {}

struct PngSource {
    const uint8_t* data;
    size_t length;
    size_t position;
};

inline void readBytes(png_structp png, png_bytep data, size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->length - source->position < length)
        png_error(png, "short read");
    std::memcpy(data, source->data + source->position, length);
    source->position += length;
}

// No object with a destructor in this frame: libpng may jump back into it.
inline bool writePng(const PngSpec& spec, png_bytep* rows, std::vector<uint8_t>* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendBytes, noFlush);
    png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.colorType,
                 spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.paletteAlpha.empty())
        png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
    if (spec.transparentColor)
        png_set_tRNS(png, info, nullptr, 0, &spec.transparent);
    if (spec.gamma)
        png_set_gAMA_fixed(png, info, static_cast<png_fixed_point>(spec.gamma));
    if (spec.filters)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, spec.filters);
    png_set_compression_buffer_size(png, spec.idatBytes);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Straight 8-bit RGBA rows, top down; the transparent colour and the palette's tRNS as
// alpha, 16-bit samples by their high byte, no gamma applied.
inline bool readPng(PngSource* source, uint8_t* rgba, uint32_t* width, uint32_t* height, size_t capacity)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, source, readBytes);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    if (size_t(*width) * *height * 4 > capacity)
        png_error(png, "too large for the test");
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    for (int pass = passes; pass > 0; --pass) {
        for (uint32_t y = 0; y < *height; ++y)
            png_read_row(png, rgba + size_t(y) * *width * 4, nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace detail

inline std::vector<uint8_t> libpngEncode(const PngSpec& spec)
{
    std::vector<png_bytep> rows;
    for (const std::vector<uint8_t>& row : spec.rows)
        rows.push_back(const_cast<png_bytep>(row.data()));
    std::vector<uint8_t> out;
    if (!detail::writePng(spec, rows.data(), &out))
        out.clear();
    return out;
}

// The decoded image as straight 0xAARRGGBB words; empty when libpng refuses the data.
inline std::vector<uint32_t> libpngDecode(const std::vector<uint8_t>& file, uint32_t* width, uint32_t* height)
{
    constexpr size_t kCapacity = 4u << 20;
    std::vector<uint8_t> rgba(kCapacity);
    detail::PngSource source{file.data(), file.size(), 0};
    if (!detail::readPng(&source, rgba.data(), width, height, kCapacity))
        return {};
    std::vector<uint32_t> words(size_t(*width) * *height);
    for (size_t i = 0; i < words.size(); ++i) {
        const uint8_t* p = &rgba[4 * i];
        words[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    return words;
}

// ---- GIF

struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
    bool interlace = false;
    // Row by row, top down (an interlaced frame is written in its pass order).
    std::vector<uint8_t> indexes;
    // A local colour table, or none.
    std::vector<GifColorType> localColors;
    // A graphic control extension: -1 none, else the transparent index (or
    // NO_TRANSPARENT_COLOR).
    int transparentIndex = -1;
};

struct GifSpec {
    int screenWidth = 1;
    int screenHeight = 1;
    int background = 0;
    // A power of two from 2 to 256 entries.
    std::vector<GifColorType> globalColors;
    std::vector<GifFrame> frames;
};

namespace detail {

inline int appendGifBytes(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

struct GifSource {
    const uint8_t* data;
    size_t length;
    size_t position;
};

inline int readGifBytes(GifFileType* gif, GifByteType* data, int length)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    const size_t count = std::min(size_t(length), source->length - source->position);
    std::memcpy(data, source->data + source->position, count);
    source->position += count;
    return static_cast<int>(count);
}

} // namespace detail

inline std::vector<uint8_t> giflibEncode(const GifSpec& spec)
{
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, detail::appendGifBytes, &error);
    if (!gif)
        return {};
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = GifMakeMapObject(static_cast<int>(spec.globalColors.size()), spec.globalColors.data());
    bool written = EGifPutScreenDesc(gif, spec.screenWidth, spec.screenHeight, 8, spec.background, global) == GIF_OK;
    GifFreeMapObject(global);
    for (const GifFrame& frame : spec.frames) {
        if (frame.transparentIndex != -1) {
            GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 10, frame.transparentIndex};
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            written = written && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK;
        }
        ColorMapObject* local =
            frame.localColors.empty()
                ? nullptr
                : GifMakeMapObject(static_cast<int>(frame.localColors.size()), frame.localColors.data());
        written = written
                  && EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlace, local)
                         == GIF_OK;
        GifFreeMapObject(local);
        for (int y = 0; written && y < frame.height; ++y) {
            written = EGifPutLine(gif, const_cast<GifPixelType*>(&frame.indexes[size_t(y) * size_t(frame.width)]),
                                  frame.width)
                      == GIF_OK;
        }
    }
    written = EGifCloseFile(gif, &error) == GIF_OK && written;
    return written ? out : std::vector<uint8_t>{};
}

// The first image as giflib decodes it: its rectangle, raw indexes row by row (de-
// interlaced), its colour table (local, else global) and its transparent index.
struct GifDecoded {
    bool ok = false;
    int screenWidth = 0;
    int screenHeight = 0;
    int background = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indexes;
    std::vector<uint32_t> colors;
    int transparentIndex = NO_TRANSPARENT_COLOR;
    int imageCount = 0;
};

inline GifDecoded giflibDecode(const std::vector<uint8_t>& file)
{
    GifDecoded decoded;
    detail::GifSource source{file.data(), file.size(), 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, detail::readGifBytes, &error);
    if (!gif)
        return decoded;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& image = gif->SavedImages[0];
        decoded.ok = true;
        decoded.screenWidth = gif->SWidth;
        decoded.screenHeight = gif->SHeight;
        decoded.background = gif->SBackGroundColor;
        decoded.left = image.ImageDesc.Left;
        decoded.top = image.ImageDesc.Top;
        decoded.width = image.ImageDesc.Width;
        decoded.height = image.ImageDesc.Height;
        decoded.imageCount = gif->ImageCount;
        decoded.indexes.assign(image.RasterBits, image.RasterBits + size_t(decoded.width) * size_t(decoded.height));
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        for (int i = 0; map && i < map->ColorCount; ++i) {
            const GifColorType& c = map->Colors[i];
            decoded.colors.push_back(0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue);
        }
        GraphicsControlBlock control;
        if (DGifSavedExtensionToGCB(gif, 0, &control) == GIF_OK)
            decoded.transparentIndex = control.TransparentColor;
    }
    DGifCloseFile(gif, &error);
    return decoded;
}

} // namespace testsupport
