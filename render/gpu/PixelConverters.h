// The sixteen source layouts of pixels a GPU texture is uploaded from, and the
// conversion between any two of them. A converter reads rows of its layout into a common
// form (four bytes per pixel: red, green, blue, alpha) and writes that form back; the
// table index of a layout is the index of its texture format (`Opengles2RenderInterface`).
//
// The converters trust their rectangle: `data` holds `height` rows of `pitch` bytes, and
// the palette layouts read a 256-entry palette (0xAARRGGBB words) when one is given.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

namespace render {

class PixelConverterDescription {
public:
    PixelConverterDescription(uint8_t* data, int32_t pitch, int32_t width, int32_t height)
        : width(width)
        , height(height)
        , data(data)
        , pitch(pitch)
    {
    }
    virtual ~PixelConverterDescription() = default;

    // `count` pixels of row `y` from column `x` into the common form.
    virtual void readPixels(int32_t x, int32_t y, uint8_t* out, int32_t count) const = 0;
    // The reverse; the read-only layouts (palette indices) write nothing.
    virtual void writePixels(int32_t x, int32_t y, const uint8_t* in, int32_t count) = 0;

    int32_t width;
    int32_t height;
    uint8_t* data;
    int32_t pitch;

protected:
    uint8_t* row(int32_t y) const { return data + int64_t(y) * pitch; }
};

// Bytes of `Size` per pixel, a channel at each byte position (-1: absent, read as 255 and
// left untouched on writing).
template <int R, int G, int B, int A, int Size, typename T>
class PixelConverterDescriptionInt final : public PixelConverterDescription {
public:
    using PixelConverterDescription::PixelConverterDescription;

    void readPixels(int32_t x, int32_t y, uint8_t* out, int32_t count) const override
    {
        const T* in = reinterpret_cast<const T*>(row(y)) + int64_t(x) * Size;
        for (int32_t i = 0; i < count; ++i, in += Size, out += 4) {
            out[0] = uint8_t(in[R]);
            out[1] = uint8_t(in[G]);
            out[2] = uint8_t(in[B]);
            out[3] = A < 0 ? 255 : uint8_t(in[A < 0 ? 0 : A]);
        }
    }
    void writePixels(int32_t x, int32_t y, const uint8_t* in, int32_t count) override
    {
        T* out = reinterpret_cast<T*>(row(y)) + int64_t(x) * Size;
        for (int32_t i = 0; i < count; ++i, out += Size, in += 4) {
            out[R] = T(in[0]);
            out[G] = T(in[1]);
            out[B] = T(in[2]);
            if constexpr (A >= 0)
                out[A] = T(in[3]);
        }
    }
};

// 16-bit pixels in the machine's order, a field of each channel at a shift with a width
// (width 0: absent, read as 255); fields widen to `ChannelBits` by repeating their top
// bits. A writer of four 4-bit fields dithers first, against banding.
template <int RS, int GS, int BS, int AS, int RW, int GW, int BW, int AW, int ChannelBits>
class PixelConverterDescription16Bits final : public PixelConverterDescription {
public:
    using PixelConverterDescription::PixelConverterDescription;

    void readPixels(int32_t x, int32_t y, uint8_t* out, int32_t count) const override
    {
        const uint8_t* in = row(y) + int64_t(x) * 2;
        for (int32_t i = 0; i < count; ++i, in += 2, out += 4) {
            uint16_t v;
            std::memcpy(&v, in, 2);
            out[0] = widen<RS, RW>(v);
            out[1] = widen<GS, GW>(v);
            out[2] = widen<BS, BW>(v);
            out[3] = widen<AS, AW>(v);
        }
    }
    void writePixels(int32_t x, int32_t y, const uint8_t* in, int32_t count) override
    {
        uint8_t* out = row(y) + int64_t(x) * 2;
        for (int32_t i = 0; i < count; ++i, out += 2, in += 4) {
            uint32_t c[4] = {in[0], in[1], in[2], in[3]};
            if constexpr (kDithered) {
                const uint32_t d = kBayer[y & 3][(x + i) & 3];
                for (uint32_t& channel : c)
                    channel = channel + d > 255 ? 255 : channel + d;
            }
            const uint16_t v = uint16_t(narrow<RS, RW>(c[0]) | narrow<GS, GW>(c[1]) | narrow<BS, BW>(c[2]) |
                                        narrow<AS, AW>(c[3]));
            std::memcpy(out, &v, 2);
        }
    }

private:
    static constexpr bool kDithered = RW == 4 && GW == 4 && BW == 4 && AW == 4;
    static constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

