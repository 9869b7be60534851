// One decode of a bitmap's tag: the header read, the image recognised (JPEG, PNG, GIF or
// zlib-compressed lossless data), the matching decoder run, and the requests that came
// meanwhile applied before the bitmap enters the player's bitmap cache. A job runs on the
// calling thread, or its decoder on the background-work thread for an image a Loader
// loaded (BitmapBackgroundDecoder.h). The same decoders also make a half-size level
// straight from its root's tag at the reduced size.
#pragma once

#include "player/core/SParser.h"

#include <cstdint>

struct z_stream_s;

namespace vello {

class BitmapHost;
class BitmapMovie;
class SBitmapCore;

class BitmapDecodeJob {
public:
    enum ImageType : int32_t { kNone = 0, kGif = 1, kPng = 2, kJpeg = 3, kLossless = 4 };
    // The bitmap tags.
    enum TagCode : int32_t {
        kDefineBits = 6,
        kDefineBitsLossless = 20,
        kDefineBitsJpeg2 = 21,
        kDefineBitsJpeg3 = 35,
        kDefineBitsLossless2 = 36,
        kDefineBitsJpeg4 = 90,
    };

    // The reader over the tag, whose end the job moves to the end of the image data.
    class Reader : public SParser {
    public:
        void setTagEnd(int32_t end) { m_tagEnd = end; }
    };

    BitmapDecodeJob() = default;
    BitmapDecodeJob(const BitmapDecodeJob&) = delete;
    BitmapDecodeJob& operator=(const BitmapDecodeJob&) = delete;

    void init(SBitmapCore* bitmap, BitmapHost* player, BitmapMovie* scriptPlayer);
    void begin(bool headerOnly);
    // Points the reader at `source`'s tag and reads its header and character id; false,
    // with `failed` (and `retry` for a malformed header) set, when it cannot be read.
    bool readTagHeader(const SBitmapCore& source);
    void sniffImage();
    void run();
    void finish();

    // The decoders. A JPEG at 1 / `scale` size (1, 2, 4 or 8), its alpha plane reduced
    // alike.
    void decodeJpeg(int32_t end, uint16_t deblockingParameter, int32_t scale = 1);
    void decodeDefineBits();
    void decodeLossless();
    // The lossless rows inflated `scale` rows at a time and reduced to one row of the
    // job's bitmap, a level 1 / `scale` the tag's size (HalfSizeLevels.cpp).
    void decodeLosslessScaled(int32_t scale);
    // Inflates the rows of the locked bitmap, fixing their byte order.
    void inflateRows(z_stream_s* stream, int32_t format);
    // The PNG and GIF readers over the image data (PNGReader.h, GIFReader.h).
    void decodePng();
    void decodeGif();

    SBitmapCore* bitmap = nullptr;
    BitmapHost* player = nullptr;
    BitmapMovie* scriptPlayer = nullptr;
    Reader reader;
    int32_t jpegLength = 0;
    int32_t tagEnd = 0;
    int32_t tagCode = 0;
    bool headerOnly = false;
    uint16_t deblocking = 0;
    bool retry = false;
    bool failed = false;
    int32_t imageType = kNone;

private:
    // The image data left to the reader, as far as the buffer holds it; null when none.
    const uint8_t* imageData(int32_t* length) const;
    // A lossless tag's pixel format, size and colour table (count word and entries, not
    // premultiplied), inflated from `stream` set up over the rest of the tag.
    struct LosslessHeader {
        int32_t format = 0;
        int32_t width = 0;
        int32_t height = 0;
        uint32_t table[257] = {};
    };
    bool readLosslessHeader(z_stream_s* stream, LosslessHeader* header);
    // The alpha plane after the image data (to `end`) applied to the decoded bitmap, each
    // `scale` x `scale` block of it reduced to one value.
    void applyAlphaPlane(int32_t imageEnd, int32_t end, int32_t scale);
};

// The header of a loaded PNG or GIF file, as the media loader reads it to learn the size:
// the pixel format the decode will give (5 for PNG, 3 for GIF), the size and whether it
// may be transparent. False for other data, a header the reader refuses, or a size the
// player's rule refuses (without a player, the newest movies' rule).
struct LoadedImageHeader {
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool hasAlpha = false;
};
bool readLoadedImageHeader(BitmapHost* player, const uint8_t* data, int32_t length, LoadedImageHeader* header);

} // namespace vello
