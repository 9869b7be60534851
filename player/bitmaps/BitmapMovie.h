// What the bitmap store asks of the movie that defined a bitmap: its player, the body
// buffer its tags lie in, the JPEG tables its DefineBits tags share, and what kind of
// content it was loaded as. The movie answers; a bitmap made from a definition keeps its
// movie this way.
#pragma once

#include <cstdint>

namespace vello {

class BitmapHost;
struct JpegDecoder;
struct SParserBuffer;

class BitmapMovie {
public:
    // The player the movie plays in, or null.
    virtual BitmapHost* bitmapHost() const = 0;
    // The buffer of the movie's body, or null.
    virtual SParserBuffer* bodyBuffer() const = 0;
    // The shared JPEG tables decoder, or null before a JPEGTables tag opened one.
    virtual JpegDecoder* sharedJpegTables() const = 0;
    // What its loaded bytes were sniffed as: kLoadedJpeg, kLoadedPng, kLoadedGif, or
    // another kind (a movie, a sound, not yet known).
    static constexpr int32_t kLoadedJpeg = 2;
    static constexpr int32_t kLoadedPng = 16;
    static constexpr int32_t kLoadedGif = 32;
    virtual int32_t loadedContentKind() const { return 0; }

protected:
    ~BitmapMovie() = default;
};

} // namespace vello
