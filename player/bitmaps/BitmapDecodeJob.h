// One decode of a bitmap's tag: the header read, the image recognised (JPEG, PNG, GIF or
// zlib-compressed lossless data), the matching decoder run, and the requests that came
// meanwhile applied before the bitmap enters the player's bitmap cache. Jobs run here on
// the calling thread.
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
    void sniffImage();
    void run();
    void finish();

    // The decoders.
    void decodeJpeg(int32_t end, uint16_t deblockingParameter);
    void decodeDefineBits();
    void decodeLossless();
    // Inflates the rows of the locked bitmap, fixing their byte order.
    void inflateRows(z_stream_s* stream, int32_t format);
    // Recognised, not decoded yet: they fail.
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
};

} // namespace vello