    template <int Shift, int Width>
    static uint8_t widen(uint16_t v)
    {
        if constexpr (Width == 0)
            return 255;
        else if constexpr (Width == 1)
            return (v >> Shift) & 1 ? 255 : 0;
        else {
            const uint32_t field = (v >> Shift) & ((1u << Width) - 1);
            const int spare = ChannelBits - Width;
            return uint8_t((field << spare) | (field & ((1u << spare) - 1)));
        }
    }
    template <int Shift, int Width>
    static uint32_t narrow(uint32_t c)
    {
        if constexpr (Width == 0)
            return 0;
        else
            return (c >> (ChannelBits - Width)) << Shift;
    }
};

// Palette indices of `Bits`, 2^`Log2PerByte` to a byte, most significant first; each
// reads as its palette entry's bytes at R, G, B and A. Read-only.
template <int R, int G, int B, int A, int Bits, int Log2PerByte>
class PixelConverterDescriptionIndexedLut final : public PixelConverterDescription {
public:
    PixelConverterDescriptionIndexedLut(uint8_t* data, int32_t pitch, int32_t width, int32_t height,
                                        const uint32_t* palette)
        : PixelConverterDescription(data, pitch, width, height)
        , palette(palette)
    {
    }

    void readPixels(int32_t x, int32_t y, uint8_t* out, int32_t count) const override
    {
        constexpr int32_t perByte = 1 << Log2PerByte;
        constexpr uint32_t mask = (1u << Bits) - 1;
        const uint8_t* in = row(y);
        for (int32_t p = x; p < x + count; ++p, out += 4) {
            const uint32_t index = (in[p >> Log2PerByte] >> (Bits * (perByte - 1 - (p & (perByte - 1))))) & mask;
            uint8_t entry[4] = {};
            if (palette)
                std::memcpy(entry, &palette[index], 4);
            out[0] = entry[R];
            out[1] = entry[G];
            out[2] = entry[B];
            out[3] = entry[A];
        }
    }
    void writePixels(int32_t, int32_t, const uint8_t*, int32_t) override {}

    const uint32_t* palette;
};

// One byte per pixel: it reads into all four channels and is written from red.
template <typename T>
class PixelConverterDescriptionRSingle final : public PixelConverterDescription {
public:
    using PixelConverterDescription::PixelConverterDescription;

    void readPixels(int32_t x, int32_t y, uint8_t* out, int32_t count) const override
    {
        const T* in = reinterpret_cast<const T*>(row(y)) + x;
        for (int32_t i = 0; i < count; ++i, out += 4)
            out[0] = out[1] = out[2] = out[3] = uint8_t(in[i]);
    }
    void writePixels(int32_t x, int32_t y, const uint8_t* in, int32_t count) override
    {
        T* out = reinterpret_cast<T*>(row(y)) + x;
        for (int32_t i = 0; i < count; ++i, in += 4)
            out[i] = T(in[0]);
    }
};

constexpr int32_t kPixelLayoutCount = 16;

// The converter of table index `layout` over a rectangle; null for an index outside 0 to
// 15. A reader never writes through `data`.
std::unique_ptr<PixelConverterDescription> makePixelConverter(int32_t layout, uint8_t* data, int32_t pitch,
                                                              int32_t width, int32_t height,
                                                              const uint32_t* palette);

// Every pixel of `writer` from `reader`, rescaled by nearest neighbour when the sizes
// differ.
void convertPixels(const PixelConverterDescription& reader, PixelConverterDescription& writer);

} // namespace render
