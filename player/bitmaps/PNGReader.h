// The player's own PNG reader: PNG data held in memory (inside a DefineBitsJPEG2, 3 or 4
// tag, or a loaded PNG file) decoded into a 32-bit premultiplied bitmap. It walks the
// chunks with their CRCs, reads every colour type and depth, the five row filters,
// Adam7 interlacing, PLTE, tRNS and gAMA, and inflates the image data through zlib. A
// header read alone (no bitmap) gives the size and the alpha flag.
//
// Every read is bounded by the data; a read of n bytes succeeds only while the position
// plus n stays below the data's length, so the data's very last byte is never read. The
// chunks' CRC-32 (the standard polynomial 0xEDB88320) is zlib's.
#pragma once

#include <cstdint>

namespace vello {

class BitmapHost;
class SBitmapCore;

class PNGReader {
public:
    enum ColorType : int32_t { kGray = 0, kRgb = 2, kPalette = 3, kGrayAlpha = 4, kRgbAlpha = 6 };

    PNGReader() = default;
    PNGReader(const PNGReader&) = delete;
    PNGReader& operator=(const PNGReader&) = delete;

    // `bitmap` may be null for a header read; `player` (or none) rules on the size.
    void init(const uint8_t* data, int32_t length, SBitmapCore* bitmap, BitmapHost* player);
    // The signature, IHDR (a size the player allows, a known type and depth, methods 0
    // and an interlace method of 0 or 1) and a walk over every further chunk; leaves the
    // position after IHDR.
    bool readHeader();
    // The pixels into the bitmap (made when it has none). A PNG without image data
    // succeeds and leaves the bitmap as it was. Data that ends, or a chunk whose CRC is
    // wrong, before the image data is complete fails, as a GIF cut short does, yet what
    // was inflated so far is stored.
    bool decode();

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    bool hasAlpha() const { return m_hasAlpha; }
    int32_t position() const { return m_position; }

private:
    struct Inflation;

    // The next `count` bytes, advancing past them; null when they do not lie before the
    // data's last byte.
    const uint8_t* read(int32_t count);
    // What readChunk answers where the walk ends: at IEND, or at a chunk cut short by
    // the data's end or whose CRC does not match.
    static constexpr int32_t kImageEnd = -1;
    static constexpr int32_t kBrokenChunk = -2;
    // A chunk's data length, its type in `type` and the position at its data; or where
    // the walk ends.
    int32_t readChunk(uint32_t* type);
    // The geometry of pass `pass` (0: the whole image) into m_rowBytes and m_passRows;
    // the bytes it occupies in the filtered image.
    int64_t passGeometry(int32_t pass);

    bool readPalette(const uint8_t* bytes, int32_t length);
    bool readTransparency(const uint8_t* bytes, int32_t length);
    bool readGamma(const uint8_t* bytes, int32_t length);
    // The filtered image unfiltered and stored pass by pass into the locked bitmap.
    bool storePixels(uint8_t* image);
    // One unfiltered row of `count` pixels of the current pass into image row `y`, from
    // column `x0` every `dx` columns; `lookup` holds the finished palette or gray words.
    void storeRow(const uint8_t* row, int32_t count, int32_t y, int32_t x0, int32_t dx, uint32_t* lookup);
    // What putPixel stores for a straight colour: the transparent colour cleared, the
    // gamma applied, the colour premultiplied.
    uint32_t finish(uint32_t colour) const;
    // The words of the 256 palette indexes or gray levels, finished.
    void buildLookup(uint32_t* lookup) const;

    SBitmapCore* m_bitmap = nullptr;
    BitmapHost* m_player = nullptr;
    int32_t m_position = 0;
    int32_t m_length = 0;
    const uint8_t* m_data = nullptr;
    uint32_t m_transparentColor = 0;
    bool m_hasAlpha = false;
    int32_t m_pass = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_colorType = 0;
    int32_t m_bitDepth = 0;
    int32_t m_rowBytes = 0;
    int32_t m_passRows = 0;
    int32_t m_pixelBytes = 0;
    uint32_t m_palette[256] = {};
    uint8_t m_gamma[256] = {};
    const uint8_t* m_ihdr = nullptr;
};

} // namespace vello
